/*
 * Downloads one URL at a time to a file on a worker thread and reports progress and the result
 * through callbacks. Start creates a run and its thread; Body does the work there and sends
 * notices with Post, which queues them to the thread of this object, where Handle calls the
 * callbacks. That thread therefore needs a running event loop. Each run has a generation number,
 * by which Handle drops notices of older runs and recognises a cancelled one.
 */
#include "DownLoader.h"

#include "FileList.h"
#include "HttpClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <climits>
#include <unistd.h>

namespace {
// Kinds of the notices from the download thread.
enum { nkWorkBegin = 1, nkWork = 2, nkFinished = 3, nkFailed = 4 };
constexpr int kCreateAttempts = 3;
constexpr int kCreatePauseMs = 300;

// The callbacks take an int, so a count of 3000000000 bytes is reported as 2147483647.
int Clamp32(qint64 v) { return v > INT_MAX ? INT_MAX : int(v); }
} // namespace

// Shared by the object and the worker. Everything but abort is set before the thread starts and
// only read afterwards, so abort alone has to be atomic.
struct TDownLoader::TRun {
    quint64 generation = 0;
    QString url;
    QString fileName;
    int readTimeoutMs = 120000;
    std::atomic<bool> abort{false};
};

TDownLoader::TDownLoader() = default;

// The worker uses this object through its captured pointer, so it must have ended before the
// members go.
TDownLoader::~TDownLoader()
{
    if (m_run)
        m_run->abort = true;
    JoinThread();
}

void TDownLoader::JoinThread()
{
    if (m_thread) {
        m_thread->wait();
        m_thread.reset();
    }
}

bool TDownLoader::Start(const QString &url, const QString &fileName)
{
    if (m_busy)
        return false;
    JoinThread(); // a cancelled download's thread has already ended; this only frees it
    auto run = std::make_shared<TRun>();
    run->generation = ++m_generation;
    run->url = url;
    run->fileName = fileName;
    run->readTimeoutMs = ReadTimeoutMs;
    auto thread = std::make_unique<TCustomThread>();
    thread->OnRun = [this, run](TCustomThread *t) {
        Body(run);
        t->Terminate();
    };
    m_run = run;
    m_busy = true;
    thread->start();
    // A very short download may already have finished here, so only a thread in neither state
    // counts as not started. The caller then gets false and no OnDone.
    if (!thread->isRunning() && !thread->isFinished()) {
        m_busy = false;
        m_run.reset();
        return false;
    }
    m_thread = std::move(thread);
    return true;
}

// Blocks until the worker has ended; OnDone with drCancelled follows later from the event loop. A
// Start made before that notice is handled raises the generation, and the cancelled run then gets
// no OnDone.
bool TDownLoader::Cancel()
{
    if (!m_busy)
        return false;
    m_run->abort = true;
    JoinThread();
    m_busy = false;
    m_cancelledGeneration = m_generation;
    return true;
}

void TDownLoader::Post(quint64 generation, int kind, qint64 value, const QString &text)
{
    QMetaObject::invokeMethod(this, [this, generation, kind, value, text] {
        try {
            Handle(generation, kind, value, text);
        } catch (...) {
            // a callback's failure must not leave the event loop
        }
    }, Qt::QueuedConnection);
}

void TDownLoader::Handle(quint64 generation, int kind, qint64 value, const QString &text)
{
    // Notices of an older download than the last one started are stale.
    if (generation != m_generation)
        return;
    // Cancellation outranks the outcome: a run that finished just before Cancel is still reported
    // as cancelled.
    const bool cancelled = m_cancelledGeneration == generation;
    switch (kind) {
    case nkWorkBegin:
        if (!cancelled && OnWorkBegin)
            OnWorkBegin(Clamp32(value));
        return;
    case nkWork:
        if (!cancelled && OnWork)
            OnWork(Clamp32(value));
        return;
    default:
        break;
    }
    // Only the closing notice gets here. The thread is freed and m_busy cleared before OnDone
    // runs, so the callback may call Start again.
    JoinThread();
    m_busy = false;
    if (cancelled) {
        m_cancelledGeneration = 0;
        ResultText = QStringLiteral("Закачка отменена пользователем");
        if (OnDone)
            OnDone(drCancelled);
        return;
    }
    if (kind == nkFinished) {
        ResultText = QStringLiteral("Ok");
        if (OnDone)
            OnDone(drOk);
    } else {
        ResultText = text;
        if (OnDone)
            OnDone(int(value));
    }
}

void TDownLoader::Body(const std::shared_ptr<TRun> &run)
{
    const quint64 gen = run->generation;
    QString temp;
    try {
        const QFileInfo info(run->fileName);
        const QString target = info.absoluteFilePath();
        const QString folder = info.absolutePath();
        if (!QDir().mkpath(folder)) {
            Post(gen, nkFailed, drNoFolder, QStringLiteral("Не удается создать каталог '%1'").arg(folder));
            return;
        }
        // The old file stays whole until a complete new one replaces it; a
        // target that cannot be replaced counts as a file that cannot be created.
        QFile file;
        // Three tries with a 300 ms pause between them, so at most 600 ms of waiting. Each try
        // takes a new temporary name, and a target that exists but is not a file fails the try
        // without opening anything.
        for (int attempt = 1;; ++attempt) {
            const QFileInfo existing(target);
            if (!existing.exists() || existing.isFile()) {
                temp = NewDownloadName(folder);
                file.setFileName(temp);
                if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                    break;
            }
            if (attempt == kCreateAttempts || run->abort) {
                Post(gen, nkFailed, drNoFile, QStringLiteral("Не удается создать файл '%1'").arg(target));
                return;
            }
            QThread::msleep(kCreatePauseMs);
        }

        THttpClient client;
        client.ReadTimeoutMs = run->readTimeoutMs;
        client.Aborted = [run] { return run->abort.load(); };
        client.OnWorkBegin = [this, gen](qint64 size) { Post(gen, nkWorkBegin, size < 0 ? 0 : size); };
        client.OnWork = [this, gen](qint64 count) { Post(gen, nkWork, count); };
        try {
            client.Get(run->url, file);
            // flush hands Qt's buffer to the system and fsync puts it on disk. Both must succeed
            // before the replacement, or a power loss could leave the target name on incomplete
            // data.
            if (!file.flush() || ::fsync(file.handle()) != 0)
                throw EHttpError(file.errorString());
            file.close();
            // Last look at the flag: an abort set after this no longer stops the replacement.
            if (run->abort)
                throw EHttpError(QStringLiteral("Cancelled"));
            if (!PutFileInPlace(temp, target))
                throw EHttpError(QStringLiteral("Не удается заменить файл"));
        } catch (const EHttpError &e) {
            // An abort seen above also ends here as drGetFailed; Handle turns it into drCancelled
            // by the generation.
            file.close();
            QFile::remove(temp);
            Post(gen, nkFailed, drGetFailed,
                 QStringLiteral("Не удается скачать файл \"%1\"\nerror message: \"%2\"").arg(info.fileName(), e.Message()));
            return;
        }
        Post(gen, nkFinished, 0);
    } catch (const std::exception &e) {
        if (!temp.isEmpty())
            QFile::remove(temp);
        Post(gen, nkFailed, drOther, QStringLiteral("Ошибка при закачке \"%1\"").arg(QString::fromUtf8(e.what())));
    }
}
