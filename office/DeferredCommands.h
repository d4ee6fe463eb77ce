#pragma once
// The commands the server leaves for the terminal: each is stored the moment
// it arrives, run after every terminal login and on the screens' timer, and
// every step of it is reported back with a client status, so that a command
// survives restarts and reboots. Also the once-per-session upload of the
// crash file and the cleaner. Main thread only.
#include "DataBaseRecords.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QString>

#include <functional>

class TDataBaseMan;
class TDataUploader;
class TWindowsLockdown;
struct TUploadJob;

/// Deferred command numbers.
namespace DeferredCommand {
constexpr quint8 Reboot = 0;
constexpr quint8 Notify = 1;
constexpr quint8 UploadDayLog = 2;
constexpr quint8 UploadIni = 3;
constexpr quint8 Nothing = 4;
constexpr quint8 LockOrUnlock = 5;
constexpr quint8 RunCleaner = 6;
constexpr quint8 Shutdown = 7;
} // namespace DeferredCommand

/// Client status values of a command.
namespace DeferredStatus {
constexpr quint8 Received = 1;
constexpr quint8 Started = 2;
constexpr quint8 Done = 3;
constexpr quint8 Failed = 4;
} // namespace DeferredStatus

/// Upload kinds of the office's uploader.
namespace UploadKind {
constexpr quint8 CrashFile = 0;
constexpr quint8 Deferred = 1;
} // namespace UploadKind

class TDeferredCommands {
public:
    using LogFn = std::function<void(const QString &line)>;

    TDeferredCommands(TDataBaseMan &db, TDataUploader &uploader, TWindowsLockdown &lockdown, LogFn log);
    ~TDeferredCommands();

    // Set by the owner.
    /// The program's full path: its folder holds logs/ and the crash file is named after it.
    QString ProgramPath;
    /// The INI file that command 3 uploads.
    QString IniFileName;
    /// Where the cleaner is written; the system's temporary folder unless set.
    QString TempFolder;
    /// Sends one 11-byte status report (packet 144).
    std::function<void(const QByteArray &status)> SendStatus;
    /// The terminal number the crash-file upload carries.
    std::function<qint32()> TerminalNumber;
    /// Command 1.
    std::function<void()> OnDeferredNotify;
    /// Asks the application to end (before the cleaner starts).
    std::function<void()> QuitApplication;
    /// The pauses before a reboot, a shut-down or the cleaner.
    int ShortPauseMs = 100;
    int RebootPauseMs = 500;

    /// Set when this process has started a reboot for command 0.
    bool RebootPending = false;
    /// Set when this session has started the upload of the crash file.
    bool ElfSent = false;

    /// A command arrived (21 bytes): stored, and Status (11 bytes) filled with the stored row's status.
    void CommandReceived(const QByteArray &request, QByteArray &status);
    /// Runs every pending command in order, then the crash-file upload once per session.
    void RunDeferredCommands();
    void ExecuteDeferredCommand(const TDefferedCommandItem &item);
    /// The office's uploader finished a job.
    void UploadDone(const TUploadJob &job);
    void RunCleaner();
    bool ExtractCleaner(const QString &folder);

    /// The day log of Today plus Offset days.
    QString DayLogFile(const QDate &today, qint32 offset) const;
    /// The INI text with the value of Key in Section emptied (names without regard to case).
    static QByteArray BlankIniValue(const QByteArray &text, const QString &section, const QString &key);

private:
    void Log(const QString &line) const;
    void Report(qint32 globalId, quint8 clientStatus, bool completed, bool expired = false, qint32 errorCode = 0);
    void Pause(int ms);
    void StartUpload(const TDefferedCommandItem &item, const QString &fileName);
    void UploadIni(const TDefferedCommandItem &item);
    void ForgetCopy(qint32 jobId);

    TDataBaseMan &m_db;
    TDataUploader &m_uploader;
    TWindowsLockdown &m_lockdown;
    LogFn m_log;
    /// Cleaned copies of the INI file on their way out, by job id.
    QHash<qint32, QString> m_copies;
};
