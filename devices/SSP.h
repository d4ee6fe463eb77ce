#pragma once
// eSSP, ITL's serial protocol of the NV200 validator and its Smart Payout
// recycler: frames (STX, sequence/address, length, command, data, CRC-16,
// 0x7F doubled after the start), the packer that turns messages into frames
// and received bytes back into messages, wrapping commands into the encrypted
// packet once a key is installed, and the byte readers of reply data.
// The packer knows only bytes; the port and its thread belong to the link.
#include "Exceptions.h"
#include "SSPCipher.h"
#include "ThreadedRS232Connection.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>

class TMemIniFile;

/// Framing errors of the packer: a message that cannot be framed.
TERVANE_EXCEPTION(ESSPPacker, EConnectionError)

namespace ssp {

constexpr quint8 kStx = 0x7F;
constexpr quint8 kSeqBit = 0x80;
constexpr quint8 kAddressMask = 0x7F;
/// STX, sequence/address, LEN and command before the data, two CRC bytes after it.
constexpr int kFrameOverhead = 6;
/// An unstuffed frame stays below this size.
constexpr int kFrameLimit = 256;
constexpr int kMaxData = kFrameLimit - 1 - kFrameOverhead;
/// LEN counts the command byte and the data.
constexpr int kMinLen = 1;
constexpr int kMaxLen = kMaxData + 1;
constexpr int kCrcInit = 0xFFFF;
constexpr int kCrcPolynomial = 0x8005;
/// The longest stuffed frame: every byte after STX doubled. A buffer of only
/// kFrameLimit bytes refuses some long frames, depending on their CRC and,
/// when encrypted, on the key, so Pack should be given this much.
constexpr int kTxBufferSize = 2 * (kFrameLimit - 1) - 1;

// Commands the framing itself needs to know.
constexpr quint8 kReset = 0x01;
constexpr quint8 kHostProtocolVersion = 0x06;
constexpr quint8 kSync = 0x11;
constexpr quint8 kSetGenerator = 0x4A;
constexpr quint8 kSetModulus = 0x4B;
constexpr quint8 kRequestKeyExchange = 0x4C;
/// Command and status byte of the encrypted packet.
constexpr quint8 kEncrypted = 0x7E;
constexpr quint8 kStatusOk = 0xF0;

/// The fixed half of the AES key by the device makers' factory setting;
/// installations whose devices hold another one set it (see TSSPFixedKey).
constexpr quint32 kDefaultFixedKeyLow = 0x01234567;
constexpr quint32 kDefaultFixedKeyHigh = 0x01234567;

/// CRC-16, polynomial 0x8005 not reflected, initial value 0xFFFF, no final XOR.
quint16 Crc16(const char *data, int size);
inline quint16 Crc16(const QByteArray &data) { return Crc16(data.constData(), int(data.size())); }

/// Commands that always travel in plain frames.
bool IsPlainCommand(quint8 command);

} // namespace ssp

/// One eSSP message in either direction; the record the link carries.
struct TSSPMessage : TProtocolMessage {
    TSSPMessage(quint8 address = 0, bool seqFlag = false, quint8 command = 0, QByteArray data = {})
        : Address(address), SeqFlag(seqFlag), Command(command), Data(std::move(data)) {}

    /// Slave address (0 to 127) of a command; 0 in received messages.
    quint8 Address = 0;
    /// Of a reply: the flag of the frame, also when it came encrypted.
    bool SeqFlag = false;
    /// Command code of a command, status code of a reply.
    quint8 Command = 0;
    /// Without the command or status byte.
    QByteArray Data;
    /// A command sent again because its answer did not come: a wrapped one
    /// keeps the packet count it first went out with, so the device can tell
    /// the repeat from a new command.
    bool Repeat = false;
};

/// The fixed half of the AES key, a setting that must match the device.
struct TSSPFixedKey {
    quint32 Low = ssp::kDefaultFixedKeyLow;
    quint32 High = ssp::kDefaultFixedKeyHigh;

    /// "FixedKeyLow" and "FixedKeyHigh" of section "SSP" (decimal, or hexadecimal
    /// after "$" or "0x"); an absent or malformed value keeps its default, and a
    /// malformed one is written to the day log by name, never by value.
    static TSSPFixedKey Read(const TMemIniFile &ini);
    /// The same from the secrets file (SecretsFile.h); a missing file gives the defaults.
    static TSSPFixedKey Load(const QString &secretsFile);
};

/// Why the last Unpack refused its bytes.
enum class TSSPUnpackError { None, NoStx, BadLength, BadStuffing, BadCrc, NoKey, BadBlockSize, BadInnerCrc, BadInnerLength, BadCount };

/// Text of an unpack error for the log.
QString UnpackErrorName(TSSPUnpackError error);

namespace ssp {

/// The unstuffed frame of Message; more than kMaxData bytes of data raise ESSPPacker.
QByteArray BuildFrame(const TSSPMessage &message);
/// Every 0x7F after the first byte doubled.
QByteArray Stuff(const QByteArray &frame);

/// Cuts one plain frame from the start of Buffer: -2 invalid (Error says why),
/// -1 incomplete, n >= 1 the frame took the first n bytes (stuffing included).
/// The message's status 0x7E is left for the caller to unwrap.
int Unframe(const char *buffer, int count, TSSPMessage &message, TSSPUnpackError &error);

} // namespace ssp

/// The host's packer of the eSSP link. Pack and Unpack run on the link's thread,
/// the key operations on the owner's; the key, the flag and the count are shared under a lock.
class TSSPPacker : public ICustomPacket {
public:
    explicit TSSPPacker(const TSSPFixedKey &fixedKey = {});

    /// Data length + 6, the unstuffed frame size.
    int GetPacketSize(const TSSPMessage &message) const;
    /// Writes the stuffed frame of a TSSPMessage into Buffer and gives its
    /// size. While encrypted, all but reset, host protocol version and SYNC
    /// are wrapped first. Raises ESSPPacker and writes nothing when the frame
    /// is too long or does not fit, or the record is no eSSP message.
    int Pack(const TProtocolMessage &message, char *buffer, int bufferSize) override;
    /// -2 invalid (logged), -1 incomplete, n >= 1 a frame took the first n bytes
    /// and Message holds it, unwrapped when it came encrypted. An encrypted
    /// reply must carry the count of the command it answers plus one, which
    /// is how the device counts.
    int Unpack(const char *buffer, int count, std::unique_ptr<TSSPMessage> &message);
    /// The link's form of Unpack: Message becomes a TSSPMessage.
    int Unpack(const char *buffer, int count, TProtocolMessagePtr &message) override;
    TSSPUnpackError LastError() const;

    /// Installs the negotiated key, switches encryption on and starts the packet count again.
    void SetKey(quint32 keyLow, quint32 keyHigh);
    /// Later commands go out in plain frames; the key stays for replies still to come.
    void ClearKey();
    bool IsEncrypted() const { return m_encrypted.load(); }
    /// The count the next wrapped command will carry.
    quint32 Count() const;

private:
    TSSPFixedKey m_fixedKey;
    mutable std::mutex m_lock;
    ssp::TSSPCipher m_cipher;
    std::atomic<bool> m_encrypted{false};
    quint32 m_count = 0;
    /// The count of the last wrapped command, which its encrypted reply must carry.
    quint32 m_sentCount = 0;
    bool m_sentAny = false;
    TSSPUnpackError m_lastError = TSSPUnpackError::None;
};

/// Readers of numbers and texts in reply data.
class TSSPUtils {
public:
    /// The first N (at most 4) bytes, little-endian; 0 when N is above 4 or beyond the data.
    static quint32 BytesToIntLE(const QByteArray &bytes, int n);
    /// The same, big-endian.
    static quint32 BytesToIntBE(const QByteArray &bytes, int n);
    /// The first N bytes as Windows-1251 text; empty when N < 1 or beyond the data.
    static QString BytesToString(const QByteArray &bytes, int n);
    /// The first two bytes, little-endian; 0 when there are fewer.
    static quint16 BytesToWord(const QByteArray &bytes);
};
