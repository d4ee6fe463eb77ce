#pragma once
// The day log that every subsystem writes to. Producers on any thread add
// lines to a pending list, never waiting for the disk, and notify; the log
// thread appends them to the file. Lines are formatted "<local date time>\t<text>" and written as
// Windows-1251 with CR LF. The date and time are always "dd.MM.yyyy hh:mm:ss"
// (24-hour, ASCII digits), whatever the user's regional settings.
#include "Exceptions.h"
#include "MiscFunc.h"

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

/// An exception carrying two extra texts that the log writes after the message.
class ELoggedException : public Exception {
public:
    ELoggedException(const QString &message, const QString &extra1, const QString &extra2)
        : Exception(message), Extra1(extra1), Extra2(extra2) {}
    QString ClassName() const override { return QStringLiteral("ELoggedException"); }
    QString Extra1;
    QString Extra2;
};

/// The lines added to a log and not yet taken by its writer, oldest first.
/// Adding never blocks: a producer links its lines in with one atomic step,
/// so producers wait neither for each other nor for the writer.
///
/// Why not a list under a lock: every thread of the program posts here, the
/// serial threads among them, and a post must never hold a device's thread
/// up. bench/daylog_bench times the posts of eight threads; with the same
/// list behind a mutex, 99.9 % of posts took up to about 0.7 ms in its flood
/// and 3.7 ms in its steady run, against some 50 us and 30 us lock-free.
class TPendingLines {
public:
    TPendingLines() = default;
    TPendingLines(const TPendingLines &) = delete;
    TPendingLines &operator=(const TPendingLines &) = delete;
    ~TPendingLines();

    /// Returns the line's index among the pending lines.
    int Add(const QString &line);
    /// Adds the lines next to each other, in order; returns the first one's index.
    int AddAll(const QStringList &lines);
    /// Takes every pending line, oldest first. The taken lines are counted
    /// into HeldBy before they leave Count, so no line is ever uncounted.
    QStringList TakeAll(std::atomic<int> *heldBy = nullptr);
    int Count() const { return m_count.load(); }

private:
    struct Node {
        QString text;
        Node *next;
    };
    std::atomic<Node *> m_head{nullptr}; // newest first
    std::atomic<int> m_count{0};
};

/// Formats like the class library's Format for the two place-holders the
/// system uses: "%d" (integer) and "%s" (text); "%%" is a percent sign.
QString FormatText(const QString &format, const QVariantList &args);

/// Byte arrays as log text: "$01, $AB, $FF".
class TDataConversion {
public:
    /// Indexes outside the data raise ERangeError; From > To gives "".
    static QString BytesToHexRange(const QByteArray &data, int fromIndex, int toIndex);
    static QString BytesToHex(const QByteArray &data);
};

/// Collects lines in memory; a bare TLog never writes them anywhere.
/// Its notices go to the thread that created it (queued to this object).
class TLog : public QObject {
    Q_OBJECT
public:
    TLog();
    ~TLog() override;

    virtual int Count();
    /// Writes every pending line; the arguments are the notice's and unused.
    virtual void Flush(int index, int flag);
    virtual int AddLine(const QString &text);
    virtual int AddLines(const QStringList &lines);
    /// Asynchronous: adds the line and notifies the writer.
    virtual void Post(const QString &text, bool withTime = true);
    /// Prefixes the caller's lines in place, adds them all, notifies once.
    virtual void PostLines(QStringList &lines, bool withTime = true);
    virtual void Clear();

    void PostFmt(const QString &format, const QVariantList &args, bool withTime = true);
    void PostException(const std::exception &e, bool withTime = true);
    void PostExceptionFmt(const std::exception &e, const QString &format);
    /// Synchronous: the line (and whatever else is pending) is written before
    /// Add returns, on the caller's thread.
    void Add(const QString &text, bool withTime = true);
    void AddException(const std::exception &e);

    /// Called once for every line written to the file, on the writing thread.
    /// Set it before the first post; it may post or add lines itself.
    std::function<void(const QString &)> OnLine;

    /// "<date time>\t<text>", or the bare text when the time cannot be formed.
    static QString FormLine(const QString &text, bool withTime);
    /// "<class>\t<message>"; an ELoggedException adds "; (<Extra1>\t<Extra2>)".
    static QString ExceptionLine(const std::exception &e);
    /// The class name the log writes for E.
    static QString ClassNameOf(const std::exception &e);

protected:
    /// Hands the notice to the writer; TLog queues it to its own thread.
    virtual void Notify(int index, int count);
    TPendingLines m_pending;
};

/// Notices go to a log thread of its own. Lines still pending when it is
/// destroyed are written by the thread's last pass, not dropped.
class TThreadLog : public TLog {
    Q_OBJECT
public:
    TThreadLog();
    ~TThreadLog() override;

protected:
    void Notify(int index, int count) override;
    /// Stops and joins the log thread; subclasses call it first in their destructors.
    void StopWorker();
    /// Lines a failed write left behind: the log thread then tries again
    /// every RetryMs even when no new line comes.
    virtual bool Backlog() { return false; }
    static constexpr int RetryMs = 1000;

private:
    void Run();
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    std::atomic<bool> m_signalled{false}; // a notice is waiting for the log thread
    bool m_stop = false;                  // under m_wakeLock
    TCustomThread m_worker;
};

/// Appends the pending lines to a file; the first write of the object (and
/// the first after Clear) is preceded by a line of 60 '-'. A file that cannot
/// be written is named on the error output; its lines are kept and written,
/// in order, once it can be.
class TFileLog : public TThreadLog {
    Q_OBJECT
public:
    /// An empty name writes to DefaultFileName of the moment of each write.
    explicit TFileLog(const QString &fileName);
    ~TFileLog() override;

    /// Lines added but not yet in the file, including those being written.
    int Count() override;
    void Flush(int index, int flag) override;
    void Clear() override;

    const QString &FileName() const { return m_fileName; }
    /// Executable folder + "logs/" + yyyymmdd of Moment + ".log".
    static QString DefaultFileName(const QDateTime &moment);

protected:
    bool Backlog() override { return m_held.load() > 0; }

private:
    /// Says on the error output when the file stops taking lines and when it
    /// takes them again: nobody would learn it from the log itself.
    void ReportWritable(bool writable, const QString &fileName, const QString &error);
    /// Writes lines from Done on, a bounded piece of them, and moves Done past
    /// those that reached the file whole; false when the write stopped short.
    bool WriteChunk(QFile &file, const QStringList &lines, qsizetype &done);

    QString m_fileName;
    int m_written = -1;
    // Held for a whole write, so writes never interleave and keep posting
    // order; producers never take it. Recursive so that OnLine may Add.
    std::recursive_mutex m_writeLock;
    // Lines a failed write left over, under the writer lock; the next write
    // takes them first. Kept apart so producers never wait on them.
    QStringList m_unwritten;
    std::atomic<int> m_held{0}; // lines taken by the writer and not yet in the file
    bool m_failing = false;     // the last write failed; under the writer lock
};

/// The day log of the run; created by the start-up, lives until the end.
extern TFileLog *FileLog;
