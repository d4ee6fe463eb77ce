// The hand-over to the updater: the carried program and its settings written
// beside a stand-in kiosk executable, running updaters ended, the program
// asked to end, and the written updater started from the kiosk's folder, for
// real in the last test.
#include "UpdateCheckerFrm.h"

#include "EventWait.h"
#include "FakePlatform.h"
#include "LinuxPlatform.h"
#include "TestFiles.h"
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

/// Processes are the test's list, but a start really starts.
class StartingPlatform : public platform::FakePlatform {
public:
    qint64 StartDetached(const QString &program, const QStringList &args, const QString &workDir,
                         const QStringList &env) override
    {
        FakePlatform::StartDetached(program, args, workDir, env);
        pids << real.StartDetached(program, args, workDir, env);
        return pids.last();
    }
    /// Ends what this platform started and is still running the same program.
    ~StartingPlatform() override
    {
        for (int i = 0; i < pids.size(); ++i)
            if (pids[i] > 0 && real.ProcessExecutable(pids[i]) == started[i].program)
                real.TerminateProcess(pids[i]);
    }
    platform::LinuxPlatform real;
    QList<qint64> pids;
};

class UpdateCheckerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + u'/';
        kiosk = folder + "tervane";
        plat.currentExecutable = kiosk;
        plat.currentPid = 4321;
        platform::SetPlatform(&plat);
    }
    void TearDown() override { platform::SetPlatform(nullptr); }

    /// A checker as the main forms make it, its notices recorded.
    std::unique_ptr<TUpdateCheckerForm> MakeChecker()
    {
        auto checker = std::make_unique<TUpdateCheckerForm>();
        checker->Silent = true;
        checker->OnTerminate = [this] { ++terminateRequests; };
        checker->OnShowError = [this](const QString &text) { errors << text; };
        return checker;
    }

    QTemporaryDir dir;
    QString folder, kiosk;
    platform::FakePlatform plat;
    int terminateRequests = 0;
    QStringList errors;
};

TEST_F(UpdateCheckerTest, CreationRemovesWhatAnEarlierHandOverLeft)
{
    WriteFile(folder + "updater", "old updater");
    WriteFile(folder + "updater.ini", "[Settings]\r\n");
    WriteFile(folder + "other", "kept");
    auto checker = MakeChecker();
    EXPECT_FALSE(QFileInfo::exists(folder + "updater"));
    EXPECT_FALSE(QFileInfo::exists(folder + "updater.ini"));
    EXPECT_TRUE(QFileInfo::exists(folder + "other"));
    auto again = MakeChecker(); // nothing left to remove is no error
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(UpdateCheckerTest, WritesTheUpdaterAndItsSettingsEndsOldUpdatersAndStartsItOnce)
{
    // A running updater from an earlier attempt, and another program that is left alone.
    plat.processes = {{77, folder + "updater"}, {78, "/usr/bin/other"}};
    auto checker = MakeChecker();
    ASSERT_TRUE(checker->StartUpdater("http://10.0.0.5/res/", true, true));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(plat.terminated, QList<qint64>{77});

    const QByteArray program = TUpdateCheckerForm::UpdaterProgram();
    ASSERT_GT(program.size(), 1000);
    EXPECT_TRUE(program.startsWith("\x7f" "ELF"));
    EXPECT_EQ(ReadAll(folder + "updater"), program);
    EXPECT_TRUE(QFileInfo(folder + "updater").isExecutable());
    EXPECT_EQ(ReadAll(folder + "updater.ini"), "[Settings]\r\n"
                                               "ResourceURL=http://10.0.0.5/res/\r\n"
                                               "KillApp=" + kiosk.toUtf8() + "\r\n"
                                               "KillProcessID=4321\r\n"
                                               "AutoRun=" + kiosk.toUtf8() + "\r\n"
                                               "FileName=tervane\r\n"
                                               "GameUpdateFromCache=1\r\n");
    EXPECT_EQ(terminateRequests, 1);
    ASSERT_EQ(plat.started.size(), 1);
    EXPECT_EQ(plat.started[0].program, folder + "updater");
    EXPECT_TRUE(plat.started[0].args.isEmpty());
    EXPECT_EQ(plat.started[0].workDir, folder);
    EXPECT_TRUE(checker->Started());

    // A second call in the same run writes nothing.
    QFile::remove(folder + "updater");
    QFile::remove(folder + "updater.ini");
    EXPECT_FALSE(checker->StartUpdater("http://10.0.0.5/res/", true, true));
    EXPECT_FALSE(QFileInfo::exists(folder + "updater"));
    EXPECT_FALSE(QFileInfo::exists(folder + "updater.ini"));
    EXPECT_EQ(plat.started.size(), 1);
    EXPECT_EQ(terminateRequests, 1);
}

TEST_F(UpdateCheckerTest, WithoutAutoRunTheUpdaterIsToldToStartNothing)
{
    auto checker = MakeChecker();
    ASSERT_TRUE(checker->StartUpdater("", false, false));
    EXPECT_EQ(ReadAll(folder + "updater.ini"), "[Settings]\r\nResourceURL=\r\nKillApp=" + kiosk.toUtf8() +
                                                   "\r\nKillProcessID=4321\r\nAutoRun=\r\nFileName=tervane\r\n"
                                                   "GameUpdateFromCache=0\r\n");
}

TEST_F(UpdateCheckerTest, AFileThatCannotBeWrittenIsShownAndTheProgramEndsWithoutTheUpdater)
{
    struct Case {
        const char *name;
        QString expected;
    };
    const Case cases[] = {{"updater", "Невозможно извлечь файл updater.exe"},
                          {"updater.ini", "Невозможно создать файл updater.ini"}};
    for (const Case &c : cases) {
        errors.clear();
        terminateRequests = 0;
        plat.started.clear();
        auto checker = MakeChecker();
        // A folder in the file's place cannot be removed or overwritten.
        ASSERT_TRUE(QDir().mkpath(folder + c.name + "/inside"));
        EXPECT_TRUE(checker->StartUpdater("http://h/", true, false)) << c.name;
        EXPECT_EQ(errors, QStringList{c.expected}) << c.name;
        EXPECT_EQ(terminateRequests, 1) << c.name;
        EXPECT_TRUE(plat.started.isEmpty()) << c.name;
        EXPECT_FALSE(checker->Started());
        QDir(folder + c.name).removeRecursively();
    }
}

TEST_F(UpdateCheckerTest, TheWrittenUpdaterRunsFromTheKioskFolderAndStartsTheKioskAgain)
{
    // The kiosk is a stand-in under a name of its own, so the updater ends nothing but it.
    StartingPlatform starting;
    const QString name = QStringLiteral("kiosk-%1-checker").arg(QCoreApplication::applicationPid());
    starting.currentExecutable = folder + name;
    starting.currentPid = QCoreApplication::applicationPid();
    platform::SetPlatform(&starting);
    ASSERT_TRUE(QFile::copy(STANDIN_PATH, starting.currentExecutable));
    TTestHttpServer server;
    server.SetList("autoupdate/", {{name, TTestHttpServer::Md5(ReadAll(starting.currentExecutable))}});
    qputenv("TERVANE_UPDATER_TICK_MS", "20");

    auto checker = MakeChecker();
    ASSERT_TRUE(checker->StartUpdater(server.BaseUrl(), true, false));
    ASSERT_EQ(starting.started.size(), 1);
    EXPECT_EQ(starting.started[0].workDir, folder);
    // The updater checks the kiosk against the list and, as it is current, starts it after its countdown.
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(folder + "standin.log").startsWith("started"); }, 20000))
        << "the written updater never started the kiosk again";
    EXPECT_EQ(server.CountRequests("autoupdate/gamelauncher.ini"), 1);
    EXPECT_EQ(server.CountRequests("autoupdate/" + name), 0);
    qunsetenv("TERVANE_UPDATER_TICK_MS");
}

} // namespace
