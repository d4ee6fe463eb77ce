// A payout whose program is killed (SIGKILL) at each point of its way: the
// next start replays what the database holds, and the player's money is then
// paid out once or still on the account, never both and never neither, and
// the server has been told what was paid. Notes the dispenser was told to pay
// and never confirmed are neither: they wait as an uncertain payout, with the
// dispenser held, until the operator has counted the cassettes.
#include "DataBaseMan.h"
#include "EventWait.h"
#include "OfficeAnswers.h"
#include "PayoutFixture.h"
#include "ServerPackets.h"

#include <QProcess>

namespace {

struct CrashCase {
    const char *point;
    bool cashOut;   ///< the notes left the dispenser before the kill
    bool uncertain; ///< and the device had not said so
};

void PrintTo(const CrashCase &c, std::ostream *os) { *os << c.point; }

class PayoutCrashTest : public PayoutTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(PayoutCrashTest, MoneyIsPaidOnceOrKept)
{
    const CrashCase c = GetParam();
    const QByteArray point = c.point;
    constexpr qint32 kStart = 100000;
    balance = kStart;
    OfficeAnswers::Answer(server, PacketTypes::UserLogin, LoginReply(kPlayerId, balance, QStringLiteral("player7")));
    disp.Cassettes[0] = {100, 50};
    disp.Cassettes[1] = {500, 20};
    if (point == "stored" || point == "called")
        permission = TPermission::Hold;

    QProcess child;
    child.start(QStringLiteral(TERVANE_OFFICE_CHILD), {dir.path(), QString::fromLatin1(point)});
    ASSERT_TRUE(child.waitForStarted(5000));
    QByteArray out;
    const auto reached = [&] {
        out += child.readAllStandardOutput();
        if (child.state() != QProcess::Running)
            return true;
        if (point == "called") {
            if (heldPermissions.size() == 1) {
                disp.ReplyDelayMs = 5000; // the device's answer comes after the kill
                AnswerPermission(heldPermissions.takeFirst(), true, 30000);
            }
            return disp.PaidAmount() > 0;
        }
        return out.contains(point + '\n');
    };
    ASSERT_TRUE(WaitUntil(reached, 20000)) << out.constData();
    ASSERT_EQ(child.state(), QProcess::Running) << "exit " << child.exitCode() << " " << out.constData()
                                                << child.readAllStandardError().constData();
    child.kill(); // SIGKILL
    ASSERT_TRUE(child.waitForFinished(5000));
    PumpFor(200);

    // The next start of the program.
    StartOffice();
    QList<qint32> rows;
    TLocalPayOrder row;
    for (int state = posOpen; state <= posFailed; ++state)
        for (bool f = office->DataBase()->FirstPayOrder(state, row); f; f = office->DataBase()->NextPayOrder(row))
            rows << row.ID;
    ASSERT_EQ(rows.size(), 1) << "the order is stored before anything else";
    const qint32 orderId = rows[0];
    office->Connect();
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle; }, 10000));
    ASSERT_TRUE(WaitUntil([&] {
        const int state = office->DataBase()->GetPayOrder(orderId).State;
        return state == posConfirmed || state == posDeclined;
    }, 5000)) << "state " << office->DataBase()->GetPayOrder(orderId).State;

    const qint32 cash = disp.PaidAmount() * 100;
    EXPECT_EQ(cash, c.cashOut ? 30000 : 0);
    const auto told = [&](qint32 id) {
        qint32 paid = -1;
        for (const PayResult &r : payResults)
            if (r.ID == id)
                paid = r.Paid;
        return paid;
    };
    const qint32 booked = c.uncertain ? 0 : cash;
    EXPECT_EQ(told(orderId), booked);
    EXPECT_EQ(office->DataBase()->GetPayOrder(orderId).PayedSumm, booked);
    const QList<TUncertainOutcome> open = office->UncertainOutcomes();
    if (!c.uncertain) {
        EXPECT_TRUE(open.isEmpty());
        EXPECT_FALSE(office->DispenserHeld());
        EXPECT_EQ(balance + cash, kStart) << "server balance " << balance << ", cash " << cash;
        return;
    }
    // Not guessed: held for the operator, who finds the notes gone and says so.
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0].Kind, TUncertainOutcome::Payout);
    EXPECT_EQ(open[0].Amount, 30000);
    EXPECT_EQ(open[0].UserID, kPlayerId);
    EXPECT_EQ(open[0].OrderID, orderId);
    EXPECT_TRUE(office->DispenserHeld());
    EXPECT_EQ(balance, kStart);
    office->UserLogin(QStringLiteral("player7"), QStringLiteral("secret"));
    ASSERT_TRUE(WaitUntil([&] { return office->UserAuthorized(); }, 5000));
    qint32 amount = 10000;
    int reason = -1;
    EXPECT_FALSE(office->CanPayOut(amount, reason));
    EXPECT_EQ(reason, cdBlocked);
    EXPECT_FALSE(office->SettleUncertainPayout(open[0].ID, 30100)) << "more than was in question";
    ASSERT_TRUE(office->SettleUncertainPayout(open[0].ID, 30000));
    ASSERT_TRUE(WaitUntil([&] { return told(open[0].ID) == 30000; }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return office->DataBase()->GetPayOrder(open[0].ID).State == posConfirmed; }, 5000));
    EXPECT_EQ(balance + cash, kStart) << "server balance " << balance << ", cash " << cash;
    EXPECT_TRUE(office->UncertainOutcomes().isEmpty());
    EXPECT_FALSE(office->DispenserHeld());
}

INSTANTIATE_TEST_SUITE_P(Points, PayoutCrashTest,
                         ::testing::Values(CrashCase{"stored", false, false}, CrashCase{"permitted", false, false},
                                           CrashCase{"called", true, true}, CrashCase{"reported", true, false}),
                         [](const auto &info) { return std::string(info.param.point); });

} // namespace
