#include "Base64.h"

#include <openssl/evp.h>

#include <cctype>
#include <climits>
#include <cstring>

namespace Base64 {

QByteArray Encode(QByteArrayView bytes, bool padded)
{
    // The library counts in int; nothing the program encodes comes near this.
    if (bytes.size() > qsizetype(INT_MAX / 4 * 3))
        return {};
    QByteArray text(4 * ((bytes.size() + 2) / 3) + 1, Qt::Uninitialized);
    const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()),
                                    reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()));
    text.truncate(len);
    if (!padded)
        while (text.endsWith('='))
            text.chop(1);
    return text;
}

bool Decode(QByteArrayView text, QByteArray &out, bool padded)
{
    if (!padded && text.size() % 4 != 0) {
        // Its padding is put back for the strict rules; a text of whole groups
        // may carry its own.
        if (text.contains('=') || text.size() % 4 == 1)
            return false;
        QByteArray full = text.toByteArray();
        full.append((4 - full.size() % 4) % 4, '=');
        return Decode(full, out, true);
    }
    const qsizetype n = text.size();
    if (n % 4 != 0 || n > qsizetype(INT_MAX))
        return false;
    if (n == 0) {
        out.clear();
        return true;
    }
    const char *t = text.data();
    const void *eq = std::memchr(t, '=', size_t(n));
    qsizetype pad = 0;
    if (eq) {
        const qsizetype at = static_cast<const char *>(eq) - t;
        pad = n - at;
        if (pad > 2 || (pad == 2 && t[n - 1] != '='))
            return false;
    }
    // EVP_DecodeBlock skips blanks at either end; ours must not.
    if (std::isspace(static_cast<unsigned char>(t[0])) || std::isspace(static_cast<unsigned char>(t[n - 1])))
        return false;
    out.resize(n / 4 * 3);
    const int len = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                    reinterpret_cast<const unsigned char *>(t), int(n));
    if (len < 0 || len != n / 4 * 3)
        return false;
    out.chop(pad);
    return true;
}

} // namespace Base64
