// The packet layer against the protocol's own vectors and an independent cipher.
#include "WEBPacket.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Holds what OnPacket was given, copied so that it can be checked after Receive has returned.
struct Captured {
    quint16 type = 0;
    qint32 number = 0;
    qint32 correlation = 0;
    quint8 flag = 0;
    QByteArray body;
};

// A client and a server packet layer wired back to back, frames kept for inspection.
struct Pair {
    // Must stay above both layers: members are built in the order they are declared, and both
    // constructors take it.
    TLinkSecrets secrets = TLinkSecrets::Defaults();
    TWEBPacket client{4, 0, secrets};
    TWEBPacket server{4, 1, secrets};
    QList<QByteArray> clientFrames;
    QList<Captured> atServer;
    QList<Captured> atClient;
    QStringList log;

    // The lambdas capture this, so a Pair has to stay where it was built; a copy would still fill
    // the lists of the original. Client frames are only collected here, and a test passes them to
    // server.Receive itself, which lets it split, reorder, repeat or damage them.
    Pair()
    {
        client.OnSend = [this](TWEBPacket *, const QByteArray &f, qint32, qint32, quint8, const QByteArray &,
                               quint16, int) { clientFrames.append(f); };
        server.OnPacket = [this](TWEBPacket *, quint16 t, qint32 n, qint32 c, quint8 r, const QByteArray &b) {
            atServer.append({t, n, c, r, b});
        };
        client.OnPacket = [this](TWEBPacket *, quint16 t, qint32 n, qint32 c, quint8 r, const QByteArray &b) {
            atClient.append({t, n, c, r, b});
        };
        client.OnLog = server.OnLog = [this](const QString &l) { log.append(l); };
    }
};

// Builds a frame by hand, so that a test can wrap any body. Each byte takes two characters, low
// byte first: one start byte, eight characters of number and four of checksum make 13 before the
// base64 text, and the end byte brings the overhead to 14.
QByteArray Frame(qint32 number, const QByteArray &base64)
{
    QByteArray f(1, WEBFrame::StartByte);
    for (int i = 0; i < 4; ++i)
        WEBFrame::PutDigits(f, quint8(quint32(number) >> (8 * i)));
    const quint16 sum = WEBFrame::Checksum(base64);
    WEBFrame::PutDigits(f, quint8(sum));
    WEBFrame::PutDigits(f, quint8(sum >> 8));
    return f + base64 + WEBFrame::EndByte;
}

// Builds the 16-byte plaintext header (2 + 4 + 1 + 4 + 4 + 1, low byte first) followed by the
// payload. Both lengths come from the caller and are not compared with the payload, so a test can
// declare false ones.
QByteArray Plain(quint16 type, quint8 compressed, quint32 stored, quint32 full, const QByteArray &payload)
{
    QByteArray p;
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            p.append(char(v >> (8 * i)));
    };
    p.append(char(type)).append(char(type >> 8));
    u32(0);
    p.append(char(compressed));
    u32(stored);
    u32(full);
    p.append(char(1));
    return p + payload;
}

// The header made by Plain carries the full length itself, so the prefix would only spoil the
// start of the stream.
QByteArray Deflate(const QByteArray &data)
{
    // qCompress prefixes a 4-byte big-endian size to a zlib stream.
    return qCompress(data, 9).mid(4);
}

} // namespace

TEST(WEBPacketCodec, DigitEncodingOfPacketNumbersAndBytes)
{
    QByteArray b;
    WEBFrame::PutDigits(b, 255);
    EXPECT_EQ(b, "5I");
    EXPECT_EQ(WEBFrame::GetDigits('5', 'I'), 255);

    Pair p;
    // Goes past 256 so that the number needs its second byte: 258 is 2 + 1 * 256, which gives "20"
    // and then "10", while number 1 gives "10" and zeros.
    for (int i = 0; i < 258; ++i)
        p.client.Send(120, {}, 0, 1);
    EXPECT_EQ(p.clientFrames.first().mid(1, 8), "10000000");
    EXPECT_EQ(p.clientFrames.last().mid(1, 8), "20100000");
}

TEST(WEBPacketCodec, Crc32OfCheckString)
{
    // This is the published check value of the common CRC-32, so it does not rest on this
    // implementation.
    EXPECT_EQ(WEBFrame::Crc32("123456789"), 0xCBF43926u);
}

TEST(WEBPacketCodec, FramesCarryEveryBodySizeAndCompressFrom256)
{
    struct Case {
        int size;
        bool compressed;
    };
    // 255 and 256 stand on both sides of the compression threshold. The pattern below repeats
    // every 251 bytes, so at 256 only the last five bytes repeat the start, and the frame must be
    // marked compressed all the same.
    const Case cases[] = {{0, false}, {1, false}, {255, false}, {256, true}, {4096, true}, {300000, true}};
    Pair p;
    for (const Case &c : cases) {
        QByteArray body(c.size, '\0');
        for (int i = 0; i < c.size; ++i)
            body[i] = char((i * 7) % 251);
        p.client.Send(42, body, 99, 1);
        const QByteArray frame = p.clientFrames.last();
        const QByteArray base64 = frame.mid(13, frame.size() - 14);
        EXPECT_EQ(frame.size(), base64.size() + 14);
        // The client opens its own frame with its sending key, to look at the header before the
        // server handles it.
        const QByteArray plain = p.client.Decrypt(base64, p.client.ClientKey());
        ASSERT_GE(plain.size(), 16) << c.size;
        // Byte 6 is the compression mark, after the two bytes of type and the four that follow
        // them.
        EXPECT_EQ(plain[6] != 0, c.compressed) << c.size;
        if (c.size == 0) { // 16-byte header padded with a whole block
            // 16 bytes already fill one AES block, yet a second one is added, giving 32; the other
            // 24 are the trailer with salt, length and CRC.
            EXPECT_EQ(QByteArray::fromBase64(base64).size(), 32 + 24);
        }
        p.server.Receive(frame, 0);
        ASSERT_FALSE(p.atServer.isEmpty()) << c.size;
        EXPECT_EQ(p.atServer.last().body, body) << c.size;
        EXPECT_EQ(p.atServer.last().type, 42);
        EXPECT_EQ(p.atServer.last().correlation, 99);
    }
    EXPECT_EQ(p.atServer.size(), int(std::size(cases)));
}

TEST(WEBPacketCodec, CipherMatchesOpensslCommandLine)
{
    Pair p;
    const QByteArray key = "0123456789abcdef";
    const QByteArray data = "The quick brown fox jumps over the lazy dog";
    const QByteArray raw = QByteArray::fromBase64(p.client.Encrypt(data, key));
    // 43 bytes are padded to 48, the next multiple of 16, and the trailer adds 24.
    ASSERT_EQ(raw.size(), 48 + 24);
    const QByteArray salt = raw.mid(48, 16);
    // The salt goes in front of the key text, and the 16 bytes of MD5 are the AES-128 key. The
    // salt is read from the output because each encryption may pick another.
    const QByteArray aesKey = QCryptographicHash::hash(salt + key, QCryptographicHash::Md5);
    // Padding is done here with zeros, hence -nopad below; otherwise openssl would add a block of
    // its own and return 64 bytes instead of 48.
    QByteArray padded = data + QByteArray(48 - data.size(), '\0');

    QTemporaryDir dir;
    QFile in(dir.filePath("plain"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(padded);
    // Closing flushes the data to disk before the other process reads it.
    in.close();
    QProcess openssl;
    openssl.start("openssl", {"enc", "-aes-128-cbc", "-nopad", "-K", aesKey.toHex(), "-iv",
                              QByteArray(WEBFrame::CipherIV).toHex(), "-in", in.fileName()});
    // Also fails when the openssl program can't be started, so the test needs it on the path.
    ASSERT_TRUE(openssl.waitForFinished(10000));
    EXPECT_EQ(openssl.readAllStandardOutput(), raw.left(48));
    // The plaintext length follows the salt at offset 64; without it the zero padding could not be
    // told from data.
    EXPECT_EQ(quint8(raw[64]), data.size());
    EXPECT_EQ(p.client.Decrypt(raw.toBase64(), key), data);
    EXPECT_NE(p.client.Decrypt(raw.toBase64(), "another key"), data);
}

TEST(WEBPacketCodec, DecryptRejectsDamagedTrailers)
{
    Pair p;
    // 7 bytes become one block of 16 plus the trailer, 40 in all.
    const QByteArray raw = QByteArray::fromBase64(p.client.Encrypt("payload", "k"));
    QByteArray badCrc = raw;
    badCrc[raw.size() - 1] = char(badCrc[raw.size() - 1] ^ 1);
    QByteArray longLen = raw;
    // The length starts eight bytes before the end. 17 is one more than the 16 bytes of ciphertext
    // can hold.
    longLen[raw.size() - 8] = char(17);
    // 23 bytes are one short of the trailer alone.
    const QByteArray cases[] = {badCrc.toBase64(), longLen.toBase64(), raw.left(23).toBase64(), "not*base64"};
    for (const QByteArray &c : cases)
        EXPECT_TRUE(p.client.Decrypt(c, "k").isEmpty()) << c.constData();
}

TEST(WEBPacketReceive, ReassemblesSplitAndInterleavedFrames)
{
    Pair p;
    // Frame 1 has to complete first, since the numbers must arrive in order whichever channel
    // brings them.
    p.client.Send(1, "first", 0, 1);
    p.client.Send(2, QByteArray(1000, 'x'), 0, 1);
    const QByteArray a = p.clientFrames[0];
    const QByteArray b = p.clientFrames[1];
    // Frame 1 byte by byte on channel 2 while frame 2 arrives in halves on channel 3,
    // the second half of frame 2 after frame 1 completes.
    for (int i = 0; i < a.size(); ++i) {
        if (i == 3)
            p.server.Receive(QByteArrayView(b).first(b.size() / 2), 3);
        p.server.Receive(QByteArrayView(a).sliced(i, 1), 2);
    }
    p.server.Receive(QByteArrayView(b).sliced(b.size() / 2), 3);
    ASSERT_EQ(p.atServer.size(), 2);
    EXPECT_EQ(p.atServer[0].body, "first");
    EXPECT_EQ(p.atServer[1].body, QByteArray(1000, 'x'));
}

TEST(WEBPacketReceive, SequenceRuleAcceptsOneCopyInOrder)
{
    Pair p;
    for (int i = 0; i < 3; ++i)
        p.client.Send(7, QByteArray::number(i), 0, 1);
    p.server.Receive(p.clientFrames[1], 0); // number 2 before 1: dropped and used up nothing
    p.server.Receive(p.clientFrames[0], 0);
    p.server.Receive(p.clientFrames[0], 1); // the copy from another channel
    p.server.Receive(p.clientFrames[1], 1);
    p.server.Receive(p.clientFrames[2], 2);
    ASSERT_EQ(p.atServer.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(p.atServer[i].number, i + 1);
    // Five frames were handed in, but the early one and the copy leave the count untouched.
    EXPECT_EQ(p.server.LastReceived(), 3);
    EXPECT_EQ(p.log.size(), 1) << "only the early frame is a fault worth a line";
}

TEST(WEBPacketReceive, MalformedFramesAreDroppedAndLoseNothingAfter)
{
    Pair p;
    p.client.Send(5, "one", 0, 1);
    p.client.Send(5, "two", 0, 1);
    p.client.Send(5, "three", 0, 1);
    // A reference into the list: another client.Send after this could move the elements and leave
    // it dangling.
    const QByteArray &f1 = p.clientFrames[0];
    QByteArray corrupt = p.clientFrames[1];
    // Position 20 is past the 13-character header. The new character is still valid base64 and
    // differs from the old one, so the checksum is what fails.
    corrupt[20] = corrupt[20] == 'A' ? 'B' : 'A'; // checksum no longer matches
    // After the header only 15 characters of body are left, while the trailer alone needs 32 in
    // base64.
    const QByteArray shortFrame = "\x05" + QByteArray(27, '0') + "\x06";

    // A start byte inside an unfinished frame loses that frame and the one it begins.
    p.server.Receive(f1.left(10), 0);
    p.server.Receive(f1, 0);
    p.server.Receive(shortFrame, 0);
    p.server.Receive(f1, 0);     // now received: number 1
    p.server.Receive(corrupt, 0); // number 2 used up by the damaged copy
    p.server.Receive(p.clientFrames[2], 0);
    ASSERT_EQ(p.atServer.size(), 2);
    EXPECT_EQ(p.atServer[0].body, "one");
    EXPECT_EQ(p.atServer[1].body, "three");
    // At least one line each for the cut frame, the short one and the damaged one.
    EXPECT_GE(p.log.size(), 3);
}

TEST(WEBPacketReceive, InflationIsBoundedByTheDeclaredLength)
{
    Pair p;
    const QByteArray big(5000, 'z');
    struct Case {
        const char *what;
        QByteArray plain;
    };
    const QByteArray z = Deflate(big);
    // The frames around these are well formed, with good checksum, CRC and key, so the header or
    // the stream is what gets refused. 0xFFFFFFF0 is chosen because adding the 16 bytes of header
    // wraps to 0 in 32 bits, which would slip past a careless bounds check.
    const Case cases[] = {
        {"declares less than the stream holds", Plain(9, 1, z.size(), 4000, z)},
        {"declares more than the stream holds", Plain(9, 1, z.size(), 6000, z)},
        {"declares more than any body may be", Plain(9, 1, z.size(), 0x7FFFFFFF, z)},
        {"stored length beyond the plaintext", Plain(9, 0, 0xFFFFFFF0u, 3, "abc")},
        {"uncompressed lengths disagree", Plain(9, 0, 3, 4, "abc")},
        {"garbage instead of a stream", Plain(9, 1, 8, 100, "garbage!")},
    };
    qint32 n = 0;
    for (const Case &c : cases) {
        p.log.clear();
        // Every case takes the next number. A refused packet still uses its number up, or the good
        // frame after the loop would count as early.
        p.client.Receive(Frame(++n, p.server.Encrypt(c.plain, p.server.ServerKey())), 0);
        EXPECT_TRUE(p.atClient.isEmpty()) << c.what;
        EXPECT_EQ(p.log.size(), 1) << c.what;
    }
    // The same stream with its true length of 5000 passes, so the refusals above come from the
    // declared lengths.
    p.client.Receive(Frame(++n, p.server.Encrypt(Plain(9, 1, z.size(), big.size(), z), p.server.ServerKey())), 0);
    ASSERT_EQ(p.atClient.size(), 1);
    EXPECT_EQ(p.atClient[0].body, big);
}

TEST(WEBPacketReceive, FramesUpToTheLimitArriveInSocketSizedChunks)
{
    Pair p;
    // Random bytes do not compress: about 14.7 million characters of frame.
    QByteArray body(11'000'000, Qt::Uninitialized);
    // A fixed seed repeats the same body on each run. It must not be zero, as the shifts and XORs
    // would then give zero for ever.
    quint64 x = 88172645463325252ull;
    for (qsizetype i = 0; i < body.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        body[i] = char(x);
    }
    p.client.Send(3, body, 0, 1);
    const QByteArray &frame = p.clientFrames.last();
    // Makes sure that the body really did not shrink, and that the frame is still under the limit.
    ASSERT_GT(frame.size(), 14'000'000);
    ASSERT_LT(frame.size(), WEBFrame::MaxFrame);
    for (qsizetype at = 0; at < frame.size(); at += 10000)
        p.server.Receive(QByteArrayView(frame).sliced(at, std::min<qsizetype>(10000, frame.size() - at)), 1);
    ASSERT_EQ(p.atServer.size(), 1);
    EXPECT_EQ(p.atServer[0].body, body);
}

TEST(WEBPacketReceive, OversizeFrameIsAbandonedOnItsChannelOnly)
{
    Pair p;
    p.client.Send(3, "after", 0, 1);
    p.server.Receive("\x05", 0);
    const QByteArray filler(1 << 20, 'A');
    // 15 times 1048576 is 15728640 characters without an end byte, so only the length limit can
    // end this frame.
    for (int i = 0; i < 15; ++i)
        p.server.Receive(filler, 0);
    EXPECT_FALSE(p.server.InFrame(0));
    // The same channel takes a new frame at once, and number 1 is still free because the abandoned
    // frame never completed.
    p.server.Receive(p.clientFrames[0], 0);
    ASSERT_EQ(p.atServer.size(), 1);
    EXPECT_EQ(p.atServer[0].body, "after");
}

TEST(WEBPacketKeys, SidesSwitchKeysAndAgreeOnTheSessionKey)
{
    Pair p;
    // Both sides take the same steps with the same inputs: shared random, switch, then session
    // key. A step left out on one side would leave them with different keys.
    const QByteArray random = p.client.MakeOwnRandom();
    p.server.AdoptOwnRandom(random);
    p.client.SwitchServerKey();
    p.server.SwitchServerKey();
    // 18 bytes are given, while the resulting key has to be 16.
    const QByteArray given = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF0102");
    p.client.SetSessionKey(given);
    p.server.SetSessionKey(given);
    EXPECT_EQ(p.client.ServerKey().size(), 16);
    EXPECT_NE(p.client.ServerKey(), p.client.ClientKey());
    EXPECT_EQ(p.client.ClientKey(), TLinkSecrets::Defaults().FirstKey);

    p.server.OnSend = [&](TWEBPacket *, const QByteArray &f, qint32, qint32, quint8, const QByteArray &, quint16,
                          int) { p.client.Receive(f, 0); };
    p.server.Send(14, "under the session key", 0, 1);
    // Delivery is the proof that the keys agree, since a wrong key fails to decrypt.
    ASSERT_EQ(p.atClient.size(), 1);
    EXPECT_EQ(p.atClient[0].body, "under the session key");

    // An empty session key leaves the server key empty and does not bring the first key back;
    // Reset does that.
    p.client.SetSessionKey({});
    EXPECT_TRUE(p.client.ServerKey().isEmpty());
    p.client.Reset();
    EXPECT_EQ(p.client.ServerKey(), TLinkSecrets::Defaults().FirstKey);
}

TEST(WEBPacketTimeouts, OneTimeoutUntilReset)
{
    Pair p;
    qint64 now = 1000000;
    // Time moves only when the test changes now, so the limits can be checked to the millisecond.
    p.client.Clock = [&] { return now; };
    ReplyTimeout = 20;
    QList<qint32> fired;
    p.client.OnTimeout = [&](TWEBPacket *, qint32 n) { fired.append(n); };
    const qint32 first = p.client.Send(0, "hello", 0, 0);
    now += 5000;
    p.client.Send(1, "login", 0, 0);
    // 5000 + 14999 is 19999 ms, one short of the 20 seconds; the next step reaches them exactly,
    // and that already counts as a timeout.
    now += 14999;
    p.client.CheckTimeouts();
    EXPECT_TRUE(fired.isEmpty());
    now += 1;
    p.client.CheckTimeouts();
    EXPECT_EQ(fired, QList<qint32>{first});
    // The second request is only 15 seconds old, but it is dropped along with the first.
    EXPECT_TRUE(p.client.Pending().isEmpty());
    // After one timeout the layer stays silent, even for a request 60 seconds old, until Reset
    // arms it again.
    p.client.Send(2, "later", 0, 0);
    now += 60000;
    p.client.CheckTimeouts();
    EXPECT_EQ(fired.size(), 1);
    p.client.Reset();
    p.client.Send(0, "again", 0, 0);
    now += 20000;
    p.client.CheckTimeouts();
    EXPECT_EQ(fired.size(), 2);
}

TEST(WEBPacketTimeouts, ReplyClearsItsPendingEntry)
{
    Pair p;
    // The 12345 is not sent: with the last argument 0 the packet's own number takes its place.
    const qint32 n = p.client.Send(0, "hello", 12345, 0);
    EXPECT_EQ(p.client.Pending().size(), 1);
    p.server.Receive(p.clientFrames.last(), 0);
    ASSERT_EQ(p.atServer.size(), 1);
    EXPECT_EQ(p.atServer[0].correlation, n) << "a request carries its own number";
    p.server.OnSend = [&](TWEBPacket *, const QByteArray &f, qint32, qint32, quint8, const QByteArray &, quint16,
                          int) { p.client.Receive(f, 1); };
    // The entry is found by the correlation n, and the reply may come in on another channel than
    // the request.
    p.server.Send(0, "reply", n, 1);
    EXPECT_TRUE(p.client.Pending().isEmpty());
}

TEST(WEBPacketReceive, ResetChannelForgetsTheCutFrameOfAnOldConnection)
{
    // Without the reset, the next frame's start byte would abandon the cut
    // frame and be lost with it.
    for (bool reset : {false, true}) {
        Pair p;
        p.client.Send(0, "cut", 0, 1);
        // 20 characters are the header and seven of the body, so the frame is open but its number
        // is not yet used up.
        p.server.Receive(p.clientFrames[0].left(20), 2);
        if (reset)
            p.server.ResetChannel(2);
        p.server.Receive(p.clientFrames[0], 2);
        EXPECT_EQ(p.atServer.size(), reset ? 1 : 0) << reset;
    }
}
