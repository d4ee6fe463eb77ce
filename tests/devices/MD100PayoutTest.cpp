// The MD100's dispenser role against the simulator: payouts that complete,
// stop short or fail, each reporting exactly what the device paid; the
// storages set, unloaded and loaded; the counters made to agree with the
// device.
#include "MD100Rig.h"

#include <QRegularExpression>

namespace {

using namespace md100;

/// Both roles on a device whose storages hold SS1 100 x 10, SS2 500 x 2, SS3 500 x 1.
class MD100PayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.Sim.Entry(TMD100Simulator::kSS1).Count = 10;
        rig.Sim.Entry(TMD100Simulator::kSS2).Count = 2;
        rig.Sim.Entry(TMD100Simulator::kSS3).Count = 1;
        ASSERT_TRUE(rig.Start());
    }
    TMD100DispenserAdatper &disp() { return *rig.Dispenser; }
    TCassetteStat &cassette(int i) { return *rig.Dispenser->GetCassette(quint8(i)); }
    bool Ended(int reports) { return WaitUntil([&] { return rig.Dispensed.size() + rig.Errors.size() >= reports && rig.Idle(); }, 20000); }

    MD100Rig rig;
};

} // namespace

TEST_F(MD100PayoutTest, APayoutPaysThePlanAndReportsTheTotal)
{
    int amount = 1750;
    EXPECT_EQ(disp().CanDispense(amount), cdPossible);
    EXPECT_EQ(amount, 1700);
    EXPECT_EQ(disp().GetMinNominal(), 100);
    EXPECT_EQ(disp().GetAvailableSum(), 2500);
    EXPECT_EQ(disp().Dispense(1700), 1700);
    EXPECT_EQ(cassette(1).Requested, 3);
    EXPECT_EQ(cassette(0).Requested, 2);
    ASSERT_TRUE(Ended(1));
    EXPECT_EQ(rig.Dispensed, QList<qint32>{1700});
    EXPECT_TRUE(rig.Errors.isEmpty());
    EXPECT_EQ(rig.Sim.PaidAmount(), 1700);
    EXPECT_EQ(rig.Sim.PaidNotes(), 5);
    EXPECT_EQ(cassette(1).Dispensed, 3);
    EXPECT_EQ(cassette(0).Dispensed, 2);
    EXPECT_EQ(cassette(0).GetAvailable(), 8);
    EXPECT_EQ(rig.Device()->Channels.Get(kSS1).Count, 8);
    // Before each note goes out, and as each is seen paid.
    EXPECT_EQ(rig.Progress, (QStringList{"0/0", "500/0", "500/500", "1000/500", "1000/1000", "1500/1000", "1500/1500",
                                         "1600/1500", "1600/1600", "1700/1600", "1700/1700"}));
    EXPECT_EQ(rig.LogCount(QStringLiteral("[MD100] выдана банкнота 500RU")), 3);
    EXPECT_EQ(rig.LogCount(QStringLiteral("[MD100] завершение выдачи, всего выдано 1700RU")), 1);
    EXPECT_EQ(rig.LogCount(QStringLiteral("[MD100 Device]: Program payout 1700RU started")), 1);
}

// The device jams after two notes: the payout reports the 1000 it paid, then
// the error of the payout program.
TEST_F(MD100PayoutTest, APayoutCutShortReportsWhatWasPaidThenTheError)
{
    rig.Sim.JamAfter = 2;
    EXPECT_EQ(disp().Dispense(1700), 1700);
    ASSERT_TRUE(Ended(2));
    EXPECT_EQ(rig.Sim.PaidAmount(), 1000);
    EXPECT_EQ(rig.Order.filter(QRegularExpression(QStringLiteral("^(dispensed|error)"))),
              (QStringList{QStringLiteral("dispensed 1000"), QStringLiteral("error 130/38")}));
    EXPECT_EQ(cassette(1).Dispensed, 2);
    EXPECT_EQ(cassette(0).Dispensed, 0);
    EXPECT_EQ(rig.Progress.last(), QStringLiteral("1500/1000"));
    EXPECT_EQ(rig.LogCount(QStringLiteral("Ошибка при выдаче. Запрошено к выдаче 1700 руб. Выдано 1000 руб.")), 1);
    EXPECT_EQ(rig.LogCount(QStringLiteral("[ccTalk validator] error: $8226")), 1);
    EXPECT_EQ(rig.LogCount(QStringLiteral("raise error EccTalkBillValidator with message bill dispense timeout")), 1);
}

// A payout command the device refuses is taken back: nothing is in flight
// when the error is reported.
TEST_F(MD100PayoutTest, ARefusedCommandIsTakenBack)
{
    rig.Sim.RefuseMoves = 1;
    disp().Dispense(500);
    ASSERT_TRUE(Ended(1));
    EXPECT_EQ(rig.Sim.PaidAmount(), 0);
    EXPECT_TRUE(rig.Dispensed.isEmpty());
    EXPECT_EQ(rig.Errors, QList<int>{130 * 256 + 38});
    EXPECT_EQ(rig.Progress, (QStringList{"0/0", "500/0", "0/0"}));
    EXPECT_EQ(rig.LogCount(QStringLiteral("with message bill dispense refused")), 1);
}

// The office cannot store the progress: no further command goes out, and
// the payout ends with what the device confirmed.
TEST_F(MD100PayoutTest, ProgressThatCannotBeStoredStopsThePayout)
{
    rig.Dispenser->OnPayoutProgress = [&](TCustomDispenser *, qint32 sent, qint32 confirmed) {
        rig.Progress << QStringLiteral("%1/%2").arg(sent).arg(confirmed);
        if (sent > 500)
            throw EDispenser(QStringLiteral("disk full"));
    };
    EXPECT_EQ(disp().Dispense(1000), 1000);
    ASSERT_TRUE(Ended(1));
    PumpFor(200);
    EXPECT_EQ(rig.Dispensed, QList<qint32>{500});
    EXPECT_TRUE(rig.Errors.isEmpty());
    EXPECT_EQ(rig.Sim.PaidAmount(), 500);
    EXPECT_EQ(rig.Progress, (QStringList{"0/0", "500/0", "500/500", "1000/500"}));
    // Not even the start can be stored: nothing is queued.
    rig.Dispenser->OnPayoutProgress = [](TCustomDispenser *, qint32, qint32) { throw EDispenser(QStringLiteral("disk full")); };
    EXPECT_EQ(disp().Dispense(500), -2);
    EXPECT_EQ(rig.Device()->ProgramsQueued(), 0);
}

TEST_F(MD100PayoutTest, APayoutThatPaysNothingReportsTheErrorAlone)
{
    rig.Sim.JamAfter = 0;
    disp().Dispense(500);
    ASSERT_TRUE(Ended(1));
    PumpFor(200);
    EXPECT_EQ(rig.Sim.PaidAmount(), 0);
    EXPECT_TRUE(rig.Dispensed.isEmpty());
    EXPECT_EQ(rig.Errors, QList<int>{130 * 256 + 38});
    EXPECT_EQ(cassette(1).Dispensed, 0);
}

// When the device's events of one note arrive in one read, each wait starts
// after the event the one before it matched, and none is missed.
TEST_F(MD100PayoutTest, EventsOfOneReadServeTheWaitsInTurn)
{
    rig.Sim.StepMs = 0;
    disp().Dispense(600);
    ASSERT_TRUE(Ended(1));
    EXPECT_EQ(rig.Dispensed, QList<qint32>{600});
    EXPECT_EQ(rig.Sim.PaidAmount(), 600);
    EXPECT_TRUE(rig.Errors.isEmpty());
}

TEST_F(MD100PayoutTest, RefusalsAndAnEmptyPlan)
{
    EXPECT_EQ(disp().Dispense(0), -1);
    // 50 cannot be paid from notes of 100 and 500: the program pays nothing and says so.
    int amount = 50;
    EXPECT_EQ(disp().CanDispense(amount), cdPossible);
    EXPECT_EQ(amount, 0);
    EXPECT_EQ(disp().Dispense(50), 0);
    ASSERT_TRUE(Ended(1));
    EXPECT_EQ(rig.Dispensed, QList<qint32>{0});
    EXPECT_EQ(rig.Sim.CountOf(header::MoveNotes), 1); // the initialisation's only
    disp().Block();
    amount = 500;
    EXPECT_EQ(disp().CanDispense(amount), cdBlocked);
    EXPECT_EQ(disp().Dispense(500), -3);
}

TEST(MD100Dispenser, EmptyStoragesCannotPay)
{
    MD100Rig rig;
    ASSERT_TRUE(rig.Start());
    int amount = 500;
    EXPECT_EQ(rig.Dispenser->CanDispense(amount), cdNotEnoughNotes);
    EXPECT_EQ(rig.Dispenser->GetMinNominal(), 0);
}

// The operator's two cassette settings made within 500 ms travel in one
// program, which sets the three storages; a nominal that no channel knows,
// or one beyond four digits, changes nothing.
TEST(MD100Dispenser, TwoCassetteSettingsMakeOneProgram)
{
    MD100Rig rig;
    ASSERT_TRUE(rig.Start());
    TMD100DispenserAdatper &disp = *rig.Dispenser;
    disp.SetCassette(0, 200, 5);
    disp.SetCassette(1, 10000, 5);
    EXPECT_EQ(disp.PendingFillSizes(), (std::array<std::pair<quint8, quint8>, 3>{}));
    EXPECT_TRUE(WaitUntil([&] { return rig.LogCount(QStringLiteral("nominal 10000 cannot be set to a storage")) == 1; }, 1000));

    disp.SetCassetteWithMax(0, 1000, 7, 99);
    disp.SetCassetteWithMax(1, 500, 0, 40);
    EXPECT_EQ(disp.GetCassette(0)->Nominal, 1000);
    EXPECT_EQ(disp.GetCassette(0)->MaxCount, 50);
    EXPECT_EQ(disp.GetCassette(1)->MaxCount, 60);
    EXPECT_EQ(disp.GetCassette(0)->Loaded, 0);
    EXPECT_EQ(disp.PendingFillSizes(), (std::array<std::pair<quint8, quint8>, 3>{{{5, 50}, {4, 60}, {4, 60}}}));
    PumpFor(300);
    EXPECT_EQ(rig.LogCount(QStringLiteral("program PROGRAM_CHANGE_FILLSIZE enqueued")), 0);
    ASSERT_TRUE(WaitUntil([&] { return rig.LogCount(QStringLiteral("Programm Modify fillsize completed")) == 1 && rig.Idle(); },
                          20000));
    EXPECT_EQ(rig.LogCount(QStringLiteral("program PROGRAM_CHANGE_FILLSIZE enqueued")), 1);
    EXPECT_EQ(rig.Sim.CountOf(header::ModifyBillId), 3);
    EXPECT_EQ(rig.Sim.Entry(TMD100Simulator::kSS1).Nominal, 1000);
    EXPECT_EQ(rig.Sim.Entry(TMD100Simulator::kSS1).Capacity, 50);
    EXPECT_EQ(rig.Sim.Entry(TMD100Simulator::kSS2).Capacity, 60);
    EXPECT_EQ(rig.Sim.Entry(TMD100Simulator::kSS3).Capacity, 60);
    EXPECT_EQ(rig.Device()->Channels.Get(kSS1).Nominal, 1000);
    EXPECT_EQ(rig.Device()->Channels.Get(kSS3).Capacity, 60);
    EXPECT_EQ(rig.Sim.Mode(), 4) << "mode 0 again";
}

// Unloading moves every stored note to the cashbox: each is counted there
// without credit, and the cassettes are left empty.
TEST(MD100Dispenser, UnloadingCountsTheNotesIntoTheCashbox)
{
    MD100Rig rig;
    rig.Sim.Entry(TMD100Simulator::kSS1).Count = 3;
    rig.Sim.Entry(TMD100Simulator::kSS3).Count = 2;
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(rig.Dispenser->GetCassette(1)->GetAvailable(), 2);
    rig.Dispenser->Empty();
    ASSERT_TRUE(WaitUntil([&] { return rig.LogCount(QStringLiteral("Programm Unload All completed")) == 1 && rig.Idle(); },
                          20000));
    PumpFor(100);
    EXPECT_EQ(rig.Sim.Cashbox(), 5);
    EXPECT_EQ(rig.Validator->Stat->Count, 5);
    EXPECT_EQ(rig.Validator->Stat->Sum, 1300);
    EXPECT_TRUE(rig.Stacked.isEmpty());
    EXPECT_EQ(rig.LogCount(QStringLiteral("[MD100 Device]: в стеккер сброшена банкнота")), 5);
    EXPECT_EQ(rig.LogCount(QStringLiteral("завершение сброса купюр в стеккер, всего сброшено 1300RU")), 1);
    EXPECT_EQ(rig.Dispenser->GetCassette(0)->GetAvailable(), 0);
    EXPECT_EQ(rig.Dispenser->GetCassette(1)->GetAvailable(), 0);
    EXPECT_EQ(rig.Dispenser->GetCassette(0)->Nominal, 100);
    EXPECT_EQ(rig.Sim.Entry(TMD100Simulator::kSS1).Count, 0);
}

// While the operator loads the recycler only the nominals it recycles are
// taken; they go into the storages, are counted as loaded and credited to
// nobody.
TEST(MD100Dispenser, LoadingFillsTheStoragesWithoutCredit)
{
    MD100Rig rig;
    ASSERT_TRUE(rig.Start());
    rig.Dispenser->StartLoading();
    ASSERT_TRUE(WaitUntil([&] { return rig.Device()->LoadMode && rig.Sim.Accepting() && rig.Idle(); }, 10000));
    EXPECT_FALSE(rig.Sim.InsertNote(5)) << "1000 is not recycled";
    ASSERT_TRUE(rig.Sim.InsertNote(4));
    ASSERT_TRUE(rig.Sim.InsertNote(3));
    ASSERT_TRUE(WaitUntil([&] { return rig.Dispenser->GetCassette(0)->Loaded == 1 && rig.Idle(); }, 5000));
    EXPECT_EQ(rig.Dispenser->GetCassette(1)->Loaded, 1);
    EXPECT_TRUE(rig.Order.isEmpty()) << rig.Order.join(u',').toStdString();
    EXPECT_EQ(rig.Validator->Stat->Count, 0);
    rig.Dispenser->StopLoading();
    ASSERT_TRUE(WaitUntil([&] { return !rig.Device()->LoadMode && rig.Sim.Accepting() && rig.Idle(); }, 10000));
    ASSERT_TRUE(rig.Insert(5));
    EXPECT_EQ(rig.Stacked, QList<quint16>{1000});
}

// The initialisation makes the counters agree with the device: a surplus is
// counted as loaded, a shortfall as rejected, another nominal resets the
// cassette to what the device holds.
TEST(MD100Dispenser, TheCountersAreReconciledWithTheDevice)
{
    MD100Rig rig;
    rig.Sim.Entry(TMD100Simulator::kSS1).Count = 12;
    rig.Sim.Entry(TMD100Simulator::kSS2).Count = 1;
    rig.Sim.Entry(TMD100Simulator::kSS3).Count = 1;
    rig.Make();
    rig.Dispenser->GetCassette(0)->Reset(100, 10);
    rig.Dispenser->GetCassette(1)->Reset(500, 5);
    rig.Validator->Open();
    ASSERT_TRUE(WaitUntil([&] { return rig.Identified == 1 && rig.Idle(); }, 10000));
    PumpFor(100);
    EXPECT_EQ(rig.Dispenser->GetCassette(0)->Loaded, 12);
    EXPECT_EQ(rig.Dispenser->GetCassette(0)->GetAvailable(), 12);
    EXPECT_EQ(rig.Dispenser->GetCassette(1)->Rejected, 3);
    EXPECT_EQ(rig.Dispenser->GetCassette(1)->GetAvailable(), 2);
    EXPECT_EQ(rig.LogCount(QStringLiteral("Обнаружено несоответсвие количества банкнот 100RU (БД: 10, по факту: 12). "
                                          "Количество вложенных купюр на 2")),
              1);
    EXPECT_EQ(rig.LogCount(QStringLiteral("Количество отбракованных купюр на 3")), 1);
}

TEST(MD100Dispenser, ACassetteOfAnotherNominalIsResetToTheDevice)
{
    MD100Rig rig;
    rig.Sim.Entry(TMD100Simulator::kSS1).Count = 4;
    rig.Make();
    rig.Dispenser->GetCassette(0)->Reset(1000, 9);
    rig.Validator->Open();
    ASSERT_TRUE(WaitUntil([&] { return rig.Identified == 1 && rig.Idle(); }, 10000));
    PumpFor(100);
    EXPECT_EQ(rig.Dispenser->GetCassette(0)->Nominal, 100);
    EXPECT_EQ(rig.Dispenser->GetCassette(0)->GetAvailable(), 4);
    EXPECT_EQ(rig.LogCount(QStringLiteral("[MD100DispenserAdapter] Ошибка в статистике кассеты №0")), 1);
    // Cassette 1 had no nominal yet: it is set from the device too.
    EXPECT_EQ(rig.LogCount(QStringLiteral("Статистика исправлена в соответсвии с показаниями устройсва")), 2);
    EXPECT_EQ(rig.Dispenser->GetCassette(1)->Nominal, 500);
}

// SS3 serves cassette 1 with SS2, so the initialisation makes it hold SS2's
// nominal: its notes of another nominal go to the cashbox first.
TEST(MD100Dispenser, InitialisationSetsSS3ToTheNominalOfSS2)
{
    MD100Rig rig;
    rig.Sim.Entry(TMD100Simulator::kSS3) = {"RU", 1000, 'A', 2, 20, '1'};
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(rig.Sim.Entry(TMD100Simulator::kSS3).Nominal, 500);
    EXPECT_EQ(rig.Sim.Entry(TMD100Simulator::kSS3).Capacity, 30);
    EXPECT_EQ(rig.Sim.Entry(TMD100Simulator::kSS3).Count, 0);
    EXPECT_EQ(rig.Sim.Cashbox(), 2);
    EXPECT_EQ(rig.Device()->Channels.Get(kSS3).Nominal, 500);
    EXPECT_EQ(rig.LogCount(QStringLiteral("Subprogramm Modify fillsize started: set bill 500RU store to SS3, maximum 30")), 1);
    EXPECT_EQ(rig.Sim.Mode(), 4);
}

// The plain dispense program moves notes out of one storage without any
// report to the roles.
TEST_F(MD100PayoutTest, TheDispenseProgramMovesNotesWithoutReports)
{
    rig.Device()->EnqueueProgram(prDispense, kSS2, 2);
    EXPECT_TRUE(rig.Dispenser->IsBusy() || rig.Device()->ProgramsQueued() == 1);
    ASSERT_TRUE(WaitUntil([&] { return rig.LogCount(QStringLiteral("Programm Dispense completed")) == 1 && rig.Idle(); }, 15000));
    rig.Device()->EnqueueProgram(prDispense, kSS1, 1);
    ASSERT_TRUE(WaitUntil([&] { return rig.LogCount(QStringLiteral("Program Dispense completed")) == 1 && rig.Idle(); }, 15000));
    PumpFor(200);
    EXPECT_EQ(rig.Sim.PaidAmount(), 1100);
    EXPECT_TRUE(rig.Dispensed.isEmpty());
    EXPECT_TRUE(rig.Errors.isEmpty());
    EXPECT_EQ(rig.LogCount(QStringLiteral("Program Dispense 2 notes from #$13 started")), 1);
    EXPECT_EQ(rig.LogCount(QStringLiteral("Program Dispense 1 note from #$12 started")), 1);
    EXPECT_EQ(rig.Device()->Channels.Get(kSS2).Count, 0);
}
