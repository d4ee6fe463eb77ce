// A payout whose program is killed (SIGKILL) at each point of its way: the
// next start replays what the database holds, and the player's money is then
// paid out once or still on the account, never both and never neither, and
// the server has been told what was paid.
#include "DataBaseMan.h"
#include "EventWait.h"
#include "OfficeAnswers.h"
#include "PayoutFixture.h"
#include "ServerPackets.h"


namespace {

struct CrashCase {
    const char *point;
    bool cashOut; ///< the notes left the dispenser before the kill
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

    KillOfficeChildAt(point, [&] {
        if (heldPermissions.size() == 1) {
            disp.ReplyDelayMs = 5000; // the device's answer comes after the kill
            AnswerPermission(heldPermissions.takeFirst(), true, 30000);
        }
        return disp.PaidAmount() > 0;
    });
    if (HasFatalFailure())
        return;
    PumpFor(200);

    // The next start of the program.
    StartOffice();
    office->Connect();
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle; }, 10000));
    const qint32 orderId = SettledPayOrder();
    ASSERT_GT(orderId, 0);

    const qint32 cash = disp.PaidAmount() * 100;
    EXPECT_EQ(cash, c.cashOut ? 30000 : 0);
    ExpectPaidOnceOrKept(orderId, kStart, cash);
    if (point == "called") {
        const QStringList lines = LogLines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const QString &l) { return l.contains(QStringLiteral("диспенсер получил команду")); }));
    }
}

INSTANTIATE_TEST_SUITE_P(Points, PayoutCrashTest,
                         ::testing::Values(CrashCase{"stored", false}, CrashCase{"permitted", false},
                                           CrashCase{"called", true}, CrashCase{"reported", true}),
                         [](const auto &info) { return std::string(info.param.point); });

} // namespace
