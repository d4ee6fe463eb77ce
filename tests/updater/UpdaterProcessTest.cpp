// The updater as a real program under the offscreen platform, against the
// test HTTP server, replacing a running stand-in kiosk program.
#include "EventWait.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int kTickMs = 50; // the countdowns' step for these runs, instead of 1 s

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

/// The process has ended: waitForFinished alone answers false for an end that
/// an earlier event loop (WaitUntil) has already collected.
bool Ended(QProcess &p, int ms)
{
    return p.state() == QProcess::NotRunning || p.waitForFinished(ms);
}

bool WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

struct Scenario {
    const char *name;
    bool serverFailsFirst; // the list answers 500 until the updater has retried once
    bool fromCache;        // GameUpdateFromCache with a matching copy in Cache/
    bool alreadyCurrent;   // the list names the running build
    bool mismatch;         // the served file differs from its list entry
};

void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

class UpdaterProcess : public ::testing::TestWithParam<Scenario> {};

TEST_P(UpdaterProcess, Cycle)
{
    const Scenario s = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + u'/';
    // A name of its own, so that the updater ends no process but ours.
    const QString kiosk = QStringLiteral("kiosk-%1-%2").arg(QCoreApplication::applicationPid()).arg(s.name);
    const QString kioskPath = folder + kiosk;
    ASSERT_TRUE(QFile::copy(UPDATER_PATH, folder + "updater"));
    ASSERT_TRUE(QFile::copy(STANDIN_PATH, kioskPath));
    const QByteArray oldBuild = ReadAll(kioskPath);
    const QByteArray newBuild = oldBuild + QByteArray("\nnew build\n");

    TTestHttpServer server;
    const QString listed = TTestHttpServer::Md5(s.alreadyCurrent ? oldBuild : newBuild);
    if (s.serverFailsFirst)
        server.SetStatus("autoupdate/gamelauncher.ini", 500);
    else
        server.SetList("autoupdate/", {{kiosk, listed}});
    server.SetList("cache/", {{kiosk, TTestHttpServer::Md5(newBuild)}});
    if (s.fromCache) {
        ASSERT_TRUE(QDir().mkpath(folder + "Cache"));
        ASSERT_TRUE(WriteFile(folder + "Cache/" + kiosk, newBuild));
        server.SetStatus("autoupdate/" + kiosk, 404);
    } else {
        server.SetFile("autoupdate/" + kiosk, s.mismatch ? newBuild + "tampered" : newBuild);
    }
    ASSERT_TRUE(WriteFile(folder + "updater.ini",
                          QStringLiteral("[Settings]\r\nResourceURL=%1\r\nKillApp=%2\r\nKillProcessID=1\r\nAutoRun=%2\r\n"
                                         "FileName=%3\r\nGameUpdateFromCache=%4\r\n")
                              .arg(server.BaseUrl(), kioskPath, kiosk)
                              .arg(s.fromCache ? 1 : 0)
                              .toUtf8()));

    QProcess running;
    running.setWorkingDirectory(folder);
    running.start(kioskPath, {"wait"});
    ASSERT_TRUE(running.waitForStarted(5000));
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(folder + "standin.log").count("started") == 1; }, 5000));

    QProcess updater;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TERVANE_UPDATER_TICK_MS", QString::number(kTickMs));
    updater.setProcessEnvironment(env);
    updater.setWorkingDirectory(QDir::rootPath()); // it must work in its own folder anyway
    updater.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Timed from the updater's start: the countdown begins after the kill, which
    // this side only notices some time later, and its coarse timer ticks may
    // come a little early, so a clock started on noticing the kill runs short.
    // From here the run holds the first pause and the whole countdown.
    QElapsedTimer sinceStarted;
    sinceStarted.start();
    updater.start(folder + "updater", {});
    ASSERT_TRUE(updater.waitForStarted(5000));

    EXPECT_TRUE(Ended(running, 5000)) << "the running kiosk program is ended";

    if (s.serverFailsFirst) {
        ASSERT_TRUE(WaitUntil([&] { return server.CountRequests("autoupdate/gamelauncher.ini") >= 2; }, 10000));
        const auto requests = server.Requests();
        EXPECT_GE(requests[1].atMs - requests[0].atMs, 15 * kTickMs) << "retried after the countdown";
        EXPECT_EQ(ReadAll(kioskPath), oldBuild);
        server.SetList("autoupdate/", {{kiosk, listed}});
    }
    if (s.mismatch) {
        // The next cycle's list stalls, so the state after the failed cycle holds still to be looked at.
        ASSERT_TRUE(WaitUntil([&] { return server.CountRequests("autoupdate/" + kiosk) >= 1; }, 10000));
        TTestHttpServer::TAnswer stalled;
        stalled.body = "[hash]\r\n";
        stalled.stallAfterBytes = 0;
        server.Set("autoupdate/gamelauncher.ini", stalled);
        ASSERT_TRUE(WaitUntil([&] { return server.CountRequests("autoupdate/gamelauncher.ini") >= 2; }, 10000));
        EXPECT_EQ(ReadAll(kioskPath), oldBuild) << "a file that fails its check never replaces the good one";
        EXPECT_TRUE(QDir(folder).entryList({"*.download"}).isEmpty());
        updater.kill();
        updater.waitForFinished(5000);
        return;
    }

    const QByteArray expected = s.alreadyCurrent ? oldBuild : newBuild;
    const QString startedAgain = QStringLiteral("started %1\n").arg(expected.size());
    ASSERT_TRUE(WaitUntil([&] {
        const QByteArray log = ReadAll(folder + "standin.log");
        return log.count("started") == 2 && log.endsWith(startedAgain.toUtf8());
    }, 15000))
        << ReadAll(folder + "standin.log").toStdString();
    EXPECT_GE(sinceStarted.elapsed(), 15 * kTickMs) << "started again after the countdown";
    EXPECT_TRUE(Ended(updater, 5000)) << "the updater ends after starting the kiosk program";
    if (updater.state() != QProcess::NotRunning) {
        updater.kill();
        updater.waitForFinished(5000);
    }
    EXPECT_EQ(ReadAll(kioskPath), expected);
    EXPECT_TRUE(QFile::permissions(kioskPath) & QFile::ExeOwner);
    EXPECT_TRUE(QDir(folder).entryList({"*.download"}).isEmpty());
    EXPECT_EQ(server.CountRequests("autoupdate/" + kiosk), s.fromCache || s.alreadyCurrent ? 0 : 1);
    EXPECT_EQ(ReadAll(folder + "standin.log").count("started"), 2);
}

INSTANTIATE_TEST_SUITE_P(, UpdaterProcess,
                         ::testing::Values(Scenario{"download", false, false, false, false},
                                           Scenario{"retry", true, false, false, false},
                                           Scenario{"cache", false, true, false, false},
                                           Scenario{"current", false, false, true, false},
                                           Scenario{"mismatch", false, false, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
