// The generic ccTalk device on a peer: one request at a time, its events
// through the device's own queue, address learning, and the time-out of a
// request that is never answered.
#include "EventWait.h"
#include "ExceptionHook.h"
#include "LogCapture.h"
#include "SerialPorts.h"
#include "ccTalkDevice.h"
#include "ccTalkPeer.h"

#include <gtest/gtest.h>

namespace {

constexpr quint16 kPort = 12;

class DeviceRig {
public:
    DeviceRig()
    {
        SetSerialPortMap({{QStringLiteral("COM%1").arg(kPort), Peer.Line.PortName()}});
        SetExceptionReceiver([this](const QString &where, const QString &what) { Fatal << where + u' ' + what; });
        Device.ComPort = kPort;
        Device.OnOpened = [this](TccTalkCustomDevice *) { Events << QStringLiteral("opened"); };
        Device.OnCommandSent = [this](TccTalkCustomDevice *, const TccTalkMessage &m) {
            Events << QStringLiteral("sent %1").arg(m.Header);
        };
        Device.OnReply = [this](TccTalkCustomDevice *d, const TccTalkMessage &m) {
            Events << QStringLiteral("reply %1 busy %2 last %3")
                          .arg(QString::fromLatin1(m.Data.toHex()))
                          .arg(d->Busy())
                          .arg(QString::fromLatin1(d->LastReply.Data.toHex()));
        };
    }
    ~DeviceRig() { SetExceptionReceiver(nullptr); }
    bool Open()
    {
        Device.Open();
        return WaitUntil([&] { return Events.contains(QStringLiteral("opened")); }, 3000);
    }

    TLogCapture Log;
    TccTalkPeer Peer;
    TccTalkCustomDevice Device;
    QStringList Events;
    QStringList Fatal;
};

} // namespace

// A second request while the first is outstanding is dropped: one frame on
// the line, one report; the reply clears the busy state before its event,
// and LastReply is set when the queue delivers it.
TEST(ccTalkDevice, OneRequestAtATime)
{
    DeviceRig rig;
    rig.Peer.Replies = {{254, {}}, {245, "Bill Validator"}};
    EXPECT_TRUE(rig.Device.IsOpen());
    ASSERT_TRUE(rig.Open());
    rig.Device.SimplePoll();
    rig.Device.RequestEquipmentCategory();
    EXPECT_TRUE(rig.Device.Busy());
    EXPECT_EQ(rig.Device.LastRequest.Header, 254);
    ASSERT_TRUE(WaitUntil([&] { return !rig.Device.Busy(); }, 3000));
    PumpFor(150);
    EXPECT_EQ(rig.Peer.Requests, QList<QByteArray>{QByteArray::fromHex("280001fed9")});
    EXPECT_EQ(rig.Events, (QStringList{QStringLiteral("opened"), QStringLiteral("sent 254"),
                                       QStringLiteral("reply  busy 0 last ")}));

    rig.Device.RequestEquipmentCategory();
    ASSERT_TRUE(WaitUntil([&] { return rig.Events.size() == 5; }, 3000));
    EXPECT_EQ(rig.Events.last(), QStringLiteral("reply 42696c6c2056616c696461746f72 busy 0 last 42696c6c2056616c696461746f72"));
    EXPECT_EQ(rig.Device.LastReply.Source, 40);
    EXPECT_EQ(rig.Device.LastReply.Destination, 1);
    rig.Device.Close();
    EXPECT_TRUE(rig.Device.IsOpen());
}

// An unknown address is learnt from the first plain answer to the serial
// number asked of address 0; other answers leave it alone.
TEST(ccTalkDevice, LearnsAnUnknownAddressFromTheSerialNumber)
{
    DeviceRig rig;
    rig.Peer.Address = 55;
    rig.Peer.Replies = {{242, QByteArray::fromHex("010203")}, {254, {}}};
    ASSERT_TRUE(rig.Open());
    rig.Device.DeviceAddress = 0;
    rig.Device.SimplePoll();
    ASSERT_TRUE(WaitUntil([&] { return !rig.Device.Busy(); }, 3000));
    EXPECT_EQ(rig.Device.DeviceAddress, 0);
    rig.Device.RequestSerialNumber();
    ASSERT_TRUE(WaitUntil([&] { return rig.Device.DeviceAddress == 55; }, 3000));
    EXPECT_EQ(quint8(rig.Peer.Requests.last()[0]), 0);
    rig.Device.SimplePoll();
    ASSERT_TRUE(WaitUntil([&] { return !rig.Device.Busy(); }, 3000));
    EXPECT_EQ(quint8(rig.Peer.Requests.last()[0]), 55);
    EXPECT_EQ(rig.Device.DeviceAddress, 55);
}

// A request nobody answers: after the link's time-out the device is no
// longer busy, the time-out is logged, nothing is raised on the way to the
// fatal-error road, and the next request goes out and is answered.
TEST(ccTalkDevice, ATimeOutIsLoggedAndTheNextRequestGoesOn)
{
    DeviceRig rig;
    rig.Peer.Replies = {{254, {}}};
    ASSERT_TRUE(rig.Open());
    rig.Device.RequestBuildCode();
    ASSERT_TRUE(WaitUntil([&] { return !rig.Device.Busy(); }, TRS232ThreadedConnection::kAnswerTimeoutMs + 2000));
    EXPECT_TRUE(rig.Device.LastRequestTimedOut());
    EXPECT_EQ(rig.Device.TimeoutCount(), 1);
    EXPECT_TRUE(WaitUntil([&] { return rig.Log.Count(QStringLiteral("[ccTalk] Packet timeout (request header 192 to address 40)")) == 1; },
                          1000));
    rig.Device.SimplePoll();
    ASSERT_TRUE(WaitUntil([&] { return rig.Events.filter(QStringLiteral("reply")).size() == 1; }, 3000));
    EXPECT_FALSE(rig.Device.LastRequestTimedOut());
    PumpFor(100);
    EXPECT_TRUE(rig.Fatal.isEmpty()) << rig.Fatal.join(u'\n').toStdString();
}

// A port number beyond 16 bits is refused before the link is touched.
TEST(ccTalkDevice, APortBeyondSixteenBitsIsARangeError)
{
    TccTalkCustomDevice device;
    device.ComPort = 65536;
    EXPECT_THROW(device.Open(), ERangeError);
}
