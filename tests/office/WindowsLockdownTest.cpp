// The lock-down values in the platform's registry store: what locking and
// unlocking write, how the state is read back, and keys that refuse writes.
#include "FakePlatform.h"
#include "WindowsLockdown.h"

#include <gtest/gtest.h>

namespace {

const QString kProgram = QStringLiteral("/opt/tervane/tervane");

/// A store whose keys under a prefix refuse every write (no rights there).
class RefusingStore : public platform::MemoryRegistryStore {
public:
    QString refusedPrefix;
    bool WriteValue(const QString &key, const QString &name, const QString &value) override
    {
        // An empty prefix has to be tested apart: every string starts with it, so without this
        // check all writes would be refused.
        if (!refusedPrefix.isEmpty() && key.startsWith(refusedPrefix, Qt::CaseInsensitive))
            return false;
        return MemoryRegistryStore::WriteValue(key, name, value);
    }
};

// Hands out its own store through Registry(), so code that asks the installed platform gets the
// refusing one.
class RefusingPlatform : public platform::FakePlatform {
public:
    RefusingStore store;
    platform::IRegistryStore &Registry() override { return store; }
};

class LockdownTest : public ::testing::Test {
protected:
    RefusingPlatform plat;
    QStringList log;
    // Built before SetUp installs the platform, so it has to look the platform up when it is
    // called and not keep it from construction.
    TWindowsLockdown lockdown{kProgram, [this](const QString &l) { log << l; }};

    void SetUp() override { platform::SetPlatform(&plat); }
    // plat is destroyed with the fixture, so the global pointer must be cleared first.
    void TearDown() override { platform::SetPlatform(nullptr); }

    // Gives a missing value a text of its own, which keeps it apart from a value that is present
    // but empty.
    QString Value(const QString &key, const QString &name)
    {
        QString v;
        return plat.store.ReadValue(key, name, v) ? v : QStringLiteral("<absent>");
    }
};

} // namespace

TEST_F(LockdownTest, LockWritesEveryValueAndUnlockUndoesTheThreeItOwns)
{
    ASSERT_TRUE(lockdown.LockWindows());
    EXPECT_TRUE(lockdown.IsWindowsLocked());
    EXPECT_EQ(Value(TWindowsLockdown::PolicySystemKey, "EnableLUA"), "0");
    EXPECT_EQ(Value(TWindowsLockdown::WinlogonKey, "Shell"), kProgram);
    EXPECT_EQ(Value(TWindowsLockdown::UserSystemKey, "DisableTaskMgr"), "1");
    EXPECT_EQ(Value(TWindowsLockdown::UserExplorerKey, "NoDriveTypeAutoRun"), "255");
    EXPECT_EQ(Value(TWindowsLockdown::UserExplorerKey, "NoDesktop"), "1");
    EXPECT_EQ(Value(TWindowsLockdown::UserAdvancedKey, "EnableBalloonTips"), "0");
    EXPECT_EQ(Value(TWindowsLockdown::UserAdvancedKey, "ShowInfoTip"), "0");
    // Exactly the seven read above: an extra value written by the lock would fail here.
    EXPECT_EQ(plat.store.Values().size(), 7);
    EXPECT_TRUE(log.contains(QStringLiteral("Блокировка операционной системы")));
    // The restore point is only logged here.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &l) { return l.contains("Точка восстановления"); }));

    ASSERT_TRUE(lockdown.UnlockWindows());
    EXPECT_FALSE(lockdown.IsWindowsLocked());
    EXPECT_EQ(Value(TWindowsLockdown::WinlogonKey, "Shell"), "explorer.exe");
    EXPECT_EQ(Value(TWindowsLockdown::UserSystemKey, "DisableTaskMgr"), "0");
    EXPECT_EQ(Value(TWindowsLockdown::UserExplorerKey, "NoDesktop"), "0");
    // These two keep what the lock wrote; unlocking does not restore them.
    EXPECT_EQ(Value(TWindowsLockdown::PolicySystemKey, "EnableLUA"), "0");
    EXPECT_EQ(Value(TWindowsLockdown::UserExplorerKey, "NoDriveTypeAutoRun"), "255");
    EXPECT_TRUE(log.contains(QStringLiteral("Разблокировка операционной системы")));
}

TEST_F(LockdownTest, LockedStateReadBack)
{
    struct Case {
        const char *name;
        QString shell;
        QString taskMgr; // empty: absent
        QString noDesktop;
        bool locked;
    };
    // Locked means that the shell is the program, in any letter case, and neither policy reads 0.
    // A policy that is absent or not a number does not count against it, so "yes" still gives
    // locked.
    const QList<Case> cases = {
        {"shell only, policies absent", kProgram, {}, {}, true},
        {"shell in another letter case", kProgram.toUpper(), "1", "1", true},
        {"desktop allowed", kProgram, {}, "0", false},
        {"task manager allowed", kProgram, "0", "1", false},
        {"another shell", "explorer.exe", "1", "1", false},
        {"no shell value", {}, "1", "1", false},
        {"task manager value of another type", kProgram, "yes", "1", true},
    };
    for (const Case &c : cases) {
        // A new platform for each case, so that no value is left over from the one before.
        platform::FakePlatform fresh;
        platform::SetPlatform(&fresh);
        if (!c.shell.isEmpty())
            fresh.registry.WriteValue(TWindowsLockdown::WinlogonKey, "Shell", c.shell);
        if (!c.taskMgr.isEmpty())
            fresh.registry.WriteValue(TWindowsLockdown::UserSystemKey, "DisableTaskMgr", c.taskMgr);
        if (!c.noDesktop.isEmpty())
            fresh.registry.WriteValue(TWindowsLockdown::UserExplorerKey, "NoDesktop", c.noDesktop);
        EXPECT_EQ(lockdown.IsWindowsLocked(), c.locked) << c.name;
        // Has to happen before fresh goes out of scope at the end of the round, or the global
        // pointer would dangle.
        platform::SetPlatform(&plat);
    }
}

TEST_F(LockdownTest, RefusedMachineKeyUnlocksAgainAndUnlockSaysItFailed)
{
    // Without rights on the machine keys the lock fails and undoes what it did.
    plat.store.refusedPrefix = QStringLiteral("SOFTWARE/");
    EXPECT_FALSE(lockdown.LockWindows());
    EXPECT_FALSE(lockdown.IsWindowsLocked());
    // "0" and not absent: the user keys accepted the lock's writes, and undoing set them back
    // through the unlock values.
    EXPECT_EQ(Value(TWindowsLockdown::UserSystemKey, "DisableTaskMgr"), "0");
    EXPECT_EQ(Value(TWindowsLockdown::UserExplorerKey, "NoDesktop"), "0");
    // The shell key refused from the start, so nothing was ever written there.
    EXPECT_EQ(Value(TWindowsLockdown::WinlogonKey, "Shell"), "<absent>");

    // The shell stays the program when its key refuses: unlocking is not reported done.
    plat.store.refusedPrefix.clear();
    ASSERT_TRUE(lockdown.LockWindows());
    // The whole key as prefix: now the shell alone refuses, and the other keys can be written.
    plat.store.refusedPrefix = TWindowsLockdown::WinlogonKey;
    EXPECT_FALSE(lockdown.UnlockWindows());
    EXPECT_EQ(Value(TWindowsLockdown::WinlogonKey, "Shell"), kProgram);
    // One refused write does not stop the rest of the unlocking, although the result is still
    // false.
    EXPECT_EQ(Value(TWindowsLockdown::UserExplorerKey, "NoDesktop"), "0");
}
