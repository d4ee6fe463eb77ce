#include "ErrorHandling.h"

#include "Platform.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <chrono>
#include <cstdio>
#include <cxxabi.h>
#include <cstdlib>
#include <limits>
#include <memory>

TFileLog *FileLog = nullptr;

TPendingLines::~TPendingLines() { TakeAll(); }

int TPendingLines::Add(const QString &line) { return AddAll({line}); }

int TPendingLines::AddAll(const QStringList &lines)
{
    if (lines.isEmpty())
        return m_count.load();
    // Link the lines newest first, then put the whole chain in front in one step.
    Node *first = nullptr, *last = nullptr;
    for (const QString &l : lines) {
        first = new Node{l, first};
        if (!last)
            last = first;
    }
    const int index = m_count.fetch_add(int(lines.size()));
    last->next = m_head.load();
    while (!m_head.compare_exchange_weak(last->next, first)) {
    }
    return index;
}

QStringList TPendingLines::TakeAll(std::atomic<int> *heldBy)
{
    Node *node = m_head.exchange(nullptr);
    QList<Node *> nodes;
    for (; node; node = node->next)
        nodes << node;
    QStringList lines;
    lines.reserve(nodes.size());
    for (auto it = nodes.crbegin(); it != nodes.crend(); ++it) {
        lines << std::move((*it)->text);
        delete *it;
    }
    if (heldBy)
        *heldBy += int(lines.size());
    m_count -= int(lines.size());
    return lines;
}

QString FormatText(const QString &format, const QVariantList &args)
{
    QString out;
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const QChar kind = format[i + 1];
        if (kind == u'%') {
            out += u'%';
        } else if (kind == u'd' || kind == u's') {
            const QVariant v = next < args.size() ? args[next] : QVariant();
            ++next;
            out += kind == u'd' ? QString::number(v.toLongLong()) : v.toString();
        } else {
            out += c;
            continue;
        }
        ++i;
    }
    return out;
}

QString TDataConversion::BytesToHexRange(const QByteArray &data, int fromIndex, int toIndex)
{
    if (fromIndex > toIndex)
        return {};
    if (fromIndex < 0 || toIndex >= data.size())
        throw ERangeError(QStringLiteral("Range check error"));
    QString text;
    text.reserve((toIndex - fromIndex + 1) * 5);
    for (int i = fromIndex; i <= toIndex; ++i)
        text += u'$' + QStringLiteral("%1").arg(quint8(data[i]), 2, 16, QChar(u'0')).toUpper() + QStringLiteral(", ");
    if (text.size() > 2)
        text.chop(2);
    return text;
}

QString TDataConversion::BytesToHex(const QByteArray &data)
{
    return data.isEmpty() ? QString() : BytesToHexRange(data, 0, int(data.size()) - 1);
}

// ---------------------------------------------------------------- TLog

TLog::TLog() = default;
TLog::~TLog() = default;

int TLog::Count() { return m_pending.Count(); }

void TLog::Flush(int, int) {}

int TLog::AddLine(const QString &text) { return m_pending.Add(text); }

int TLog::AddLines(const QStringList &lines) { return m_pending.AddAll(lines); }

QString TLog::FormLine(const QString &text, bool withTime)
{
    if (!withTime)
        return text;
    // Turning a moment into local time takes the time zone's lock and costs
    // microseconds; every line of the same second shares one stamp, kept per
    // thread so that producers never contend for it.
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local QString stamp;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != second) {
        // One fixed form: the C locale never changes with the user's settings.
        stamp = QLocale::c().toString(QDateTime::fromSecsSinceEpoch(now), QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        second = now;
    }
    if (stamp.isEmpty())
        return text;
    return stamp + u'\t' + text;
}

QString TLog::ClassNameOf(const std::exception &e)
{
    if (auto *te = dynamic_cast<const Exception *>(&e))
        return te->ClassName();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : typeid(e).name());
}

static QString MessageOf(const std::exception &e)
{
    if (auto *te = dynamic_cast<const Exception *>(&e))
        return te->Message();
    return QString::fromUtf8(e.what());
}

QString TLog::ExceptionLine(const std::exception &e)
{
    QString line = ClassNameOf(e) + u'\t' + MessageOf(e);
    if (auto *le = dynamic_cast<const ELoggedException *>(&e))
        line += QStringLiteral("; (") + le->Extra1 + u'\t' + le->Extra2 + u')';
    return line;
}

void TLog::Notify(int index, int count)
{
    QMetaObject::invokeMethod(
        this, [this, index] { if (index >= 0) Flush(index, 1); }, Qt::QueuedConnection);
}

void TLog::Post(const QString &text, bool withTime)
{
    const int index = AddLine(FormLine(text, withTime));
    Notify(index, 1);
}

void TLog::PostLines(QStringList &lines, bool withTime)
{
    for (QString &l : lines)
        l = FormLine(l, withTime);
    const int index = AddLines(lines);
    Notify(index, int(lines.size()));
}

void TLog::Clear() { m_pending.TakeAll(); }

void TLog::PostFmt(const QString &format, const QVariantList &args, bool withTime)
{
    Post(FormatText(format, args), withTime);
}

void TLog::PostException(const std::exception &e, bool withTime)
{
    const bool logged = dynamic_cast<const ELoggedException *>(&e) != nullptr;
    Post(ExceptionLine(e), logged || withTime);
}

void TLog::PostExceptionFmt(const std::exception &e, const QString &format)
{
    Post(FormatText(format, {ClassNameOf(e), MessageOf(e)}), true);
}

void TLog::Add(const QString &text, bool withTime)
{
    const int index = AddLine(FormLine(text, withTime));
    if (index >= 0)
        Flush(index, 1);
}

void TLog::AddException(const std::exception &e) { Add(ExceptionLine(e), true); }

// ---------------------------------------------------------------- TThreadLog

// The worker only waits until the first notice, and nothing can post before
// the object is built, so starting it here (before a subclass's members
// exist) is safe.
TThreadLog::TThreadLog()
{
    m_worker.OnRun = [this](TCustomThread *thread) {
        Run();
        thread->Terminate();
    };
    m_worker.start();
}

TThreadLog::~TThreadLog() { StopWorker(); }

void TThreadLog::StopWorker()
{
    {
        std::lock_guard guard(m_wakeLock);
        m_stop = true;
    }
    m_wake.notify_one();
    // Returns at once when an earlier call has stopped it already.
    m_worker.wait();
}

void TThreadLog::Notify(int index, int)
{
    if (index < 0)
        return;
    // A notice already waiting covers this line too: the next pass takes all,
    // so only the first producer after a pass touches the lock.
    if (m_signalled.exchange(true))
        return;
    {
        // The log thread may be between testing the flag and sleeping.
        std::lock_guard guard(m_wakeLock);
    }
    m_wake.notify_one();
}

void TThreadLog::Run()
{
    std::unique_lock lock(m_wakeLock);
    for (;;) {
        const auto due = [this] { return m_signalled.load() || m_stop; };
        // Lines left over by a failed write are tried again now and then,
        // not only when a new line comes.
        if (Backlog())
            m_wake.wait_for(lock, std::chrono::milliseconds(RetryMs), due);
        else
            m_wake.wait(lock, due);
        const bool stop = m_stop;
        // Cleared before the pass takes the lines: a line added after the
        // take finds the flag down and raises it for the next pass.
        m_signalled = false;
        lock.unlock();
        // On stop this last pass writes whatever is still pending.
        try {
            Flush(0, 1);
        } catch (...) {
            // Nothing of the log may end the log thread.
        }
        lock.lock();
        if (stop)
            return;
    }
}

// ---------------------------------------------------------------- TFileLog

TFileLog::TFileLog(const QString &fileName) : m_fileName(fileName) {}

TFileLog::~TFileLog() { StopWorker(); }

QString TFileLog::DefaultFileName(const QDateTime &moment)
{
    return platform::AppDir() + QStringLiteral("logs/") +
           QLocale::c().toString(moment, QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

namespace {

constexpr int SeparatorLength = 60;

/// Opens Name for appending, creating its folders and the file as needed.
bool OpenForAppend(QFile &file)
{
    QDir().mkpath(QFileInfo(file.fileName()).absolutePath());
    // Unbuffered, so a write that stops short says how far it got.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return true;
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

} // namespace

int TFileLog::Count() { return m_pending.Count() + m_held.load(); }

void TFileLog::Flush(int, int)
{
    // Producers never wait for this: taking the pending lines is one atomic
    // step, and they never take the writer lock. The writer lock keeps a
    // synchronous Add on another thread from overtaking lines this pass has
    // already taken, and keeps the separator and the left-over lines in order.
    std::lock_guard writer(m_writeLock);
    QStringList lines = m_pending.TakeAll(&m_held);
    if (!m_unwritten.isEmpty())
        lines = std::exchange(m_unwritten, {}) + lines;
    if (lines.isEmpty())
        return;

    qsizetype done = 0; // lines that are in the file, whole
    try {
        QFile file(m_fileName.isEmpty() ? DefaultFileName(QDateTime::currentDateTime()) : m_fileName);
        QString error;
        if (OpenForAppend(file)) {
            while (done < lines.size() && WriteChunk(file, lines, done)) {
            }
            if (done < lines.size())
                error = file.errorString();
            file.close();
        } else {
            error = file.errorString();
        }
        ReportWritable(done == lines.size(), file.fileName(), error);
    } catch (...) {
        // File errors never reach the caller; unwritten lines stay for the next write.
    }

    m_unwritten = lines.mid(done);
    m_held = int(m_unwritten.size());
    if (OnLine) {
        for (qsizetype i = 0; i < done; ++i) {
            try {
                OnLine(lines[i]);
            } catch (...) {
            }
        }
    }
}

void TFileLog::ReportWritable(bool writable, const QString &fileName, const QString &error)
{
    if (writable == !m_failing)
        return;
    m_failing = !writable;
    const QByteArray name = QFile::encodeName(fileName);
    if (writable)
        std::fprintf(stderr, "[Log] the day log %s is written again\n", name.constData());
    else
        std::fprintf(stderr, "[Log] cannot write the day log %s: %s; its lines are kept and written once it can be\n",
                     name.constData(), qPrintable(error));
    std::fflush(stderr);
}

bool TFileLog::WriteChunk(QFile &file, const QStringList &lines, qsizetype &done)
{
    // A bounded piece at a time: one conversion per piece (setting the
    // converter up costs more than a line) without building the whole pass,
    // which may be a long backlog, in memory twice.
    constexpr qsizetype ChunkChars = 64 * 1024;
    const bool separator = m_written == -1;
    const QString lineEnd = QStringLiteral("\r\n");
    QString text;
    if (separator)
        text = QString(SeparatorLength, u'-') + lineEnd;
    qsizetype count = 0;
    while (done + count < lines.size() && text.size() < ChunkChars)
        text += lines[done + count++] + lineEnd;
    const QByteArray bytes = TextCodec::ToAnsi(text);

    const qint64 start = file.size();
    const qint64 wrote = std::max<qint64>(file.write(bytes), 0);
    if (wrote == bytes.size()) {
        done += count;
        m_written = 0;
        return true;
    }
    // Keep the lines that reached the file whole and cut off the torn one:
    // it is written again whole, and no part of any line may be in the file twice.
    const qint64 head = separator ? SeparatorLength + 2 : 0;
    qint64 end = 0;
    if (wrote >= head) {
        end = head;
        for (const qsizetype last = done + count; done < last; ++done) {
            const qint64 next = end + TextCodec::ToAnsi(lines[done]).size() + 2;
            if (next > wrote)
                break;
            end = next;
        }
    }
    if (wrote > end)
        file.resize(start + end);
    if (end > 0)
        m_written = 0;
    return false;
}

void TFileLog::Clear()
{
    std::lock_guard writer(m_writeLock);
    TLog::Clear();
    m_unwritten.clear();
    m_held = 0;
    m_written = -1;
}
