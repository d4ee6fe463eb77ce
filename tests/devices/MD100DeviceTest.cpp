// The MD100 recycler through the real serial link against its simulator:
// the initialisation, the buffered events and their counter, notes taken,
// a silent device and a bad frame.
#include "MD100Rig.h"

#include <QElapsedTimer>

namespace {

using namespace md100;

QList<quint8> Headers(const QList<QByteArray> &frames)
{
    QList<quint8> out;
    for (const QByteArray &f : frames)
        out << quint8(f[3]);
    return out;
}

} // namespace

// Every request goes out as its frame, its echo comes back on the shared
// line and is not taken for the answer: the replies fill the channel table
// and the identification in the order the requests were made.
TEST(MD100Device, InitialisationReadsTheDeviceThroughTheEcho)
{
    MD100Rig rig;
    ASSERT_TRUE(rig.Sim.IsOpen());
    rig.Sim.Entry(TMD100Simulator::kSS1).Count = 12;
    ASSERT_TRUE(rig.Start());

    TMD100Dispenser *d = rig.Device();
    EXPECT_EQ(d->ProductCodeText, QStringLiteral("MD100"));
    EXPECT_EQ(d->SerialNumberText, QStringLiteral("123456"));
    EXPECT_EQ(rig.Validator->GetIdentification().AssetNumber, 123456u);
    EXPECT_EQ(d->Channels.Get(4).Nominal, 500);
    EXPECT_EQ(d->Channels.Get(4).Country, QStringLiteral("RU"));
    EXPECT_EQ(d->Channels.Get(4).Scaling, 100);
    EXPECT_EQ(d->Channels.Get(4).Decimals, 2);
    EXPECT_EQ(d->Channels.Get(kSS1).Count, 12);
    EXPECT_EQ(d->Channels.Get(kSS2).Capacity, 30);
    EXPECT_EQ(rig.Identified, 1);

    QList<quint8> expected = {245, 244, 192, 246, 242, 241, 4, 213, 197, 145};
    for (int e = 1; e <= 21; ++e)
        expected << 157;
    expected << 156; // one country, asked once
    expected << 153 << 231 << 228 << 97 << 230 << 94 << 159;
    EXPECT_EQ(Headers(rig.Sim.Requests), expected);
    EXPECT_EQ(rig.Sim.LastData(145), QByteArray("RU"));
    EXPECT_EQ(rig.Sim.LastData(153), QByteArray(1, '\x04'));
    EXPECT_EQ(rig.Sim.LastData(97).toHex(), QByteArray("000002000000"));
    // The reconciliation made the counters agree with the device.
    EXPECT_EQ(rig.Dispenser->GetCassette(0)->Nominal, 100);
    EXPECT_EQ(rig.Dispenser->GetCassette(0)->GetAvailable(), 12);
    EXPECT_EQ(rig.Dispenser->GetCassette(1)->Nominal, 500);
    EXPECT_TRUE(rig.Fatal.isEmpty());
}

// Notes that the device took while nobody listened are recorded once at the
// start, logged and counted; only the newest is told to the office, in the
// start check; the counter is taken up from there, so the next note is
// credited once.
TEST(MD100Device, EventsFromBeforeTheStartAreNotCredited)
{
    MD100Rig rig;
    rig.Sim.SetCounter(57);
    rig.Sim.Report(3, 1);
    rig.Sim.Report(3, 0);
    rig.Sim.Report(4, 1);
    rig.Sim.Report(4, 19);
    ASSERT_TRUE(WaitUntil([&] { return rig.Sim.Settled(); }, 2000));
    rig.Make();
    QList<bool> inStartCheck;
    rig.Validator->OnBillStacked = [&](quint16 n) {
        rig.Stacked << n;
        rig.Order << QStringLiteral("stacked %1").arg(n);
        inStartCheck << rig.Validator->InStartCheck();
    };
    rig.Validator->Open();
    ASSERT_TRUE(WaitUntil([&] { return rig.Device()->Initialised && rig.Identified > 0 && rig.Idle(); }, 10000));
    EXPECT_EQ(rig.Device()->StaleNotes, 2);
    EXPECT_EQ(rig.Device()->Events.LastCounter(), 61);
    EXPECT_EQ(rig.LogCount(QStringLiteral("Buffered bill event from before the start: #58 bill #3  holds in escrow")), 1);
    EXPECT_EQ(rig.LogCount(QStringLiteral("notes among them not credited")), 1);

    ASSERT_TRUE(rig.Enable());
    PumpFor(600);
    // Only the newest routed note is told, while the start check lasts, for
    // the office to settle against what the stopped run stored; it is not
    // counted into the cashbox again.
    EXPECT_EQ(rig.Stacked, QList<quint16>{500});
    EXPECT_EQ(inStartCheck, QList<bool>{true});
    EXPECT_EQ(rig.Validator->Stat->Count, 0);
    rig.Stacked.clear();
    rig.Order.clear();
    ASSERT_TRUE(rig.Insert(3));
    PumpFor(600);
    EXPECT_EQ(rig.Stacked, QList<quint16>{100});
    EXPECT_EQ(rig.Order, (QStringList{QStringLiteral("escrow 100"), QStringLiteral("stacked 100")}));
}

// The counter runs past 255 to 1: every note on either side of the wrap is
// credited once, none twice.
TEST(MD100Device, NotesAcrossTheCounterWrapAreEachCreditedOnce)
{
    MD100Rig rig;
    rig.Sim.SetCounter(245);
    for (int i = 0; i < 5; ++i)
        rig.Sim.Report(0, 39);
    ASSERT_TRUE(WaitUntil([&] { return rig.Sim.Settled(); }, 2000));
    ASSERT_TRUE(rig.Start(false));
    ASSERT_TRUE(rig.Enable());
    // After the enable's two events the six notes are twelve: 253, 254, 255, 1, 2 ... 9.
    const int notes[] = {1, 2, 3, 4, 5, 6};
    for (const int ch : notes)
        ASSERT_TRUE(rig.Insert(ch)) << "channel " << ch;
    PumpFor(500);
    EXPECT_EQ(rig.Stacked, (QList<quint16>{10, 50, 100, 500, 1000, 5000}));
    EXPECT_LT(rig.Sim.Counter(), 20);
    EXPECT_EQ(rig.Validator->Stat->Count, 6);
    EXPECT_EQ(rig.Validator->Stat->Sum, 6660);
    EXPECT_EQ(rig.LogCount(QStringLiteral("buffered events lost")), 0);
}

// A device that restarts while the kiosk runs counts from 1 again: the empty
// slots behind its new events are not taken for events, acceptance is
// restored by the keeper, and the notes after it are credited once.
TEST(MD100Device, AfterADeviceRestartTheCounterIsTakenUpAgain)
{
    MD100Rig rig;
    ASSERT_TRUE(rig.Start(false));
    rig.Device()->SetKeeperInterval(300);
    ASSERT_TRUE(rig.Enable());
    ASSERT_TRUE(rig.Insert(3));
    ASSERT_TRUE(rig.Insert(4));
    rig.Sim.PowerUp();
    ASSERT_TRUE(WaitUntil([&] { return rig.LogCount(QStringLiteral("event counter started again")) == 1; }, 3000));
    ASSERT_TRUE(WaitUntil([&] { return rig.Sim.Accepting() && rig.Idle(); }, 8000)) << "the keeper did not enable it again";
    ASSERT_TRUE(rig.Insert(5));
    ASSERT_TRUE(rig.Insert(3));
    PumpFor(500);
    EXPECT_EQ(rig.Stacked, (QList<quint16>{100, 500, 1000, 100}));
    // Events 1 and 2 after the restart are the keeper's (0, 41), (0, 39); no zero slot became an event.
    for (int i = 0; i < rig.Device()->Events.Count(); ++i) {
        const TBillEvent ev = rig.Device()->Events.Get(i);
        EXPECT_FALSE(ev.ResultA == 0 && ev.ResultB == 0 && ev.Counter != 0) << "event #" << int(ev.Counter);
    }
}

// A note given back after escrow is announced and then returned; one that
// goes into a storage is credited but not counted in the cashbox.
TEST(MD100Device, EscrowReturnAndStorageFollowTheMoneyRule)
{
    MD100Rig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.Enable());
    const int before = rig.Order.size();
    ASSERT_TRUE(rig.Sim.ReturnNote(4));
    ASSERT_TRUE(WaitUntil([&] { return rig.Order.size() >= before + 2; }, 3000));
    ASSERT_TRUE(rig.Insert(4)); // SS2 recycles 500
    ASSERT_TRUE(rig.Insert(3)); // SS1 recycles 100
    ASSERT_TRUE(rig.Insert(5)); // 1000 goes to the cashbox
    PumpFor(500);
    EXPECT_EQ(rig.Order.mid(before), (QStringList{QStringLiteral("escrow 500"),
                                                  QStringLiteral("returned 500"), QStringLiteral("escrow 500"),
                                                  QStringLiteral("stacked 500"), QStringLiteral("escrow 100"),
                                                  QStringLiteral("stacked 100"), QStringLiteral("escrow 1000"),
                                                  QStringLiteral("stacked 1000")}));
    EXPECT_EQ(rig.Validator->Stat->Count, 1);
    EXPECT_EQ(rig.Validator->Stat->Sum, 1000);
    EXPECT_EQ(rig.Dispenser->GetCassette(0)->Loaded, 1);
    EXPECT_EQ(rig.Dispenser->GetCassette(1)->Loaded, 1);
    EXPECT_EQ(rig.Sim.Entry(TMD100Simulator::kSS2).Count, 1);
}

// A note is credited before the cashbox counter counts it; the note that
// fills the cashbox then switches acceptance off and the device is locked.
TEST(MD100Device, TheNoteThatFillsTheCashboxSwitchesAcceptanceOff)
{
    MD100Rig rig;
    ASSERT_TRUE(rig.Start(false));
    rig.Validator->Stat->MaxCount = 2;
    ASSERT_TRUE(rig.Enable());
    ASSERT_TRUE(rig.Insert(3));
    EXPECT_TRUE(rig.Validator->GetEnabled());
    int countedAtCredit = -1;
    rig.Validator->OnBillStacked = [&](quint16 n) {
        rig.Stacked << n;
        countedAtCredit = rig.Validator->Stat->Count;
    };
    ASSERT_TRUE(rig.Insert(4));
    EXPECT_EQ(countedAtCredit, 1);
    EXPECT_FALSE(rig.Validator->GetEnabled());
    ASSERT_TRUE(WaitUntil([&] { return !rig.Sim.Accepting() && rig.Idle(); }, 5000));
    EXPECT_FALSE(rig.Sim.InsertNote(3));
    EXPECT_EQ(rig.Validator->Stat->Count, 2);
}

// A device that stops answering: each request ends by the link's time-out,
// which is logged and clears the busy state; nothing reaches the fatal-error
// road, and once the device answers again the next note is credited.
TEST(MD100Device, ASilentDeviceTimesOutWithoutAFatalError)
{
    MD100Rig rig;
    ASSERT_TRUE(rig.Start(false));
    ASSERT_TRUE(rig.Enable());
    rig.Sim.Silent = true;
    ASSERT_TRUE(WaitUntil([&] { return rig.Device()->TimeoutCount() >= 1; }, 8000));
    EXPECT_FALSE(rig.Device()->Busy());
    EXPECT_TRUE(rig.Device()->LastRequestTimedOut());
    EXPECT_GE(rig.LogCount(QStringLiteral("[ccTalk] Packet timeout (request header 159 to address 40)")), 1);
    rig.Sim.Silent = false;
    ASSERT_TRUE(rig.Insert(6));
    PumpFor(300);
    EXPECT_EQ(rig.Stacked, QList<quint16>{5000});
    EXPECT_TRUE(rig.Fatal.isEmpty()) << rig.Fatal.join(u'\n').toStdString();
}

// A reply with a broken checksum is dropped; the request times out and the
// initialisation starts again, and its second attempt succeeds.
TEST(MD100Device, ABadChecksumCostsOneAttempt)
{
    MD100Rig rig;
    rig.Sim.CorruptNextReply = true;
    ASSERT_TRUE(rig.Start());
    EXPECT_GE(rig.LogCount(QStringLiteral("[ccTalk] Checksum error")), 1);
    EXPECT_EQ(rig.LogCount(QStringLiteral("Recall init program.")), 1);
    EXPECT_EQ(rig.LogCount(QStringLiteral("[MD100 Device]: program PROGRAM_INIT enqueued. Queue size: 1")), 2);
    EXPECT_TRUE(WaitUntil([&] { return rig.Identified == 2; }, 1000)) << rig.Identified;
    EXPECT_TRUE(rig.Device()->Initialised);
    EXPECT_TRUE(rig.Fatal.isEmpty());
}

// A device that never answers: the initialisation is tried six times, then
// given up for good, which the log and the status say; the counters kept for
// the cassettes are left as they were.
TEST(MD100Device, InitialisationOfASilentDeviceGivesUpAfterSixAttempts)
{
    MD100Rig rig;
    rig.Sim.Silent = true;
    rig.Make();
    rig.Dispenser->GetCassette(0)->Reset(100, 7);
    rig.Validator->Open();
    ASSERT_TRUE(WaitUntil([&] { return rig.Identified == 6; }, 60000)) << rig.Identified;
    PumpFor(200);
    EXPECT_EQ(rig.LogCount(QStringLiteral("with message Packet timeout. Recall init program.")), 5);
    EXPECT_EQ(rig.LogCount(QStringLiteral("While run init program occured error ECCTalkDevice with message Packet timeout. "
                                          "Cancel init program.")),
              1);
    EXPECT_EQ(rig.LogCount(QStringLiteral("initialisation failed 6 times")), 1);
    EXPECT_TRUE(rig.Device()->InitGaveUp);
    EXPECT_FALSE(rig.Device()->Initialised);
    EXPECT_EQ(rig.Validator->GetStatusText(), QStringLiteral("Init failed"));
    EXPECT_EQ(rig.Validator->GetState(), 0xFF);
    EXPECT_EQ(rig.Device()->ProgramsQueued(), 0);
    EXPECT_EQ(rig.Dispenser->GetCassette(0)->Nominal, 100);
    EXPECT_EQ(rig.Dispenser->GetCassette(0)->GetAvailable(), 7);
    // Only the first request of each attempt went out.
    EXPECT_EQ(rig.Sim.Requests.size(), 6);
    rig.Validator->SetEnabled(true);
    EXPECT_FALSE(rig.Validator->GetEnabled());
    EXPECT_TRUE(rig.Fatal.isEmpty());
}
