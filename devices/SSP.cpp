#include "SSP.h"

#include "ErrorHandling.h"
#include "IniFile.h"
#include "SecretsFile.h"
#include "TextCodec.h"

#include <array>

namespace {

void PostLog(const QString &text)
{
    if (FileLog)
        FileLog->Post(text);
}

// Entry i is the CRC of the single byte i from a zero register, top bit first. For i = 1 the bit
// reaches 0x8000 after seven shifts, and the eighth drops it and leaves the polynomial, 0x8005.
constexpr std::array<quint16, 256> MakeCrcTable()
{
    std::array<quint16, 256> table{};
    for (int i = 0; i < 256; ++i) {
        quint16 crc = quint16(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ ssp::kCrcPolynomial) : quint16(crc << 1);
        table[size_t(i)] = crc;
    }
    return table;
}

constexpr std::array<quint16, 256> kCrcTable = MakeCrcTable();

TSSPUnpackError FromUnwrap(ssp::TUnwrapError e)
{
    switch (e) {
    case ssp::TUnwrapError::NoKey: return TSSPUnpackError::NoKey;
    case ssp::TUnwrapError::BadBlockSize: return TSSPUnpackError::BadBlockSize;
    case ssp::TUnwrapError::BadCrc: return TSSPUnpackError::BadInnerCrc;
    case ssp::TUnwrapError::BadLength: return TSSPUnpackError::BadInnerLength;
    case ssp::TUnwrapError::None: break;
    }
    return TSSPUnpackError::None;
}

/// Reads one unstuffed byte at Pos: -1 when the buffer ends first, -2 when a
/// 0x7F is not doubled (the start of another frame, or noise).
int NextByte(const char *buffer, int count, int &pos, quint8 &out)
{
    if (pos >= count)
        return -1;
    const quint8 b = quint8(buffer[pos]);
    if (b != ssp::kStx) {
        out = b;
        ++pos;
        return 0;
    }
    // A 0x7F at the very end may be the first half of a doubled pair, so it counts as incomplete,
    // not as an error.
    if (pos + 1 >= count)
        return -1;
    if (quint8(buffer[pos + 1]) != ssp::kStx)
        return -2;
    out = b;
    pos += 2;
    return 0;
}

bool ParseUInt32(const QString &text, quint32 &out)
{
    QString t = text.trimmed();
    int base = 10;
    if (t.startsWith(u'$')) {
        t.remove(0, 1);
        base = 16;
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        t.remove(0, 2);
        base = 16;
    }
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok, base);
    // The first-character test refuses input the number parser may tolerate, such as a plus sign
    // or a blank after the prefix. On failure the caller's value is left untouched, which is how a
    // default survives.
    if (!ok || t.isEmpty() || !t[0].isLetterOrNumber() || v > 0xFFFFFFFFull)
        return false;
    out = quint32(v);
    return true;
}

} // namespace

namespace ssp {

quint16 Crc16(const char *data, int size)
{
    quint16 crc = kCrcInit;
    // The register's top byte, XORed with the data byte, picks the table entry, which replaces
    // eight single-bit steps.
    for (int i = 0; i < size; ++i)
        crc = quint16((crc << 8) ^ kCrcTable[((crc >> 8) ^ quint8(data[i])) & 0xFF]);
    return crc;
}

bool IsPlainCommand(quint8 command)
{
    return command == kReset || command == kHostProtocolVersion || command == kSync;
}

QByteArray BuildFrame(const TSSPMessage &message)
{
    const int n = int(message.Data.size()) + kFrameOverhead;
    // 249 data bytes give a 255-byte frame and pass; 250 give 256 and throw. The limit also keeps
    // LEN within one byte.
    if (n >= kFrameLimit)
        throw ESSPPacker(QStringLiteral("SSP data too long"));
    QByteArray frame;
    frame.reserve(n);
    frame.append(char(kStx));
    // Bit 7 carries the sequence flag, so the address must stay within 0 to 127.
    frame.append(char(message.Address | (message.SeqFlag ? kSeqBit : 0)));
    frame.append(char(message.Data.size() + 1));
    frame.append(char(message.Command));
    frame.append(message.Data);
    // The CRC leaves out STX and is taken before stuffing, so the receiver must remove doubled
    // bytes before checking it.
    const quint16 crc = Crc16(frame.constData() + 1, int(frame.size()) - 1);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

QByteArray Stuff(const QByteArray &frame)
{
    QByteArray out;
    out.reserve(frame.size() + 8);
    for (qsizetype i = 0; i < frame.size(); ++i) {
        out.append(frame[i]);
        // Only the first STX stays single, which is what lets a receiver tell a frame start from
        // data.
        if (i > 0 && quint8(frame[i]) == kStx)
            out.append(frame[i]);
    }
    return out;
}

int Unframe(const char *buffer, int count, TSSPMessage &message, TSSPUnpackError &error)
{
    error = TSSPUnpackError::None;
    if (count < 1)
        return -1;
    if (quint8(buffer[0]) != kStx) {
        error = TSSPUnpackError::NoStx;
        return -2;
    }
    // The header first: LEN sizes everything after it and is checked before use.
    QByteArray frame(1, char(kStx));
    int pos = 1;
    // Appends unstuffed bytes to the frame while pos advances over the raw ones. Nothing is kept
    // when the bytes run out, so the next call must be given the frame from its STX again.
    auto take = [&](int bytes) {
        for (int i = 0; i < bytes; ++i) {
            quint8 b = 0;
            const int r = NextByte(buffer, count, pos, b);
            if (r < 0) {
                if (r == -2)
                    error = TSSPUnpackError::BadStuffing;
                return r;
            }
            frame.append(char(b));
        }
        return 0;
    };
    if (const int r = take(2); r < 0)
        return r;
    const int len = quint8(frame[2]);
    if (len < kMinLen || len > kMaxLen) {
        error = TSSPUnpackError::BadLength;
        return -2;
    }
    // The whole frame is STX, address, LEN, the counted bytes and two CRC bytes. With LEN 1 that
    // makes 6, of which 3 are already held; the CRC then covers address, LEN and command, also m -
    // 3 bytes.
    const int m = len + 5;
    if (const int r = take(m - 3); r < 0)
        return r;
    const quint16 crc = Crc16(frame.constData() + 1, m - 3);
    if (quint8(frame[m - 2]) != (crc & 0xFF) || quint8(frame[m - 1]) != (crc >> 8)) {
        error = TSSPUnpackError::BadCrc;
        return -2;
    }
    message.Address = 0;
    message.SeqFlag = (quint8(frame[1]) & kSeqBit) != 0;
    message.Command = quint8(frame[3]);
    message.Data = frame.mid(4, len - 1);
    return pos;
}

} // namespace ssp

TSSPFixedKey TSSPFixedKey::Read(const TMemIniFile &ini)
{
    TSSPFixedKey key;
    auto read = [&](const char *name, quint32 &field) {
        if (!ini.ValueExists(QStringLiteral("SSP"), QLatin1String(name)))
            return;
        if (!ParseUInt32(ini.ReadString(QStringLiteral("SSP"), QLatin1String(name), {}), field))
            PostLog(QStringLiteral("[SSP] Setting SSP/%1 is malformed; the default is used").arg(QLatin1String(name)));
    };
    read("FixedKeyLow", key.Low);
    read("FixedKeyHigh", key.High);
    return key;
}

TSSPFixedKey TSSPFixedKey::Load(const QString &secretsFile)
{
    return Read(SecretsFile::Read(secretsFile, {}, [](const QString &line) { PostLog(QStringLiteral("[SSP] ") + line); }));
}

QString UnpackErrorName(TSSPUnpackError error)
{
    switch (error) {
    case TSSPUnpackError::None: return QStringLiteral("none");
    case TSSPUnpackError::NoStx: return QStringLiteral("no start byte");
    case TSSPUnpackError::BadLength: return QStringLiteral("length out of range");
    case TSSPUnpackError::BadStuffing: return QStringLiteral("start byte not doubled");
    case TSSPUnpackError::BadCrc: return QStringLiteral("bad CRC");
    case TSSPUnpackError::NoKey: return QStringLiteral("encrypted frame without a key");
    case TSSPUnpackError::BadBlockSize: return QStringLiteral("encrypted block of a wrong size");
    case TSSPUnpackError::BadInnerCrc: return QStringLiteral("bad CRC in the encrypted block");
    case TSSPUnpackError::BadInnerLength: return QStringLiteral("bad length in the encrypted block");
    case TSSPUnpackError::BadCount: return QStringLiteral("packet count out of step");
    }
    return QString();
}

TSSPPacker::TSSPPacker(const TSSPFixedKey &fixedKey) : m_fixedKey(fixedKey) {}

int TSSPPacker::GetPacketSize(const TSSPMessage &message) const
{
    return int(message.Data.size()) + ssp::kFrameOverhead;
}

int TSSPPacker::Pack(const TProtocolMessage &record, char *buffer, int bufferSize)
{
    const auto *own = dynamic_cast<const TSSPMessage *>(&record);
    if (!own)
        throw ESSPPacker(QStringLiteral("SSP packer given a foreign message"));
    const TSSPMessage &message = *own;
    std::lock_guard<std::mutex> g(m_lock);
    const bool wrap = m_encrypted.load() && !ssp::IsPlainCommand(message.Command);
    // A repeat goes out as the same packet; only a new command takes the next count.
    const bool repeat = wrap && message.Repeat && m_sentAny;
    TSSPMessage framed;
    if (wrap) {
        if (message.Data.size() > ssp::kMaxCryptData)
            throw ESSPPacker(QStringLiteral("SSP data too long"));
        framed.Address = message.Address;
        framed.SeqFlag = message.SeqFlag;
        framed.Command = ssp::kEncrypted;
        framed.Data = m_cipher.Wrap(repeat ? m_sentCount : m_count, message.Command, message.Data);
    }
    const QByteArray wire = ssp::Stuff(ssp::BuildFrame(wrap ? framed : message));
    if (wire.size() > bufferSize)
        throw ESSPPacker(QStringLiteral("SSP buffer too small for tranfer data"));
    memcpy(buffer, wire.constData(), size_t(wire.size()));
    // Counted only once it is written, so the device's count and ours agree.
    if (wrap && !repeat) {
        m_sentCount = m_count++;
        m_sentAny = true;
    }
    return int(wire.size());
}

int TSSPPacker::Unpack(const char *buffer, int count, std::unique_ptr<TSSPMessage> &message)
{
    std::lock_guard<std::mutex> g(m_lock);
    auto msg = std::make_unique<TSSPMessage>();
    TSSPUnpackError error = TSSPUnpackError::None;
    int result = ssp::Unframe(buffer, count, *msg, error);
    if (result > 0 && msg->Command == ssp::kEncrypted) {
        ssp::TUnwrapError unwrapError = ssp::TUnwrapError::None;
        const auto packet = m_cipher.Unwrap(msg->Data, &unwrapError);
        if (!packet) {
            error = FromUnwrap(unwrapError);
            result = -2;
        } else if (!m_sentAny || packet->Count != m_sentCount + 1) {
            // The device counts the command it took and answers with its new
            // count; any other is the answer to another command, or forged.
            error = TSSPUnpackError::BadCount;
            result = -2;
        } else {
            msg->Command = packet->Command;
            msg->Data = packet->Data;
        }
    }
    m_lastError = error;
    if (result < -1) {
        PostLog(QStringLiteral("UnpackMessage Error, Result: ") +
                QStringLiteral("%1").arg(quint32(result), 2, 16, QChar(u'0')).toUpper() + QStringLiteral(", data: ") +
                TDataConversion::BytesToHex(QByteArray(buffer, count)));
    }
    if (result > 0)
        message = std::move(msg);
    return result;
}

int TSSPPacker::Unpack(const char *buffer, int count, TProtocolMessagePtr &message)
{
    std::unique_ptr<TSSPMessage> own;
    const int result = Unpack(buffer, count, own);
    if (result > 0)
        message = std::move(own);
    return result;
}

void TSSPPacker::SetKey(quint32 keyLow, quint32 keyHigh)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_cipher.SetKey(ssp::TSSPCipher::BuildKey(m_fixedKey.Low, m_fixedKey.High, keyLow, keyHigh));
    // The device counts from 0 again after every key exchange.
    m_count = 0;
    // Until a command is wrapped under the new key, no encrypted reply is accepted, so a leftover
    // answer cannot match an old count.
    m_sentAny = false;
    m_encrypted.store(true);
}

void TSSPPacker::ClearKey()
{
    // Only the flag changes; the key and the last sent count remain, and Unpack needs both for a
    // late encrypted reply.
    m_encrypted.store(false);
}

TSSPUnpackError TSSPPacker::LastError() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_lastError;
}

quint32 TSSPPacker::Count() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_count;
}

quint32 TSSPUtils::BytesToIntLE(const QByteArray &bytes, int n)
{
    if (n > 4 || n > bytes.size())
        return 0;
    quint32 v = 0;
    // Starts at the last byte so that the first ends up lowest: 34 12 with n = 2 gives 0x1234. An
    // n of 0 or less skips the loop and gives 0.
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | quint8(bytes[i]);
    return v;
}

quint32 TSSPUtils::BytesToIntBE(const QByteArray &bytes, int n)
{
    if (n > 4 || n > bytes.size())
        return 0;
    quint32 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | quint8(bytes[i]);
    return v;
}

QString TSSPUtils::BytesToString(const QByteArray &bytes, int n)
{
    if (n < 1 || n > bytes.size())
        return {};
    return TextCodec::FromAnsi(QByteArrayView(bytes.constData(), n));
}

quint16 TSSPUtils::BytesToWord(const QByteArray &bytes)
{
    return bytes.size() < 2 ? 0 : quint16(quint8(bytes[0]) | (quint8(bytes[1]) << 8));
}
