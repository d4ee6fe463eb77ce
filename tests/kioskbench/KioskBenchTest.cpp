// The bench as a process: it comes up, writes files the kiosk can read,
// starts the kiosk in its folder, answers its control socket and ends leaving
// nothing running.
#include "BenchProcess.h"
#include "ButtonsParams.h"
#include "EventWait.h"
#include "IniFile.h"
#include "KioskCfg.h"
#include "selectform.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <csignal>

namespace {

const QStringList kRealKiosk{QStringLiteral("--kiosk"), QStringLiteral(TERVANE_KIOSK)};
const QStringList kStandIn{QStringLiteral("--kiosk"), QStringLiteral(BENCH_STANDIN)};

// A failed request gives an empty array, so a caller looking for text in the page fails its own
// check. The wait has to run the event loop, because the reply arrives through it.
QByteArray Fetch(const QString &url)
{
    QNetworkAccessManager net;
    QNetworkReply *reply = net.get(QNetworkRequest(QUrl(url)));
    WaitUntil([&] { return reply->isFinished(); }, 10000);
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    delete reply;
    return body;
}

bool IsCharacterDevice(const QString &path)
{
    // stat follows symbolic links, so a link to a terminal device counts as a character device. A
    // path that does not exist gives false.
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

} // namespace

TEST(KioskBench, ComesUpWithFilesTheKioskReadsAndEndsLeavingNothing)
{
    TBenchProcess bench(kRealKiosk);
    ASSERT_TRUE(bench.Start()) << bench.Output().toStdString();

    // The INI file, read the way the kiosk reads it, points at the bench's peers.
    const TKioskIniOptions ini(bench.IniFile());
    EXPECT_EQ(ini.Terminal, "MAIN");
    EXPECT_EQ(ini.ServerIP, "127.0.0.1");
    EXPECT_EQ(ini.BillValidator.toLower(), "cashcode");
    EXPECT_EQ(ini.DispenserName.toUpper(), "LCDM2000");
    EXPECT_FALSE(ini.RelayEnabled);
    EXPECT_TRUE(IsCharacterDevice(ini.PortName(ini.BillCom))) << ini.PortName(ini.BillCom).toStdString();
    EXPECT_TRUE(IsCharacterDevice(ini.PortName(ini.DispCom))) << ini.PortName(ini.DispCom).toStdString();
    // These two devices are separate units, so they must not share a line.
    EXPECT_NE(ini.PortName(ini.BillCom), ini.PortName(ini.DispCom));
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(ini.Port));
    ASSERT_TRUE(probe.waitForConnected(5000));
    // Connecting alone would succeed with whatever program listens on that port. The session
    // appearing in this bench's status is what ties the port in the INI file to its server.
    EXPECT_TRUE(bench.WaitForStatus(QStringLiteral("sessions=1"))) << "the INI file's port is not the bench's server";
    probe.abort();

    // menu.ini as the main form's menu reads it; its game page is served.
    TButtonsParams menu;
    menu.LoadFromIni(QDir(bench.Folder()).filePath(QStringLiteral("menu.ini")), QStringLiteral("Main"));
    ASSERT_GE(menu.Count(), 1);
    TButtonListItem play;
    ASSERT_TRUE(menu.GetItem(0, play));
    EXPECT_EQ(play.Command, bcOpenUrl);
    // The page address stands in two files, the INI file and the menu, and both must name the same
    // page.
    EXPECT_EQ(TMemIniFile(bench.IniFile()).ReadString("Options", "OpenWebPageOnGame", {}), play.Target);
    EXPECT_TRUE(Fetch(play.Target).contains("<html")) << play.Target.toStdString();
    TButtonsParams support;
    support.LoadFromIni(QDir(bench.Folder()).filePath(QStringLiteral("menu.ini")), QStringLiteral("Supp"));
    EXPECT_GE(support.Count(), 1);

    const QFileInfo secrets(bench.KioskCopy() + QStringLiteral(".keys"));
    ASSERT_TRUE(secrets.exists());
    // The mask keeps only the read bits of group and others, so 0 means that neither may read the
    // file of secrets.
    EXPECT_EQ(secrets.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // The real kiosk runs from its copy in the folder: its day log is there, and it keeps running.
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(TfrmSelector::DayLogName(bench.Folder(), QDate::currentDate())); }, 20000));
    // A log file shows only that the program got as far as logging. The extra two seconds catch
    // one that starts, writes its log and then exits.
    PumpFor(2000);
    EXPECT_TRUE(bench.StatusValue(QStringLiteral("kiosk")).startsWith(QStringLiteral("running"))) << bench.Output().toStdString();
    EXPECT_EQ(bench.KioskProcesses().size(), 1);

    // The answer to quit has to reach the client before the bench goes, so the reply is checked
    // first and the end is waited for after it.
    EXPECT_EQ(bench.Send(QStringLiteral("quit")), "ok the bench ends");
    ASSERT_TRUE(bench.WaitForEnd());
    EXPECT_EQ(bench.ExitCode(), 0);
    // The control socket is a file in the file system and would outlive its process unless the
    // bench removed it.
    EXPECT_FALSE(QFile::exists(bench.SocketPath()));
    EXPECT_TRUE(bench.KioskProcesses().isEmpty());
}

TEST(KioskBench, EachKindOfDevicesIsNamedInTheIniFileOnItsPorts)
{
    // The last two columns are what the status and the ports are checked against: onePort is true
    // where validator and dispenser are one line, and cassettes is the highest cassette number
    // that must exist.
    const struct {
        const char *devices, *validator, *dispenser, *countryCode;
        bool onePort;
        int cassettes;
    } cases[] = {
        {"cashcode", "cashcode", "LCDM2000", "", false, 2},
        {"nv200", "NV200", "SmartPayout", "", true, 2},
        {"md100", "MD100", "MD100", "RU", true, 3},
    };
    // A new bench runs for each row, since the kind of devices is given on its command line. It is
    // ended with quit before the next one starts.
    for (const auto &c : cases) {
        TBenchProcess bench({QStringLiteral("--no-kiosk"), QStringLiteral("--devices"), QString::fromLatin1(c.devices)});
        ASSERT_TRUE(bench.Start()) << bench.Output().toStdString();
        const TKioskIniOptions ini(bench.IniFile());
        EXPECT_EQ(ini.BillValidator, c.validator) << c.devices;
        EXPECT_EQ(ini.DispenserName, c.dispenser) << c.devices;
        EXPECT_EQ(ini.BillCountryCode, c.countryCode) << c.devices;
        EXPECT_TRUE(IsCharacterDevice(ini.PortName(ini.BillCom))) << c.devices;
        EXPECT_TRUE(IsCharacterDevice(ini.PortName(ini.DispCom))) << c.devices;
        // Compares two truths: the ports must be equal for nv200 and md100 and must differ for
        // cashcode.
        EXPECT_EQ(ini.PortName(ini.BillCom) == ini.PortName(ini.DispCom), c.onePort) << c.devices;
        const QString status = bench.Send(QStringLiteral("status"));
        // Together with the next check this fixes the number of cassettes. For md100 the status
        // must have cassette3= and must not have cassette4=.
        EXPECT_TRUE(status.contains(QStringLiteral(" cassette%1=").arg(c.cassettes))) << status.toStdString();
        EXPECT_FALSE(status.contains(QStringLiteral(" cassette%1=").arg(c.cassettes + 1))) << status.toStdString();
        EXPECT_TRUE(bench.Send(QStringLiteral("cassette empty %1").arg(c.cassettes)).startsWith(QStringLiteral("ok ")));
        // Only the count before the x is checked, because the note value in the last cassette
        // depends on the kind of devices.
        EXPECT_TRUE(bench.Send(QStringLiteral("status")).contains(QStringLiteral(" cassette%1=0x").arg(c.cassettes)));
        EXPECT_EQ(bench.Send(QStringLiteral("quit")), "ok the bench ends");
        EXPECT_TRUE(bench.WaitForEnd());
    }
}

TEST(KioskBench, EndingTheBenchEndsTheKioskAndWhatItStartedOfItself)
{
    TBenchProcess bench(kStandIn, {QStringLiteral("BENCH_STANDIN_DETACH=1")});
    ASSERT_TRUE(bench.Start()) << bench.Output().toStdString();
    // The kiosk starts in the bench's folder, its INI file beside it.
    QFile seen(QDir(bench.Folder()).filePath(QStringLiteral("standin.txt")));
    // The file exists as soon as it is opened for writing, but its text arrives when it is closed.
    // Waiting for a size above 0 avoids reading it while it is still empty.
    ASSERT_TRUE(WaitUntil([&] { return seen.exists() && seen.size() > 0; }, 10000));
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(seen.readAll()), bench.Folder() + "\n1\n");
    // The original and its detached copy make two. The copy must be running before the bench is
    // ended, or the test would not show that such a process is ended too.
    ASSERT_TRUE(WaitUntil([&] { return bench.KioskProcesses().size() == 2; }, 10000)) << "the stand-in did not detach its copy";
    EXPECT_TRUE(bench.StatusValue(QStringLiteral("kiosk")).startsWith(QStringLiteral("running:")));

    // SIGTERM, as from a terminal's Ctrl+C or a session's end.
    ::kill(pid_t(bench.Pid()), SIGTERM);
    ASSERT_TRUE(bench.WaitForEnd());
    // A process that simply died of the signal would not exit normally with 0, so this shows that
    // the bench caught it and shut down in order.
    EXPECT_EQ(bench.ExitCode(), 0) << bench.Output().toStdString();
    EXPECT_TRUE(bench.Output().contains(QStringLiteral("Bench ends")));
    // Checked without a wait: when a bench ends in order, its kiosk processes must be gone by the
    // time it has exited itself.
    EXPECT_TRUE(bench.KioskProcesses().isEmpty());
}

TEST(KioskBench, KilledBenchTakesItsKioskWithIt)
{
    TBenchProcess bench(kStandIn);
    ASSERT_TRUE(bench.Start()) << bench.Output().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return bench.KioskProcesses().size() == 1; }, 10000));
    // On Unix this is SIGKILL, which a process cannot catch, so no shutdown code of the bench
    // runs. Whatever ends the kiosk must already have been arranged while the bench was alive.
    bench.Process().kill();
    ASSERT_TRUE(bench.WaitForEnd());
    // Here a wait is needed, since nothing makes the kiosk's end come before the bench's.
    EXPECT_TRUE(WaitUntil([&] { return bench.KioskProcesses().isEmpty(); }, 5000));
}

TEST(KioskBench, KioskIsStoppedKilledAndStartedAgainFromTheControl)
{
    TBenchProcess bench(kStandIn);
    ASSERT_TRUE(bench.Start()) << bench.Output().toStdString();
    // The process must be there before the second start is tried, so that the refusal is about a
    // kiosk that really runs.
    ASSERT_TRUE(WaitUntil([&] { return bench.KioskProcesses().size() == 1; }, 10000));
    EXPECT_TRUE(bench.Send(QStringLiteral("kiosk start")).startsWith(QStringLiteral("error "))) << "two kiosks at once";
    EXPECT_EQ(bench.Send(QStringLiteral("kiosk kill")), "ok the kiosk program has ended");
    // No wait: the reply says that the program has ended, so it may be sent only after the process
    // is gone.
    EXPECT_TRUE(bench.KioskProcesses().isEmpty());
    // The status keeps how the last run ended, and a killed program is told apart from a running
    // one and from "off".
    EXPECT_EQ(bench.StatusValue(QStringLiteral("kiosk")), "killed");
    // With nothing running there is nothing to stop, and the command must say so instead of
    // answering ok.
    EXPECT_TRUE(bench.Send(QStringLiteral("kiosk stop")).startsWith(QStringLiteral("error ")));
    EXPECT_EQ(bench.Send(QStringLiteral("kiosk start")), "ok the kiosk program is started");
    EXPECT_TRUE(WaitUntil([&] { return bench.KioskProcesses().size() == 1; }, 10000));
    EXPECT_EQ(bench.Send(QStringLiteral("kiosk stop")), "ok the kiosk program has ended");
    EXPECT_TRUE(bench.KioskProcesses().isEmpty());
    EXPECT_EQ(bench.Send(QStringLiteral("quit")), "ok the bench ends");
    EXPECT_TRUE(bench.WaitForEnd());
}

TEST(KioskBench, CommandsChangeTheDevicesAndTheLinkAsTheStatusShows)
{
    TBenchProcess bench({QStringLiteral("--no-kiosk")});
    ASSERT_TRUE(bench.Start()) << bench.Output().toStdString();
    EXPECT_EQ(bench.StatusValue(QStringLiteral("kiosk")), "off");
    // The rows run in order on one bench, so many rely on the state left by those above. For
    // example, "cassette load 1 7" leaves 7x100, and the refused "cassette load 1 -4" must still
    // show 7x100 afterwards.
    const struct {
        const char *command;
        const char *reply;  ///< its start
        const char *item;   ///< in the status line afterwards; empty: none checked
    } cases[] = {
        {"cashbox remove", "ok ", "cashbox=out"},
        {"insert 100", "error the validator is without its cashbox", "cashbox=out"},
        {"cashbox replace", "ok ", "cashbox=in"},
        {"jam", "ok ", "jam=yes"},
        {"reject", "error the validator is jammed", "rejected=0"},
        {"unjam", "ok ", "jam=no"},
        // Nobody has reset the validator yet: it is still powering up and takes no note.
        {"insert 100", "error the validator does not draw the note in", "stacked=0"},
        {"insert 70", "error the validator knows no note of 70", ""},
        {"insert ten", "error 'ten' is no note value", ""},
        {"cassette empty 2", "ok cassette 2 is empty", "cassette2=0x500"},
        {"cassette load 2", "ok cassette 2 holds 50 notes of 500", "cassette2=50x500"},
        {"cassette load 1 7", "ok cassette 1 holds 7 notes of 100", "cassette1=7x100"},
        {"cassette empty 3", "error there is no cassette 3", ""},
        {"cassette load 1 -4", "error unknown command", "cassette1=7x100"},
        {"link drop", "ok ", "link=dropped"},
        {"link restore", "ok ", "link=up"},
        {"balance alice", "ok alice 1000.00", ""},
        {"balance nobody", "error the server has no player 'nobody'", ""},
        {"accounts", "ok alice/1234/1000.00 bob/1234/0.00 carol/1234/500.00", ""},
        {"received 55", "ok 0", ""},
        {"kiosk start", "error the bench runs without a kiosk program", "kiosk=off"},
        {"fly", "error unknown command 'fly'", ""},
        {"", "error empty command", ""},
    };
    for (const auto &c : cases) {
        const QString reply = bench.Send(QString::fromUtf8(c.command));
        // Only the start is compared, so a row with just "ok " leaves the rest of the wording
        // open.
        EXPECT_TRUE(reply.startsWith(QString::fromUtf8(c.reply))) << c.command << " -> " << reply.toStdString();
        if (*c.item) {
            const QString status = bench.Send(QStringLiteral("status"));
            // Splitting at the spaces compares whole items: cassette1=7x100 would not be satisfied
            // by cassette1=7x1000.
            EXPECT_TRUE(status.split(u' ').contains(QString::fromUtf8(c.item))) << c.command << ": " << status.toStdString();
        }
    }
    EXPECT_TRUE(bench.Send(QStringLiteral("help")).contains(QStringLiteral("insert <value>")));

    // The same control from a shell.
    QProcess shell;
    // With --send the same program acts as a client: it passes the command to the bench in that
    // folder, prints the reply with a line end and exits with 0 for an ok reply.
    shell.start(QStringLiteral(KIOSK_BENCH), {QStringLiteral("--folder"), bench.Folder(), QStringLiteral("--send"), QStringLiteral("balance bob")});
    ASSERT_TRUE(shell.waitForFinished(20000));
    EXPECT_EQ(shell.exitCode(), 0);
    EXPECT_EQ(QString::fromLocal8Bit(shell.readAllStandardOutput()), "ok bob 0.00\n");

    // Bytes that are no command line cost the client its connection, not the bench.
    QLocalSocket garbage;
    garbage.connectToServer(bench.SocketPath());
    ASSERT_TRUE(garbage.waitForConnected(5000));
    // 5000 bytes without a line end never complete a command. The bench has to give up on the
    // line, answer and close, instead of gathering input without limit.
    garbage.write(QByteArray(5000, 'x'));
    ASSERT_TRUE(WaitUntil([&] { return garbage.state() == QLocalSocket::UnconnectedState; }, 5000));
    // The error is read after the disconnect, from what the socket had already received.
    EXPECT_TRUE(garbage.readAll().startsWith("error no line end"));
    EXPECT_TRUE(bench.Send(QStringLiteral("status")).startsWith(QStringLiteral("ok ")));
}

TEST(KioskBench, LinkDropTurnsConnectionsAwayUntilRestored)
{
    TBenchProcess bench({QStringLiteral("--no-kiosk")});
    ASSERT_TRUE(bench.Start()) << bench.Output().toStdString();
    const TKioskIniOptions ini(bench.IniFile());
    // Opened before the drop, because dropping the link must end sessions that already exist as
    // well as turn new ones away.
    QTcpSocket held;
    held.connectToHost(QStringLiteral("127.0.0.1"), quint16(ini.Port));
    ASSERT_TRUE(held.waitForConnected(5000));
    ASSERT_TRUE(bench.WaitForStatus(QStringLiteral("sessions=1")));

    EXPECT_EQ(bench.Send(QStringLiteral("link drop")), "ok the server is out of reach");
    // The state is tested first because waitForDisconnected returns false for a socket that is
    // already unconnected, which would look like a failure.
    EXPECT_TRUE(held.state() == QAbstractSocket::UnconnectedState || held.waitForDisconnected(5000)) << "the session stayed";
    QTcpSocket turnedAway;
    turnedAway.connectToHost(QStringLiteral("127.0.0.1"), quint16(ini.Port));
    // The result is ignored on purpose: the attempt may fail or be accepted and closed at once,
    // and both count as turned away.
    turnedAway.waitForConnected(5000);
    EXPECT_TRUE(turnedAway.state() == QAbstractSocket::UnconnectedState || turnedAway.waitForDisconnected(5000));
    // The number counts sessions let in so far, not those open now. The held one is closed but
    // still counted, and the one turned away adds nothing, so it stays 1 and becomes 2 after the
    // restore.
    EXPECT_EQ(bench.StatusValue(QStringLiteral("sessions")), "1");

    EXPECT_EQ(bench.Send(QStringLiteral("link restore")), "ok the server can be reached again");
    QTcpSocket again;
    again.connectToHost(QStringLiteral("127.0.0.1"), quint16(ini.Port));
    ASSERT_TRUE(again.waitForConnected(5000));
    EXPECT_TRUE(bench.WaitForStatus(QStringLiteral("sessions=2")));
    // Waits half a second for a disconnect that must not come; false means that the connection
    // stayed up.
    EXPECT_FALSE(again.waitForDisconnected(500));
}

TEST(KioskBench, RefusesWhatItCannotRun)
{
    {
        TBenchProcess bench({QStringLiteral("--devices"), QStringLiteral("abacus"), QStringLiteral("--no-kiosk")});
        EXPECT_FALSE(bench.Start());
        // A failed Start does not mean that the process has exited yet, and the exit code can be
        // read only once it has.
        bench.WaitForEnd();
        EXPECT_EQ(bench.ExitCode(), 2);
        EXPECT_TRUE(bench.Output().contains(QStringLiteral("unknown devices 'abacus'"))) << bench.Output().toStdString();
    }
    {
        TBenchProcess first({QStringLiteral("--no-kiosk")});
        ASSERT_TRUE(first.Start());
        QProcess second;
        // Uses the folder of the running bench, so both would need the same control socket.
        second.start(QStringLiteral(KIOSK_BENCH), {QStringLiteral("--folder"), first.Folder(), QStringLiteral("--no-kiosk"),
                                                   QStringLiteral("--no-window")});
        ASSERT_TRUE(second.waitForFinished(20000));
        EXPECT_EQ(second.exitCode(), 2);
        // QProcess reads standard output unless told otherwise, so the refusal has to be printed
        // there.
        EXPECT_TRUE(QString::fromLocal8Bit(second.readAll()).contains(QStringLiteral("another bench answers")));
        // The second program must leave the socket file alone when it refuses; otherwise the first
        // would go on running with no one able to reach it.
        EXPECT_TRUE(first.Send(QStringLiteral("status")).startsWith(QStringLiteral("ok "))) << "the first bench lost its socket";
    }
    {
        // --send with no bench in the folder says so and fails.
        QTemporaryDir empty;
        QProcess send;
        send.start(QStringLiteral(KIOSK_BENCH), {QStringLiteral("--folder"), empty.path(), QStringLiteral("--send"), QStringLiteral("status")});
        ASSERT_TRUE(send.waitForFinished(20000));
        // Exit code 1 is for a command that got no answer, while 2 above is for a bench that could
        // not start.
        EXPECT_EQ(send.exitCode(), 1);
        EXPECT_TRUE(QString::fromLocal8Bit(send.readAll()).startsWith(QStringLiteral("error no bench answers")));
    }
}
