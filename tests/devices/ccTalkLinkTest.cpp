#include "ccTalk.h"

#include "EventWait.h"
#include "LogCapture.h"
#include "SerialPorts.h"
#include "ccTalkPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

namespace {

constexpr quint16 kPort = 7;

/// A link on a ccTalk peer's port with every accepted reply and error in arrival order.
class LinkRig {
public:
    LinkRig()
    {
        SetSerialPortMap({{QStringLiteral("COM%1").arg(kPort), Peer.Line.PortName()}});
        Link.SetOneByOne(true);
        Link.OnConnect = [this](TRS232ThreadedConnection *) { Events << QStringLiteral("connect"); };
        Link.OnError = [this](TRS232ThreadedConnection *) { Events << QStringLiteral("error"); };
        Link.OnLog = [this](const QString &text) { Frames += text == QStringLiteral("Packet end. Close packet"); };
        Link.OnPacket = [this](TTestThreadedConnection *sender, const TccTalkMessage *m) {
            WrongThread |= sender != &Link || QThread::currentThread() != QCoreApplication::instance()->thread();
            Events << QStringLiteral("reply %1>%2 h%3 %4")
                          .arg(m->Source)
                          .arg(m->Destination)
                          .arg(m->Header)
                          .arg(QString::fromLatin1(m->Data.toHex()));
        };
    }
    bool OpenAndWait()
    {
        Link.Open(kPort, 1024);
        return WaitUntil([&] { return Events.contains(QStringLiteral("connect")); }, 3000);
    }
    QStringList Replies() const { return Events.filter(QStringLiteral("reply ")); }

    TLogCapture Log;
    TccTalkPeer Peer;
    TTestThreadedConnection Link;
    QStringList Events;
    bool WrongThread = false;
    /// Frames the link cut from the line, the echo included; counted on the serial thread.
    std::atomic<int> Frames{0};
};

} // namespace

// A request goes out in its frame; its echo is not taken for the answer, the
// device's reply is, and stops the answer time-out. Address learning asks
// address 0 and takes the reply of whichever device answers.
TEST(ccTalkLink, PassesTheReplyAndNotTheEchoOfTheRequest)
{
    LinkRig rig;
    ASSERT_TRUE(rig.Peer.Line.IsOpen());
    rig.Peer.Replies = {{254, {}}, {242, QByteArray::fromHex("0a0b0c")}};
    ASSERT_TRUE(rig.OpenAndWait());

    EXPECT_EQ(rig.Link.Send(TccTalkMessage(1, 40, 254)), 0);
    EXPECT_EQ(rig.Link.ExchangeState(), TRS232ThreadedConnection::esWaiting);
    ASSERT_TRUE(WaitUntil([&] { return rig.Replies().size() == 1; }, 3000));
    EXPECT_EQ(rig.Peer.Requests, QList<QByteArray>{QByteArray::fromHex("280001fed9")});
    EXPECT_EQ(rig.Replies(), QStringList{QStringLiteral("reply 40>1 h0 ")});
    EXPECT_EQ(rig.Link.ExchangeState(), TRS232ThreadedConnection::esAnswered);
    EXPECT_EQ(rig.Link.LastRequest().Header, 254);
    EXPECT_EQ(rig.Frames, 2);

    rig.Link.Send(TccTalkMessage(1, 0, 242));
    ASSERT_TRUE(WaitUntil([&] { return rig.Replies().size() == 2; }, 3000));
    EXPECT_EQ(rig.Replies().last(), QStringLiteral("reply 40>1 h0 0a0b0c"));
    EXPECT_EQ(rig.Link.LastRequest().Destination, 0);
    PumpFor(100);
    EXPECT_FALSE(rig.Events.contains(QStringLiteral("error")));
    EXPECT_FALSE(rig.WrongThread);
}

// With a silent device only the echo comes back: it must not count as the
// answer, so the time-out reports the missing reply.
TEST(ccTalkLink, AnEchoAloneEndsInTheAnswerTimeout)
{
    LinkRig rig;
    ASSERT_TRUE(rig.OpenAndWait());
    QElapsedTimer clock;
    clock.start();
    rig.Link.Send(TccTalkMessage(1, 40, 231, QByteArray::fromHex("ffff")));
    ASSERT_TRUE(WaitUntil([&] { return rig.Events.contains(QStringLiteral("error")); },
                          TRS232ThreadedConnection::kAnswerTimeoutMs + 1500));
    EXPECT_GE(clock.elapsed(), TRS232ThreadedConnection::kAnswerTimeoutMs - 100);
    EXPECT_TRUE(rig.Replies().isEmpty());
    EXPECT_EQ(rig.Frames, 1);
    EXPECT_EQ(rig.Peer.Requests.size(), 1);
    EXPECT_EQ(rig.Link.ExchangeState(), TRS232ThreadedConnection::esNoAnswer);
    EXPECT_TRUE(WaitUntil([&] { return rig.Log.Count(QStringLiteral("[RS232] Device not answer")) == 1; }, 1000));
}

// A reply with a broken checksum is dropped with a log line; the device's
// next good reply is read.
TEST(ccTalkLink, ABadFrameIsLoggedAndTheNextGoodOneRead)
{
    LinkRig rig;
    rig.Peer.Echo = false;
    ASSERT_TRUE(rig.OpenAndWait());
    rig.Link.Send(TccTalkMessage(1, 40, 254));
    QByteArray bad = TccTalkPeer::Frame(1, 40, 0, QByteArray::fromHex("01"));
    bad[bad.size() - 1] = char(bad[bad.size() - 1] + 1);
    rig.Peer.Line.WritePieces({bad, TccTalkPeer::Frame(1, 40, 0, QByteArray::fromHex("02"))}, 100);
    ASSERT_TRUE(WaitUntil([&] { return rig.Replies().size() == 1; }, 3000));
    EXPECT_EQ(rig.Replies(), QStringList{QStringLiteral("reply 40>1 h0 02")});
    EXPECT_TRUE(WaitUntil([&] { return rig.Log.Count(QStringLiteral("[ccTalk] Checksum error, 6 bytes dropped")) == 1; }, 1000));
    EXPECT_EQ(rig.Link.ExchangeState(), TRS232ThreadedConnection::esAnswered);
}

// Two frames that arrive in one read are both cut from it and delivered in order.
TEST(ccTalkLink, TwoFramesInOneReadAreBothDelivered)
{
    LinkRig rig;
    rig.Peer.Echo = false;
    ASSERT_TRUE(rig.OpenAndWait());
    rig.Link.Send(TccTalkMessage(1, 40, 254));
    rig.Peer.Line.Write(TccTalkPeer::Frame(1, 40, 0, QByteArray(1, '\x01')) + TccTalkPeer::Frame(1, 40, 0, QByteArray(1, '\x02')));
    ASSERT_TRUE(WaitUntil([&] { return rig.Replies().size() == 2; }, 3000));
    EXPECT_EQ(rig.Replies(), (QStringList{QStringLiteral("reply 40>1 h0 01"), QStringLiteral("reply 40>1 h0 02")}));
    EXPECT_EQ(rig.Frames, 2);
}
