#include "ServicePassword.h"

#include "Base64.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

const QString Mark = QStringLiteral("$pbkdf2-sha256$");
constexpr int Iterations = 100000;
constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;
/// The stored form leaves the Base64 padding off.
constexpr bool Padded = false;

QByteArray Derive(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray pw = password.toUtf8();
    QByteArray out(HashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), HashBytes,
                          reinterpret_cast<unsigned char *>(out.data())) != 1)
        return {};
    return out;
}

} // namespace

namespace ServicePassword {

QString Hash(const QString &password)
{
    QByteArray salt(SaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), SaltBytes) != 1)
        return {};
    const QByteArray hash = Derive(password, salt, Iterations);
    if (hash.isEmpty())
        return {};
    return Mark + QString::number(Iterations) + u'$' + QString::fromLatin1(Base64::Encode(salt, Padded)) + u'$' +
           QString::fromLatin1(Base64::Encode(hash, Padded));
}

bool IsHashed(const QString &stored) { return stored.startsWith(Mark); }

bool Check(const QString &password, const QString &stored)
{
    if (!IsHashed(stored))
        return false;
    const QStringList parts = stored.mid(Mark.size()).split(u'$');
    if (parts.size() != 3)
        return false;
    bool ok = false;
    const int iterations = parts[0].toInt(&ok);
    // The work factor comes from the database: keep it within sane bounds.
    if (!ok || iterations < 1 || iterations > 10000000)
        return false;
    QByteArray salt, want;
    if (!Base64::Decode(parts[1].toLatin1(), salt, Padded) || !Base64::Decode(parts[2].toLatin1(), want, Padded) ||
        salt.isEmpty() || want.size() != HashBytes)
        return false;
    const QByteArray got = Derive(password, salt, iterations);
    return got.size() == HashBytes && CRYPTO_memcmp(got.constData(), want.constData(), HashBytes) == 0;
}

} // namespace ServicePassword
