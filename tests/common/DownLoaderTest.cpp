/*
 * Runs the downloader against a local test server and checks both what its callbacks report and
 * what is left on disk. The fixture's callbacks append to lists, so a test sees the number and
 * order of notices as well as their values. A test starts a download, waits until enough result
 * codes have come in, then compares the lists and the files.
 */
#include "DownLoader.h"
#include "EventWait.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as a marker text, which keeps it apart from an empty
    // file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

class DownLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        loader.OnWorkBegin = [this](int size) { sizes << size; };
        loader.OnWork = [this](int position) { positions << position; };
        loader.OnDone = [this](int code) {
            codes << code;
            texts << loader.ResultText;
        };
    }
    // The count is the total since the fixture was made, so a test with several downloads has to
    // raise it for each one.
    bool WaitDone(int count = 1) { return WaitUntil([&] { return codes.size() >= count; }, 10000); }
    QStringList Leftovers() { return QDir(dir.path()).entryList({"*.download"}, QDir::Files); }
    void Stall(const QString &path)
    {
        // Ten of the 1000 bytes go out before the answer stalls: enough for a first progress
        // notice, never enough to finish.
        TTestHttpServer::TAnswer stalled;
        stalled.body = QByteArray(1000, 's');
        stalled.stallAfterBytes = 10;
        server.Set(path, stalled);
    }

    TTestHttpServer server;
    QTemporaryDir dir;
    TDownLoader loader;
    QList<int> sizes, positions, codes;
    QStringList texts;
};

TEST_F(DownLoaderTest, DownloadsIntoNewFolder)
{
    const QByteArray body(70000, 'g');
    server.SetFile("games/Game.exe", body);
    const QString target = dir.filePath("games/a/Game.exe");
    ASSERT_TRUE(loader.Start(server.BaseUrl() + "games/Game.exe", target));
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(codes, QList<int>{0});
    EXPECT_EQ(texts, QStringList{"Ok"});
    EXPECT_EQ(ReadAll(target), body);
    EXPECT_EQ(sizes, QList<int>{int(body.size())});
    // How many progress steps there are is left open; the last one must equal the full size.
    ASSERT_FALSE(positions.isEmpty());
    EXPECT_EQ(positions.last(), body.size());
    EXPECT_TRUE(Leftovers().isEmpty());
    EXPECT_FALSE(loader.Busy());
}

// A failed GET names the file and the error, and the file that was there stays whole.
TEST_F(DownLoaderTest, FailedGetKeepsTheOldFile)
{
    struct Case {
        const char *name;
        int status; // 0: stalled answer
        QString message;
    } cases[] = {
        {"not found", 404, "HTTP/1.1 404 Not Found"},
        {"server error", 500, "HTTP/1.1 500 Internal Server Error"},
        {"stalled", 0, "Read timed out."},
    };
    // Short, so that the stalled case fails well inside the 10 seconds WaitDone allows.
    loader.ReadTimeoutMs = 300;
    const QString target = dir.filePath("Game.exe");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Written afresh for each case, so that no case passes on what an earlier one left behind.
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("good old game");
        f.close();
        if (c.status)
            server.SetStatus("Game.exe", c.status);
        else
            Stall("Game.exe");
        const int before = codes.size();
        ASSERT_TRUE(loader.Start(server.BaseUrl() + "Game.exe", target));
        ASSERT_TRUE(WaitDone(before + 1));
        // The code is 3 in all three cases; the message alone tells them apart.
        EXPECT_EQ(codes.last(), 3);
        EXPECT_EQ(texts.last(), "Не удается скачать файл \"Game.exe\"\nerror message: \"" + c.message + "\"");
        EXPECT_EQ(ReadAll(target), "good old game");
        EXPECT_TRUE(Leftovers().isEmpty());
    }
}

// Two obstacles with different codes: a plain file where a folder is needed gives 1, a folder
// where the file should go gives 2.
TEST_F(DownLoaderTest, TargetThatCannotBeMade)
{
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_TRUE(QDir().mkpath(dir.filePath("taken")));
    server.SetFile("f", "data");

    ASSERT_TRUE(loader.Start(server.BaseUrl() + "f", dir.filePath("plain/sub/f")));
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(codes.last(), 1);
    EXPECT_EQ(texts.last(), "Не удается создать каталог '" + dir.filePath("plain/sub") + "'");

    // A directory in the target's place stays for the whole time: three attempts 300 ms apart.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(loader.Start(server.BaseUrl() + "f", dir.filePath("taken")));
    ASSERT_TRUE(WaitDone(2));
    // Three attempts have two pauses between them, about 600 ms; 550 leaves room for timer
    // inaccuracy.
    EXPECT_GE(clock.elapsed(), 550);
    EXPECT_EQ(codes.last(), 2);
    EXPECT_EQ(texts.last(), "Не удается создать файл '" + dir.filePath("taken") + "'");
    // The target is tried before the server is asked, so neither download sent a request.
    EXPECT_EQ(server.CountRequests("f"), 0);
    EXPECT_TRUE(Leftovers().isEmpty());
}

TEST_F(DownLoaderTest, CancelDuringTransfer)
{
    Stall("big");
    server.SetFile("small", "small");
    const QString target = dir.filePath("big");
    ASSERT_TRUE(loader.Start(server.BaseUrl() + "big", target));
    EXPECT_FALSE(loader.Start(server.BaseUrl() + "small", dir.filePath("small"))) << "busy";
    // Progress proves the transfer is under way, so the cancel hits a running download and not one
    // still connecting.
    ASSERT_TRUE(WaitUntil([&] { return !positions.isEmpty(); }, 5000));
    EXPECT_TRUE(loader.Cancel());
    // The first call has already used up the cancel, so the second reports false.
    EXPECT_FALSE(loader.Cancel());
    ASSERT_TRUE(WaitDone());
    // Gives a surplus notice time to arrive; it would show as a second entry in codes.
    PumpFor(100);
    EXPECT_EQ(codes, QList<int>{5});
    EXPECT_EQ(texts, QStringList{"Закачка отменена пользователем"});
    EXPECT_EQ(ReadAll(target), "<absent>");
    EXPECT_EQ(ReadAll(dir.filePath("small")), "<absent>");
    EXPECT_TRUE(Leftovers().isEmpty());
}

// A download started right after a cancel gets only its own result: the
// cancelled one's late notices never land on it.
TEST_F(DownLoaderTest, NoticesOfCancelledDownloadDoNotReachTheNextOne)
{
    Stall("big");
    server.SetFile("small", "small");
    ASSERT_TRUE(loader.Start(server.BaseUrl() + "big", dir.filePath("big")));
    ASSERT_TRUE(WaitUntil([&] { return !positions.isEmpty(); }, 5000));
    ASSERT_TRUE(loader.Cancel());
    positions.clear();
    sizes.clear();
    // No events are handled between the cancel and this start, so notices of the first download
    // may still be under way.
    ASSERT_TRUE(loader.Start(server.BaseUrl() + "small", dir.filePath("small")));
    ASSERT_TRUE(WaitDone());
    PumpFor(200);
    // Code 5 of the cancelled download is missing here: the new start has displaced it.
    EXPECT_EQ(codes, QList<int>{0});
    EXPECT_EQ(texts, QStringList{"Ok"});
    // The text small has 5 bytes, so one size and one position of 5 are due; a late notice from
    // big would add an entry.
    EXPECT_EQ(sizes, QList<int>{5});
    EXPECT_EQ(positions, QList<int>{5});
    EXPECT_EQ(ReadAll(dir.filePath("small")), "small");
}

} // namespace
