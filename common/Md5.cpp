#include "Md5.h"

const EVP_MD *TMd5::Algorithm()
{
    static EVP_MD *md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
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
