// The kiosk's own office as the host of the bench's devices and server, as
// the kiosk program will be: a note inserted from the control reaches the
// office through the CCNET driver and is credited at the bench's server.
#include "BenchProcess.h"
#include "BillCashCode.h"
#include "DataBaseMan.h"
#include "DeviceFactory.h"
#include "EmbeddedServer.h"
#include "ErrorHandling.h"
#include "EventWait.h"
#include "FakePlatform.h"
#include "IOManage.h"
#include "KioskOffice.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class BenchHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        plat.specialFolders[int(platform::SpecialFolder::LocalAppData)] = dir.path();
        plat.macs = {QStringLiteral("00-11-22-33-44-55")};
        platform::SetPlatform(&plat);
        dayLog = std::make_unique<TFileLog>(dir.filePath(QStringLiteral("day.log")));
        FileLog = dayLog.get();
        RegisterDeviceDrivers();
        ASSERT_TRUE(bench.Start()) << bench.Output().toStdString();
    }

    void TearDown() override
    {
        office.reset();
        TEmbeddedServer::Stop();
        FileLog = nullptr;
        dayLog.reset();
        platform::SetPlatform(nullptr);
    }

    /// The office on the bench's INI and secrets files, connected, the terminal logged in and the validator ready.
    void BringUp()
    {
        TKioskOfficePlace place;
        place.IniFile = bench.IniFile();
        place.SecretsFile = bench.KioskCopy() + QStringLiteral(".keys");
        place.DataBaseDir = dir.path();
        office = std::make_unique<TKioskOffice>(false, true, place);
        office->OnBillAccepted = [this](qint32 amount) { accepted << amount; };
        ASSERT_TRUE(office->BillAcceptor());
        ASSERT_TRUE(office->Dispenser());
        office->Connect();
        ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle && office->Options()->ServerOptions.BankLimit > 0; }, 10000))
            << "status " << office->Status();
        auto *cashcode = dynamic_cast<TBillCashCode *>(office->BillAcceptor());
        ASSERT_TRUE(cashcode);
        ASSERT_TRUE(WaitUntil([&] { return cashcode->Initialized(); }, 8000));
        EXPECT_EQ(office->TerminalId(), "02-00-00-00-BE-01");
    }

    /// Runs a control command; its reply.
    std::string Control(const QString &command) { return bench.Send(command).toStdString(); }

    bool WaitForState(quint16 state)
    {
        return WaitUntil([&] { return office->BillAcceptor()->GetState() == state; }, 5000);
    }

    QTemporaryDir dir;
    platform::FakePlatform plat;
    TBenchProcess bench{{QStringLiteral("--no-kiosk")}};
    std::unique_ptr<TFileLog> dayLog;
    std::unique_ptr<TKioskOffice> office;
    QList<qint32> accepted;
};

TEST_F(BenchHostTest, NotesFromTheControlAreCreditedToTheLoggedInPlayer)
{
    BringUp();
    EXPECT_EQ(bench.StatusValue(QStringLiteral("terminal_logins")), "1");
    office->UserLogin(QStringLiteral("alice"), QStringLiteral("1234"));
    ASSERT_TRUE(WaitUntil([&] { return office->UserAuthorized(); }, 5000));
    EXPECT_EQ(office->Balance(), 100000);
    EXPECT_EQ(bench.StatusValue(QStringLiteral("player")), "alice");

    ASSERT_EQ(office->OpenPayment(), 1);
    // The host switches the validator on and it comes to idle, ready for a note.
    ASSERT_TRUE(WaitUntil([&] { return bench.StatusValue(QStringLiteral("enabled")) == "yes"; }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return bench.StatusValue(QStringLiteral("validator")) == "idling"; }, 5000));
    EXPECT_EQ(Control(QStringLiteral("insert 100")), "ok a note of 100 is in the validator");
    ASSERT_TRUE(WaitUntil([&] { return accepted.size() == 1; }, 5000));
    // An unknown note comes back and credits nothing.
    EXPECT_EQ(Control(QStringLiteral("reject")), "ok the validator rejects an unknown note");
    ASSERT_TRUE(WaitUntil([&] { return bench.StatusValue(QStringLiteral("validator")) == "idling"; }, 5000));
    EXPECT_EQ(Control(QStringLiteral("insert 500")), "ok a note of 500 is in the validator");
    ASSERT_TRUE(WaitUntil([&] { return accepted.size() == 2; }, 5000));
    EXPECT_EQ(accepted, (QList<qint32>{10000, 50000}));
    EXPECT_EQ(bench.StatusValue(QStringLiteral("stacked")), "2");
    EXPECT_EQ(bench.StatusValue(QStringLiteral("rejected")), "1");

    ASSERT_EQ(office->ClosePayment(), 0);
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle; }, 5000));
    EXPECT_EQ(Control(QStringLiteral("balance alice")), "ok alice 1600.00");
    EXPECT_EQ(office->Balance(), 160000);
    EXPECT_EQ(Control(QStringLiteral("received 55")), "ok 1");
    EXPECT_EQ(Control(QStringLiteral("balance bob")), "ok bob 0.00");

    // With the payment closed the validator is off: a note is not drawn in.
    ASSERT_TRUE(WaitUntil([&] { return bench.StatusValue(QStringLiteral("enabled")) == "no"; }, 5000));
    EXPECT_EQ(Control(QStringLiteral("insert 100")).rfind("error the validator does not draw the note in", 0), 0u);
}

TEST_F(BenchHostTest, PayoutsComeFromTheBenchsDispenserAndEachPlayerHasTheirOwnAccount)
{
    BringUp();
    QList<std::pair<qint32, qint32>> done;
    office->OnPayOutDone = [&](qint32 requested, qint32 paid) { done << std::pair{requested, paid}; };
    // What the operator tells the kiosk when loading the bench's cassettes.
    office->Dispenser()->SetCassette(0, 100, 50);
    office->Dispenser()->SetCassette(1, 500, 50);

    office->UserLogin(QStringLiteral("alice"), QStringLiteral("1234"));
    ASSERT_TRUE(WaitUntil([&] { return office->UserAuthorized(); }, 5000));
    qint32 amount = 30000;
    int reason = -1;
    ASSERT_TRUE(WaitUntil([&] { return office->CanPayOut(amount, reason); }, 5000)) << "reason " << reason;
    office->StartPayOut(amount);
    ASSERT_TRUE(WaitUntil([&] { return !done.isEmpty(); }, 15000)) << "status " << office->Status();
    EXPECT_EQ(done[0], (std::pair<qint32, qint32>{30000, 30000}));
    EXPECT_EQ(bench.StatusValue(QStringLiteral("paid_out")), "300");
    // The result reaches the server after the screens hear of the payout.
    EXPECT_TRUE(WaitUntil([&] { return Control(QStringLiteral("balance alice")) == "ok alice 700.00"; }, 5000));
    EXPECT_EQ(Control(QStringLiteral("received 57")), "ok 1");
    office->Logout();

    // Another player's money is their own, and carol's payouts are refused by the server.
    office->UserLogin(QStringLiteral("carol"), QStringLiteral("1234"));
    ASSERT_TRUE(WaitUntil([&] { return office->UserAuthorized(); }, 5000));
    EXPECT_EQ(office->Balance(), 50000);
    EXPECT_EQ(bench.StatusValue(QStringLiteral("player")), "carol");
    amount = 10000;
    ASSERT_TRUE(office->CanPayOut(amount, reason)) << "reason " << reason;
    office->StartPayOut(amount);
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle && Control(QStringLiteral("received 56")) == "ok 2"; }, 10000));
    PumpFor(300);
    EXPECT_EQ(done.size(), 1) << "a refused payout was paid";
    EXPECT_EQ(bench.StatusValue(QStringLiteral("paid_out")), "300");
    EXPECT_EQ(Control(QStringLiteral("balance carol")), "ok carol 500.00");
    EXPECT_EQ(Control(QStringLiteral("balance alice")), "ok alice 700.00");
    EXPECT_EQ(Control(QStringLiteral("received 57")), "ok 1");
}

TEST_F(BenchHostTest, CashboxAndJamReachTheValidatorsHost)
{
    BringUp();
    constexpr quint16 kCassetteOut = 0x42, kJammed = 0x43;
    EXPECT_EQ(Control(QStringLiteral("cashbox remove")), "ok the cashbox is out");
    EXPECT_TRUE(WaitForState(kCassetteOut)) << office->BillAcceptor()->GetState();
    EXPECT_EQ(Control(QStringLiteral("cashbox replace")), "ok the cashbox is back");
    EXPECT_TRUE(WaitUntil([&] { return office->BillAcceptor()->GetState() != kCassetteOut; }, 5000));
    EXPECT_EQ(Control(QStringLiteral("jam")), "ok the validator is jammed");
    EXPECT_TRUE(WaitForState(kJammed)) << office->BillAcceptor()->GetState();
    EXPECT_EQ(Control(QStringLiteral("unjam")), "ok the jam is cleared");
    EXPECT_TRUE(WaitUntil([&] { return office->BillAcceptor()->GetState() != kJammed; }, 5000));
}

TEST_F(BenchHostTest, CollectionsAreAcknowledgedByTheBenchsServer)
{
    BringUp();
    TIncassationRecord record;
    office->ClearBillAcceptor(record); // the operator empties the cashbox: stored and reported
    ASSERT_TRUE(WaitUntil([&] { return bench.StatusValue(QStringLiteral("collections")) == "1"; }, 5000))
        << Control(QStringLiteral("status"));
    TIncassationReport unreported;
    EXPECT_TRUE(WaitUntil([&] { return !office->DataBase()->FirstUnreportedIncassation(unreported); }, 5000))
        << "the acknowledgement did not mark the collection reported";
}

TEST_F(BenchHostTest, DroppedLinkIsLostByTheKioskAndFoundAgainWhenRestored)
{
    BringUp();
    int lost = 0;
    office->OnConnectionLost = [&](TKioskOffice *) { ++lost; };
    EXPECT_EQ(Control(QStringLiteral("link drop")), "ok the server is out of reach");
    ASSERT_TRUE(WaitUntil([&] { return !office->IsConnected(); }, 10000));
    EXPECT_GE(lost, 1);
    office->Connect();
    PumpFor(1500);
    EXPECT_FALSE(office->IsTerminalAuthorized()) << "a dropped server let the terminal in";

    EXPECT_EQ(Control(QStringLiteral("link restore")), "ok the server can be reached again");
    office->Connect();
    ASSERT_TRUE(WaitUntil([&] { return office->IsConnected() && office->IsTerminalAuthorized(); }, 10000));
    EXPECT_EQ(bench.StatusValue(QStringLiteral("terminal_logins")), "2");
}

} // namespace
