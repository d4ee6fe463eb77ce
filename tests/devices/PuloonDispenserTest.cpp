#include "DayLogProbe.h"
#include "PuloonRig.h"

#include <gtest/gtest.h>

using Model = TPuloonSimulator::Model;

namespace {

// Builds the text of an event as it is compared with rig.Events: command and code as two
// lower-case hex digits, so Ev("error", 0x45, 2) is "error 45 02".
QString Ev(const char *kind, int command, int code)
{
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(kind)).arg(command, 2, 16, QChar(u'0')).arg(code, 2, 16, QChar(u'0'));
}
QString Paid(int amount) { return QStringLiteral("dispensed %1").arg(amount); }

/// The payout command the model uses for Dispense.
int PayoutCommand(Model m) { return m == Model::ECDM200 ? 0x52 : m == Model::LCDM1000 ? 0x45 : 0x56; }

/// The two counts of a payout frame, in cassette order.
std::pair<int, int> PayoutCounts(Model m, const QByteArray &f)
{
    // ECDM200 sends each count as one byte offset by 0x20, so 0x23 means 3 notes.
    if (m == Model::ECDM200)
        return {quint8(f[4]) - 0x20, quint8(f[5]) - 0x20};
    // The LCDM models send a count as two decimal digits in ASCII: '1' followed by '2' is 12.
    auto digits = [&f](int p) { return (f[p] - '0') * 10 + (f[p + 1] - '0'); };
    // The command byte tells which cassettes the frame covers: 0x56 carries both counts, 0x55 only
    // the second cassette's, and otherwise the one count belongs to the first.
    if (quint8(f[3]) == 0x56)
        return {digits(4), digits(6)};
    return quint8(f[3]) == 0x55 ? std::pair{0, digits(4)} : std::pair{digits(4), 0};
}

std::string ModelName(const ::testing::TestParamInfo<Model> &info) { return ModelNameOf(info.param); }

// For behaviour that holds whether the model has one cassette or two; a test asks the simulator
// where the number matters.
class PuloonModel : public ::testing::TestWithParam<Model> {};
// For payouts that need a second cassette, which LCDM1000 does not have.
class PuloonTwoCassettes : public ::testing::TestWithParam<Model> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Models, PuloonModel, ::testing::Values(Model::LCDM1000, Model::LCDM2000, Model::ECDM200),
                         ModelName);
INSTANTIATE_TEST_SUITE_P(Models, PuloonTwoCassettes, ::testing::Values(Model::LCDM2000, Model::ECDM200), ModelName);

TEST(PuloonFactory, NamesMakeTheirModels)
{
    RegisterDeviceDrivers();
    const QStringList names = DeviceFactory.Dispensers();
    // Other drivers may stand before these in the list, so only the three names from this position
    // on are compared.
    const int first = int(names.indexOf(QStringLiteral("LCDM1000")));
    ASSERT_GE(first, 0);
    EXPECT_EQ(names.mid(first, 3), QStringList({"LCDM1000", "LCDM2000", "ECDM200"}));
    const std::tuple<const char *, const char *, int> cases[] = {
        {"Lcdm1000", "Puloon LCDM 1000T", 1}, {"lcdm2000", "Puloon LCDM 2000T", 2}, {"ECDM200", "Puloon ECDM 200", 2}};
    // The names are given in mixed case on purpose; the model name shows which driver was made.
    for (const auto &[name, model, cassettes] : cases) {
        auto d = DeviceFactory.CreateDispenser(QString::fromLatin1(name), nullptr);
        ASSERT_TRUE(d) << name;
        EXPECT_EQ(d->GetModelName(), QString::fromLatin1(model));
        EXPECT_EQ(d->GetCassetteCount(), cassettes);
        EXPECT_EQ(d->GetLastCassetteIndex(), cassettes - 1);
        EXPECT_FALSE(d->CanEmpty());
    }
}

TEST(PuloonFactory, PortThatCannotBeOpenedRaises)
{
    RegisterDeviceDrivers();
    auto d = DeviceFactory.CreateDispenser(QStringLiteral("LCDM1000"), nullptr);
    ASSERT_TRUE(d);
    SetSerialPortMap({{QStringLiteral("COM3"), QStringLiteral("/nonexistent/tty")}});
    // Port 0 has no entry in the map, and port 3 leads to a path that does not exist. Both must
    // raise and leave the port closed.
    for (int port : {0, 3}) {
        d->SetComPort(port);
        EXPECT_THROW(d->OpenPort(), EDispenser) << port;
        EXPECT_FALSE(d->GetOpen());
    }
}

TEST_P(PuloonModel, ExchangesWithAGoodDevice)
{
    TPuloonRig rig(GetParam());
    ASSERT_TRUE(rig.Disp);
    EXPECT_EQ(rig.Disp->Reset(), 0);
    // The next request would be refused while this exchange is still running.
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.Disp->RequestStatus(), 0);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.Disp->RequestVersion(), 0);
    ASSERT_TRUE(rig.Settle());
    // A sound start-up raises nothing and leaves the link ready.
    EXPECT_TRUE(rig.Events.isEmpty()) << rig.Events.join(u',').toStdString();
    EXPECT_EQ(rig.Disp->GetLinkState(), dsReady);
    // One acknowledgement for the reply to each of the three requests.
    EXPECT_EQ(rig.Sim.HostAcks, 3);
    EXPECT_EQ(rig.Disp->GetVersionText(), rig.Sim.IsLcdm() ? "LC10 01 02 03 04" : "EC20 0102");

    // An error code in the reply to a reset becomes an error event that carries the reset command
    // of the model, 0x44 or 0x51.
    rig.Sim.ResetError = 0x3F;
    rig.Disp->Reset();
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.Events, QStringList{Ev("error", rig.Sim.IsLcdm() ? 0x44 : 0x51, 0x3F)});
}

// Checks how the sensor bytes are packed into one word and what is concluded from it. The mapping
// depends on the model: byte B as 0x41 on LCDM2000 and as 0x05 on LCDM1000 both give 0x0009. On
// ECDM200 the twelve bits set in Y = 0x03, Z = 0x1F and W = 0x1F fill bits 6 to 17, which is
// 0x3FFC0.
TEST(PuloonStatus, SensorBytesMakeTheStatusWord)
{
    struct Case {
        Model model;
        quint8 s0, s1, s2, s3; ///< LCDM A, B; ECDM X, Y, Z, W
        quint32 word;
        // The two answers are independent: the first row has an error and is still ready, and the
        // ECDM200 row with 0x10 has neither an error nor readiness.
        bool hasError, isReady;
    } cases[] = {
        {Model::LCDM2000, 0x01, 0x00, 0, 0, 0x100, true, true},
        {Model::LCDM2000, 0x00, 0x41, 0, 0, 0x0009, true, false},
        {Model::LCDM2000, 0x00, 0x3C, 0, 0, 0x1E000, true, false},
        {Model::LCDM1000, 0x00, 0x05, 0, 0, 0x0009, true, false},
        {Model::LCDM1000, 0x7F, 0x02, 0, 0, 0x0F36, true, false},
        {Model::ECDM200, 0x10, 0, 0, 0, 0x00001, false, false},
        {Model::ECDM200, 0x00, 0x03, 0x1F, 0x1F, 0x3FFC0, true, false},
        {Model::ECDM200, 0x00, 0x00, 0x00, 0x00, 0, false, true},
    };
    for (const Case &c : cases) {
        // A new rig for each row, so no sensor value or status word carries over.
        TPuloonRig rig(c.model);
        ASSERT_TRUE(rig.Disp);
        // The LCDM models report two sensor bytes, ECDM200 four.
        if (rig.Sim.IsLcdm()) {
            rig.Sim.SensorA = c.s0;
            rig.Sim.SensorB = c.s1;
        } else {
            rig.Sim.SensorX = c.s0;
            rig.Sim.SensorY = c.s1;
            rig.Sim.SensorZ = c.s2;
            rig.Sim.SensorW = c.s3;
        }
        rig.Disp->RequestStatus();
        ASSERT_TRUE(rig.Settle());
        SCOPED_TRACE(testing::Message() << ModelNameOf(c.model) << " " << int(c.s0) << "/" << int(c.s1));
        EXPECT_EQ(rig.Disp->GetStatusWord(), c.word);
        EXPECT_EQ(rig.Disp->HasError(), c.hasError);
        EXPECT_EQ(rig.Disp->IsReady(), c.isReady);
    }
}

TEST_P(PuloonModel, FullPayout)
{
    TPuloonRig rig(GetParam());
    ASSERT_TRUE(rig.Disp);
    rig.Load(0, 500, 10);
    const bool two = rig.Sim.CassetteCount() == 2;
    if (two)
        rig.Load(1, 100, 10);
    // With two cassettes 1700 is 3 * 500 + 2 * 100. With only notes of 500 the amount is rounded
    // down to 3 * 500 = 1500, and Dispense returns that lowered sum.
    const int expected = two ? 1700 : 1500;
    EXPECT_EQ(rig.Disp->Dispense(1700), expected);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.Events, QStringList{Paid(expected)});
    EXPECT_EQ(rig.Sim.PaidAmount(), expected);
    EXPECT_EQ(rig.Sim.Cassettes[0].Exited, 3);
    EXPECT_EQ(rig.Disp->GetCassette(0)->Dispensed, 3);
    EXPECT_EQ(rig.Disp->GetCassette(0)->Requested, 3);
    EXPECT_EQ(rig.Disp->GetCassette(0)->GetAvailable(), 7);
    if (two) {
        EXPECT_EQ(rig.Sim.Cassettes[1].Exited, 2);
        EXPECT_EQ(rig.Disp->GetCassette(1)->Dispensed, 2);
    }
    // An ordinary payout takes one frame, even from two cassettes; its command is the byte at
    // index 3.
    ASSERT_EQ(rig.Sim.Frames.size(), 1);
    EXPECT_EQ(quint8(rig.Sim.Frames[0][3]), PayoutCommand(GetParam()));
}

TEST_P(PuloonModel, CountersAreLoadedAtStartAndSavedAfterEveryPayoutAndAtTheEnd)
{
    /// Remembers the counters it is given and how often it was asked to save.
    class TProbeStorage : public TDispenserStatStorage {
    public:
        // The counter lives in the test because the second save happens while the rig, and this
        // storage with it, is being destroyed.
        explicit TProbeStorage(int *saves) : m_saves(saves) {}
        void LoadCassettes(TCassetteArray &cassettes) override
        {
            for (TCassetteStat *c : cassettes)
                if (c)
                    c->SetCounters(500, 10, 0, 0, 0, 0);
        }
        void Save() override { ++*m_saves; }

    private:
        int *m_saves;
    };
    int saves = 0;
    {
        TPuloonRig rig(GetParam(), std::make_unique<TProbeStorage>(&saves));
        ASSERT_TRUE(rig.Disp);
        EXPECT_EQ(rig.Disp->GetAvailableSum(), 5000 * rig.Sim.CassetteCount());
        // The storage filled only the driver's counters, so the simulated device needs its notes
        // separately.
        rig.Sim.Cassettes[0].Notes = 10;
        rig.Sim.Cassettes[1].Notes = 10;
        EXPECT_EQ(rig.Disp->Dispense(1000), 1000);
        ASSERT_TRUE(rig.Settle());
        EXPECT_EQ(rig.Events, QStringList{Paid(1000)});
        // The payout itself saves once; the second save below comes from destroying the dispenser.
        EXPECT_EQ(saves, 1);
    }
    EXPECT_EQ(saves, 2);
}

TEST_P(PuloonModel, PartialPayoutReportsThePaidNotesThenTheError)
{
    TPuloonRig rig(GetParam());
    ASSERT_TRUE(rig.Disp);
    rig.Load(0, 500, 10);
    rig.Sim.Cassettes[0].Notes = 2; // fewer than the counters believe
    // Returns the amount sent for, 4 * 500, since the shortage is not known until the device
    // replies.
    EXPECT_EQ(rig.Disp->Dispense(2000), 2000);
    ASSERT_TRUE(rig.Settle());
    // The order matters: the 2 notes that left are reported as 1000 first, then the error.
    EXPECT_EQ(rig.Events, QStringList({Paid(1000), Ev("error", PayoutCommand(GetParam()), rig.Sim.EmptyCode())}));
    // Requested keeps the 4 notes asked for while Dispensed counts the 2 that left, so the two
    // counters differ after a partial payout.
    EXPECT_EQ(rig.Disp->GetCassette(0)->Requested, 4);
    EXPECT_EQ(rig.Disp->GetCassette(0)->Dispensed, 2);
}

TEST_P(PuloonModel, NoteAtTheExitSensorCountsAsPaidUnderProtection)
{
    for (bool protection : {true, false}) {
        SCOPED_TRACE(protection);
        TDayLogProbe log;
        TPuloonRig rig(GetParam());
        ASSERT_TRUE(rig.Disp);
        rig.Disp->SetExitSensorProtection(protection);
        rig.Load(0, 500, 10);
        // The device reports 3 of the 4 notes as exited, with the fourth stuck at the exit, and
        // answers with its jam code.
        rig.Sim.Cassettes[0].JamNext = true;
        EXPECT_EQ(rig.Disp->Dispense(2000), 2000);
        ASSERT_TRUE(rig.Settle());
        // Under protection the stuck note is added to the reported three, so 2000 is paid; without
        // it 1500 is.
        const int counted = protection ? 4 : 3;
        EXPECT_EQ(rig.Events, QStringList({Paid(counted * 500), Ev("error", PayoutCommand(GetParam()), rig.Sim.JamCode())}));
        // The simulator counts the stuck note as paid in both modes, so only the protected driver
        // agrees with it.
        EXPECT_EQ(rig.Sim.PaidAmount(), 2000);
        EXPECT_EQ(rig.Disp->GetCassette(0)->Dispensed, counted);
        EXPECT_EQ(rig.Disp->GetResult(0).Exited, counted);
        const QString tail = QStringLiteral("[Disp]: Защита Exit-сенсора для кассеты 0. Запрошено 4, выдано (по "
                                            "протоколу): 3, Ошибка: %1h. Добавлена одна купюра.")
                                 .arg(QString::number(rig.Sim.JamCode(), 16).toUpper());
        // With protection the line must come, so the wait may be long; without it the wait has to
        // run out, so it is kept short.
        EXPECT_EQ(log.WaitFor(tail, protection ? 3000 : 300), protection);
    }
}

TEST_P(PuloonModel, NakFailsTheRequestOnceAndRefusesPayoutsUntilTheLinkRecovers)
{
    TPuloonRig rig(GetParam());
    ASSERT_TRUE(rig.Disp);
    rig.Load(0, 500, 10);
    rig.Sim.NakRequests = 1;
    // The send itself succeeds, so the full amount is returned; the refusal arrives afterwards as
    // an error event with code 2.
    EXPECT_EQ(rig.Disp->Dispense(1000), 1000);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.Events, QStringList{Ev("error", PayoutCommand(GetParam()), 2)});
    EXPECT_EQ(rig.Disp->GetLinkState(), dsError);
    EXPECT_EQ(rig.Disp->ErrorText(2), "Request rejected");
    // Refused sends report their code, never an amount that will not be paid.
    EXPECT_EQ(rig.Disp->Dispense(1000), -2);
    // Leaves time for a repeat of either payout. The frame count staying at 1 proves that the
    // refused one was not sent later and the failed one was not tried again.
    PumpFor(1200);
    EXPECT_EQ(rig.Sim.Frames.size(), 1);
    // Any other request is accepted and brings the link back.
    EXPECT_EQ(rig.Disp->RequestStatus(), 0);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.Disp->GetLinkState(), dsReady);
    EXPECT_EQ(rig.Disp->Dispense(1000), 1000);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.Events.last(), Paid(1000));
    // Two notes of 500 from the last payout only; the refused attempts added nothing.
    EXPECT_EQ(rig.Disp->GetCassette(0)->Dispensed, 2);
}

// Tells two kinds of silence apart: a request that gets no answer at all fails with code 1, and
// one whose reply stays out fails with code 3.
TEST_P(PuloonModel, SilentDeviceFailsTheRequest)
{
    struct Case {
        int silentRequests, silentReplies;
        quint8 code;
        const char *text;
    } cases[] = {{1, 0, 1, "No answer"}, {0, 1, 3, "No response"}};
    for (const Case &c : cases) {
        TPuloonRig rig(GetParam());
        ASSERT_TRUE(rig.Disp);
        // Shortened so that the missing reply is noticed well within the 3000 ms waits below.
        rig.Disp->ReplyTimeoutMs = 800;
        rig.Sim.SilentRequests = c.silentRequests;
        rig.Sim.SilentReplies = c.silentReplies;
        const int status = rig.Sim.IsLcdm() ? 0x46 : 0x50;
        EXPECT_EQ(rig.Disp->RequestStatus(), 0);
        // One exchange at a time: a request made meanwhile is not written.
        EXPECT_EQ(rig.Disp->RequestStatus(), -1);
        // A refused payout returns -2, whereas other refused requests return -1.
        EXPECT_EQ(rig.Disp->DispenseOne(0, 1), -2);
        if (c.silentReplies > 0) {
            // In this case the link moves on to dsReceive before it fails, and a request made in
            // that state must be refused too.
            ASSERT_TRUE(WaitUntil([&] { return rig.Disp->GetLinkState() == dsReceive; }, 3000));
            EXPECT_EQ(rig.Disp->Reset(), -1);
        }
        ASSERT_TRUE(WaitUntil([&] { return !rig.Events.isEmpty(); }, 3000));
        EXPECT_EQ(rig.Events, QStringList{Ev("error", status, c.code)});
        EXPECT_EQ(rig.Disp->ErrorText(c.code), QString::fromLatin1(c.text));
        EXPECT_EQ(rig.Disp->GetLinkState(), dsError);
        // Only the first request reached the device; none of the refused calls was queued for
        // later.
        EXPECT_EQ(rig.Sim.Frames.size(), 1);
    }
}

// Each row spoils one reply to a payout of 3 * 500. A reply that breaks off is logged as
// incomplete and not answered with a NAK, while one that arrives whole but wrong gets one NAK. In
// the end the payout must be reported once and counted once.
TEST_P(PuloonModel, DamagedRepliesAreRefusedUntilTheDeviceRepeatsThemSound)
{
    struct Case {
        const char *what;
        int cut, badCheck, badCount;
        int naks;
        const char *logged;
    } cases[] = {
        {"cut short", 1, 0, 0, 0, "[Disp]: пакет не получен целиком за 200 мс"},
        {"bad check byte", 0, 1, 0, 1, "[Disp]: поврежденный пакет"},
        {"exited count that is no count", 0, 0, 1, 1, "[Disp]: поврежденный пакет"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TDayLogProbe log;
        TPuloonRig rig(GetParam());
        ASSERT_TRUE(rig.Disp);
        rig.Load(0, 500, 10);
        rig.Sim.CutReplies = c.cut;
        rig.Sim.BadCheckReplies = c.badCheck;
        rig.Sim.BadCountReplies = c.badCount;
        EXPECT_EQ(rig.Disp->Dispense(1500), 1500);
        ASSERT_TRUE(rig.Settle());
        EXPECT_EQ(rig.Events, QStringList{Paid(1500)});
        EXPECT_EQ(rig.Sim.HostNaks, c.naks);
        // A damaged reply must not be counted along with its sound repeat, which would give 6.
        EXPECT_EQ(rig.Disp->GetCassette(0)->Dispensed, 3);
        EXPECT_EQ(rig.Disp->GetLinkState(), dsReady);
        EXPECT_TRUE(log.WaitFor(QString::fromUtf8(c.logged)));
    }
}

TEST_P(PuloonModel, JunkOutsideAnExchangeIsDropped)
{
    TPuloonRig rig(GetParam());
    ASSERT_TRUE(rig.Disp);
    rig.Load(0, 500, 10);
    QByteArray junk;
    // Byte values from 0 to 255 in turn, with 0x01 put in at every seventh place.
    for (int i = 0; i < 1000; ++i)
        junk.append(char(i % 7 == 0 ? 0x01 : i));
    rig.Sim.Inject(junk);
    // The junk has to arrive before the payout starts, since it is meant to fall outside an
    // exchange.
    PumpFor(200);
    EXPECT_EQ(rig.Disp->GetLinkState(), dsReady);
    EXPECT_EQ(rig.Disp->Dispense(1000), 1000);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.Events, QStringList{Paid(1000)});
}

TEST_P(PuloonModel, ReplyToAnotherCommandNeverCompletesAPayout)
{
    TPuloonRig rig(GetParam());
    ASSERT_TRUE(rig.Disp);
    rig.Load(0, 500, 10);
    // The simulator first sends a reply that names a payout command, although only the status was
    // asked for.
    rig.Sim.StrayReplies = 1;
    rig.Sim.StrayCommand = quint8(rig.Sim.IsLcdm() ? 0x45 : 0x52);
    EXPECT_EQ(rig.Disp->RequestStatus(), 0);
    ASSERT_TRUE(rig.Settle());
    EXPECT_TRUE(rig.Events.isEmpty()) << rig.Events.join(u',').toStdString();
    // The stray reply is acknowledged as well as the real one, but it ends neither the request nor
    // a payout.
    EXPECT_EQ(rig.Sim.HostAcks, 2);
    EXPECT_EQ(rig.Disp->GetLinkState(), dsReady);
    EXPECT_EQ(rig.Disp->GetCassette(0)->Requested, 0);
}

// With exit sensor protection a payout from two cassettes is sent as two frames, one cassette at a
// time, so a stuck note can be put down to the right cassette. DispenseTwo(4, 2) asks for 4 * 500
// + 2 * 100 = 2200. The result is a single payout event for both parts, followed by the error if
// one part failed.
TEST_P(PuloonTwoCassettes, ProtectedPayoutGoesCassetteByCassette)
{
    struct Case {
        const char *what;
        bool jam0;
        int silentFrom; ///< the request that gets no answer, -1 none
        QList<std::pair<int, int>> frames;
        QStringList events;
    };
    const Model m = GetParam();
    const int cmd = PayoutCommand(m);
    // The jam code the simulated device gives, which differs between the two families.
    const quint8 jam = m == Model::ECDM200 ? 0x25 : 0x35;
    const Case cases[] = {
        {"both paid", false, -1, {{4, 0}, {0, 2}}, {Paid(2200)}},
        {"note stuck on the first", true, -1, {{4, 0}}, {Paid(2000), Ev("error", cmd, jam)}},
        {"second lost on the link", false, 1, {{4, 0}, {0, 2}}, {Paid(2000), Ev("error", cmd, 1)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TDayLogProbe log;
        TPuloonRig rig(m);
        ASSERT_TRUE(rig.Disp);
        rig.Disp->SetExitSensorProtection(true);
        rig.Load(0, 500, 10);
        rig.Load(1, 100, 10);
        rig.Sim.Cassettes[0].JamNext = c.jam0;
        if (c.silentFrom >= 0) {
            // Frames are counted from 0, so a value of 1 spares the first cassette's frame and
            // silences the second's.
            rig.Sim.FaultsFromFrame = c.silentFrom;
            rig.Sim.SilentRequests = 1;
        }
        EXPECT_EQ(rig.Disp->DispenseTwo(4, 2), 0);
        EXPECT_TRUE(rig.Disp->GetSplitPayout());
        // Waits for the events and for the link to be idle together, because the split payout goes
        // through two exchanges.
        ASSERT_TRUE(WaitUntil([&] { return rig.Events.size() == c.events.size() && rig.Settle(0); }, 4000));
        EXPECT_EQ(rig.Events, c.events);
        // The amount reported must match the notes the device gave out, including the one stuck at
        // the sensor.
        EXPECT_EQ(rig.Events.first(), Paid(rig.Sim.PaidAmount()));
        QList<std::pair<int, int>> frames;
        for (const QByteArray &f : rig.Sim.Frames)
            frames << PayoutCounts(m, f);
        // After a jam on the first cassette the second frame must not be sent at all.
        EXPECT_EQ(frames, c.frames);
        if (c.silentFrom < 0) {
            // Cuts off the ten characters of "dispensed " to get the bare amount for the log line.
            EXPECT_TRUE(log.WaitFor(QStringLiteral("[Disp]: Раздельная выдача завершена. Выдано ") +
                                    c.events.first().mid(10) + QStringLiteral(" руб.")));
        }
    }
}

// Pays 2 * 100 from the second cassette and then 3 * 500 from the first. If the second reply were
// also booked on cassette 1, its counter would no longer be 2.
TEST_P(PuloonTwoCassettes, OneCassetteReplyCountsOnlyItsCassette)
{
    TPuloonRig rig(GetParam());
    ASSERT_TRUE(rig.Disp);
    rig.Load(0, 500, 10);
    rig.Load(1, 100, 10);
    rig.Disp->DispenseTwo(0, 2);
    ASSERT_TRUE(rig.Settle());
    rig.Disp->DispenseOne(0, 3);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.Events, QStringList({Paid(200), Paid(1500)}));
    EXPECT_EQ(rig.Disp->GetCassette(1)->Dispensed, 2);
}

// What the cassettes can pay of an amount, and why not when they cannot:
// a cassette whose notes are all too large gives way to the other's reason.
TEST_P(PuloonTwoCassettes, CanDispenseTellsWhatCanBePaidOrWhyNot)
{
    struct Case {
        quint16 notes500, notes100;
        int amount;
        int result, payable;
    } cases[] = {
        {10, 10, 700, cdPossible, 700},
        {10, 10, 50, cdPossible, 0}, // below the smallest note: the office tells the player so
        {10, 0, 100, cdNotEnoughNotes, 0},
        {0, 0, 600, cdNotEnoughNotes, 0},
        {1, 0, 700, cdPossible, 500},
    };
    for (const Case &c : cases) {
        TPuloonRig rig(GetParam());
        ASSERT_TRUE(rig.Disp);
        rig.Load(0, 500, c.notes500);
        rig.Load(1, 100, c.notes100);
        int amount = c.amount;
        EXPECT_EQ(rig.Disp->CanDispense(amount), c.result) << c.notes500 << "x500 " << c.notes100 << "x100 for " << c.amount;
        EXPECT_EQ(amount, c.payable) << c.notes500 << "x500 " << c.notes100 << "x100 for " << c.amount;
    }
}

TEST(PuloonLcdm, BothCassettesReplyWithRejects)
{
    TPuloonRig rig(Model::LCDM2000);
    ASSERT_TRUE(rig.Disp);
    rig.Load(0, 500, 20);
    rig.Load(1, 100, 20);
    // One note is diverted to the reject tray, so the device has to take a further note to pay all
    // 5.
    rig.Sim.Cassettes[0].RejectNext = 1;
    EXPECT_EQ(rig.Disp->DispenseTwo(5, 2), 0);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.Events, QStringList{Paid(2700)});
    const TCassetteStat *c0 = rig.Disp->GetCassette(0);
    const TCassetteStat *c1 = rig.Disp->GetCassette(1);
    // The rejected note is counted apart and is not part of the 5 dispensed, so the sum stays 5 *
    // 500 + 2 * 100 = 2700.
    EXPECT_EQ(std::tuple(c0->Requested, c0->Dispensed, c0->Rejected), std::tuple(5, 5, 1));
    EXPECT_EQ(std::tuple(c1->Requested, c1->Dispensed, c1->Rejected), std::tuple(2, 2, 0));
}

// Driver and device must agree on the reply format. When the driver expects short answers and the
// device sends the other kind, the payout ends with code 3, the same as a missing response.
TEST(PuloonLcdm, ShortAnswersOnlyWhenSetUpSo)
{
    struct Case {
        bool driverShort, deviceShort;
        QStringList events;
    } cases[] = {
        {true, true, {Paid(1000)}},
        {false, false, {Paid(1000)}},
        {true, false, {Ev("error", 0x45, 3)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.driverShort << c.deviceShort);
        TPuloonRig rig(Model::LCDM1000);
        ASSERT_TRUE(rig.Disp);
        rig.Disp->ShortAnswer = c.driverShort;
        rig.Disp->ReplyTimeoutMs = 1500;
        rig.Sim.ShortAnswer = c.deviceShort;
        rig.Load(0, 500, 10);
        rig.Disp->Dispense(1000);
        ASSERT_TRUE(WaitUntil([&] { return !rig.Events.isEmpty() && rig.Settle(0); }, 4000));
        EXPECT_EQ(rig.Events, c.events);
    }
}

// Checks how an amount is split into notes, both for the question CanDispense and for the payment
// Dispense. With nominals 1000 and 500, 3500 becomes 3 + 1 notes. With 2 notes of 500 left, 2300
// becomes 2 * 500 + 13 * 100. Asking for 8000 in notes of 100 needs 80 notes and is cut to 60, so
// 6000 is paid.
TEST(PuloonPlanning, AmountsBecomeNotesPerCassette)
{
    enum Op { Can, Pay };
    struct Case {
        const char *what;
        QList<Model> models;
        quint16 n0, l0, n1, l1;
        bool blocked, fault, notReady;
        Op op;
        int amount;
        int result;
        int amountAfter; ///< Can: the amount lowered; Pay: the sum reported
        int paid0, paid1;
    };
    const QList<Model> one{Model::LCDM1000};
    const QList<Model> two{Model::LCDM2000, Model::ECDM200};
    const QList<Model> all{Model::LCDM1000, Model::LCDM2000, Model::ECDM200};
    const Case cases[] = {
        {"lowered to the notes left", one, 500, 3, 0, 0, false, false, false, Can, 2300, 0, 1500, 0, 0},
        {"no notes left", one, 500, 0, 0, 0, false, false, false, Can, 2300, 2, 0, 0, 0},
        {"at most 60 notes", one, 100, 100, 0, 0, false, false, false, Pay, 8000, 6000, 6000, 60, 0},
        {"no nominal", one, 0, 10, 0, 0, false, false, false, Can, 1000, 4, 1000, 0, 0},
        {"no nominal to pay", one, 0, 10, 0, 0, false, false, false, Pay, 1000, -2, -1, 0, 0},
        {"nothing to pay", all, 500, 10, 100, 10, false, false, false, Pay, 0, -1, -1, 0, 0},
        {"blocked", all, 500, 10, 100, 10, true, false, false, Can, 1000, 8, 1000, 0, 0},
        {"device fault", all, 500, 10, 100, 10, false, true, false, Can, 1000, 3, 0, 0, 0},
        {"not ready", one, 500, 10, 0, 0, false, false, true, Can, 1000, 4, 0, 0, 0},
        {"larger note first", two, 1000, 10, 500, 10, false, false, false, Pay, 3500, 3500, 3500, 3, 1},
        {"larger note first, checked", two, 1000, 10, 500, 10, false, false, false, Can, 3500, 0, 3500, 0, 0},
        {"equal notes: cassette 1 first", two, 100, 5, 100, 50, false, false, false, Pay, 1000, 1000, 1000, 0, 10},
        {"second cassette makes up the rest", two, 500, 2, 100, 50, false, false, false, Can, 2300, 0, 2300, 0, 0},
        {"within the notes left", two, 500, 2, 100, 50, false, false, false, Pay, 2300, 2300, 2300, 2, 13},
        {"both empty", two, 500, 0, 100, 0, false, false, false, Can, 2300, 2, 0, 0, 0},
        {"first has no nominal", two, 0, 10, 0, 10, false, false, false, Can, 1000, 4, 1000, 0, 0},
    };
    for (const Case &c : cases) {
        for (Model m : c.models) {
            SCOPED_TRACE(testing::Message() << c.what << " on " << ModelNameOf(m));
            TPuloonRig rig(m);
            ASSERT_TRUE(rig.Disp);
            rig.Load(0, c.n0, c.l0);
            if (rig.Sim.CassetteCount() == 2)
                rig.Load(1, c.n1, c.l1);
            if (c.blocked)
                rig.Disp->Block();
            // Set before the call, because the fault is learned from the device's status.
            if (c.fault)
                (rig.Sim.IsLcdm() ? rig.Sim.SensorA : rig.Sim.SensorX) = 0x04;
            if (c.notReady)
                rig.Sim.SensorB = 0x01;
            int amount = c.amount;
            // CanDispense takes the amount by reference and may lower it, so a copy of the table
            // value is passed.
            const int result = c.op == Can ? rig.Disp->CanDispense(amount) : rig.Disp->Dispense(amount);
            EXPECT_EQ(result, c.result);
            ASSERT_TRUE(rig.Settle());
            if (c.op == Can) {
                // The amount is compared only for a possible payout; in the other Can rows
                // amountAfter is not checked.
                if (c.result == cdPossible) {
                    EXPECT_EQ(amount, c.amountAfter);
                }
                // Asking must never move a note.
                EXPECT_EQ(rig.Sim.Cassettes[0].Exited + rig.Sim.Cassettes[1].Exited, 0);
                // A blocked dispenser answers by itself, without sending the device a frame.
                if (c.blocked) {
                    EXPECT_TRUE(rig.Sim.Frames.isEmpty());
                }
            } else {
                // A negative amountAfter marks a payout refused before sending, which must raise
                // no event.
                EXPECT_EQ(rig.Events, c.amountAfter < 0 ? QStringList() : QStringList{Paid(c.amountAfter)});
                EXPECT_EQ(rig.Sim.Cassettes[0].Exited, c.paid0);
                EXPECT_EQ(rig.Sim.Cassettes[1].Exited, c.paid1);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The payout journal a dispenser keeps through OnPayoutProgress: before each
// payout command goes out, what it asks for; as each reply is read, what the
// device paid; a command the device refused or never acknowledged taken back;
// one it took and never answered left in flight.

namespace {

struct TProgressCase {
    const char *what;
    bool split;       ///< two cassettes under exit-sensor protection
    int faultFrame;   ///< the request that meets the fault
    int nak, noAck, noReply;
    QList<std::pair<int, int>> progress; ///< (sent, confirmed) as raised
    QStringList ending;                  ///< OnDispensed / OnError after it
};

void RunProgressCase(Model m, const TProgressCase &c)
{
    SCOPED_TRACE(c.what);
    TPuloonRig rig(m);
    ASSERT_TRUE(rig.Disp);
    rig.Disp->AckTimeoutMs = 300;
    rig.Disp->ReplyTimeoutMs = 600;
    rig.Disp->SetExitSensorProtection(c.split);
    const bool two = rig.Sim.CassetteCount() == 2;
    rig.Load(0, 500, 10);
    if (two)
        rig.Load(1, 100, 10);
    rig.Sim.FaultsFromFrame = c.faultFrame;
    rig.Sim.NakRequests = c.nak;
    rig.Sim.SilentRequests = c.noAck;
    rig.Sim.SilentReplies = c.noReply;
    QList<std::pair<int, int>> progress;
    QList<int> framesWhenRaised;
    rig.Disp->OnPayoutProgress = [&](TCustomDispenser *, qint32 sent, qint32 confirmed) {
        progress << std::pair{int(sent), int(confirmed)};
        framesWhenRaised << int(rig.Sim.Frames.size());
    };
    const int amount = c.split ? 2200 : 1500;
    EXPECT_GT(rig.Disp->Dispense(amount), 0);
    ASSERT_TRUE(WaitUntil([&] { return rig.Events.size() >= c.ending.size() && rig.Settle(0); }, 5000));
    PumpFor(100);
    EXPECT_EQ(progress, c.progress);
    EXPECT_EQ(rig.Events, c.ending);
    // Each command is journalled before the device has it.
    if (!framesWhenRaised.isEmpty()) {
        EXPECT_EQ(framesWhenRaised[0], 0);
    }
}

} // namespace

TEST_P(PuloonModel, PayoutProgressJournalsEveryCommandAndReply)
{
    const Model m = GetParam();
    const int cmd = PayoutCommand(m);
    const TProgressCase cases[] = {
        {"paid", false, 0, 0, 0, 0, {{1500, 0}, {1500, 1500}}, {Paid(1500)}},
        {"refused by NAK", false, 0, 1, 0, 0, {{1500, 0}, {0, 0}}, {Ev("error", cmd, 2)}},
        {"never acknowledged", false, 0, 0, 1, 0, {{1500, 0}, {0, 0}}, {Ev("error", cmd, 1)}},
        {"acknowledged, never answered", false, 0, 0, 0, 1, {{1500, 0}}, {Ev("error", cmd, 3)}},
    };
    for (const TProgressCase &c : cases)
        RunProgressCase(m, c);
}

TEST_P(PuloonTwoCassettes, PayoutProgressOfACassetteByCassettePayout)
{
    const Model m = GetParam();
    const int cmd = PayoutCommand(m);
    const TProgressCase cases[] = {
        {"both paid", true, 0, 0, 0, 0, {{2000, 0}, {2000, 2000}, {2200, 2000}, {2200, 2200}}, {Paid(2200)}},
        {"second never acknowledged", true, 1, 0, 1, 0, {{2000, 0}, {2000, 2000}, {2200, 2000}, {2000, 2000}},
         {Paid(2000), Ev("error", cmd, 1)}},
        {"second never answered", true, 1, 0, 0, 1, {{2000, 0}, {2000, 2000}, {2200, 2000}},
         {Paid(2000), Ev("error", cmd, 3)}},
    };
    for (const TProgressCase &c : cases)
        RunProgressCase(m, c);
}

TEST_P(PuloonModel, APayoutCommandWhoseJournalCannotBeWrittenIsNotSent)
{
    TPuloonRig rig(GetParam());
    ASSERT_TRUE(rig.Disp);
    rig.Load(0, 500, 10);
    if (rig.Sim.CassetteCount() == 2)
        rig.Load(1, 100, 10);
    rig.Disp->OnPayoutProgress = [](TCustomDispenser *, qint32, qint32) { throw EDispenser(QStringLiteral("disk full")); };
    EXPECT_LT(rig.Disp->Dispense(1500), 0);
    PumpFor(200);
    EXPECT_TRUE(rig.Sim.Frames.isEmpty());
    EXPECT_EQ(rig.Sim.PaidAmount(), 0);
    EXPECT_EQ(rig.Disp->GetLinkState(), dsReady);
}
