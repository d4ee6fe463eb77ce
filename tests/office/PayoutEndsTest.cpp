// Every payout ends in something the screens can show, whatever goes wrong
// on the way: an order that cannot be stored, a dispenser that claims more
// than it was asked, a database that fails after the notes are out, a
// server that refuses without a word. And a charge is never taken as made
// while nothing can carry it.
#include "DataBaseMan.h"
#include "DispenserUnit.h"
#include "EventWait.h"
#include "PayoutFixture.h"
#include "ServerPackets.h"
#include "SqlConnection.h"

#include <tuple>

namespace {

/// The database loses (or gets back) one of its tables behind the office's back.
void RenameTable(const QString &from, const QString &to)
{
    // A connection of its own, so the office's connection is left alone and simply meets a missing
    // table.
    TSqlConnection db;
    db.Open();
    db.SelectDatabase(QStringLiteral("kiosk"));
    db.Exec(QStringLiteral("RENAME TABLE `%1` TO `%2`").arg(from, to));
}

TEST_F(PayoutTest, AStatusSetForAnOrderThatCannotBeStoredIsPutBack)
{
    BringUpWithPlayer();
    // Cleared so that the exact list compared below holds just the two failed attempts.
    statuses.clear();
    RenameTable(QStringLiteral("payorders"), QStringLiteral("payorders_away"));
    EXPECT_ANY_THROW(office->StartPayOut(30000));
    EXPECT_EQ(office->Status(), ksIdle);
    EXPECT_FALSE(office->PayoutRunning());
    RenameTable(QStringLiteral("pinpayoutorders"), QStringLiteral("pinpayoutorders_away"));
    EXPECT_ANY_THROW(office->CreatePinPayOutOrder(QStringLiteral("+79161234567")));
    EXPECT_EQ(office->Status(), ksIdle);
    EXPECT_EQ(statuses, (QList<TKioskStatus>{ksWaitDispense, ksIdle, ksWaitPinPayoOut, ksIdle}));
    // No request went out: an order that cannot be stored must not reach the server, or it could
    // permit a payout the database knows nothing of.
    EXPECT_TRUE(payRequests.isEmpty());

    RenameTable(QStringLiteral("payorders_away"), QStringLiteral("payorders"));
    PayOut(30000);
    EXPECT_EQ(payoutsDone.last(), (std::pair<qint32, qint32>{30000, 30000}));
}

TEST_F(PayoutTest, ADispenserNeverBooksMoreThanWasAsked)
{
    BringUpWithPlayer();
    // Keeps the device's real answer back for 1.5 seconds, so the forged report below arrives
    // first.
    disp.ReplyDelayMs = 1500;
    ASSERT_NO_FATAL_FAILURE(StartDispensing(30000));
    office->DispenserDispensed(office->Dispenser(), 5000); // a device gone wrong
    // Checked without a wait: the report ends the payout within the call. 30000 is 300 in the
    // device's units, so the claimed 5000 is cut to 300 and booked as 30000.
    ASSERT_EQ(payoutsDone.size(), 1);
    EXPECT_EQ(payoutsDone[0], (std::pair<qint32, qint32>{30000, 30000}));
    EXPECT_EQ(office->DataBase()->GetPayOrder(payRequests.last().ID).PayedSumm, 30000);
    ASSERT_TRUE(WaitUntil([&] { return !payResults.isEmpty(); }, 5000));
    EXPECT_EQ(payResults.last().Paid, 30000);
    // The device's own answer comes after the payout has ended, and changes nothing.
    ASSERT_TRUE(WaitUntil([&] { return disp.Idle() && disp.PaidAmount() == 300; }, 5000));
    // Gives the late answer time to reach the office; without it the two counts would be checked
    // too early to catch a second booking.
    PumpFor(200);
    EXPECT_EQ(payoutsDone.size(), 1);
    EXPECT_EQ(payResults.size(), 1);
}

TEST_F(PayoutTest, ADatabaseFailingAfterThePayoutStillEndsItAndTheReplayBooksIt)
{
    BringUpWithPlayer();
    // Leaves a second between the start of dispensing and the device's answer, in which the table
    // can be taken away.
    disp.ReplyDelayMs = 1000;
    ASSERT_NO_FATAL_FAILURE(StartDispensing(30000));
    const qint32 id = payRequests.last().ID;
    RenameTable(QStringLiteral("payorders"), QStringLiteral("payorders_away"));
    ASSERT_TRUE(WaitUntil([&] { return !payoutsDone.isEmpty(); }, 10000));
    EXPECT_EQ(payoutsDone[0], (std::pair<qint32, qint32>{30000, 30000}));
    EXPECT_EQ(office->Status(), ksIdle);
    EXPECT_FALSE(office->PayoutRunning());
    // The paid sum could not be booked, so the server must not be told yet; the login below
    // replays the order once the table is back.
    EXPECT_TRUE(payResults.isEmpty());

    RenameTable(QStringLiteral("payorders_away"), QStringLiteral("payorders"));
    office->UserLogin(QStringLiteral("player7"), QStringLiteral("secret")); // the replay of the next login
    ASSERT_TRUE(WaitUntil([&] { return !payResults.isEmpty(); }, 5000));
    EXPECT_EQ(payResults.last().ID, id);
    EXPECT_EQ(payResults.last().Paid, 30000);
    ASSERT_TRUE(WaitUntil([&] { return office->DataBase()->GetPayOrder(id).State == posConfirmed; }, 5000));
    EXPECT_EQ(balance, 70000);
    EXPECT_TRUE(office->UncertainOutcomes().isEmpty());
}

TEST_F(PayoutTest, ARefusalWithoutAWordStillGivesTheScreensSomethingToShow)
{
    BringUpWithPlayer();
    permission = TPermission::Hold;
    QList<std::tuple<quint8, quint8, QString>> events;
    office->OnServerEvent = [&](quint8 code, quint8 success, const QString &text) { events << std::tuple{code, success, text}; };
    office->StartPayOut(20000);
    ASSERT_TRUE(WaitUntil([&] { return heldPermissions.size() == 1; }, 5000));
    // Built by hand because AnswerPermission puts a text into a refusal; here the text field stays
    // unwritten, and the office has to supply the words itself.
    TPacketWriter w(PacketSizes::PayOrderReply);
    w.U8(0, 0);
    w.I32(4, heldPermissions[0].ID);
    server.Send(PacketTypes::PayOrder, w.Body(), heldPermissions[0].Correlation, 1);
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle; }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return !events.isEmpty(); }, 2000));
    const auto [code, success, text] = events.last();
    EXPECT_EQ(code, 36);
    EXPECT_EQ(success, 0);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(office->PayoutRunning());
    EXPECT_EQ(office->DataBase()->GetPayOrder(heldPermissions[0].ID).State, posDeclined);
}

TEST_F(PayoutTest, AChargeFailsWhileTheLinkIsDown)
{
    BringUpWithPlayer();
    EXPECT_TRUE(office->ChargeService(100));
    server.CloseMain();
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksOffline; }, 5000));
    // The player is still logged in, so the failure below comes from the lost link and not from a
    // missing login.
    ASSERT_TRUE(office->UserAuthorized());
    EXPECT_FALSE(office->ChargeService(100));
}

} // namespace

namespace {

/// The device takes a payout command, pays, and its answer never comes.
struct TUnansweredCase {
    // Also the test's name suffix, so it must consist of letters, digits and underscores.
    const char *what;
    qint32 amount;
    int unansweredStep; ///< 0: the only command; 1: the second cassette of a split payout
    qint32 booked;      ///< what the device confirmed
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const TUnansweredCase &c, std::ostream *os) { *os << c.what; }

class UnansweredPayout : public PayoutTest, public ::testing::WithParamInterface<TUnansweredCase> {};

TEST_P(UnansweredPayout, IsBookedAsFarAsConfirmedAndTheRestHeldForTheOperator)
{
    const TUnansweredCase c = GetParam();
    BringUpWithPlayer();
    auto *puloon = dynamic_cast<TDispenser *>(office->Dispenser());
    ASSERT_TRUE(puloon);
    puloon->ReplyTimeoutMs = 800;
    qint32 amount = c.amount;
    int reason = 0;
    ASSERT_TRUE(office->CanPayOut(amount, reason));
    // Counts from the frames seen so far, so a frame sent between here and StartPayOut would shift
    // the silent one. For 70000 the step is 1: the 200 from the first cassette is answered, the
    // 500 from the second is paid in silence, leaving 20000 booked and 50000 in question.
    disp.FaultsFromFrame = int(disp.Frames.size()) + c.unansweredStep;
    disp.SilentReplies = 1;
    office->StartPayOut(amount);
    ASSERT_TRUE(WaitUntil([&] { return !payoutsDone.isEmpty() || !dispenseErrors.isEmpty(); }, 10000));
    EXPECT_EQ(office->Status(), ksIdle);
    const qint32 id = payRequests.last().ID;
    // Zero counts as told: in the one-command case the server hears of a payout with nothing
    // confirmed, while -1 means it has heard nothing.
    ASSERT_TRUE(WaitUntil([&] { return ToldPaid(id) >= 0; }, 5000));
    const qint32 cash = disp.PaidAmount() * 100;
    EXPECT_EQ(cash, c.amount) << "the device paid it all";
    EXPECT_EQ(ToldPaid(id), c.booked);
    const QList<TUncertainOutcome> open = office->UncertainOutcomes();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0].Amount, c.amount - c.booked);
    EXPECT_EQ(open[0].OrderID, id);
    qint32 again = 10000;
    EXPECT_FALSE(office->CanPayOut(again, reason));
    EXPECT_EQ(reason, cdBlocked);
    // This also settles the open entry as the operator would, which releases the dispenser for the
    // last check.
    ExpectPaidOnceOrKept(id, 100000, cash, true);
    again = 10000;
    EXPECT_TRUE(office->CanPayOut(again, reason)) << "the operator has counted: payouts again";
}

INSTANTIATE_TEST_SUITE_P(Payouts, UnansweredPayout,
                         ::testing::Values(TUnansweredCase{"one_command", 30000, 0, 0},
                                           TUnansweredCase{"second_cassette", 70000, 1, 20000}),
                         [](const auto &info) { return std::string(info.param.what); });

} // namespace
