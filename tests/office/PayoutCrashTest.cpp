// A payout whose program is killed (SIGKILL) at each point of its way: the
// next start replays what the database holds, and the player's money is then
// paid out once or still on the account, never both and never neither, and
// the server has been told what was paid.
#include "DataBaseMan.h"
#include "EventWait.h"
#include "OfficeAnswers.h"
#include "PayoutFixture.h"
#include "ServerPackets.h"

#include <QProcess>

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
    EXPECT_EQ(balance + cash, kStart) << "server balance " << balance << ", cash " << cash;
    qint32 told = -1;
    for (const PayResult &r : payResults)
        if (r.ID == orderId)
            told = r.Paid;
    EXPECT_EQ(told, cash);
    EXPECT_EQ(office->DataBase()->GetPayOrder(orderId).PayedSumm, cash);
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
