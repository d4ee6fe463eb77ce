#include "ErrorHandling.h"

#include "Platform.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cxxabi.h>
#include <cstdlib>
#include <memory>

TFileLog *FileLog = nullptr;

QStringList &TThreadStringList::Lock()
{
    m_lock.lock();
    return m_items;
}

void TThreadStringList::Unlock() { m_lock.unlock(); }

void TThreadStringList::Clear()
{
    std::lock_guard guard(m_lock);
    m_items.clear();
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
        const QChar spec = format[i + 1];
        if (spec == u'%') {
            out += u'%';
        } else if (spec == u'd' || spec == u's') {
            const QVariant v = next < args.size() ? args[next] : QVariant();
            ++next;
            out += spec == u'd' ? QString::number(v.toLongLong()) : v.toString();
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

int TLog::Count()
{
    const int n = int(m_pending.Lock().size());
    m_pending.Unlock();
    return n;
}

void TLog::Flush(int, int) {}

int TLog::AddLine(const QString &text)
{
    QStringList &items = m_pending.Lock();
    items << text;
    const int index = int(items.size()) - 1;
    m_pending.Unlock();
    return index;
}

int TLog::AddLines(const QStringList &lines)
{
    QStringList &items = m_pending.Lock();
    const int index = int(items.size());
    items << lines;
    m_pending.Unlock();
    return index;
}

QString TLog::FormLine(const QString &text, bool withTime)
{
    if (!withTime)
        return text;
    // One fixed form: the C locale never changes with the user's settings.
    const QString stamp =
        QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("dd.MM.yyyy hh:mm:ss"));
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

void TLog::Clear() { m_pending.Clear(); }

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
TThreadLog::TThreadLog() : m_worker([this] { Run(); }) {}

TThreadLog::~TThreadLog() { StopWorker(); }

void TThreadLog::StopWorker()
{
    if (!m_worker.joinable())
        return;
    {
        std::lock_guard guard(m_wakeLock);
        m_stop = true;
    }
    m_wake.notify_one();
    m_worker.join();
}

void TThreadLog::Notify(int index, int)
{
    if (index < 0)
        return;
    bool wake;
    {
        std::lock_guard guard(m_wakeLock);
        wake = !m_signalled;
        m_signalled = true;
    }
    // A notice already waiting covers this line too: the next pass takes all.
    if (wake)
        m_wake.notify_one();
}

void TThreadLog::Run()
{
    std::unique_lock lock(m_wakeLock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_signalled || m_stop; });
        const bool stop = m_stop;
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

int TFileLog::Count()
{
    // Lines move to the writer under the pending lock, so reading both under
    // it never counts a line twice.
    const int n = int(m_pending.Lock().size()) + m_held.load();
    m_pending.Unlock();
    return n;
}

void TFileLog::Flush(int, int)
{
    // Producers only ever wait for the swap of the pending list, never for
    // the disk; the writer lock keeps a synchronous Add on another thread
    // from overtaking lines this pass has already taken.
    std::lock_guard writer(m_writeLock);
    QStringList lines;
    {
        QStringList &items = m_pending.Lock();
        std::swap(lines, items);
        m_held += int(lines.size());
        m_pending.Unlock();
    }
    if (!m_unwritten.isEmpty())
        lines = std::exchange(m_unwritten, {}) + lines;
    if (lines.isEmpty())
        return;

    qsizetype done = 0; // lines that are in the file, whole
    try {
        QByteArray bytes;
        QList<qsizetype> ends; // where each line (the separator first) ends in Bytes
        const bool separator = m_written == -1;
        if (separator) {
            bytes += QByteArray(60, '-') + "\r\n";
            ends << bytes.size();
        }
        for (const QString &l : lines) {
            bytes += TextCodec::ToAnsi(l) + "\r\n";
            ends << bytes.size();
        }

        QFile file(m_fileName.isEmpty() ? DefaultFileName(QDateTime::currentDateTime()) : m_fileName);
        if (OpenForAppend(file)) {
            const qint64 start = file.size();
            const qint64 wrote = std::max<qint64>(file.write(bytes), 0);
            qsizetype whole = 0;
            while (whole < ends.size() && ends[whole] <= wrote)
                ++whole;
            if (wrote > (whole ? ends[whole - 1] : 0)) {
                // Cut the torn line off: it is written again whole next time,
                // so no part of any line reaches the file twice.
                file.resize(start + (whole ? ends[whole - 1] : 0));
            }
            file.close();
            if (whole > 0)
                m_written = 0;
            done = separator ? std::max<qsizetype>(whole - 1, 0) : whole;
        }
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

void TFileLog::Clear()
{
    std::lock_guard writer(m_writeLock);
    TLog::Clear();
    m_unwritten.clear();
    m_held = 0;
    m_written = -1;
}
