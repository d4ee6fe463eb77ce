/*
 * Checks the plain frame layer: messages are packed to known wire bytes, and the same bytes are
 * read back whole, cut short, damaged or followed by more. Unpacking answers with the bytes
 * consumed, -1 to wait for more or -2 for a refusal, which also sets the last error and writes a
 * log line. Log lines can arrive late, so the tests wait for them before counting. The readers for
 * reply data and the loading of the fixed key half, with its defaults, are covered too.
 */
#include "EventWait.h"
#include "IniFile.h"
#include "LogCapture.h"
#include "SSP.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray Hex(const char *hex) { return QByteArray::fromHex(hex); }

// Owns the message, which stays null unless result is positive.
struct Unpacked {
    int result = 0;
    std::unique_ptr<TSSPMessage> message;
};

Unpacked UnpackBytes(TSSPPacker &packer, const QByteArray &bytes)
{
    Unpacked u;
    u.result = packer.Unpack(bytes.constData(), int(bytes.size()), u.message);
    return u;
}

QByteArray PackMessage(TSSPPacker &packer, const TSSPMessage &message)
{
    char buffer[ssp::kTxBufferSize];
    const int n = packer.Pack(message, buffer, sizeof buffer);
    return QByteArray(buffer, n);
}

// Frames on the wire, stuffing included.
const struct FrameCase {
    quint8 address;
    bool seq;
    quint8 command;
    const char *data;
    // STX, address with the flag in its top bit, LEN, command, data, then the CRC low byte first.
    // LEN counts command and data before stuffing: for the data byte 7f it is 2, although three
    // bytes follow it ahead of the CRC.
    const char *wire;
} kFrames[] = {
    {0, true, ssp::kSync, "", "7f8001116582"},
    {0, false, 0x07, "", "7f0001071188"},
    {0, true, ssp::kSetGenerator, "c5058f3a00000000", "7f80094ac5058f3a00000000b273"},
    {0, false, 0x05, "7f", "7f0002057f7f0e1f"},       // data byte 0x7F doubled
    {0x7F, false, 0x07, "", "7f7f7f01071e0e"},        // address byte 0x7F doubled
    {0, false, 0xEA, "", "7f0001ea7f7f8a"},           // CRC low byte 0x7F doubled
    {0, true, 0x6A, "", "7f80016a7f7f83"},
};

} // namespace

TEST(SSPFrame, MessagesPackToTheirWireBytes)
{
    // The known check value of CRC-16 with polynomial 0x8005, start value 0xFFFF and no bit
    // reflection.
    EXPECT_EQ(ssp::Crc16(QByteArray("123456789")), 0xAEE7);
    TSSPPacker packer;
    for (const FrameCase &c : kFrames) {
        const TSSPMessage m{c.address, c.seq, c.command, Hex(c.data)};
        EXPECT_EQ(PackMessage(packer, m).toHex(), QByteArray(c.wire)) << c.wire;
        // The size is taken before stuffing: one data byte 7f gives 7, while its wire form has 8
        // bytes. The 6 are STX, address, LEN, command and two CRC bytes.
        EXPECT_EQ(packer.GetPacketSize(m), int(Hex(c.data).size()) + 6);
    }
}

TEST(SSPFrame, WireBytesUnpackWholeAndInPieces)
{
    TLogCapture log;
    TSSPPacker packer;
    for (const FrameCase &c : kFrames) {
        // The prefixes include the empty one and those that end between the two halves of a
        // doubled 0x7F, where the parser cannot yet tell a pair from an error.
        const QByteArray wire = Hex(c.wire);
        // Every prefix is an incomplete frame, never an invalid one.
        for (int n = 0; n < wire.size(); ++n)
            ASSERT_EQ(UnpackBytes(packer, wire.left(n)).result, -1) << c.wire << " prefix " << n;
        // A frame followed by the next one takes only its own bytes.
        const Unpacked u = UnpackBytes(packer, wire + Hex("7f8001116582"));
        // Stuffed bytes are included in the result, so a caller can remove exactly this many from
        // its buffer.
        ASSERT_EQ(u.result, wire.size()) << c.wire;
        // Holds for the frame sent to 0x7F too: the address on the wire is not handed on in the
        // message.
        EXPECT_EQ(u.message->Address, 0);
        EXPECT_EQ(u.message->SeqFlag, c.seq);
        EXPECT_EQ(u.message->Command, c.command);
        EXPECT_EQ(u.message->Data.toHex(), QByteArray(c.data));
    }
    // Absence cannot be waited for, so late log lines get 50 ms to show up before the count is
    // checked.
    PumpFor(50);
    EXPECT_EQ(log.Count(QStringLiteral("UnpackMessage Error")), 0);
}

TEST(SSPFrame, MalformedBytesAreRefusedLoggedAndLeaveThePackerWorking)
{
    TLogCapture log;
    TSSPPacker packer;
    const struct {
        const char *wire;
        // LEN covers the command and at most 249 data bytes, so 250 is its limit. The frame with
        // LEN 251 stops after four bytes and must still be refused at once instead of waiting for
        // the rest.
        TSSPUnpackError error;
    } cases[] = {
        {"007f8001116582", TSSPUnpackError::NoStx},        // bytes in front of a frame
        {"7f8001116583", TSSPUnpackError::BadCrc},         // CRC high byte
        {"7f8001116682", TSSPUnpackError::BadCrc},         // CRC low byte
        {"7f8001126582", TSSPUnpackError::BadCrc},         // a changed command
        {"7f000011ffff", TSSPUnpackError::BadLength},      // LEN 0
        {"7f00fb11", TSSPUnpackError::BadLength},          // LEN 251: beyond any frame
        {"7f0002057f050e1f", TSSPUnpackError::BadStuffing}, // 0x7F not doubled
        {"7f7f8001116582", TSSPUnpackError::BadStuffing},   // a second STX at once
    };
    for (const auto &c : cases) {
        const Unpacked u = UnpackBytes(packer, Hex(c.wire));
        EXPECT_EQ(u.result, -2) << c.wire;
        // Read before the good frame below goes through the same packer.
        EXPECT_EQ(packer.LastError(), c.error) << c.wire;
        EXPECT_FALSE(u.message) << c.wire;
        // The next good frame is read as if nothing had happened.
        EXPECT_EQ(UnpackBytes(packer, Hex("7f8001116582")).result, 6) << c.wire;
    }
    ASSERT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("UnpackMessage Error")) == int(std::size(cases)); }, 2000));
    // Exactly one line for this input, with its bytes dumped as received, the stray one in front
    // included.
    EXPECT_EQ(log.Count(QStringLiteral("UnpackMessage Error, Result: FFFFFFFE, data: $00, $7F, $80, $01, $11, $65, $82")), 1);
}

TEST(SSPFrame, OversizedMessagesAndSmallBuffersRaiseAndWriteNothing)
{
    TSSPPacker packer;
    const TSSPMessage longest{0, false, 0x05, QByteArray(249, '\x01')};
    EXPECT_EQ(ssp::BuildFrame(longest).size(), 255) << "249 data bytes make the longest frame";
    EXPECT_EQ(packer.GetPacketSize(longest), 255);
    const QByteArray wire = PackMessage(packer, longest);
    // A lower bound, since a CRC byte of 0x7F would be doubled.
    ASSERT_GE(wire.size(), 255);
    const Unpacked u = UnpackBytes(packer, wire);
    ASSERT_EQ(u.result, wire.size());
    EXPECT_EQ(u.message->Data, longest.Data);
    // The longest stuffed frame still fits what Pack is given.
    const TSSPMessage stuffed{0x7F, false, 0x7F, QByteArray(249, '\x7f')};
    const QByteArray doubled = PackMessage(packer, stuffed);
    // Address, command and 249 data bytes are doubled to 502; STX, LEN and two CRC bytes bring it
    // to 506 or more, so 505 is passed whatever the CRC is.
    EXPECT_GE(doubled.size(), 1 + 2 * 252);
    EXPECT_EQ(UnpackBytes(packer, doubled).message->Data, stuffed.Data);

    // 250 data bytes are one too many, 5 bytes of buffer are one short of the smallest frame, and
    // 248 data bytes cannot fit in 200.
    const struct {
        int dataSize;
        int bufferSize;
        const char *error;
    } cases[] = {
        {250, ssp::kTxBufferSize, "SSP data too long"},
        {0, 5, "SSP buffer too small for tranfer data"},
        {248, 200, "SSP buffer too small for tranfer data"},
    };
    for (const auto &c : cases) {
        char buffer[ssp::kTxBufferSize];
        // A known pattern makes any byte written before the exception visible. Pack therefore has
        // to check sizes before it touches the buffer.
        memset(buffer, 0x55, sizeof buffer);
        try {
            packer.Pack(TSSPMessage(0, false, 0x05, QByteArray(c.dataSize, '\x7f')), buffer, c.bufferSize);
            ADD_FAILURE() << c.dataSize << " bytes packed";
        } catch (const ESSPPacker &e) {
            EXPECT_EQ(e.Message(), QLatin1String(c.error));
        }
        EXPECT_EQ(QByteArray(buffer, sizeof buffer), QByteArray(sizeof buffer, 0x55)) << c.dataSize;
    }
}

TEST(SSPFrame, ReplyDataReaders)
{
    // The first four bytes are 1000 with the low byte first, and the last three are the text NV2.
    // Lengths of 5 and -1 lie outside what the integer readers take and give 0.
    const QByteArray d = Hex("e8030000ff4e5632");
    const struct {
        int n;
        quint32 le;
        quint32 be;
    } cases[] = {{0, 0, 0}, {1, 0xE8, 0xE8}, {2, 0x03E8, 0xE803}, {4, 1000, 0xE8030000}, {5, 0, 0}, {-1, 0, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(TSSPUtils::BytesToIntLE(d, c.n), c.le) << c.n;
        EXPECT_EQ(TSSPUtils::BytesToIntBE(d, c.n), c.be) << c.n;
    }
    // Lengths read from reply data never read past it.
    EXPECT_EQ(TSSPUtils::BytesToIntLE(d.left(2), 4), 0u);
    EXPECT_EQ(TSSPUtils::BytesToString(d.mid(5), 3), QStringLiteral("NV2"));
    EXPECT_EQ(TSSPUtils::BytesToString(d.mid(5), 0), QString());
    // Asking for 4 of 3 bytes gives an empty string, not a shortened one.
    EXPECT_EQ(TSSPUtils::BytesToString(d.mid(5), 4), QString());
    EXPECT_EQ(TSSPUtils::BytesToWord(d), 1000);
    EXPECT_EQ(TSSPUtils::BytesToWord(d.left(1)), 0);
}

TEST(SSPFrame, FixedKeySettingWithDefaults)
{
    TLogCapture log;
    const struct {
        // Values may be decimal or hex with $ or 0x, and section and key names match in any case.
        // 4294967296 is 2^32, one more than 32 bits hold, so it falls back to the default just as
        // the word does.
        const char *ini;
        quint32 low;
        quint32 high;
        int malformed;
    } cases[] = {
        {"", ssp::kDefaultFixedKeyLow, ssp::kDefaultFixedKeyHigh, 0},
        {"[ssp]\r\nFixedKeyLow=$89ABCDEF\r\nfixedkeyhigh=0x10\r\n", 0x89ABCDEF, 0x10, 0},
        {"[SSP]\r\nFixedKeyLow=4294967295\r\nFixedKeyHigh=7\r\n", 0xFFFFFFFF, 7, 0},
        {"[SSP]\r\nFixedKeyLow=4294967296\r\nFixedKeyHigh=key\r\n", ssp::kDefaultFixedKeyLow,
         ssp::kDefaultFixedKeyHigh, 2},
    };
    int malformed = 0;
    for (const auto &c : cases) {
        const TSSPFixedKey key = TSSPFixedKey::Read(TMemIniFile::FromBytes(c.ini));
        EXPECT_EQ(key.Low, c.low) << c.ini;
        EXPECT_EQ(key.High, c.high) << c.ini;
        malformed += c.malformed;
    }
    ASSERT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("is malformed; the default is used")) == malformed; }, 2000));
    // A refused value may be a mistyped key, so the log must not repeat it.
    EXPECT_EQ(log.Count(QStringLiteral("4294967296")), 0);

    // The setting lives in the secrets file, which the device side never creates.
    QTemporaryDir dir;
    const QString keys = dir.filePath(QStringLiteral("tervane.keys"));
    const TSSPFixedKey absent = TSSPFixedKey::Load(keys);
    EXPECT_EQ(absent.Low, ssp::kDefaultFixedKeyLow);
    EXPECT_FALSE(QFile::exists(keys));
    QFile file(keys);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A second section checks that only the values under SSP are picked.
    file.write("[Link]\r\nFirstKey=00\r\n[SSP]\r\nFixedKeyLow=$0BADC0DE\r\nFixedKeyHigh=17\r\n");
    file.close();
    // Read access for others is granted on purpose, so that Load has something to take away.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    const TSSPFixedKey stored = TSSPFixedKey::Load(keys);
    EXPECT_EQ(stored.Low, 0x0BADC0DEu);
    EXPECT_EQ(stored.High, 17u);
    EXPECT_FALSE(QFile::permissions(keys) & QFileDevice::ReadOther) << "narrowed to its owner";
}
