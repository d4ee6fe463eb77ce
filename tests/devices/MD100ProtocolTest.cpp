// The MD100's bytes: the frames of its requests worked out by hand from
// their layouts, the parsing of its replies, the counter rule of its event
// buffer, the payout plan and the accept mask.
#include "EventWait.h"
#include "ExceptionHook.h"
#include "LogCapture.h"
#include "MD100Dispenser.h"
#include "MD100Simulator.h"
#include "SerialPorts.h"
#include "ccTalkPeer.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace md100;

// Only a key into the serial port map: the device opens COM11, and the map turns that name into
// the peer's real port.
constexpr quint16 kPort = 11;

/// A bare device (not initialised) on a peer's port.
template <class Peer> class BareDevice {
public:
    // The peer itself is not used here, only its port name. Declare the peer before this object so
    // that it is still there when the device is destroyed. OnOpened captures this, so the object
    // must stay at its address.
    explicit BareDevice(Peer &peer, const QString &portName)
    {
        // The mapping has to stand before Open, which finds the port by its number alone.
        SetSerialPortMap({{QStringLiteral("COM%1").arg(kPort), portName}});
        Device.ComPort = kPort;
        Device.CurrencyCode = QStringLiteral("RUS");
        Device.OnOpened = [this](TccTalkCustomDevice *) { Opened = true; };
        Device.Open();
        (void)peer;
    }
    // False after 3 s without OnOpened; the tests assert it, since no exchange means anything on a
    // port that is not open.
    bool Ready() { return WaitUntil([&] { return Opened; }, 3000); }
    /// Sends and waits for the answer or the time-out.
    void Exchange(const std::function<void(TMD100Dispenser &)> &send)
    {
        send(Device);
        // The result is dropped: a device still busy after 7 s shows only in what the caller
        // checks next. The 20 ms that follow leave time for events delivered after Busy has
        // fallen.
        WaitUntil([&] { return !Device.Busy(); }, 7000);
        PumpFor(20);
    }
    TMD100Dispenser Device;
    bool Opened = false;
};

// Issue and the other fields not passed keep the defaults of TBillInfo; a test that needs them
// sets them afterwards.
TBillInfo Info(const char *country, quint16 nominal, quint16 count = 0, quint16 capacity = 0)
{
    TBillInfo i;
    i.Country = QString::fromLatin1(country);
    i.Nominal = nominal;
    i.Count = count;
    i.Capacity = capacity;
    return i;
}

} // namespace

// Each request as the device writes it to the line, against frames worked
// out by hand: destination 40, length, source 1, header, data, and the byte
// that makes the frame sum to 0.
TEST(MD100Protocol, RequestsGoOutInTheirLayouts)
{
    TLogCapture log;
    TMD100Simulator sim;
    BareDevice<TMD100Simulator> bare(sim, sim.PortName());
    ASSERT_TRUE(bare.Ready());
    TBillInfo ss3 = Info("RU", 500);
    // The issue letter travels in the frame: after 0500 the expected bytes hold 41, which is 'A'.
    ss3.Issue = 'A';
    // The last byte can be checked by hand: 28+00+01+9f is c8, and 100-c8 gives 38. The inhibit
    // mask goes low byte first, entry n on bit n-1, so 0x0EFFFF is sent as ff ff 0e and its 0e
    // stands for entries 18 to 20, the storages. The currency revision sends two letters only, so
    // RUS goes out as 52 55.
    const struct {
        const char *name;
        std::function<void(TMD100Dispenser &)> send;
        const char *wire;
    } cases[] = {
        {"read buffered events", [](TMD100Dispenser &d) { d.ReadBufferedEvents(); }, "2800019f38"},
        {"master inhibit: accept", [](TMD100Dispenser &d) { d.ModifyMasterInhibit(true); }, "280101e401f1"},
        {"master inhibit: inhibit", [](TMD100Dispenser &d) { d.ModifyMasterInhibit(false); }, "280101e400f2"},
        {"mode 4: recycle", [](TMD100Dispenser &d) { d.ModifyBillOperatingMode(false, false, 0); }, "280101990439"},
        {"mode 5: to the stacker", [](TMD100Dispenser &d) { d.ModifyBillOperatingMode(true, false, 0); }, "280101990538"},
        {"mode 20: storages", [](TMD100Dispenser &d) { d.ModifyBillOperatingMode(false, false, 1); }, "280101991429"},
        {"inhibit mask of six channels", [](TMD100Dispenser &d) { d.ModifyInhibitMask(0x3F); }, "280301e73f0000ae"},
        {"inhibit mask up to the storages", [](TMD100Dispenser &d) { d.ModifyInhibitMask(0x0EFFFF); }, "280301e7ffff0ee1"},
        {"move one note from SS2", [](TMD100Dispenser &d) { d.MoveNotes(19, 1); }, "280601610113020000005a"},
        {"move of the initialisation", [](TMD100Dispenser &d) { d.MoveNotes(0, 0); }, "280601610000020000006e"},
        {"bill id of SS1", [](TMD100Dispenser &d) { d.RequestBillId(18); }, "2801019d1227"},
        {"scaling factor of RU", [](TMD100Dispenser &d) { d.RequestScalingFactor(QStringLiteral("RU")); }, "2802019c525592"},
        {"currency revision of RUS", [](TMD100Dispenser &d) { d.RequestCurrencyRevision(); }, "2802019152559d"},
        {"storage counts", [](TMD100Dispenser &d) { d.RequestStorageCounts(); }, "2800015e79"},
        {"SS3 takes RU 500 up to 30", [ss3](TMD100Dispenser &d) { d.ModifyBillId(20, ss3, 30); },
         "2811019e1452553035303041303030303030333032b2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The simulator's list grows over all cases, so each one is measured from here. Exactly
        // one request may be added: a repeat after a time-out or a stray poll fails the case.
        const int before = sim.Requests.size();
        bare.Exchange(c.send);
        ASSERT_EQ(sim.Requests.size(), before + 1);
        EXPECT_EQ(sim.Requests.last().toHex(), QByteArray(c.wire));
    }
    // Address learning asks address 0.
    bare.Device.DeviceAddress = 0;
    bare.Exchange([](TMD100Dispenser &d) { d.RequestSerialNumber(); });
    EXPECT_EQ(sim.Requests.last().toHex(), QByteArray("000001f20d"));
    // The field was set to 0 above, so it can hold 40 again only because the exchange wrote it
    // back.
    EXPECT_EQ(bare.Device.DeviceAddress, 40);
}

// The four digits of a bill id cannot carry 10000: such a request is
// refused with a logged error and nothing is sent.
TEST(MD100Protocol, ANominalBeyondFourDigitsIsRefused)
{
    // Digits pads with zeros on the left but cuts on the right. Unchecked, 10000 would therefore
    // go out as 1000, a valid but different nominal, which is why ModifyBillIdData must throw
    // instead.
    EXPECT_EQ(Digits(100, 4), QByteArray("0100"));
    EXPECT_EQ(Digits(7, 1), QByteArray("7"));
    EXPECT_EQ(Digits(12345, 4), QByteArray("1234")); // the device's fixed field keeps the first four
    // Entry byte, country, four digits of nominal, issue letter, two fields of four digits and a
    // closing 2: 17 bytes in all. The largest nominal that fits is 9999.
    EXPECT_EQ(ModifyBillIdData(18, QStringLiteral("RU"), 9999, 'B', 0), QByteArray("\x12RU9999B000000002"));
    EXPECT_THROW(ModifyBillIdData(18, QStringLiteral("RU"), 10000, 'A', 0), EccTalkBillValidator);
    // The last argument has a field of four digits too and is held to the same bound.
    EXPECT_THROW(ModifyBillIdData(18, QStringLiteral("RU"), 100, 'A', 10000), EccTalkBillValidator);

    TLogCapture log;
    TMD100Simulator sim;
    BareDevice<TMD100Simulator> bare(sim, sim.PortName());
    ASSERT_TRUE(bare.Ready());
    EXPECT_THROW(bare.Device.ModifyBillId(18, Info("RU", 10000), 10), EccTalkBillValidator);
    // An empty request list proves something only after a frame has had time to go out.
    PumpFor(200);
    EXPECT_TRUE(sim.Requests.isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("ModifyBillId refused: Nominal 10000 does not fit")) == 1; }, 1000));
}

TEST(MD100Protocol, RepliesParseFromTheirBytes)
{
    // Twenty-one entries of two bytes, high byte first. Entry n lies at index n-1, so SS1, entry
    // 18, is found at bytes 34 and 35.
    QByteArray counts(42, '\0');
    counts[2 * 17] = 0x01;     // SS1: 256 + 2
    counts[2 * 17 + 1] = 0x02;
    // As a signed char this byte is negative; the parser has to read it as unsigned to reach 255.
    counts[2 * 19 + 1] = char(0xFF); // SS3: 255
    const auto c = ParseStorageCounts(counts);
    ASSERT_TRUE(c);
    EXPECT_EQ((*c)[17], 258);
    EXPECT_EQ((*c)[19], 255);
    EXPECT_EQ((*c)[0], 0);
    EXPECT_FALSE(ParseStorageCounts(counts.left(41)));
    EXPECT_FALSE(ParseStorageCounts(counts + '\0'));

    // Read by position: RU, 0100, A, 0012, 0050, 1. These are the country, nominal, issue, count,
    // capacity and type digit.
    const auto bill = ParseBillId("RU0100A001200501");
    ASSERT_TRUE(bill);
    EXPECT_EQ(bill->Country, QStringLiteral("RU"));
    EXPECT_EQ(bill->Nominal, 100);
    EXPECT_EQ(bill->Issue, 'A');
    EXPECT_EQ(bill->Count, 12);
    EXPECT_EQ(bill->Capacity, 50);
    EXPECT_EQ(bill->TypeDigit, 1);
    EXPECT_EQ(bill->Scaling, 0);
    // A wrong length gives an empty result, while the right length with bad digits throws, as the
    // loop below shows. Callers have to handle both.
    EXPECT_FALSE(ParseBillId("RU0100A00120050"));
    // A control character in the country is dropped. The literal is split because a hex escape
    // takes every hex digit that follows it, and would swallow the 0100.
    EXPECT_EQ(ParseBillId(QByteArray("R\x01") + "0100A001200501")->Country, QStringLiteral("R"));
    // In turn: a letter in the nominal, a sign in the nominal, a sign in the capacity, a letter as
    // type digit. The signs matter because an ordinary integer conversion would take "-100" as a
    // number.
    for (const char *bad : {"RU01A0A001200501", "RU-100A001200501", "RU0100A0012005+1", "RU0100A00120050X"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseBillId(bad), EConvertError);
    }

    const auto f = ParseScalingFactor(QByteArray::fromHex("640102"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Scaling, 100);
    EXPECT_EQ(f->Decimals, 2);
    EXPECT_FALSE(ParseScalingFactor(QByteArray::fromHex("6401")));

    // The lowest byte comes first, so 56 34 12 reads 123456. Each half byte is added to '0',
    // without hex letters: 10 becomes ':'.
    EXPECT_EQ(SerialNumberText(QByteArray::fromHex("563412")), QStringLiteral("123456"));
    EXPECT_EQ(SerialNumberText(QByteArray::fromHex("0a")), QStringLiteral("0:"));
    EXPECT_EQ(ProductCodeText(QByteArray("MD\x01" "100\r\n\x7f")), QStringLiteral("MD100"));
}

// The counter of the buffered events: the number of new events, oldest
// first, numbered by the counter; five at most; across the wrap from 255 to
// 1; after a restart, the slots the device has not filled are no events.
TEST(MD100Protocol, TheEventCounterRule)
{
    // Builds a reply of 11 bytes: the counter, then five slots of two bytes, newest first. Slots
    // not given stay 0, 0; more than five pairs would not fit.
    const auto reply = [](int counter, std::initializer_list<std::pair<int, int>> newestFirst) {
        QByteArray d(11, '\0');
        d[0] = char(counter);
        int i = 0;
        for (const auto &[a, b] : newestFirst) {
            d[1 + 2 * i] = char(a);
            d[2 + 2 * i] = char(b);
            ++i;
        }
        return d;
    };
    // The counter runs from 1 to 255 and skips 0, so a wrap adds 255: from 250 to 3 is 3-250+255 =
    // 8 events, of which the five slots keep 254 to 3 and 3 are lost. From 57 to 2 would be 200
    // events, yet only two slots are filled; that has to read as a restart with events 1 and 2 and
    // nothing lost.
    const struct {
        const char *name;
        quint8 last;
        QByteArray data;
        QList<int> counters;
        int lost;
        bool restarted;
    } cases[] = {
        {"7 after 5", 5, reply(7, {{2, 0}, {1, 0}, {9, 9}}), {6, 7}, 0, false},
        {"the same counter", 7, reply(7, {{2, 0}, {1, 0}}), {}, 0, false},
        {"9 after 2: five, not seven", 2, reply(9, {{5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}}), {5, 6, 7, 8, 9}, 2, false},
        {"3 after a reset", 0, reply(3, {{3, 0}, {2, 0}, {1, 0}}), {1, 2, 3}, 0, false},
        {"first read after power-up", 0, reply(2, {{0, 41}, {0, 39}}), {1, 2}, 0, false},
        {"2 after 254: across the wrap", 254, reply(2, {{2, 0}, {1, 0}, {0, 39}}), {255, 1, 2}, 0, false},
        {"1 after 255", 255, reply(1, {{0, 39}, {0, 41}}), {1}, 0, false},
        {"3 after 250", 250, reply(3, {{3, 0}, {2, 0}, {1, 0}, {0, 39}, {0, 41}}), {254, 255, 1, 2, 3}, 3, false},
        {"2 after 57: a restart", 57, reply(2, {{0, 39}, {0, 41}}), {1, 2}, 0, true},
        {"0 after 57: restarted, nothing yet", 57, reply(0, {}), {}, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = ParseBufferedEvents(c.data, c.last);
        ASSERT_TRUE(read);
        QList<int> counters;
        for (const TBillEvent &e : read->Events)
            counters << e.Counter;
        EXPECT_EQ(counters, c.counters);
        EXPECT_EQ(read->Lost, c.lost);
        EXPECT_EQ(read->Restarted, c.restarted);
        // After a restart too this is the counter of the reply, 2 or 0, and not the old 57.
        EXPECT_EQ(read->Counter, quint8(c.data[0]));
    }
    // Oldest first, with their results.
    const auto read = ParseBufferedEvents(reply(7, {{4, 18}, {4, 1}}), 5);
    ASSERT_TRUE(read);
    // The first slot is the newest event and takes the counter itself, 7; the second takes 6. The
    // list turns them round.
    EXPECT_EQ(read->Events, (QList<TBillEvent>{{6, 4, 1}, {7, 4, 18}}));
    EXPECT_FALSE(ParseBufferedEvents(QByteArray(10, '\0'), 0));
    EXPECT_FALSE(ParseBufferedEvents(QByteArray(12, '\0'), 0));
}

TEST(MD100Protocol, ThePayoutPlan)
{
    TLogCapture log;
    TBillInfoList list;
    // Replaces all three storages, since the list lives through the whole test and would otherwise
    // keep the previous setup.
    const auto storages = [&](TBillInfo ss1, TBillInfo ss2, TBillInfo ss3) {
        list.Put(kSS1, ss1);
        list.Put(kSS2, ss2);
        list.Put(kSS3, ss3);
    };
    // Returns the plan as text in the order of payment, and the amount left unpaid through rest.
    // The items start empty on each call.
    const auto plan = [&](int amount, int &rest) {
        md100::TxPayoutList items;
        rest = list.Plan(amount, items);
        QStringList out;
        // The storages are entries 18 to 20, so taking off 17 gives the number in their names.
        for (const TMD100PayoutItem &i : items)
            out << QStringLiteral("SS%1 %2x%3").arg(i.Storage - 17).arg(i.Value).arg(i.Count);
        return out;
    };
    int rest = -1;
    storages(Info("RU", 100, 10), Info("RU", 500, 2), Info("RU", 500, 1));
    // The highest nominal goes first, and SS2 before SS3 when they are equal: 1700 less 2x500
    // leaves 700, less 1x500 leaves 200, which SS1 pays as 2x100.
    EXPECT_EQ(plan(1700, rest), (QStringList{"SS2 500x2", "SS3 500x1", "SS1 100x2"}));
    EXPECT_EQ(rest, 0);
    EXPECT_EQ(plan(50, rest), QStringList{});
    EXPECT_EQ(rest, 50);
    EXPECT_EQ(plan(1750, rest), (QStringList{"SS2 500x2", "SS3 500x1", "SS1 100x2"}));
    EXPECT_EQ(rest, 50);
    EXPECT_EQ(plan(-100, rest), QStringList{});
    // A negative amount comes back whole as the rest, with no items.
    EXPECT_EQ(rest, -100);
    EXPECT_EQ(list.MinStoredNominal(), 100);
    // SS3 has no nominal here. The plan must pass over it, as a division by its 0 would be
    // undefined.
    storages(Info("RU", 100, 10), Info("RU", 500, 1), Info("RU", 0, 0));
    EXPECT_EQ(plan(600, rest), (QStringList{"SS2 500x1", "SS1 100x1"}));
    storages(Info("RU", 100, 0), Info("RU", 500, 0), Info("RU", 500, 0));
    // The nominals are still set, but storages without notes do not count; 0 means that nothing
    // can be paid.
    EXPECT_EQ(list.MinStoredNominal(), 0);
    EXPECT_EQ(list.IndexOfNominal(0), -1);
}

TEST(MD100Protocol, TheAcceptMask)
{
    TLogCapture log;
    TMD100Dispenser d;
    for (int e = 1; e <= 6; ++e)
        d.Channels.Put(e, Info("RU", quint16(e * 100)));
    // Another currency, so its bit 6 must stay clear in both masks.
    d.Channels.Put(7, Info("UA", 700));
    d.Channels.Put(kSS1, Info("RU", 100));
    d.Channels.Put(kSS2, Info("RU", 500));
    d.Channels.Put(kSS3, Info("RU", 500));
    // The right currency, but past the last storage: bit 20 must stay clear too.
    d.Channels.Put(21, Info("RU", 900));
    d.CurrencyCode = QStringLiteral("RUS");
    // The whole code is compared, so RUS matches no RU entry, although the request for the
    // currency revision shortens it itself.
    EXPECT_EQ(d.AcceptMask(false), 0u) << "the code must be the two-letter one";
    d.CurrencyCode = QStringLiteral("ru");
    // Entries 1 to 6 are bits 0 to 5, and the three storages are bits 17 to 19. Letter case does
    // not matter.
    EXPECT_EQ(d.AcceptMask(false), 0x3Fu | 0x7u << 17);
    // Loading takes only what a storage recycles.
    EXPECT_EQ(d.AcceptMask(true), (1u << 0) | (1u << 4) | 0x7u << 17);
}

TEST(MD100Protocol, EventAndProgramTexts)
{
    // With a bill number first, the second value is the place: 0 the cashbox, 1 escrow, 18 to 20 a
    // storage. After 101 it is an error number. Unknown codes are printed in hex, so 49 appears as
    // $31.
    const struct {
        quint8 a, b;
        const char *text;
    } events[] = {
        {0, 39, "_CIDLE"},   {0, 32, "_CRESET"}, {0, 48, "_CPAYMODE"}, {0, 49, "Unknown event code $00 $31"},
        {3, 0, "bill #3  moved to cashbox"}, {3, 1, "bill #3  holds in escrow"}, {21, 20, "bill #21  moved to SS3"},
        {4, 7, "bill #4  in unknown position ($07)"}, {101, 230, "error #230"}, {102, 1, "Unknown event code $66 $01"},
    };
    for (const auto &e : events)
        EXPECT_EQ(EventText(e.a, e.b), QString::fromLatin1(e.text));
    EXPECT_EQ(ProgramName(35), QStringLiteral("PROGRAM_DISABlE"));
    EXPECT_EQ(ProgramName(40), QStringLiteral("PROGRAM_UNLOAD"));
    EXPECT_EQ(ProgramName(42), QStringLiteral("Unknown program $2a"));
}

// Replies as the device handles them when they arrive: odd lengths and bad
// fields are logged and change nothing, and none of them reaches the road of
// unhandled exceptions.
TEST(MD100Protocol, OddRepliesAreLoggedAndChangeNothing)
{
    TLogCapture log;
    QStringList fatal;
    SetExceptionReceiver([&](const QString &where, const QString &what) { fatal << where + what; });
    // This peer answers from a table of replies by header, so a test can hand the device any
    // length and any bytes.
    TccTalkPeer peer;
    BareDevice<TccTalkPeer> bare(peer, peer.Line.PortName());
    ASSERT_TRUE(bare.Ready());
    TMD100Dispenser &d = bare.Device;
    // Entry 5 is filled first and is the one the malformed bill ids are requested for; a partly
    // parsed reply would show as a difference from this copy.
    d.Channels.Put(5, Info("RU", 1000));
    const TBillInfo before = d.Channels.Get(5);
    const struct {
        const char *name;
        quint8 header;
        QByteArray reply;
        std::function<void(TMD100Dispenser &)> send;
        const char *logged;
    } cases[] = {
        {"bill id of entry 0", 157, "RU0100A001200501", [](TMD100Dispenser &x) { x.RequestBillId(0); },
         "Wrong bill id in RequestBillId responce: 0"},
        {"bill id with letters", 157, "RU01X0A001200501", [](TMD100Dispenser &x) { x.RequestBillId(5); },
         "'01X0' is not a valid integer value"},
        {"short bill id", 157, "RU0100", [](TMD100Dispenser &x) { x.RequestBillId(5); },
         "reply of 6 bytes to header 157 ignored"},
        {"bill id answer without data", 158, "", [](TMD100Dispenser &x) { x.ModifyBillId(18, Info("RU", 100), 5); },
         "[MD100 Device]: ModifyBillId responce has no data"},
        {"bill id answer with an error", 158, QByteArray(1, '\x05'),
         [](TMD100Dispenser &x) { x.ModifyBillId(18, Info("RU", 100), 5); }, "[MD100 Device]: ModifyBillId respnonce error: $05"},
        {"storage counts too short", 94, QByteArray(40, '\x01'), [](TMD100Dispenser &x) { x.RequestStorageCounts(); },
         "reply of 40 bytes to header 94 ignored"},
        {"events too long", 159, QByteArray(12, '\x01'), [](TMD100Dispenser &x) { x.ReadBufferedEvents(); },
         "buffered events reply of 12 bytes ignored"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        peer.Replies = {{c.header, c.reply}};
        bare.Exchange(c.send);
        // The log is not cleared between cases, so each expected text has to be distinct and
        // appear exactly once.
        EXPECT_TRUE(WaitUntil([&] { return log.Count(QString::fromLatin1(c.logged)) == 1; }, 1000));
        EXPECT_EQ(d.Channels.Get(5), before);
    }
    EXPECT_EQ(d.Events.Count(), 0);
    // Gives an exception raised late in the event loop time to reach the receiver before the list
    // is checked.
    PumpFor(100);
    EXPECT_TRUE(fatal.isEmpty()) << fatal.join(u'\n').toStdString();
    // The receiver refers to the local list, so it has to be removed before that list goes out of
    // scope.
    SetExceptionReceiver(nullptr);
}
