#pragma once
// The encrypted packet of eSSP: an AES-128 key built from the fixed half that
// the device holds and the half negotiated by the key exchange, and the block
// that carries one command or reply under it (length, packet count, inner
// command or status, data, zero padding, CRC), encrypted in ECB mode.
#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace ssp {

/// Length byte, four count bytes and the inner command before the data; CRC after it.
constexpr int kCryptHeader = 6;
constexpr int kCryptOverhead = kCryptHeader + 2;
constexpr int kCryptBlock = 16;
/// The biggest block, so that the outer frame stays within its 255 bytes.
constexpr int kMaxCryptPacket = 240;
/// The most data one wrapped command can carry.
constexpr int kMaxCryptData = kMaxCryptPacket - kCryptOverhead;

/// Why a received block was refused.
enum class TUnwrapError { None, NoKey, BadBlockSize, BadCrc, BadLength };

/// One unwrapped packet.
struct TSSPPlainPacket {
    quint32 Count = 0;
    quint8 Command = 0;
    QByteArray Data;
};

/// AES-128 in ECB mode over whole 16-byte blocks.
class TSSPCipher {
public:
    TSSPCipher();
    ~TSSPCipher();
    TSSPCipher(const TSSPCipher &) = delete;
    TSSPCipher &operator=(const TSSPCipher &) = delete;

    /// The 16-byte key: FixedLow, FixedHigh, KeyLow, KeyHigh, each little-endian.
    static QByteArray BuildKey(quint32 fixedLow, quint32 fixedHigh, quint32 keyLow, quint32 keyHigh);
    void SetKey(const QByteArray &key16);
    bool HasKey() const { return m_hasKey; }
    /// Data must be a whole number of blocks; the result has its size.
    QByteArray Encrypt(const QByteArray &data) const;
    QByteArray Decrypt(const QByteArray &data) const;

    /// The encrypted block of one command; Data longer than kMaxCryptData raises ESSPPacker.
    QByteArray Wrap(quint32 count, quint8 command, const QByteArray &data) const;
    /// The packet of a received block, or nothing with the reason in Error.
    std::optional<TSSPPlainPacket> Unwrap(const QByteArray &block, TUnwrapError *error = nullptr) const;

private:
    QByteArray Run(const QByteArray &data, bool encrypt) const;
    unsigned char m_key[16] = {};
    bool m_hasKey = false;
};

} // namespace ssp
