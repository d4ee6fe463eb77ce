/*
 * Builds the requests sent to a dispenser and judges the bytes that come back. BuildHostFrame
 * closes a request with the Bcc check byte, CheckReply can be asked again as a reply grows, and
 * the decoders then pick counts out by position. Nothing here keeps state between calls.
 */
#include "PuloonProtocol.h"

namespace puloon {

quint8 Bcc(const QByteArray &bytes)
{
    quint8 bcc = 0;
    for (char c : bytes)
        bcc ^= quint8(c);
    return bcc;
}

QByteArray BuildHostFrame(quint8 deviceId, quint8 command, const QByteArray &data)
{
    QByteArray frame;
    frame.reserve(HostFrameOverhead + data.size());
    frame.append(char(EOT)).append(char(deviceId)).append(char(STX)).append(char(command));
    frame.append(data).append(char(ETX));
    // The check byte is computed before it is appended, so it covers everything from EOT to ETX.
    frame.append(char(Bcc(frame)));
    return frame;
}

TReplyCheck CheckReply(const QByteArray &held, quint8 deviceId, int expectedLength)
{
    const int k = int(held.size());
    if (k == 0)
        return TReplyCheck::Incomplete;
    if (quint8(held[0]) != SOH)
        return TReplyCheck::Corrupted;
    // Each header byte is tested as soon as it is held, so a wrong start is refused without
    // waiting for the rest.
    if (k >= 2 && quint8(held[1]) != deviceId)
        return TReplyCheck::Corrupted;
    if (k >= 3 && quint8(held[2]) != STX)
        return TReplyCheck::Corrupted;
    if (k < 4)
        return TReplyCheck::Incomplete;
    // A length of 4 or less leaves no room for a check byte; the 0 of an unknown command ends
    // here.
    if (expectedLength <= ReplyCommandPos + 1)
        return TReplyCheck::Corrupted;
    if (k < expectedLength)
        return TReplyCheck::Incomplete;
    // One byte too many is refused as well, even when the frame in front of it is good.
    if (k == expectedLength && Bcc(held.left(k - 1)) == quint8(held[k - 1]))
        return TReplyCheck::Complete;
    return TReplyCheck::Corrupted;
}

QByteArray EncodeDigits(int count)
{
    const int c = qBound(0, count, 99);
    QByteArray digits;
    digits.append(char('0' + c / 10)).append(char('0' + c % 10));
    return digits;
}

bool DecodeDigits(const QByteArray &reply, int pos, quint8 &count)
{
    if (pos < 0 || pos + 1 >= reply.size())
        return false;
    const char tens = reply[pos];
    const char ones = reply[pos + 1];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9')
        return false;
    count = quint8((tens - '0') * 10 + (ones - '0'));
    return true;
}

// The clamp at 223 keeps the sum within a byte; a count of 5 travels as 0x25.
quint8 EncodeOffset(int count) { return quint8(qBound(0, count, 0xFF - EcdmCountOffset) + EcdmCountOffset); }

bool DecodeOffset(const QByteArray &reply, int pos, quint8 &count)
{
    if (pos < 0 || pos >= reply.size() || quint8(reply[pos]) < EcdmCountOffset)
        return false;
    count = quint8(quint8(reply[pos]) - EcdmCountOffset);
    return true;
}

quint8 ByteAt(const QByteArray &bytes, int pos)
{
    return pos >= 0 && pos < bytes.size() ? quint8(bytes[pos]) : 0;
}

} // namespace puloon
