// The office with the MD100 recycler in both roles, as the INI file names
// it, through the test back-office server: notes in, payouts out, and a
// payout whose program is killed (SIGKILL) at each point of its way.
#include "BillNoteStore.h"
#include "DataBaseMan.h"
#include "EventWait.h"
#include "MD100DispenserAdapter.h"
#include "MD100Simulator.h"
#include "Md100ValidatorAdapter.h"
#include "OfficeAnswers.h"
#include "PayoutFixture.h"
#include "ServerPackets.h"
#include "TextCodec.h"

#include <QFile>

namespace {

class MD100OfficeTest : public PayoutTest {
protected:
    static constexpr int kRecyclerPort = 5;

    void SetUp() override
    {
        PayoutTest::SetUp();
        ASSERT_TRUE(md.IsOpen());
        // SS1 recycles 100, SS2 and SS3 500.
        md.Entry(TMD100Simulator::kSS1).Count = 10;
        md.Entry(TMD100Simulator::kSS2).Count = 2;
        md.Entry(TMD100Simulator::kSS3).Count = 1;
        WriteRecyclerIni();
    }

    /// "MD100" in both roles; the validator's port is the recycler's, the
    /// dispenser's only has to be set.
    void WriteRecyclerIni()
    {
        QFile ini(dir.filePath(QStringLiteral("tervane.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QString text = QStringLiteral("[Server]\r\nServerIP=127.0.0.1\r\nport=%1\r\n"
                                            "[Options]\r\nTerminal=MAIN\r\nForceMac=%2\r\nBillValidator=MD100\r\n"
                                            "BillCountryCode=RU\r\nBillCom=%3\r\nDispenser=md100\r\nDispCom=%3\r\n"
                                            "[Office]\r\nSMSCenterPhone=+70000000001\r\n"
                                            "[Ports]\r\nCOM%3=%4\r\n")
                                 .arg(server.Port())
                                 .arg(kTerminal)
                                 .arg(kRecyclerPort)
                                 .arg(md.PortName());
        ini.write(TextCodec::ToAnsi(text));
    }

    TMD100Dispenser *Device() const
    {
        auto *v = dynamic_cast<TMD100ValidatorAdapter *>(office->BillAcceptor());
        return v ? v->Device() : nullptr;
    }
    bool DeviceIdle() const
    {
        TMD100Dispenser *d = Device();
        return d && d->Running == 0 && d->ProgramsQueued() == 0 && !d->Busy() && md.Settled();
    }

    /// Office up, the recycler initialised, the player logged in.
    void BringUpRecycler(qint32 startBalance = 100000)
    {
        balance = startBalance;
        OfficeAnswers::Answer(server, PacketTypes::UserLogin, LoginReply(kPlayerId, balance, QStringLiteral("player7")));
        StartOffice();
        ASSERT_TRUE(dynamic_cast<TMD100ValidatorAdapter *>(office->BillAcceptor()));
        ASSERT_TRUE(dynamic_cast<TMD100DispenserAdatper *>(office->Dispenser()));
        ASSERT_EQ(Device(), dynamic_cast<TMD100DispenserAdatper *>(office->Dispenser())->Device());
        office->OnPayOutDone = [this](qint32 requested, qint32 paid) { payoutsDone << std::pair{requested, paid}; };
        office->OnDispenseError = [this](int, int unpaid) { dispenseErrors << unpaid; };
        office->OnPayOrder = [this](const TLocalPayOrder &o) { payOrders << o; };
        Device()->WaitTimeoutMs = 3000;
        office->Connect();
        ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle && office->Options()->ServerOptions.BankLimit > 0; }, 10000));
        ASSERT_TRUE(WaitUntil([&] { return Device()->Initialised && DeviceIdle(); }, 10000));
        PlayerIn();
    }

    void Insert(int channel)
    {
        const int before = accepted.size();
        ASSERT_TRUE(md.InsertNote(channel));
        ASSERT_TRUE(WaitUntil([&] { return accepted.size() > before; }, 5000)) << "the note never reached the office";
    }

    TMD100Simulator md;
};

} // namespace

// A payment of two notes, one recycled and one to the cashbox, becomes one
// bill order; a payout is paid from the storages, reported to the server and
// booked as what the device paid.
TEST_F(MD100OfficeTest, NotesInAndAPayoutOut)
{
    BringUpRecycler();
    ASSERT_EQ(office->OpenPayment(), 1);
    ASSERT_TRUE(WaitUntil([&] { return md.Accepting() && DeviceIdle(); }, 10000));
    Insert(4); // 500, into SS2
    Insert(5); // 1000, into the cashbox
    EXPECT_EQ(accepted, (QList<qint32>{50000, 100000}));
    EXPECT_EQ(office->PaymentSum(), 150000);
    EXPECT_EQ(office->ClosePayment(), 0);
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle && !billRequests.isEmpty(); }, 5000));
    ASSERT_EQ(billRequests.size(), 1);
    EXPECT_EQ(billRequests[0].Summ, 150000);
    EXPECT_EQ(office->BillAcceptor()->Stat->Count, 1) << "the recycled note is not in the cashbox";
    EXPECT_EQ(office->BillAcceptor()->Stat->Sum, 1000);
    ASSERT_TRUE(WaitUntil([&] { return !md.Accepting() && DeviceIdle(); }, 10000)) << "the payment's end switches the device off";
    EXPECT_EQ(office->Dispenser()->GetCassette(1)->GetAvailable(), 4);

    PayOut(60000);
    ASSERT_EQ(payoutsDone.size(), 1);
    EXPECT_EQ(payoutsDone[0], (std::pair<qint32, qint32>{60000, 60000}));
    EXPECT_EQ(md.PaidAmount(), 600);
    ASSERT_TRUE(WaitUntil([&] { return !payResults.isEmpty(); }, 5000));
    EXPECT_EQ(payResults.last().Paid, 60000);
    ASSERT_TRUE(WaitUntil([&] { return office->DataBase()->GetPayOrder(payOrders.last().ID).State == posConfirmed; }, 5000));
    EXPECT_EQ(office->Dispenser()->GetCassette(1)->Dispensed, 1);
    EXPECT_EQ(office->Dispenser()->GetCassette(0)->Dispensed, 1);
    EXPECT_EQ(office->Status(), ksIdle);
}

// The device jams after the first note: the office books and reports the
// 500 that left it, and the player keeps the rest.
TEST_F(MD100OfficeTest, APayoutCutShortIsBookedAsWhatTheDevicePaid)
{
    BringUpRecycler();
    md.JamAfter = 1;
    PayOut(60000);
    ASSERT_EQ(payoutsDone.size(), 1);
    EXPECT_EQ(payoutsDone[0], (std::pair<qint32, qint32>{60000, 50000}));
    EXPECT_EQ(md.PaidAmount(), 500);
    ASSERT_TRUE(WaitUntil([&] { return !payResults.isEmpty(); }, 5000));
    EXPECT_EQ(payResults.last().Paid, 50000);
    EXPECT_EQ(balance, 50000);
    ASSERT_TRUE(WaitUntil([&] { return DeviceIdle(); }, 10000));
    PumpFor(200);
    const QStringList lines = LogLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Dispenser error:  on command 130")));
    EXPECT_EQ(office->Status(), ksIdle);
}

namespace {

class MD100CrashTest : public MD100OfficeTest, public ::testing::WithParamInterface<CrashCase> {};

} // namespace

// The payout's program is killed at a point of its way; the next start
// replays what the database holds, and the player's 500 is then paid once
// or still on the account, and the server has been told what was paid.
TEST_P(MD100CrashTest, MoneyIsPaidOnceOrKept)
{
    const CrashCase c = GetParam();
    const QByteArray point = c.point;
    constexpr qint32 kStart = 100000;
    constexpr qint32 kAmount = 50000; // one note of SS2
    balance = kStart;
    OfficeAnswers::Answer(server, PacketTypes::UserLogin, LoginReply(kPlayerId, balance, QStringLiteral("player7")));
    if (point == "stored" || point == "called")
        permission = TPermission::Hold;

    ASSERT_NO_FATAL_FAILURE(KillChild(
        {dir.path(), QString::fromLatin1(point), QStringLiteral("recycler"), QString::number(kAmount)},
        [&](const QByteArray &out) {
            if (point == "called") {
                if (heldPermissions.size() == 1)
                    AnswerPermission(heldPermissions.takeFirst(), true, kAmount);
                // Killed once the device has taken the command, before the kiosk hears the note left.
                return md.PaidAmount() > 0;
            }
            return out.contains(point + '\n');
        },
        40000));

    // The next start of the program, on the same device.
    qint32 orderId = 0;
    ASSERT_NO_FATAL_FAILURE(RestartAndSettle(orderId));
    ASSERT_TRUE(WaitUntil([&] { return Device() && Device()->Initialised && DeviceIdle(); }, 15000));

    const qint32 cash = md.PaidAmount() * 100;
    EXPECT_EQ(cash, c.cashOut ? kAmount : 0);
    EXPECT_EQ(md.PaidNotes(), c.cashOut ? 1 : 0) << "a note is paid once";
    ExpectPaidOnceOrKept(orderId, kStart, cash, c.uncertain);
    // What the device did while the kiosk was down is recorded, not acted on again.
    EXPECT_EQ(md.CountOf(97), c.cashOut ? 3 : 2) << "each start's move of nothing, and the payout's one note";
}

INSTANTIATE_TEST_SUITE_P(Points, MD100CrashTest,
                         ::testing::Values(CrashCase{"stored", false, false}, CrashCase{"permitted", false, false},
                                           CrashCase{"called", true, true}, CrashCase{"reported", true, false}),
                         [](const auto &info) { return std::string(info.param.point); });

namespace {

/// Whether the run that stopped had stored the newest note's escrow (and
/// died before its credit) or had booked that note already.
struct TStaleNoteCase {
    const char *what;
    bool escrowRow;
};

void PrintTo(const TStaleNoteCase &c, std::ostream *os) { *os << c.what; }

class MD100StaleNote : public MD100OfficeTest, public ::testing::WithParamInterface<TStaleNoteCase> {};

// The device reports at its start the notes it took before: the newest is
// credited once when its escrow row is all the stopped run left, and not
// again when that run had booked it; older ones are never credited.
TEST_P(MD100StaleNote, IsCreditedOnlyWhenTheStoppedRunLeftItsEscrow)
{
    const TStaleNoteCase c = GetParam();
    qint32 escrowId = 0;
    if (c.escrowRow) {
        TDataBaseMan db(dir.path());
        escrowId = TBillNoteStore().Escrow(kPlayerId, 50000, 0);
    }
    md.SetCounter(40);
    md.Report(3, md100::kInEscrow);
    md.Report(3, md100::kToCashbox); // 100, booked by an earlier run
    md.Report(4, md100::kInEscrow);
    md.Report(4, md100::kToCashbox); // 500, the note in question
    ASSERT_TRUE(WaitUntil([&] { return md.Settled(); }, 2000));
    BringUpRecycler();
    PumpFor(500);
    EXPECT_TRUE(OrdersInState(bosEscrow).isEmpty());
    EXPECT_TRUE(office->UncertainOutcomes().isEmpty());
    if (c.escrowRow) {
        ASSERT_TRUE(WaitUntil([&] { return office->DataBase()->GetBillOrder(escrowId).State == bosConfirmed; }, 8000));
        ASSERT_FALSE(billRequests.isEmpty());
        for (const BillRequest &request : billRequests) {
            EXPECT_EQ(request.ID, escrowId);
            EXPECT_EQ(request.Summ, 50000);
        }
    } else {
        EXPECT_TRUE(billRequests.isEmpty());
    }
    EXPECT_TRUE(OrdersInState(bosOpen).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Office, MD100StaleNote,
                         ::testing::Values(TStaleNoteCase{"escrow_stored", true},
                                           TStaleNoteCase{"already_booked", false}),
                         [](const auto &info) { return std::string(info.param.what); });

} // namespace
