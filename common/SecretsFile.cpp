#include "SecretsFile.h"

#include "Platform.h"

#include <QFile>
#include <QMutex>

#include <cctype>

namespace {

const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QMutex g_lock;
QString g_path;

} // namespace

namespace SecretsFile {

QString DefaultPath()
{
    return platform::ExecutableSibling(platform::OwnExecutablePath(), QStringLiteral(".keys"));
}

void SetPath(const QString &fileName)
{
    QMutexLocker lock(&g_lock);
    g_path = fileName;
}

QString Path()
{
    {
        QMutexLocker lock(&g_lock);
        if (!g_path.isEmpty())
            return g_path;
    }
    return DefaultPath();
}

TMemIniFile Read(const QString &fileName, const QByteArray &initialText, const TLogSink &log)
{
    auto note = [&](const QString &line) {
        if (log)
            log(line);
    };
    QFile file(fileName);
    if (!file.exists()) {
        if (initialText.isEmpty())
            return TMemIniFile::FromBytes({});
        // Created owner-only from the first byte on, so it is never readable by others.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly) || file.write(initialText) < 0)
            note(QStringLiteral("cannot create %1: %2").arg(fileName, file.errorString()));
        return TMemIniFile::FromBytes(initialText);
    }
    if ((file.permissions() & ~(kOwnerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)) != 0) {
        if (file.setPermissions(kOwnerOnly))
            note(QStringLiteral("%1 was readable by others; narrowed to 0600").arg(fileName));
        else
            note(QStringLiteral("%1 is readable by others and cannot be narrowed").arg(fileName));
    }
    return TMemIniFile(fileName);
}

bool ParseHex(const QString &text, int minLen, int maxLen, QByteArray &out)
{
    const QByteArray raw = text.trimmed().toLatin1();
    if (raw.size() % 2 != 0)
        return false;
    for (char c : raw)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    const QByteArray bytes = QByteArray::fromHex(raw);
    if (bytes.size() < minLen || bytes.size() > maxLen)
        return false;
    out = bytes;
    return true;
}

} // namespace SecretsFile
