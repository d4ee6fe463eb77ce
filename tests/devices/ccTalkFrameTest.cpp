#include "ccTalk.h"

#include "EventWait.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

QByteArray Hex(const char *hex) { return QByteArray::fromHex(hex); }

struct Unpacked {
    int result = 0;
    std::unique_ptr<TccTalkMessage> message;
};

Unpacked UnpackBytes(const QByteArray &bytes)
{
    TccTalkPacker packer;
    Unpacked u;
    u.result = packer.Unpack(bytes.constData(), int(bytes.size()), u.message);
    return u;
}

// The default of 256 holds the largest frame, which is 250 data bytes and 5 of framing.
QByteArray PackMessage(const TccTalkMessage &m, int bufferSize = 256)
{
    TccTalkPacker packer;
    QByteArray buffer(bufferSize, '\0');
    const int n = packer.Pack(m, buffer.data(), bufferSize);
    return buffer.left(n);
}

const struct FrameCase {
    const char *name;
    quint8 source, destination, header;
    const char *data;
    // The spaces are for reading only, as fromHex skips them; comparisons therefore go through the
    // decoded bytes and not through this text.
    const char *wire;
} kFrames[] = {
    {"simple poll from host 1 to device 40", 1, 40, 254, "", "280001fed9"},
    {"the device's plain reply", 40, 1, 0, "", "010028 00d7"},
    {"request with data", 1, 40, 158, "0102030405", "2805019e0102030405 25"},
    {"reply with data summing past 256", 40, 1, 0, "ffff", "010228 00ffff d7"},
};

} // namespace

TEST(ccTalkFrame, MessagesPackAndUnpackToTheirWireBytes)
{
    // The checksum brings the sum of all bytes to a multiple of 256: 28 + 00 + 01 + FE is 127 in
    // hex, and D9 makes it 200.
    EXPECT_EQ(cctalk::Checksum("\x28\x00\x01\xFE", 4), 0xD9);
    for (const FrameCase &c : kFrames) {
        SCOPED_TRACE(c.name);
        const QByteArray wire = Hex(c.wire);
        const TccTalkMessage m(c.source, c.destination, c.header, Hex(c.data));
        EXPECT_EQ(PackMessage(m).toHex(), wire.toHex());
        EXPECT_EQ(TccTalkPacker().GetPacketSize(m), wire.size());
        // A frame followed by the next takes only its own bytes; every prefix is incomplete.
        const Unpacked u = UnpackBytes(wire + Hex("280001fed9"));
        ASSERT_EQ(u.result, wire.size());
        EXPECT_EQ(u.message->Source, c.source);
        EXPECT_EQ(u.message->Destination, c.destination);
        EXPECT_EQ(u.message->Header, c.header);
        EXPECT_EQ(u.message->Data.toHex(), Hex(c.data).toHex());
        for (int n = 0; n < wire.size(); ++n)
            EXPECT_EQ(UnpackBytes(wire.left(n)).result, -1) << "prefix " << n;
    }
    // A length byte of 11 waits for all 16 bytes.
    const QByteArray eleven = PackMessage(TccTalkMessage(40, 1, 0, QByteArray(11, '\x07')));
    ASSERT_EQ(eleven.size(), 16);
    // Five bytes would be a whole frame if the length byte were 0.
    EXPECT_EQ(UnpackBytes(eleven.left(5)).result, -1);
    EXPECT_EQ(UnpackBytes(eleven.left(15)).result, -1);
    EXPECT_EQ(UnpackBytes(eleven).result, 16);
}

TEST(ccTalkFrame, MalformedFramesAreRefusedAndLogged)
{
    TLogCapture log;
    const struct {
        const char *wire;
        const char *logged;
    } cases[] = {
        {"010028 00d8", "[ccTalk] Checksum error, 5 bytes dropped: $01, $00, $28, $00, $D8"},
        {"05 01002800d7", "[ccTalk] Checksum error, 6 bytes dropped"}, // a stray byte before a good frame
        {"00 01002800", nullptr}, // a stray byte in front: the frame's 01 is read as a length, so a sixth byte is awaited
        {"01fb", "[ccTalk] Data length 251 beyond a frame"},
        {"01ff2800", "[ccTalk] Data length 255 beyond a frame"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wire);
        const Unpacked u = UnpackBytes(Hex(c.wire));
        EXPECT_EQ(u.result, c.logged ? -2 : -1);
        EXPECT_FALSE(u.message);
        if (c.logged) {
            EXPECT_TRUE(WaitUntil([&] { return log.Count(QString::fromLatin1(c.logged)) >= 1; }, 1000));
        }
        // Nothing is kept between calls: the next good frame reads whole.
        EXPECT_EQ(UnpackBytes(Hex("01002800d7")).result, 5);
    }
    // Noise that fills the receive buffer is logged by its first 64 bytes.
    QByteArray noise(300, '\x01');
    noise[1] = char(0xFB);
    EXPECT_EQ(UnpackBytes(noise).result, -2);
    ASSERT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("300 bytes dropped: $01, $FB, $01")) == 1; }, 1000));
    const QStringList lines = log.Lines().filter(QStringLiteral("300 bytes dropped"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].count(u'$'), 64);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" ...")));
}

TEST(ccTalkFrame, DataBeyondTheFrameOrTheBufferRaises)
{
    // A frame has at most 250 + 5 = 255 bytes. Too much data and too small a buffer raise the same
    // message.
    const struct {
        int data;
        int bufferSize;
        bool fits;
    } cases[] = {{250, 255, true}, {251, 512, false}, {250, 254, false}, {0, 4, false}, {0, 5, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.data << " bytes into " << c.bufferSize);
        const TccTalkMessage m(1, 40, 1, QByteArray(c.data, '\x5A'));
        TccTalkPacker packer;
        // The fill pattern shows that a refused message wrote nothing, not even a header.
        QByteArray buffer(c.bufferSize, '\x11');
        if (!c.fits) {
            try {
                packer.Pack(m, buffer.data(), c.bufferSize);
                ADD_FAILURE() << "packed";
            } catch (const EConnectionError &e) {
                EXPECT_EQ(e.Message(), QStringLiteral("ccTalk data too long"));
            }
            EXPECT_EQ(buffer, QByteArray(c.bufferSize, '\x11'));
            continue;
        }
        ASSERT_EQ(packer.Pack(m, buffer.data(), c.bufferSize), c.data + 5);
        const Unpacked u = UnpackBytes(buffer.left(c.data + 5));
        ASSERT_EQ(u.result, c.data + 5);
        EXPECT_EQ(u.message->Data, m.Data);
    }
}

TEST(ccTalkFrame, DigitsToIntReadsDecimalTextOnly)
{
    // The text 0100 starts at offset 2, -42 at 6 and 7+9 at 10.
    const QByteArray reply("xx0100-42 7+9");
    EXPECT_EQ(DigitsToInt(reply, 2, 4), 100);
    EXPECT_EQ(DigitsToInt(reply, 6, 3), -42);
    EXPECT_EQ(DigitsToInt(QByteArray("2147483647"), 0, 10), 2147483647);
    // Offset 8 takes "2 " and offset 10 takes "7+", so neither a trailing space nor a sign after a
    // digit is skipped. The other rows hold a letter, no digits at all, one more than the 32-bit
    // maximum, or a range that leaves the array.
    const struct {
        QByteArray bytes;
        int offset, count;
    } bad[] = {
        {"01A0", 0, 4}, {reply, 8, 2}, {reply, 10, 2}, {"12", 0, 0}, {"-", 0, 1},
        {"2147483648", 0, 10}, {"0100", 2, 3}, {"0100", -1, 2}, {"0100", 1, -1},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(testing::Message() << c.bytes.constData() << " " << c.offset << " " << c.count);
        EXPECT_THROW(DigitsToInt(c.bytes, c.offset, c.count), EConvertError);
    }
}

// Whatever bytes are held, Unpack gives one of its three answers and never
// claims more bytes than it was given.
TEST(ccTalkFrame, AnyBytesGiveOneOfTheThreeAnswers)
{
    // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
    quint32 seed = 12345;
    // The comma first updates the seed; the value returned is bits 16 to 23 of the new one.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, quint8(seed >> 16); };
    for (int round = 0; round < 20000; ++round) {
        // The length lies between 0 and 262, so arrays longer than the largest frame of 255 bytes
        // can occur.
        QByteArray bytes(int(next()) + int(next() & 7), '\0');
        for (char &c : bytes)
            c = char(next());
        // A length byte of 0 to 7 makes a frame of 5 to 12 bytes, which most arrays can hold
        // whole.
        if (round % 2 && bytes.size() > 1)
            bytes[1] = char(next() % 8); // short frames, where a matching checksum is likelier
        const Unpacked u = UnpackBytes(bytes);
        ASSERT_TRUE(u.result == -1 || u.result == -2 || (u.result >= 5 && u.result <= bytes.size())) << u.result;
        // A message comes with a frame that was taken and never with -1 or -2.
        ASSERT_EQ(bool(u.message), u.result > 0);
        if (u.message) {
            ASSERT_EQ(u.message->Data.size() + 5, u.result);
        }
    }
}
