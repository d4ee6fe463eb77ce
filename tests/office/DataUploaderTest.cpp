// Uploads to the test upload server on 127.0.0.1: what goes on the wire, what
// each answer becomes, and jobs that outlive their settings or their uploader.
#include "DataUploader.h"
#include "TestOfficeServer.h"
#include "TestUploadServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <zlib.h>

#include <optional>

namespace {

// The buffer is one byte larger than expected, so data that is one byte too long shows up as a
// different result. Anything longer does not fit, and uncompress reports an error. size goes in as
// the capacity and comes back as the real length.
QByteArray Inflate(const QByteArray &data, qsizetype expected)
{
    QByteArray out(expected + 1, '\0');
    uLongf size = uLongf(out.size());
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                   uLong(data.size())) != Z_OK)
        return "inflate failed";
    out.resize(qsizetype(size));
    return out;
}

// The digest as sent: a length byte of 16 followed by the 16 bytes of the MD5 hash, 17 in total.
QByteArray Digest(const QByteArray &data)
{
    return char(16) + QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

// Runs one uploader against a local server and collects its callbacks in done and log. The
// callbacks write to members of the fixture, so a test has to let its jobs finish before it ends;
// WaitDone sees to that. The uploader is held by pointer so that a test can destroy it early.
class UploaderTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TTestUploadServer server;
    std::unique_ptr<TDataUploader> uploader = std::make_unique<TDataUploader>();
    QList<TUploadJob> done;
    QStringList log;
    bool offMainThread = false;

    void SetUp() override
    {
        // The server must listen first, because its port is read just below.
        ASSERT_TRUE(server.Listen());
        uploader->Host = QStringLiteral("127.0.0.1");
        uploader->Port = server.Port();
        uploader->UploadId = 99;
        uploader->ReadTimeoutMs = 3000;
        uploader->OnLog = [this](const QString &l) { log.append(l); };
        uploader->OnDone = [this](TDataUploader *, const TUploadJob &job) {
            // Once set it stays set, so a single callback on another thread is enough to be
            // noticed.
            offMainThread = offMainThread || QThread::currentThread() != QCoreApplication::instance()->thread();
            done.append(job);
        };
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The file is
    // closed on return, so the contents are on disk before an upload starts.
    QString WriteFile(const QString &name, const QByteArray &contents)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(contents), contents.size());
        return f.fileName();
    }

    /// Waits for the uploads started so far; workers never outlive a test.
    bool WaitDone(int count, int timeoutMs = 10000)
    {
        // The count alone is not enough: a worker may still be running after its job was reported.
        return TTestOfficeServer::WaitFor([&] { return done.size() >= count && uploader->Running() == 0; }, timeoutMs);
    }
};

} // namespace

TEST_F(UploaderTest, HeaderAndCompressedDataAsTheServerReadsThem)
{
    // 14 bytes repeated 500 times make 7000, so the compressed data must stay below 700.
    const QByteArray contents = QByteArray("day log line\r\n").repeated(500);
    uploader->UploadFile(17, -1, WriteFile("tervane.elf", contents), 0);
    ASSERT_TRUE(WaitDone(1));
    ASSERT_EQ(server.Uploads.size(), 1);
    const auto &u = server.Uploads[0];
    EXPECT_EQ(u.UploadId, 99);
    EXPECT_EQ(u.TerminalArg, 17);
    EXPECT_EQ(u.JobId, -1);
    EXPECT_EQ(u.Kind, 0);
    EXPECT_EQ(u.Length, u.Data.size());
    EXPECT_LT(u.Data.size(), contents.size() / 10);
    EXPECT_EQ(quint8(u.Data[0]), 0x78); // a zlib stream
    EXPECT_EQ(Inflate(u.Data, contents.size()), contents);
    // The digest covers the compressed bytes, not the file contents, and so does Length above.
    EXPECT_EQ(u.Digest, Digest(u.Data));
    EXPECT_EQ(done[0].Success, 1);
    EXPECT_EQ(done[0].Data, u.Data);
    EXPECT_FALSE(offMainThread);
}

TEST_F(UploaderTest, OnlyAnAnswerOfOneIsSuccess)
{
    struct Row {
        const char *name;
        TTestUploadServer::TBehaviour behaviour;
        quint8 answer;
        quint8 success;
    } rows[] = {
        {"answer 1", TTestUploadServer::TBehaviour::Answer, 1, 1},
        {"answer 2", TTestUploadServer::TBehaviour::Answer, 2, 0},
        {"answer 0", TTestUploadServer::TBehaviour::Answer, 0, 0},
        {"closed without answer", TTestUploadServer::TBehaviour::CloseSilently, 0, 0},
        {"no answer within the read time-out", TTestUploadServer::TBehaviour::StaySilent, 0, 0},
    };
    const QString file = WriteFile("tervane.ini", "[Options]\r\nTerminal=MAIN\r\n");
    for (const Row &row : rows) {
        // WaitDone counts from the start of the list, so results of the row before must go.
        done.clear();
        server.Behaviour = row.behaviour;
        server.AnswerByte = row.answer;
        const bool silent = row.behaviour == TTestUploadServer::TBehaviour::StaySilent;
        // The silent row has to sit out the whole time-out; 300 ms keeps that short. The value is
        // set before the upload because a job keeps the settings it started with.
        uploader->ReadTimeoutMs = silent ? 300 : 3000;
        uploader->UploadFile(1, 2, file, 1);
        ASSERT_TRUE(WaitDone(1)) << row.name;
        EXPECT_EQ(done[0].Success, row.success) << row.name;
    }
    // All five uploads arrived, so the failures come from the answer and not from the sending.
    EXPECT_EQ(server.Uploads.size(), 5);
}

TEST_F(UploaderTest, UnreachableServerFailsTheJob)
{
    QTcpServer closed;
    // Takes a free port from the system and gives it up again, which leaves a port where nobody
    // listens.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    uploader->Port = closed.serverPort();
    closed.close();
    uploader->UploadFile(1, 2, WriteFile("a.log", "x"), 1);
    // The second job tries port 0. The first has already started and is not affected.
    uploader->Port = 0;
    uploader->UploadFile(1, 3, WriteFile("b.log", "x"), 1);
    ASSERT_TRUE(WaitDone(2));
    for (const TUploadJob &job : done)
        EXPECT_EQ(job.Success, 0) << job.JobId;
    EXPECT_EQ(log.filter("upload failed").size(), 2);
}

TEST_F(UploaderTest, MissingFileIsLoggedAndSentEmpty)
{
    uploader->UploadFile(5, 6, dir.filePath("nothere.log"), 1);
    ASSERT_TRUE(WaitDone(1));
    ASSERT_EQ(server.Uploads.size(), 1);
    EXPECT_EQ(server.Uploads[0].Length, 0);
    // 10 is the length byte, 16 in hex, and the rest is the MD5 of no data. An empty zlib stream
    // would be 8 bytes long, so the missing file is sent as nothing at all.
    EXPECT_EQ(server.Uploads[0].Digest.toHex(), "10d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_TRUE(done[0].Data.isEmpty());
    EXPECT_EQ(log.filter("nothere.log does not exist").size(), 1) << log.join('\n').toStdString();
}

// Y is the last byte inside the limit and X the first beyond it, so a cut that is one byte off in
// either direction is noticed.
TEST_F(UploaderTest, LargeFileIsCutToItsFirst30MillionBytes)
{
    QByteArray contents(TDataUploader::MaxFileSize + 1, '\0');
    contents[TDataUploader::MaxFileSize - 1] = 'Y';
    contents[TDataUploader::MaxFileSize] = 'X';
    uploader->UploadFile(1, 2, WriteFile("big.log", contents), 1);
    contents.chop(1);
    ASSERT_TRUE(WaitDone(1, 20000));
    ASSERT_EQ(server.Uploads.size(), 1);
    // Compared inside EXPECT_TRUE, which keeps a failure from printing both large buffers.
    EXPECT_TRUE(Inflate(server.Uploads[0].Data, contents.size()) == contents);
}

TEST_F(UploaderTest, JobKeepsTheSettingsItStartedWith)
{
    // The settings change right after the start. Had the job read them later, it would have gone
    // to another host or carried the id 7.
    uploader->UploadFile(1, 2, WriteFile("a.log", "x"), 1);
    uploader->Host = QStringLiteral("192.0.2.1");
    uploader->Port = 1;
    uploader->UploadId = 7;
    ASSERT_TRUE(WaitDone(1));
    ASSERT_EQ(server.Uploads.size(), 1);
    EXPECT_EQ(server.Uploads[0].UploadId, 99);
    EXPECT_EQ(done[0].Success, 1);
}

TEST_F(UploaderTest, UploaderGoneBeforeTheAnswerGetsNoCall)
{
    server.Behaviour = TTestUploadServer::TBehaviour::StaySilent;
    uploader->ReadTimeoutMs = 500;
    uploader->UploadFile(1, 2, WriteFile("a.log", "x"), 1);
    // Makes sure the worker is already waiting for its answer when the uploader is destroyed.
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return !server.Uploads.isEmpty(); }));
    uploader.reset();
    // The worker gives up after its read time-out and finds no one to tell.
    TTestOfficeServer::WaitFor([] { return false; }, 1200);
    EXPECT_TRUE(done.isEmpty());
}
