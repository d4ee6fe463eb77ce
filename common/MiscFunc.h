#pragma once
// System routines used across the kiosk and the updater: power, environment,
// versions and folders, message pumping, small text helpers, process control
// and the worker thread TCustomThread.
#include "Exceptions.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

class QWidget;

/// A request the operating system refused; the text is the system's own.
TERVANE_EXCEPTION(EOSError, Exception)

/// Forced restart / power-off (running programs are not asked); a refused
/// request raises EOSError with the system's text.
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
/// The version text of a file, "-.-.-.-" when it has none. Linux executables carry
/// no version block: our own executable answers the version built into it, every
/// other file "-.-.-.-".
QString GetFileVersion(const QString &path);
QString GetAppVersion();
/// Executable folder with a trailing "/".
QString GetAppDir();
/// GetAppDir() + "Cache/".
QString GetCacheDir();
/// Shell folder ids the system asks for; the flag bits of an id (0xFF00) are ignored.
constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
/// The folder's path: local application data is $XDG_DATA_HOME or ~/.local/share,
/// program files is /usr/local, the desktop is the XDG desktop folder; "" for other ids.
QString GetSpecialFolderPath(int folderId);
/// Serial of the volume of DriveLetter ("C" is the root file system), 0 when unreadable.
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
/// Handles every "/wait <pid>" of the command line (Args without the program):
/// ends that process only when it runs our own executable (a pid the system has
/// given to another program since is left alone), waits up to 1 s for it, then
/// pauses 1 s in every case.
void HandleWaitSwitch(const QStringList &args);
/// The same for this program's own command line.
void HandleWaitSwitch();

/// Sets the enabled state of Control's direct child widgets (and, with Recursive,
/// of theirs), then of Control itself. Main thread only.
void EnableControls(QWidget *control, bool enabled, bool recursive);

/// The program's one worker thread: OnRun once, then OnExecute again and
/// again until terminated. A user either loops in OnRun until it is told to
/// terminate or terminates the thread itself before OnRun returns. Results go
/// back to the owner's thread by queued calls, never by touching its state.
class TCustomThread : public QThread {
    Q_OBJECT
public:
    explicit TCustomThread(bool freeOnTerminate = false);
    ~TCustomThread() override;

    /// A one-shot worker: Work runs once on a free-on-terminate thread of its own.
    static void RunOnce(std::function<void()> work);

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
