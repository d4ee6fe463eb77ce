// A note stacked in the middle of a payment survives the office being
// killed: the office runs in a child process, the simulator stacks a note,
// the child gets SIGKILL, and the next start sends the note as an order.
#include "BillNoteStore.h"
#include "DataBaseMan.h"
#include "DeviceFactory.h"
#include "EmbeddedServer.h"
#include "EventWait.h"
#include "OfficeFixture.h"
#include "ServerCfg.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>
#include <cstdio>

namespace {

// Name of the environment variable that hands the parent's temporary folder to the child. An empty
// value makes the child test skip itself, so a plain run with disabled tests switched on starts no
// second office.
const char *const ChildFolder = "TERVANE_OFFICE_CHILD_FOLDER";

/// The child's side: an office on the parent's folder, INI, server and simulator.
TEST(OfficeChild, DISABLED_PaymentUntilKilled)
{
    const QString folder = qEnvironmentVariable(ChildFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of the crash test";
    platform::FakePlatform plat;
    plat.specialFolders[int(platform::SpecialFolder::LocalAppData)] = folder;
    plat.macs = {QStringLiteral("00-11-22-33-44-55")};
    platform::SetPlatform(&plat);
    TFileLog log(folder + QStringLiteral("/child.log"));
    FileLog = &log;
    RegisterDeviceDrivers();

    TKioskOfficePlace place;
    place.IniFile = folder + QStringLiteral("/tervane.ini");
    place.DataBaseDir = folder;
    place.SecretsFile = folder + QStringLiteral("/tervane.keys");
    TKioskOffice office(false, true, place);
    office.OnBillAccepted = [](qint32 amount) {
        std::printf("STACKED %d\n", amount);
        // stdout is a pipe here and therefore block buffered. Without the flush the line could sit
        // in the buffer, and SIGKILL would discard it before the parent saw it.
        std::fflush(stdout);
    };
    office.Connect();
    ASSERT_TRUE(WaitUntil([&] { return office.Status() == ksIdle && office.Options()->ServerOptions.BankLimit > 0; }, 8000));
    office.UserLogin(QStringLiteral("player7"), QStringLiteral("secret"));
    ASSERT_TRUE(WaitUntil([&] { return office.UserAuthorized(); }, 5000));
    // OpenPayment is called again on each poll until it returns 1. READY must not be printed
    // earlier, because the parent inserts the note as soon as it reads that word.
    ASSERT_TRUE(WaitUntil([&] { return office.OpenPayment() == 1; }, 5000));
    std::printf("READY\n");
    std::fflush(stdout);
    // The parent ends this process; the bound only keeps a lost child from living on.
    PumpFor(20000);
}

// The parent keeps the server and the simulator and creates its own office only after the child is
// dead, since both offices use the same database folder, INI file and serial port.
TEST_F(OfficeTest, NoteStackedBeforeAKillIsSentAfterTheNextTerminalLogin)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildFolder), dir.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs this same test binary again; the filter picks the one test, and its DISABLED_ prefix
    // needs the second switch.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=OfficeChild.DISABLED_PaymentUntilKilled"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(5000));
    QByteArray output;
    const auto said = [&](const QByteArray &word) {
        // Each read drains the pipe, so the pieces are collected: a word split over two reads is
        // still found, and the text serves the failure messages.
        output += child.readAllStandardOutput();
        return output.contains(word);
    };
    // A child that dies early ends the wait at once; the next assertion then tells that case from
    // a real READY.
    ASSERT_TRUE(WaitUntil([&] { return said("READY") || child.state() == QProcess::NotRunning; }, 15000));
    ASSERT_TRUE(said("READY")) << output.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return sim.InsertNote(kNote500); }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return said("STACKED 50000"); }, 5000)) << output.toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(billRequests.isEmpty());

    StartOffice();
    // Checked before Connect: the stacked note must already be an open order from the local
    // database alone, with none left held.
    EXPECT_EQ(OrdersInState(bosHeld).size(), 0);
    const QList<TLocalBillOrder> open = OrdersInState(bosOpen);
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0].Summ, 50000);
    EXPECT_EQ(open[0].UserID, kPlayerId);
    office->Connect();
    ASSERT_TRUE(WaitUntil([&] { return !billRequests.isEmpty(); }, 8000));
    EXPECT_EQ(billRequests[0].ID, open[0].ID);
    EXPECT_EQ(billRequests[0].Summ, 50000);
    EXPECT_EQ(billRequests[0].UserId, kPlayerId);
    ASSERT_TRUE(WaitUntil([&] { return office->DataBase()->GetBillOrder(open[0].ID).State == bosConfirmed; }, 5000));
}

} // namespace
