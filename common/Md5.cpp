#include "Md5.h"

#include <openssl/evp.h>

namespace {
// Fetched once: looking the algorithm up by name for every digest costs more
// than the digest of a small packet.
const EVP_MD *Md5Algorithm()
{
    static EVP_MD *md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}
} // namespace

TMd5::TMd5() : m_ctx(EVP_MD_CTX_new()) { Reset(); }

TMd5::~TMd5() { EVP_MD_CTX_free(m_ctx); }

bool TMd5::Reset()
{
    m_ok = m_ctx && Md5Algorithm() && EVP_DigestInit_ex(m_ctx, Md5Algorithm(), nullptr) == 1;
    return m_ok;
}

bool TMd5::Add(const void *data, size_t size)
{
    m_ok = m_ok && EVP_DigestUpdate(m_ctx, data, size) == 1;
    return m_ok;
}

bool TMd5::Add(QByteArrayView bytes) { return Add(bytes.data(), size_t(bytes.size())); }

bool TMd5::Final(unsigned char digest[DigestSize])
{
    unsigned int length = 0;
    const bool ok = m_ok && EVP_DigestFinal_ex(m_ctx, digest, &length) == 1 && length == DigestSize;
    m_ok = false;
    return ok;
}

QByteArray TMd5::Final()
{
    QByteArray digest(DigestSize, Qt::Uninitialized);
    if (!Final(reinterpret_cast<unsigned char *>(digest.data())))
        return {};
    return digest;
}

QByteArray TMd5::Of(QByteArrayView bytes)
{
    TMd5 md5;
    md5.Add(bytes);
    return md5.Final();
}
