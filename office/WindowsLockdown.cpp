/*
 * Writes, reverts and tests the kiosk state as text values in the registry store reached through
 * platform::Platform(). LockWindows and UnlockWindows send each value through Write, which turns a
 * refusal into a log line and false, so both run to their end and combine the results. When a lock
 * write fails, LockWindows calls UnlockWindows before it reports failure. IsWindowsLocked
 * remembers nothing between calls: it reads the store afresh and compares the shell with the
 * program path given to the constructor.
 */
#include "WindowsLockdown.h"

#include "Platform.h"

#include <exception>

namespace {
// Must stay above the key constants: statics in one source file are initialised in the order of
// their definitions, and the user keys are built from this prefix.
const QString kUser = QStringLiteral("HKEY_CURRENT_USER/");

// A value missing from the store is "absent"; a present one that is not a
// whole number stands for a value of another type, whose reading fails.
enum class DwordRead { Absent, Value, WrongType };

// Leaves value alone when the result is Absent. Blanks around the number are dropped, so " 1 "
// reads as 1, while empty text or "0x1" gives WrongType because the conversion is decimal.
DwordRead ReadDword(const QString &key, const QString &name, qint64 &value)
{
    QString text;
    if (!platform::Platform().Registry().ReadValue(key, name, text))
        return DwordRead::Absent;
    bool ok = false;
    value = text.trimmed().toLongLong(&ok);
    return ok ? DwordRead::Value : DwordRead::WrongType;
}

// Only a readable number other than 1 speaks against the lock: "0" gives false, while "1", a
// missing value and unreadable text all give true.
bool LockedDword(const QString &key, const QString &name)
{
    qint64 value = 0;
    return ReadDword(key, name, value) != DwordRead::Value || value == 1;
}
} // namespace

const QString TWindowsLockdown::PolicySystemKey =
    QStringLiteral("SOFTWARE/Microsoft/Windows/CurrentVersion/Policies/System");
const QString TWindowsLockdown::WinlogonKey = QStringLiteral("SOFTWARE/Microsoft/Windows NT/CurrentVersion/Winlogon");
const QString TWindowsLockdown::UserSystemKey =
    kUser + QStringLiteral("SOFTWARE/Microsoft/Windows/CurrentVersion/Policies/System");
const QString TWindowsLockdown::UserExplorerKey =
    kUser + QStringLiteral("SOFTWARE/Microsoft/Windows/CurrentVersion/Policies/Explorer");
const QString TWindowsLockdown::UserAdvancedKey =
    kUser + QStringLiteral("SOFTWARE/Microsoft/Windows/CurrentVersion/Explorer/Advanced");
const QString TWindowsLockdown::UnlockedShell = QStringLiteral("explorer.exe");

TWindowsLockdown::TWindowsLockdown(QString programPath, LogFn log)
    : m_programPath(std::move(programPath)), m_log(std::move(log))
{
}

void TWindowsLockdown::Log(const QString &line) const
{
    if (m_log)
        m_log(line);
}

void TWindowsLockdown::SetRestorePoint()
{
    // The machine has no system restore; the file systems' own snapshots are
    // the operator's business.
    Log(QStringLiteral("Точка восстановления системы не создается: на этой системе ее нет"));
}

// A std::exception from the store counts as a refusal, so callers need to look at the result
// alone.
bool TWindowsLockdown::Write(const QString &key, const QString &name, const QString &value)
{
    try {
        if (platform::Platform().Registry().WriteValue(key, name, value))
            return true;
    } catch (const std::exception &) {
    }
    Log(QStringLiteral("Не удалось записать %1\\%2").arg(key, name));
    return false;
}

bool TWindowsLockdown::LockWindows()
{
    Log(QStringLiteral("Блокировка операционной системы"));
    SetRestorePoint();
    // The &= operator evaluates its right side even when locked is already false; a chain of &&
    // would skip the writes after the first refusal.
    bool locked = true;
    // Every row is written even after a refusal, as each key stands alone.
    locked &= Write(PolicySystemKey, QStringLiteral("EnableLUA"), QStringLiteral("0"));
    locked &= Write(WinlogonKey, QStringLiteral("Shell"), m_programPath);
    locked &= Write(UserSystemKey, QStringLiteral("DisableTaskMgr"), QStringLiteral("1"));
    locked &= Write(UserExplorerKey, QStringLiteral("NoDriveTypeAutoRun"), QStringLiteral("255"));
    locked &= Write(UserExplorerKey, QStringLiteral("NoDesktop"), QStringLiteral("1"));
    locked &= Write(UserAdvancedKey, QStringLiteral("EnableBalloonTips"), QStringLiteral("0"));
    locked &= Write(UserAdvancedKey, QStringLiteral("ShowInfoTip"), QStringLiteral("0"));
    // The result stays false even when this rollback succeeds.
    if (!locked)
        UnlockWindows();
    return locked;
}

// Writes "0" instead of deleting the values, because LockedDword takes a missing value as locked.
bool TWindowsLockdown::UnlockWindows()
{
    Log(QStringLiteral("Разблокировка операционной системы"));
    bool unlocked = true;
    unlocked &= Write(UserExplorerKey, QStringLiteral("NoDesktop"), QStringLiteral("0"));
    unlocked &= Write(WinlogonKey, QStringLiteral("Shell"), UnlockedShell);
    unlocked &= Write(UserSystemKey, QStringLiteral("DisableTaskMgr"), QStringLiteral("0"));
    if (!unlocked)
        Log(QStringLiteral("Разблокировка операционной системы выполнена не полностью"));
    return unlocked;
}

// The shell decides first: if it is missing or names another program, the answer is false and the
// two flags are not read. An exception from the store also gives false.
bool TWindowsLockdown::IsWindowsLocked()
{
    try {
        QString shell;
        if (!platform::Platform().Registry().ReadValue(WinlogonKey, QStringLiteral("Shell"), shell) ||
            shell.compare(m_programPath, Qt::CaseInsensitive) != 0)
            return false;
        return LockedDword(UserSystemKey, QStringLiteral("DisableTaskMgr")) &&
               LockedDword(UserExplorerKey, QStringLiteral("NoDesktop"));
    } catch (const std::exception &) {
        return false;
    }
}
