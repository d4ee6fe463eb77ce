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


namespace {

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

    ASSERT_NO_FATAL_FAILURE(KillChild({dir.path(), QString::fromLatin1(point)}, [&](const QByteArray &out) {
        if (point == "called") {
            if (heldPermissions.size() == 1) {
                disp.ReplyDelayMs = 5000; // the device's answer comes after the kill
                AnswerPermission(heldPermissions.takeFirst(), true, 30000);
            }
            return disp.PaidAmount() > 0;
        }
        return out.contains(point + '\n');
    }));

    // The next start of the program.
    qint32 orderId = 0;
    ASSERT_NO_FATAL_FAILURE(RestartAndSettle(orderId));

    const qint32 cash = disp.PaidAmount() * 100;
    EXPECT_EQ(cash, c.cashOut ? 30000 : 0);
    if (c.uncertain) {
        // Until the operator has counted the cassettes no payout is possible,
        // and no more can be settled as paid than was in question.
        office->UserLogin(QStringLiteral("player7"), QStringLiteral("secret"));
        ASSERT_TRUE(WaitUntil([&] { return office->UserAuthorized(); }, 5000));
        qint32 amount = 10000;
        int reason = -1;
        EXPECT_FALSE(office->CanPayOut(amount, reason));
        EXPECT_EQ(reason, cdBlocked);
        const QList<TUncertainOutcome> open = office->UncertainOutcomes();
        ASSERT_EQ(open.size(), 1);
        EXPECT_EQ(open[0].UserID, kPlayerId);
        EXPECT_FALSE(office->SettleUncertainPayout(open[0].ID, open[0].Amount + 100));
    }
    ExpectPaidOnceOrKept(orderId, kStart, cash, c.uncertain);
}

INSTANTIATE_TEST_SUITE_P(Points, PayoutCrashTest,
                         ::testing::Values(CrashCase{"stored", false, false}, CrashCase{"permitted", false, false},
                                           CrashCase{"called", true, true}, CrashCase{"reported", true, false}),
                         [](const auto &info) { return std::string(info.param.point); });

} // namespace
