#pragma once
// The server file list ("gamelauncher.ini", section "hash": file name = MD5)
// and the local cache folder: comparing a local file with its entry, taking a
// file from the cache, and putting a finished file in place.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

/// How the list fetches of one job may be cut short.
struct TListFetchOptions {
    int readTimeoutMs = 60000;
    std::function<bool()> aborted;
};

/// A server file list is a small text file: a longer one is refused.
constexpr qint64 MaxFileListBytes = 2 * 1024 * 1024;

/// The list at URL, at most MaxFileListBytes; raises EHttpError when it cannot be had.
QByteArray FetchFileList(const QString &url, const TListFetchOptions &options = {});

/// The digest a list gives for FileName (its key in section "hash", found
/// without regard to case), in lower case; empty when the list has none.
QString FileListHash(const QByteArray &list, const QString &fileName);

/// The file names of a list's section "hash" in file order. Names that are no
/// plain file name are left out and handed to Refused.
QStringList FileListNames(const QByteArray &list, const std::function<void(const QString &)> &refused = {});

/// MD5 of the file's bytes as 32 lower-case hex digits; empty when it cannot be read.
QString FileMd5Hex(const QString &path);

/// A bare file name: not empty, not "." or "..", no "/", "\", ":" or NUL.
/// Names taken from a server list must pass before they touch a path.
bool IsPlainFileName(const QString &name);

/// A path below a folder: its parts, split at "/" or "\", are plain file names
/// (so no "..", ".", empty part, drive, NUL or leading separator). The path
/// with "/" between its parts, or a null string when it does not pass.
QString ContainedRelativePath(const QString &path);

/// Fetches BaseURL + LauncherIniName and compares LocalPath with the entry of
/// its file name, both in lower case; an absent file and an absent entry match.
/// ServerHash gets the entry (lower case, empty when absent), ListFailed tells
/// whether the list could not be had. An empty BaseURL raises EFileList.
bool CheckFileHash(const QString &baseURL, const QString &localPath, QString &serverHash, bool &listFailed,
                   const TListFetchOptions &options = {});

/// False when GetCacheDir() + FileName does not exist, else CheckFileHash on it.
/// CacheHash, when given, gets the list's entry for the file.
bool CheckCacheHash(const QString &baseURL, const QString &fileName, const TListFetchOptions &options = {},
                    QString *cacheHash = nullptr);

/// Copies GetCacheDir() + FileName over GetAppDir() + FileName through a
/// temporary file beside the target. With ExpectedHash given, the copy must
/// have that digest before it is put in place.
bool CopyFromCache(const QString &fileName, const QString &expectedHash = {});

/// A new name for a temporary file in Dir: "{GUID}.download".
QString NewDownloadName(const QString &dir);

/// Replaces Target by the complete file Temp of the same folder in one rename,
/// giving Temp the mode of an existing Target first. Temp is gone afterwards
/// whether or not this succeeds.
bool PutFileInPlace(const QString &temp, const QString &target);
