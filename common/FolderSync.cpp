#include "FolderSync.h"

#include "ErrorHandling.h"
#include "FileDownloader.h"
#include "FileList.h"
#include "HttpClient.h"
#include "ServerCfg.h"

#include <QDir>
#include <QScopeGuard>
#include <QEventLoop>
#include <QTimer>

namespace {
// The worker looks at the clock (and at its terminate flag) once a second.
constexpr int kTickMs = 1000;

void Log(const QString &text)
{
    if (FileLog)
        FileLog->Post(QStringLiteral("[FolderSync] ") + text);
}

// The same folder the updater takes its cache copies from.
QString MakeCacheDir()
{
    const QString dir = QDir::current().absoluteFilePath(QStringLiteral("Cache"));
    QDir().mkdir(dir);
    return dir + u'/';
}
} // namespace

// m_lastCheck starts at the present moment, so the first list is fetched one full interval after
// construction, not at once.
TFolderSync::TFolderSync(const QString &baseURL, quint32 intervalSeconds)
    : CacheURL(baseURL + QStringLiteral("cache/")), m_cacheDir(MakeCacheDir()), m_interval(intervalSeconds),
      m_lastCheck(QDateTime::currentDateTimeUtc())
{
    m_worker.OnRun = [this](TCustomThread *t) { Run(t); };
}

TFolderSync::~TFolderSync()
{
    if (!m_started)
        return;
    // The flag is set before the lock is taken: a worker that has not published its loop yet finds
    // the flag before exec(), and one that has gets the queued quit.
    m_worker.Terminate();
    {
        std::lock_guard<std::mutex> g(m_loopLock);
        if (m_downloader)
            m_downloader->Cancel();
        if (m_loop)
            QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
    }
    // The worker uses this object's members until it ends, so they must outlive it.
    m_worker.wait();
}

void TFolderSync::Start()
{
    if (m_started)
        return;
    m_started = true;
    m_worker.start();
}

bool TFolderSync::IntervalDue(const QDateTime &now, const QDateTime &lastCheck, quint32 intervalSeconds)
{
    // Whole seconds count: with an interval of 60, a gap of 59999 ms gives 59 and is not due,
    // while 60000 ms is.
    const qint64 seconds = qAbs(lastCheck.msecsTo(now)) / 1000;
    return seconds >= qint64(intervalSeconds);
}

void TFolderSync::Run(TCustomThread *thread)
{
    QEventLoop loop;
    {
        std::lock_guard<std::mutex> g(m_loopLock);
        m_downloader = std::make_unique<TFileDownloader>();
        m_downloader->ReadTimeoutMs = ReadTimeoutMs;
        // The result is ignored, so a failed file does not hold up the rest; it gets another
        // chance with a later list.
        m_downloader->OnDone = [this](bool) { DownloadNext(); };
        m_loop = &loop;
    }
    QTimer tick;
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (thread->Terminated())
            loop.quit();
        else
            Tick(thread);
    });
    tick.start();
    if (!thread->Terminated())
        loop.exec();
    tick.stop();
    // The loop lives on this stack, so its pointer is cleared under the lock before the destructor
    // could post to a dead object.
    std::lock_guard<std::mutex> g(m_loopLock);
    m_loop = nullptr;
    m_downloader->Cancel();
    m_downloader.reset();
}

void TFolderSync::Tick(TCustomThread *thread)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!IntervalDue(now, m_lastCheck, m_interval))
        return;
    // Moved on before the fetch and whatever its outcome, so a failed fetch, or a queue still
    // being worked off, waits another full interval.
    m_lastCheck = now;
    if (m_pending.isEmpty())
        FetchFileList(thread);
}

void TFolderSync::FetchFileList(TCustomThread *thread)
{
    // The GET below runs events of this thread, the tick among them.
    if (m_fetching)
        return;
    m_fetching = true;
    const auto done = qScopeGuard([this] { m_fetching = false; });
    QByteArray list;
    try {
        list = ::FetchFileList(CacheURL + LauncherIniName,
                               {ReadTimeoutMs, [thread] { return thread->Terminated(); }});
    } catch (const EHttpError &e) {
        Log(QStringLiteral("file list not fetched: %1").arg(e.Message()));
        return;
    }
    m_pending += FileListNames(
        list, [](const QString &name) { Log(QStringLiteral("refused file name \"%1\" of the list").arg(name)); });
    if (!m_busy && !m_pending.isEmpty())
        DownloadNext();
}

void TFolderSync::DownloadNext()
{
    m_busy = false;
    if (m_pending.isEmpty())
        return;
    m_busy = true;
    m_downloader->AddDownload(CacheURL, m_pending.takeFirst(), m_cacheDir, true, false);
}
