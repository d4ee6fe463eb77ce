// Games, the game launcher, the web screen and the commands of the button
// menus: the game client is installed and started through the launcher,
// which alone owns its process; the menus' commands open web pages (the web
// store with the player's login posted), start programs and switch screens.
#include "mainform.h"

#include "ActionBinding.h"
#include "CustomMenuFrame.h"
#include "DeviceInterfaces.h"
#include "DirectBillFrame.h"
#include "ErrorHandling.h"
#include "IOManage.h"
#include "IniFile.h"
#include "KioskFrame.h"
#include "LauncherUnit.h"
#include "Localize.h"
#include "ModalMessage.h"
#include "ScreenFonts.h"
#include "WebFrame.h"

#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace {

void Log(const QString &text)
{
    if (FileLog)
        FileLog->Post(text);
}

} // namespace

void TfrmMain::CreateGameActions()
{
    actGoLauncher = MakeAction(QStringLiteral("actGoLauncher"), QStringLiteral("Внешнее приложение"),
                               [this] { actGoLauncherExecute(); });
    actGoGame = MakeAction(QStringLiteral("actGoGame"), QStringLiteral("Онлайн-игры"), [this] { actGoGameExecute(); });
    // Bound to no control by the layout; kept for what may bind them.
    actLauncherCancel = MakeAction(QStringLiteral("actLauncherCancel"), QStringLiteral("Cancel"),
                                   [this] { actLauncherCancelExecute(); });
    actGoWeb = MakeAction(QStringLiteral("actGoWeb"), QStringLiteral("Web"), [this] {
        const auto *control = qobject_cast<const QWidget *>(ActionBinding::FiredBy());
        OpenUrl(control ? control->toolTip() : QString());
    });
}

void TfrmMain::BuildGamePages()
{
    pgWeb = AddPage(QStringLiteral("Web"), QString());
    frmWeb = new TFrmWeb(pgWeb, Place().IniFile);
    frmWeb->setGeometry(0, 0, TFrmWeb::DesignWidth, TFrmWeb::DesignHeight);

    QWidget *p = pgLauncher = AddPage(QStringLiteral("Launcher"), QStringLiteral("imgLauncher"));
    lblInstall = new QLabel(QStringLiteral("Проверка обновлений"), p);
    lblInstall->setObjectName(QStringLiteral("lblInstall"));
    lblInstall->setGeometry(40, 150, 944, 50);
    lblInstall->setAlignment(Qt::AlignCenter);
    lblInstall->setFont(PixelFont(28, true));
    pbInstall = new QProgressBar(p);
    pbInstall->setObjectName(QStringLiteral("pbInstall"));
    pbInstall->setGeometry(112, 230, 800, 30);
    lblProgress = new QLabel(p);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblProgress->setGeometry(112, 270, 800, 30);
    lblProgress->setFont(PixelFont(20));
    lblSize = new QLabel(p);
    lblSize->setObjectName(QStringLiteral("lblSize"));
    lblSize->setGeometry(112, 304, 800, 30);
    lblSize->setFont(PixelFont(20));
    btnLncrCancel = new QPushButton(QStringLiteral("Назад"), p);
    btnLncrCancel->setObjectName(QStringLiteral("btnLncrCancel"));
    btnLncrCancel->setGeometry(383, 450, 257, 89);
    btnLncrCancel->setFont(PixelFont(20, true));
    btnLncrCancel->setFocusPolicy(Qt::NoFocus);
    ActionBinding::Bind(btnLncrCancel, actGoMenuOrOffice);

    tmrLauncher = new QTimer(this);
    tmrLauncher->setObjectName(QStringLiteral("tmrLauncher"));
    tmrLauncher->setInterval(50);
    tmrLauncher->setSingleShot(true);
    connect(tmrLauncher, &QTimer::timeout, this, [this] { Guard(QStringLiteral("tmrLauncher"), [this] { tmrLauncherTimer(); }); });
}

void TfrmMain::actGoGameExecute()
{
    if (Office() && Office()->UserAuthorized())
        AskQuestion(QStringLiteral("Услуга доступна только для лиц достигших 18 лет."), QStringLiteral("Да, мне уже 18"),
                    actGoLauncher, QStringLiteral("Нет, мне еще нет 18"), actGoMainMenu);
    else
        actGoOffice->trigger();
}

void TfrmMain::actGoLauncherExecute()
{
    if (!Office() || !Office()->UserAuthorized()) {
        ShowScreen(msAuthorize);
        return;
    }
    Log(QStringLiteral("Launch Game"));
    ReturnScreen = CurrentScreen;
    ShowScreen(msLauncher);
    // The start runs from the event loop, once the page is on the screen.
    tmrLauncher->start();
}

QString TfrmMain::GameResourcePath() const
{
    // Read afresh: the operator may have set it since the start.
    QString path = TMemIniFile(Place().IniFile).ReadString(QStringLiteral("server"), QStringLiteral("resourcepath"), QString());
    if (Office() && Office()->IOManager()->RelayEnabled)
        path = Office()->IOManager()->ResourceURL();
    // The launcher uses it as a plain prefix of the files' addresses.
    if (!path.isEmpty() && !path.endsWith(u'/'))
        path += u'/';
    return path;
}

void TfrmMain::tmrLauncherTimer()
{
    tmrLauncher->stop();
    KillGame();
    TKioskOffice *office = Office();
    TLauncher &launcher = Launcher();
    if (!office || !office->UserAuthorized() || launcher.Busy())
        return;
    const QString resources = GameResourcePath();
    if (resources.isEmpty()) {
        // A kiosk without the setting cannot offer the game; it goes on with everything else.
        const QString text = QStringLiteral("Не задан сетевой путь для ресурсов\n\ngame.ini\n[server]\nresourcepath=???");
        Log(QStringLiteral("Не задан сетевой путь для ресурсов: [server] resourcepath"));
        ShowInfo(text, true, false);
        return;
    }
    launcher.BaseURL = resources;
    launcher.OnProgress = [this](const TLauncherProgress &progress) {
        Guard(QStringLiteral("LauncherProgress"), [&, this] { LauncherProgress(progress); });
    };
    if (!launcher.OnShowMessage)
        launcher.OnShowMessage = [](const QString &text) { ShowModalMessage(text); };
    // The launcher keeps the event loop turning meanwhile: the page stays live.
    const bool installed = launcher.Run(QString(), QString(), TLauncher::SkipStart) == 0;
    pbInstall->setValue(0);
    lblProgress->clear();
    lblSize->clear();
    if (CurrentScreen != msLauncher)
        return; // the player has gone elsewhere; the client is not started
    office = Office();
    if (installed && office && office->UserAuthorized())
        GameStarted = launcher.Run(office->Login(), office->Password(), TLauncher::SkipInstall) == 0 &&
                      launcher.GameRunning();
    bool shown = false;
    if (GameStarted) {
        switch (CommandOnGame) {
        case gcWeb:
            if (!OpenWebPageOnGame.isEmpty()) {
                OpenUrl(OpenWebPageOnGame);
                shown = true;
            }
            break;
        case gcBill:
            if (office->BillAcceptor()) {
                ShowScreen(msDirectBill);
                shown = true;
            } else {
                Log(QStringLiteral("Режим DirectBill отменен, т.к. купюроприемник не создан"));
            }
            break;
        case gcMenu:
            break;
        }
    }
    if (!shown)
        ShowScreen(msHome);
}

void TfrmMain::LauncherProgress(const TLauncherProgress &p)
{
    pbInstall->setMaximum(qMax(0, p.FileCount) * 100);
    pbInstall->setValue(p.FilesDone * 100 + RoundHalfEven(double(p.FilePercent) / 10000.0));
    const TKioskSection &texts = Localizer().KioskSection();
    lblProgress->setText(FormatText(texts.FilesProgress(), {p.FilesDone, p.FileCount}));
    lblSize->setText(p.FilePosition <= 0 ? QStringLiteral("подключение...")
                                         : FormatText(texts.KilobytesProgress(), {p.FilePosition / 1024, p.FileSize / 1024}));
}

void TfrmMain::actLauncherCancelExecute()
{
    Launcher().Cancel();
    ShowScreen(msHome);
}

void TfrmMain::KillGame()
{
    // The launcher owns the process; it alone ends it, and only while it runs.
    if (GameStarted && Launcher().GameRunning())
        Launcher().KillGame();
}

void TfrmMain::WatchGameProcess()
{
    if (!GameStarted || Launcher().GameRunning())
        return;
    GameStarted = false;
    Launcher().CloseProcessHandle();
    // A charge of nothing: its answer brings the balance the game left.
    if (Office())
        Office()->ChargeService(0);
    if (CurrentScreen == msDirectBill)
        frmDirectBill->CloseFrame();
}

void TfrmMain::OpenUrl(const QString &url)
{
    if (!Office() || !Office()->UserAuthorized()) {
        ShowScreen(msAuthorize);
        return;
    }
    ShowScreen(msWeb);
    frmWeb->Navigate(url);
}

QByteArray TfrmMain::NetStoreBody(const QString &login, const QString &password)
{
    return "name=" + QUrl::toPercentEncoding(login) + "&pass=" + QUrl::toPercentEncoding(password) + "&dummy=a";
}

void TfrmMain::OpenUrlWithLogin(const QString &url)
{
    TKioskOffice *office = Office();
    if (!office || !office->UserAuthorized()) {
        ShowScreen(msAuthorize);
        return;
    }
    const QUrl address(url);
    if (address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        Log(QStringLiteral("[Web] Внимание: пароль игрока передается без шифрования на %1")
                .arg(address.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)));
    ShowScreen(msWeb);
    frmWeb->NavigatePost(url, NetStoreBody(office->Login(), office->Password()));
}

void TfrmMain::WebClosed()
{
    frmWeb->Stop();
    ShowScreen(msHome);
}

void TfrmMain::ExecFile(const QString &fileName, const QStringList &arguments, const QString &directory)
{
    if (!QFileInfo::exists(fileName)) {
        ShowInfo(QStringLiteral("Файл не найден '%1'").arg(fileName), true, false);
        return;
    }
    // Started from its argument list, never through a shell; the kiosk does
    // not wait for its end, only for the start to succeed or fail.
    QProcess process;
    process.setProgram(fileName);
    process.setArguments(arguments);
    process.setWorkingDirectory(directory);
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        ShowInfo(QStringLiteral("Не удалось запустить приложение '%1': %2")
                     .arg(QFileInfo(fileName).fileName(), process.errorString()),
                 true, false);
        return;
    }
    Log(QStringLiteral("Запущено приложение '%1' (pid %2)").arg(fileName).arg(pid));
}

void TfrmMain::MenuFrameClosed(TBaseKioskFrame *frame, int result)
{
    auto *menu = qobject_cast<TfrmCustomMenu *>(frame);
    if (!menu || result != 0)
        return;
    switch (menu->Command()) {
    case bcOpenUrl:
        OpenUrl(menu->CommandURL());
        break;
    case bcExecFile:
        ExecFile(menu->CommandURL(), menu->CommandArguments(), menu->CommandDirectory());
        break;
    case bcRunGame:
        actGoGame->trigger();
        break;
    case bcGoOffice:
        actGoOffice->trigger();
        break;
    case bcGoMainMenu:
        actGoMainMenu->trigger();
        break;
    case bcGoSuppMenu:
        actGoSuppMenu->trigger();
        break;
    case bcNoService:
        if (menu == frmSuppMenu)
            ShowInfoReturn(QStringLiteral("Сервис временно недоступен"), msSuppMenu, true);
        else
            ShowInfoReturn(QStringLiteral("Сервис временно недоступен"), msHome, false);
        break;
    case bcOpenNetStore:
        OpenUrlWithLogin(menu->CommandURL());
        break;
    default:
        break;
    }
}

void TfrmMain::DirectBillFrameClosed(int)
{
    // Leaving the direct-bill screen ends the game client.
    actGoMenuOrOffice->trigger();
    frmDirectBill->HideFrame();
    KillGame();
}
