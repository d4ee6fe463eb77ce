// The office on the NV200 and its Smart Payout, chosen by name in the INI
// file: a note in through the validator role, a payout out of the recycler
// through the dispenser role, both settled with the test back-office server.
#include "DataBaseMan.h"
#include "EventWait.h"
#include "NV200OfficeFixture.h"
#include "OfficeAnswers.h"
#include "ServerPackets.h"
#include "SmartPayoutDispenserAdapter.h"

namespace {

TEST_F(NV200OfficeTest, ANoteInAndAPayoutOutOfTheRecycler)
{
    nv.Fill(100, 5);
    nv.Fill(500, 2);
    balance = serverBalance = 100000;
    OfficeAnswers::Answer(server, PacketTypes::UserLogin, LoginReply(kPlayerId, balance, QStringLiteral("player7")));
    BringUpNV200();
    EXPECT_EQ(office->BillAcceptor()->GetModelName(), QStringLiteral("ITL NV200"));
    EXPECT_EQ(office->Dispenser()->GetModelName(), QStringLiteral("ITL SmartPayout"));
    PlayerIn();

    // Money in: the note is kept for payouts and credited.
    ASSERT_EQ(office->OpenPayment(), 1);
    ASSERT_TRUE(WaitUntil([&] { return nv.Enabled() && nv.ChannelByValue(100)->Route == 0; }, 10000));
    nv.InsertNote(3);
    ASSERT_TRUE(WaitUntil([&] { return accepted.size() == 1; }, 8000));
    EXPECT_EQ(accepted, QList<qint32>{10000});
    EXPECT_EQ(nv.ChannelByValue(100)->Stored, 6);
    ASSERT_EQ(office->ClosePayment(), 0);
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle && !billRequests.isEmpty(); }, 8000));
    EXPECT_EQ(billRequests[0].Summ, 10000);
    ASSERT_TRUE(WaitUntil([&] { return !nv.Enabled(); }, 8000));
    EXPECT_EQ(office->BillAcceptor()->Stat->Count, 0) << "a note kept for payouts is not in the cashbox";

    // Money out: 600 from a 500 and a 100, permitted, paid and reported.
    const qint32 before = balance;
    PayOut(60000);
    ASSERT_TRUE(WaitUntil([&] { return !payResults.isEmpty(); }, 8000));
    EXPECT_EQ(payoutsDone, (QList<std::pair<qint32, qint32>>{{60000, 60000}}));
    EXPECT_EQ(nv.PaidOut(), 600u);
    EXPECT_EQ(payResults.last().Paid, 60000);
    EXPECT_EQ(payResults.last().ErrorCode, 0);
    EXPECT_EQ(balance, before - 60000);
    ASSERT_TRUE(WaitUntil([&] { return office->Status() == ksIdle; }, 5000));
    EXPECT_EQ(office->Dispenser()->GetCassette(1)->Dispensed, 1);
    EXPECT_EQ(office->Dispenser()->GetCassette(0)->Dispensed, 1);
}

TEST_F(NV200OfficeTest, APayoutTheDeviceRefusesFailsTheOrderWithNothingPaid)
{
    nv.Fill(500, 2);
    balance = 100000;
    OfficeAnswers::Answer(server, PacketTypes::UserLogin, LoginReply(kPlayerId, balance, QStringLiteral("player7")));
    BringUpNV200();
    PlayerIn();
    nv.RefusePayout = 3;
    qint32 amount = 100000;
    int reason = -1;
    ASSERT_TRUE(office->CanPayOut(amount, reason)) << reason;
    EXPECT_EQ(amount, 100000);
    office->StartPayOut(amount);
    ASSERT_TRUE(WaitUntil([&] { return !payResults.isEmpty() && office->Status() == ksIdle; }, 10000));
    EXPECT_EQ(nv.PaidOut(), 0u);
    EXPECT_EQ(payResults.last().Paid, 0);
    EXPECT_EQ(balance, 100000);
    EXPECT_EQ(payoutsDone, (QList<std::pair<qint32, qint32>>{{100000, 0}}));
}

} // namespace
