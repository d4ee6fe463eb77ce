/*
 * Checks the general helper functions: variable expansion, power requests, version and folder
 * queries, the clock, the worker thread, widget enabling, and finding, ending and restarting
 * processes. Helpers that act on the system go through an installed platform object, so tests
 * first swap in a fake that records requests, or the real platform with a chosen executable path.
 * Two tests start real copies of /bin/sleep to show that processes truly end. The platform is set
 * through one global call, so the platforms defined here are taken out again with nullptr.
 */
#include "FakePlatform.h"
#include "LinuxPlatform.h"
#include "MiscFunc.h"
#include "SleeperProcess.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTime>
#include <gtest/gtest.h>

#include <atomic>

using platform::FakePlatform;
using platform::ScopedFakePlatform;

// The return value tells what went wrong: 0 for success, -1 for a percent sign without a partner,
// otherwise the position, counted from 1, of the variable without a value. In %TV_ONE%%TV_UNSET%
// the second name fails, so the code is 2. A variable set to an empty string counts as having no
// value, and so does the empty name in %%.
TEST(MiscFunc, ExpandEnvVars)
{
    qputenv("TV_ONE", "alpha");
    qputenv("TV_TWO", "beta");
    qputenv("TV_EMPTY", "");
    qunsetenv("TV_UNSET");
    const struct {
        const char *text;
        int code;
        const char *expanded;
    } cases[] = {
        {"plain text", 0, "plain text"},
        {"", 0, ""},
        {"a%TV_ONE%b", 0, "aalphab"},
        {"%TV_ONE%\\%TV_TWO%\\%TV_ONE%", 0, "alpha\\beta\\alpha"},
        {"%TV_UNSET%%TV_ONE%", 1, ""},
        {"%TV_ONE%%TV_UNSET%", 2, ""},
        {"x%TV_EMPTY%y", 1, ""},
        {"50%", -1, ""},
        {"%TV_ONE%%", -1, ""},
        {"%%", 1, ""},
        {"%tv_one%", 1, ""}, // names keep their letter case
    };
    for (const auto &c : cases) {
        // The old text shows that result is overwritten in each case, with an empty string when
        // expansion fails.
        QString result = "stale";
        EXPECT_EQ(ExpandEnvVars(c.text, result), c.code) << c.text;
        EXPECT_EQ(result, c.expanded) << c.text;
    }
}

TEST(MiscFunc, PowerRequestsGoThroughThePlatform)
{
    ScopedFakePlatform s;
    RebootWindows();
    ShutdownWindows();
    EXPECT_EQ(s.fake.rebootRequests, 1);
    EXPECT_EQ(s.fake.powerOffRequests, 1);

    // The refusal text must come back as the message of the exception, so a caller cannot take a
    // refused request for an accepted one.
    s.fake.powerRefusal = "Access denied";
    try {
        RebootWindows();
        FAIL() << "a refused reboot returned";
    } catch (const EOSError &e) {
        EXPECT_EQ(e.Message(), "Access denied");
    }
    EXPECT_THROW(ShutdownWindows(), EOSError);
}

TEST(MiscFunc, VersionsFoldersAndSerial)
{
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(GetAppVersion()).hasMatch()) << GetAppVersion().toStdString();
    EXPECT_EQ(GetFileVersion(QCoreApplication::applicationFilePath()), GetAppVersion());
    EXPECT_EQ(GetFileVersion("/bin/sleep"), "-.-.-.-");
    EXPECT_EQ(GetFileVersion("/nonexistent/file"), "-.-.-.-");
    EXPECT_EQ(GetAppDir(), QCoreApplication::applicationDirPath() + "/");

    ScopedFakePlatform s;
    s.fake.specialFolders = {{int(platform::SpecialFolder::LocalAppData), "/home/k/.local/share"},
                             {int(platform::SpecialFolder::ProgramFiles), "/usr/local"},
                             {int(platform::SpecialFolder::Desktop), "/home/k/Desktop"}};
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_LOCAL_APPDATA), "/home/k/.local/share");
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_LOCAL_APPDATA | 0x8000), "/home/k/.local/share");
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PROGRAM_FILES), "/usr/local");
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_DESKTOPDIRECTORY), "/home/k/Desktop");
    EXPECT_EQ(GetSpecialFolderPath(0x0005), "");
    s.fake.volumeSerial = 0x1B4E28BA;
    EXPECT_EQ(GetVolumeSerial("C"), 0x1B4E28BAu);
    EXPECT_EQ(GetVolumeSerial("D"), 0u);
}

TEST(MiscFunc, NowMillisecondsCountsFromTheDayCountEpoch)
{
    const qint64 ms = NowMilliseconds();
    const QDateTime now = QDateTime::currentDateTime();
    // Days since 30 December 1899 are turned into milliseconds and the local time of day is added:
    // 1 January 1900 at 00:00:01 would give 2 * 86400000 + 1000 = 172801000. Date and time come
    // from one reading, so they cannot straddle midnight. The 200 ms tolerance covers the gap
    // between the two clock readings.
    const qint64 expected = QDate(1899, 12, 30).daysTo(now.date()) * 86400000LL + now.time().msecsSinceStartOfDay();
    EXPECT_NEAR(double(ms), double(expected), 200.0);
}

TEST(MiscFunc, CustomThreadRunsOnceThenRepeatsUntilTerminated)
{
    std::atomic<int> runs{0}, executes{0};
    TCustomThread t;
    t.UserData = 42;
    t.OnRun = [&](TCustomThread *self) {
        EXPECT_EQ(self->UserData, 42u);
        EXPECT_EQ(executes.load(), 0);
        ++runs;
    };
    t.OnExecute = [&](TCustomThread *self) {
        // The fifth pass ends the loop from inside the callback; a sixth call would mean that the
        // request is not looked at between passes.
        if (++executes == 5)
            self->Terminate();
    };
    t.start();
    ASSERT_TRUE(t.wait(5000));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(executes.load(), 5);
}

TEST(MiscFunc, EnableControls)
{
    QWidget top;
    auto *inner = new QWidget(&top);
    auto *button = new QPushButton(inner);
    EnableControls(&top, false, false);
    EXPECT_FALSE(top.isEnabled());
    // WA_ForceDisabled marks a widget that was disabled by its own call. isEnabled() would not do
    // here, because the button also reads as disabled through its parent. With the last argument
    // false the call stops at the direct children; with true it reaches the button too.
    EXPECT_TRUE(inner->testAttribute(Qt::WA_ForceDisabled));
    EXPECT_FALSE(button->testAttribute(Qt::WA_ForceDisabled));
    EnableControls(&top, false, true);
    EXPECT_TRUE(button->testAttribute(Qt::WA_ForceDisabled));
    EnableControls(&top, true, true);
    EXPECT_TRUE(button->isEnabled());
}

// Real processes: copies of /bin/sleep under unique names, started by the test.
TEST(MiscFunc, KillProcessByNameEndsEveryOtherCopyAndPauses)
{
    SleeperFactory sleepers;
    const QString target = sleepers.MakeCopy("tvkill");
    const QString other = sleepers.MakeCopy("tvkeep");
    const qint64 a = sleepers.Start(target), b = sleepers.Start(target), keep = sleepers.Start(other);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ASSERT_GT(keep, 0);

    QElapsedTimer timer;
    timer.start();
    // The upper-case name shows that letter case is ignored. Two processes end, yet the result is
    // 1: it says that something was ended and is no count.
    EXPECT_EQ(KillProcessByName(QFileInfo(target).fileName().toUpper()), 1);
    EXPECT_GE(timer.elapsed(), 2000);
    EXPECT_FALSE(sleepers.Running(a));
    EXPECT_FALSE(sleepers.Running(b));
    EXPECT_TRUE(sleepers.Running(keep));

    // Whole path works as well; nothing left to match gives 0 at once.
    timer.restart();
    EXPECT_EQ(KillProcessByName(target), 0);
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(KillProcessByName(other.toLower()), 1);
    EXPECT_FALSE(sleepers.Running(keep));
}

TEST(MiscFunc, KillProcessByNameSkipsItself)
{
    ScopedFakePlatform s;
    s.fake.processes = {{1000, "/opt/tervane/tervane"}, {1001, "/opt/tervane/Tervane"}, {1002, "/usr/bin/updater"}};
    EXPECT_EQ(KillProcessByName("tervane"), 1);
    EXPECT_EQ(s.fake.terminated, QList<qint64>({1001}));
    EXPECT_EQ(KillProcessByName("updater.exe"), 1); // the Windows name of the same program
    EXPECT_EQ(s.fake.terminated, QList<qint64>({1001, 1002}));
}

namespace {
// The real platform, except that "our own executable" is a sleep copy the test chose.
class OwnExecutableAs : public platform::LinuxPlatform {
public:
    // The object installs itself and clears the platform on destruction, so it must stay alive as
    // long as calls may reach the platform.
    explicit OwnExecutableAs(QString exe) : m_exe(std::move(exe)) { platform::SetPlatform(this); }
    ~OwnExecutableAs() override { platform::SetPlatform(nullptr); }
    QString CurrentExecutable() override { return m_exe; }

private:
    QString m_exe;
};
} // namespace

TEST(MiscFunc, WaitSwitchEndsOnlyAnInstanceOfOurOwnExecutable)
{
    SleeperFactory sleepers;
    const QString ours = sleepers.MakeCopy("tvours");
    const QString stranger = sleepers.MakeCopy("tvstranger");
    const qint64 old1 = sleepers.Start(ours), old2 = sleepers.Start(ours), recycled = sleepers.Start(stranger);
    ASSERT_GT(old1, 0);
    ASSERT_GT(old2, 0);
    ASSERT_GT(recycled, 0);
    OwnExecutableAs platform(ours);

    // The pid of a process that is not ours (as after the old instance ended and
    // the pid was given again) is left alone, and the pause still happens.
    QElapsedTimer timer;
    timer.start();
    HandleWaitSwitch({"/WAIT", QString::number(recycled)});
    EXPECT_GE(timer.elapsed(), 1000);
    EXPECT_TRUE(sleepers.Running(recycled));

    // Any letter case, anywhere, each switch in turn.
    timer.restart();
    // Two switches mean two ids and two pauses of at least a second, hence 2000 ms; the leading -x
    // is passed over.
    HandleWaitSwitch({"-x", "/Wait", QString::number(old1), "/wait", QString::number(old2)});
    EXPECT_GE(timer.elapsed(), 2000);
    EXPECT_FALSE(sleepers.Running(old1));
    EXPECT_FALSE(sleepers.Running(old2));
    EXPECT_TRUE(sleepers.Running(recycled));
}

TEST(MiscFunc, WaitSwitchForms)
{
    ScopedFakePlatform s;
    s.fake.processes = {{1000, s.fake.currentExecutable}, {1500, s.fake.currentExecutable}};
    // minMs is 0 where no usable decimal number follows the switch, and then there is no pause.
    // 0x5DC is 1500 in hexadecimal, the id of a listed instance, so a parser that accepted it
    // would show up in the terminated list.
    const struct {
        QStringList args;
        QList<qint64> terminated;
        qint64 minMs;
    } cases[] = {
        {{"/wait"}, {}, 0},
        {{"/wait", "abc"}, {}, 0},
        {{"/wait", "0x5DC"}, {}, 0},
        {{"/wait", "1000"}, {}, 1000},       // never ourselves
        {{"/wait", "999999"}, {}, 1000},     // gone already: still the pause
        {{"/wait", "1500"}, {1500}, 1000},
    };
    for (const auto &c : cases) {
        s.fake.terminated.clear();
        QElapsedTimer timer;
        timer.start();
        HandleWaitSwitch(c.args);
        EXPECT_EQ(s.fake.terminated, c.terminated) << c.args.join(' ').toStdString();
        EXPECT_GE(timer.elapsed(), c.minMs) << c.args.join(' ').toStdString();
        EXPECT_LT(timer.elapsed(), c.minMs + 900) << c.args.join(' ').toStdString();
    }
}

namespace {
// Writes the start request to stderr, because a death test runs its statement in a child process:
// the parent can match that output but would not see a member changed there.
class RestartRecorder : public FakePlatform {
public:
    qint64 StartDetached(const QString &program, const QStringList &args, const QString &, const QStringList &) override
    {
        fprintf(stderr, "started %s %s\n", qPrintable(program), qPrintable(args.join(' ')));
        return 2000;
    }
};
} // namespace

TEST(MiscFuncDeathTest, RestartSelfStartsUsWithWaitAndEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RestartRecorder fake;
    platform::SetPlatform(&fake);
    // 1000 is the id of the running process in the fake; passed after /wait, it tells the new
    // instance which old one to end.
    EXPECT_EXIT(RestartSelf(), ::testing::ExitedWithCode(0), "started /opt/tervane/tervane /wait 1000");
    platform::SetPlatform(nullptr);
}
