#pragma once
// Queued HTTP download with an MD5 check against the server file list.
// Jobs run one at a time, in the order they were added, on the downloader's
// own worker thread; results reach the callbacks on the thread that created
// the downloader, from its event loop.
#include "MiscFunc.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

struct TDownloadJob {
    QString URL;      ///< base URL of the server folder
    QString FileName; ///< bare file name, appended to URL and to DestDir
    QString DestDir;  ///< local folder, empty for the current folder
    bool CheckHash = false;
    bool FromCache = false;
    QString CacheURL; ///< the downloader's CacheURL when the job was added
    quint64 Id = 0;
};

class TFileDownloader : public QObject {
    Q_OBJECT
public:
    TFileDownloader();
    ~TFileDownloader() override;

    /// (Position, Max) in bytes; (0, 0) opens a phase and (100, 100) closes it.
    std::function<void(int position, int max)> OnProgress;
    /// Once per job.
    std::function<void(bool success)> OnDone;
    /// The transfer of a download begins; the size the server announced (0 when none).
    std::function<void(int max)> OnWorkBegin;

    /// Base URL of the server's cache folder; empty means the job's URL + "cache/".
    /// Taken over by each job when it is added.
    QString CacheURL;
    /// Read time-out of every HTTP request of a job.
    std::atomic<int> ReadTimeoutMs{60000};

    /// Queues a job; may be called from any thread, also before the worker runs.
    void AddDownload(const QString &url, const QString &fileName, const QString &destDir, bool checkHash,
                     bool fromCache);
    /// Ends the running job, whatever it is doing, as a failure. Queued jobs stay.
    void Cancel();

private:
    void Run(TCustomThread *thread);
    bool DoJob(const TDownloadJob &job);
    bool Download(const TDownloadJob &job, const QString &target, const QString &serverHash);
    void PostProgress(qint64 position, qint64 max);
    void PostWorkBegin(qint64 max);
    void PostDone(bool success);
    bool Cancelled(quint64 id) const { return m_cancelled.load() == id; }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<TDownloadJob> m_jobs;
    quint64 m_lastId = 0;
    std::atomic<quint64> m_running{0};
    std::atomic<quint64> m_cancelled{0};

    // Worker only.
    qint64 m_position = 0;
    qint64 m_total = 0;
    int m_lastPercent = -1;

    TCustomThread m_worker;
};
