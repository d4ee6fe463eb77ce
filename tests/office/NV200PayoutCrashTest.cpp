// A payout out of the Smart Payout whose program is killed (SIGKILL) after
// the permission and after the device was told to pay: the next start pays
// the player's money once or leaves it on the account, and tells the server.
#include "DataBaseMan.h"
#include "EventWait.h"
#include "NV200OfficeFixture.h"
#include "OfficeAnswers.h"
#include "ServerPackets.h"


namespace {

class NV200PayoutCrashTest : public NV200OfficeTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(NV200PayoutCrashTest, MoneyIsPaidOnceOrKept)
{
    const CrashCase c = GetParam();
    const QByteArray point = c.point;
    constexpr qint32 kStart = 100000;
    balance = kStart;
    OfficeAnswers::Answer(server, PacketTypes::UserLogin, LoginReply(kPlayerId, balance, QStringLiteral("player7")));
    nv.Fill(100, 10);
    // Slow enough that the kill falls between the first note and the last.
    nv.NoteMs = 400;
    if (point == "stored" || point == "called")
        permission = TPermission::Hold;

    // "called": the device goes on paying after the kill.
    ASSERT_NO_FATAL_FAILURE(KillChild({dir.path(), QString::fromLatin1(point)}, [&](const QByteArray &out) {
        if (point == "called") {
            if (heldPermissions.size() == 1)
                AnswerPermission(heldPermissions.takeFirst(), true, 30000);
            return nv.PaidOut() > 0;
        }
        return out.contains(point + '\n');
    }, 30000));
    if (point == "called") {
        EXPECT_LT(nv.PaidOut(), 300u) << "killed while the device was paying";
    }

    // The next start of the program; the device has gone on with what it was told.
    ASSERT_TRUE(WaitUntil([&] { return !nv.Paying(); }, 10000));
    BringUpNV200();
    const qint32 orderId = SettledPayOrder();
    ASSERT_GT(orderId, 0);

    const qint32 cash = qint32(nv.PaidOut()) * 100;
    EXPECT_EQ(cash, c.cashOut ? 30000 : 0);
    ExpectPaidOnceOrKept(orderId, kStart, cash, c.uncertain);
}

INSTANTIATE_TEST_SUITE_P(Points, NV200PayoutCrashTest,
                         ::testing::Values(CrashCase{"stored", false, false}, CrashCase{"permitted", false, false},
                                           CrashCase{"called", true, true}, CrashCase{"reported", true, false}),
                         [](const auto &info) { return std::string(info.param.point); });

} // namespace
