#pragma once
// CCNET, CashCode's serial master-slave protocol: frames, their CRC and the
// cutting of the received byte stream into frames. The port and the timers
// belong to the driver; this unit only knows bytes.
#include <QByteArray>
#include <QtGlobal>

namespace ccnet {

constexpr quint8 kSync = 0x02;
constexpr quint8 kAddressValidator = 0x03;
/// SYNC, ADR, LNG before the body and the two CRC bytes after it.
constexpr int kFrameOverhead = 5;
/// The driver never sends more data than this.
constexpr int kMaxTxData = 248;
/// A frame older than this from its first two bytes is dropped.
constexpr int kFrameAgeMs = 200;
constexpr int kReplyTimeoutMs = 200;
constexpr int kPollIntervalMs = 100;

// Commands (device acknowledgements are the one-byte replies kAck and kNak).
constexpr quint8 kAck = 0x00;
constexpr quint8 kNak = 0xFF;
constexpr quint8 kReset = 0x30;
constexpr quint8 kGetStatus = 0x31;
constexpr quint8 kPoll = 0x33;
constexpr quint8 kEnableBillTypes = 0x34;
constexpr quint8 kStack = 0x35;
constexpr quint8 kReturn = 0x36;
constexpr quint8 kIdentification = 0x37;
constexpr quint8 kHold = 0x38;
constexpr quint8 kGetBillTable = 0x41;

/// Poll states of the device (the first byte of a poll reply; the second
/// byte, where there is one, says more).
enum : quint8 {
    stPowerUp = 0x10,
    stPowerUpBillInValidator = 0x11,
    stPowerUpBillInStacker = 0x12,
    stInitialize = 0x13,
    stIdling = 0x14,
    stAccepting = 0x15,
    stStacking = 0x17,
    stReturning = 0x18,
    stDisabled = 0x19,
    stHolding = 0x1A,
    stBusy = 0x1B,
    stRejecting = 0x1C,
    stIllegalCommand = 0x30,
    stCassetteFull = 0x41,
    stCassetteOut = 0x42,
    stJammed = 0x43,
    stCassetteJammed = 0x44,
    stCheated = 0x45,
    stPause = 0x46,
    stFailure = 0x47,
    stEscrow = 0x80,
    stStacked = 0x81,
    stReturned = 0x82,
};

// Reply lengths the driver relies on.
constexpr int kStatusReplySize = 6;
constexpr int kIdentReplySize = 34;
constexpr int kBillTypes = 24;
constexpr int kBillTableEntrySize = 5;
constexpr int kBillTableReplySize = kBillTypes * kBillTableEntrySize;

/// CRC-16 with the reflected polynomial 0x8408, initial value 0, no final XOR.
quint16 Crc16(const char *data, int size);
inline quint16 Crc16(const QByteArray &data) { return Crc16(data.constData(), int(data.size())); }

/// SYNC, ADR, LNG, Command, Data, CRC low byte first. Data above kMaxTxData is cut.
QByteArray BuildFrame(quint8 command, const QByteArray &data = {});
/// A device frame with Data as its body (device frames carry no command).
QByteArray BuildReplyFrame(const QByteArray &data);

/// Cuts received bytes into frames. Every byte passes Push with the time of
/// its arrival; a valid frame gives Frame and its body through Data().
class TFramer {
public:
    enum class Result { Pending, Frame, Dropped };

    Result Push(quint8 byte, qint64 nowMs);
    /// After the last byte of a read: bytes held outside a frame are dropped,
    /// all but a last SYNC byte, which may begin a frame that the next read completes.
    void EndOfRead();
    /// Leaves a begun frame and drops everything held.
    void Reset();
    bool InPacket() const { return m_inPacket; }
    int Count() const { return m_count; }
    /// The body of the last valid frame.
    const QByteArray &Data() const { return m_data; }

private:
    Result Test();
    quint8 m_buffer[256] = {};
    int m_count = 0;
    bool m_inPacket = false;
    qint64 m_packetStart = 0;
    QByteArray m_data;
};

} // namespace ccnet
