#include "DeferredCommands.h"

#include "DataBaseMan.h"
#include "DataUploader.h"
#include "DayCountTime.h"
#include "MiscFunc.h"
#include "Platform.h"
#include "SaveFile.h"
#include "TextCodec.h"
#include "WindowsLockdown.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

#include <cstring>

namespace {
const QString kCleanerExe = QStringLiteral("cleaner.exe");
const QString kCleanerIni = QStringLiteral("cleaner.ini");
const QString kCleanerResource = QStringLiteral(":/cleaner_exe");
} // namespace

TDeferredCommands::TDeferredCommands(TDataBaseMan &db, TDataUploader &uploader, TWindowsLockdown &lockdown,
                                     LogFn log)
    : m_db(db), m_uploader(uploader), m_lockdown(lockdown), m_log(std::move(log))
{
}

TDeferredCommands::~TDeferredCommands()
{
    for (const QString &copy : std::as_const(m_copies))
        QFile::remove(copy);
}

void TDeferredCommands::Log(const QString &line) const
{
    if (m_log)
        m_log(line);
}

void TDeferredCommands::Pause(int ms)
{
    if (ms > 0)
        QThread::msleep(ulong(ms));
}

void TDeferredCommands::Report(qint32 globalId, quint8 clientStatus, bool completed, bool expired, qint32 errorCode)
{
    TDefferedCommandStatus status;
    status.GlobalID = globalId;
    status.ClientStatus = clientStatus;
    status.Completed = completed ? 1 : 0;
    status.ErrorCode = errorCode;
    status.Expired = expired ? 1 : 0;
    if (SendStatus)
        SendStatus(QByteArray(reinterpret_cast<const char *>(&status), sizeof status));
    m_db.UpdateDeferredCommand(status);
}

void TDeferredCommands::CommandReceived(const QByteArray &request, QByteArray &status)
{
    TDefferedCommandStatus stored;
    stored.GlobalID = -1;
    if (request.size() == qsizetype(sizeof(TDefferedCommandRequest))) {
        TDefferedCommandRequest command;
        std::memcpy(&command, request.constData(), sizeof command);
        m_db.StoreDeferredCommand(command, stored);
    } else {
        Log(QStringLiteral("Отложенная команда неверной длины: %1 байт").arg(request.size()));
    }
    status = QByteArray(reinterpret_cast<const char *>(&stored), sizeof stored);
}

void TDeferredCommands::RunDeferredCommands()
{
    const TDefferedCommandItems items = m_db.LoadPendingDeferredCommands();
    for (const TDefferedCommandItem &item : items)
        ExecuteDeferredCommand(item);
    if (!ElfSent) {
        ElfSent = true;
        const QString elf = platform::ExecutableSibling(ProgramPath, QStringLiteral(".elf"));
        if (QFileInfo::exists(elf))
            m_uploader.UploadFile(TerminalNumber ? TerminalNumber() : 0, -1, elf, UploadKind::CrashFile);
    }
}

void TDeferredCommands::ExecuteDeferredCommand(const TDefferedCommandItem &item)
{
    if (ToDayCount(QDateTime::currentDateTime()) >= item.ExpiresTime) {
        Report(item.GlobalID, DeferredStatus::Failed, true, true);
        return;
    }
    switch (item.Command) {
    case DeferredCommand::Reboot:
        if (item.ClientStatus == DeferredStatus::Received) {
            Report(item.GlobalID, DeferredStatus::Started, false);
            Pause(ShortPauseMs);
            RebootPending = true;
            try {
                RebootWindows();
            } catch (...) {
                // Left at "started", the next process would take the refused
                // reboot for one that happened and report it done.
                RebootPending = false;
                Report(item.GlobalID, DeferredStatus::Failed, true);
                throw;
            }
        } else if (item.ClientStatus == DeferredStatus::Started) {
            if (!RebootPending)
                Report(item.GlobalID, DeferredStatus::Done, true);
        } else {
            Report(item.GlobalID, DeferredStatus::Failed, true);
        }
        break;
    case DeferredCommand::Notify:
        Report(item.GlobalID, DeferredStatus::Done, true);
        if (OnDeferredNotify)
            OnDeferredNotify();
        break;
    case DeferredCommand::UploadDayLog:
        if (item.ClientStatus == DeferredStatus::Received)
            StartUpload(item, DayLogFile(QDate::currentDate(), item.Param1));
        break;
    case DeferredCommand::UploadIni:
        if (item.ClientStatus == DeferredStatus::Received)
            UploadIni(item);
        break;
    case DeferredCommand::LockOrUnlock: {
        if (item.Param1 != 0 && item.Param1 != 1) {
            Log(QStringLiteral("Неизвестный параметр команды блокировки: %1").arg(item.Param1));
            Report(item.GlobalID, DeferredStatus::Failed, true);
            break;
        }
        const bool done = item.Param1 == 0 ? m_lockdown.LockWindows() : m_lockdown.UnlockWindows();
        Report(item.GlobalID, done ? DeferredStatus::Done : DeferredStatus::Failed, true);
        if (done) {
            PumpMessages();
            Pause(RebootPauseMs);
            RebootWindows();
        }
        break;
    }
    case DeferredCommand::RunCleaner:
        Report(item.GlobalID, DeferredStatus::Done, true);
        Pause(ShortPauseMs);
        RunCleaner();
        break;
    case DeferredCommand::Shutdown:
        Report(item.GlobalID, DeferredStatus::Done, true);
        Pause(ShortPauseMs);
        ShutdownWindows();
        break;
    default: // 4 and unknown numbers wait until they expire
        break;
    }
}

QString TDeferredCommands::DayLogFile(const QDate &today, qint32 offset) const
{
    return QFileInfo(ProgramPath).absolutePath() + QStringLiteral("/logs/") +
           QLocale::c().toString(today.addDays(offset), QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

void TDeferredCommands::StartUpload(const TDefferedCommandItem &item, const QString &fileName)
{
    Report(item.GlobalID, DeferredStatus::Started, false);
    // The item's terminal field is not stored with the command, so it goes out as 0.
    m_uploader.UploadFile(item.Unused, item.GlobalID, fileName, UploadKind::Deferred);
}

QByteArray TDeferredCommands::BlankIniValue(const QByteArray &text, const QString &section, const QString &key)
{
    const QString all = TextCodec::FromAnsi(text);
    QStringList lines = all.split(u'\n');
    bool inSection = false;
    for (QString &line : lines) {
        const QString bare = line.trimmed();
        if (bare.startsWith(u'[')) {
            const qsizetype end = bare.indexOf(u']');
            inSection = end > 0 && bare.mid(1, end - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inSection || eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        line = line.left(eq + 1) + (line.endsWith(u'\r') ? QStringLiteral("\r") : QString());
    }
    return TextCodec::ToAnsi(lines.join(u'\n'));
}

void TDeferredCommands::UploadIni(const TDefferedCommandItem &item)
{
    // The copy that leaves the kiosk carries no auto-login password.
    QFile source(IniFileName);
    QByteArray text;
    if (source.open(QIODevice::ReadOnly))
        text = source.readAll();
    else
        Log(QStringLiteral("Не удалось прочитать файл настроек %1").arg(IniFileName));
    const QString copy = QDir(QDir::tempPath())
                             .filePath(QStringLiteral("tervane-%1-%2.ini")
                                           .arg(platform::Platform().CurrentPid())
                                           .arg(item.GlobalID));
    if (!SaveFile(copy, BlankIniValue(text, QStringLiteral("AutoLogin"), QStringLiteral("Password")),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        Log(QStringLiteral("Не удалось подготовить файл настроек к отправке"));
        return;
    }
    ForgetCopy(item.GlobalID);
    m_copies.insert(item.GlobalID, copy);
    StartUpload(item, copy);
}

void TDeferredCommands::ForgetCopy(qint32 jobId)
{
    const auto it = m_copies.find(jobId);
    if (it == m_copies.end())
        return;
    QFile::remove(it.value());
    m_copies.erase(it);
}

void TDeferredCommands::UploadDone(const TUploadJob &job)
{
    if (job.Kind == UploadKind::CrashFile) {
        if (job.Success)
            QFile::remove(platform::ExecutableSibling(ProgramPath, QStringLiteral(".elf")));
        else
            ElfSent = false;
        return;
    }
    if (job.Kind != UploadKind::Deferred)
        return;
    ForgetCopy(job.JobId);
    // A failed upload goes back to "received", so the next run tries again.
    if (job.Success)
        Report(job.JobId, DeferredStatus::Done, true);
    else
        Report(job.JobId, DeferredStatus::Received, false);
}

void TDeferredCommands::RunCleaner()
{
    const QString folder = TempFolder.isEmpty() ? QDir::tempPath() : TempFolder;
    const QDir dir(folder);
    const QString exe = dir.filePath(platform::NativeFileName(kCleanerExe));
    const QString ini = dir.filePath(kCleanerIni);
    QFile::remove(exe);
    QFile::remove(ini);
    if (!ExtractCleaner(folder))
        return;
    try {
        const QByteArray text = TextCodec::ToAnsi(QStringLiteral("[Settings]\r\nKillApp=%1\r\nCleanpath=%2\r\n")
                                                      .arg(ProgramPath, QFileInfo(ProgramPath).absolutePath()));
        if (!SaveFile(ini, text))
            return;
        KillProcessByName(kCleanerExe);
        if (QuitApplication)
            QuitApplication();
        platform::Platform().StartDetached(exe, {}, folder);
    } catch (const std::exception &) {
    }
}

bool TDeferredCommands::ExtractCleaner(const QString &folder)
{
    try {
        KillProcessByName(kCleanerExe);
        QFile resource(kCleanerResource);
        if (!resource.open(QIODevice::ReadOnly))
            return false;
        return SaveFile(QDir(folder).filePath(platform::NativeFileName(kCleanerExe)), resource.readAll(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    } catch (const std::exception &) {
        return false;
    }
}
