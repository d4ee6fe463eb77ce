/*
 * Runs queued download jobs in a worker loop: Run takes a job, DoJob decides whether the local
 * file, the cache or the server satisfies it, and Download fills a temporary file that is put in
 * place only once complete. The queue is shared under m_lock, while the running and cancelled job
 * ids are atomics, so Cancel needs no lock. Progress and results travel back as queued calls,
 * delivered in the order they were posted.
 */
#include "FileDownloader.h"

#include "ErrorHandling.h"
#include "FileList.h"
#include "HttpClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <unistd.h>

namespace {
void Log(const QString &text)
{
    // Reached from the worker and from the callbacks' catch blocks; without a log the text is
    // dropped.
    if (FileLog)
        FileLog->Post(QStringLiteral("[FileDownloader] ") + text);
}

// 3000000000 becomes 2147483647 instead of wrapping to a negative number.
int Clamp32(qint64 v) { return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : int(v)); }

QString WithSlash(QString url)
{
    // An empty base stays empty, so it does not turn into the root "/".
    if (!url.isEmpty() && !url.endsWith(u'/'))
        url += u'/';
    return url;
}
} // namespace

TFileDownloader::TFileDownloader()
{
    // Set before start, because the new thread may call it at once.
    m_worker.OnRun = [this](TCustomThread *t) { Run(t); };
    m_worker.start();
}

TFileDownloader::~TFileDownloader()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        m_worker.Terminate();
        // Aborts the running job so that the wait below is short; when idle this stores 0, which
        // no job has as its id.
        m_cancelled = m_running.load();
    }
    m_wake.notify_all();
    m_worker.wait();
}

void TFileDownloader::AddDownload(const QString &url, const QString &fileName, const QString &destDir,
                                  bool checkHash, bool fromCache)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Ids start at 1 and are not reused, leaving 0 to mean that no job runs.
        TDownloadJob job{url, fileName, destDir, checkHash, fromCache, CacheURL, ++m_lastId};
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void TFileDownloader::Cancel()
{
    // If the job ends right after this read, the stale id matches no later job.
    const quint64 running = m_running.load();
    if (running)
        m_cancelled = running;
}

void TFileDownloader::Run(TCustomThread *thread)
{
    for (;;) {
        TDownloadJob job;
        {
            std::unique_lock<std::mutex> g(m_lock);
            m_wake.wait(g, [&] { return thread->Terminated() || !m_jobs.empty(); });
            // Tested before the queue: jobs still waiting at destruction are dropped without
            // OnDone.
            if (thread->Terminated())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Published under the lock, so the destructor sees either no job taken or the id to
            // cancel.
            m_running = job.Id;
        }
        bool success = false;
        try {
            success = DoJob(job);
        } catch (const std::exception &e) {
            Log(QStringLiteral("job %1 failed: %2").arg(job.FileName, QString::fromUtf8(e.what())));
        }
        m_running = 0;
        PostDone(success);
    }
}

bool TFileDownloader::DoJob(const TDownloadJob &job)
{
    // Checked first, since the name becomes part of a local path and a URL.
    if (!IsPlainFileName(job.FileName)) {
        Log(QStringLiteral("refused file name \"%1\"").arg(job.FileName));
        return false;
    }
    const QString url = WithSlash(job.URL);
    QString destDir = job.DestDir.isEmpty() ? QDir::currentPath() : job.DestDir;
    if (!destDir.endsWith(u'/'))
        destDir += u'/';
    const QString target = destDir + job.FileName;
    TListFetchOptions options;
    options.readTimeoutMs = ReadTimeoutMs;
    options.aborted = [this, id = job.Id] { return Cancelled(id); };

    bool success = false;
    bool needDownload = true;
    bool listFailed = false;
    QString serverHash;
    if (job.CheckHash) {
        try {
            if (CheckFileHash(url, target, serverHash, listFailed, options)) {
                needDownload = false;
                success = true;
            }
        } catch (const std::exception &e) {
            listFailed = true;
            Log(QString::fromUtf8(e.what()));
        }
    }
    if (Cancelled(job.Id))
        return false;
    // A failed list ends the job as a failure: there would be no hash to compare the download
    // with.
    if (!needDownload || listFailed)
        return success;

    if (job.FromCache) {
        PostProgress(0, 0);
        const QString cacheBase = job.CacheURL.isEmpty() ? url + QStringLiteral("cache/") : job.CacheURL;
        QString cacheHash;
        bool fromCache = false;
        // A cache error is only logged; the job goes on to the server.
        try {
            fromCache = CheckCacheHash(cacheBase, job.FileName, options, &cacheHash) && !Cancelled(job.Id) &&
                        CopyFromCache(job.FileName, cacheHash);
        } catch (const std::exception &e) {
            Log(QString::fromUtf8(e.what()));
        }
        PostProgress(100, 100);
        if (fromCache)
            return true;
        if (Cancelled(job.Id))
            return false;
    }
    return Download(job, target, serverHash);
}

bool TFileDownloader::Download(const TDownloadJob &job, const QString &target, const QString &serverHash)
{
    m_position = 0;
    m_total = 0;
    // Differs from every percentage, so even 0 % is posted the first time.
    m_lastPercent = -1;
    const QString temp = NewDownloadName(QFileInfo(target).path());
    QFile file(temp);
    // NewOnly fails on an existing file rather than overwriting it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        Log(QStringLiteral("cannot create %1: %2").arg(temp, file.errorString()));
        return false;
    }
    PostProgress(0, 0);

    THttpClient client;
    client.ReadTimeoutMs = ReadTimeoutMs;
    client.Aborted = [this, id = job.Id] { return Cancelled(id); };
    client.OnWorkBegin = [this](qint64 size) {
        m_total = size < 0 ? 0 : size;
        PostWorkBegin(m_total);
    };
    client.OnWork = [this](qint64 count) {
        m_position = count;
        // Of 4000 bytes, 1520 and 1559 both give 38, so the second posts nothing. With no known
        // total it stays 0 and only the first call posts.
        const int percent = m_total > 0 ? int(count * 100 / m_total) : 0;
        if (percent == m_lastPercent)
            return;
        m_lastPercent = percent;
        PostProgress(m_position, m_total);
    };

    bool ok = false;
    try {
        client.Get(WithSlash(job.URL) + job.FileName, file);
        // flush hands Qt's buffer to the system and fsync forces it to disk, before the file can
        // replace the target.
        ok = file.flush() && ::fsync(file.handle()) == 0;
    } catch (const std::exception &e) {
        Log(QStringLiteral("%1: %2").arg(job.FileName, QString::fromUtf8(e.what())));
    }
    file.close();
    if (ok) {
        PostProgress(100, 100);
        // Hashed after closing, from the file as stored.
        if (job.CheckHash && FileMd5Hex(temp) != serverHash) {
            Log(QStringLiteral("%1 does not match its list").arg(job.FileName));
            ok = false;
        }
    }
    ok = ok && !Cancelled(job.Id) && PutFileInPlace(temp, target);
    // Runs on success and failure alike; a name that is already gone only makes it return false.
    QFile::remove(temp);
    return ok;
}

void TFileDownloader::PostProgress(qint64 position, qint64 max)
{
    const int p = Clamp32(position), m = Clamp32(max);
    // The numbers are captured by value, since the worker moves on before the call is delivered.
    QMetaObject::invokeMethod(this, [this, p, m] {
        try {
            if (OnProgress)
                OnProgress(p, m);
        } catch (const std::exception &e) {
            Log(QString::fromUtf8(e.what()));
        }
    }, Qt::QueuedConnection);
}

void TFileDownloader::PostWorkBegin(qint64 max)
{
    const int m = Clamp32(max);
    QMetaObject::invokeMethod(this, [this, m] {
        try {
            if (OnWorkBegin)
                OnWorkBegin(m);
        } catch (const std::exception &e) {
            Log(QString::fromUtf8(e.what()));
        }
    }, Qt::QueuedConnection);
}

void TFileDownloader::PostDone(bool success)
{
    QMetaObject::invokeMethod(this, [this, success] {
        try {
            if (OnDone)
                OnDone(success);
        } catch (const std::exception &e) {
            Log(QString::fromUtf8(e.what()));
        }
    }, Qt::QueuedConnection);
}
