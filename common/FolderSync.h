#pragma once
// Keeps the local cache folder equal to the server's cache folder: every
// Interval seconds the server's list is fetched and each listed file whose
// local copy differs is downloaded, one at a time. Everything runs on the
// mirror's own worker thread.
#include "MiscFunc.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class QEventLoop;
class TFileDownloader;

class TFolderSync {
public:
    /// BaseURL ends in "/". The cache folder is made under the current folder
    /// now and kept as an absolute path; nothing is fetched yet.
    TFolderSync(const QString &baseURL, quint32 intervalSeconds);
    ~TFolderSync();
    TFolderSync(const TFolderSync &) = delete;
    TFolderSync &operator=(const TFolderSync &) = delete;

    void Start();

    /// BaseURL + "cache/".
    const QString CacheURL;
    /// The local folder, absolute, with a trailing "/".
    const QString &CacheDir() const { return m_cacheDir; }
    /// Read time-out of the list fetch and of the downloads; set before Start.
    int ReadTimeoutMs = 60000;

    /// The list is due when the whole seconds between the two moments, in
    /// either direction (a clock set back counts too), reach Interval.
    static bool IntervalDue(const QDateTime &now, const QDateTime &lastCheck, quint32 intervalSeconds);

private:
    void Run(TCustomThread *thread);
    void Tick(TCustomThread *thread);
    void FetchFileList(TCustomThread *thread);
    void DownloadNext();

    const QString m_cacheDir;
    const quint32 m_interval;
    QStringList m_pending;
    QDateTime m_lastCheck;
    bool m_busy = false;
    bool m_fetching = false;
    bool m_started = false;
    std::unique_ptr<TFileDownloader> m_downloader;

    std::mutex m_loopLock; // guards m_loop and m_downloader against the destructor
    QEventLoop *m_loop = nullptr;
    TCustomThread m_worker;
};
