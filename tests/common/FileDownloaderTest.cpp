/*
 * Runs the downloader and the file list check against a local HTTP server with scripted answers. A
 * job first compares the target with the digest in the server's list, may then take a matching
 * copy from the cache folder, and otherwise downloads the file and puts it in place once its
 * digest agrees. The tests watch the callbacks, the requests the server received and the files on
 * disk. A failed or cancelled job must leave the old target as it was and no partial file behind.
 */
#include "ErrorHandling.h"
#include "EventWait.h"
#include "Exceptions.h"
#include "FileDownloader.h"
#include "FileList.h"
#include "MiscFunc.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The marker keeps an absent file apart from an empty one, which matters where a failed job must
// not create its target.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

// The assertion marks the test as failed but returns only from this helper, so the calling test
// goes on.
void WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Jobs keep unfinished data under this ending. The list must be empty after a job, whether it
// succeeded or not.
QStringList Leftovers(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*.download")}, QDir::Files);
}

// Records every callback of a downloader as text, in arrival order.
class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Ends in "/" because the tests build paths by adding the file name directly.
        folder = dir.path() + u'/';
        downloader.OnWorkBegin = [this](int max) { events << QStringLiteral("begin %1").arg(max); };
        downloader.OnProgress = [this](int p, int m) { events << QStringLiteral("progress %1/%2").arg(p).arg(m); };
        downloader.OnDone = [this](bool ok) {
            events << QStringLiteral("done %1").arg(ok);
            results << ok;
        };
    }
    // results grows through the whole test, so a test with several jobs passes the old size plus
    // the jobs it has just added.
    bool WaitDone(int count, int ms = 10000)
    {
        return WaitUntil([&] { return results.size() >= count; }, ms);
    }
    QString Url() const { return server.BaseUrl() + QStringLiteral("autoupdate/"); }

    TTestHttpServer server;
    QTemporaryDir dir;
    QString folder;
    TFileDownloader downloader;
    QStringList events;
    QList<bool> results;
};

// The local file already matches its entry, although both the name and the digest are listed in
// capitals. The server's copy differs on purpose, so a needless download would change the file as
// well as the request count.
TEST_F(DownloaderTest, CurrentFileGivesOneDoneAndNoProgress)
{
    WriteFile(folder + "kiosk", "same");
    server.SetList("autoupdate/", {{"KIOSK", TTestHttpServer::Md5("same").toUpper()}});
    server.SetFile("autoupdate/kiosk", "other");
    // The fourth argument turns the hash check on, and the fifth allows the cache copy. Even with
    // the cache allowed, its list must not be requested for a file that is current.
    downloader.AddDownload(Url(), "kiosk", folder, true, true);
    ASSERT_TRUE(WaitDone(1));
    // Leaves time for a stray second callback before the events are compared.
    PumpFor(100);
    EXPECT_EQ(events, QStringList{"done 1"});
    EXPECT_EQ(server.CountRequests("autoupdate/kiosk"), 0);
    EXPECT_EQ(server.CountRequests("autoupdate/cache/gamelauncher.ini"), 0);
}

// One job with a hash check against various server answers: whether it
// succeeds, what the target holds afterwards, and whether the file was asked for.
TEST_F(DownloaderTest, JobOutcomes)
{
    const QByteArray fresh = "new contents";
    struct Case {
        const char *name;
        const char *local;   // nullptr: no local file
        int listStatus;      // 200: the list is served
        bool listHasEntry;
        QString listHash;    // entry value
        int fileStatus;
        bool noLength;
        bool ok;
        const char *after;   // nullptr: still absent
        bool fileAsked;
    } cases[] = {
        {"changed file is downloaded", "old", 200, true, TTestHttpServer::Md5(fresh), 200, false, true, "new contents", true},
        {"answer without a length", "old", 200, true, TTestHttpServer::Md5(fresh), 200, true, true, "new contents", true},
        {"absent file, absent entry", nullptr, 200, false, {}, 200, false, true, nullptr, false},
        {"absent file is fetched", nullptr, 200, true, TTestHttpServer::Md5(fresh), 200, false, true, "new contents", true},
        {"file missing from the list", "old", 200, false, {}, 200, false, false, "old", true},
        {"digest mismatch", "old", 200, true, TTestHttpServer::Md5("something else"), 200, false, false, "old", true},
        {"file 404", "old", 200, true, TTestHttpServer::Md5(fresh), 404, false, false, "old", true},
        {"file 500", "old", 200, true, TTestHttpServer::Md5(fresh), 500, false, false, "old", true},
        {"list 404", "old", 404, true, TTestHttpServer::Md5(fresh), 200, false, false, "old", false},
        {"list 500", "old", 500, true, TTestHttpServer::Md5(fresh), 200, false, false, "old", false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own file name and list folder, f0 with l1/ and so on, so request
        // counts start from zero and no case sees the files of another.
        const QString name = QStringLiteral("f%1").arg(n++);
        const QString target = folder + name;
        if (c.local) {
            WriteFile(target, c.local);
            // Marks the old file executable, so the check below can tell whether its replacement
            // kept the mode.
            QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner);
        }
        const QString listFolder = QStringLiteral("l%1/").arg(n);
        // An empty map still serves a list, only without the entry. That differs from an error
        // status: without the entry an existing file is still asked for, while with a failed list
        // it is not.
        if (c.listStatus == 200)
            server.SetList(listFolder, c.listHasEntry ? QMap<QString, QString>{{name, c.listHash}} : QMap<QString, QString>{});
        else
            server.SetStatus(listFolder + "gamelauncher.ini", c.listStatus);
        TTestHttpServer::TAnswer file;
        file.status = c.fileStatus;
        file.body = c.fileStatus == 200 ? fresh : QByteArray();
        file.noLength = c.noLength;
        server.Set(listFolder + name, file);

        const int before = results.size();
        // Every other case leaves off the final "/": it must work the same.
        QString url = server.BaseUrl() + listFolder;
        // n was already raised above, so the first case has n = 1 and asks for ".../l1" without
        // the slash.
        if (n % 2)
            url.chop(1);
        downloader.AddDownload(url, name, folder, true, false);
        ASSERT_TRUE(WaitDone(before + 1));
        EXPECT_EQ(results.last(), c.ok);
        EXPECT_EQ(ReadAll(target), c.after ? QByteArray(c.after) : QByteArray("<absent>"));
        EXPECT_EQ(server.CountRequests(listFolder + name) > 0, c.fileAsked);
        if (c.local) {
            EXPECT_TRUE(QFile::permissions(target) & QFile::ExeOwner) << "mode kept";
        }
        EXPECT_TRUE(Leftovers(folder).isEmpty());
    }
}

// The server sends 4 of 16 bytes and then falls silent. The job must end by its own read timeout
// of 300 ms, well inside the five seconds allowed, and keep the old file.
TEST_F(DownloaderTest, StalledAnswerTimesOut)
{
    WriteFile(folder + "kiosk", "old");
    server.SetList("autoupdate/", {{"kiosk", TTestHttpServer::Md5("0123456789abcdef")}});
    TTestHttpServer::TAnswer stalled;
    stalled.body = "0123456789abcdef";
    stalled.stallAfterBytes = 4;
    server.Set("autoupdate/kiosk", stalled);
    downloader.ReadTimeoutMs = 300;
    QElapsedTimer clock;
    clock.start();
    downloader.AddDownload(Url(), "kiosk", folder, true, false);
    ASSERT_TRUE(WaitDone(1));
    EXPECT_FALSE(results[0]);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(ReadAll(folder + "kiosk"), "old");
    EXPECT_TRUE(Leftovers(folder).isEmpty());
}

// Cancel ends the running job in whichever request it waits, leaves its
// target alone and lets the next queued job run normally.
TEST_F(DownloaderTest, CancelAtEachPhase)
{
    struct Case {
        const char *name;
        const char *stalledPath;
    } cases[] = {
        {"list check", "autoupdate/gamelauncher.ini"},
        {"cache list check", "autoupdate/cache/gamelauncher.ini"},
        {"download", "autoupdate/kiosk"},
    };
    const QByteArray fresh = "fresh";
    // The process number keeps this name apart from other runs, as the cache and program folders
    // are shared.
    const QString cacheName = QStringLiteral("cancel-%1-kiosk").arg(QCoreApplication::applicationPid());
    QDir().mkpath(GetCacheDir());
    WriteFile(GetCacheDir() + cacheName, "cached");
    // Far longer than the five seconds allowed below, so a job that ends in time was ended by
    // Cancel and not by the timeout.
    downloader.ReadTimeoutMs = 20000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set up again in each round, because the stalled answer of the round before replaced one
        // of these paths.
        server.SetList("autoupdate/", {{"kiosk", TTestHttpServer::Md5(fresh)}, {cacheName, TTestHttpServer::Md5(fresh)}});
        server.SetList("other/", {{"next", TTestHttpServer::Md5(fresh)}});
        server.SetList("autoupdate/cache/", {{cacheName, TTestHttpServer::Md5("cached")}});
        server.SetFile("autoupdate/kiosk", fresh);
        server.SetFile("other/next", fresh);
        TTestHttpServer::TAnswer stalled;
        stalled.body = QByteArray(64, 'x');
        stalled.stallAfterBytes = 0;
        // Must follow the normal answers above, since it replaces the one for the path under test.
        server.Set(c.stalledPath, stalled);
        WriteFile(folder + "kiosk", "old");
        QFile::remove(folder + "next");

        const int before = results.size();
        // Requests add up over the rounds, so the wait below looks for an increase and not for a
        // first request.
        const int asked = server.CountRequests(c.stalledPath);
        const bool viaCache = QString(c.stalledPath).contains("cache");
        // The cache copy lands in the program's folder, so the cache case uses a name of its own.
        downloader.AddDownload(Url(), viaCache ? cacheName : QStringLiteral("kiosk"), folder, true, viaCache);
        // Queued before the cancel and served from another folder, so it shows that Cancel ends
        // only the running job.
        downloader.AddDownload(server.BaseUrl() + "other/", "next", folder, true, false);
        // Cancel has to wait for this request, or it would hit the job in an earlier phase than
        // the case names.
        ASSERT_TRUE(WaitUntil([&] { return server.CountRequests(c.stalledPath) > asked; }, 5000));
        QElapsedTimer clock;
        clock.start();
        downloader.Cancel();
        ASSERT_TRUE(WaitDone(before + 2));
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_FALSE(results[before]);
        EXPECT_TRUE(results[before + 1]);
        EXPECT_EQ(ReadAll(folder + "kiosk"), "old");
        EXPECT_EQ(ReadAll(folder + "next"), fresh);
        EXPECT_TRUE(Leftovers(folder).isEmpty());
    }
    QFile::remove(GetCacheDir() + cacheName);
    QFile::remove(GetAppDir() + cacheName);
}

// The cached copy has the digest named by both lists, so it replaces the old file and nothing is
// downloaded. The events show this too: there are phase marks but no "begin".
TEST_F(DownloaderTest, MatchingCacheCopyIsUsedInsteadOfDownload)
{
    const QString name = QStringLiteral("cache-%1-kiosk").arg(QCoreApplication::applicationPid());
    const QString target = GetAppDir() + name;
    QDir().mkpath(GetCacheDir());
    WriteFile(GetCacheDir() + name, "cached");
    WriteFile(target, "old");
    QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner);
    server.SetList("autoupdate/", {{name, TTestHttpServer::Md5("cached")}});
    server.SetList("mirror/", {{name, TTestHttpServer::Md5("cached")}});
    // Without this setting the cache list is looked for in cache/ under the download address, as
    // the cancel test shows.
    downloader.CacheURL = server.BaseUrl() + "mirror/";
    downloader.AddDownload(Url(), name, GetAppDir(), true, true);
    ASSERT_TRUE(WaitDone(1));
    PumpFor(50);
    EXPECT_EQ(events, (QStringList{"progress 0/0", "progress 100/100", "done 1"}));
    EXPECT_EQ(ReadAll(target), "cached");
    EXPECT_TRUE(QFile::permissions(target) & QFile::ExeOwner);
    EXPECT_EQ(server.CountRequests("autoupdate/" + name), 0);
    // Filtered by name, because the program's folder may hold partial files of other runs.
    EXPECT_TRUE(Leftovers(GetAppDir()).filter(name).isEmpty());
    QFile::remove(target);
    QFile::remove(GetCacheDir() + name);
}

// Progress goes out only when the whole percentage changes, computed without
// overflow for files past 21 474 836 bytes, between the phase marks.
TEST_F(DownloaderTest, ProgressOnWholePercentChanges)
{
    // 25 000 000 * 100 does not fit in 32 bits, whose signed limit is 2 147 483 647, so a
    // percentage computed in int would go wrong here.
    QByteArray big(25 * 1000 * 1000, '\0');
    for (qsizetype i = 0; i < big.size(); i += 4096)
        big[i] = char(i / 4096);
    TTestHttpServer::TAnswer answer;
    answer.body = big;
    // 16384 bytes a piece gives about 1526 pieces, some 15 to each percent, so reporting every
    // piece would break the check below.
    answer.chunkSize = 1 << 14; // many pieces to each whole percent
    answer.chunkDelayMs = 1;
    server.Set("autoupdate/big", answer);
    server.SetList("autoupdate/", {{"big", TTestHttpServer::Md5(big)}});
    downloader.AddDownload(Url(), "big", folder, true, false);
    ASSERT_TRUE(WaitDone(1, 20000));
    ASSERT_TRUE(results[0]);
    // The two opening events, one step, the closing mark and "done" make five. With fewer, the
    // indexes below would be out of range.
    ASSERT_GE(events.size(), 5);
    EXPECT_EQ(events.first(), "progress 0/0");
    EXPECT_EQ(events[1], QStringLiteral("begin %1").arg(big.size()));
    EXPECT_EQ(events[events.size() - 2], "progress 100/100");
    EXPECT_EQ(events.last(), "done 1");
    int last = -1;
    // Skips the two events at each end. mid(9) cuts off "progress " and leaves, for example,
    // "250000/25000000", which is 1 percent.
    for (int i = 2; i < events.size() - 2; ++i) {
        const QStringList pm = events[i].mid(9).split(u'/');
        ASSERT_EQ(pm.size(), 2) << events[i].toStdString();
        ASSERT_EQ(pm[1].toLongLong(), big.size());
        const int percent = int(pm[0].toLongLong() * 100 / big.size());
        // Strictly greater, so two reports within the same whole percent fail.
        EXPECT_GT(percent, last) << events[i].toStdString();
        last = percent;
    }
    EXPECT_EQ(last, 100);
    EXPECT_GT(events.size(), 10) << "several steps for a file of many pieces";
}

// Each name must be refused before anything is sent, even the list request. Backslash and drive
// forms are refused too, although they are ordinary file name characters on some systems.
TEST_F(DownloaderTest, NamesThatAreNotPlainFileNamesAreRefused)
{
    server.SetList("autoupdate/", {});
    const char *names[] = {"", ".", "..", "../kiosk", "sub/kiosk", "..\\kiosk", "c:kiosk", "/etc/passwd"};
    for (const char *name : names)
        downloader.AddDownload(Url(), name, folder, true, false);
    ASSERT_TRUE(WaitDone(int(std::size(names))));
    for (bool ok : results)
        EXPECT_FALSE(ok);
    EXPECT_TRUE(server.Requests().isEmpty());
}

// Over https the list check stays as it is over http: a good file is put in
// place, a file that differs from its entry is not.
TEST(FileDownloader, HttpsDownloadsAreCheckedToo)
{
    TTestHttpServer server(true);
    // The test server's certificate is added to the process-wide default before the first
    // connection, so that the downloader accepts it.
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificate(QSslCertificate(server.CertificatePem()));
    QSslConfiguration::setDefaultConfiguration(trusted);
    QTemporaryDir dir;
    server.SetList("autoupdate/", {{"good", TTestHttpServer::Md5("good")}, {"bad", TTestHttpServer::Md5("listed")}});
    server.SetFile("autoupdate/good", "good");
    server.SetFile("autoupdate/bad", "tampered");
    QList<bool> results;
    TFileDownloader downloader;
    downloader.OnDone = [&](bool ok) { results << ok; };
    downloader.AddDownload(server.BaseUrl() + "autoupdate/", "good", dir.path(), true, false);
    downloader.AddDownload(server.BaseUrl() + "autoupdate/", "bad", dir.path(), true, false);
    ASSERT_TRUE(WaitUntil([&] { return results.size() == 2; }, 10000));
    // The second file arrives whole but its digest is not the listed one, so the job fails and the
    // target is never created.
    EXPECT_EQ(results, (QList<bool>{true, false}));
    EXPECT_EQ(ReadAll(dir.filePath("good")), "good");
    EXPECT_EQ(ReadAll(dir.filePath("bad")), "<absent>");
}

// Jobs added the moment the downloader exists, before its worker waits for
// them, are all done.
TEST(FileDownloader, JobsAddedRightAfterCreationAreKept)
{
    TTestHttpServer server;
    server.SetList("", {});
    QTemporaryDir dir;
    // Repeated to give the race between adding a job and starting the worker several chances to
    // show. The file is absent both here and in the list, so each job succeeds quickly without a
    // download.
    for (int round = 0; round < 20; ++round) {
        int done = 0;
        TFileDownloader downloader;
        // Adds one only for a success, so reaching 2 means both jobs ran and both went well.
        downloader.OnDone = [&](bool ok) { done += ok; };
        downloader.AddDownload(server.BaseUrl(), "absent", dir.path(), true, false);
        downloader.AddDownload(server.BaseUrl(), "absent", dir.path(), true, false);
        ASSERT_TRUE(WaitUntil([&] { return done == 2; }, 5000)) << round;
    }
}

TEST(FileList, DigestsCompareInLowerCase)
{
    QTemporaryDir dir;
    TTestHttpServer server;
    const QString path = dir.filePath("Kiosk");
    WriteFile(path, "abc");
    // The digest of "abc" in capitals under a lower-case name, while the file is "Kiosk". Both
    // differences in case must be ignored, and the digest comes back in lower case.
    server.SetList("", {{"kiosk", "900150983CD24FB0D6963F7D28E17F72"}});
    QString hash;
    // Starts with the opposite of the expected value, so the call has to set it.
    bool failed = true;
    EXPECT_TRUE(CheckFileHash(server.BaseUrl(), path, hash, failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ(hash, "900150983cd24fb0d6963f7d28e17f72");
    // An empty address throws, but failed must be set before that. An address of another scheme
    // just returns false with failed set.
    EXPECT_THROW(CheckFileHash("", path, hash, failed), Exception);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(CheckFileHash("file:///etc/", path, hash, failed));
    EXPECT_TRUE(failed);
}

TEST(FileList, OversizedListIsRefusedWithAClearError)
{
    QTemporaryDir dir;
    TTestHttpServer server;
    const QString path = dir.filePath("kiosk");
    WriteFile(path, "kept");
    const QString logPath = dir.filePath("day.log");
    // The size error is reported through this global log, so the test points it at a file it can
    // read.
    FileLog = new TFileLog(logPath);
    // One list that says its size, one that only ends when the connection does.
    QByteArray big = "[hash]\r\nkiosk=" + TTestHttpServer::Md5("new").toLatin1() + "\r\n";
    // The entry comes first and the filler after it, so a reader that stopped at the bound would
    // still find a digest. The empty hash expected below shows that the list was refused as a
    // whole.
    big += QByteArray(MaxFileListBytes, ';');
    TTestHttpServer::TAnswer told, untold;
    told.body = untold.body = big;
    untold.noLength = true;
    server.Set("told/gamelauncher.ini", told);
    server.Set("untold/gamelauncher.ini", untold);
    for (const char *folder : {"told/", "untold/"}) {
        QString hash = "x";
        bool failed = false;
        EXPECT_FALSE(CheckFileHash(server.BaseUrl() + folder, path, hash, failed)) << folder;
        EXPECT_TRUE(failed) << folder;
        EXPECT_TRUE(hash.isEmpty()) << folder;
    }
    TFileLog *log = FileLog;
    // Taken out of the global before it is deleted, so nothing can post to it while it closes.
    // Deleting it also writes the pending lines, which must happen before the file is read.
    FileLog = nullptr;
    delete log;
    EXPECT_EQ(ReadAll(path), "kept");
    const QString text = QString::fromUtf8(ReadAll(logPath));
    EXPECT_EQ(text.count(QStringLiteral("is larger than %1 bytes").arg(MaxFileListBytes)), 2) << text.toStdString();

    // A list just within the bound is read.
    server.SetFile("fits/gamelauncher.ini", big.left(MaxFileListBytes));
    QString hash;
    bool failed = true;
    // False here means only that the file differs from its entry; failed stays false because the
    // list could be read. A list of exactly MaxFileListBytes is still accepted.
    EXPECT_FALSE(CheckFileHash(server.BaseUrl() + "fits/", path, hash, failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ(hash, TTestHttpServer::Md5("new"));
}

} // namespace
