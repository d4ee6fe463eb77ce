#pragma once
// System routines used across the kiosk and the updater: power, environment,
// versions and folders, message pumping, small text helpers, process control
// and the worker thread TCustomThread.
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

/// Forced restart / power-off; a refused request raises EPlatformError.
void RebootWindows();
void ShutdownWindows();
/// Always false here: there is no 32-bit-on-64-bit split to report.
bool IsWow64();
/// Handles every event waiting on the calling thread and returns.
void PumpMessages();

QString GetEnvVar(const QString &name);
/// 0 and the expanded text; -1 for an unpaired "%"; else the 1-based position
/// of the first unset or empty variable. Result is empty on failure.
int ExpandEnvVars(const QString &text, QString &result);
/// The version text of a file, "-.-.-.-" when it has none.
QString GetFileVersion(const QString &path);
QString GetAppVersion();
/// Executable folder with a trailing "/".
QString GetAppDir();
/// GetAppDir() + "Cache/".
QString GetCacheDir();
QString GetSpecialFolderPath(int folderId);
quint32 GetVolumeSerial(const QString &driveLetter);
/// Local time as milliseconds of the day-count date (days x 86 400 000).
qint64 NowMilliseconds();

QString DigitsOnly(const QString &text);
int CountUnderscores(const QString &text);
/// Splits Text at every Separator into List (empty items count); the number of items.
int SplitString(const QString &text, const QString &separator, QStringList *list);

/// Terminates every other process whose executable file name (or whole path)
/// equals Name without regard to case, pausing 1 s after each; 1/0 of the last
/// termination, 0 when nothing matched.
int KillProcessByName(const QString &name);
/// Starts our own executable with "/wait <our pid>" and ends this process at once.
[[noreturn]] void RestartSelf();
/// Handles every "/wait <pid>" of the command line (Args without the program).
void HandleWaitSwitch(const QStringList &args);

/// Worker thread: OnRun once, then OnExecute again and again until terminated.
class TCustomThread : public QThread {
    Q_OBJECT
public:
    explicit TCustomThread(bool freeOnTerminate = false);
    ~TCustomThread() override;

    std::function<void(TCustomThread *)> OnRun;
    std::function<void(TCustomThread *)> OnExecute;
    quintptr UserData = 0;

    void Terminate() { m_terminated = true; }
    bool Terminated() const { return m_terminated; }

protected:
    void run() override;

private:
    std::atomic<bool> m_terminated{false};
};
