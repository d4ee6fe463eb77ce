/*
 * Drives bill, pay and PIN payout orders through their states and checks what each move writes,
 * which moves are refused and with what text. Refusals are compared word for word through
 * RaisedText, so changing a message in the manager breaks these tests. The last two tests cover
 * the scans over one state and the sum paid to a player within a time window. Orders reach their
 * states through the manager's own moves; raw SQL is used just once, to make a payout look older.
 */
#include "DataBaseFixture.h"

#include "DayCountTime.h"

#include <functional>

namespace {

/// Runs F and gives the EDataBaseMan text it raised ("" when none).
QString RaisedText(const std::function<void()> &f)
{
    // An exception of an unrelated type passes through and fails the test instead of being taken
    // for "no refusal".
    try {
        f();
    } catch (const EDataBaseMan &e) {
        return e.Message();
    }
    return {};
}

double Now() { return ToDayCount(QDateTime::currentDateTime()); }
constexpr double TwoSeconds = 2.0 / 86400;

} // namespace

TEST_F(DataBaseTest, BillOrderMovesAndRefusals)
{
    TDataBaseMan &db = Open();
    const TLocalBillOrder made = db.CreateBillOrder(77, 150000);
    EXPECT_GT(made.ID, 0);
    EXPECT_EQ(made.UserID, 77);
    EXPECT_EQ(made.Summ, 150000);
    EXPECT_EQ(made.State, bosOpen);
    EXPECT_EQ(made.GlobalOrderID, 0);
    EXPECT_NEAR(made.Created, Now(), TwoSeconds);
    EXPECT_EQ(made.Created, made.Modified);

    db.ConfirmBillOrder(made.ID, 9001);
    TLocalBillOrder got = db.GetBillOrder(made.ID);
    EXPECT_EQ(got.State, bosConfirmed);
    EXPECT_EQ(got.GlobalOrderID, 9001);
    // Repeating a confirmation is refused even with the same server number; it does not count as a
    // harmless repeat.
    EXPECT_EQ(RaisedText([&] { db.ConfirmBillOrder(made.ID, 9001); }),
              QString("Bill order not opened (confirm #%1)").arg(made.ID));
    EXPECT_EQ(RaisedText([&] { db.FailBillOrder(made.ID, 1, 0); }),
              QString("Bill order not opened (fail #%1)").arg(made.ID));

    // A positive code confirms; 0 or a negative one keeps it open with the server's number.
    const struct {
        qint8 code;
        int state;
    } fails[] = {{5, bosConfirmed}, {1, bosConfirmed}, {127, bosConfirmed}, {0, bosOpen}, {-1, bosOpen}, {-128, bosOpen}};
    for (const auto &c : fails) {
        const qint32 id = db.CreateBillOrder(1, 100).ID;
        // Adding the code gives each case its own server number, for example 505 for code 5 and
        // 372 for -128, so a value left from another case cannot match.
        db.FailBillOrder(id, 500 + c.code, c.code);
        got = db.GetBillOrder(id);
        EXPECT_EQ(got.State, c.state) << int(c.code);
        EXPECT_EQ(got.GlobalOrderID, 500 + c.code) << int(c.code);
    }

    EXPECT_EQ(RaisedText([&] { db.ConfirmBillOrder(99999, 1); }), "Bill order not found (confirm #99999)");
    EXPECT_EQ(RaisedText([&] { db.FailBillOrder(99999, 1, 0); }), "Bill order not found (fail #99999)");
    // A positive code is refused in the words of a confirmation, while code 0 above is refused as
    // a failure.
    EXPECT_EQ(RaisedText([&] { db.FailBillOrder(99999, 1, 3); }), "Bill order not found (confirm #99999)");
    const TLocalBillOrder none = db.GetBillOrder(99999);
    // A missing bill order comes back as a record filled with -1. The pay and PIN getters raise an
    // error instead.
    EXPECT_EQ(none.ID, -1);
    EXPECT_EQ(none.UserID, -1);
}

TEST_F(DataBaseTest, PayOrderMovesFromEveryState)
{
    TDataBaseMan &db = Open();
    // An order brought into State by permitted moves.
    auto orderIn = [&](int state) {
        // The steps build on each other: for posPaid the order is allowed and then marked paid,
        // and for posConfirmed it is confirmed as well. Declined and failed orders come straight
        // from the open state. The range tests rely on allowed, paid and confirmed being
        // consecutive numbers.
        const qint32 id = db.CreatePayOrder(5, 3000).ID;
        if (state == posDeclined)
            db.DeclinePayOrder(id);
        if (state == posFailed)
            db.FailPayOrder(id, 7);
        if (state >= posAllowed && state <= posConfirmed)
            db.AllowPayOrder(id, 40 + id);
        if (state >= posPaid && state <= posConfirmed)
            db.MarkPayOrderPaid(id, 2000);
        if (state == posConfirmed)
            db.ConfirmPayOrder(id);
        EXPECT_EQ(db.GetPayOrder(id).State, state);
        return id;
    };
    // Each row names a move, the states it may start from, the state it leads to and the refusal
    // text for the other states. Decline is permitted from all of them, so its text is empty. Fail
    // is also permitted from open and allowed orders, although its refusal speaks of "not payed".
    const struct {
        const char *step;
        std::function<void(qint32)> op;
        QList<int> from;  // states the move is permitted from
        int to;
        const char *refusal;
    } moves[] = {
        {"allow", [&](qint32 id) { db.AllowPayOrder(id, 1234); }, {0}, posAllowed, "Pay order not opened (allow #%1)"},
        {"pay", [&](qint32 id) { db.MarkPayOrderPaid(id, 2500); }, {1}, posPaid, "Pay order not allowed (pay #%1)"},
        {"confirm", [&](qint32 id) { db.ConfirmPayOrder(id); }, {2}, posConfirmed, "Pay order not payed (confirm #%1)"},
        {"decline", [&](qint32 id) { db.DeclinePayOrder(id); }, {0, 1, 2, 3, 4, 5}, posDeclined, ""},
        {"fail", [&](qint32 id) { db.FailPayOrder(id, 257); }, {0, 1, 2}, posFailed, "Pay order not payed (fail #%1)"},
    };
    for (const auto &m : moves)
        for (int state = posOpen; state <= posFailed; ++state) {
            // Each combination gets a new order, since a permitted move would spoil the starting
            // state for the next one.
            const qint32 id = orderIn(state);
            const TLocalPayOrder before = db.GetPayOrder(id);
            const QString raised = RaisedText([&] { m.op(id); });
            const TLocalPayOrder after = db.GetPayOrder(id);
            if (m.from.contains(state)) {
                EXPECT_EQ(raised, "") << m.step << " from " << state;
                EXPECT_EQ(after.State, m.to) << m.step << " from " << state;
            } else {
                EXPECT_EQ(raised, QString(m.refusal).arg(id)) << m.step << " from " << state;
                EXPECT_EQ(after.State, before.State) << m.step << " from " << state;
                // A refused move must not touch the time either, because PaidSumSince selects
                // payouts by Modified.
                EXPECT_EQ(after.Modified, before.Modified);
            }
        }

    // What the moves write.
    const qint32 id = orderIn(posOpen);
    db.AllowPayOrder(id, 4321);
    db.MarkPayOrderPaid(id, 2900);
    TLocalPayOrder paid = db.GetPayOrder(id);
    EXPECT_EQ(paid.GlobalOrderID, 4321);
    EXPECT_EQ(paid.QuerySumm, 3000);
    EXPECT_EQ(paid.PayedSumm, 2900);
    // The code is kept signed in Reserved1 but logged as unsigned: -1 becomes 4294967295, that is
    // 2^32 - 1.
    db.FailPayOrder(id, -1);
    EXPECT_EQ(db.GetPayOrder(id).Reserved1, -1);
    EXPECT_TRUE(LogLines().contains(QString("Fail order #%1 with error #4294967295").arg(id)));

    // For a number that does not exist, decline answers with the word "confirm"; the other moves
    // use their own names.
    for (const auto &m : moves)
        EXPECT_EQ(RaisedText([&] { m.op(88888); }),
                  QString("Pay order not found (%1 #88888)").arg(m.step == QString("decline") ? "confirm" : m.step));
    EXPECT_EQ(RaisedText([&] { db.GetPayOrder(88888); }), "Can't allow pay order #88888");
}

TEST_F(DataBaseTest, PinPayOutOrderMoves)
{
    TDataBaseMan &db = Open();
    const TLocalPinPayOutOrder made = db.CreatePinPayOutOrder(12, 50000, "+79161234567");
    EXPECT_GE(made.ID, 56); // the table's numbers start at 56
    EXPECT_EQ(made.State, ppsOpen);
    EXPECT_EQ(made.QuerySumm, 50000);
    EXPECT_EQ(made.Phone, "+79161234567");
    EXPECT_EQ(made.Pin, 0);
    EXPECT_NEAR(made.Created, Now(), TwoSeconds);

    const qint64 pin = 9223372036854775807LL; // the widest PIN comes back unchanged
    db.ConfirmPinPayOutOrder(made.ID, 777, pin, 49000);
    const TLocalPinPayOutOrder got = db.GetPinPayOutOrder(made.ID);
    EXPECT_EQ(got.State, ppsConfirmed);
    EXPECT_EQ(got.GlobalOrderID, 777);
    // Confirming replaces the requested 50000 with the confirmed 49000 in the same field.
    EXPECT_EQ(got.QuerySumm, 49000);
    EXPECT_EQ(got.Pin, pin);
    EXPECT_EQ(RaisedText([&] { db.ConfirmPinPayOutOrder(made.ID, 1, 1, 1); }),
              QString("PinPayOut order not opened (confirm #%1)").arg(made.ID));
    // Numbering starts at 56, so 5 can never belong to an order.
    EXPECT_EQ(RaisedText([&] { db.ConfirmPinPayOutOrder(5, 1, 1, 1); }), "PinPayOut order not found (confirm #5)");
    EXPECT_EQ(RaisedText([&] { db.GetPinPayOutOrder(5); }), "Can't allow pay order #5");
}

TEST_F(DataBaseTest, ScansVisitOneStateInIdOrder)
{
    TDataBaseMan &db = Open();
    QList<qint32> bills, pays, pins;
    for (int i = 0; i < 6; ++i) {
        const qint32 b = db.CreateBillOrder(1, 100 + i).ID;
        const qint32 p = db.CreatePayOrder(1, 100 + i).ID;
        const qint32 n = db.CreatePinPayOutOrder(1, 100 + i, "1").ID;
        // Orders 1, 3 and 5 move on and 0, 2 and 4 stay open, so a scan has to skip a row between
        // matches.
        if (i % 2) { // every other order leaves the open state
            db.ConfirmBillOrder(b, i);
            db.AllowPayOrder(p, i);
            db.ConfirmPinPayOutOrder(n, i, i, 100 + i);
        } else {
            bills << b;
            pays << p;
            pins << n;
        }
    }
    // Only the first step is given a state; the following ones take just the record, so a scan
    // must run to its end before another of the same kind begins.
    auto scan = [](auto first, auto next, auto &record) {
        QList<qint32> ids;
        for (bool more = first(record); more; more = next(record))
            ids << record.ID;
        return ids;
    };
    TLocalBillOrder b;
    EXPECT_EQ(scan([&](auto &r) { return db.FirstBillOrder(bosOpen, r); }, [&](auto &r) { return db.NextBillOrder(r); }, b),
              bills);
    TLocalPayOrder p;
    EXPECT_EQ(scan([&](auto &r) { return db.FirstPayOrder(posOpen, r); }, [&](auto &r) { return db.NextPayOrder(r); }, p),
              pays);
    TLocalPinPayOutOrder n;
    EXPECT_EQ(scan([&](auto &r) { return db.FirstPinPayOutOrder(ppsOpen, r); },
                   [&](auto &r) { return db.NextPinPayOutOrder(r); }, n),
              pins);
    EXPECT_EQ(scan([&](auto &r) { return db.FirstPayOrder(posAllowed, r); }, [&](auto &r) { return db.NextPayOrder(r); }, p)
                  .size(),
              3);
    // With no matching order the first step already returns false.
    EXPECT_FALSE(db.FirstPayOrder(posConfirmed, p));
}

TEST_F(DataBaseTest, PaidSumSinceCountsEveryPayoutInTheWindow)
{
    TDataBaseMan &db = Open();
    // The order goes through every step up to paid, and its id doubles as the server number.
    auto paid = [&](qint32 user, qint32 amount) {
        const qint32 id = db.CreatePayOrder(user, amount).ID;
        db.AllowPayOrder(id, id);
        db.MarkPayOrderPaid(id, amount);
        return id;
    };
    paid(1, 100);                      // paid
    db.ConfirmPayOrder(paid(1, 200));  // confirmed
    db.DeclinePayOrder(paid(1, 400));  // declined after paying: the money is out all the same
    db.FailPayOrder(paid(1, 800), 3);  // failed after paying
    db.AllowPayOrder(db.CreatePayOrder(1, 5000).ID, 9); // allowed, nothing paid
    paid(2, 1600);                     // another player
    const qint32 old = paid(1, 3200);  // paid before the window
    // The window goes by Modified, so moving it back two hours puts this payout outside the
    // one-hour window below.
    Sql().Exec("UPDATE payorders SET Modified = NOW() - INTERVAL 2 HOUR WHERE ID = ?", {old});

    const QDateTime since = QDateTime::currentDateTime().addSecs(-3600);
    // 100 + 200 + 400 + 800 = 1500. The allowed 5000 was never paid out and the 3200 is too old.
    EXPECT_EQ(db.PaidSumSince(1, since), 1500);
    EXPECT_EQ(db.PaidSumSince(2, since), 1600);
    EXPECT_EQ(db.PaidSumSince(3, since), 0);
    // Three hours back the old payout counts as well: 1500 + 3200 = 4700.
    EXPECT_EQ(db.PaidSumSince(1, since.addSecs(-7200)), 4700);
    // A window that starts in the future contains nothing, so the sum is 0.
    EXPECT_EQ(db.PaidSumSince(1, QDateTime::currentDateTime().addSecs(60)), 0);
}
