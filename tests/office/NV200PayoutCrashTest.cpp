// A payout out of the Smart Payout whose program is killed (SIGKILL) after
// the permission and after the device was told to pay: the next start pays
// the player's money once or leaves it on the account, and tells the server.
#include "DataBaseMan.h"
#include "EventWait.h"
#include "NV200OfficeFixture.h"
#include "OfficeAnswers.h"
#include "ServerPackets.h"

#include <QProcess>

namespace {

struct CrashCase {
    const char *point;
    bool cashOut; ///< the device paid before the kill, or goes on paying after it
};

void PrintTo(const CrashCase &c, std::ostream *os) { *os << c.point; }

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

    QProcess child;
    child.start(QStringLiteral(TERVANE_OFFICE_CHILD), {dir.path(), QString::fromLatin1(point)});
    ASSERT_TRUE(child.waitForStarted(5000));
    QByteArray out;
    const auto reached = [&] {
        out += child.readAllStandardOutput();
        if (child.state() != QProcess::Running)
            return true;
        if (point == "called") {
            if (heldPermissions.size() == 1)
                AnswerPermission(heldPermissions.takeFirst(), true, 30000);
            return nv.PaidOut() > 0;
        }
        return out.contains(point + '\n');
    };
    ASSERT_TRUE(WaitUntil(reached, 30000)) << out.constData();
    ASSERT_EQ(child.state(), QProcess::Running) << "exit " << child.exitCode() << " " << out.constData()
                                                << child.readAllStandardError().constData();
    child.kill(); // SIGKILL
    ASSERT_TRUE(child.waitForFinished(5000));
    if (point == "called") {
        EXPECT_LT(nv.PaidOut(), 300u) << "killed while the device was paying";
    }

    // The next start of the program; the device has gone on with what it was told.
    ASSERT_TRUE(WaitUntil([&] { return !nv.Paying(); }, 10000));
    BringUpNV200();
    QList<qint32> rows;
    TLocalPayOrder row;
    for (int state = posOpen; state <= posFailed; ++state)
        for (bool f = office->DataBase()->FirstPayOrder(state, row); f; f = office->DataBase()->NextPayOrder(row))
            rows << row.ID;
    ASSERT_EQ(rows.size(), 1) << "the order is stored before anything else";
    const qint32 orderId = rows[0];
    ASSERT_TRUE(WaitUntil([&] {
        const int state = office->DataBase()->GetPayOrder(orderId).State;
        return state == posConfirmed || state == posDeclined;
    }, 10000)) << "state " << office->DataBase()->GetPayOrder(orderId).State;

    const qint32 cash = qint32(nv.PaidOut()) * 100;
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
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
            return l.contains(QStringLiteral("диспенсер получил команду на выплату 300 рублей"));
        })) << "booked from what the device was told";
    }
}

INSTANTIATE_TEST_SUITE_P(Points, NV200PayoutCrashTest,
                         ::testing::Values(CrashCase{"stored", false}, CrashCase{"permitted", false},
                                           CrashCase{"called", true}, CrashCase{"reported", true}),
                         [](const auto &info) { return std::string(info.param.point); });

} // namespace
