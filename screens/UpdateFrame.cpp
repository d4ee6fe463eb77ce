#include "UpdateFrame.h"

#include "DownLoader.h"
#include "ErrorHandling.h"
#include "Platform.h"
#include "SaveFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
/// A file name as one shell word: single quotes, inside which nothing expands.
QByteArray ShellQuoted(const QString &name)
{
    return '\'' + QFile::encodeName(name).replace('\'', "'\\''") + '\'';
}

QString KioskFolder() { return QFileInfo(platform::Platform().CurrentExecutable()).absolutePath() + u'/'; }

void Log(const QString &text)
{
    if (FileLog)
        FileLog->Post(QStringLiteral("[SelfUpdate] ") + text);
}
} // namespace

TfrmUpdate::TfrmUpdate(QWidget *owner, bool assignPicture, const QPixmap &picture)
    : TBaseKioskFrame(owner, assignPicture, picture)
{
    setObjectName(QStringLiteral("frmUpdate"));
    lblInstall = new QLabel(QStringLiteral("Обновление программного обеспечения"), this);
    lblInstall->setObjectName(QStringLiteral("lblInstall"));
    lblInstall->setAlignment(Qt::AlignCenter);
    QFont font = lblInstall->font();
    font.setPointSize(20);
    lblInstall->setFont(font);
    lblInstall->setGeometry(112, 220, 800, 48);
    pbDownload = new QProgressBar(this);
    pbDownload->setObjectName(QStringLiteral("pbDownload"));
    pbDownload->setGeometry(212, 300, 600, 32);
    pbDownload->setRange(0, 100);
    pbDownload->setValue(0);
    btn1 = new QPushButton(QStringLiteral("Назад"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setGeometry(402, 560, 220, 60);
    btn1->hide();
    connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
}

TfrmUpdate::~TfrmUpdate()
{
    if (m_downloader && m_downloader->Busy())
        m_downloader->Cancel();
}

bool TfrmUpdate::StartUpdate()
{
    if (m_downloader && m_downloader->Busy())
        return false;
    ShowFrame();
    return true;
}

void TfrmUpdate::ShowFrame()
{
    pbDownload->setValue(0);
    if (!m_downloader) {
        m_downloader = std::make_unique<TDownLoader>();
        m_downloader->OnWorkBegin = [this](int size) {
            pbDownload->setMaximum(size > 0 ? size : 100);
        };
        m_downloader->OnWork = [this](int position) { pbDownload->setValue(qMin(position, pbDownload->maximum())); };
        m_downloader->OnDone = [this](int code) { DownloadDone(code); };
    }
    TBaseKioskFrame::ShowFrame();
    if (UpdateURL.isEmpty()) {
        FrameResult = -1;
        ResultText = QStringLiteral("Не задан URL для обновления программного обеспечения");
        CloseFrame();
        return;
    }
    Log(QStringLiteral("Download %1").arg(UpdateURL));
    m_downloader->Start(UpdateURL, KioskFolder() + TempName);
}

void TfrmUpdate::CloseFrame()
{
    if (m_downloader && m_downloader->Cancel())
        m_cancelled = true;
    TBaseKioskFrame::CloseFrame();
}

void TfrmUpdate::btn1Click()
{
    FrameResult = -1;
    ResultText = QStringLiteral("Отменено пользовтелем");
    CloseFrame();
}

void TfrmUpdate::DownloadDone(int code)
{
    if (m_cancelled && code == TDownLoader::drCancelled) {
        m_cancelled = false;
        return;
    }
    FrameResult = code;
    switch (code) {
    case TDownLoader::drOk:
        ResultText = QStringLiteral("Операция успешно завершена");
        if (!RunSelfUpdate()) {
            // Success only once the script runs: the owner ends the program on 0.
            FrameResult = TDownLoader::drOther;
            ResultText = QStringLiteral("Ошибка при обновлении программного обеспечения");
        }
        break;
    case TDownLoader::drNoFolder:
    case TDownLoader::drNoFile:
        ResultText = QStringLiteral("Не удается создать файл в директории \"%1\"").arg(KioskFolder());
        break;
    case TDownLoader::drGetFailed:
    case TDownLoader::drOther:
        ResultText = QStringLiteral("Ошибка при обновлении программного обеспечения");
        break;
    case TDownLoader::drCancelled:
        ResultText = QStringLiteral("Обновление отменено пользователем");
        break;
    default:
        ResultText = QStringLiteral("Неизвестная ошибка при обновлении программного обеспечения");
        break;
    }
    if (code != TDownLoader::drOk)
        Log(m_downloader->ResultText);
    CloseFrame();
}

QString TfrmUpdate::ScriptName() { return platform::NativeFileName(QStringLiteral("selfupdate.bat")); }

QByteArray TfrmUpdate::ScriptText(const QString &executableName, qint64 kioskPid, int waitSeconds)
{
    const QByteArray name = ShellQuoted(executableName);
    const QByteArray pid = QByteArray::number(kioskPid);
    // The kiosk gets about four seconds to end. The old file is removed only
    // once the kiosk's process has gone (a running program's file could be
    // removed at once here), and the wait has an end.
    return "#!/bin/sh\n"
           "sleep 4\n"
           "tries=0\n"
           "while :; do\n"
           "  if ! kill -0 " + pid + " 2>/dev/null; then\n"
           "    rm -f -- " + name + "\n"
           "    [ -e " + name + " ] || break\n"
           "  fi\n"
           "  tries=$((tries + 1))\n"
           "  [ \"$tries\" -lt " + QByteArray::number(waitSeconds) + " ] || exit 1\n"
           "  sleep 1\n"
           "done\n"
           "mv -f -- " + ShellQuoted(TempName) + " " + name + "\n"
           "chmod +x -- " + name + "\n"
           "sleep 2\n"
           "exec ./" + name + "\n";
}

bool TfrmUpdate::RunSelfUpdate()
{
    platform::IPlatform &os = platform::Platform();
    const QString script = QDir::current().absoluteFilePath(ScriptName());
    const QByteArray text = ScriptText(QFileInfo(os.CurrentExecutable()).fileName(), os.CurrentPid());
    QString error;
    if (!SaveFile(script, text, {}, &error)) {
        Log(QStringLiteral("Cannot write %1: %2").arg(script, error));
        return false;
    }
    if (os.StartDetached(QStringLiteral("/bin/sh"), {script}, QDir::currentPath()) < 0) {
        Log(QStringLiteral("Cannot start %1").arg(script));
        return false;
    }
    Log(QStringLiteral("Started %1").arg(script));
    return true;
}
