/*
 * Turns packet bodies into numbered, encrypted text frames and such text back into bodies. Send
 * passes a body through BuildPlaintext and Encrypt, wraps the result in start byte, digits and end
 * byte and hands it to OnSend. Receive collects each channel's text until a frame is complete, and
 * ParseFrame checks, decrypts and inflates it for OnPacket. The channels share one receive
 * sequence, one key pair and one list of waiting requests, which a reply shortens and
 * CheckTimeouts watches. Reset returns keys and sequences to their starting state.
 */
#include "WEBPacket.h"

#include "Base64.h"
#include "ErrorHandling.h"
#include "Md5.h"

#include <QtEndian>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <memory>

int ReplyTimeout = 15;

namespace {

const QString kTag = QStringLiteral("[WEBPacket] ");

// Fetched once: looking the algorithms up by name on every frame costs more
// than encrypting a small packet.
const EVP_CIPHER *Aes128Cbc()
{
    static EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    return cipher;
}

qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Encrypt and Decrypt are const yet change this state, which they reach through a pointer; two
// calls at a time would mix their contexts and digest.
struct TWEBPacket::Crypto {
    // One context per direction, set up once; each frame only installs its key and the IV.
    EVP_CIPHER_CTX *cipher[2] = {EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_new()};
    bool ready[2] = {false, false};
    TMd5 md;
    // Salts are drawn from RAND_bytes a kilobyte at a time: one call per frame
    // costs more than the rest of a small frame's encryption.
    unsigned char pool[1024];
    size_t poolLeft = 0;

    void Salt(unsigned char salt[16])
    {
        // Salts are cut from the end of the pool, and poolLeft counts the unused bytes before
        // them. A refill of 1024 bytes serves 64 salts, the first from offset 1008.
        if (poolLeft < 16) {
            if (RAND_bytes(pool, int(sizeof pool)) != 1)
                throw EWEBPacket(QStringLiteral("no random bytes available"));
            poolLeft = sizeof pool;
        }
        poolLeft -= 16;
        std::memcpy(salt, pool + poolLeft, 16);
        OPENSSL_cleanse(pool + poolLeft, 16);
    }

    ~Crypto()
    {
        EVP_CIPHER_CTX_free(cipher[0]);
        EVP_CIPHER_CTX_free(cipher[1]);
        OPENSSL_cleanse(pool, sizeof pool);
    }

    // The AES key of one frame: the raw MD5 of the salt followed by the key text.
    void DeriveKey(const unsigned char *salt, QByteArrayView keyText, unsigned char key[16])
    {
        // The MD5 result is 16 bytes, just an AES-128 key, however long the key text is.
        const bool ok = md.Reset() && md.Add(salt, 16) && md.Add(keyText) && md.Final(key);
        if (!ok)
            throw EWEBPacket(QStringLiteral("key derivation failed"));
    }

    // AES-128-CBC over whole blocks, no padding of its own; false on a library fault.
    bool Run(bool encrypt, const unsigned char key[16], const char *in, int len, char *out)
    {
        EVP_CIPHER_CTX *ctx = cipher[encrypt ? 1 : 0];
        bool &isReady = ready[encrypt ? 1 : 0];
        if (!ctx || !Aes128Cbc())
            return false;
        if (!isReady) {
            if (EVP_CipherInit_ex(ctx, Aes128Cbc(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1)
                return false;
            EVP_CIPHER_CTX_set_padding(ctx, 0);
            isReady = true;
        }
        const auto *iv = reinterpret_cast<const unsigned char *>(WEBFrame::CipherIV);
        // Giving the IV again restarts the block chain for this frame; the -1 keeps the direction
        // chosen at setup.
        if (EVP_CipherInit_ex(ctx, nullptr, nullptr, key, iv, -1) != 1)
            return false;
        int outLen = 0;
        int tail = 0;
        if (EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out), &outLen,
                             reinterpret_cast<const unsigned char *>(in), len) != 1)
            return false;
        if (EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char *>(out) + outLen, &tail) != 1)
            return false;
        return outLen + tail == len;
    }
};

namespace WEBFrame {

// The low digit comes first and the second one may run past '9': 255 becomes '5' and '0' + 25 =
// 'I'. GetDigits turns that pair back into 5 + 25 * 10 = 255.
void PutDigits(QByteArray &out, quint8 b)
{
    out.append(char('0' + b % 10));
    out.append(char('0' + b / 10));
}

quint8 GetDigits(char low, char high)
{
    // Digits are not validated; any character folds into a byte.
    return quint8((int(quint8(low)) - '0') + (int(quint8(high)) - '0') * 10);
}

quint16 Checksum(QByteArrayView text)
{
    // The sum of every byte, modulo 65536, taken eight bytes at a time in
    // 16-bit lanes, folded before a lane can overflow. Every frame is summed
    // once each way over its whole Base64 text: a byte-at-a-time loop takes
    // about three times as long (some 30 us against 10 us for the text of a
    // 64 KB body here), which would add about 7 % to the 64 KB decode that
    // bench/WEBPacket_bench times against the bare zlib and AES work.
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    qsizetype n = text.size();
    quint64 total = 0;
    constexpr quint64 kLanes = 0x00FF00FF00FF00FFull;
    while (n >= 8) {
        quint64 acc = 0;
        // Each word adds at most 255 + 255 = 510 to a lane, so 128 words reach 65280 and still fit
        // 16 bits; 129 could reach 65790 and carry into the next lane.
        const qsizetype words = std::min<qsizetype>(n / 8, 128);
        for (qsizetype w = 0; w < words; ++w, p += 8) {
            quint64 v;
            std::memcpy(&v, p, 8);
            acc += (v & kLanes) + ((v >> 8) & kLanes);
        }
        n -= words * 8;
        total += (acc & 0xFFFF) + ((acc >> 16) & 0xFFFF) + ((acc >> 32) & 0xFFFF) + (acc >> 48);
    }
    while (n-- > 0)
        total += *p++;
    return quint16(total);
}

quint32 Crc32(QByteArrayView data, quint32 running)
{
    return quint32(crc32_z(running, reinterpret_cast<const Bytef *>(data.data()), size_t(data.size())));
}

} // namespace WEBFrame

TWEBPacket::TWEBPacket(int channelCount, quint8 side, const TLinkSecrets &secrets)
    : m_channelCount(channelCount), m_side(side), m_secrets(secrets), m_crypto(std::make_unique<Crypto>())
{
    // Checked before the resize, where a negative count would turn into a huge size_t.
    if (channelCount < 1)
        throw EWEBPacket(QStringLiteral("channel count must be positive"));
    m_channels.resize(size_t(channelCount));
    Clock = SteadyMs;
    OnLog = [](const QString &line) {
        if (FileLog)
            FileLog->Post(line);
    };
    Reset();
}

// Defined here because unique_ptr needs the complete Crypto to delete it.
TWEBPacket::~TWEBPacket() = default;

// Channels and m_ownRandom are left alone: a half-received frame stays until ResetChannel.
void TWEBPacket::Reset()
{
    m_pending.clear();
    m_timedOut = false;
    m_lastReceived = 0;
    m_counter = 0;
    m_serverKey = m_secrets.FirstKey;
    m_clientKey = m_secrets.FirstKey;
}

// Side 1 encrypts and side 0 decrypts with m_serverKey, so both ends must switch between the same
// two frames.
void TWEBPacket::SwitchServerKey() { m_serverKey = m_secrets.SecondKey; }

QByteArray TWEBPacket::MakeOwnRandom()
{
    QByteArray bytes(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), 16) != 1)
        throw EWEBPacket(QStringLiteral("no random bytes available"));
    m_ownRandom = bytes;
    return bytes;
}

void TWEBPacket::AdoptOwnRandom(QByteArrayView bytes)
{
    m_ownRandom = bytes.first(std::min<qsizetype>(bytes.size(), 16)).toByteArray();
}

void TWEBPacket::SetSessionKey(QByteArrayView bytes)
{
    const qsizetype n = std::min<qsizetype>(bytes.size(), 16);
    QByteArray key(n, '\0');
    // The own random bytes must be in place first; missing ones count as 0. The subtraction wraps
    // at 256: with a multiplier of 7, a given byte 5 at i = 2 becomes 5 - 14 = 247 before the two
    // XORs. The key is as long as the input, up to 16 bytes.
    for (qsizetype i = 0; i < n; ++i) {
        const quint8 own = i < m_ownRandom.size() ? quint8(m_ownRandom[i]) : 0;
        const quint8 shifted = quint8(quint8(bytes[i]) - quint8(m_secrets.SessionMultiplier * i));
        key[i] = char(shifted ^ m_secrets.SessionMask ^ own);
    }
    m_serverKey = key;
}

QByteArray TWEBPacket::BuildPlaintext(quint16 packetType, qint32 correlationId, quint8 replyFlag,
                                      const QByteArray &body)
{
    QByteArray stored;
    bool compressed = false;
    // From 256 bytes on the compressed form is used even if it turns out longer; the flag in the
    // header tells the receiver which form it gets.
    if (body.size() >= WEBFrame::CompressFrom) {
        uLongf bound = compressBound(uLong(body.size()));
        stored.resize(qsizetype(bound));
        if (compress2(reinterpret_cast<Bytef *>(stored.data()), &bound,
                      reinterpret_cast<const Bytef *>(body.constData()), uLong(body.size()), 9) != Z_OK)
            throw EWEBPacket(QStringLiteral("compression failed"));
        stored.resize(qsizetype(bound));
        compressed = true;
    }
    const QByteArray &payload = compressed ? stored : body;
    QByteArray plain(WEBFrame::HeaderSize + payload.size(), Qt::Uninitialized);
    char *h = plain.data();
    // Header, little-endian: type at 0, correlation at 2, compressed flag at 6, stored length at
    // 7, full length at 11, reply flag at 15. ParseFrame reads the same offsets.
    qToLittleEndian<quint16>(packetType, h);
    qToLittleEndian<qint32>(correlationId, h + 2);
    h[6] = char(compressed ? 1 : 0);
    qToLittleEndian<quint32>(quint32(payload.size()), h + 7);
    qToLittleEndian<quint32>(quint32(body.size()), h + 11);
    h[15] = char(replyFlag);
    if (!payload.isEmpty())
        std::memcpy(h + WEBFrame::HeaderSize, payload.constData(), size_t(payload.size()));
    return plain;
}

qint32 TWEBPacket::Send(quint16 packetType, const QByteArray &body, qint32 correlationId, quint8 replyFlag)
{
    // Added as unsigned because the number may wrap: 2147483647 is followed by -2147483648, with
    // no signed overflow.
    const qint32 number = qint32(quint32(m_counter) + 1);
    m_counter = number;
    // A reply flag of 0 marks a request: its own number replaces the caller's correlationId, and
    // it is listed before OnSend runs, so even a reply that arrives inside that callback finds it.
    if (replyFlag == 0) {
        m_pending.append({number, Clock()});
        correlationId = number;
    }
    const QByteArray cipher = Encrypt(BuildPlaintext(packetType, correlationId, replyFlag, body), SendKey());
    QByteArray frame(cipher.size() + WEBFrame::Overhead, Qt::Uninitialized);
    char *f = frame.data();
    f[0] = WEBFrame::StartByte;
    const quint16 sum = WEBFrame::Checksum(cipher);
    quint8 head[6];
    qToLittleEndian<qint32>(number, head);
    qToLittleEndian<quint16>(sum, head + 4);
    // Number 300 is the bytes 44, 1, 0, 0 and goes out as "44100000"; the checksum's four digits
    // follow.
    for (int i = 0; i < 6; ++i) {
        f[1 + 2 * i] = char('0' + head[i] % 10);
        f[2 + 2 * i] = char('0' + head[i] / 10);
    }
    std::memcpy(f + 13, cipher.constData(), size_t(cipher.size()));
    f[frame.size() - 1] = WEBFrame::EndByte;
    if (OnSend)
        OnSend(this, frame, number, correlationId, replyFlag, body, packetType, int(frame.size()));
    return number;
}

QByteArray TWEBPacket::Encrypt(QByteArrayView data, QByteArrayView keyText) const
{
    const qsizetype plainLen = data.size();
    // The cipher and Base64 calls count in int; nothing the protocol sends comes near this.
    if (plainLen > qsizetype(INT_MAX / 4 * 3) - 64)
        throw EWEBPacket(QStringLiteral("data too long to encrypt"));
    // Always at least one byte of zero padding: a multiple of 16 gets a whole block.
    const qsizetype padded = plainLen + (16 - plainLen % 16);
    QByteArray work(padded, Qt::Uninitialized);
    if (plainLen > 0)
        std::memcpy(work.data(), data.data(), size_t(plainLen));
    std::memset(work.data() + plainLen, 0, size_t(padded - plainLen));
    unsigned char salt[16];
    m_crypto->Salt(salt);
    unsigned char key[16];
    m_crypto->DeriveKey(salt, keyText, key);
    // Output is cipher text, 16 bytes of salt, 4 of plain length, 4 of CRC: 20 plain bytes are
    // padded to 32 and make 56 before Base64.
    QByteArray out(padded + WEBFrame::TrailerSize, Qt::Uninitialized);
    if (!m_crypto->Run(true, key, work.constData(), int(padded), out.data()))
        throw EWEBPacket(QStringLiteral("encryption failed"));
    OPENSSL_cleanse(key, sizeof key);
    char *trailer = out.data() + padded;
    std::memcpy(trailer, salt, 16);
    // The zero padding cannot be told from zeros in the data, so the true length travels along.
    qToLittleEndian<quint32>(quint32(plainLen), trailer + 16);
    qToLittleEndian<quint32>(WEBFrame::Crc32(QByteArrayView(out.constData(), padded)), trailer + 20);
    return Base64::Encode(out);
}

// The length and CRC checks run before any decryption. A wrong key passes them, as the CRC is
// taken over the cipher text; the result is then garbled bytes of the stated length, and
// ParseFrame compares the lengths inside.
QByteArray TWEBPacket::Decrypt(QByteArrayView text, QByteArrayView keyText) const
{
    QByteArray raw;
    if (!Base64::Decode(text, raw))
        return {};
    if (raw.size() < WEBFrame::TrailerSize)
        return {};
    const qsizetype c = raw.size() - WEBFrame::TrailerSize;
    const char *trailer = raw.constData() + c;
    const quint64 plainLen = qFromLittleEndian<quint32>(trailer + 16);
    // CBC works on whole blocks; anything else is not a cipher text of ours.
    if (plainLen > quint64(c) || c % 16 != 0)
        return {};
    if (WEBFrame::Crc32(QByteArrayView(raw.constData(), c)) != qFromLittleEndian<quint32>(trailer + 20))
        return {};
    unsigned char key[16];
    m_crypto->DeriveKey(reinterpret_cast<const unsigned char *>(trailer), keyText, key);
    // Decrypted in place: CBC decryption may write over its own input.
    char *bytes = raw.data();
    const bool ok = c == 0 || m_crypto->Run(false, key, bytes, int(c), bytes);
    OPENSSL_cleanse(key, sizeof key);
    if (!ok)
        return {};
    // Cuts off the padding and the trailer, which both lie behind the plain bytes.
    raw.truncate(qsizetype(plainLen));
    return raw;
}

void TWEBPacket::Reject(const QString &reason) const
{
    if (OnLog)
        OnLog(kTag + reason);
}

// Without this, the first text of a new connection would be joined to the remains of the old one.
void TWEBPacket::ResetChannel(int channel)
{
    if (channel < 0 || channel >= m_channelCount)
        return;
    m_channels[size_t(channel)].inFrame = false;
    m_channels[size_t(channel)].partial.clear();
}

namespace {

// The next start or end byte at or after From, or N.
qsizetype NextMark(const char *t, qsizetype from, qsizetype n)
{
    if (from >= n)
        return n;
    const void *end = std::memchr(t + from, WEBFrame::EndByte, size_t(n - from));
    const qsizetype endAt = end ? static_cast<const char *>(end) - t : n;
    const void *start = std::memchr(t + from, WEBFrame::StartByte, size_t(endAt - from));
    return start ? static_cast<const char *>(start) - t : endAt;
}

} // namespace

void TWEBPacket::Receive(QByteArrayView text, int channel)
{
    if (channel < 0 || channel >= m_channelCount) {
        Reject(QStringLiteral("data on unknown channel %1 dropped").arg(channel));
        return;
    }
    Channel &ch = m_channels[size_t(channel)];
    const char *t = text.data();
    const qsizetype n = text.size();
    // Where the current frame's bytes begin in this text. It stays 0 for a frame begun in an
    // earlier call: if 600 of 1000 characters are in partial, the piece is text 0 to 399 and the
    // two parts make the whole.
    qsizetype start = 0;
    qsizetype i = 0;
    // Jumps from mark to mark; the bytes between them only count towards the size limit.
    while (i < n) {
        const qsizetype mark = NextMark(t, i, n);
        if (!ch.inFrame) {
            if (mark == n)
                break;
            if (t[mark] == WEBFrame::StartByte) {
                ch.inFrame = true;
                start = mark;
            } else {
                ch.partial.clear();
            }
            i = mark + 1;
            continue;
        }
        // The first ordinary byte at which the frame so far would exceed the limit.
        const qint64 overAt = std::max<qint64>(qint64(start) + WEBFrame::MaxFrame - qint64(ch.partial.size()) + 1, i);
        // Tested also when the text holds no further mark, so a frame that never ends cannot make
        // partial grow without bound.
        if (overAt < mark) {
            Reject(QStringLiteral("frame on channel %1 longer than %2 characters abandoned")
                       .arg(channel)
                       .arg(WEBFrame::MaxFrame));
            ch.partial.clear();
            ch.inFrame = false;
            i = qsizetype(overAt) + 1;
            continue;
        }
        if (mark == n)
            break;
        if (t[mark] == WEBFrame::StartByte) {
            // The frame this byte begins is lost too: reception resumes at the next start byte.
            Reject(QStringLiteral("unfinished frame on channel %1 abandoned").arg(channel));
            ch.partial.clear();
            ch.inFrame = false;
            i = mark + 1;
            continue;
        }
        const QByteArrayView piece = text.sliced(start, mark - start + 1);
        // Cleared before parsing, so an exception that leaves ParseFrame finds the channel ready
        // for the next start byte.
        ch.inFrame = false;
        try {
            if (ch.partial.isEmpty()) {
                ParseFrame(piece);
            } else {
                QByteArray whole = std::move(ch.partial);
                ch.partial = QByteArray();
                whole.append(piece);
                ParseFrame(whole);
            }
        } catch (const EWEBPacket &e) {
            // An EWEBPacket costs only this frame, also one thrown inside OnPacket, for example by
            // Send; other exceptions leave Receive.
            Reject(QStringLiteral("frame dropped: ") + e.Message());
        }
        ch.partial.clear();
        i = mark + 1;
    }
    if (ch.inFrame)
        ch.partial.append(text.sliced(start));
}

void TWEBPacket::ParseFrame(QByteArrayView frame)
{
    const qsizetype f = frame.size();
    // MinFrame also keeps the fixed offsets below inside the frame: 12 digits from 1 and at least
    // 16 characters of text from 13.
    if (f < WEBFrame::MinFrame || frame[0] != WEBFrame::StartByte || frame[f - 1] != WEBFrame::EndByte) {
        Reject(QStringLiteral("frame of %1 characters is malformed").arg(f));
        return;
    }
    // The frame number and the checksum, little-endian, each byte as two digits.
    quint8 head[6];
    for (int i = 0; i < 6; ++i)
        head[i] = WEBFrame::GetDigits(frame[1 + 2 * i], frame[2 + 2 * i]);
    const quint32 number = qFromLittleEndian<quint32>(head);
    const quint32 expected = quint32(m_lastReceived) + 1;
    // The difference is taken modulo 2^32 and read as signed, so the test holds across the wrap:
    // with 8 expected, 5 gives -3 and is dropped silently, 9 gives 1 and is logged. Neither is
    // kept for later.
    if (number != expected) {
        // A copy of an accepted frame from another channel is the normal case; anything
        // ahead of the sequence is a fault worth a line.
        if (qint32(number - expected) > 0)
            Reject(QStringLiteral("frame number %1 out of sequence (expected %2)").arg(number).arg(expected));
        return;
    }
    // The number is used up here, before the checks below, so a frame that fails them does not
    // hold up its successor; further copies of it are ignored.
    m_lastReceived = qint32(number);
    const QByteArrayView base64 = frame.sliced(13, f - 14);
    const quint16 sum = qFromLittleEndian<quint16>(head + 4);
    if (sum != WEBFrame::Checksum(base64)) {
        Reject(QStringLiteral("frame %1: checksum mismatch").arg(number));
        return;
    }
    const QByteArray plain = Decrypt(base64, ReceiveKey());
    if (plain.size() < WEBFrame::HeaderSize) {
        Reject(QStringLiteral("frame %1: cannot be decrypted").arg(number));
        return;
    }
    const char *h = plain.constData();
    const quint16 type = qFromLittleEndian<quint16>(h);
    const qint32 correlation = qFromLittleEndian<qint32>(h + 2);
    const bool compressed = h[6] != 0;
    // 64 bits, so that adding HeaderSize to a length near 4294967295 does not wrap.
    const quint64 storedLen = qFromLittleEndian<quint32>(h + 7);
    const quint64 fullLen = qFromLittleEndian<quint32>(h + 11);
    const quint8 replyFlag = quint8(h[15]);
    if (quint64(plain.size()) != storedLen + WEBFrame::HeaderSize) {
        Reject(QStringLiteral("frame %1: stored length %2 does not match").arg(number).arg(storedLen));
        return;
    }
    QByteArray body;
    const char *stored = h + WEBFrame::HeaderSize;
    if (fullLen == 0) {
        // An empty body whatever was stored.
    } else if (compressed) {
        if (fullLen > quint64(WEBFrame::MaxBody)) {
            Reject(QStringLiteral("frame %1: declared body of %2 bytes exceeds the limit").arg(number).arg(fullLen));
            return;
        }
        body = QByteArray(qsizetype(fullLen), Qt::Uninitialized);
        z_stream zs{};
        if (inflateInit(&zs) != Z_OK) {
            Reject(QStringLiteral("frame %1: inflater unavailable").arg(number));
            return;
        }
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stored));
        zs.avail_in = uInt(storedLen);
        zs.next_out = reinterpret_cast<Bytef *>(body.data());
        zs.avail_out = uInt(fullLen);
        // One call must finish the stream in a buffer of exactly fullLen. If 300 bytes are
        // declared, a stream of 400 does not reach Z_STREAM_END and one of 200 fails the count.
        const int rc = inflate(&zs, Z_FINISH);
        const quint64 produced = zs.total_out;
        inflateEnd(&zs);
        if (rc != Z_STREAM_END || produced != fullLen) {
            Reject(QStringLiteral("frame %1: compressed body is damaged or not %2 bytes long").arg(number).arg(fullLen));
            return;
        }
    } else {
        if (storedLen != fullLen) {
            Reject(QStringLiteral("frame %1: body lengths disagree").arg(number));
            return;
        }
        body = QByteArray(stored, qsizetype(storedLen));
    }
    // The request is struck off before OnPacket runs, so the handler sees Pending() without it. A
    // reply that matches no request is still delivered.
    if (replyFlag == 1) {
        for (qsizetype i = 0; i < m_pending.size(); ++i) {
            if (m_pending[i].PacketNumber == correlation) {
                m_pending.removeAt(i);
                break;
            }
        }
    }
    if (OnPacket)
        OnPacket(this, type, qint32(number), correlation, replyFlag, body);
}

void TWEBPacket::CheckTimeouts()
{
    const qint64 now = Clock();
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        // Whole seconds are compared: with 15, a request 14999 ms old counts as 14 and waits on,
        // one 15000 ms old is overdue.
        if ((now - m_pending[i].SentAt) / 1000 < ReplyTimeout)
            continue;
        const qint32 overdue = m_pending[i].PacketNumber;
        m_pending.removeAt(i);
        if (!m_timedOut) {
            m_timedOut = true;
            if (OnTimeout)
                OnTimeout(this, overdue);
        }
        // The loop ends here because OnTimeout may have changed m_pending, for instance by calling
        // Send or Reset.
        break;
    }
    // While the flag stands, each check empties the list. If OnTimeout called Reset, the flag is
    // down again and requests sent since then stay.
    if (m_timedOut)
        m_pending.clear();
}
