#pragma once
// ccTalk, the serial protocol of coin and note handling equipment: one data
// line shared by the host and its devices, one-byte addresses and headers,
// frames closed by the simple 8-bit checksum. The message record, its packer
// and the link that carries frames between the host and one device.
#include "Exceptions.h"
#include "ThreadedRS232Connection.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>

/// A text that is not a decimal integer.
TERVANE_EXCEPTION(EConvertError, Exception)

namespace cctalk {

// Offsets of the standard frame: destination, data length, source, header,
// the data, then the checksum.
constexpr int kDestinationAt = 0;
constexpr int kLengthAt = 1;
constexpr int kSourceAt = 2;
constexpr int kHeaderAt = 3;
constexpr int kDataAt = 4;
/// Destination, length, source and header in front of the data, the checksum behind it.
constexpr int kFrameOverhead = 5;
/// The frame size is kept in one byte.
constexpr int kMaxFrame = 255;
constexpr int kMaxData = kMaxFrame - kFrameOverhead;

/// 0 minus the sum of the first Count bytes, modulo 256: the byte that makes a frame sum to 0.
quint8 Checksum(const char *bytes, int count);

} // namespace cctalk

/// One ccTalk frame in either direction.
struct TccTalkMessage : TProtocolMessage {
    TccTalkMessage() = default;
    TccTalkMessage(quint8 source, quint8 destination, quint8 header, QByteArray data = {})
        : Source(source), Destination(destination), Header(header), Data(std::move(data)) {}

    quint8 Source = 0;
    quint8 Destination = 0;
    /// The command code of a request, 0 in a device's reply.
    quint8 Header = 0;
    /// 0 to cctalk::kMaxData bytes.
    QByteArray Data;
};

/// The framing of the ccTalk link; runs on the link's thread and keeps no state.
class TccTalkPacker : public ICustomPacket {
public:
    static quint8 Checksum(const char *bytes, int count) { return cctalk::Checksum(bytes, count); }

    /// Data length + 5.
    int GetPacketSize(const TccTalkMessage &message) const;
    /// Writes the frame and gives its size; more than 250 data bytes, or a
    /// buffer too small for the frame, raise EConnectionError and write nothing.
    int Pack(const TccTalkMessage &message, char *buffer, int bufferSize);
    int Pack(const TProtocolMessage &message, char *buffer, int bufferSize) override;
    /// -1 incomplete, -2 invalid (written to the day log), or the size of the
    /// frame at the start of Buffer with its record in Message. The first byte
    /// held is always taken as a destination.
    int Unpack(const char *buffer, int count, std::unique_ptr<TccTalkMessage> &message);
    int Unpack(const char *buffer, int count, TProtocolMessagePtr &message) override;
};

/// The ccTalk link: carries a device's requests and hands back only the
/// frames addressed to the sender of the last request. On the single data
/// line every request also comes back to the host's receiver; that echo is
/// addressed to the device and so never reaches OnPacket.
class TTestThreadedConnection : public TRS232ThreadedConnection {
public:
    TTestThreadedConnection();

    /// Keeps a copy as LastRequest and hands another to the serial thread; gives 0.
    int Send(const TccTalkMessage &message);
    /// The request most recently given to Send; a reply does not clear it.
    const TccTalkMessage &LastRequest() const { return m_lastRequest; }

    /// Each accepted reply, on the owner thread; the message is valid only during the call.
    std::function<void(TTestThreadedConnection *sender, const TccTalkMessage *message)> OnPacket;

protected:
    /// Replaces the base operation: LastMessage stays unset.
    void DoPacket(const TProtocolMessage &message) override;

private:
    TccTalkMessage m_lastRequest;
};

/// The Count bytes at Offset of Buffer read as a decimal integer (an optional
/// sign, then digits). Raises EConvertError for any other text, for a value
/// beyond 32 bits and for a range outside Buffer.
int DigitsToInt(const QByteArray &buffer, int offset, int count);
