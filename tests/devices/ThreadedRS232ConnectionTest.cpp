#include "ThreadedRS232Connection.h"

#include "EventWait.h"
#include "LogCapture.h"
#include "SerialPeer.h"
#include "SerialPorts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

constexpr quint16 kPort = 5;
constexpr quint8 kStx = 0xAA;

// Atomic because Send creates records on the owner thread while Unpack creates them on the link's
// thread.
std::atomic<int> g_records{0};

struct TTestRecord : TProtocolMessage {
    explicit TTestRecord(QByteArray data) : Data(std::move(data)) { ++g_records; }
    ~TTestRecord() override { --g_records; }
    QByteArray Data;
};

quint8 Xor(const QByteArray &data)
{
    quint8 x = 0;
    for (char c : data)
        x ^= quint8(c);
    return x;
}

/// STX, LEN, data, XOR of the data.
QByteArray Frame(const QByteArray &data)
{
    // The data 01 02 03 04 becomes AA 04 01 02 03 04 04. LEN is a single byte: for 300 data bytes
    // it would read 44, but Pack refuses that frame by its 303 bytes before it is sent.
    return QByteArray(1, char(kStx)) + char(data.size()) + data + char(Xor(data));
}

/// A small framing of its own, enough to exercise the link's cutting.
class TTestPacker : public ICustomPacket {
public:
    // The cast holds because Send wraps everything in a TTestRecord. The size is checked before
    // the copy, so a refused frame leaves the buffer as it was; with 3 bytes of framing, at most
    // 247 data bytes pass.
    int Pack(const TProtocolMessage &message, char *buffer, int bufferSize) override
    {
        const QByteArray frame = Frame(static_cast<const TTestRecord &>(message).Data);
        if (frame.size() > 250 || frame.size() > bufferSize)
            throw EConnectionError(QStringLiteral("test data too long"));
        std::copy(frame.begin(), frame.end(), buffer);
        return int(frame.size());
    }
    // Returns the length of the frame taken, -1 when more bytes are needed and -2 when the bytes
    // cannot be a frame; message is set only in the first case.
    int Unpack(const char *buffer, int count, TProtocolMessagePtr &message) override
    {
        if (count < 1)
            return -1;
        // Tested before LEN is asked for, so a single wrong byte is refused at once instead of
        // waiting for a second one.
        if (quint8(buffer[0]) != kStx)
            return -2;
        if (count < 2)
            return -1;
        const int size = quint8(buffer[1]) + 3;
        if (count < size)
            return -1;
        // This copies the bytes, so the record does not depend on the receive buffer.
        const QByteArray data(buffer + 2, size - 3);
        if (Xor(data) != quint8(buffer[size - 1]))
            return -2;
        message = std::make_unique<TTestRecord>(data);
        return size;
    }
};

class TTestLink : public TRS232ThreadedConnection {
public:
    TTestLink() : TRS232ThreadedConnection(std::make_unique<TTestPacker>(), QStringLiteral("TTestLink")) {}
    void Send(const QByteArray &data) { TRS232ThreadedConnection::Send(std::make_unique<TTestRecord>(data)); }
    std::function<void(const QByteArray &)> OnPacket;
    bool KeptAsLast = true;

protected:
    void DoPacket(const TProtocolMessage &message) override
    {
        // The base class goes first, because LastMessage must already point to this very message
        // when the handler runs. One miss leaves KeptAsLast false for good.
        TRS232ThreadedConnection::DoPacket(message);
        KeptAsLast &= LastMessage() == &message;
        if (OnPacket)
            OnPacket(static_cast<const TTestRecord &>(message).Data);
    }
};

/// A link on a peer's port, with everything it reports in arrival order.
class LinkRig {
public:
    LinkRig()
    {
        // Peer is a member and already built here, so its port name is known; the map has to be in
        // place before Open.
        SetSerialPortMap({{QStringLiteral("COM%1").arg(kPort), Peer.PortName()}});
        Link = std::make_unique<TTestLink>();
        auto note = [this](const char *what) {
            return [this, what](TRS232ThreadedConnection *sender) {
                // Stays true after one callback on a thread other than the application's, or with
                // a foreign sender, so a test can check it once at the end.
                WrongThread |= QThread::currentThread() != QCoreApplication::instance()->thread() || sender != Link.get();
                Events << QString::fromLatin1(what);
            };
        };
        Link->OnConnect = note("connect");
        Link->OnDisconnect = note("disconnect");
        Link->OnError = note("error");
        Link->OnPacket = [this](const QByteArray &data) {
            WrongThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
            Events << QStringLiteral("packet ") + QString::fromLatin1(data.toHex());
        };
        // Traces arrive on the link's thread, unlike the other callbacks, so their list needs the
        // lock.
        Link->OnLog = [this](const QString &text) {
            std::lock_guard<std::mutex> g(m_lock);
            m_traces << text;
        };
    }
    // Events, the lock and the traces are declared after Link and would be destroyed before it;
    // ending the link first keeps its callbacks from reaching members that are gone.
    ~LinkRig() { Link.reset(); }

    // A connect already in Events satisfies the wait at once, so a test that reopens the link must
    // remove the old one first.
    bool OpenAndWait(int bufferSize = 1024)
    {
        Link->Open(kPort, bufferSize);
        return WaitFor("connect");
    }
    bool WaitFor(const QString &event, int timeoutMs = 3000)
    {
        return WaitUntil([&] { return Events.contains(event); }, timeoutMs);
    }
    // Counts the lines equal to the whole text, not those that merely contain it.
    int Traces(const QString &text)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return int(m_traces.count(text));
    }
    QStringList Packets() const { return Events.filter(QStringLiteral("packet ")); }

    TLogCapture Log;
    TSerialPeer Peer;
    std::unique_ptr<TTestLink> Link;
    QStringList Events;
    bool WrongThread = false;

private:
    std::mutex m_lock;
    QStringList m_traces;
};

// Spelled as the OnPacket handler of LinkRig spells it: the bytes 10 20 give "packet 1020".
QString Packet(const QByteArray &data) { return QStringLiteral("packet ") + QString::fromLatin1(data.toHex()); }

} // namespace

// Open, a request on the wire, its reply on the owner thread, close and
// open again on the same thread.
TEST(ThreadedRS232Connection, OpensSendsReceivesClosesAndReopens)
{
    LinkRig rig;
    ASSERT_TRUE(rig.Peer.IsOpen());
    rig.Peer.OnReceived = [&](const QByteArray &) {
        if (rig.Peer.Received == Frame("\x01\x02\x03"))
            rig.Peer.Write(Frame("\x10\x20"));
    };
    ASSERT_TRUE(rig.OpenAndWait());
    EXPECT_TRUE(rig.Link->IsOpen());
    // The day log writes on a thread of its own: the line may land a little later.
    EXPECT_TRUE(WaitUntil(
        [&] { return rig.Log.Count(QStringLiteral("[RS232 TTestLink]Connection thread id = #")) == 1; }, 3000));

    rig.Link->Send("\x01\x02\x03");
    EXPECT_EQ(rig.Link->ExchangeState(), TRS232ThreadedConnection::esWaiting);
    ASSERT_TRUE(rig.WaitFor(Packet("\x10\x20")));
    EXPECT_EQ(rig.Link->ExchangeState(), TRS232ThreadedConnection::esAnswered);
    EXPECT_TRUE(rig.Link->KeptAsLast);
    EXPECT_EQ(rig.Traces(QStringLiteral("Packet end. Close packet")), 1);

    rig.Link->Close();
    EXPECT_FALSE(rig.Link->IsOpen());
    ASSERT_TRUE(rig.WaitFor("disconnect"));
    rig.Events.removeAll(QStringLiteral("connect"));
    ASSERT_TRUE(rig.OpenAndWait());
    rig.Peer.Received.clear();
    rig.Link->Send("\x01\x02\x03");
    ASSERT_TRUE(WaitUntil([&] { return rig.Packets().size() == 2; }, 3000));
    EXPECT_EQ(rig.Events, (QStringList{Packet("\x10\x20"), QStringLiteral("disconnect"), QStringLiteral("connect"),
                                       Packet("\x10\x20")}));
    EXPECT_FALSE(rig.WrongThread);
}

// How the received stream is cut into packets, whatever the read boundaries.
TEST(ThreadedRS232Connection, CutsTheStreamIntoPackets)
{
    const QByteArray a = Frame("\x01\x02\x03\x04");
    const QByteArray b = Frame("\x05\x06");
    struct TCase {
        const char *name;
        QList<QByteArray> pieces;
        int delayMs;
        QStringList packets;
        int bufferSize;
        const char *logged;
        int waiting; // "Waiting packet" traces at least
    };
    // Here a is AA 04 01 02 03 04 04 and b is AA 02 05 06 03. In the "three pieces" row the frame
    // is unfinished after the first and the second piece, hence two waits. In the last row LEN 20
    // asks for 23 bytes where the buffer has 8, so the link has to drop them and still read b.
    const QList<TCase> cases = {
        {"whole", {a}, 0, {Packet("\x01\x02\x03\x04")}, 1024, nullptr, 0},
        {"two in one read", {a + b}, 0, {Packet("\x01\x02\x03\x04"), Packet("\x05\x06")}, 1024, nullptr, 0},
        {"three pieces", {a.left(1), a.mid(1, 3), a.mid(4)}, 120, {Packet("\x01\x02\x03\x04")}, 1024, nullptr, 2},
        {"a frame and the start of the next", {a + b.left(2), b.mid(2)}, 120,
         {Packet("\x01\x02\x03\x04"), Packet("\x05\x06")}, 1024, nullptr, 1},
        {"garbage first", {QByteArray("\x55\x66"), b}, 120, {Packet("\x05\x06")}, 1024, nullptr, 0},
        {"bad check byte", {a.left(a.size() - 1) + '\x7F', b}, 120, {Packet("\x05\x06")}, 1024, nullptr, 0},
        {"frame longer than the buffer", {Frame(QByteArray(20, '\x01')), b}, 120, {Packet("\x05\x06")}, 8,
         "[RS232 TTestLink]Receive buffer full", 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig rig;
        ASSERT_TRUE(rig.OpenAndWait(c.bufferSize));
        rig.Peer.WritePieces(c.pieces, c.delayMs);
        EXPECT_TRUE(WaitUntil([&] { return rig.Packets().size() >= c.packets.size(); }, 3000));
        // The wait ends at the expected number of packets; 50 ms more let a surplus one show up
        // before the exact comparison.
        PumpFor(50);
        EXPECT_EQ(rig.Packets(), c.packets);
        EXPECT_GE(rig.Traces(QStringLiteral("Waiting packet")), c.waiting);
        if (c.logged) {
            EXPECT_EQ(rig.Log.Count(QString::fromLatin1(c.logged)), 1);
        }
        EXPECT_FALSE(rig.Events.contains(QStringLiteral("error")));
    }
    // Each rig is gone by now, so the records made for its packets must be gone too.
    EXPECT_EQ(g_records, 0);
}

// A half packet is dropped after the packet time-out and reported; the next
// packet gets the whole time-out again, counted from its own first byte.
TEST(ThreadedRS232Connection, PacketTimeoutDropsAHalfPacket)
{
    LinkRig rig;
    ASSERT_TRUE(rig.OpenAndWait());
    const QByteArray a = Frame("\x01\x02\x03\x04");
    QElapsedTimer clock;
    clock.start();
    // These are AA 04 01; the frame needs 7 bytes and the other four never come.
    rig.Peer.Write(a.left(3));
    ASSERT_TRUE(rig.WaitFor("error", 3000));
    EXPECT_GE(clock.elapsed(), TRS232ThreadedConnection::kPacketTimeoutMs - 50);
    EXPECT_EQ(rig.Log.Count(QStringLiteral("[RS232] Packet timeout")), 1);
    EXPECT_EQ(rig.Traces(QStringLiteral("Packet timeout. Close packet")), 1);

    rig.Events.clear();
    PumpFor(200);
    // The gap has to stay below kPacketTimeoutMs. A time-out still counted from before the first
    // byte would have the 200 ms of idling on top of it.
    rig.Peer.WritePieces({a.left(3), a.mid(3)}, 400);
    ASSERT_TRUE(rig.WaitFor(Packet("\x01\x02\x03\x04"), 3000));
    // Gives a timer left running after the complete packet the chance to add an error to Events.
    PumpFor(700);
    EXPECT_EQ(rig.Events, QStringList{Packet("\x01\x02\x03\x04")});
}

struct TAnswerCase {
    const char *name;
    QByteArray request;
    bool answer;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of TAnswerCase;
// failures then print the name instead of raw bytes.
void PrintTo(const TAnswerCase &c, std::ostream *os) { *os << c.name; }

class ThreadedRS232AnswerTimeout : public ::testing::TestWithParam<TAnswerCase> {};

// After a request is written, an answer within the answer time-out marks it
// answered; none (the device is silent, or the packer refused to frame it)
// ends in the error and the "no answer" state.
TEST_P(ThreadedRS232AnswerTimeout, ReportsARequestWithoutAnswer)
{
    const TAnswerCase &c = GetParam();
    LinkRig rig;
    if (c.answer)
        rig.Peer.OnReceived = [&](const QByteArray &) { rig.Peer.Write(Frame("\x42")); };
    ASSERT_TRUE(rig.OpenAndWait());
    QElapsedTimer clock;
    clock.start();
    rig.Link->Send(c.request);
    // In the answered case this wait runs to its full length, which shows that no error comes
    // late.
    const bool failed = rig.WaitFor("error", TRS232ThreadedConnection::kAnswerTimeoutMs + 1500);
    EXPECT_EQ(failed, !c.answer);
    if (c.answer) {
        EXPECT_EQ(rig.Events, (QStringList{QStringLiteral("connect"), Packet("\x42")}));
        EXPECT_EQ(rig.Link->ExchangeState(), TRS232ThreadedConnection::esAnswered);
        EXPECT_EQ(rig.Log.Count(QStringLiteral("[RS232] Device not answer")), 0);
        return;
    }
    EXPECT_GE(clock.elapsed(), TRS232ThreadedConnection::kAnswerTimeoutMs - 100);
    EXPECT_EQ(rig.Link->ExchangeState(), TRS232ThreadedConnection::esNoAnswer);
    EXPECT_TRUE(WaitUntil([&] { return rig.Log.Count(QStringLiteral("[RS232] Device not answer")) == 1; }, 1000));
    // True for the 300-byte request only: nothing reached the wire, yet the exchange still ends in
    // the answer time-out.
    if (c.request.size() > 250) {
        EXPECT_TRUE(rig.Peer.Received.isEmpty());
        EXPECT_EQ(rig.Log.Count(QStringLiteral("[RS232 TTestLink]Pack failed: EConnectionError")), 1);
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ThreadedRS232AnswerTimeout,
                         ::testing::Values(TAnswerCase{"Silent", "\x01", false},
                                           TAnswerCase{"RefusedByPacker", QByteArray(300, '\x01'), false},
                                           TAnswerCase{"Answered", "\x01", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ThreadedRS232Connection, APortThatWillNotOpenIsReported)
{
    TLogCapture log;
    SetSerialPortMap({{QStringLiteral("COM%1").arg(kPort), QStringLiteral("/nonexistent/tty")}});
    TTestLink link;
    int errors = 0;
    int connects = 0;
    link.OnError = [&](TRS232ThreadedConnection *) { ++errors; };
    link.OnConnect = [&](TRS232ThreadedConnection *) { ++connects; };
    link.Open(kPort, 1024);
    ASSERT_TRUE(WaitUntil([&] { return errors == 1; }, 3000));
    // Gives a stray connect time to show before it is ruled out.
    PumpFor(50);
    EXPECT_EQ(connects, 0);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("[RS232 TTestLink]Cannot open port")) == 1; }, 1000));
}

// Destroying an open link with requests on their way and packets not yet
// delivered ends the thread at once and frees every record.
TEST(ThreadedRS232Connection, DestructionEndsTheThreadAndFreesEverything)
{
    {
        LinkRig rig;
        rig.Peer.OnReceived = [&](const QByteArray &) { rig.Peer.Write(Frame("\x07") + Frame("\x08")); };
        ASSERT_TRUE(rig.OpenAndWait());
        for (int i = 0; i < 20; ++i)
            rig.Link->Send("\x01\x02");
        // PumpFor would deliver the packets; a plain sleep blocks the owner thread and leaves them
        // queued, which is the state the destructor has to cope with.
        QThread::msleep(100); // packets reach the owner queue, undelivered
        QElapsedTimer clock;
        clock.start();
        rig.Link.reset();
        EXPECT_LT(clock.elapsed(), 2000);
    }
    // Lets events still queued for the owner thread run before the records are counted.
    PumpFor(20);
    EXPECT_EQ(g_records, 0);
    TTestLink neverOpened; // and one that never opened ends as well
}
