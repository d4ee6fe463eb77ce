// Cash and PIN payouts through the real link, database and Puloon driver:
// the server's permission, the dispenser's result, the server's confirmation,
// refusals, limits, partial and failed payouts, and payouts that outlive the link.
#include "DataBaseMan.h"
#include "EventWait.h"
#include "IOManage.h"
#include "OfficeAnswers.h"
#include "PayoutFixture.h"
#include "ServerPackets.h"

#include <QFile>

namespace {

// Both payouts run in the same office, so each row compares how far the simulator's counters
// moved, not their totals. Amounts are in hundredths of the dispenser's unit: 30000 asks for 300
// units, three notes of 100, and 70000 for 700 units, two notes of 100 and one of 500.
TEST_F(PayoutTest, PayoutsPermittedDispensedAndConfirmed)
{
    BringUpWithPlayer(200000);
    struct Case {
        qint32 amount;
        int paid;     // units the dispenser hands out
        int from0;    // notes taken from each cassette
        int from1;
    };
    const QList<Case> cases = {
        {30000, 300, 3, 0},
        {70000, 700, 2, 1}, // split over both cassettes
    };
    qint32 expectBalance = 200000;
    for (const Case &c : cases) {
        const int before0 = disp.Cassettes[0].Exited;
        const int before1 = disp.Cassettes[1].Exited;
        const int paidBefore = disp.PaidAmount();
        // The statuses of the login and of the previous row would otherwise precede this payout's
        // and break the exact comparison below.
        statuses.clear();
        PayOut(c.amount);
        // The new balance comes from the server's answer to the pay result, which can arrive after
        // PayOut has returned.
        ASSERT_TRUE(WaitUntil([&] { return office->Balance() == expectBalance - c.amount; }, 5000)) << c.amount;
        expectBalance -= c.amount;
        EXPECT_EQ(disp.PaidAmount() - paidBefore, c.paid);
        EXPECT_EQ(disp.Cassettes[0].Exited - before0, c.from0);
        EXPECT_EQ(disp.Cassettes[1].Exited - before1, c.from1);
        EXPECT_EQ(payoutsDone.last(), (std::pair<qint32, qint32>{c.amount, c.amount}));
        const PayRequest request = payRequests.last();
        EXPECT_EQ(request.Summ, c.amount);
        EXPECT_EQ(request.UserId, kPlayerId);
        const PayResult result = payResults.last();
        // One order ID ties together the permission request, the pay result and the database row
        // read below.
        EXPECT_EQ(result.ID, request.ID);
        EXPECT_EQ(result.Paid, c.amount);
        EXPECT_EQ(result.ErrorCode, 0);
        EXPECT_GT(result.GlobalOrderID, 0);
        const TLocalPayOrder stored = office->DataBase()->GetPayOrder(request.ID);
        EXPECT_EQ(stored.State, posConfirmed);
        EXPECT_EQ(stored.PayedSumm, c.amount);
        EXPECT_EQ(payOrders.last().ID, request.ID);
        // The whole list is compared, so a skipped, repeated or extra status fails as well as a
        // wrong one.
        EXPECT_EQ(statuses, (QList<TKioskStatus>{ksWaitDispense, ksDispensing, ksIdle}));
        EXPECT_EQ(office->CurrentPayOrder().ID, -1);
    }
    EXPECT_TRUE(dispenseErrors.isEmpty());
}

// Here the payout takes the whole 30000, and the login reply carries the auto-logout flag, so the
// office itself must log the player out once the balance reaches zero.
TEST_F(PayoutTest, PayoutThatEmptiesTheAccountLogsAnAutoLogoutPlayerOut)
{
    BringUpWithPlayer(30000);
    // BringUpWithPlayer has already logged the player in with the ordinary reply. The flag comes
    // with a login reply, so the player has to leave and log in again to get it.
    office->Logout();
    QByteArray reply = LoginReply(kPlayerId, 30000, QStringLiteral("player7"));
    reply[108] = 1; // log out when a payout leaves nothing
    OfficeAnswers::Answer(server, PacketTypes::UserLogin, reply);
    PlayerIn();
    int logouts = 0;
    office->OnLogout = [&](TKioskOffice *) { ++logouts; };
    PayOut(30000);
    ASSERT_TRUE(WaitUntil([&] { return logouts == 1; }, 5000));
    EXPECT_FALSE(office->UserAuthorized());
    EXPECT_EQ(disp.PaidAmount(), 300);
}

// CanPayOut has several reasons to refuse, and the player sees one of them. The cases put the
// office into states where more than one applies, to fix which is tested first.
TEST_F(PayoutTest, RefusalsInTheirOrder)
{
    BringUpWithPlayer(3000000);
    int reason = -1;
    qint32 amount = 0;
    // CanPayOut may lower the amount it is given, so the asked value is copied into a variable
    // first. Reason 0 must go together with a true result, and a lowered value of -1 leaves the
    // amount unchecked.
    const auto check = [&](qint32 asked, int expected, qint32 lowered = -1) {
        amount = asked;
        const bool possible = office->CanPayOut(amount, reason);
        EXPECT_EQ(reason, expected) << asked;
        EXPECT_EQ(possible, expected == 0) << asked;
        if (lowered >= 0) {
            EXPECT_EQ(amount, lowered) << asked;
        }
    };
    check(3000100, TKioskOffice::ReasonOverBalance);
    // The status alone is enough for this refusal: no order was started here.
    office->SetStatus(ksDispensing);
    check(10000, TKioskOffice::ReasonPayoutRunning);
    check(9000000, TKioskOffice::ReasonOverBalance); // the balance comes before the status
    office->SetStatus(ksIdle);
    check(10050, 0, 10000);               // whole notes
    check(2000000, 0, 1000000);           // lowered to the payout limit
    check(0, TKioskOffice::ReasonBelowSmallestNote);  // nothing to pay
    check(50, TKioskOffice::ReasonBelowSmallestNote); // lowered to nothing by the notes

    // The window of the payout limit: 7,000 paid of 10,000 lowers 5,000 to 3,000.
    TLocalPayOrder paid = office->DataBase()->CreatePayOrder(kPlayerId, 700000);
    // These orders go straight into the database and not through the office, so the limit has to
    // be worked out from the stored rows.
    office->DataBase()->AllowPayOrder(paid.ID, 1);
    office->DataBase()->MarkPayOrderPaid(paid.ID, 700000);
    check(500000, 0, 300000);
    // With this order 700000 + 295000 = 995000 of the 1000000 is used. The 5000 left is half of
    // the smallest note, 10000, and rounds down to nothing.
    paid = office->DataBase()->CreatePayOrder(kPlayerId, 295000);
    office->DataBase()->AllowPayOrder(paid.ID, 2);
    office->DataBase()->MarkPayOrderPaid(paid.ID, 295000);
    check(500000, TKioskOffice::ReasonOverLimit); // 50 left, the smallest note is 100

    // The dispenser's own reasons come through as they are.
    office->Dispenser()->Block();
    // The dispenser's codes share the reason variable with the office's own reasons, so the two
    // ranges must not overlap.
    check(10000, cdBlocked);

    office->Logout();
    // The dispenser is still blocked here, so this also shows that the missing player is found
    // before the dispenser is asked.
    check(10000, TKioskOffice::ReasonNoPlayer);
    QString text;
    TKioskOffice::PayOutReasonText(TKioskOffice::ReasonOverLimit, text);
    EXPECT_EQ(text, QStringLiteral("Вы превысили лимит выдачи средств, попробуйте позже"));
    // A code outside the known ones still gives a text to show.
    TKioskOffice::PayOutReasonText(77, text);
    EXPECT_EQ(text, QStringLiteral("Неизвестный код причины"));
}

// A refused order ends in the office's own database: the row becomes declined, no pay result is
// sent, and the dispenser is not used.
TEST_F(PayoutTest, ServerRefusalClosesTheOrderWithoutPaying)
{
    BringUpWithPlayer();
    // Set before the payout starts, because the test server answers the permission request
    // according to it.
    permission = TPermission::Deny;
    office->StartPayOut(20000);
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle; }, 5000));
    // The order's ID is taken from the request the server received, since StartPayOut does not
    // hand it to the test.
    EXPECT_EQ(office->DataBase()->GetPayOrder(payRequests.last().ID).State, posDeclined);
    EXPECT_EQ(disp.PaidAmount(), 0);
    EXPECT_TRUE(payResults.isEmpty());
    EXPECT_FALSE(office->PayoutRunning());
}

// The dispenser runs out midway. The result, the stored row and the balance must all follow the
// cash that came out and not the amount asked for.
TEST_F(PayoutTest, PartialPayoutReportsWhatWasPaid)
{
    BringUpWithPlayer();
    // Only the simulator's count is lowered, so the driver still plans three notes from this
    // cassette and learns of the shortage from the device.
    disp.Cassettes[0].Notes = 2; // the driver believes in 50
    PayOut(30000);
    ASSERT_TRUE(WaitUntil([&] { return !payResults.isEmpty(); }, 5000));
    const int paidUnits = disp.PaidAmount();
    // Both bounds are asserted because a full or an empty payout would make the checks below
    // meaningless.
    ASSERT_GT(paidUnits, 0);
    ASSERT_LT(paidUnits, 300);
    // Units are turned back into hundredths: 200 units paid would be reported as 20000 and leave a
    // balance of 80000.
    EXPECT_EQ(payResults.last().Paid, paidUnits * 100);
    const TLocalPayOrder stored = office->DataBase()->GetPayOrder(payRequests.last().ID);
    EXPECT_EQ(stored.PayedSumm, paidUnits * 100);
    EXPECT_EQ(office->Status(), ksIdle);
    ASSERT_TRUE(WaitUntil([&] { return office->Balance() == 100000 - paidUnits * 100; }, 5000));
}

// A dead device during a payout has four effects: the order fails with an error code, the server
// is told that 0 was paid, the dispenser is blocked as the INI option asks, and an alert is sent.
TEST_F(PayoutTest, DispenserFaultFailsReportsBlocksAndAlerts)
{
    // Written before the office is brought up, so that it starts with the option set.
    WriteDispenserIni(QStringLiteral("LockDispenserOnError=1\r\n"));
    BringUpWithPlayer();
    int reason = -1;
    qint32 amount = 30000;
    ASSERT_TRUE(office->CanPayOut(amount, reason));
    // Set after the check, so that the silence falls on the payout itself.
    disp.SilentRequests = 50; // the device stops answering
    office->StartPayOut(amount);
    // The wait is longer than elsewhere because the error comes only after the driver has given up
    // on the silent device.
    ASSERT_TRUE(WaitUntil([&] { return !dispenseErrors.isEmpty(); }, 15000));
    ASSERT_EQ(dispenseErrors.size(), 1);
    // The error callback reports the amount asked for in the dispenser's units: 30000 / 100 = 300.
    EXPECT_EQ(dispenseErrors[0], 300);
    EXPECT_EQ(office->Status(), ksIdle);
    const TLocalPayOrder stored = office->DataBase()->GetPayOrder(payRequests.last().ID);
    EXPECT_GE(stored.State, posDeclined); // failed, then settled by the server's answer
    // Reserved1 keeps the error code of a failed order, which is also what a replay would send as
    // ErrorCode.
    EXPECT_NE(stored.Reserved1, 0);
    ASSERT_TRUE(WaitUntil([&] { return !payResults.isEmpty(); }, 5000));
    EXPECT_NE(payResults.last().ErrorCode, 0);
    EXPECT_EQ(payResults.last().Paid, 0);
    EXPECT_TRUE(office->Dispenser()->GetBlocked());
    ASSERT_TRUE(WaitUntil([&] { return !OfficeAnswers::Sent(server, PacketTypes::Alert, 1).isEmpty(); }, 5000));
    const TPacketReader alert(OfficeAnswers::Sent(server, PacketTypes::Alert, 1).last().Body);
    EXPECT_EQ(alert.U8(4), 4);
    EXPECT_EQ(alert.I32(220), 0);
    // A fault outside a payout is only logged.
    office->DispenserError(office->Dispenser(), 0x45, 0x35);
    EXPECT_EQ(dispenseErrors.size(), 1);
}

// The order is permitted by the server but refused by the driver before any note moves. The payout
// has to end at once, as there is no device answer to wait for.
TEST_F(PayoutTest, ImmediateRefusalOfTheDispenserEndsThePayout)
{
    BringUpWithPlayer();
    Load(0, 0, 0); // no nominal: the driver refuses at once
    Load(1, 0, 0);
    // CanPayOut is left out on purpose, so the refusal has to come from the driver after the
    // permission.
    office->StartPayOut(30000);
    ASSERT_TRUE(WaitUntil([&] { return !dispenseErrors.isEmpty(); }, 5000));
    EXPECT_EQ(office->Status(), ksIdle);
    EXPECT_FALSE(office->PayoutRunning());
    const TLocalPayOrder stored = office->DataBase()->GetPayOrder(payRequests.last().ID);
    EXPECT_GE(stored.State, posDeclined);
    ASSERT_TRUE(WaitUntil([&] { return !payResults.isEmpty(); }, 5000));
    // A refusal by the driver itself is reported as a negative code; the test relies on the sign
    // and not on the value.
    EXPECT_LT(payResults.last().ErrorCode, 0);
    EXPECT_EQ(disp.PaidAmount(), 0);
}

// StartPayOut does not apply the limit that CanPayOut lowers amounts to, so 7000000 gets as far as
// the dispenser step and fails there. The office must still return to idle and report 0 paid.
TEST_F(PayoutTest, FailureBeforeTheDispenserIsCalledEndsThePayout)
{
    // The balance covers the amount, so the failure cannot come from the account.
    BringUpWithPlayer(8000000);
    office->StartPayOut(7000000); // 70000 units: more than one command can carry
    ASSERT_TRUE(WaitUntil([&] { return !dispenseErrors.isEmpty(); }, 5000));
    EXPECT_EQ(dispenseErrors[0], 70000);
    EXPECT_EQ(office->Status(), ksIdle);
    EXPECT_FALSE(office->PayoutRunning());
    ASSERT_TRUE(WaitUntil([&] { return !payResults.isEmpty(); }, 5000));
    EXPECT_NE(payResults.last().ErrorCode, 0);
    EXPECT_EQ(payResults.last().Paid, 0);
    EXPECT_EQ(disp.PaidAmount(), 0);
}

// A permission is matched by the order ID it carries, not by whichever payout is waiting. Here one
// arrives for an older open order while another order is running.
TEST_F(PayoutTest, PermissionIsMatchedToItsOrderAndNeverPaysMoreThanAsked)
{
    BringUpWithPlayer();
    // Held requests stay unanswered until AnswerPermission is called, which lets the test choose
    // the order of the answers.
    permission = TPermission::Hold;
    // An order of an earlier attempt, still open.
    const TLocalPayOrder stale = office->DataBase()->CreatePayOrder(kPlayerId, 40000);
    office->StartPayOut(20000);
    ASSERT_TRUE(WaitUntil([&] { return heldPermissions.size() == 1; }, 5000));
    const PayRequest running = heldPermissions[0];

    // A permission for the stale order is booked there, as paid 0.
    AnswerPermission(running, true, 40000, stale.ID);
    // The row may already be past posPaid when it is looked at, because the server's answer to its
    // result moves it on; hence the comparison with at least.
    ASSERT_TRUE(WaitUntil([&] { return office->DataBase()->GetPayOrder(stale.ID).State >= posPaid; }, 5000));
    EXPECT_EQ(office->DataBase()->GetPayOrder(stale.ID).PayedSumm, 0);
    // The waiting payout must not be touched by the other order's permission: its status, its row
    // and the dispenser are as before.
    EXPECT_EQ(office->Status(), ksWaitDispense);
    EXPECT_EQ(office->DataBase()->GetPayOrder(running.ID).State, posOpen);
    EXPECT_EQ(disp.PaidAmount(), 0);

    // The running one's permission for more than was asked pays what was asked.
    AnswerPermission(running, true, 90000);
    ASSERT_TRUE(WaitUntil([&] { return !payoutsDone.isEmpty(); }, 10000));
    // 20000 / 100 = 200 units, although the server allowed 90000.
    EXPECT_EQ(disp.PaidAmount(), 200);
    EXPECT_EQ(payoutsDone.last(), (std::pair<qint32, qint32>{20000, 20000}));
}

// The dispenser goes on paying while the link is down. The order must stay with it until it
// finishes, and its result then goes out once over the new link.
TEST_F(PayoutTest, LinkLostWhileDispensingLeavesTheResultToTheDispenser)
{
    BringUpWithPlayer();
    // The slow replies keep the dispenser busy long enough for the link to be lost and logged in
    // again.
    disp.ReplyDelayMs = 1500;
    int reason = 0;
    qint32 amount = 30000;
    ASSERT_TRUE(office->CanPayOut(amount, reason));
    office->StartPayOut(amount);
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksDispensing; }, 5000));
    server.CloseMain();
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksOffline; }, 5000));
    office->Connect();
    // The replay of the new login leaves the running order alone.
    ASSERT_TRUE(WaitUntil([&] { return office->IsTerminalAuthorized() && office->Status() != ksOffline; }, 8000));
    // The new login restores the dispensing status and not idle, because the payout is still
    // running.
    EXPECT_EQ(office->Status(), ksDispensing);
    EXPECT_TRUE(office->PayoutRunning());
    amount = 10000;
    EXPECT_FALSE(office->CanPayOut(amount, reason)); // the player logged out with the link
    ASSERT_TRUE(WaitUntil([&] { return !payoutsDone.isEmpty(); }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return !payResults.isEmpty(); }, 5000));
    // A second result would mean that the replay at login had also reported the order the
    // dispenser was still working on.
    EXPECT_EQ(payResults.size(), 1);
    EXPECT_EQ(payResults.last().Paid, 30000);
    EXPECT_EQ(payResults.last().ErrorCode, 0);
    EXPECT_EQ(disp.PaidAmount(), 300);
    ASSERT_TRUE(WaitUntil([&] { return office->DataBase()->GetPayOrder(payRequests.last().ID).State == posConfirmed; }, 5000));
}

// A PIN payout takes the balance as it is, so 54300 is ordered in full without rounding to notes.
TEST_F(PayoutTest, PinPayoutOfTheWholeBalance)
{
    BringUpWithPlayer(54300);
    office->CreatePinPayOutOrder(QStringLiteral("+79161234567"));
    ASSERT_TRUE(WaitUntil([&] { return pinOrders.size() == 1; }, 5000));
    ASSERT_EQ(pinRequests.size(), 1);
    const TPacketReader request(pinRequests[0]);
    EXPECT_EQ(request.I32(4), kPlayerId);
    // The first text takes a length byte and 20 characters from offset 8, so the next begins at 8
    // + 21 = 29.
    EXPECT_EQ(request.ShortString(8, 20), "+79161234567");
    EXPECT_EQ(request.ShortString(29, 20), "+70000000001");
    EXPECT_EQ(pinOrders[0].State, ppsConfirmed);
    // The PIN is a 64-bit number; these twelve digits would not fit into 32 bits.
    EXPECT_EQ(pinOrders[0].Pin, 123456789012LL);
    EXPECT_EQ(pinOrders[0].QuerySumm, 54300);
    EXPECT_EQ(office->Balance(), 0);
    EXPECT_EQ(office->Status(), ksIdle);
    // With nothing left nothing is ordered.
    office->CreatePinPayOutOrder(QStringLiteral("+79161234567"));
    EXPECT_EQ(office->Status(), ksIdle);
    EXPECT_EQ(pinRequests.size(), 1);
    // The PIN is as good as cash, so neither it nor the word "secret" may appear in the log.
    for (const QString &line : LogLines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("123456789012"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
    }
}

TEST_F(PayoutTest, PinPayoutReplyWithoutSuccessConfirmsNothing)
{
    BringUpWithPlayer(54300);
    pinSuccess = 0;
    office->CreatePinPayOutOrder(QStringLiteral("+79161234567"));
    // Idle alone could already hold before the request was sent, so both conditions are needed.
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle && pinRequests.size() == 1; }, 5000));
    EXPECT_TRUE(pinOrders.isEmpty());
    EXPECT_EQ(office->Balance(), 54300);
    TLocalPinPayOutOrder open;
    // The order stays open with its amount, and an open PIN order is sent again by the replay
    // after the terminal login.
    ASSERT_TRUE(office->DataBase()->FirstPinPayOutOrder(ppsOpen, open));
    EXPECT_EQ(open.QuerySumm, 54300);
}

// A negative balance must not become an order for a negative amount.
TEST_F(PayoutTest, PinPayoutOfADebtOrdersNothing)
{
    BringUpWithPlayer(-5000);
    ASSERT_EQ(office->Balance(), -5000);
    EXPECT_NO_THROW(office->CreatePinPayOutOrder(QStringLiteral("+79161234567")));
    EXPECT_EQ(office->Status(), ksIdle);
    TLocalPinPayOutOrder open;
    // No row may be left behind either, as the next login would send it to the server.
    EXPECT_FALSE(office->DataBase()->FirstPinPayOutOrder(ppsOpen, open));
    // Lets a request that is already queued go out, so that the empty list below means something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(pinRequests.isEmpty());
}

// The same rule for cash: a negative amount leaves no order, no running payout and no request.
TEST_F(PayoutTest, PayoutBelowNothingOrdersNothing)
{
    BringUpWithPlayer();
    EXPECT_NO_THROW(office->StartPayOut(-100));
    EXPECT_EQ(office->Status(), ksIdle);
    EXPECT_FALSE(office->PayoutRunning());
    TLocalPayOrder open;
    EXPECT_FALSE(office->DataBase()->FirstPayOrder(posOpen, open));
    QCoreApplication::processEvents();
    EXPECT_TRUE(payRequests.isEmpty());
}

} // namespace
