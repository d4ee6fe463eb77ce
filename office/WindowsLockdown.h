#pragma once
// Locks the machine down for unattended kiosk use and undoes it: our own
// program as the shell, no task manager, no desktop, no autorun, no balloon
// tips. The values live in the platform's registry store; on this system the
// shell value is read by the session start-up script, the others are kept
// only so that the state can be checked and reported (see README).
#include <QString>

#include <functional>

class TWindowsLockdown {
public:
    using LogFn = std::function<void(const QString &line)>;

    /// ProgramPath: the program's full path, the shell of a locked machine.
    TWindowsLockdown(QString programPath, LogFn log);

    /// Writes the six lock-down values; false when one of their keys refused
    /// a write, and then the machine is unlocked again.
    bool LockWindows();
    /// Puts back the desktop, the usual shell and the task manager; true only
    /// when all three were written.
    bool UnlockWindows();
    bool IsWindowsLocked();

    // Registry keys of the lock-down as the store names them: machine keys
    // without a root, the user's keys under "HKEY_CURRENT_USER/".
    static const QString PolicySystemKey;   ///< machine: EnableLUA
    static const QString WinlogonKey;       ///< machine: Shell
    static const QString UserSystemKey;     ///< user: DisableTaskMgr
    static const QString UserExplorerKey;   ///< user: NoDriveTypeAutoRun, NoDesktop
    static const QString UserAdvancedKey;   ///< user: EnableBalloonTips, ShowInfoTip
    static const QString UnlockedShell;     ///< "explorer.exe"

private:
    void Log(const QString &line) const;
    void SetRestorePoint();
    bool Write(const QString &key, const QString &name, const QString &value);

    QString m_programPath;
    LogFn m_log;
};
