#include "ErrorHandling.h"
#include "EventWait.h"
#include "FileList.h"
#include "FolderSync.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The marker for a missing file also lets tests poll with this function until a file appears with
// the expected contents.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

// The mirror works in the current folder; each test gets one of its own.
class FolderSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid() && elsewhere.isValid());
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(home.path()));
    }
    // Runs before the temporary folders are deleted; some systems refuse to remove a folder that
    // is still the current one.
    void TearDown() override { QDir::setCurrent(previous); }

    QTemporaryDir home;
    QTemporaryDir elsewhere;
    QString previous;
    TTestHttpServer server;
};

TEST_F(FolderSyncTest, NeverStartedFetchesNothing)
{
    QElapsedTimer clock;
    clock.start();
    {
        // Start is not called, so even an interval of 0 must lead to no request. Creating the
        // object is enough to make the Cache folder.
        TFolderSync sync(server.BaseUrl(), 0);
        PumpFor(200);
    }
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(server.Requests().isEmpty());
    EXPECT_TRUE(QDir(home.path()).exists("Cache"));
}

// One interval after creation the list is fetched; of three files the current
// one is only checked, the others come in list order, one job at a time, into
// the folder fixed at creation even after the current folder changed.
TEST_F(FolderSyncTest, MirrorsListedFilesOneAtATime)
{
    const QByteArray a(200000, 'a'), b = "bee", c = "sea";
    QDir().mkpath(home.filePath("Cache"));
    QFile fb(home.filePath("Cache/b"));
    ASSERT_TRUE(fb.open(QIODevice::WriteOnly));
    fb.write(b);
    // Closed before the mirror starts, so that its digest check sees the complete contents.
    fb.close();
    server.SetList("cache/", {{"a", TTestHttpServer::Md5(a)}, {"b", TTestHttpServer::Md5(b)}, {"c", TTestHttpServer::Md5(c)}});
    TTestHttpServer::TAnswer slow;
    slow.body = a;
    // Ten pieces with 20 ms delays keep this transfer open long enough for an overlapping one to
    // show in MaxConcurrent.
    slow.chunkSize = 20000;
    slow.chunkDelayMs = 20;
    server.Set("cache/a", slow);
    server.SetFile("cache/b", "changed on the server but listed as before");
    server.SetFile("cache/c", c);

    // Taken from the server's clock, the same one that stamps the requests.
    const qint64 created = server.ElapsedMs();
    TFolderSync sync(server.BaseUrl(), 1);
    sync.Start();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    // c is last in the list, so once it is complete the other two have been dealt with.
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(home.filePath("Cache/c")) == c; }, 10000));

    const auto requests = server.Requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.first().path, "cache/gamelauncher.ini");
    // The interval is 1000 ms; 900 leaves some room for timer inaccuracy.
    EXPECT_GE(requests.first().atMs - created, 900) << "the first list waits one interval";
    // List requests are left out because their number depends on how many intervals have passed.
    QStringList files;
    for (const auto &r : requests)
        if (!r.path.endsWith("gamelauncher.ini"))
            files << r.path;
    EXPECT_EQ(files, (QStringList{"cache/a", "cache/c"}));
    EXPECT_EQ(server.MaxConcurrent("cache/"), 1);
    EXPECT_EQ(ReadAll(home.filePath("Cache/a")), a);
    EXPECT_EQ(ReadAll(home.filePath("Cache/b")), b);
    EXPECT_FALSE(QDir(elsewhere.path()).exists("Cache"));
    EXPECT_EQ(sync.CacheDir(), home.path() + "/Cache/");
}

// Only bare file names of the list are fetched; the others are logged and skipped.
TEST_F(FolderSyncTest, ListNamesOutsideTheFolderAreRefused)
{
    const QString logPath = elsewhere.filePath("day.log");
    // The test owns this global log. It is cleared before the delete, after the mirror is gone,
    // and the file is read only after that.
    FileLog = new TFileLog(logPath);
    server.SetList("cache/", {{"../evil", TTestHttpServer::Md5("x")}, {"sub/evil", TTestHttpServer::Md5("x")},
                              {"c:evil", TTestHttpServer::Md5("x")}, {"good", TTestHttpServer::Md5("good")}});
    server.SetFile("cache/good", "good");
    // "cache/../evil" would resolve to this path, so a request that slipped through would be found
    // in the server's log.
    server.SetFile("evil", "x");
    {
        TFolderSync sync(server.BaseUrl(), 1);
        sync.Start();
        ASSERT_TRUE(WaitUntil([&] { return ReadAll(home.filePath("Cache/good")) == "good"; }, 10000));
    }
    TFileLog *log = FileLog;
    FileLog = nullptr;
    delete log;
    for (const auto &r : server.Requests())
        EXPECT_TRUE(r.path == "cache/gamelauncher.ini" || r.path == "cache/good") << r.path.toStdString();
    const QString text = QString::fromUtf8(ReadAll(logPath));
    for (const char *name : {"../evil", "sub/evil", "c:evil"})
        EXPECT_TRUE(text.contains(QStringLiteral("refused file name \"%1\"").arg(name))) << name;
    // This is where "../evil" would land, seen from the Cache folder.
    EXPECT_FALSE(QFile::exists(home.filePath("evil")));
}

// A list past its bound is refused whole: nothing of it is fetched, the log says why.
TEST_F(FolderSyncTest, OversizedListQueuesNothing)
{
    const QString logPath = elsewhere.filePath("day.log");
    FileLog = new TFileLog(logPath);
    TTestHttpServer::TAnswer list;
    list.body = "[hash]\r\ngood=" + TTestHttpServer::Md5("good").toLatin1() + "\r\n" +
                QByteArray(MaxFileListBytes, ';');
    list.noLength = true;
    server.Set("cache/gamelauncher.ini", list);
    server.SetFile("cache/good", "good");
    {
        TFolderSync sync(server.BaseUrl(), 1);
        sync.Start();
        ASSERT_TRUE(WaitUntil([&] { return server.CountRequests("cache/gamelauncher.ini") >= 2; }, 6000));
    }
    TFileLog *log = FileLog;
    FileLog = nullptr;
    delete log;
    EXPECT_EQ(server.CountRequests("cache/good"), 0);
    EXPECT_FALSE(QFile::exists(home.filePath("Cache/good")));
    EXPECT_TRUE(QString::fromUtf8(ReadAll(logPath))
                    .contains(QStringLiteral("[FolderSync] file list not fetched: The answer of %1 is larger than %2 bytes")
                                  .arg(server.BaseUrl() + "cache/gamelauncher.ini")
                                  .arg(MaxFileListBytes)));
}

TEST_F(FolderSyncTest, ServerWithoutListIsAskedAgainNextInterval)
{
    TFolderSync sync(server.BaseUrl(), 1);
    sync.Start();
    // No list is registered. A failed fetch must not end the cycle, so a second request has to
    // follow.
    ASSERT_TRUE(WaitUntil([&] { return server.CountRequests("cache/gamelauncher.ini") >= 2; }, 6000));
    const auto requests = server.Requests();
    EXPECT_GE(requests[1].atMs - requests[0].atMs, 900);
}

TEST_F(FolderSyncTest, StalledListDoesNotHoldUpDestruction)
{
    TTestHttpServer::TAnswer stalled;
    stalled.body = "[hash]\n";
    stalled.stallAfterBytes = 0;
    server.Set("cache/gamelauncher.ini", stalled);
    QElapsedTimer clock;
    {
        TFolderSync sync(server.BaseUrl(), 1);
        sync.Start();
        ASSERT_TRUE(WaitUntil([&] { return server.CountRequests("cache/gamelauncher.ini") >= 1; }, 5000));
        // Started as the last step in the scope, so the time measured is that of the destructor
        // while a request is still waiting.
        clock.start();
    }
    EXPECT_LT(clock.elapsed(), 1500);
}

TEST(FolderSync, IntervalIsADistanceInWholeSeconds)
{
    // A fixed moment keeps the cases independent of the real clock.
    const QDateTime last = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    struct Case {
        qint64 offsetMs;
        // The interval is 300 seconds. 299 999 ms is cut to 299 and is not due, while 300 000 ms
        // is. Direction doesn't matter: 10 seconds back is too near, but an hour back is a
        // distance of 3600 and due, so a clock set far back does not hold up the next run.
        bool due;
    } cases[] = {{0, false}, {299'999, false}, {300'000, true}, {-10'000, false}, {-3'600'000, true}};
    for (const Case &c : cases)
        EXPECT_EQ(TFolderSync::IntervalDue(last.addMSecs(c.offsetMs), last, 300), c.due) << c.offsetMs;
}

} // namespace
