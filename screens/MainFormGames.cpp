// Games, the game launcher, the web screen and the commands of the button
// menus. The pages are built here; the game client's start and watch, the
// menu commands and the web store's login are still to come (stubs below
// keep the rest of the form working meanwhile).
#include "mainform.h"

#include "ActionBinding.h"
#include "ScreenFonts.h"
#include "WebFrame.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>


void TfrmMain::CreateGameActions()
{
    actGoLauncher = MakeAction(QStringLiteral("actGoLauncher"), QStringLiteral("Внешнее приложение"),
                               [this] { actGoLauncherExecute(); });
    actGoGame = MakeAction(QStringLiteral("actGoGame"), QStringLiteral("Онлайн-игры"), [this] { actGoGameExecute(); });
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
    actGoOffice->trigger();
}

void TfrmMain::actGoLauncherExecute()
{
    if (!Office() || !Office()->UserAuthorized())
        ShowScreen(msAuthorize);
}

void TfrmMain::tmrLauncherTimer()
{
    tmrLauncher->stop();
}

void TfrmMain::KillGame() {}

void TfrmMain::WatchGameProcess() {}

void TfrmMain::OpenUrl(const QString &url)
{
    if (!Office() || !Office()->UserAuthorized()) {
        ShowScreen(msAuthorize);
        return;
    }
    ShowScreen(msWeb);
    frmWeb->Navigate(url);
}

void TfrmMain::OpenUrlWithLogin(const QString &url)
{
    OpenUrl(url);
}

void TfrmMain::WebClosed()
{
    frmWeb->Stop();
    ShowScreen(msHome);
}

void TfrmMain::MenuFrameClosed(TBaseKioskFrame *, int) {}

void TfrmMain::DirectBillFrameClosed(int)
{
    actGoMenuOrOffice->trigger();
    KillGame();
}
