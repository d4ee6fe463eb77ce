#pragma once
// The program's one MD5, through libcrypto: server file lists, the upload
// header, the packet layer's frame keys and the MD5 texts of the protocol.
// A context is made once and reused, and the steps are inline, so the packet
// layer's per-frame key costs no more than calling libcrypto itself.
#include <QByteArray>
#include <QByteArrayView>

#include <openssl/evp.h>

class TMd5 {
public:
    static constexpr int DigestSize = 16;

    TMd5() : m_ctx(EVP_MD_CTX_new()) { Reset(); }
    ~TMd5() { EVP_MD_CTX_free(m_ctx); }
    TMd5(const TMd5 &) = delete;
    TMd5 &operator=(const TMd5 &) = delete;

    /// Starts a new digest. Every step is false on a fault of the library,
    /// and the digest is then unusable until the next Reset.
    bool Reset()
    {
        m_ok = m_ctx && m_md && EVP_DigestInit_ex(m_ctx, m_md, nullptr) == 1;
        return m_ok;
    }
    bool Add(const void *data, size_t size)
    {
        m_ok = m_ok && EVP_DigestUpdate(m_ctx, data, size) == 1;
        return m_ok;
    }
    bool Add(QByteArrayView bytes) { return Add(bytes.data(), size_t(bytes.size())); }
    /// Writes the 16 bytes of the digest.
    bool Final(unsigned char digest[DigestSize])
    {
        unsigned int length = 0;
        const bool ok = m_ok && EVP_DigestFinal_ex(m_ctx, digest, &length) == 1 && length == DigestSize;
        m_ok = false;
        return ok;
    }
    /// The 16 bytes of the digest, empty on a fault.
    QByteArray Final();

    /// The 16 bytes of the MD5 of Bytes, empty on a fault.
    static QByteArray Of(QByteArrayView bytes);

private:
    /// Fetched once for the program: looking the algorithm up by name for
    /// every digest costs more than the digest of a small packet.
    static const EVP_MD *Algorithm();

    EVP_MD_CTX *m_ctx;
    const EVP_MD *m_md = Algorithm();
    bool m_ok = false;
};
