#include "UpdateFrm.h"

#include "FileDownloader.h"
#include "IniFile.h"
#include "Platform.h"
#include "UpdaterSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QToolButton>

#include <cmath>

namespace {
constexpr int kCountdownSeconds = 15;
constexpr double kBytesPerMegabyte = 1048576.0;
const char *const kTickVariable = "TERVANE_UPDATER_TICK_MS";

// The parent owns the label and deletes it. A pointSize of 0 leaves the font at its default size.
QLabel *MakeLabel(QWidget *parent, const char *name, const QRect &place, int pointSize, bool bold)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place);
    QFont font(QStringLiteral("Tahoma"));
    if (pointSize > 0)
        font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}
} // namespace

int KillTask(const QString &name)
{
    int result = 0;
    platform::IPlatform &os = platform::Platform();
    const QString native = platform::NativeFileName(name);
    const auto same = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    for (const platform::ProcessInfo &p : os.Processes()) {
        // Without this, a process with no known path would match an empty name.
        if (p.executable.isEmpty())
            continue;
        const QString file = QFileInfo(p.executable).fileName();
        // Either spelling may match either form: "app" fits a process at "/opt/x/App" by file
        // name, and "/opt/x/app" fits it by whole path.
        if (same(file, name) || same(p.executable, name) || same(file, native) || same(p.executable, native))
            result = os.TerminateProcess(p.pid) ? 1 : 0;
    }
    return result;
}

// Unset, non-numeric, zero and negative values all fall back to 1000, so the timers never get an
// interval of 0.
int TUpdateForm::TickMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue(kTickVariable, &ok);
    return ok && ms > 0 ? ms : 1000;
}

TUpdateForm::TUpdateForm(const QString &settingsPath, const QString &workDir, QWidget *parent)
    : QWidget(parent), m_settingsPath(settingsPath), m_workDir(QDir(workDir).absolutePath() + u'/'), m_tickMs(TickMs())
{
    BuildWindow();
    AutoRunTimer.setInterval(m_tickMs);
    RetryTimer.setInterval(m_tickMs);
    connect(&AutoRunTimer, &QTimer::timeout, this, [this] { AutoRunTimerTimer(); });
    connect(&RetryTimer, &QTimer::timeout, this, [this] { RetryTimerTimer(); });

    m_downloader = std::make_unique<TFileDownloader>();
    m_downloader->OnWorkBegin = [this](int max) { DownloadStarted(max); };
    m_downloader->OnProgress = [this](int position, int max) { DownloadProgress(position, max); };
    m_downloader->OnDone = [this](bool success) { DownloadDone(success); };
    // Deferred because StartUpdate may end the program at once, and a quit requested before the
    // event loop runs has no effect. It also lets the creator set QuitOnEnd first.
    QTimer::singleShot(0, this, [this] { StartUpdate(); });
}

// Defined here because the header only forward-declares TFileDownloader, and unique_ptr needs the
// complete type to delete it.
TUpdateForm::~TUpdateForm() = default;

void TUpdateForm::BuildWindow()
{
    setWindowTitle(QStringLiteral("Загрузка файлов"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(500, 213);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);

    Label1 = MakeLabel(this, "Label1", QRect(8, 142, 96, 16), 8, false);
    Label1->setText(QStringLiteral("Загрузка файла: "));
    lbFileName = MakeLabel(this, "lbFileName", QRect(104, 142, 200, 16), 0, true);
    lblProgress = MakeLabel(this, "lblProgress", QRect(304, 142, 192, 16), 0, true);
    lblProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pbDownload = new QProgressBar(this);
    pbDownload->setObjectName(QStringLiteral("pbDownload"));
    pbDownload->setGeometry(8, 162, 489, 17);
    pbDownload->setRange(0, 100);
    pbDownload->setValue(0);
    lbAutoRun = MakeLabel(this, "lbAutoRun", QRect(8, 192, 484, 18), 0, true);
    lbAutoRun->hide();
    btnClose = new QToolButton(this);
    btnClose->setObjectName(QStringLiteral("AdvGlowButton2"));
    btnClose->setGeometry(471, 4, 24, 24);
    btnClose->setAutoRaise(true);
    btnClose->setText(QStringLiteral("✕"));
    btnClose->setStyleSheet(QStringLiteral("color: white; background: transparent; border: none;"));
    connect(btnClose, &QToolButton::clicked, this, [this] { CloseButtonClick(); });

    // On a 1920x1080 screen at the origin the centres are (959, 539) and (249, 106), so the window
    // goes to (710, 433).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TUpdateForm::StartUpdate()
{
    AutoRunTimer.stop();
    RetryTimer.stop();
    lbFileName->clear();
    lblProgress->clear();
    show();
    repaint();
    QThread::msleep(ulong(m_tickMs));
    UpdateCountdownLabel();

    const TUpdaterSettings settings = TUpdaterSettings::Read(TMemIniFile(m_settingsPath));
    ResourceURL = settings.ResourceURL;
    AutoRun = settings.AutoRun;
    KillApp = settings.KillApp;
    GameUpdateFromCache = settings.GameUpdateFromCache;
    FileName = settings.FileName;

    if (!settings.Complete()) {
        QMessageBox::critical(this, windowTitle(), QStringLiteral("Не задан путь для обновления"),
                              QMessageBox::Ok | QMessageBox::Cancel);
        EndProgram();
        return;
    }
    if (!KillApp.isEmpty())
        KillTask(QFileInfo(KillApp).fileName());
    lbFileName->setText(FileName);
    m_downloader->CacheURL = ResourceURL + QStringLiteral("cache/");
    m_downloader->AddDownload(ResourceURL + QStringLiteral("autoupdate/"), FileName, m_workDir, true,
                              GameUpdateFromCache);
}

void TUpdateForm::DownloadStarted(int) {}

void TUpdateForm::DownloadProgress(int position, int max)
{
    // An unknown total of 0 shows an empty bar instead of dividing by zero; 2 of 3 bytes gives 67.
    pbDownload->setValue(max == 0 ? 0 : int(std::lround(double(position) / double(max) * 100.0)));
    if (position == 100 || max == 100)
        return;
    const QLocale locale = QLocale::system();
    lblProgress->setText(locale.toString(position / kBytesPerMegabyte, 'f', 2) + QStringLiteral(" / ") +
                         locale.toString(max / kBytesPerMegabyte, 'f', 2) + QStringLiteral(" MB"));
}

void TUpdateForm::DownloadDone(bool success)
{
    if (m_ended)
        return;
    if (success) {
        pbDownload->setValue(pbDownload->maximum());
        // With nothing to launch, the window stays open with a full bar until the user closes it.
        if (AutoRun.isEmpty())
            return;
        // The label is first filled on the first tick, so it starts at 14; the launch comes on the
        // 15th tick.
        Countdown = kCountdownSeconds;
        AutoRunTimer.start();
    } else {
        Countdown = kCountdownSeconds;
        RetryTimer.start();
    }
}

void TUpdateForm::AutoRunTimerTimer()
{
    --Countdown;
    if (Countdown <= 0) {
        // Stopped before the launch so that no further tick can start the program twice, and so
        // the label update below hides the text.
        AutoRunTimer.stop();
        platform::Platform().StartDetached(AutoRun, {});
        EndProgram();
    }
    UpdateCountdownLabel();
}

void TUpdateForm::RetryTimerTimer()
{
    --Countdown;
    if (Countdown > 0) {
        UpdateCountdownLabel();
        return;
    }
    RetryTimer.stop();
    UpdateCountdownLabel(); // hidden: no "0" during the next cycle's first pause
    StartUpdate();
}

// The text follows from which timer is active, so callers must start or stop timers and set
// Countdown before calling this.
void TUpdateForm::UpdateCountdownLabel()
{
    if (AutoRunTimer.isActive()) {
        lbAutoRun->setText(QStringLiteral("Автоматический запуск через %1 сек. ...").arg(Countdown));
        lbAutoRun->show();
    } else if (RetryTimer.isActive()) {
        lbAutoRun->setText(QStringLiteral("Обновление с ошибками, повтор через %1 сек. ...").arg(Countdown));
        lbAutoRun->show();
    } else {
        lbAutoRun->hide();
    }
}

void TUpdateForm::CloseButtonClick()
{
    AutoRunTimer.stop();
    RetryTimer.stop();
    // m_ended is still false here, so a failure reported during Cancel would start RetryTimer;
    // EndProgram stops both timers again.
    m_downloader->Cancel();
    EndProgram();
}

void TUpdateForm::EndProgram()
{
    // Makes repeated calls harmless.
    if (m_ended)
        return;
    m_ended = true;
    AutoRunTimer.stop();
    RetryTimer.stop();
    close();
    if (QuitOnEnd)
        QCoreApplication::quit();
}
