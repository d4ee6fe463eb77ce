#include "UpdateCheckerFrm.h"

#include "ErrorHandling.h"
#include "IniFileWriter.h"
#include "Localize.h"
#include "MiscFunc.h"
#include "Platform.h"
#include "SaveFile.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>

static void RegisterUpdaterResource()
{
    static const bool once = [] {
        Q_INIT_RESOURCE(tervane_updater);
        return true;
    }();
    (void)once;
}

namespace {
const QString kSettings = QStringLiteral("Settings");
const QString kUpdaterExe = QStringLiteral("updater.exe");

void Log(const QString &text)
{
    if (FileLog)
        FileLog->Post(QStringLiteral("[UpdateChecker] ") + text);
}
} // namespace

TUpdateCheckerForm::TUpdateCheckerForm(QWidget *owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("UpdateCheckerForm"));
    setFixedSize(308, 67);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    AdvPanel1 = new QFrame(this);
    AdvPanel1->setObjectName(QStringLiteral("AdvPanel1"));
    AdvPanel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    AdvPanel1->setGeometry(rect());
    auto *row = new QHBoxLayout(AdvPanel1);
    Image1 = new QLabel(AdvPanel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(32, 32));
    lblInfo = new QLabel(QStringLiteral("Проверка обновлений, подождите ..."), AdvPanel1);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    row->addWidget(Image1);
    row->addWidget(lblInfo, 1);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    FormCreate();
}

void TUpdateCheckerForm::FormCreate() { DeleteUpdaterFiles(); }

QString TUpdateCheckerForm::UpdaterFileName() { return platform::NativeFileName(kUpdaterExe); }

QString TUpdateCheckerForm::SettingsFileName()
{
    return QFileInfo(platform::ExecutableSibling(UpdaterFileName(), QStringLiteral(".ini"))).fileName();
}

QString TUpdateCheckerForm::KioskFolder()
{
    return QFileInfo(platform::Platform().CurrentExecutable()).absolutePath() + u'/';
}

QByteArray TUpdateCheckerForm::UpdaterProgram()
{
    RegisterUpdaterResource();
    QFile resource(QStringLiteral(":/UPDATER_EXE"));
    return resource.open(QIODevice::ReadOnly) ? resource.readAll() : QByteArray();
}

void TUpdateCheckerForm::DeleteUpdaterFiles()
{
    // Missing files are no error, nor is a file that cannot be removed.
    const QString folder = KioskFolder();
    QFile::remove(folder + UpdaterFileName());
    QFile::remove(folder + SettingsFileName());
}

bool TUpdateCheckerForm::ExtractUpdater(const QString &folder)
{
    KillProcessByName(kUpdaterExe);
    const QByteArray program = UpdaterProgram();
    if (program.isEmpty())
        return false;
    const QString target = folder + UpdaterFileName();
    QString error;
    if (!SaveFile(target, program,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                      QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther,
                  &error)) {
        Log(QStringLiteral("Cannot write %1: %2").arg(target, error));
        return false;
    }
    return true;
}

void TUpdateCheckerForm::WriteSettings(const QString &folder, const QString &resourceURL, bool autoRun,
                                       bool fromCache)
{
    platform::IPlatform &os = platform::Platform();
    const QString kiosk = os.CurrentExecutable();
    const QString ini = folder + SettingsFileName();
    // Key by key, each straight to the file, in the order the updater's readers expect.
    TIniFileWriter::WriteValue(ini, kSettings, QStringLiteral("ResourceURL"), resourceURL);
    TIniFileWriter::WriteValue(ini, kSettings, QStringLiteral("KillApp"), kiosk);
    TIniFileWriter::WriteValue(ini, kSettings, QStringLiteral("KillProcessID"), QString::number(os.CurrentPid()));
    TIniFileWriter::WriteValue(ini, kSettings, QStringLiteral("AutoRun"), autoRun ? kiosk : QString());
    TIniFileWriter::WriteValue(ini, kSettings, QStringLiteral("FileName"), QFileInfo(kiosk).fileName());
    TIniFileWriter::WriteValue(ini, kSettings, QStringLiteral("GameUpdateFromCache"),
                               fromCache ? QStringLiteral("1") : QStringLiteral("0"));
}

void TUpdateCheckerForm::ShowError(const QString &text)
{
    Log(text);
    if (OnShowError)
        OnShowError(text);
    else
        QMessageBox::critical(this, QApplication::applicationName(), text, QMessageBox::Ok | QMessageBox::Cancel);
}

void TUpdateCheckerForm::Terminate()
{
    if (OnTerminate)
        OnTerminate();
    else
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool TUpdateCheckerForm::StartUpdater(const QString &resourceURL, bool autoRun, bool fromCache)
{
    if (m_started)
        return false;
    const QString folder = KioskFolder();
    if (!Silent) {
        show();
        repaint();
    }
    DeleteUpdaterFiles();

    const TTUpdateCheckerFormSection &texts = Localizer().UpdateCheckerFormSection();
    bool handedOver = false;
    if (!ExtractUpdater(folder)) {
        ShowError(texts.CantCreateUpdaterExe());
    } else {
        try {
            WriteSettings(folder, resourceURL, autoRun, fromCache);
            handedOver = true;
        } catch (const std::exception &e) {
            Log(QString::fromUtf8(e.what()));
            ShowError(texts.CantCreateUpdaterIni());
        }
    }
    if (handedOver) {
        KillProcessByName(kUpdaterExe);
        Terminate();
        const QString updater = folder + UpdaterFileName();
        if (platform::Platform().StartDetached(updater, {}, folder) < 0)
            Log(QStringLiteral("Cannot start %1").arg(updater));
        else
            Log(QStringLiteral("Started %1").arg(updater));
        m_started = true;
    } else {
        Terminate();
    }
    if (!Silent)
        close();
    return true;
}
