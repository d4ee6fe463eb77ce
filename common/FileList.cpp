#include "FileList.h"

#include "ErrorHandling.h"
#include "Exceptions.h"
#include "HttpClient.h"
#include "IniFile.h"
#include "Md5.h"
#include "MiscFunc.h"
#include "ServerCfg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>


#include <cstdio>
#include <memory>
#include <unistd.h>

TERVANE_EXCEPTION(EFileList, Exception)

namespace {
constexpr qint64 kCopyChunk = 1 << 16;

void Log(const QString &text)
{
    if (FileLog)
        FileLog->Post(QStringLiteral("[FileList] ") + text);
}

QString WithSlash(QString url)
{
    if (!url.endsWith(u'/'))
        url += u'/';
    return url;
}
} // namespace

QString FileMd5Hex(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    TMd5 md5;
    QByteArray chunk;
    while (!(chunk = f.read(kCopyChunk)).isEmpty())
        md5.Add(chunk);
    if (f.error() != QFileDevice::NoError)
        return {};
    const QByteArray digest = md5.Final();
    if (digest.isEmpty())
        return {};
    return QString::fromLatin1(digest.toHex());
}

bool IsPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    // "a/b", "a\b" and "c:x" are refused, while "..x" passes because only the exact names "." and
    // ".." are special.
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == QChar(0))
            return false;
    return true;
}

QString ContainedRelativePath(const QString &path)
{
    const QStringList parts = QString(path).replace(u'\\', u'/').split(u'/');
    for (const QString &part : parts)
        if (!IsPlainFileName(part))
            return {};
    return parts.join(u'/');
}

QByteArray FetchFileList(const QString &url, const TListFetchOptions &options)
{
    THttpClient client;
    client.ReadTimeoutMs = options.readTimeoutMs;
    client.Aborted = options.aborted;
    // Without a bound a list of hundreds of megabytes takes gigabytes of memory
    // once split into lines; the files it names are fetched without one.
    client.MaxBytes = MaxFileListBytes;
    return client.Get(url);
}

QString FileListHash(const QByteArray &list, const QString &fileName)
{
    return TMemIniFile::FromBytes(list).ReadString(QStringLiteral("hash"), fileName, QString()).toLower();
}

QStringList FileListNames(const QByteArray &list, const std::function<void(const QString &)> &refused)
{
    QStringList names;
    for (const QString &name : TMemIniFile::FromBytes(list).ReadSection(QStringLiteral("hash"))) {
        if (IsPlainFileName(name))
            names << name;
        else if (refused)
            refused(name);
    }
    return names;
}

bool CheckFileHash(const QString &baseURL, const QString &localPath, QString &serverHash, bool &listFailed,
                   const TListFetchOptions &options)
{
    serverHash.clear();
    listFailed = true;
    if (baseURL.isEmpty())
        throw EFileList(QStringLiteral("Empty URL of the file list"));
    const QString base = WithSlash(baseURL);

    QString localHash;
    if (QFileInfo::exists(localPath))
        localHash = FileMd5Hex(localPath);

    QByteArray list;
    try {
        list = FetchFileList(base + LauncherIniName, options);
    } catch (const EHttpError &e) {
        Log(QStringLiteral("file list %1 not fetched: %2").arg(base + LauncherIniName, e.Message()));
        return false;
    }
    serverHash = FileListHash(list, QFileInfo(localPath).fileName());
    listFailed = false;
    return localHash == serverHash;
}

bool CheckCacheHash(const QString &baseURL, const QString &fileName, const TListFetchOptions &options,
                    QString *cacheHash)
{
    const QString path = GetCacheDir() + fileName;
    if (!QFileInfo::exists(path))
        return false;
    QString serverHash;
    bool listFailed = true;
    const bool ok = CheckFileHash(baseURL, path, serverHash, listFailed, options);
    // Filled on a mismatch too, and left empty after a failed fetch; a missing cache file has
    // returned earlier and leaves the caller's string untouched.
    if (cacheHash)
        *cacheHash = serverHash;
    return ok;
}

QString NewDownloadName(const QString &dir)
{
    QString folder = dir;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder + QUuid::createUuid().toString(QUuid::WithBraces) + QStringLiteral(".download");
}

bool PutFileInPlace(const QString &temp, const QString &target)
{
    const QFileInfo existing(target);
    // A folder or other non-file under the target name is left alone, and the temporary file is
    // still removed as promised to the caller.
    if (existing.exists() && !existing.isFile()) {
        QFile::remove(temp);
        return false;
    }
    // The renamed file keeps its own mode, so the old target's mode has to be copied before the
    // rename.
    if (existing.exists())
        QFile::setPermissions(temp, QFile::permissions(target));
    // rename() replaces the target in one step: a reader sees the old file or the new one, never a part.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        Log(QStringLiteral("cannot put %1 in place").arg(target));
        QFile::remove(temp);
        return false;
    }
    return true;
}

bool CopyFromCache(const QString &fileName, const QString &expectedHash)
{
    if (!IsPlainFileName(fileName))
        return false;
    const QString source = GetCacheDir() + fileName;
    const QString target = GetAppDir() + fileName;
    const QString temp = NewDownloadName(GetAppDir());
    QFile in(source);
    QFile out(temp);
    // NewOnly makes the open fail if the temporary name already exists, so no other file is
    // overwritten.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    bool ok = true;
    QByteArray chunk;
    while (ok && !(chunk = in.read(kCopyChunk)).isEmpty())
        ok = out.write(chunk) == chunk.size();
    // flush() empties Qt's buffer and fsync() then pushes the data to disk; renaming before that
    // could leave an incomplete target after a power loss.
    ok = ok && in.error() == QFileDevice::NoError && out.flush() && ::fsync(out.handle()) == 0;
    out.close();
    // Only a new target takes the cache file's mode; for an existing one PutFileInPlace applies
    // the target's own.
    if (ok && !QFileInfo::exists(target))
        out.setPermissions(in.permissions());
    // The digest is taken by reading the closed temporary file again, so it covers what was
    // written rather than what was read from the cache.
    if (ok && !expectedHash.isEmpty() && FileMd5Hex(temp) != expectedHash.toLower()) {
        Log(QStringLiteral("cache copy of %1 does not match its list").arg(fileName));
        ok = false;
    }
    if (!ok) {
        QFile::remove(temp);
        return false;
    }
    return PutFileInPlace(temp, target);
}
