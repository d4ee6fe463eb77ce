/*
 * Lays out, encrypts and opens eSSP packets under a 16-byte AES key. SetKey has to come first;
 * then Wrap packs one command into whole blocks, adds the CRC and encrypts, and Unwrap decrypts a
 * block and checks it before giving out its fields. Both pass through Run, which drives OpenSSL.
 * Misuse and cipher failures throw ESSPPacker, while a received block that fails a check gives an
 * empty optional and a reason.
 */
#include "SSPCipher.h"

#include "SSP.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace ssp {

namespace {

void PutLE32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

} // namespace

TSSPCipher::TSSPCipher() = default;

TSSPCipher::~TSSPCipher()
{
    // A plain memset here could be dropped as a dead store, leaving the key in freed memory.
    OPENSSL_cleanse(m_key, sizeof m_key);
}

QByteArray TSSPCipher::BuildKey(quint32 fixedLow, quint32 fixedHigh, quint32 keyLow, quint32 keyHigh)
{
    QByteArray key;
    key.reserve(16);
    PutLE32(key, fixedLow);
    PutLE32(key, fixedHigh);
    PutLE32(key, keyLow);
    PutLE32(key, keyHigh);
    return key;
}

void TSSPCipher::SetKey(const QByteArray &key16)
{
    if (key16.size() != 16)
        throw ESSPPacker(QStringLiteral("SSP key must be 16 bytes"));
    memcpy(m_key, key16.constData(), 16);
    m_hasKey = true;
}

QByteArray TSSPCipher::Run(const QByteArray &data, bool encrypt) const
{
    if (!m_hasKey || data.size() % kCryptBlock != 0)
        throw ESSPPacker(QStringLiteral("SSP cipher not ready"));
    QByteArray out(data.size(), '\0');
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0;
    int tail = 0;
    // ECB takes no IV, hence the null. Padding is switched off because the output must keep the
    // input's size; with it on, encrypting 16 bytes would give 32.
    const bool ok = ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, m_key, nullptr, encrypt ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
                    EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &n,
                                     reinterpret_cast<const unsigned char *>(data.constData()), int(data.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + n, &tail) == 1;
    if (!ok || n + tail != data.size())
        throw ESSPPacker(QStringLiteral("SSP cipher failed"));
    return out;
}

QByteArray TSSPCipher::Encrypt(const QByteArray &data) const { return Run(data, true); }

QByteArray TSSPCipher::Decrypt(const QByteArray &data) const { return Run(data, false); }

QByteArray TSSPCipher::Wrap(quint32 count, quint8 command, const QByteArray &data) const
{
    if (data.size() > kMaxCryptData)
        throw ESSPPacker(QStringLiteral("SSP data too long"));
    // Rounds up to whole blocks: 8 data bytes need 16 and fill one block, 9 need 17 and take 32,
    // of which 15 are zero padding.
    const int size = int((data.size() + kCryptOverhead + kCryptBlock - 1) / kCryptBlock * kCryptBlock);
    QByteArray block;
    block.reserve(size);
    block.append(char(data.size() + 1));
    PutLE32(block, count);
    block.append(char(command));
    block.append(data);
    block.append(QByteArray(size - 2 - block.size(), '\0'));
    // The CRC covers the padding too, so it has to be taken after the zeros are in.
    const quint16 crc = Crc16(block);
    block.append(char(crc & 0xFF));
    block.append(char(crc >> 8));
    return Encrypt(block);
}

std::optional<TSSPPlainPacket> TSSPCipher::Unwrap(const QByteArray &block, TUnwrapError *error) const
{
    auto fail = [&](TUnwrapError e) {
        if (error)
            *error = e;
        return std::optional<TSSPPlainPacket>();
    };
    if (!m_hasKey)
        return fail(TUnwrapError::NoKey);
    // Must precede the decryption: Run throws on a partial block, and an empty one would make the
    // CRC offsets negative.
    if (block.isEmpty() || block.size() % kCryptBlock != 0 || block.size() > kMaxCryptPacket)
        return fail(TUnwrapError::BadBlockSize);
    const QByteArray plain = Decrypt(block);
    const int d = int(plain.size());
    const quint16 crc = Crc16(plain.constData(), d - 2);
    if (quint8(plain[d - 2]) != (crc & 0xFF) || quint8(plain[d - 1]) != (crc >> 8))
        return fail(TUnwrapError::BadCrc);
    // eLEN counts the inner status and sizes the data; it must stay inside the block.
    const int eLen = quint8(plain[0]);
    // In a 16-byte block the limit is 9, the status plus 8 data bytes, which end just before the
    // CRC.
    if (eLen < 1 || eLen > d - (kCryptOverhead - 1))
        return fail(TUnwrapError::BadLength);
    TSSPPlainPacket packet;
    for (int i = 4; i >= 1; --i)
        packet.Count = (packet.Count << 8) | quint8(plain[i]);
    packet.Command = quint8(plain[5]);
    packet.Data = plain.mid(kCryptHeader, eLen - 1);
    if (error)
        *error = TUnwrapError::None;
    return packet;
}

} // namespace ssp
