/*
 * Builds and checks ccTalk frames for the serial link, and reads decimal numbers out of reply
 * data. The packer's typed Pack and Unpack do the work, while the overloads on the protocol base
 * class adapt them to the link, which calls them on the serial thread. The connection remembers
 * its last request on the owner thread and uses that request's source address to pick out the
 * replies meant for it.
 */
#include "ccTalk.h"

#include "ErrorHandling.h"

#include <cstring>

namespace {

/// At most this many of the dropped bytes are written out: noise on the line
/// can fill the whole receive buffer.
constexpr int kLoggedBytes = 64;

// Logs the full count but at most 64 bytes: 200 dropped bytes show the first 64 and an ellipsis.
void LogRefused(const QString &why, const char *buffer, int count)
{
    if (!FileLog)
        return;
    QString text = QStringLiteral("[ccTalk] ") + why + QStringLiteral(", ") + QString::number(count)
                   + QStringLiteral(" bytes dropped: ")
                   + TDataConversion::BytesToHex(QByteArray(buffer, qMin(count, kLoggedBytes)));
    if (count > kLoggedBytes)
        text += QStringLiteral(" ...");
    FileLog->Post(text);
}

} // namespace

// Gives the byte that brings the sum to 0 modulo 256. For 2, 0, 1, 254 the sum 257 wraps to 1 and
// the result is 255. Run over a whole intact frame, checksum included, it gives 0.
quint8 cctalk::Checksum(const char *bytes, int count)
{
    quint8 sum = 0;
    for (int i = 0; i < count; ++i)
        sum = quint8(sum + quint8(bytes[i]));
    return quint8(0 - sum);
}

int TccTalkPacker::GetPacketSize(const TccTalkMessage &message) const
{
    return int(message.Data.size()) + cctalk::kFrameOverhead;
}

int TccTalkPacker::Pack(const TccTalkMessage &message, char *buffer, int bufferSize)
{
    const int n = int(message.Data.size());
    // Checked before the first byte is written. The link catches the exception, logs it and sends
    // nothing.
    if (n > cctalk::kMaxData || bufferSize < n + cctalk::kFrameOverhead)
        throw EConnectionError(QStringLiteral("ccTalk data too long"));
    buffer[cctalk::kDestinationAt] = char(message.Destination);
    // Counts the data bytes alone, without the frame overhead.
    buffer[cctalk::kLengthAt] = char(n);
    buffer[cctalk::kSourceAt] = char(message.Source);
    buffer[cctalk::kHeaderAt] = char(message.Header);
    if (n > 0)
        std::memcpy(buffer + cctalk::kDataAt, message.Data.constData(), size_t(n));
    const int body = cctalk::kDataAt + n;
    buffer[body] = char(Checksum(buffer, body));
    return n + cctalk::kFrameOverhead;
}

int TccTalkPacker::Pack(const TProtocolMessage &message, char *buffer, int bufferSize)
{
    const auto *m = dynamic_cast<const TccTalkMessage *>(&message);
    if (!m)
        throw EConnectionError(QStringLiteral("Not a ccTalk message"));
    return Pack(*m, buffer, bufferSize);
}

int TccTalkPacker::Unpack(const char *buffer, int count, std::unique_ptr<TccTalkMessage> &message)
{
    if (count < cctalk::kLengthAt + 1)
        return -1;
    // Read as unsigned: where char is signed, a length of 200 would otherwise come out as -56.
    const int n = quint8(buffer[cctalk::kLengthAt]);
    // A length the packer itself could never write is refused before it sizes anything.
    if (n > cctalk::kMaxData) {
        LogRefused(QStringLiteral("Data length ") + QString::number(n) + QStringLiteral(" beyond a frame"), buffer, count);
        return -2;
    }
    const int size = n + cctalk::kFrameOverhead;
    // The link's packet time-out limits this wait if the length byte was garbled.
    if (count < size)
        return -1;
    if (Checksum(buffer, size) != 0) {
        LogRefused(QStringLiteral("Checksum error"), buffer, count);
        return -2;
    }
    // QByteArray copies the data, which the record needs because the link reuses the buffer right
    // after.
    message = std::make_unique<TccTalkMessage>(quint8(buffer[cctalk::kSourceAt]), quint8(buffer[cctalk::kDestinationAt]),
                                               quint8(buffer[cctalk::kHeaderAt]),
                                               QByteArray(buffer + cctalk::kDataAt, n));
    return size;
}

int TccTalkPacker::Unpack(const char *buffer, int count, TProtocolMessagePtr &message)
{
    std::unique_ptr<TccTalkMessage> m;
    const int n = Unpack(buffer, count, m);
    // The record is handed over on success alone, matching the link's demand for one with every
    // positive size.
    if (n > 0)
        message = std::move(m);
    return n;
}

TTestThreadedConnection::TTestThreadedConnection()
    : TRS232ThreadedConnection(std::make_unique<TccTalkPacker>(), QStringLiteral("TTestThreadedConnection"))
{
}

// The 0 means queued, not written. A new request replaces the remembered one, so replies are
// matched against the latest source address.
int TTestThreadedConnection::Send(const TccTalkMessage &message)
{
    m_lastRequest = message;
    TRS232ThreadedConnection::Send(std::make_unique<TccTalkMessage>(message));
    return 0;
}

// For a request from 1 to 2, the echo is addressed to 2 and ignored, while the reply is addressed
// to 1 and accepted.
void TTestThreadedConnection::DoPacket(const TProtocolMessage &message)
{
    const auto *reply = dynamic_cast<const TccTalkMessage *>(&message);
    // The echo of our own request, or a frame for another device: the answer time-out keeps running.
    if (!reply || reply->Destination != m_lastRequest.Source)
        return;
    // Must come before OnPacket: a handler may send the next request, and marking afterwards would
    // turn its esWaiting into esAnswered.
    SetAnswered();
    if (OnPacket)
        OnPacket(this, reply);
}

int DigitsToInt(const QByteArray &buffer, int offset, int count)
{
    // Compares by subtraction because offset + count could overflow. Offset 3 with count 2 in 4
    // bytes throws, since 2 exceeds 1.
    if (offset < 0 || count < 0 || offset > buffer.size() || count > buffer.size() - offset)
        throw EConvertError(QStringLiteral("Digits at ") + QString::number(offset) + QStringLiteral(", ")
                            + QString::number(count) + QStringLiteral(" bytes, outside a reply of ")
                            + QString::number(buffer.size()));
    const QByteArray text = buffer.mid(offset, count);
    int digitsFrom = (!text.isEmpty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    // Empty text or a lone sign fails here. The digit check then refuses a leading space, which
    // toInt would skip.
    bool ok = text.size() > digitsFrom;
    for (int i = digitsFrom; ok && i < text.size(); ++i)
        ok = text[i] >= '0' && text[i] <= '9';
    int value = 0;
    // Digits can still overflow: "9999999999" passes the loop, but toInt clears ok and the
    // function throws.
    if (ok)
        value = text.toInt(&ok, 10);
    if (!ok)
        throw EConvertError(QStringLiteral("'") + QString::fromLatin1(text) + QStringLiteral("' is not a valid integer value"));
    return value;
}
