// Money in through the real link, database and driver: the notes of a
// payment, the order they become, the server's answer and the balance.
#include "BillNoteStore.h"
#include "DataBaseMan.h"
#include "EventWait.h"
#include "IOManage.h"
#include "KioskOfficeProbe.h"
#include "OfficeFixture.h"

namespace {

// Follows one payment through its rows: held while the payment is open, merged into a single open
// order when it closes, confirmed once the server answers. Sums are in hundredths of a note's face
// value, so a 100 note counts 10000 and a 500 note 50000.
TEST_F(OfficeTest, PaymentOfTwoNotesIsStoredSentConfirmedAndCredited)
{
    BringUp();
    PlayerIn();
    ASSERT_EQ(office->OpenPayment(), 1);
    EXPECT_EQ(office->Status(), ksBilling);

    Stack(kNote100);
    Stack(kNote500);
    EXPECT_EQ(office->PaymentSum(), 60000);
    EXPECT_EQ(accepted, (QList<qint32>{10000, 50000}));
    // Both notes are on disk before the payment closes, where the replay does not see them.
    const QList<TLocalBillOrder> held = OrdersInState(bosHeld);
    ASSERT_EQ(held.size(), 2);
    EXPECT_EQ(held[0].Summ + held[1].Summ, 60000);
    EXPECT_EQ(held[0].UserID, kPlayerId);
    EXPECT_EQ(held[1].UserID, kPlayerId);
    EXPECT_TRUE(OrdersInState(bosOpen).isEmpty());
    EXPECT_TRUE(billRequests.isEmpty());

    ASSERT_EQ(office->ClosePayment(), 0);
    ASSERT_EQ(orders.size(), 1);
    // The order keeps the ID of the first held note instead of getting a new one. The second note
    // adds its 50000 to the sum and its own row leaves the held state.
    EXPECT_EQ(orders[0].ID, held[0].ID);
    EXPECT_EQ(orders[0].Summ, 60000);
    EXPECT_EQ(orders[0].State, bosOpen);
    EXPECT_TRUE(OrdersInState(bosHeld).isEmpty()) << "one order of the payment, no notes left over";
    // Closing does not end billing by itself; the status falls back to idle only after the
    // server's answer. This wait therefore covers both the request and its confirmation, on which
    // the checks below rely.
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle; }, 5000));

    ASSERT_EQ(billRequests.size(), 1);
    EXPECT_EQ(billRequests[0].ID, orders[0].ID);
    EXPECT_EQ(billRequests[0].UserId, kPlayerId);
    EXPECT_EQ(billRequests[0].Summ, 60000);
    const TLocalBillOrder stored = office->DataBase()->GetBillOrder(orders[0].ID);
    EXPECT_EQ(stored.State, bosConfirmed);
    EXPECT_EQ(stored.GlobalOrderID, 9001);
    // 5000 on the account before the payment plus the 60000 paid in.
    EXPECT_EQ(office->Balance(), 65000);
    EXPECT_EQ(statuses, (QList<TKioskStatus>{ksIdle, ksBilling, ksIdle}));
}

/// Whether the screens log the player out when the link goes (they do), or
/// nobody closes the payment until the next connect logs the player out.
class LinkLost : public OfficeTest, public ::testing::WithParamInterface<bool> {};

// Both variants must end with the same single order of 10000. They differ only in when the held
// note becomes that order: at the logout as the link drops, or at the next connect.
TEST_P(LinkLost, MoneyOfTheInterruptedPaymentBecomesAnOrderAndIsReplayed)
{
    const bool screensLogOut = GetParam();
    BringUp();
    PlayerIn();
    // Must be set before the link is cut, since the logout it performs is what closes the payment
    // in this variant.
    if (screensLogOut)
        office->OnConnectionLost = [this](TKioskOffice *) { office->Logout(); };
    ASSERT_EQ(office->OpenPayment(), 1);
    Stack(kNote100);

    server.CloseMain();
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksOffline; }, 5000));
    EXPECT_TRUE(billRequests.isEmpty());
    // The row is an open order if the logout has closed the payment and still a held note if not.
    // Counting both states together shows that it exists exactly once.
    EXPECT_EQ(OrdersInState(bosHeld).size() + OrdersInState(bosOpen).size(), 1) << "the note is on disk either way";
    if (screensLogOut) {
        EXPECT_FALSE(office->UserAuthorized());
        EXPECT_EQ(office->PaymentSum(), 0);
        EXPECT_EQ(orders.size(), 1);
    } else {
        // With nobody closing it, the payment outlives the link and keeps its sum, and no order is
        // announced yet.
        EXPECT_EQ(office->PaymentSum(), 10000);
        EXPECT_TRUE(orders.isEmpty());
    }

    office->Connect();
    // Idle alone would not show that the order was sent, and a request alone would not show that
    // the office had settled after connecting, so both are awaited.
    ASSERT_TRUE(WaitUntil([&] { return !billRequests.isEmpty() && office->Status() == ksIdle; }, 8000));
    EXPECT_FALSE(office->UserAuthorized());
    EXPECT_EQ(office->PaymentSum(), 0);
    ASSERT_EQ(orders.size(), 1);
    EXPECT_EQ(orders[0].Summ, 10000);
    EXPECT_EQ(orders[0].UserID, kPlayerId);
    EXPECT_EQ(billRequests.size(), 1);
    EXPECT_EQ(billRequests[0].ID, orders[0].ID);
    EXPECT_EQ(billRequests[0].Summ, 10000);
    // The server sees the request before the office has stored the answer, so the confirmed state
    // needs a wait of its own.
    ASSERT_TRUE(WaitUntil([&] { return office->DataBase()->GetBillOrder(orders[0].ID).State == bosConfirmed; }, 5000));
    EXPECT_EQ(office->Status(), ksIdle);
}

INSTANTIATE_TEST_SUITE_P(Office, LinkLost, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "ScreensLogOut" : "NobodyCloses";
                         });

// An answer counts for the order it names, not for whatever payment happens to be open. If any
// confirmation ended billing, the second note below would fall outside its payment.
TEST_F(OfficeTest, AnswerToAnotherOrderLeavesThePaymentRunning)
{
    BringUp();
    PlayerIn();
    // Requests now pile up in unanswered until the test confirms them, which lets it place an
    // answer in the middle of a payment.
    autoConfirm = false;
    // A note outside a payment is an order of its own, sent at once.
    StackForced(kNote100);
    ASSERT_EQ(orders.size(), 1);
    ASSERT_TRUE(WaitUntil([&] { return unanswered.size() == 1; }, 5000));
    const BillRequest other = unanswered.takeFirst();

    ASSERT_EQ(office->OpenPayment(), 1);
    Stack(kNote500);
    Confirm(other);
    ASSERT_TRUE(WaitUntil([&] { return office->DataBase()->GetBillOrder(other.ID).State == bosConfirmed; }, 5000));
    // Leaves time for a wrongly ended payment to show; checked at once, the status could still be
    // the old one.
    PumpFor(100);
    EXPECT_EQ(office->Status(), ksBilling);
    EXPECT_EQ(office->PaymentSum(), 50000);
    Stack(kNote100);
    EXPECT_EQ(office->PaymentSum(), 60000);

    ASSERT_EQ(office->ClosePayment(), 0);
    ASSERT_TRUE(WaitUntil([&] { return unanswered.size() == 1; }, 5000));
    // 50000 and 10000 of the payment's own notes; the 10000 stacked before it opened is not
    // counted again.
    EXPECT_EQ(unanswered[0].Summ, 60000);
    EXPECT_EQ(office->Status(), ksBilling);
    Confirm(unanswered.takeFirst());
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle; }, 5000));
    // The opening 5000, the separate note and the payment, each credited once.
    EXPECT_EQ(office->Balance(), 5000 + 10000 + 60000);
}

// Where a note without an open payment goes depends on the player: with none it is kept unclaimed,
// with one logged in it becomes that player's order, and shortly after a logout it still belongs
// to the player who left.
TEST_F(OfficeTest, NotesOutsideAPaymentGoToTheirPlayerOrAreKeptUnclaimed)
{
    BringUp();
    autoConfirm = false;
    // Nobody to credit: kept for reconciliation, never sent.
    StackForced(kNote100);
    EXPECT_TRUE(orders.isEmpty());
    const QList<TLocalBillOrder> unclaimed = OrdersInState(bosUnclaimed);
    ASSERT_EQ(unclaimed.size(), 1);
    EXPECT_EQ(unclaimed[0].Summ, 10000);
    EXPECT_EQ(unclaimed[0].UserID, 0);
    EXPECT_TRUE(LogLines().contains(QStringLiteral("Unexpected bill: sum 100 rub, no authorized or recently logout user")));

    PlayerIn();
    ASSERT_EQ(office->OpenPayment(), 1);
    Stack(kNote500);
    ASSERT_EQ(office->ClosePayment(), 0);
    // Closed but unanswered: a late note is its own order at once, the payment's order keeps its sum.
    StackForced(kNote100);
    ASSERT_EQ(orders.size(), 2);
    EXPECT_EQ(orders[0].Summ, 50000);
    EXPECT_EQ(orders[1].Summ, 10000);
    EXPECT_EQ(orders[1].UserID, kPlayerId);
    // The sum is cleared by the close, and the late note does not start it again.
    EXPECT_EQ(office->PaymentSum(), 0);

    office->Logout();
    StackForced(kNote500);
    ASSERT_EQ(orders.size(), 3);
    EXPECT_EQ(orders[2].UserID, kPlayerId);
    EXPECT_EQ(orders[2].Summ, 50000);
    // The orders of 50000, 10000 and 50000 all reach the server, although the first has had no
    // answer yet.
    ASSERT_TRUE(WaitUntil([&] { return unanswered.size() == 3; }, 5000));
    // The login that followed did not claim the earlier note; it stays with user 0.
    EXPECT_EQ(OrdersInState(bosUnclaimed).size(), 1);
    EXPECT_FALSE(office->BillAcceptor()->GetEnabled());
}

} // namespace

namespace {

/// A note goes in, and the device restarts before it says where the note went.
void LoseTrackOfANote(TCCNetSimulator &sim, quint8 billType)
{
    // Holds the stacking state for several polls, so that the wait below can catch it and the
    // restart falls inside it.
    sim.StackingPolls = 5;
    ASSERT_TRUE(WaitUntil([&] { return sim.InsertNote(billType); }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return sim.State() == 0x17; }, 5000)) << "stacking";
    sim.PowerUp();
}

// Runs both decisions of the operator, found and not found. Until one is made the note stays out
// of the payment's sum, so closing that payment sends nothing.
TEST_F(OfficeTest, ANoteWhoseFateTheDeviceLostWaitsForTheOperator)
{
    BringUp();
    // Has to run out well within the 8000 allowed below for the uncertain entry to appear.
    TKioskOfficeProbe::SetEscrowReportTimeout(*office, 2500);
    PlayerIn();
    ASSERT_EQ(office->OpenPayment(), 1);
    LoseTrackOfANote(sim, kNote500);
    // Nothing is guessed: the note is neither credited nor forgotten.
    ASSERT_TRUE(WaitUntil([&] { return office->UncertainOutcomes().size() == 1; }, 8000));
    const TUncertainOutcome note = office->UncertainOutcomes()[0];
    EXPECT_EQ(note.Kind, TUncertainOutcome::Note);
    EXPECT_EQ(note.Amount, 50000);
    EXPECT_EQ(note.UserID, kPlayerId);
    EXPECT_EQ(office->PaymentSum(), 0);
    ASSERT_EQ(office->ClosePayment(), 0);
    EXPECT_TRUE(billRequests.isEmpty());
    EXPECT_FALSE(office->DispenserHeld()) << "a note holds back no payout";

    // The operator finds it in the cashbox: credited and counted.
    const quint16 counted = office->BillAcceptor()->Stat->Count;
    // Settling as found turns the uncertain row into an order under its own ID and sends it
    // without a payment being open. The second call returns false, so a repeated confirmation
    // cannot credit the note again.
    ASSERT_TRUE(office->SettleUncertainNote(note.ID, true));
    EXPECT_FALSE(office->SettleUncertainNote(note.ID, true)) << "settled once";
    ASSERT_TRUE(WaitUntil([&] { return billRequests.size() == 1; }, 5000));
    EXPECT_EQ(billRequests[0].ID, note.ID);
    EXPECT_EQ(billRequests[0].Summ, 50000);
    EXPECT_EQ(billRequests[0].UserId, kPlayerId);
    ASSERT_TRUE(WaitUntil([&] { return office->DataBase()->GetBillOrder(note.ID).State == bosConfirmed; }, 5000));
    EXPECT_EQ(office->BillAcceptor()->Stat->Count, counted + 1);
    EXPECT_TRUE(office->UncertainOutcomes().isEmpty());

    // Another one the operator does not find: kept as not found, never sent.
    ASSERT_EQ(office->OpenPayment(), 1);
    LoseTrackOfANote(sim, kNote100);
    ASSERT_TRUE(WaitUntil([&] { return office->UncertainOutcomes().size() == 1; }, 8000));
    const qint32 lost = office->UncertainOutcomes()[0].ID;
    ASSERT_TRUE(office->SettleUncertainNote(lost, false));
    // Gives an unwanted request time to arrive; the one counted below is still that of the first
    // note.
    PumpFor(300);
    EXPECT_EQ(billRequests.size(), 1);
    EXPECT_EQ(office->DataBase()->GetBillOrder(lost).State, bosNotInCashbox);
    EXPECT_EQ(office->BillAcceptor()->Stat->Count, counted + 1);
}

} // namespace

namespace {

/// A note stacks for longer than the office waits for its report: kept as
/// uncertain first, the operator perhaps settling it, then the report comes.
class LateReport : public OfficeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LateReport, SettlesTheUncertainNoteAndNeverCreditsItTwice)
{
    const bool operatorFirst = GetParam();
    BringUp();
    // Shorter than the stacking time set below, so the note is declared uncertain before its
    // report arrives.
    TKioskOfficeProbe::SetEscrowReportTimeout(*office, 300);
    PlayerIn();
    ASSERT_EQ(office->OpenPayment(), 1);
    // The operator's variant needs a longer stacking time, because the settlement and its request
    // must both happen before the report.
    sim.StackingPolls = operatorFirst ? 40 : 20;
    ASSERT_TRUE(WaitUntil([&] { return sim.InsertNote(kNote500); }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return office->UncertainOutcomes().size() == 1; }, 5000));
    const qint32 id = office->UncertainOutcomes()[0].ID;
    // Guards the premise: had the note been stacked already, the report would no longer be late.
    ASSERT_EQ(sim.State(), 0x17) << "still stacking";
    if (operatorFirst) {
        ASSERT_TRUE(office->SettleUncertainNote(id, true));
        ASSERT_TRUE(WaitUntil([&] { return billRequests.size() == 1; }, 5000));
    }
    ASSERT_TRUE(WaitUntil([&] { return sim.Stacked() == 1; }, 10000));
    PumpFor(300);
    EXPECT_TRUE(office->UncertainOutcomes().isEmpty());
    if (operatorFirst) {
        // The report finds the note settled, so it is neither announced as accepted nor added to
        // the open payment.
        EXPECT_TRUE(accepted.isEmpty()) << "credited by the operator already";
        EXPECT_EQ(office->PaymentSum(), 0);
    } else {
        EXPECT_EQ(accepted, QList<qint32>{50000});
        EXPECT_EQ(office->PaymentSum(), 50000) << "the note joins the payment it was escrowed in";
        // The reverse order is closed too: after the report has settled the note, the operator's
        // call is turned down.
        EXPECT_FALSE(office->SettleUncertainNote(id, true));
    }
    // If the report came first, this makes the order of 50000 on the note's row. If the operator
    // came first, the payment is empty and adds no order.
    ASSERT_EQ(office->ClosePayment(), 0);
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle; }, 5000));
    // A second order for the same note would be sent in this time and break the count below.
    PumpFor(300);
    ASSERT_EQ(billRequests.size(), 1) << "one order, its row the note's own";
    EXPECT_EQ(billRequests[0].ID, id);
    EXPECT_EQ(billRequests[0].Summ, 50000);
    EXPECT_EQ(office->DataBase()->GetBillOrder(id).State, bosConfirmed);
    EXPECT_TRUE(OrdersInState(bosUncertain).isEmpty());
    EXPECT_TRUE(OrdersInState(bosOpen).isEmpty());
    EXPECT_TRUE(OrdersInState(bosHeld).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Office, LateReport, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "operator_first" : "report_first");
                         });

} // namespace

namespace {

/// What the validator holds, and whether the run that stopped had recorded the note in escrow.
struct TLeftoverCase {
    const char *what;
    // Where the device has the note when the office starts; Nothing means that it reports none.
    enum { Stacked, Escrow, Nothing } device;
    bool escrowRow;
    // The recorded note is expected to end as a confirmed order. No case sets this together with
    // uncertain, since a note is either credited or left to the operator.
    bool credited;
    bool uncertain;
};

// GoogleTest finds this by argument type and prints the case name in place of the raw bytes of the
// struct.
void PrintTo(const TLeftoverCase &c, std::ostream *os) { *os << c.what; }

class LeftoverNote : public OfficeTest, public ::testing::WithParamInterface<TLeftoverCase> {};

TEST_P(LeftoverNote, IsSettledAtTheNextStartFromWhatTheDeviceSays)
{
    const TLeftoverCase c = GetParam();
    // The run that stopped: its database with the note's escrow row, or without one.
    qint32 escrowId = 0;
    if (c.escrowRow) {
        // The block ends the life of this database object before the office starts on the same
        // directory.
        TDataBaseMan db(dir.path());
        escrowId = TBillNoteStore().Escrow(kPlayerId, 50000, 0);
    }
    // The device must hold the note before the office starts, as the outcome is decided during
    // startup.
    if (c.device == TLeftoverCase::Stacked)
        sim.ForceStacked(kNote500);
    else if (c.device == TLeftoverCase::Escrow)
        sim.ForceEscrow(kNote500);
    BringUp();
    PlayerIn();
    PumpFor(300);
    EXPECT_EQ(sim.CountOf(0x35), 0) << "nothing of an earlier run is stacked now";
    if (c.device == TLeftoverCase::Stacked) {
        EXPECT_EQ(sim.Stacked(), 1) << "the report is acknowledged";
    }
    if (c.device == TLeftoverCase::Escrow) {
        EXPECT_EQ(sim.Returned(), 1) << "the note goes back to the player";
    }
    // Escrow is only a passing state: whatever the device says, no row may remain in it after the
    // start.
    EXPECT_TRUE(OrdersInState(bosEscrow).isEmpty());
    if (c.credited) {
        ASSERT_TRUE(WaitUntil([&] { return office->DataBase()->GetBillOrder(escrowId).State == bosConfirmed; }, 8000));
        // The note's own row, and no other: an order the kiosk sent again as the
        // terminal logged in, before its answer, is the same order.
        ASSERT_FALSE(billRequests.isEmpty());
        for (const BillRequest &request : billRequests) {
            EXPECT_EQ(request.ID, escrowId);
            EXPECT_EQ(request.Summ, 50000);
        }
        EXPECT_TRUE(OrdersInState(bosOpen).isEmpty());
    } else {
        // A stacked note without an escrow row also lands here: it counts as booked by the earlier
        // run, and a new order would credit it twice.
        EXPECT_TRUE(billRequests.isEmpty());
    }
    const QList<TUncertainOutcome> open = office->UncertainOutcomes();
    ASSERT_EQ(open.size(), c.uncertain ? 1 : 0);
    if (c.uncertain) {
        EXPECT_EQ(open[0].ID, escrowId);
        EXPECT_EQ(open[0].Amount, 50000);
    }
}

// The row and the device decide together. Stacked with a row is credited, stacked without one is
// ignored, a note in escrow is returned, and a row for which the device reports nothing becomes
// uncertain.
INSTANTIATE_TEST_SUITE_P(
    Office, LeftoverNote,
    ::testing::Values(TLeftoverCase{"stacked_and_recorded", TLeftoverCase::Stacked, true, true, false},
                      TLeftoverCase{"stacked_and_already_booked", TLeftoverCase::Stacked, false, false, false},
                      TLeftoverCase{"in_escrow", TLeftoverCase::Escrow, true, false, false},
                      TLeftoverCase{"not_reported", TLeftoverCase::Nothing, true, false, true}),
    [](const auto &info) { return std::string(info.param.what); });

} // namespace
