#include "ErrorHandling.h"

#include "Platform.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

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
    // Fixed form, independent of the user's regional settings.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    if (stamp.isEmpty())
        return text;
    return stamp + u'\t' + text;
}

QString TLog::ExceptionLine(const std::exception &e)
{
    if (auto *le = dynamic_cast<const ELoggedException *>(&e))
        return le->ClassName() + u'\t' + le->Message() + QStringLiteral("; (") + le->Extra1 + u'\t' +
               le->Extra2 + u')';
    if (auto *te = dynamic_cast<const Exception *>(&e))
        return te->ClassName() + u'\t' + te->Message();
    return QStringLiteral("std::exception\t") + QString::fromUtf8(e.what());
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
    QString cls = QStringLiteral("std::exception"), msg = QString::fromUtf8(e.what());
    if (auto *te = dynamic_cast<const Exception *>(&e)) {
        cls = te->ClassName();
        msg = te->Message();
    }
    Post(FormatText(format, {cls, msg}), true);
}

void TLog::Add(const QString &text, bool withTime)
{
    const int index = AddLine(FormLine(text, withTime));
    if (index >= 0)
        Flush(index, 1);
}

void TLog::AddException(const std::exception &e) { Add(ExceptionLine(e), true); }

// ---------------------------------------------------------------- TThreadLog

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
    {
        std::lock_guard guard(m_wakeLock);
        m_signalled = true;
    }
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
        // Whatever is pending at the end is written, not dropped.
        Flush(0, 1);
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
    return platform::AppDir() + QStringLiteral("logs/") + moment.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".log");
}

void TFileLog::Flush(int, int)
{
    // One writer at a time keeps the file in posting order; producers only
    // ever wait for the short swap of the pending list, never for the disk.
    std::lock_guard writer(m_writeLock);
    QStringList lines;
    std::swap(lines, m_pending.Lock());
    m_pending.Unlock();
    if (lines.isEmpty())
        return;

    const QString name = m_fileName.isEmpty() ? DefaultFileName(QDateTime::currentDateTime()) : m_fileName;
    QByteArray bytes;
    if (m_written == -1)
        bytes += QByteArray(60, '-') + "\r\n";
    for (const QString &l : lines)
        bytes += TextCodec::ToAnsi(l) + "\r\n";

    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile file(name);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Append);
    if (!ok)
        ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (ok)
        ok = file.write(bytes) == bytes.size();
    file.close();
    if (!ok) {
        // Keep the lines for the next flush, ahead of anything posted since.
        QStringList &items = m_pending.Lock();
        items = lines + items;
        m_pending.Unlock();
        return;
    }
    m_written = 0;
    if (OnLine)
        for (const QString &l : lines)
            OnLine(l);
}

void TFileLog::Clear()
{
    std::lock_guard writer(m_writeLock);
    TLog::Clear();
    m_written = -1;
}
