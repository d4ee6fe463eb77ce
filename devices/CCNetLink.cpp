#include "CCNetLink.h"

#include <QtEndian>

namespace ccnet {

quint16 Crc16(const char *data, int size)
{
    quint16 crc = 0;
    for (int i = 0; i < size; ++i) {
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    return crc;
}

namespace {

QByteArray Frame(const QByteArray &body)
{
    QByteArray frame;
    frame.reserve(int(body.size()) + kFrameOverhead);
    frame.append(char(kSync));
    frame.append(char(kAddressValidator));
    frame.append(char(body.size() + kFrameOverhead));
    frame.append(body);
    const quint16 crc = Crc16(frame);
    char crcBytes[2];
    qToLittleEndian(crc, crcBytes);
    frame.append(crcBytes, 2);
    return frame;
}

} // namespace

QByteArray BuildFrame(quint8 command, const QByteArray &data)
{
    return Frame(QByteArray(1, char(command)) + data.left(kMaxTxData));
}

QByteArray BuildReplyFrame(const QByteArray &data)
{
    return Frame(data.left(255 - kFrameOverhead));
}

TFramer::Result TFramer::Push(quint8 byte, qint64 nowMs)
{
    if (!m_inPacket) {
        // A long run of SYNC bytes starts the buffer afresh rather than run past it.
        if (m_count >= int(sizeof m_buffer))
            m_count = 0;
        m_buffer[m_count++] = byte;
        if (byte == kSync)
            return Result::Pending;
        if (byte == kAddressValidator && m_count >= 2 && m_buffer[m_count - 2] == kSync) {
            // The frame is these two bytes on: a stray SYNC before them is no part of it.
            m_buffer[0] = kSync;
            m_buffer[1] = kAddressValidator;
            m_count = 2;
            m_inPacket = true;
            m_packetStart = nowMs;
            return Result::Pending;
        }
        m_count = 0;
        return Result::Pending;
    }
    if (nowMs - m_packetStart > kFrameAgeMs) {
        Reset();
        return Result::Dropped;
    }
    if (m_count >= int(sizeof m_buffer)) {
        Reset();
        return Result::Dropped;
    }
    m_buffer[m_count++] = byte;
    const Result r = Test();
    if (r != Result::Pending)
        Reset();
    return r;
}

TFramer::Result TFramer::Test()
{
    if (m_buffer[0] != kSync || m_buffer[1] != kAddressValidator)
        return Result::Dropped;
    if (m_count < 3)
        return Result::Pending;
    const int lng = m_buffer[2];
    if (lng <= kFrameOverhead)
        return Result::Dropped;
    if (m_count < lng)
        return Result::Pending;
    const char *bytes = reinterpret_cast<const char *>(m_buffer);
    const quint16 crc = qFromLittleEndian<quint16>(m_buffer + lng - 2);
    if (Crc16(bytes, lng - 2) != crc)
        return Result::Dropped;
    m_data = QByteArray(bytes + 3, lng - kFrameOverhead);
    return Result::Frame;
}

void TFramer::EndOfRead()
{
    if (m_inPacket)
        return;
    // A read may end right after a frame's SYNC byte: keep that byte, or the
    // reply whose rest comes with the next read would be lost.
    if (m_count > 0 && m_buffer[m_count - 1] == kSync) {
        m_buffer[0] = kSync;
        m_count = 1;
    } else {
        m_count = 0;
    }
}

void TFramer::Reset()
{
    m_inPacket = false;
    m_count = 0;
}

} // namespace ccnet
