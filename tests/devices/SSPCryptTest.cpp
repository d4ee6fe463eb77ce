/*
 * Checks how commands are wrapped in AES blocks and replies unwrapped, first against fixed bytes
 * and then against a simulated device that agrees a key with the host. The state that matters sits
 * in the packer: setting a key starts its packet count at 0, packing a wrapped command raises it,
 * and a reply must carry the raised count. Reply tests therefore set a key and pack a command
 * before they unpack. Replies are built from the inside out, so one inner field can be wrong while
 * the layers around it stay valid.
 */
#include "EventWait.h"
#include "LogCapture.h"
#include "SSP.h"
#include "SSPConstants.h"
#include "SSPCryptor.h"
#include "NV200Simulator.h"

#include <gtest/gtest.h>

#include <random>

namespace {

QByteArray Hex(const char *hex) { return QByteArray::fromHex(hex); }

// Keeps only the bytes Pack reports as written. An ESSPPacker passes straight through to the test.
// With a key set, a successful call also raises the packet count, so some tests call this for that
// effect and drop the bytes.
QByteArray PackMessage(TSSPPacker &packer, const TSSPMessage &message)
{
    char buffer[ssp::kTxBufferSize];
    const int n = packer.Pack(message, buffer, sizeof buffer);
    return QByteArray(buffer, n);
}

// Returns the number of bytes consumed, -1 for a frame that is still incomplete or -2 for a
// refused one. Whatever out held before is replaced, by null when no message was made.
int UnpackBytes(TSSPPacker &packer, const QByteArray &bytes, std::unique_ptr<TSSPMessage> *out = nullptr)
{
    std::unique_ptr<TSSPMessage> m;
    const int r = packer.Unpack(bytes.constData(), int(bytes.size()), m);
    if (out)
        *out = std::move(m);
    return r;
}

// Fixed half and negotiated half that make the AES key 00 01 02 ... 0F.
const TSSPFixedKey kTestFixed{0x03020100, 0x07060504};
// Words enter the key low byte first, so 0x0B0A0908 becomes 08 09 0A 0B, right behind the eight
// bytes of the fixed half.
constexpr quint32 kTestKeyLow = 0x0B0A0908;
constexpr quint32 kTestKeyHigh = 0x0F0E0D0C;

// Trial division up to the square root, independent of the code under test. A nine-digit prime
// takes about 31,600 steps at most.
bool IsPrime(quint64 n)
{
    if (n < 2)
        return false;
    for (quint64 d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

/// A reply block as the device would send it, with one field spoilt at a time.
QByteArray ReplyFrame(const ssp::TSSPCipher &cipher, const QByteArray &plain)
{
    // Stuffing comes last because the ciphertext and the outer CRC can contain 0x7F too, and those
    // bytes must be doubled on the wire.
    return ssp::Stuff(ssp::BuildFrame({0, false, ssp::kEncrypted, cipher.Encrypt(plain)}));
}

// Builds eLEN, count, status, data, zero padding and CRC. The caller passes eLEN instead of having
// it derived, so that it can be wrong; the true value is the data size plus one for the status.
// The size must be a multiple of 16 and at least the data size plus 8. Three data bytes in a
// 16-byte block give 9 bytes of content, 5 zeros and 2 CRC bytes.
QByteArray PlainBlock(quint8 eLen, quint32 count, quint8 status, const QByteArray &data, int size, bool spoilCrc = false)
{
    QByteArray b;
    b.append(char(eLen));
    for (int i = 0; i < 4; ++i)
        b.append(char(count >> (8 * i)));
    b.append(char(status));
    b.append(data);
    b.append(QByteArray(size - 2 - b.size(), '\0'));
    // Taken over the padding as well, and after eLEN and the count are in place. A block with a
    // wrong count therefore still has a matching CRC and gets as far as the count check.
    quint16 crc = ssp::Crc16(b);
    // Flipping one bit before encryption leaves the outer frame and its CRC valid, so only the
    // inner check can object.
    if (spoilCrc)
        crc ^= 0x0100;
    b.append(char(crc & 0xFF));
    b.append(char(crc >> 8));
    return b;
}

} // namespace

TEST(SSPCrypt, CipherKeyLayoutAndAesBlocks)
{
    const QByteArray key = ssp::TSSPCipher::BuildKey(kTestFixed.Low, kTestFixed.High, kTestKeyLow, kTestKeyHigh);
    EXPECT_EQ(key.toHex(), QByteArray("000102030405060708090a0b0c0d0e0f"));
    ssp::TSSPCipher cipher;
    cipher.SetKey(key);
    // Key and plaintext are the AES-128 example of FIPS 197, so the expected ciphertext does not
    // depend on this cipher class.
    const QByteArray plain = Hex("00112233445566778899aabbccddeeff");
    EXPECT_EQ(cipher.Encrypt(plain).toHex(), QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));
    EXPECT_EQ(cipher.Decrypt(cipher.Encrypt(plain + plain)), plain + plain);
}

// One packer serves all three cases, so their order matters: the expected blocks carry the counts
// 0, 1 and 2. Moving or inserting a case changes the bytes of those after it.
TEST(SSPCrypt, WrappedCommandsCarryLengthCountPaddingAndCrc)
{
    TSSPPacker packer(kTestFixed);
    packer.SetKey(kTestKeyLow, kTestKeyHigh);
    ASSERT_TRUE(packer.IsEncrypted());
    ssp::TSSPCipher cipher;
    cipher.SetKey(ssp::TSSPCipher::BuildKey(kTestFixed.Low, kTestFixed.High, kTestKeyLow, kTestKeyHigh));
    const struct {
        bool seq;
        quint8 command;
        QByteArray data;
        // In the second case 09 is the command plus 8 data bytes, 01000000 the count, 05 the
        // command; with the data and CRC that is exactly 16 bytes. One more data byte makes 17, so
        // the third case grows to 32 with 15 zeros of padding.
        const char *plain;  // the block before encryption
        const char *wire;
    } cases[] = {
        {true, 0x07, {}, "0100000000070000000000000000a1c7", "7f80117e2dde86a962814793fa6de08004fb158ab2c0"},
        {false, 0x05, Hex("0102030405060708"), "090100000005010203040506070864f1",
         "7f00117ecd02729118c7244f2fc305c5884a830f4667"},
        {true, 0x05, Hex("010203040506070809"),
         "0a02000000050102030405060708090000000000000000000000000000004d7e",
         "7f80217e3cefcbbd6f57350b63dee43432244767ad34f79a8b5f0a7bc5b64bd9dd4643f3c2a9"},
    };
    for (const auto &c : cases) {
        // The commands that must reach a device in any state go out plain and are not counted.
        for (quint8 plainCommand : {ssp::kReset, ssp::kHostProtocolVersion, ssp::kSync})
            EXPECT_EQ(quint8(PackMessage(packer, {0, c.seq, plainCommand, {}})[3]), plainCommand);
        const QByteArray wire = PackMessage(packer, {0, c.seq, c.command, c.data});
        EXPECT_EQ(wire.toHex(), QByteArray(c.wire));
        // No data and 8 data bytes fill one 16-byte block (LEN 17 with the 0x7E); 9 need two.
        EXPECT_EQ(quint8(wire[2]), c.data.size() <= 8 ? 17 : 33);
        // Cuts off STX, address, LEN and 0x7E in front and the two CRC bytes behind. This works
        // without unstuffing because none of the three ciphertexts contains 0x7F.
        EXPECT_EQ(cipher.Decrypt(wire.mid(4, wire.size() - 6)).toHex(), QByteArray(c.plain));
    }
    EXPECT_EQ(packer.Count(), 3u);

    // A data length that cannot be wrapped raises, writes nothing and is not counted.
    EXPECT_THROW(PackMessage(packer, {0, false, 0x05, QByteArray(ssp::kMaxCryptData + 1, '\0')}), ESSPPacker);
    // 246 is 15 blocks of 16 bytes plus the six bytes around them. Stuffing can only make the
    // packet longer, hence a lower bound instead of an exact size.
    EXPECT_EQ(PackMessage(packer, {0, false, 0x05, QByteArray(ssp::kMaxCryptData, '\0')}).size() >= 246, true);
    EXPECT_EQ(packer.Count(), 4u);

    // A new key counts from 0 again; without a key commands go out plain.
    packer.SetKey(kTestKeyLow, kTestKeyHigh);
    // Equality with the first case needs the same count, flag and command, and also padding that
    // is the same each time.
    EXPECT_EQ(PackMessage(packer, {0, true, 0x07, {}}).toHex(), QByteArray(cases[0].wire));
    packer.ClearKey();
    EXPECT_FALSE(packer.IsEncrypted());
    EXPECT_EQ(PackMessage(packer, {0, false, 0x07, {}}).toHex(), QByteArray("7f0001071188"));
}

TEST(SSPCrypt, EncryptedRepliesAreUnwrappedOrRefused)
{
    TLogCapture log;
    ssp::TSSPCipher cipher;
    cipher.SetKey(ssp::TSSPCipher::BuildKey(kTestFixed.Low, kTestFixed.High, kTestKeyLow, kTestKeyHigh));
    const QByteArray data = Hex("7f0102");
    // The command goes out with count 0; the device answers with the count it has after taking it.
    const struct {
        const char *name;
        QByteArray frame;
        // A 16-byte block has 9 bytes for status and data: 16 less one for eLEN, four for the
        // count and two for the CRC. An eLEN of 10 is thus the first value that does not fit.
        TSSPUnpackError error;
    } cases[] = {
        {"good", ReplyFrame(cipher, PlainBlock(4, 1, 0xF0, data, 16)), TSSPUnpackError::None},
        {"inner CRC", ReplyFrame(cipher, PlainBlock(4, 1, 0xF0, data, 16, true)), TSSPUnpackError::BadInnerCrc},
        {"the command's own count", ReplyFrame(cipher, PlainBlock(4, 0, 0xF0, data, 16)), TSSPUnpackError::BadCount},
        {"a count ahead", ReplyFrame(cipher, PlainBlock(4, 2, 0xF0, data, 16)), TSSPUnpackError::BadCount},
        {"eLEN 0", ReplyFrame(cipher, PlainBlock(0, 1, 0xF0, data, 16)), TSSPUnpackError::BadInnerLength},
        {"eLEN past the block", ReplyFrame(cipher, PlainBlock(10, 1, 0xF0, data, 16)), TSSPUnpackError::BadInnerLength},
        {"part of a block", ssp::Stuff(ssp::BuildFrame({0, false, ssp::kEncrypted, QByteArray(15, '\x11')})),
         TSSPUnpackError::BadBlockSize},
        {"no block", ssp::Stuff(ssp::BuildFrame({0, false, ssp::kEncrypted, {}})), TSSPUnpackError::BadBlockSize},
    };
    // Counts the refusals so that the log can be compared at the end: seven from the table and two
    // from the packer without history.
    int refused = 0;
    for (const auto &c : cases) {
        // A new packer for each case keeps the count at 1 when the reply is read; a shared one
        // would move on with every packed command.
        TSSPPacker packer(kTestFixed);
        packer.SetKey(kTestKeyLow, kTestKeyHigh);
        PackMessage(packer, {0, false, 0x07, {}});  // the command the reply answers, count 0
        std::unique_ptr<TSSPMessage> m;
        const int r = UnpackBytes(packer, c.frame, &m);
        EXPECT_EQ(packer.LastError(), c.error) << c.name;
        if (c.error == TSSPUnpackError::None) {
            // Must stop the test here, because the lines below dereference the message.
            ASSERT_EQ(r, c.frame.size()) << c.name;
            EXPECT_EQ(m->Command, 0xF0);
            EXPECT_EQ(m->Data, data);
            EXPECT_FALSE(m->SeqFlag) << "the outer frame's flag";
        } else {
            EXPECT_EQ(r, -2) << c.name;
            EXPECT_FALSE(m) << c.name;
            ++refused;
        }
        // Nothing of the key or the count is lost: the good reply still reads.
        EXPECT_EQ(UnpackBytes(packer, cases[0].frame), cases[0].frame.size()) << c.name;
        // Reading replies, good or bad, leaves the count alone; packing the command is what moved
        // it to 1.
        EXPECT_EQ(packer.Count(), 1u);
    }
    // An encrypted reply before any key, or one that answers no wrapped command, is refused.
    TSSPPacker fresh(kTestFixed);
    EXPECT_EQ(UnpackBytes(fresh, cases[0].frame), -2);
    EXPECT_EQ(fresh.LastError(), TSSPUnpackError::NoKey);
    fresh.SetKey(kTestKeyLow, kTestKeyHigh);
    EXPECT_EQ(UnpackBytes(fresh, cases[0].frame), -2);
    EXPECT_EQ(fresh.LastError(), TSSPUnpackError::BadCount);
    refused += 2;
    // Waits because log lines may arrive after the call that caused them. FFFFFFFE is -2 as 32-bit
    // hex, and the dump starts with STX and address 0.
    ASSERT_TRUE(WaitUntil([&] { return log.Count(QStringLiteral("UnpackMessage Error, Result: FFFFFFFE, data: $7F, $00")) == refused; }, 2000));
}

// Both ends must reach the same key from their own random number and the other's intermediate key.
// In the small case 5^6 mod 23 = 8 and 5^15 mod 23 = 19; then 19^6 and 8^15 both leave 2.
TEST(SSPCrypt, KeyExchangeNumbers)
{
    const struct {
        quint64 generator, modulus, hostRandom, slaveRandom;
        quint64 hostInter, slaveInter, key;
    } cases[] = {
        {982451653, 961748941, 179424673, 373587883, 321556380, 896342214, 822158767},
        {5, 23, 6, 15, 8, 19, 2},
    };
    for (const auto &c : cases) {
        // The second object plays the device, so its own secret goes into HostRandom as well.
        TSSPCryptor host, slave;
        host.Generator = slave.Generator = c.generator;
        host.Modulus = slave.Modulus = c.modulus;
        host.HostRandom = c.hostRandom;
        slave.HostRandom = c.slaveRandom;
        EXPECT_EQ(host.HostIntermediateKey(), c.hostInter);
        EXPECT_EQ(slave.HostIntermediateKey(), c.slaveInter);
        EXPECT_EQ(host.CalcKey(slave.HostIntermediateKey()), c.key);
        // CalcKey stores its result in Key besides returning it.
        EXPECT_EQ(host.Key, c.key);
        EXPECT_EQ(slave.CalcKey(host.HostIntermediateKey()), c.key);
    }
    // A device's number beyond 32 bits is taken as it is.
    EXPECT_EQ(TSSPCryptor::PowMod(0xFFFFFFFFFFFFFFFFull, 2, 961748941),
              quint64((unsigned __int128)(0xFFFFFFFFFFFFFFFFull % 961748941) * (0xFFFFFFFFFFFFFFFFull % 961748941) % 961748941));

    TSSPCryptor cryptor;
    const quint64 drawn[] = {cryptor.GenerateGenerator(), cryptor.GenerateModulus(), cryptor.GenerateHostRandom()};
    EXPECT_EQ(cryptor.Generator, drawn[0]);
    EXPECT_EQ(cryptor.Modulus, drawn[1]);
    EXPECT_EQ(cryptor.HostRandom, drawn[2]);
    for (quint64 v : drawn) {
        EXPECT_GE(v, 100000000u);
        EXPECT_LE(v, 999999999u);
        EXPECT_TRUE(IsPrime(v)) << v;
    }
}

TEST(SSPCrypt, HostAndDeviceExchangeKeysAndTalkEncrypted)
{
    TLogCapture log;
    TSSPPacker host;
    TNV200Simulator device(false);
    TSSPCryptor cryptor;
    // A fixed seed cuts the replies into the same sequence of piece sizes in every run.
    std::mt19937 rng(7);

    // Sends one command and hands the device's answer back in small pieces.
    auto transact = [&](quint8 command, const QByteArray &data, bool seq) {
        const QByteArray reply = device.Receive(PackMessage(host, {0, seq, command, data}));
        QByteArray held;
        std::unique_ptr<TSSPMessage> m;
        // Pieces are 1 to 3 bytes long, and the last is capped at what is left.
        for (int at = 0; at < reply.size();) {
            const int piece = std::min<int>(int(rng() % 3) + 1, int(reply.size()) - at);
            held += reply.mid(at, piece);
            at += piece;
            // The whole of what has arrived is offered again each time, since the caller and not
            // the packer holds the incomplete frame. Results must stay -1 until the last piece
            // completes it.
            const int r = UnpackBytes(host, held, &m);
            if (r > 0) {
                EXPECT_EQ(r, held.size());
                break;
            }
            EXPECT_EQ(r, -1);
        }
        if (m) {
            EXPECT_EQ(m->SeqFlag, seq) << "the answer carries the command's flag";
        }
        // Null when no complete answer came, which is why callers assert on the result.
        return m;
    };
    // Eight bytes, low byte first: 982451653, or 0x3A8F05C5, becomes C5 05 8F 3A 00 00 00 00.
    auto le64 = [](quint64 v) {
        QByteArray b;
        for (int i = 0; i < 8; ++i)
            b.append(char(v >> (8 * i)));
        return b;
    };

    // The exchange itself has to go out plain, as there is no common key yet.
    host.ClearKey();
    ASSERT_TRUE(transact(ssp::kSync, {}, true));
    ASSERT_TRUE(transact(ssp::kSetGenerator, le64(cryptor.GenerateGenerator()), false));
    ASSERT_TRUE(transact(ssp::kSetModulus, le64(cryptor.GenerateModulus()), true));
    // The intermediate key is computed from generator, modulus and this number, so all three must
    // be drawn before the next line.
    cryptor.GenerateHostRandom();
    const auto keyReply = transact(ssp::kRequestKeyExchange, le64(cryptor.HostIntermediateKey()), false);
    ASSERT_TRUE(keyReply);
    ASSERT_GE(keyReply->Data.size(), 8);
    // BytesToIntLE reads at most 4 bytes, so the number is joined from two halves. The upper one
    // is widened before the shift, because shifting a 32-bit value by 32 is undefined.
    const quint64 key = cryptor.CalcKey(quint64(TSSPUtils::BytesToIntLE(keyReply->Data, 4)) |
                                        (quint64(TSSPUtils::BytesToIntLE(keyReply->Data.mid(4), 4)) << 32));
    ASSERT_TRUE(device.KeyInstalled());
    EXPECT_EQ(key, device.Key());
    host.SetKey(quint32(key), quint32(key >> 32));

    // Answers of every size the packet allows, with 0x7F in them to be doubled.
    const QByteArray payloads[] = {{}, Hex("7f"), Hex("7f7f7f00"), QByteArray(232, '\x7f'), Hex("0102030405060708090a")};
    bool seq = true;
    for (const QByteArray &p : payloads) {
        // The text becomes the data of the device's answer. The 232-byte one fills the largest
        // block: with eLEN, count, status and CRC it makes 240 bytes, or 15 AES blocks.
        device.FirmwareText = p;
        const auto reply = transact(ssp::kGetFirmwareVersion, {}, seq);
        ASSERT_TRUE(reply) << p.size();
        EXPECT_EQ(reply->Command, ssp::kStatusOk);
        EXPECT_EQ(reply->Data, p);
        EXPECT_TRUE(device.Commands.last().Encrypted);
        seq = !seq;
    }
    ASSERT_TRUE(transact(0x02, Hex("7f7f"), seq));
    EXPECT_EQ(device.Inhibits(), 0x7F7F);
    // SYNC stays plain under the key and still gets its answer.
    ASSERT_TRUE(transact(ssp::kSync, {}, true));
    EXPECT_FALSE(device.Commands.last().Encrypted);
    // Five firmware requests and the 0x02 command make 6; the two SYNCs and the exchange went out
    // plain and do not count.
    EXPECT_EQ(host.Count(), quint32(std::size(payloads)) + 1);
    EXPECT_EQ(device.PacketCount(), host.Count());
    EXPECT_EQ(device.RefusedPackets, 0);

    // A late answer to an earlier command is stale once the next command is out.
    const QByteArray late = device.Receive(PackMessage(host, {0, false, 0x07, {}}));
    // The host stood at 6, so the late answer carries 7. Packing this command raises the host to
    // 8, and only an answer with 8 is now accepted.
    const QByteArray current = device.Receive(PackMessage(host, {0, true, 0x07, {}}));
    EXPECT_EQ(UnpackBytes(host, late), -2);
    EXPECT_EQ(host.LastError(), TSSPUnpackError::BadCount);
    EXPECT_EQ(UnpackBytes(host, current), current.size());
    // The same command sent again keeps its count, and the device answers it again without a second count.
    TSSPMessage again(0, true, 0x07, {});
    // Flag, command and data equal those of the last command. With Repeat set it goes out under
    // its old count of 7 instead of taking 8.
    again.Repeat = true;
    const QByteArray repeated = device.Receive(PackMessage(host, again));
    EXPECT_EQ(repeated, current);
    EXPECT_TRUE(device.Commands.last().Repeat);
    EXPECT_EQ(device.Commands.last().Count, device.Commands[device.Commands.size() - 2].Count);
    EXPECT_EQ(UnpackBytes(host, repeated), repeated.size());
    // A command the device did not get puts the counts apart, and the device refuses the next one.
    PackMessage(host, {0, false, 0x07, {}});
    // The lost command took count 8, so this one carries 9 while the device still expects 8.
    device.Receive(PackMessage(host, {0, false, 0x07, {}}));
    EXPECT_EQ(device.RefusedPackets, 1);
}

TEST(SSPCrypt, DamagedWireBytesNeverGiveAnythingButTheThreeResults)
{
    TLogCapture log;
    TSSPPacker packer(kTestFixed);
    packer.SetKey(kTestKeyLow, kTestKeyHigh);
    ssp::TSSPCipher cipher;
    cipher.SetKey(ssp::TSSPCipher::BuildKey(kTestFixed.Low, kTestFixed.High, kTestKeyLow, kTestKeyHigh));
    // Plain frames with and without doubled bytes, an encrypted reply and a longer frame full of
    // 0x7F give the edits different checks to hit. The encrypted one carries count 0 because this
    // packer has packed nothing.
    const QByteArray seeds[] = {
        Hex("7f8001116582"),
        Hex("7f0002057f7f0e1f"),
        ReplyFrame(cipher, PlainBlock(4, 0, 0xF0, Hex("7f0102"), 16)),
        ssp::Stuff(ssp::BuildFrame({0, true, 0xF0, QByteArray(240, '\x7f')})),
    };
    std::mt19937 rng(2026);
    for (int i = 0; i < 3000; ++i) {
        QByteArray bytes = seeds[rng() % std::size(seeds)];
        const int edits = int(rng() % 4);
        // Removals can empty the array, and the modulo by its size below would then divide by
        // zero.
        for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
            const int at = int(rng() % bytes.size());
            switch (rng() % 3) {
            case 0: bytes[at] = char(rng()); break;
            case 1: bytes.remove(at, 1); break;
            // Half of the inserted bytes are 0x7F, since that value starts frames and is doubled
            // inside them, which makes it the likeliest to upset the parser.
            default: bytes.insert(at, char(rng() % 2 ? 0x7F : rng())); break;
            }
        }
        // Adding one lets the full length survive and keeps the divisor above zero for an empty
        // array.
        bytes.truncate(int(rng() % (bytes.size() + 1)));
        std::unique_ptr<TSSPMessage> m;
        const int r = packer.Unpack(bytes.constData(), int(bytes.size()), m);
        // Printing the bytes allows a failing input to be copied into a test of its own. The upper
        // bound matters because a caller drops that many bytes from its buffer.
        ASSERT_TRUE(r == -2 || r == -1 || (r >= 1 && r <= bytes.size())) << bytes.toHex().constData();
        ASSERT_EQ(bool(m), r >= 1);
        if (m) {
            ASSERT_LE(m->Data.size(), ssp::kMaxData);
        }
    }
}
