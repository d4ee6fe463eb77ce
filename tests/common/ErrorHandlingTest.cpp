/*
 * Exercises the day log and the hex formatting helpers against real files in temporary folders.
 * Log lines go in either through the Post calls, which leave the writing to a background writer,
 * or through the Add calls, which try to write before they return. Tests therefore poll the file
 * after a Post, or destroy the log first, since destruction writes what is pending. Several tests
 * change state of the whole process, such as the default locale, the error output or the file size
 * limit, and put it back before they end.
 */
#include "ErrorHandling.h"
#include "Platform.h"
#include "TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Each log object starts its output with this line, and Clear writes it again. It takes 62 bytes
// with its CR LF, which the size limits further down count on.
const QByteArray Separator = QByteArray(60, '-') + "\r\n";

// A file that cannot be opened reads as empty, so polling may start before the log has created it.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// The file's lines as text, without their CR LF.
QStringList FileLines(const QString &path)
{
    // Text that ends in CR LF splits into one empty item too many: "a", "b" and "" for two lines.
    // Just that one is dropped, so a blank line that was really logged still counts. An absent
    // file gives an empty list.
    QStringList lines = TextCodec::FromAnsi(ReadAll(path)).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Builds expected file bytes. The texts are taken byte for byte, so they should be plain ASCII to
// match what the log writes in its own encoding.
QByteArray Lines(std::initializer_list<const char *> texts)
{
    QByteArray out;
    for (const char *t : texts)
        out += QByteArray(t) + "\r\n";
    return out;
}

/// Waits up to a few seconds for the file to hold Expected.
bool WaitForBytes(const QString &path, const QByteArray &expected)
{
    // 500 tries 10 ms apart make about five seconds. The whole file is compared, so extra or
    // repeated lines fail as well as missing ones.
    for (int i = 0; i < 500; ++i) {
        if (ReadAll(path) == expected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The dot also matches line breaks, so a logged text of several lines is captured whole after the
// tab.
const QRegularExpression Stamped(QStringLiteral("^[0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\t(.*)$"),
                                 QRegularExpression::DotMatchesEverythingOption);

/// The text after a valid time prefix, or a null text when there is none.
QString AfterStamp(const QString &line)
{
    const auto m = Stamped.match(line);
    return m.hasMatch() ? m.captured(1) : QString();
}

/// A log path whose folder cannot be created while a plain file stands in its way.
struct BlockedPath {
    // The members are built in this order, each from the one before, so dir must stay first. A
    // plain file named logs stands where the log needs a folder, and the folder cannot be made
    // until Unblock removes it.
    QTemporaryDir dir;
    QString blocker = dir.filePath(QStringLiteral("logs"));
    QString path = blocker + QStringLiteral("/day.log");
    BlockedPath()
    {
        QFile f(blocker);
        f.open(QIODevice::WriteOnly);
    }
    void Unblock() { QFile::remove(blocker); }
};

/// The process's error output goes to a file while this lives.
class ErrorOutputCapture {
public:
    ErrorOutputCapture()
    {
        // Flushed before the switch, so text buffered earlier still goes to the real error output
        // and not into the capture file.
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~ErrorOutputCapture()
    {
        // Flushed while the descriptor still points to the file, then the saved one is put back.
        // The temporary folder goes only after this body, when the members are destroyed.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    QString Text() const { return QString::fromLocal8Bit(ReadAll(m_path)); }

private:
    QTemporaryDir m_dir;
    QString m_path = m_dir.filePath(QStringLiteral("stderr"));
    int m_saved = -1;
};

/// Waits up to a few seconds for Text to hold Part.
bool WaitForText(const std::function<QString()> &text, const QString &part)
{
    // Text is called anew on each try, so the caller passes a function that reads the current
    // contents, not a string taken once.
    for (int i = 0; i < 500; ++i) {
        if (text().contains(part))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

// Compares raw bytes, which fixes the encoding, the line ends and the separators together. Clear
// does not empty the file: it adds a separator, so "second" stays above it and "third" follows.
TEST(DayLog, FileBytesExactly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a/b/day.log")); // folders do not exist yet
    {
        TFileLog log(path);
        log.Add(QStringLiteral("Привет\tмир"), false);
        log.Add(QStringLiteral("second"), false);
        log.Clear();
        log.Add(QStringLiteral("third"), false);
    }
    {
        TFileLog again(path); // a new object appends and starts with its own separator
        again.Add(QStringLiteral("fourth"), false);
    }
    // The Cyrillic text is expected with one byte per letter, six for the first word and three for
    // the second, and not as UTF-8.
    const QByteArray expected = Separator + QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2\t\xEC\xE8\xF0\r\n") +
                                Lines({"second"}) + Separator + Lines({"third"}) + Separator + Lines({"fourth"});
    EXPECT_EQ(ReadAll(path), expected);
}

TEST(DayLog, TimePrefixIsFixedWhateverTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt)); // native digits are not ASCII
    // The date is taken before and after the line is formed, so a run that crosses midnight still
    // matches one of the two.
    const QString before = QLocale::c().toString(QDate::currentDate(), QStringLiteral("dd.MM.yyyy"));
    const QString line = TLog::FormLine(QStringLiteral("text"), true);
    const QString after = QLocale::c().toString(QDate::currentDate(), QStringLiteral("dd.MM.yyyy"));
    // The default locale belongs to the whole process, so it is set to the C locale before any
    // check, and later tests do not run with Arabic digits.
    QLocale::setDefault(QLocale::c());

    EXPECT_EQ(AfterStamp(line), QStringLiteral("text")) << line.toStdString();
    EXPECT_TRUE(line.startsWith(before) || line.startsWith(after)) << line.toStdString();
    EXPECT_EQ(TLog::FormLine(QStringLiteral("text"), false), QStringLiteral("text"));
}

// Mixes the posting calls and expects the file to keep the order of the calls. Seven lines and the
// separator make the eight checked below.
TEST(DayLog, PostedFormsReachTheFileInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("day.log"));
    QStringList batch{QStringLiteral("p1"), QStringLiteral("p2")};
    {
        TFileLog log(path);
        log.PostException(ERangeError(QStringLiteral("bad")), false);
        // Passes false for the time just like the call above, yet this exception class is expected
        // with a time prefix.
        log.PostException(ELoggedException(QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("b")), false);
        log.PostExceptionFmt(ERangeError(QStringLiteral("x")), QStringLiteral("[Tag] %s: %s"));
        log.PostFmt(QStringLiteral("%d of %s, 100%%"), {3, QStringLiteral("five")}, false);
        log.PostLines(batch, true);
        log.AddException(std::runtime_error("boom")); // synchronous: takes everything before it too
        // Add cannot write its own line ahead of older ones, so once it returns the queue is
        // empty.
        EXPECT_EQ(log.Count(), 0);
    }
    // The caller's list was prefixed in place.
    ASSERT_EQ(batch.size(), 2);
    // PostLines puts the time into the list it is given. The file lines are later compared with
    // these same strings, prefix included.
    EXPECT_EQ(AfterStamp(batch[0]), QStringLiteral("p1"));
    EXPECT_EQ(AfterStamp(batch[1]), QStringLiteral("p2"));

    const QStringList lines = FileLines(path);
    ASSERT_EQ(lines.size(), 8) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], QString(60, u'-'));
    EXPECT_EQ(lines[1], QStringLiteral("ERangeError\tbad"));
    EXPECT_EQ(AfterStamp(lines[2]), QStringLiteral("ELoggedException\tm; (a\tb)")); // always with time
    EXPECT_EQ(AfterStamp(lines[3]), QStringLiteral("[Tag] ERangeError: x"));
    EXPECT_EQ(lines[4], QStringLiteral("3 of five, 100%"));
    EXPECT_EQ(lines[5], batch[0]);
    EXPECT_EQ(lines[6], batch[1]);
    EXPECT_EQ(AfterStamp(lines[7]), QStringLiteral("std::runtime_error\tboom"));
}

// No later call pushes the line out here, so the background writer alone has to bring it to the
// file.
TEST(DayLog, SinglePostReachesTheFileSoon)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("day.log"));
    TFileLog log(path);
    log.Post(QStringLiteral("only"), false);
    EXPECT_TRUE(WaitForBytes(path, Separator + Lines({"only"})));
    EXPECT_EQ(log.Count(), 0);
}

// Eight threads log 3000 lines each. Lines of different threads may mix freely, but those of one
// thread must appear once each and in the order they were logged.
TEST(DayLog, ManyThreadsEveryLineOnceInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("day.log"));
    constexpr int Threads = 8, PerThread = 3000;
    // Guards seen and both counters, which are touched by the line hook and by the last producer.
    std::mutex seenLock;
    std::set<QString> seen;
    int seenCalls = 0;
    int addsNotYetWritten = 0;
    {
        TFileLog log(path);
        // Set before a producer starts, so the hook does not change while lines are being logged.
        // It hears the logged lines but not the separator, which is why seenCalls is expected to
        // be 24000 while the file has 24001 lines.
        log.OnLine = [&](const QString &line) {
            std::lock_guard g(seenLock);
            seen.insert(line);
            ++seenCalls;
        };
        std::vector<std::thread> producers;
        for (int t = 0; t < Threads; ++t) {
            producers.emplace_back([&, t] {
                for (int i = 0; i < PerThread; ++i) {
                    const QString text = QStringLiteral("t%1 %2").arg(t).arg(i);
                    // The last thread mixes in synchronous adds, which must be
                    // in the file when they return and keep their place.
                    if (t == Threads - 1 && i % 50 == 0) {
                        log.Add(text, false);
                        std::lock_guard g(seenLock);
                        // Once Add has returned, the hook must already have heard its line. A miss
                        // is counted here and checked after the threads are joined.
                        addsNotYetWritten += seen.count(text) ? 0 : 1;
                    } else {
                        log.Post(text, false);
                    }
                }
            });
        }
        for (auto &p : producers)
            p.join();
    } // destruction writes whatever is still pending

    EXPECT_EQ(addsNotYetWritten, 0);
    EXPECT_EQ(seenCalls, Threads * PerThread);
    const QStringList lines = FileLines(path);
    ASSERT_EQ(lines.size(), 1 + Threads * PerThread);
    EXPECT_EQ(lines[0], QString(60, u'-'));
    // Holds the number expected next from each thread. A line "t3 17" is right only if next[3] is
    // 17, so a lost, repeated or swapped line fails at the first place it shows.
    std::vector<int> next(Threads, 0);
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QStringList parts = lines[n].split(u' ');
        ASSERT_EQ(parts.size(), 2) << lines[n].toStdString();
        const int t = parts[0].mid(1).toInt();
        ASSERT_TRUE(t >= 0 && t < Threads) << lines[n].toStdString();
        ASSERT_EQ(parts[1].toInt(), next[t]) << "line " << n << ": " << lines[n].toStdString();
        ++next[t];
    }
}

// Stops the writer inside its line hook and checks that another thread can still post 1000 lines.
// Posting must not need anything the writer holds while it works.
TEST(DayLog, PostNeverWaitsForAWriteInProgress)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("day.log"));
    // Declared outside the block so that they outlive the log, whose writer may still use them
    // while it is being destroyed.
    std::promise<void> inside, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> posted{false};
    {
        TFileLog log(path);
        // Declared after the log and so destroyed before it. If a check leaves the block early,
        // the writer is let go first, and the log's destruction does not wait on a writer that is
        // still held.
        struct Releaser { // lets the writer go however the test leaves this scope
            std::promise<void> &p;
            bool done = false;
            void Now()
            {
                // A promise may be set only once and throws the second time, so the explicit call
                // and the destructor share this flag.
                if (!std::exchange(done, true))
                    p.set_value();
            }
            ~Releaser() { Now(); }
        } releaser{release};
        // Hold the writer in the middle of its pass, as a slow disk would.
        log.OnLine = [&](const QString &line) {
            // Only the first line blocks. The later ones pass straight through, and inside is set
            // just once.
            if (line == QStringLiteral("first")) {
                inside.set_value();
                released.wait();
            }
        };
        log.Post(QStringLiteral("first"), false);
        // The producer must not start until the writer is known to be held, or the test would
        // prove nothing.
        ASSERT_EQ(inside.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

        std::thread producer([&] {
            for (int i = 0; i < 1000; ++i)
                log.Post(QStringLiteral("p%1").arg(i), false);
            posted = true;
        });
        // Polls for up to five seconds and does not join at once, since a producer that really was
        // blocked would hang the test.
        for (int i = 0; i < 500 && !posted; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(posted) << "a producer waited for the writer";
        // Must come before the join: if posting did wait for the writer, the producer could finish
        // only after this.
        releaser.Now();
        producer.join();
    }
    const QStringList lines = FileLines(path);
    // The separator, "first" and 1000 posted lines make 1002, so "p999" has index 1001.
    ASSERT_EQ(lines.size(), 1002);
    EXPECT_EQ(lines[1], QStringLiteral("first"));
    EXPECT_EQ(lines[1001], QStringLiteral("p999"));
}

TEST(DayLog, UnwritableFileKeepsLinesUntilItCanBeWritten)
{
    BlockedPath blocked;
    TFileLog log(blocked.path);
    log.Add(QStringLiteral("a"), false); // fails quietly
    log.Post(QStringLiteral("b"), false);
    // Neither call throws or drops its line. Both stay counted as pending, whether they came
    // through Add or Post.
    EXPECT_EQ(log.Count(), 2);
    EXPECT_FALSE(QFile::exists(blocked.path));

    blocked.Unblock();
    // The new line must come out behind the two kept ones, with a single separator at the top
    // although earlier attempts failed.
    log.Post(QStringLiteral("c"), false);
    EXPECT_TRUE(WaitForBytes(blocked.path, Separator + Lines({"a", "b", "c"})));
    EXPECT_EQ(log.Count(), 0);
}

TEST(DayLog, UnwritableFileIsToldOnTheErrorOutputAndTriedAgain)
{
    // Declared first and so destroyed last, which keeps the capture in place while the log shuts
    // down.
    ErrorOutputCapture errors;
    BlockedPath blocked;
    TFileLog log(blocked.path);
    log.Post(QStringLiteral("first"), false);
    const QString cannot = QStringLiteral("[Log] cannot write the day log ") + blocked.path;
    ASSERT_TRUE(WaitForText([&] { return errors.Text(); }, cannot)) << errors.Text().toStdString();
    // Two more lines after the first complaint, one by each route, to show that further failures
    // do not repeat the message.
    log.Post(QStringLiteral("second"), false);
    log.Add(QStringLiteral("third"), false);
    EXPECT_EQ(errors.Text().count(cannot), 1); // said once, not for every line

    // Once the folder can be made the lines follow, in order, with no new line to carry them.
    blocked.Unblock();
    // Nothing is logged after Unblock, so the lines can arrive only because the writer tries again
    // by itself.
    EXPECT_TRUE(WaitForBytes(blocked.path, Separator + Lines({"first", "second", "third"})));
    EXPECT_TRUE(WaitForText([&] { return errors.Text(); }, QStringLiteral("[Log] the day log ") + blocked.path +
                                                                  QStringLiteral(" is written again")));
}

TEST(DayLog, PendingLinesAreWrittenAtDestruction)
{
    BlockedPath blocked;
    {
        TFileLog log(blocked.path);
        log.Add(QStringLiteral("one"), false);
        log.Add(QStringLiteral("two"), false);
        ASSERT_EQ(log.Count(), 2);
        blocked.Unblock(); // nothing is posted after this: only the destruction can write them
    }
    EXPECT_EQ(ReadAll(blocked.path), Separator + Lines({"one", "two"}));
}

// Each batch line is 9 bytes with its CR LF, so the separator and 20 lines take 62 + 180 = 242
// bytes. The limit of 100 falls 2 bytes into the fifth line (62 + 36 = 98), and 245 falls 3 bytes
// into "tail". After each cut the file must be trimmed back to whole lines and later completed
// without a gap or a repeat.
TEST(DayLog, WriteCutShortRepeatsNoPartOfAnyLine)
{
    QStringList batch;
    QByteArray expected = Separator;
    for (int i = 0; i < 20; ++i) {
        batch << QStringLiteral("line %1").arg(i, 2, 10, QChar(u'0'));
        expected += batch.last().toLatin1() + "\r\n";
    }
    expected += Lines({"tail", "after"});

    // The file size limit stops a write part way: inside the separator, inside
    // a line of the batch, and inside the line after it.
    for (const rlim_t limit : {30, 100, 245}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("day.log"));
        TFileLog log(path);
        // PostLines works on the caller's list, so each round gets a copy and batch stays as it
        // is.
        QStringList lines = batch;
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default this signal ends the process when a write passes the limit. When it is
        // ignored, the write fails with an error that the log can handle.
        const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays, so the process can raise the soft
        // one again afterwards.
        small.rlim_cur = limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        log.PostLines(lines, false);
        log.Add(QStringLiteral("tail"), false);
        // The count and the file are read while the limit still holds, before the writer could
        // complete the file.
        const int leftOver = log.Count();
        const QByteArray partial = ReadAll(path);
        // Restored ahead of the checks, because the limit applies to every file the process
        // writes, including the test's own output.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);

        EXPECT_GT(leftOver, 0) << limit;
        // Only whole lines stay in the file.
        EXPECT_TRUE(expected.startsWith(partial) && (partial.isEmpty() || partial.endsWith("\r\n")))
            << limit << ": " << partial.toStdString();
        // With the limit gone, this one call must bring out the pending lines first and then its
        // own.
        log.Add(QStringLiteral("after"), false);
        EXPECT_EQ(ReadAll(path), expected) << limit;
        EXPECT_EQ(log.Count(), 0) << limit;
    }
}

// With an empty name the log picks its file from the date at the time of writing, under the
// program's own folder. That folder may be in use by others, so the test looks for its own marker
// and cleans up with care.
TEST(DayLog, EmptyNameWritesToTheFileOfTheMoment)
{
    EXPECT_EQ(TFileLog::DefaultFileName(QDateTime(QDate(2026, 12, 21), QTime(23, 59, 59))),
              platform::AppDir() + QStringLiteral("logs/20261221.log"));

    const QString marker = QStringLiteral("marker %1").arg(QCoreApplication::applicationPid());
    // The name is taken on both sides of the write, since the day may change in between. Usually
    // both are the same file; if the first pass deletes it, the second reads nothing and skips it.
    const QString before = TFileLog::DefaultFileName(QDateTime::currentDateTime());
    {
        TFileLog log(QString{});
        EXPECT_TRUE(log.FileName().isEmpty());
        log.Add(marker, false);
    }
    const QString after = TFileLog::DefaultFileName(QDateTime::currentDateTime());
    const QByteArray ours = Separator + marker.toLatin1() + "\r\n";
    bool found = false;
    for (const QString &name : {before, after}) {
        const QByteArray bytes = ReadAll(name);
        if (!bytes.contains(ours))
            continue;
        found = true;
        if (bytes == ours) // leave nothing behind unless the file was shared
            QFile::remove(name);
    }
    EXPECT_TRUE(found);
    // Removes the folder only if it is empty, so logs of other runs survive.
    QDir().rmdir(platform::AppDir() + QStringLiteral("logs"));
}

// Both ends of the range are included: 0 to 1 of the bytes 10 20 30 gives two values, and 2 to 2
// gives one.
TEST(DataConversion, BytesToHexRange)
{
    const QByteArray bytes("\x10\x20\x30", 3);
    struct Case { QByteArray data; int from, to; const char *text; } cases[] = {
        {QByteArray("\x01\xAB\xFF", 3), 0, 2, "$01, $AB, $FF"},
        {bytes, 2, 2, "$30"},
        {bytes, 0, 1, "$10, $20"},
        {bytes, 2, 1, ""},
        {bytes, 5, -3, ""}, // From > To is empty before any index is checked
        {QByteArray(), 0, -1, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TDataConversion::BytesToHexRange(c.data, c.from, c.to), QString::fromLatin1(c.text))
            << c.from << ".." << c.to;
    EXPECT_EQ(TDataConversion::BytesToHex(QByteArray("\x01\xAB\xFF", 3)), QStringLiteral("$01, $AB, $FF"));
    EXPECT_EQ(TDataConversion::BytesToHex(QByteArray()), QString());

    // One range ends past the last index, one starts below zero and one lies wholly outside. None
    // of them is empty, so each must throw and not be shortened to fit.
    struct Range { int from, to; } outside[] = {{0, 3}, {-1, 0}, {3, 3}};
    for (const auto &r : outside)
        EXPECT_THROW(TDataConversion::BytesToHexRange(bytes, r.from, r.to), ERangeError) << r.from << ".." << r.to;
}
