/*
 * Plays the device end of a framed serial protocol for a note validator with a recycler. Receive
 * cuts bytes into frames, and HandleFrame unwraps each, runs it through Execute and keeps the
 * answer in case the host asks again. Notes put in become a queue of steps, of which Poll gives
 * out one at a time, so the host's polling moves them along. Payouts and emptying run on a timer
 * instead: Tick moves a note and queues events that the next Poll collects. The public counters
 * and switches let a test lose or spoil traffic and stop, jam or mute a payout.
 */
#include "NV200Simulator.h"

#include <QTimer>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace {

constexpr quint8 kStx = 0x7F;
constexpr quint8 kSeqBit = 0x80;
constexpr quint8 kWrapped = 0x7E;

// Generic answers.
constexpr quint8 kOk = 0xF0;
constexpr quint8 kUnknown = 0xF2;
constexpr quint8 kWrongParameters = 0xF3;
constexpr quint8 kOutOfRange = 0xF4;
constexpr quint8 kCannotProcess = 0xF5;
constexpr quint8 kFail = 0xF8;
constexpr quint8 kKeyNotSet = 0xFA;

// Poll events the device reports.
constexpr quint8 kSmartEmptying = 0xB3, kSmartEmptied = 0xB4, kStacking = 0xCC, kDispensed = 0xD2, kJammed = 0xD5,
                 kTimeout = 0xD9, kDispensing = 0xDA, kStored = 0xDB, kCashboxOut = 0xE3, kCashboxBack = 0xE4,
                 kFraud = 0xE6, kDisabled = 0xE8, kSafeJam = 0xEA, kStacked = 0xEB, kRejected = 0xEC,
                 kRejecting = 0xED, kCredit = 0xEE, kRead = 0xEF, kReset = 0xF1;
/// Marks the step of a note that reaches the recycler or the cashbox, decided when it is polled.
constexpr quint8 kDecide = 0xFF;

// Lowest byte first: 0x01020304 is appended as 04 03 02 01.
void LE32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// The caller must make sure that four bytes follow At. The cast to quint8 keeps a byte above 0x7F
// from being read as negative and filling the upper bits.
quint32 ReadLE32(const QByteArray &data, int at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(data[at + i]);
    return v;
}

// Needs at least eight bytes; the callers in Execute check the size first.
quint64 ReadLE64(const QByteArray &data)
{
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | quint8(data[i]);
    return v;
}

QByteArray LE64(quint64 v)
{
    QByteArray out;
    for (int i = 0; i < 8; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

/// Base ^ Exponent mod Modulus on OpenSSL's big numbers.
quint64 PowMod(quint64 base, quint64 exponent, quint64 modulus)
{
    // There is no remainder by zero, so this case is answered before OpenSSL is asked.
    if (modulus == 0)
        return 0;
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *b = BN_new(), *e = BN_new(), *m = BN_new(), *r = BN_new();
    // BN_ULONG has only 32 bits on some platforms, so a value is built from its upper half, a
    // shift and its lower half.
    auto set = [](BIGNUM *n, quint64 v) {
        BN_set_word(n, static_cast<BN_ULONG>(v >> 32));
        BN_lshift(n, n, 32);
        BN_add_word(n, static_cast<BN_ULONG>(v & 0xFFFFFFFFu));
    };
    set(b, base);
    set(e, exponent);
    set(m, modulus);
    BN_mod_exp(r, b, e, m, ctx);
    unsigned char bytes[8] = {};
    // The result is padded to eight bytes, highest first; without the padding a small result would
    // be shorter and the loop below would read it wrongly.
    BN_bn2binpad(r, bytes, 8);
    quint64 out = 0;
    for (unsigned char c : bytes)
        out = (out << 8) | c;
    BN_free(b);
    BN_free(e);
    BN_free(m);
    BN_free(r);
    BN_CTX_free(ctx);
    return out;
}

} // namespace

TNV200Simulator::TNV200Simulator(bool onTerminal, QObject *parent) : QObject(parent)
{
    // Without a terminal the caller hands bytes to Receive and takes the answers from its return
    // value; with one, the same answers also go out through Write.
    if (onTerminal) {
        m_pty = std::make_unique<TPseudoTerminal>();
        if (!m_pty->IsOpen())
            throw std::runtime_error("openpty failed");
        m_pty->OnReceived = [this](const QByteArray &chunk) { Receive(chunk); };
    }
    m_clock = new QTimer(this);
    connect(m_clock, &QTimer::timeout, this, [this] { Tick(); });
    // Channel numbers start at 1: the 10 is channel 1 and the 5000 is channel 6.
    Channels = {{10, "RUB", 0, 1}, {50, "RUB", 0, 1}, {100, "RUB", 0, 1},
                {500, "RUB", 0, 1}, {1000, "RUB", 0, 1}, {5000, "RUB", 0, 1}};
}

TNV200Simulator::~TNV200Simulator() = default;

// ------------------------------------------------------------------ wire

quint16 TNV200Simulator::Crc(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        // Each byte enters at the top and bits leave from the top, with 0x8005 mixed in when a set
        // bit falls out. Both directions use this sum, for whole frames and for the block inside
        // an encrypted packet.
        crc ^= quint16(quint8(c)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x8005) : quint16(crc << 1);
    }
    return crc;
}

// Doubles each 0x7F except the start byte, so that a single one can only mean a new frame: 7F 80
// 01 7F becomes 7F 80 01 7F 7F.
QByteArray TNV200Simulator::Stuff(const QByteArray &frame)
{
    QByteArray out;
    for (int i = 0; i < frame.size(); ++i) {
        out.append(frame[i]);
        if (i > 0 && quint8(frame[i]) == kStx)
            out.append(frame[i]);
    }
    return out;
}

// The length byte counts the body alone, and the checksum covers address, length and body before
// stuffing. Stuffing comes last because a checksum byte may be 0x7F as well. SpoilCrc is mixed
// into the sum: 0 leaves it right, 0x0101 flips a bit in both bytes.
QByteArray TNV200Simulator::Frame(quint8 seqAddress, const QByteArray &body, quint16 spoilCrc)
{
    QByteArray raw;
    raw.append(char(seqAddress));
    raw.append(char(body.size()));
    raw.append(body);
    const quint16 crc = Crc(raw) ^ spoilCrc;
    raw.append(char(crc & 0xFF));
    raw.append(char(crc >> 8));
    return Stuff(QByteArray(1, char(kStx)) + raw);
}

void TNV200Simulator::Write(const QByteArray &bytes)
{
    if (m_pty)
        m_pty->Write(bytes);
}

// Takes pieces of any size: an unfinished frame stays in m_buffer and is read again from its start
// at the next call. One piece may hold several frames, whose answers are returned joined together.
QByteArray TNV200Simulator::Receive(const QByteArray &bytes)
{
    m_buffer += bytes;
    QByteArray answers;
    for (;;) {
        // A frame starts at a single 0x7F; anything before it is noise.
        const qsizetype start = m_buffer.indexOf(char(kStx));
        if (start < 0) {
            m_buffer.clear();
            break;
        }
        m_buffer.remove(0, start);
        QByteArray raw;
        int pos = 1;
        bool broken = false;
        // Address and length come first, then the length sets the rest: a body of one byte needs 2
        // + 1 + 2 = 5 bytes, counted after doubled bytes are merged.
        int needed = 2;
        while (raw.size() < needed) {
            if (pos >= m_buffer.size())
                break;
            const quint8 b = quint8(m_buffer[pos]);
            if (b == kStx) {
                // A 0x7F at the very end may be half of a pair or a new start; the next byte
                // decides, so the loop waits for it.
                if (pos + 1 >= m_buffer.size())
                    break;
                if (quint8(m_buffer[pos + 1]) != kStx) {
                    broken = true;
                    break;
                }
                ++pos;
            }
            raw.append(char(b));
            ++pos;
            if (raw.size() == 2)
                needed = 2 + quint8(raw[1]) + 2;
        }
        if (broken) {
            ++BadFrames;
            // Pos stands on the new start byte, so the search goes on with that frame and loses
            // nothing of it.
            m_buffer.remove(0, pos);
            continue;
        }
        if (raw.size() < needed)
            break;
        m_buffer.remove(0, pos);
        const quint16 crc = Crc(raw.left(needed - 2));
        // The checksum comes low byte first. An empty body is refused as well, since HandleFrame
        // reads its first byte as the command.
        if (quint8(raw[needed - 2]) != (crc & 0xFF) || quint8(raw[needed - 1]) != (crc >> 8) || quint8(raw[1]) == 0) {
            ++BadFrames;
            continue;
        }
        answers += HandleFrame(raw.left(needed - 2));
    }
    return answers;
}

// With padding off the output is as long as the input, so the block must be a multiple of 16
// bytes. AnswerBody rounds its block up to that.
QByteArray TNV200Simulator::Encrypt(const QByteArray &block) const
{
    QByteArray out(block.size(), '\0');
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, m_aesKey, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                      reinterpret_cast<const unsigned char *>(block.constData()), int(block.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// The reverse of Encrypt under the same key. HandleFrame checks that the size is a multiple of 16
// before it calls this.
QByteArray TNV200Simulator::Decrypt(const QByteArray &block) const
{
    QByteArray out(block.size(), '\0');
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, m_aesKey, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                      reinterpret_cast<const unsigned char *>(block.constData()), int(block.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// Raw is address, length and body, with the checksum already removed. An empty result means
// silence, which the host sees as a timeout.
QByteArray TNV200Simulator::HandleFrame(const QByteArray &raw)
{
    const quint8 seqAddress = quint8(raw[0]);
    if ((seqAddress & 0x7F) != 0)
        return {};
    // Dropped before anything is recorded or run, as if the command had not arrived. LoseReplies
    // below is the other case: the command has run and only its answer is missing.
    if (LoseCommands > 0) {
        --LoseCommands;
        return {};
    }
    if (Silent)
        return {};
    const bool seq = (seqAddress & kSeqBit) != 0;
    QByteArray body = raw.mid(2);
    quint8 command = quint8(body[0]);
    QByteArray answer;
    // The sequence bit flips with each new command, so the same bit again means a repeat. It gets
    // the stored answer and is not run, or a repeated payout would pay twice. Command 0x11 is
    // exempt and runs each time, since the host uses it to start the sequence afresh.
    if (command != 0x11 && m_haveSeq && seq == m_lastSeq && !m_lastAnswer.isEmpty()) {
        // The host did not get the last answer: it comes again, the command is not repeated.
        TCommand taken;
        taken.Command = command;
        taken.Seq = seq;
        taken.Repeat = true;
        if (command == kWrapped && m_hasKey && body.size() > 16 && (body.size() - 1) % 16 == 0) {
            // Read for the record only: a repeat is answered whatever it holds.
            const QByteArray block = Decrypt(body.mid(1));
            taken.Encrypted = true;
            taken.Count = ReadLE32(block, 1);
            taken.Command = quint8(block[5]);
            // A block of 16 holds length, four count bytes, command and two checksum bytes, which
            // leaves at most 8 for data; qBound keeps a wrong length within that.
            taken.Data = block.mid(6, qBound(0, int(quint8(block[0])) - 1, int(block.size()) - 8));
        }
        Commands << taken;
        answer = m_lastAnswer;
    } else {
        bool encrypted = false;
        quint32 count = 0;
        QByteArray data = body.mid(1);
        if (command == kWrapped) {
            // Bad encrypted packets are met with silence, not with an error status, and leave the
            // sequence and the stored answer as they were.
            if (!m_hasKey || data.isEmpty() || data.size() % 16 != 0) {
                ++RefusedPackets;
                return {};
            }
            const QByteArray block = Decrypt(data);
            const int d = int(block.size());
            const quint16 crc = Crc(block.left(d - 2));
            const int eLen = quint8(block[0]);
            count = ReadLE32(block, 1);
            // The inner length counts command and data, so in a block of 16 it may be 1 to 9. The
            // count must equal m_count exactly, so an old packet sent once more under a new
            // sequence bit is refused.
            if (quint8(block[d - 2]) != (crc & 0xFF) || quint8(block[d - 1]) != (crc >> 8) || eLen < 1 ||
                eLen > d - 7 || count != m_count) {
                ++RefusedPackets;
                return {};
            }
            // Raised before the answer is built, so a packet with count 0 is answered with count
            // 1, and 1 is expected next.
            ++m_count;
            encrypted = true;
            command = quint8(block[5]);
            data = block.mid(6, eLen - 1);
        }
        // Recorded under the inner command code and before it runs, so refused commands are listed
        // too.
        Commands << TCommand{command, data, seq, encrypted, count, false};
        const bool powerUp = command == 0x01;
        QByteArray result = Execute(command, data, encrypted);
        // Replaces the data of one successful answer only. The command has still run, and after a
        // failure the replacement waits for the next success.
        if (auto it = NextReplyData.find(command); it != NextReplyData.end() && quint8(result[0]) == kOk) {
            result = QByteArray(1, char(kOk)) + it->second;
            NextReplyData.erase(it);
        }
        m_haveSeq = true;
        m_lastSeq = seq;
        // Body and frame are kept as they should be; the spoiled variants below are built apart,
        // so a repeat gets a good answer.
        m_lastBody = AnswerBody(quint8(result[0]), result.mid(1), encrypted);
        m_lastAnswer = Frame(seq ? kSeqBit : 0, m_lastBody);
        answer = m_lastAnswer;
        if (command == 0x4C && quint8(result[0]) == kOk) {
            // The answer went out plain; what follows may come wrapped.
            m_key = PowMod(ReadLE64(data), m_slaveRandom, m_modulus);
            // The 16 key bytes are the two fixed halves of four bytes each, then the eight
            // negotiated ones, all lowest byte first.
            QByteArray key;
            LE32(key, FixedKeyLow);
            LE32(key, FixedKeyHigh);
            key += LE64(m_key);
            memcpy(m_aesKey, key.constData(), 16);
            m_hasKey = true;
            // Counting starts again with each new key, on the host's side too, or the first
            // wrapped packet would be refused.
            m_count = 0;
        }
        // The answer goes out before PowerUp clears the session, and the fault counters below are
        // not touched. Since the stored answer is cleared as well, a repeated reset runs again.
        if (powerUp) {
            Write(answer);
            PowerUp();
            return answer;
        }
    }
    QByteArray out = answer;
    // The stored answer remains, so the host gets it by repeating the command with the same
    // sequence bit.
    if (LoseReplies > 0) {
        --LoseReplies;
        return {};
    }
    if (BadCrcReplies > 0) {
        --BadCrcReplies;
        out = Frame(seq ? kSeqBit : 0, m_lastBody, 0x0101);
    } else if (OtherSeqReplies > 0) {
        --OtherSeqReplies;
        out = Frame(seq ? 0 : kSeqBit, m_lastBody);
    }
    Write(out);
    return out;
}

QByteArray TNV200Simulator::AnswerBody(quint8 status, const QByteArray &data, bool encrypted) const
{
    QByteArray body;
    if (encrypted) {
        QByteArray block;
        // The length counts the status byte along with the data, as it counts the command in a
        // request.
        block.append(char(data.size() + 1));
        LE32(block, m_count);
        block.append(char(status));
        block.append(data);
        // Eight bytes go with the data: length, count of four, status and checksum of two. The sum
        // is rounded up to 16: 8 data bytes fill one block exactly, 9 need 32 bytes.
        const int size = int((data.size() + 8 + 15) / 16 * 16);
        // Zeros fill the space up to the last two bytes, where HandleFrame's counterpart expects
        // the checksum; the sum covers them too.
        block.append(QByteArray(size - 2 - block.size(), '\0'));
        const quint16 crc = Crc(block);
        block.append(char(crc & 0xFF));
        block.append(char(crc >> 8));
        body = QByteArray(1, char(kWrapped)) + Encrypt(block);
    } else {
        body = QByteArray(1, char(status)) + data;
    }
    return body;
}

// ------------------------------------------------------------------ commands

QByteArray TNV200Simulator::Execute(quint8 command, const QByteArray &data, bool encrypted)
{
    auto ok = [](const QByteArray &d = {}) { return QByteArray(1, char(kOk)) + d; };
    auto status = [](quint8 s, const QByteArray &d = {}) { return QByteArray(1, char(s)) + d; };
    // Reads four value bytes and three currency letters at the given place and finds their
    // channel. With a multiplier of 100, a value of 50000 means the 500 note and 50050 fits none.
    // The callers turn the null into kOutOfRange.
    auto denomination = [&](int at) -> TChannel * {
        if (data.size() < at + 7 || RealValueMultiplier == 0)
            return nullptr;
        const quint32 deviceValue = ReadLE32(data, at);
        if (deviceValue % RealValueMultiplier != 0)
            return nullptr;
        TChannel *c = ChannelByValue(deviceValue / RealValueMultiplier);
        return c && c->Currency == data.mid(at + 4, 3) ? c : nullptr;
    };
    switch (command) {
    case 0x11: return ok();
    case 0x01: return ok();
    case 0x06: return data.size() == 1 && quint8(data[0]) <= 6 ? ok() : status(kFail);
    case 0x05: return ok(SetupReply());
    case 0x07: return ok(Poll());
    case 0x0C: {
        QByteArray d;
        LE32(d, Serial);
        return ok(d);
    }
    case 0x20: return ok(FirmwareText);
    case 0x21: return ok(DatasetText);
    case 0x02:
        if (data.size() != 2)
            return status(kWrongParameters);
        // Low byte first, with bit 0 for channel 1: the bytes 05 00 open channels 1 and 3. Accepts
        // reads the mask when a note is put in.
        m_inhibits = quint16(quint8(data[0]) | quint8(data[1]) << 8);
        return ok();
    case 0x08:
        // Only a note held for reading can go back; one credited is the device's.
        if (m_escrow == 0)
            return status(kCannotProcess, QByteArray(1, char(0)));
        // The credit and the delivery of the held note must go, or it would be credited after
        // being handed back. The loop ends at the first other step, so a note queued behind keeps
        // its own.
        while (!m_steps.empty() && (quint8(m_steps.front()[0]) == kCredit || quint8(m_steps.front()[0]) == kDecide))
            m_steps.pop_front();
        m_escrow = 0;
        // Pushed to the front in reverse order, so that kRejecting is polled before kRejected.
        m_steps.push_front(QByteArray(1, char(kRejected)));
        m_steps.push_front(QByteArray(1, char(kRejecting)));
        return ok();
    case 0x0A: m_enabled = true; return ok();
    case 0x09: m_enabled = false; return ok();
    // Governs more than payouts: while it is off, Deliver sends each note to the cashbox, whatever
    // its route.
    case 0x5C: m_payoutEnabled = true; return ok();
    case 0x5B: m_payoutEnabled = false; return ok();
    case 0x35:
        if (data.size() != 7)
            return status(kWrongParameters);
        if (TChannel *c = denomination(0))
            return ok(QByteArray(1, char(c->Stored & 0xFF)) + char(c->Stored >> 8));
        return status(kOutOfRange);
    case 0x3C:
        if (data.size() != 7)
            return status(kWrongParameters);
        if (TChannel *c = denomination(0))
            return ok(QByteArray(1, char(c->Route)));
        return status(kOutOfRange);
    case 0x3B:
        if (data.size() != 8 || quint8(data[0]) > 1)
            return status(kWrongParameters);
        if (TChannel *c = denomination(1)) {
            c->Route = quint8(data[0]);
            return ok();
        }
        return status(kOutOfRange);
    case 0x3E: {
        // The least value among the channels goes out in hundredths, so 10 is sent as 1000; with
        // no channels the answer is 0.
        quint32 least = 0;
        for (const TChannel &c : Channels)
            if (least == 0 || c.Value < least)
                least = c.Value;
        QByteArray d;
        LE32(d, least * 100);
        return ok(d);
    }
    case 0x46:
        // Tested before anything else, so a plain request leaves the notes and the one-time
        // settings alone.
        if (RequireEncryption && !encrypted)
            return status(kKeyNotSet);
        return PayoutRequest(data);
    case 0x52:
        if (RequireEncryption && !encrypted)
            return status(kKeyNotSet);
        return SmartEmpty();
    case 0x54:
        if (data.size() != 4)
            return status(kWrongParameters);
        m_bezel = data;
        return ok();
    case 0x4A:
        if (data.size() != 8)
            return status(kWrongParameters);
        m_generator = ReadLE64(data);
        return ok();
    case 0x4B:
        if (data.size() != 8)
            return status(kWrongParameters);
        m_modulus = ReadLE64(data);
        return ok();
    case 0x4C: {
        // Generator and modulus must have come before through 0x4A and 0x4B; a zero left from the
        // start shows that one has not.
        if (data.size() != 8 || m_generator == 0 || m_modulus == 0)
            return status(kWrongParameters);
        quint64 r = 0;
        RAND_bytes(reinterpret_cast<unsigned char *>(&r), sizeof r);
        // Gives 100000000 to 999999999. The number is kept, because HandleFrame raises the host's
        // value to it for the shared key once this answer is built.
        m_slaveRandom = r % 900000000ull + 100000000ull;
        return ok(LE64(PowMod(m_generator, m_slaveRandom, m_modulus)));
    }
    default:
        return status(kUnknown);
    }
}

QByteArray TNV200Simulator::SetupReply() const
{
    const int n = int(Channels.size());
    QByteArray d;
    d.append(char(0x06));
    // Cut or filled with zeros to exactly four characters, since the fields after it are found by
    // position.
    d.append(SetupFirmware.left(4).leftJustified(4, '0'));
    d.append("RUB");
    d.append(char(1)).append(char(0)).append(char(0));
    d.append(char(n));
    // A value above 255 does not fit the single byte and is sent as 0; the full values follow in
    // four bytes each at the end.
    for (const TChannel &c : Channels)
        d.append(char(c.Value > 255 ? 0 : c.Value));
    for (int i = 0; i < n; ++i)
        d.append(char(2));
    // Highest byte first, unlike the four-byte values written by LE32.
    d.append(char((RealValueMultiplier >> 16) & 0xFF));
    d.append(char((RealValueMultiplier >> 8) & 0xFF));
    d.append(char(RealValueMultiplier & 0xFF));
    d.append(char(6));
    for (const TChannel &c : Channels)
        d.append(c.Currency.left(3).leftJustified(3, '\0'));
    for (const TChannel &c : Channels)
        LE32(d, c.Value);
    return d;
}

// Checks the whole request before a note moves, so a refusal leaves the store as it was. The order
// of the checks decides which reason the host sees: a busy device answers 3 even when payout is
// off as well.
QByteArray TNV200Simulator::PayoutRequest(const QByteArray &data)
{
    auto refuse = [](quint8 reason) { return QByteArray(1, char(kCannotProcess)) + char(reason); };
    if (data.isEmpty())
        return QByteArray(1, char(kWrongParameters));
    const int k = quint8(data[0]);
    // One byte for the number of entries, nine for each and a last byte for the mode: one entry
    // makes 11 bytes, two make 20. An entry is a count of two bytes, a value of four and a
    // currency of three.
    if (data.size() != 9 * k + 2)
        return QByteArray(1, char(kWrongParameters));
    if (m_paying || m_emptying)
        return refuse(3);
    if (!m_payoutEnabled)
        return refuse(4);
    if (RefusePayout != 0) {
        const quint8 reason = RefusePayout;
        RefusePayout = 0;
        return refuse(reason);
    }
    std::vector<quint32> notes;
    for (int i = 0; i < k; ++i) {
        const int at = 1 + 9 * i;
        const int count = quint8(data[at]) | quint8(data[at + 1]) << 8;
        const quint32 hundredths = ReadLE32(data, at + 2);
        // Values come in hundredths: 50000 is the 500 note, while 50050 matches no note and is
        // refused.
        TChannel *c = hundredths % 100 == 0 ? ChannelByValue(hundredths / 100) : nullptr;
        if (!c || c->Currency != data.mid(at + 6, 3))
            return refuse(2);
        if (count > c->Stored)
            return refuse(1);
        for (int j = 0; j < count; ++j)
            notes.push_back(c->Value);
    }
    // With another last byte the request is only a question: it passed the checks and is answered
    // with kOk, but nothing starts.
    if (quint8(data[data.size() - 1]) != 0x58)
        return QByteArray(1, char(kOk));
    m_toPay = notes;
    m_paying = true;
    m_operationTotal = 0;
    m_operationNotes = 0;
    // The test's settings are taken over and put back at once, so they act on this payout alone.
    // The -1 never equals a number of paid notes and so means no stop.
    m_stopAfter = StopPayoutAfter;
    m_jamAfter = JamPayoutAfter;
    m_mute = MutePayout;
    StopPayoutAfter = -1;
    JamPayoutAfter = -1;
    MutePayout = false;
    // The first note leaves one period after the answer, so the host can poll before anything has
    // moved.
    m_clock->start(NoteMs);
    return QByteArray(1, char(kOk));
}

QByteArray TNV200Simulator::SmartEmpty()
{
    if (m_paying || m_emptying)
        return QByteArray(1, char(kCannotProcess)) + char(3);
    // Lists the stored notes as they are now. The list is shared with payouts, which is why
    // neither may start while the other runs.
    m_toPay.clear();
    for (const TChannel &c : Channels)
        for (int j = 0; j < c.Stored; ++j)
            m_toPay.push_back(c.Value);
    m_emptying = true;
    m_operationTotal = 0;
    m_operationNotes = 0;
    m_clock->start(NoteMs);
    return QByteArray(1, char(kOk));
}

// ------------------------------------------------------------------ events

QByteArray TNV200Simulator::Amount(quint8 event, quint32 value) const
{
    QByteArray e;
    e.append(char(event));
    e.append(char(1));
    LE32(e, value * 100);
    e.append("RUB");
    return e;
}

void TNV200Simulator::Push(const QByteArray &event)
{
    // A running total the host has not polled yet is replaced by the newer one.
    const quint8 code = quint8(event[0]);
    // The totals count from the start of the operation, so the newer one holds the older. Only the
    // last event is replaced, which keeps the order of different events.
    if ((code == kDispensing || code == kSmartEmptying) && !m_events.isEmpty() && quint8(m_events.last()[0]) == code) {
        m_events.last() = event;
        return;
    }
    m_events << event;
}

// Moves one note per period, and the end takes a period of its own: with a stop after 2, the first
// two ticks pay and the third reports kTimeout.
void TNV200Simulator::Tick()
{
    if (m_paying) {
        if (m_operationNotes == m_stopAfter || m_operationNotes == m_jamAfter || m_toPay.empty()) {
            // The empty list is asked first, so a payout whose last note was also the stop or jam
            // point still ends as kDispensed.
            const quint8 end = m_toPay.empty() ? kDispensed : m_operationNotes == m_jamAfter ? kJammed : kTimeout;
            // A muted payout moves its notes and ends as usual; only the events are held back, so
            // the host has to find out another way.
            if (!m_mute)
                Push(Amount(end, m_operationTotal));
            m_paying = false;
        } else {
            const quint32 value = m_toPay.front();
            m_toPay.erase(m_toPay.begin());
            if (TChannel *c = ChannelByValue(value); c && c->Stored > 0)
                --c->Stored;
            // Counts each note that really left, muted or not.
            m_paidOut += value;
            m_operationTotal += value;
            ++m_operationNotes;
            if (!m_mute)
                Push(Amount(kDispensing, m_operationTotal));
        }
    } else if (m_emptying) {
        if (m_toPay.empty()) {
            Push(Amount(kSmartEmptied, m_operationTotal));
            m_emptying = false;
        } else {
            const quint32 value = m_toPay.front();
            m_toPay.erase(m_toPay.begin());
            if (TChannel *c = ChannelByValue(value); c && c->Stored > 0)
                --c->Stored;
            // Emptied notes change place inside the device and are not added to m_paidOut.
            Cashbox << value;
            m_operationTotal += value;
            ++m_operationNotes;
            Push(Amount(kSmartEmptying, m_operationTotal));
        }
    }
    if (!m_paying && !m_emptying)
        m_clock->stop();
}

// Joins the news in a fixed order: the reset, one step of a note, the queued events, then the
// conditions that still hold. Reset, steps and events are given out once; if that answer is lost,
// the copy kept by HandleFrame brings them back.
QByteArray TNV200Simulator::Poll()
{
    ++Polls;
    QByteArray out;
    if (m_reset) {
        out.append(char(kReset));
        m_reset = false;
    }
    if (!m_steps.empty()) {
        QByteArray step = m_steps.front();
        m_steps.pop_front();
        if (quint8(step[0]) == kDecide)
            step = Deliver(quint8(step[1]));
        // A note read in its channel is held until the next step credits or rejects it.
        m_escrow = quint8(step[0]) == kRead && step.size() > 1 ? quint8(step[1]) : 0;
        out += step;
    }
    for (const QByteArray &e : m_events)
        out += e;
    m_events.clear();
    // Conditions, not events: they are told at each poll for as long as they last.
    if (m_cashboxOut)
        out.append(char(kCashboxOut));
    if (m_jammed)
        out.append(char(kSafeJam));
    if (!m_enabled && !m_paying && !m_emptying)
        out.append(char(kDisabled));
    return out;
}

bool TNV200Simulator::Accepts(int channel) const
{
    // The mask has 16 bits, so no channel above 16 can be open, even if the list were longer.
    return channel >= 1 && channel <= int(Channels.size()) && channel <= 16 && m_enabled &&
           (m_inhibits & (1u << (channel - 1))) != 0 && !m_jammed && !m_cashboxOut;
}

void TNV200Simulator::InsertNote(int channel)
{
    // Asked once, as the note goes in; disabling the device later does not take back steps already
    // queued.
    if (!Accepts(channel)) {
        m_steps.push_back(QByteArray(1, char(kRejecting)));
        m_steps.push_back(QByteArray(1, char(kRejected)));
        return;
    }
    const quint8 ch = quint8(channel);
    // Four polls carry a note through: read without a channel, read with its channel, credit,
    // delivery. Only after the second is it held in m_escrow, where command 0x08 can return it.
    m_steps.push_back(QByteArray(1, char(kRead)) + char(0));
    m_steps.push_back(QByteArray(1, char(kRead)) + char(ch));
    m_steps.push_back(QByteArray(1, char(kCredit)) + char(ch) + char(kStacking));
    // Where the note goes is decided as it gets there: the host may change routes meanwhile.
    m_steps.push_back(QByteArray(1, char(kDecide)) + char(ch));
}

QByteArray TNV200Simulator::Deliver(quint8 channel)
{
    TChannel &c = Channels[size_t(channel - 1)];
    // A note is kept for payout only with payout enabled, route 0 and room left; failing one of
    // these it goes to the cashbox. The channel must exist, as it is used as an index unchecked.
    if (m_payoutEnabled && c.Route == 0 && StoredNotes() < RecyclerCapacity) {
        ++c.Stored;
        return QByteArray(1, char(kStored));
    }
    Cashbox << c.Value;
    return QByteArray(1, char(kStacked));
}

// A note that is read in its channel and then turned back, without asking Accepts and without a
// credit.
void TNV200Simulator::RejectNote(int channel)
{
    m_steps.push_back(QByteArray(1, char(kRead)) + char(0));
    m_steps.push_back(QByteArray(1, char(kRead)) + char(channel));
    m_steps.push_back(QByteArray(1, char(kRejecting)));
    m_steps.push_back(QByteArray(1, char(kRejected)));
}

void TNV200Simulator::JamNote(int channel)
{
    m_steps.push_back(QByteArray(1, char(kRead)) + char(0));
    m_steps.push_back(QByteArray(1, char(kRead)) + char(channel));
    // Set at once, so kSafeJam is reported from the next poll on, beside the steps still queued,
    // and Accepts refuses further notes until ClearJam.
    m_jammed = true;
}

void TNV200Simulator::ClearJam()
{
    m_jammed = false;
    m_events << QByteArray(1, char(kRejected));
}

void TNV200Simulator::FraudNote(int channel)
{
    m_steps.push_back(QByteArray(1, char(kRead)) + char(0));
    m_steps.push_back(QByteArray(1, char(kRead)) + char(channel));
    // An unknown channel gives an amount of 0 instead of an index outside the list.
    const quint32 value = channel >= 1 && channel <= int(Channels.size()) ? Channels[size_t(channel - 1)].Value : 0;
    m_steps.push_back(Amount(kFraud, value));
}

void TNV200Simulator::NoteLeftInside(int channel, bool credited)
{
    const quint8 ch = quint8(channel);
    // A note already credited starts at the credit step. One not yet credited is read first, so
    // the host can still send it back with 0x08.
    if (!credited)
        m_steps.push_back(QByteArray(1, char(kRead)) + char(ch));
    m_steps.push_back(QByteArray(1, char(kCredit)) + char(ch) + char(kStacking));
    m_steps.push_back(QByteArray(1, char(kDecide)) + char(ch));
}

void TNV200Simulator::RemoveCashbox() { m_cashboxOut = true; }

void TNV200Simulator::ReplaceCashbox()
{
    m_cashboxOut = false;
    // The return is told once, while the absence was told at each poll.
    m_events << QByteArray(1, char(kCashboxBack));
}

void TNV200Simulator::Fill(quint32 value, int notes)
{
    // Adds notes without passing them through the validator or asking for room; a value without a
    // channel is passed over.
    if (TChannel *c = ChannelByValue(value))
        c->Stored = quint16(c->Stored + notes);
}

// Clears what lives in the device's memory: session, key, switches, queues and a running
// operation. Stored notes, routes and the cashbox stay, so a payout cut short leaves its unpaid
// notes in the store, as Tick takes them out one by one. The host must enable and open the
// channels again.
void TNV200Simulator::PowerUp()
{
    m_haveSeq = false;
    m_lastAnswer.clear();
    m_hasKey = false;
    m_count = 0;
    m_enabled = false;
    m_inhibits = 0;
    m_payoutEnabled = false;
    m_reset = true;
    m_escrow = 0;
    m_steps.clear();
    m_events.clear();
    m_paying = false;
    m_emptying = false;
    m_clock->stop();
}

// The pointer leads into Channels itself, so callers change the real count or route; it holds only
// until the list is changed.
TNV200Simulator::TChannel *TNV200Simulator::ChannelByValue(quint32 value)
{
    for (TChannel &c : Channels)
        if (c.Value == value)
            return &c;
    return nullptr;
}

int TNV200Simulator::StoredNotes() const
{
    int n = 0;
    for (const TChannel &c : Channels)
        n += c.Stored;
    return n;
}

quint32 TNV200Simulator::StoredValue() const
{
    quint32 v = 0;
    for (const TChannel &c : Channels)
        v += c.Value * c.Stored;
    return v;
}

// Leaves out repeats, so a command sent again after a lost answer counts once. Wrapped commands
// count under their inner code, and refused ones count too.
int TNV200Simulator::CountOf(quint8 command) const
{
    int n = 0;
    for (const TCommand &c : Commands)
        n += c.Command == command && !c.Repeat;
    return n;
}
