#pragma once
// The program's one MD5, through libcrypto: server file lists, the upload
// header, the packet layer's frame keys and the MD5 texts of the protocol.
// A context is made once and reused, so the packet layer's per-frame key
// costs no allocation.
#include <QByteArray>
#include <QByteArrayView>

struct evp_md_ctx_st;

class TMd5 {
public:
    static constexpr int DigestSize = 16;

    TMd5();
    ~TMd5();
    TMd5(const TMd5 &) = delete;
    TMd5 &operator=(const TMd5 &) = delete;

    /// Starts a new digest. Every step is false on a fault of the library,
    /// and the digest is then unusable until the next Reset.
    bool Reset();
    bool Add(QByteArrayView bytes);
    bool Add(const void *data, size_t size);
    /// Writes the 16 bytes of the digest.
    bool Final(unsigned char digest[DigestSize]);
    /// The 16 bytes of the digest, empty on a fault.
    QByteArray Final();

    /// The 16 bytes of the MD5 of Bytes, empty on a fault.
    static QByteArray Of(QByteArrayView bytes);

private:
    evp_md_ctx_st *m_ctx;
    bool m_ok = false;
};
