// Deferred commands through the real link, database and uploader: the test
// server leaves a command, the kiosk stores it, runs it and reports each step
// as packet 144. The platform fake records reboots and shut-downs.
#include "DataBaseMan.h"
#include "DataUploader.h"
#include "DayCountTime.h"
#include "DeferredCommands.h"
#include "EmbeddedServer.h"
#include "ErrorHandling.h"
#include "LinkFixture.h"
#include "ServerPackets.h"
#include "TestUploadServer.h"
#include "WindowsLockdown.h"

#include <QDir>
#include <QFile>

#include <zlib.h>

#include <cstring>

namespace {

// A body of any other size is not copied, so the caller gets a freshly made record and its field
// checks decide the test.
TDefferedCommandStatus StatusOf(const QByteArray &body)
{
    TDefferedCommandStatus s;
    if (body.size() == qsizetype(sizeof s))
        std::memcpy(&s, body.constData(), sizeof s);
    return s;
}

// The output buffer is fixed at 64 KiB. Data that is damaged or inflates to more than that gives
// the marker text instead, which then shows up in the failed comparison.
QByteArray Inflate(const QByteArray &data)
{
    QByteArray out(1 << 16, '\0');
    uLongf size = uLongf(out.size());
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                   uLong(data.size())) != Z_OK)
        return "inflate failed";
    // uncompress has replaced size with the number of bytes really written, so the unused rest of
    // the buffer is cut off here.
    out.resize(qsizetype(size));
    return out;
}

class DeferredTest : public LinkTest {
protected:
    std::unique_ptr<TFileLog> dayLog;
    std::unique_ptr<TDataBaseMan> db;
    TTestUploadServer uploads;
    TDataUploader uploader;
    QString program;
    QStringList officeLog;
    std::unique_ptr<TWindowsLockdown> lockdown;
    std::unique_ptr<TDeferredCommands> deferred;
    // Jobs in the order they finished, which need not be the order in which they were started.
    QList<TUploadJob> done;
    int notified = 0;

    void SetUp() override
    {
        // The base fixture goes first, because the folder, platform fake, server and link used
        // below belong to it.
        LinkTest::SetUp();
        dayLog = std::make_unique<TFileLog>(dir.filePath(QStringLiteral("day.log")));
        FileLog = dayLog.get();
        db = std::make_unique<TDataBaseMan>(dir.path());
        ASSERT_TRUE(uploads.Listen());
        uploader.Host = QStringLiteral("127.0.0.1");
        uploader.Port = uploads.Port();
        uploader.UploadId = 99;
        // The callback looks up deferred when an upload ends, not when it is set. After NewProcess
        // a finished job therefore reaches the new runner.
        uploader.OnDone = [this](TDataUploader *, const TUploadJob &job) {
            done << job;
            deferred->UploadDone(job);
        };
        program = dir.filePath(QStringLiteral("tervane"));
        plat.currentExecutable = program;
        QDir(dir.path()).mkpath(QStringLiteral("logs"));
        lockdown = std::make_unique<TWindowsLockdown>(program, [this](const QString &l) { officeLog << l; });
        // The runner is hooked to the link before the connection is made, so no command can arrive
        // while nobody listens.
        NewProcess();
        Establish();
        Login();
    }

    void TearDown() override
    {
        // A finishing upload calls OnDone, which uses deferred. Waiting for running uploads first
        // keeps that call from meeting a runner that the next line has destroyed.
        TTestOfficeServer::WaitFor([&] { return uploader.Running() == 0; }, 10000);
        deferred.reset();
        db.reset();
        TEmbeddedServer::Stop();
        // FileLog is a global pointer to dayLog's object, so it is cleared before that object is
        // deleted.
        FileLog = nullptr;
        dayLog.reset();
        LinkTest::TearDown();
    }

    /// The runner as a new process of the program finds it: nothing pending, nothing sent.
    void NewProcess()
    {
        // Only the runner is replaced. The database, uploader, lockdown and link stay, so stored
        // commands survive while flags held in the runner, such as RebootPending, start afresh.
        deferred = std::make_unique<TDeferredCommands>(*db, uploader, *lockdown,
                                                       [this](const QString &l) { officeLog << l; });
        deferred->ProgramPath = program;
        deferred->IniFileName = program + QStringLiteral(".ini");
        deferred->TempFolder = dir.filePath(QStringLiteral("tmp"));
        // Zero pauses keep the reboot and shutdown commands from slowing the tests down.
        deferred->ShortPauseMs = 0;
        deferred->RebootPauseMs = 0;
        deferred->SendStatus = [this](const QByteArray &s) { link->SendDeferredStatus(s, 0); };
        deferred->TerminalNumber = [this] { return link->TerminalNumber(); };
        deferred->OnDeferredNotify = [this] { ++notified; };
        link->OnDeferredCommand = [this](const QByteArray &r, QByteArray &s) { deferred->CommandReceived(r, s); };
        deferred->ElfSent = true; // the crash file has its own test
    }

    /// The server leaves command Number; waits for the kiosk's answer.
    void Leave(qint32 globalId, quint8 number, qint32 param1 = 0, qint32 lifeMinutes = 60)
    {
        TDefferedCommandRequest r;
        r.GlobalID = globalId;
        r.Command = number;
        r.Param1 = param1;
        r.LifeTime = lifeMinutes;
        // Counted before sending, so the wait below ends on the answer to this command and not on
        // an earlier report.
        const qsizetype before = Reports().size();
        server.Send(144, QByteArray(reinterpret_cast<const char *>(&r), sizeof r), 0, 0);
        ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return Reports().size() > before; }));
    }

    // Holds the reports of the whole test, oldest first. Indexes into it must count the Received
    // answer that each Leave brings, not only the reports of a run.
    QList<TDefferedCommandStatus> Reports() const
    {
        QList<TDefferedCommandStatus> list;
        for (const auto &p : server.OfType(144))
            list << StatusOf(p.Body);
        return list;
    }

    /// Runs the pending commands and waits for N more reports to reach the server.
    QList<TDefferedCommandStatus> Run(int reports)
    {
        // The wait ends when the wanted number has come or after 3 seconds, and the quiet period
        // then collects any surplus. The result can thus be shorter or longer than asked, and
        // Run(0) can show that nothing was sent.
        const qsizetype before = Reports().size();
        deferred->RunDeferredCommands();
        TTestOfficeServer::WaitFor([&] { return Reports().size() >= before + reports; }, 3000);
        PumpQuietly();
        return Reports().mid(before);
    }

    // The condition is never true, so this waits the full 100 ms for packets that ought not to
    // come.
    void PumpQuietly() { TTestOfficeServer::WaitFor([] { return false; }, 100); }

    // Asks the database rather than the runner, so it shows what a later process would find. A
    // command that has ended is no longer in that list and gives nullopt.
    std::optional<TDefferedCommandItem> Pending(qint32 globalId)
    {
        for (const auto &item : db->LoadPendingDeferredCommands())
            if (item.GlobalID == globalId)
                return item;
        return std::nullopt;
    }

    void WriteFile(const QString &path, const QByteArray &text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

// ErrorCode is expected to be 0 for failed commands too; failure shows only in ClientStatus and,
// for a command that ran out of time, in Expired.
void ExpectReport(const TDefferedCommandStatus &s, qint32 id, quint8 status, quint8 completed, quint8 expired = 0)
{
    EXPECT_EQ(s.GlobalID, id);
    EXPECT_EQ(s.ClientStatus, status) << "command " << id;
    EXPECT_EQ(s.Completed, completed) << "command " << id;
    EXPECT_EQ(s.Expired, expired) << "command " << id;
    EXPECT_EQ(s.ErrorCode, 0);
}

} // namespace

TEST_F(DeferredTest, ArrivingCommandIsStoredAndAnsweredWithItsStoredStatus)
{
    Leave(501, DeferredCommand::Notify);
    EXPECT_EQ(Reports().last().GlobalID, 501);
    EXPECT_EQ(Reports().last().ClientStatus, DeferredStatus::Received);
    EXPECT_EQ(Reports().last().Completed, 0);
    ASSERT_TRUE(Pending(501));
    EXPECT_EQ(Pending(501)->Command, DeferredCommand::Notify);

    // Sent again after it ran: the stored row answers, nothing runs twice.
    Run(1);
    Leave(501, DeferredCommand::Notify);
    ExpectReport(Reports().last(), 501, DeferredStatus::Done, 1);
    EXPECT_EQ(notified, 1);
}

TEST_F(DeferredTest, CommandsThatEndAtOnce)
{
    QDir().mkpath(deferred->TempFolder);
    // Leftovers of an earlier cleaner. RunCleaner has to remove both files and still report Done,
    // although no program is started.
    WriteFile(deferred->TempFolder + "/cleaner", "old");
    WriteFile(deferred->TempFolder + "/cleaner.ini", "[Settings]");
    Leave(1, DeferredCommand::Notify);
    Leave(2, DeferredCommand::Nothing);
    Leave(3, DeferredCommand::RunCleaner);
    Leave(4, DeferredCommand::Shutdown);
    Leave(5, 42);
    Leave(6, DeferredCommand::Reboot, 0, 0); // already expired
    // Six commands give four reports, because 2 and 5 stay silent. The reports keep the order in
    // which the commands were left: 1, 3, 4, 6.
    const auto reports = Run(4);
    ASSERT_EQ(reports.size(), 4);
    ExpectReport(reports[0], 1, DeferredStatus::Done, 1);
    ExpectReport(reports[1], 3, DeferredStatus::Done, 1);
    ExpectReport(reports[2], 4, DeferredStatus::Done, 1);
    ExpectReport(reports[3], 6, DeferredStatus::Failed, 1, 1);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(plat.powerOffRequests, 1);
    // Command 6 is a reboot with a lifetime of 0 minutes. It is reported as failed and expired,
    // and the platform is never asked.
    EXPECT_EQ(plat.rebootRequests, 0);
    EXPECT_FALSE(QFile::exists(deferred->TempFolder + "/cleaner"));
    EXPECT_FALSE(QFile::exists(deferred->TempFolder + "/cleaner.ini"));
    EXPECT_TRUE(plat.started.isEmpty());
    // Nothing and unknown numbers wait, unreported, until they expire.
    EXPECT_TRUE(Pending(2));
    EXPECT_TRUE(Pending(5));
    EXPECT_FALSE(Pending(1));
    EXPECT_FALSE(Pending(6));
}

TEST_F(DeferredTest, RebootIsDoneOnlyInTheNextProcess)
{
    Leave(10, DeferredCommand::Reboot);
    auto reports = Run(1);
    ASSERT_EQ(reports.size(), 1);
    // Started with Completed 0: the command stays stored, because this process cannot know whether
    // the reboot will really happen.
    ExpectReport(reports[0], 10, DeferredStatus::Started, 0);
    EXPECT_EQ(plat.rebootRequests, 1);
    EXPECT_TRUE(deferred->RebootPending);

    // The process that asked for the reboot leaves the command alone ...
    EXPECT_TRUE(Run(0).isEmpty());
    EXPECT_EQ(plat.rebootRequests, 1);

    // ... the next one reports it done.
    NewProcess();
    // The new runner has no reboot of its own pending, so a stored command that was already
    // started counts as carried out. No second reboot is requested.
    reports = Run(1);
    ASSERT_EQ(reports.size(), 1);
    ExpectReport(reports[0], 10, DeferredStatus::Done, 1);
    EXPECT_FALSE(Pending(10));
}

TEST_F(DeferredTest, RefusedRebootIsReportedFailedAndNeverDoneLater)
{
    plat.powerRefusal = QStringLiteral("Operation not permitted");
    Leave(11, DeferredCommand::Reboot);
    // The refusal leaves RunDeferredCommands as an exception, so the Run helper cannot be used and
    // the reports are awaited by hand.
    EXPECT_ANY_THROW(deferred->RunDeferredCommands());
    TTestOfficeServer::WaitFor([&] { return Reports().size() >= 3; }, 3000);
    const auto reports = Reports();
    // Received from the arrival, then Started, then Failed. Started goes out before the platform
    // is asked, so the failure has to be reported after it.
    ASSERT_EQ(reports.size(), 3);
    ExpectReport(reports[1], 11, DeferredStatus::Started, 0);
    ExpectReport(reports[2], 11, DeferredStatus::Failed, 1);
    EXPECT_FALSE(deferred->RebootPending);
    NewProcess();
    // Had the command stayed stored as started, this new process would take the refused reboot for
    // a completed one and report it Done.
    EXPECT_TRUE(Run(0).isEmpty());
    EXPECT_FALSE(Pending(11));
}

TEST_F(DeferredTest, LockAndUnlockThenReboot)
{
    // The cases share one fixture, so reboots is a running total and locked is the state left so
    // far: 1 after locking, 2 after unlocking, still 2 after the unknown parameter.
    struct Case {
        qint32 param;
        quint8 status;
        int reboots;
        bool locked;
    };
    const QList<Case> cases = {
        {0, DeferredStatus::Done, 1, true},
        {1, DeferredStatus::Done, 2, false},
        {7, DeferredStatus::Failed, 2, false}, // an unknown parameter changes nothing and fails
    };
    qint32 id = 20;
    for (const Case &c : cases) {
        Leave(++id, DeferredCommand::LockOrUnlock, c.param);
        const auto reports = Run(1);
        // Unlike the plain reboot, this command sends its final status at once, with no Started
        // before it and nothing left for the next process.
        ASSERT_EQ(reports.size(), 1);
        ExpectReport(reports[0], id, c.status, 1);
        EXPECT_EQ(plat.rebootRequests, c.reboots) << c.param;
        EXPECT_EQ(lockdown->IsWindowsLocked(), c.locked) << c.param;
    }
}

TEST_F(DeferredTest, UploadsOfTheDayLogAndTheIniFile)
{
    // The second argument is a day offset, the same number that command 30 carries as its
    // parameter: -1 is yesterday, 0 today.
    const QString yesterday = deferred->DayLogFile(QDate::currentDate(), -1);
    EXPECT_TRUE(yesterday.endsWith(QDate::currentDate().addDays(-1).toString("yyyyMMdd") + ".log"));
    WriteFile(yesterday, "yesterday's lines\r\n");
    // The password key is in capitals with blanks around the equals sign, so the match must ignore
    // both. The same key under [Other] must stay, so the section matters too.
    WriteFile(deferred->IniFileName, "[Server]\r\nServerIP=10.0.0.1\r\n[AutoLogin]\r\nName=kiosk\r\n"
                                     "PASSWORD = s3cret\r\n[Other]\r\nPassword=kept\r\n");
    Leave(30, DeferredCommand::UploadDayLog, -1);
    Leave(31, DeferredCommand::UploadIni);
    // A second run before the uploads end does not start them again.
    deferred->RunDeferredCommands();
    // Called directly, because the Run helper would wait and give the uploads time to end between
    // the two runs.
    deferred->RunDeferredCommands();
    // Six reports: two Received, two Started and two Done. A repeated start would add more.
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return done.size() == 2 && Reports().size() == 6; }, 10000));
    ExpectReport(Reports()[2], 30, DeferredStatus::Started, 0);
    ExpectReport(Reports()[3], 31, DeferredStatus::Started, 0);
    // The two uploads may finish in either order, so the expected id comes from the finished job.
    // The order of Started is fixed by the run.
    ExpectReport(Reports()[4], done[0].JobId, DeferredStatus::Done, 1);
    ExpectReport(Reports()[5], done[1].JobId, DeferredStatus::Done, 1);
    ASSERT_EQ(uploads.Uploads.size(), 2);
    // Keyed by job, since the server may get the two uploads in either order.
    QMap<qint32, QByteArray> sent;
    for (const auto &u : uploads.Uploads) {
        EXPECT_EQ(u.Kind, UploadKind::Deferred);
        EXPECT_EQ(u.TerminalArg, 0);
        sent[u.JobId] = Inflate(u.Data);
    }
    EXPECT_EQ(sent[30], "yesterday's lines\r\n");
    // The copy that left carries no auto-login password; the file itself is untouched.
    EXPECT_EQ(sent[31], "[Server]\r\nServerIP=10.0.0.1\r\n[AutoLogin]\r\nName=kiosk\r\nPASSWORD =\r\n[Other]\r\n"
                        "Password=kept\r\n");
    QFile ini(deferred->IniFileName);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("s3cret"));
    // The stripped copy is made under the temp folder with the command's number in its name, and
    // must be gone once the upload has ended.
    EXPECT_TRUE(QDir::temp().entryList({"tervane-*-31.ini"}).isEmpty());
    for (const QString &l : officeLog)
        EXPECT_FALSE(l.contains("s3cret"));
}

TEST_F(DeferredTest, FailedUploadRunsAgainWithTheNextRun)
{
    // The answer byte 2 makes the uploader treat the job as failed, 1 as taken.
    uploads.AnswerByte = 2;
    Leave(40, DeferredCommand::UploadDayLog, 0);
    Run(1);
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return Reports().size() == 3; }, 10000));
    // A failed upload puts the command back to Received and not completed, which is why the next
    // run picks it up again.
    ExpectReport(Reports()[2], 40, DeferredStatus::Received, 0);
    uploads.AnswerByte = 1;
    Run(1);
    // Five in all: Received, Started, Received again after the failure, Started, Done.
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return Reports().size() == 5; }, 10000));
    ExpectReport(Reports()[4], 40, DeferredStatus::Done, 1);
    EXPECT_EQ(uploads.Uploads.size(), 2);
}

TEST_F(DeferredTest, CrashFileGoesOutOncePerSessionAndIsDeletedWhenTaken)
{
    const QString elf = program + QStringLiteral(".elf");
    WriteFile(elf, "crash report");
    // NewProcess sets this flag to keep the crash file out of the other tests; clearing it lets
    // the next run send the file.
    deferred->ElfSent = false;
    uploads.AnswerByte = 2;
    deferred->RunDeferredCommands();
    deferred->RunDeferredCommands();
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return done.size() == 1; }, 10000));
    EXPECT_EQ(done[0].Kind, UploadKind::CrashFile);
    // No stored command stands behind this job, so it has no command number. It carries the
    // terminal number, where deferred uploads carry 0.
    EXPECT_EQ(done[0].JobId, -1);
    EXPECT_EQ(done[0].TerminalArg, link->TerminalNumber());
    EXPECT_TRUE(QFile::exists(elf));
    // A refused upload lets the next run try again.
    EXPECT_FALSE(deferred->ElfSent);
    uploads.AnswerByte = 1;
    // A crash upload sends no status report, so the end is awaited through the finished jobs.
    Run(0);
    ASSERT_TRUE(TTestOfficeServer::WaitFor([&] { return done.size() == 2; }, 10000));
    EXPECT_FALSE(QFile::exists(elf));
    EXPECT_EQ(uploads.Uploads.size(), 2);
}
