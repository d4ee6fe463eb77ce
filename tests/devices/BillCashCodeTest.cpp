#include "BillCashCode.h"
#include "CCNetSimulator.h"
#include "EventWait.h"
#include "LogCapture.h"
#include "SerialPorts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int kPort = 7;
constexpr quint8 kDisabled = 0x19;
constexpr quint8 kIdling = 0x14;

/// The validator on the simulator's port, with a counter file of its own.
class CashCode : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.IsOpen());
        // The driver is given a port number; this map leads COM7 to the simulator's end.
        SetSerialPortMap({{QStringLiteral("COM%1").arg(kPort), sim.PortName()}});
        auto stat = std::make_unique<TBillStat>(dir.filePath(QStringLiteral("billstat.bin")));
        v = std::make_unique<TBillCashCode>(std::move(stat));
        v->SetComPort(kPort);
        v->OnBillStacked = [this](quint16 nominal) { stacked.push_back(nominal); };
        v->OnIdentified = [this](TCustomBillValidator *sender) {
            EXPECT_EQ(sender, v.get());
            ++identified;
        };
    }
    // The validator goes first, while the simulator and the members its callbacks write to still
    // exist; stacked and identified are declared after v and would otherwise be destroyed before
    // it.
    void TearDown() override { v.reset(); }

    /// Opens and waits until the device idles disabled.
    void StartUp()
    {
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on.
        ASSERT_TRUE(v->Open());
        ASSERT_TRUE(WaitUntil([&] { return v->Initialized() && v->GetState() == kDisabled; }, 3000))
            << "state " << v->GetState();
    }
    void Enable()
    {
        v->SetEnabled(true);
        // The state is the driver's view and the mask is the device's. Waiting for both means that
        // the enable command has arrived and that a poll has shown its effect.
        ASSERT_TRUE(WaitUntil([&] { return v->GetState() == kIdling && sim.EnabledMask() != 0; }, 3000))
            << "state " << v->GetState();
    }
    /// Commands the device received, without the polls and the acknowledgements.
    QList<quint8> Requests(int from = 0) const
    {
        QList<quint8> out;
        for (int i = from; i < sim.Received.size(); ++i) {
            // A refusal sent by the driver, 0xFF, is not filtered out, so it would show up as an
            // extra entry in the expected lists.
            const quint8 c = sim.Received[i].Command;
            if (c != 0x33 && c != 0x00)
                out << c;
        }
        return out;
    }

    TLogCapture log;
    TCCNetSimulator sim;
    QTemporaryDir dir;
    std::unique_ptr<TBillCashCode> v;
    std::vector<quint16> stacked;
    int identified = 0;
};

} // namespace

TEST_F(CashCode, StartsUpToIdlingDisabled)
{
    // 7 x 10^5 is more than the 65535 a nominal can hold, so the entry reads 0 and a log line
    // reports it.
    sim.SetBill(6, 7, "RUS", 5); // 700000 does not fit: that type stays unused
    StartUp();
    EXPECT_EQ(Requests(), QList<quint8>({0x30, 0x31, 0x37, 0x41}));
    EXPECT_EQ(identified, 1);
    EXPECT_EQ(v->GetIdentification().PartNumber, QStringLiteral("SM-RU1353      "));
    EXPECT_EQ(v->GetIdentificationText(),
              QStringLiteral("PartNumber:   SM-RU1353      \nSerialNumber: 41K123456789\nAsset Number: 07060504030201"));
    EXPECT_EQ(v->GetIdentification().AssetNumber, 0x07060504030201ull);
    EXPECT_EQ(v->BillTable()[3].Nominal, 500);
    EXPECT_EQ(v->BillTable()[3].Country, QStringLiteral("RUS"));
    EXPECT_EQ(v->BillTable()[6].Nominal, 0);
    EXPECT_EQ(v->GetStatusText(), QStringLiteral("Off"));
    EXPECT_FALSE(v->GetEnabled());
    EXPECT_EQ(v->GetModelName(), QStringLiteral("CashCode CCNet"));
    ASSERT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("[CashCode]: bill type 6 nominal 7 x 10^5")) == 1; }, 2000));
    EXPECT_TRUE(WaitUntil(
        [&] { return log.Count(QStringLiteral("[CashCode]: Change polling state, old state Initialize, new state Disabled")) == 1; },
        2000));
}

TEST_F(CashCode, EnableAndDisableSequences)
{
    // Before the device is set up nothing goes out but the two log lines.
    v->SetEnabled(true);
    EXPECT_FALSE(v->GetEnabled());
    EXPECT_FALSE(v->Disable());
    EXPECT_TRUE(sim.Received.isEmpty());

    StartUp();
    int mark = int(sim.Received.size());
    Enable();
    // From disabled no reset is needed: the three set-up requests run again, which is why
    // identified becomes 2, and then 0x34 switches the bill types on.
    EXPECT_EQ(Requests(mark), QList<quint8>({0x31, 0x37, 0x41, 0x34}));
    for (const auto &f : sim.Received) {
        if (f.Command == 0x34) {
            // Two groups of three bytes, each holding the mask 0x3F: bits 0 to 5, so types 0 to 5.
            // Disabling sends the same command with a zero mask.
            EXPECT_EQ(f.Data.toHex(), QByteArray("00003f00003f"));
        }
    }
    EXPECT_EQ(identified, 2);
    EXPECT_EQ(v->GetStatusText(), QStringLiteral("On"));

    mark = int(sim.Received.size());
    EXPECT_TRUE(v->Disable());
    ASSERT_TRUE(WaitUntil([&] { return v->GetState() == kDisabled; }, 2000));
    EXPECT_EQ(Requests(mark), QList<quint8>({0x34}));
    for (int i = mark; i < sim.Received.size(); ++i) {
        if (sim.Received[i].Command == 0x34) {
            EXPECT_EQ(sim.Received[i].Data.toHex(), QByteArray("000000000000"));
        }
    }
    EXPECT_EQ(sim.EnabledMask(), 0u);
    EXPECT_EQ(v->GetStatusText(), QStringLiteral("Off"));

    // From any state other than disabled the enable sequence starts with RESET.
    Enable();
    // The driver is idling now, so one call gives eight requests: the four of a start-up, then the
    // four of enabling.
    mark = int(sim.Received.size());
    v->SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return Requests(mark).size() >= 8; }, 4000)) << Requests(mark).size();
    EXPECT_EQ(Requests(mark), QList<quint8>({0x30, 0x31, 0x37, 0x41, 0x31, 0x37, 0x41, 0x34}));
    EXPECT_TRUE(WaitUntil([&] { return v->GetState() == kIdling; }, 2000));
    EXPECT_GE(log.Count(QStringLiteral("[CashCode]: reseting")), 1);
    EXPECT_GE(log.Count(QStringLiteral("[CashCode]: enabling")), 1);
    EXPECT_GE(log.Count(QStringLiteral("[CashCode]: disabling")), 1);
}

TEST_F(CashCode, StackedNotesAreCountedAndReportedOnce)
{
    StartUp();
    Enable();
    ASSERT_TRUE(sim.InsertNote(3));
    ASSERT_TRUE(WaitUntil([&] { return stacked.size() == 1; }, 3000));
    // The insertion is tried again until the device takes the note, because it may still be busy
    // with the first one.
    ASSERT_TRUE(WaitUntil([&] { return sim.InsertNote(2); }, 2000));
    ASSERT_TRUE(WaitUntil([&] { return stacked.size() == 2; }, 3000));
    PumpFor(400);
    EXPECT_EQ(stacked, std::vector<quint16>({500, 100}));
    EXPECT_EQ(sim.Stacked(), 2);
    EXPECT_EQ(sim.CountOf(0x35), 2);
    EXPECT_EQ(sim.CountOf(0x36), 0);
    EXPECT_EQ(v->Stat->Count, 2);
    EXPECT_EQ(v->Stat->Sum, 600);
    // Read back through a new object, so the sum must have reached the file and not just memory.
    auto stored = TBillStat::Create(v->Stat->FileName);
    EXPECT_EQ(stored->Sum, 600);
    EXPECT_TRUE(v->GetEnabled());
}

TEST_F(CashCode, NoteThatFillsTheCashboxIsCountedAndSwitchesAcceptanceOff)
{
    StartUp();
    v->Stat->MaxCount = 1;
    Enable();
    int acknowledgedWhenReported = -1;
    v->OnBillStacked = [&](quint16 nominal) {
        stacked.push_back(nominal);
        acknowledgedWhenReported = sim.Stacked();
    };
    ASSERT_TRUE(sim.InsertNote(5));
    ASSERT_TRUE(WaitUntil([&] { return stacked.size() == 1; }, 3000));
    EXPECT_EQ(stacked[0], 5000);
    // The money first, while the device still waits for its acknowledgement; then the counter.
    EXPECT_EQ(acknowledgedWhenReported, 0);
    ASSERT_TRUE(WaitUntil([&] { return v->Stat->Count == 1; }, 2000));
    EXPECT_FALSE(v->CanAccept());
    EXPECT_TRUE(WaitUntil([&] { return sim.EnabledMask() == 0 && v->GetState() == kDisabled; }, 2000));
    EXPECT_EQ(sim.Stacked(), 1);
}

TEST_F(CashCode, EscrowWhileDisabledIsReturned)
{
    StartUp();
    // A note held while acceptance is off must go back with command 0x36 and must not be stacked
    // with 0x35.
    sim.ForceEscrow(3);
    ASSERT_TRUE(WaitUntil([&] { return sim.Returned() == 1; }, 3000));
    PumpFor(300);
    EXPECT_EQ(sim.CountOf(0x36), 1);
    EXPECT_EQ(sim.CountOf(0x35), 0);
    EXPECT_TRUE(stacked.empty());
    EXPECT_EQ(v->Stat->Count, 0);
    EXPECT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("[BillMessageQueue] pop message BillEvent_Retutned")) == 1; }, 2000));
}

TEST_F(CashCode, CassetteRemovedIsReportedOnlyWhenHandled)
{
    for (bool handle : {true, false}) {
        SCOPED_TRACE(handle);
        // The simulator and the log live on across both passes, while the validator and its
        // counter are new. Reset counts are therefore compared with a value taken in the same
        // pass, and the single error line checked at the end covers both passes: the one that does
        // not handle the event adds none.
        TearDown();
        SetUp();
        v->SetHandleCassetteOut(handle);
        StartUp();
        const int resets = sim.CountOf(0x30);
        sim.SetCassetteOut(true);
        ASSERT_TRUE(WaitUntil([&] { return v->GetState() == 0x42; }, 2000));
        PumpFor(300);
        EXPECT_EQ(v->GetCassetteRemoved(), handle);
        EXPECT_EQ(sim.CountOf(0x30), resets); // nothing is sent while the cashbox is out
        EXPECT_EQ(v->GetStatusText(), QStringLiteral("4200h (Cassette Out)"));
        sim.SetCassetteOut(false);
        ASSERT_TRUE(WaitUntil([&] { return v->GetState() == kDisabled; }, 2000));
        EXPECT_FALSE(v->GetCassetteRemoved());
    }
    EXPECT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("Cashecode error: 4200h (Cassette Out)")) == 1; }, 2000));
}

TEST_F(CashCode, FaultsResetOnEveryPollAndAreLoggedOnce)
{
    struct Case {
        const char *error;
        void (TCCNetSimulator::*set)(bool);
        quint8 state;
    } cases[] = {
        {"Cashecode error: 4100h (Cassette Full)", &TCCNetSimulator::SetCassetteFull, 0x41},
        {"Cashecode error: 4300h (Jammed)", &TCCNetSimulator::SetJammed, 0x43},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        TearDown();
        SetUp();
        StartUp();
        const int resets = sim.CountOf(0x30);
        (sim.*c.set)(true);
        // Each poll that still sees the fault sends another reset, while the log gets the error
        // just once.
        ASSERT_TRUE(WaitUntil([&] { return sim.CountOf(0x30) >= resets + 3; }, 3000));
        EXPECT_EQ(v->GetState(), c.state);
        // The first 17 characters are the prefix up to and including the space after the colon;
        // the rest is the status text, such as 4100h (Cassette Full).
        EXPECT_EQ(v->GetStatusText(), QString::fromLatin1(c.error).mid(17));
        ASSERT_TRUE(WaitUntil([&] { return log.Count(QString::fromLatin1(c.error)) >= 1; }, 2000));
        PumpFor(200);
        EXPECT_EQ(log.Count(QString::fromLatin1(c.error)), 1);
        (sim.*c.set)(false);
        EXPECT_TRUE(WaitUntil([&] { return v->GetState() == kDisabled && v->Initialized(); }, 3000));
    }
}

TEST_F(CashCode, RejectedNoteIsLoggedAndNotCounted)
{
    StartUp();
    Enable();
    ASSERT_TRUE(sim.InsertNote(9)); // a type the device was not enabled for
    ASSERT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("Cashecode error: 1C60h (Reject)")) == 1; }, 3000));
    EXPECT_TRUE(WaitUntil([&] { return v->GetState() == kIdling; }, 2000));
    EXPECT_TRUE(stacked.empty());
    EXPECT_EQ(v->Stat->Count, 0);
}

TEST_F(CashCode, NoteRepliesCountOnlyAtExactlyTwoBytes)
{
    StartUp();
    Enable();
    // The silent simulator still records what it receives, so polls can be counted while the test
    // writes the replies.
    sim.SetSilent(true); // the test answers the polls itself
    const struct {
        const char *data;
        bool taken;
    } cases[] = {{"810300", false}, {"81", false}, {"8103", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        const int polls = sim.CountOf(0x33);
        const int naks = sim.CountOf(0xFF);
        const size_t reported = stacked.size();
        // A reply is taken as the answer to the command under way, so each one is written just
        // after a fresh poll. 810300 and 81 are refused with 0xFF; 8103 names type 3, worth 500.
        ASSERT_TRUE(WaitUntil([&] { return sim.CountOf(0x33) > polls; }, 2000));
        sim.WriteRaw(TCCNetSimulator::ReplyFrame(QByteArray::fromHex(c.data)));
        ASSERT_TRUE(WaitUntil([&] { return sim.CountOf(0xFF) > naks || stacked.size() > reported; }, 2000));
        EXPECT_EQ(stacked.size() > reported, c.taken);
        EXPECT_EQ(sim.CountOf(0xFF) > naks, !c.taken);
    }
    EXPECT_EQ(stacked, std::vector<quint16>({500}));
}

TEST_F(CashCode, DeviceNakIsAnsweredWithTheSameFrame)
{
    StartUp();
    const int mark = int(sim.Received.size());
    sim.NakNext(2);
    Enable();
    // The first request after the mark (a poll or GET STATUS) is refused twice:
    // the same frame goes out again until the device takes it.
    QList<TCCNetSimulator::TFrame> requests;
    for (int i = mark; i < sim.Received.size(); ++i) {
        // Polls stay in this list, unlike in Requests(), because a poll can be the frame that is
        // refused.
        if (sim.Received[i].Command != 0x00)
            requests << sim.Received[i];
    }
    // Two refused sendings and the one that is taken make three equal frames.
    ASSERT_GE(requests.size(), 3);
    EXPECT_EQ(requests[0].Command, requests[1].Command);
    EXPECT_EQ(requests[1].Command, requests[2].Command);
    EXPECT_EQ(requests[0].Data, requests[2].Data);
    EXPECT_EQ(Requests(mark).count(0x34), 1);
    EXPECT_EQ(sim.CountOf(0xFF), 0);
}

TEST_F(CashCode, SilentDeviceNeverHoldsTheCaller)
{
    sim.SetSilent(true);
    ASSERT_TRUE(v->Open());
    PumpFor(700);
    // It may still hold a note of an earlier run: asked again and again, never reset yet.
    EXPECT_GE(sim.CountOf(0x33), 3);
    EXPECT_EQ(sim.CountOf(0x30), 0);
    EXPECT_TRUE(v->InStartCheck());
    EXPECT_FALSE(v->Initialized());
    EXPECT_FALSE(v->Disable());

    // A device that goes silent in the middle of an enable sequence.
    sim.SetSilent(false);
    StartUp();
    sim.SetSilent(true);
    QElapsedTimer t;
    t.start();
    v->SetEnabled(true);
    EXPECT_FALSE(v->Disable());
    EXPECT_LT(t.elapsed(), 3 * TBillCashCode::kWaitDeadlineMs);
    EXPECT_FALSE(v->GetEnabled());
    // The device comes back and the driver goes on.
    sim.SetSilent(false);
    EXPECT_TRUE(WaitUntil([&] { return v->Disable(); }, 4000));
}

TEST_F(CashCode, SplitRepliesAreJoinedOrDroppedByAge)
{
    StartUp();
    int mark = int(sim.Received.size());
    // The reply to 0x31 is cut after 2 bytes and the rest follows 50 ms later, which is early
    // enough to be joined.
    sim.SplitReplyTo(0x31, 2, 50);
    Enable();
    EXPECT_EQ(Requests(mark), QList<quint8>({0x31, 0x37, 0x41, 0x34}));

    // Back to disabled first, or the enable sequence would begin with a reset and not match the
    // list below.
    ASSERT_TRUE(v->Disable());
    ASSERT_TRUE(WaitUntil([&] { return v->GetState() == kDisabled; }, 2000));
    mark = int(sim.Received.size());
    sim.SplitReplyTo(0x31, 2, 250); // too late: dropped, timed out, asked again
    Enable();
    EXPECT_EQ(Requests(mark), QList<quint8>({0x31, 0x31, 0x37, 0x41, 0x34}));
}

TEST_F(CashCode, ReplyIsDispatchedByTheCommandItAnswers)
{
    StartUp();
    const int polls = sim.CountOf(0x33);
    // The poll's answer is completed only after 120 ms, so enabling is requested while that answer
    // is outstanding. The driver must remember which command was sent; matching the late bytes
    // with the next request would end in a refusal, which the 0xFF count would show.
    sim.SplitReplyTo(0x33, 2, 120);
    ASSERT_TRUE(WaitUntil([&] { return sim.CountOf(0x33) > polls; }, 2000));
    // The poll's reply is still on its way while the caller sends.
    const int mark = int(sim.Received.size());
    Enable();
    EXPECT_EQ(sim.CountOf(0xFF), 0) << "a reply was taken for the wrong command";
    EXPECT_EQ(Requests(mark), QList<quint8>({0x31, 0x37, 0x41, 0x34}));
}

TEST_F(CashCode, CheckTickReenablesDeviceThatFellBackToDisabled)
{
    StartUp();
    Enable();
    v->SetCheckInterval(300);
    const int mark = int(sim.Received.size());
    // The device falls back to disabled by itself while the driver still wants it enabled. The
    // check tick notices the difference and runs the full sequence, reset first, then enabling.
    sim.DropEnable();
    ASSERT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("[CashCode]: state lag, reinitialize bill acceptor")) >= 1; }, 3000));
    ASSERT_TRUE(WaitUntil([&] { return v->GetState() == kIdling && sim.EnabledMask() == 0x3F; }, 3000));
    EXPECT_EQ(Requests(mark).mid(0, 8), QList<quint8>({0x30, 0x31, 0x37, 0x41, 0x31, 0x37, 0x41, 0x34}));
    EXPECT_EQ(v->GetStatusText(), QStringLiteral("On"));
}

TEST_F(CashCode, StackedNoteThatCouldNotBeSavedIsSavedAtTheNextCheck)
{
    const QString sub = dir.filePath(QStringLiteral("stat"));
    v->Stat->FileName = sub + QStringLiteral("/billstat.bin"); // its folder does not exist yet
    StartUp();
    Enable();
    ASSERT_TRUE(sim.InsertNote(3));
    ASSERT_TRUE(WaitUntil([&] { return stacked.size() == 1; }, 3000));
    EXPECT_EQ(v->Stat->Count, 1);
    // The note is counted and reported even though writing fails. Pending() stays true until the
    // folder exists and a check tick writes the file.
    EXPECT_TRUE(v->Stat->Pending());
    EXPECT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("[BillStat] counter not saved")) == 1; }, 2000));

    ASSERT_TRUE(QDir().mkpath(sub));
    v->SetCheckInterval(100);
    ASSERT_TRUE(WaitUntil([&] { return !v->Stat->Pending(); }, 2000));
    auto stored = TBillStat::Create(v->Stat->FileName);
    EXPECT_EQ(stored->Count, 1);
    EXPECT_EQ(stored->Sum, 500);
}

TEST_F(CashCode, DeviceRestartIsLoggedAndInitialisedAgain)
{
    StartUp();
    const int mark = int(sim.Received.size());
    sim.PowerUp();
    ASSERT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("Cashecode error: 1000h (Power Up)")) == 1; }, 3000));
    ASSERT_TRUE(WaitUntil([&] { return Requests(mark).size() >= 4 && v->GetState() == kDisabled; }, 3000));
    EXPECT_EQ(Requests(mark).mid(0, 4), QList<quint8>({0x30, 0x31, 0x37, 0x41}));
    EXPECT_EQ(identified, 2);
}

// ---------------------------------------------------------------------------
// The money rule on the wire: a note's escrow is announced before STACK goes
// out, its stacking before the report is acknowledged, each once; a device
// opened with a note of an earlier run settles it before any reset; a note
// in transport is never reset away.

TEST_F(CashCode, EscrowIsAnnouncedBeforeStackAndStackedBeforeItsAcknowledgement)
{
    StartUp();
    Enable();
    QList<int> stacksWhenAnnounced;
    QList<int> acksWhenStacked;
    v->OnBillEscrow = [&](quint16 nominal) {
        EXPECT_EQ(nominal, 500);
        stacksWhenAnnounced << sim.CountOf(0x35);
    };
    v->OnBillStacked = [&](quint16 nominal) {
        stacked.push_back(nominal);
        acksWhenStacked << sim.Stacked();
    };
    sim.LoseAcks(1); // the first acknowledgement of the report is lost: the device reports again
    ASSERT_TRUE(sim.InsertNote(3));
    ASSERT_TRUE(WaitUntil([&] { return sim.Stacked() == 1; }, 3000));
    PumpFor(300);
    EXPECT_EQ(stacksWhenAnnounced, QList<int>{0});
    EXPECT_GE(sim.CountOf(0x35), 1);
    EXPECT_EQ(stacked, std::vector<quint16>{500}) << "once, though reported twice";
    EXPECT_EQ(acksWhenStacked, QList<int>{0});
    EXPECT_EQ(v->Stat->Count, 1);
}

TEST_F(CashCode, ANoteThatCannotBeRecordedIsGivenBack)
{
    StartUp();
    Enable();
    int returned = 0;
    v->OnBillEscrow = [](quint16) { throw EBillValidator(QStringLiteral("no room in the database")); };
    v->OnBillReturned = [&](quint16) { ++returned; };
    ASSERT_TRUE(sim.InsertNote(3));
    ASSERT_TRUE(WaitUntil([&] { return sim.Returned() == 1; }, 3000));
    EXPECT_EQ(sim.CountOf(0x35), 0);
    EXPECT_EQ(sim.CashboxNotes(), 0);
    EXPECT_TRUE(stacked.empty());
    EXPECT_EQ(returned, 0) << "it was never announced";
}

TEST_F(CashCode, StartCheckSettlesANoteOfAnEarlierRunBeforeTheReset)
{
    enum class Held { Stacked, Stacking, Escrow };
    for (const Held held : {Held::Stacked, Held::Stacking, Held::Escrow}) {
        SCOPED_TRACE(int(held));
        TearDown();
        sim.Received.clear();
        SetUp();
        stacked.clear();
        QList<bool> checking;
        int returned = 0;
        v->OnBillStacked = [&](quint16 nominal) {
            stacked.push_back(nominal);
            checking << v->InStartCheck();
            EXPECT_EQ(sim.CountOf(0x30), 0) << "reported before any reset";
        };
        v->OnBillReturned = [&](quint16) {
            ++returned;
            checking << v->InStartCheck();
        };
        const int cashbox = sim.CashboxNotes();
        if (held == Held::Stacked)
            sim.ForceStacked(3);
        else if (held == Held::Stacking)
            sim.ForceStacking(3);
        else
            sim.ForceEscrow(3);
        StartUp();
        EXPECT_FALSE(v->InStartCheck());
        EXPECT_EQ(checking, QList<bool>{true});
        if (held == Held::Escrow) {
            EXPECT_EQ(returned, 1);
            EXPECT_TRUE(stacked.empty());
            EXPECT_EQ(sim.CashboxNotes(), cashbox);
        } else {
            // The nominal comes from the bill table, asked for before the report is acknowledged.
            EXPECT_EQ(stacked, std::vector<quint16>{500});
            EXPECT_EQ(sim.CashboxNotes(), cashbox + 1);
            EXPECT_EQ(returned, 0);
        }
        EXPECT_EQ(sim.CountOf(0x35), 0);
        const QList<quint8> requests = Requests();
        ASSERT_FALSE(requests.isEmpty());
        EXPECT_EQ(requests.last(), 0x41);
        EXPECT_EQ(requests.count(0x30), 1);
    }
}

TEST_F(CashCode, SwitchingOffAndOnWhileANoteStacksNeverResetsIt)
{
    StartUp();
    Enable();
    ASSERT_TRUE(sim.InsertNote(2));
    ASSERT_TRUE(WaitUntil([&] { return sim.State() == 0x17; }, 3000)); // stacking
    const int resets = sim.CountOf(0x30);
    v->SetEnabled(false); // the player presses Back
    v->SetEnabled(true);  // and pays again
    ASSERT_TRUE(WaitUntil([&] { return sim.Stacked() == 1 && sim.EnabledMask() != 0; }, 3000));
    EXPECT_EQ(sim.CountOf(0x30), resets);
    EXPECT_EQ(stacked, std::vector<quint16>{100});
    EXPECT_EQ(sim.CashboxNotes(), 1);
    EXPECT_TRUE(v->GetEnabled());
}
