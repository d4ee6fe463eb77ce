#include "EmbeddedServer.h"

#include <mysql.h>

#include "Platform.h"

#include <QDir>

#include <QRegularExpression>

#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::mutex g_lock;
bool g_started = false;
bool g_stopped = false;
QString g_baseDir;
// The server keeps pointers into its arguments for the whole run.
std::vector<std::string> g_args;
std::vector<char *> g_argv;

// Stops the server when the process ends normally, so the next start finds a
// clean shutdown instead of running crash recovery.
struct TServerStop {
    ~TServerStop()
    {
        if (g_started && !g_stopped)
            mysql_library_end();
    }
} g_serverStop;

/// What the process writes to its error output meanwhile: the engine tells
/// why it did not start only there. Everything caught is written on to the
/// error output afterwards, so nothing is hidden from it.
class TErrorOutputCatch {
public:
    TErrorOutputCatch()
    {
        std::fflush(stderr);
        m_file = std::tmpfile();
        if (m_file)
            m_saved = ::dup(STDERR_FILENO);
        if (m_saved < 0 || ::dup2(::fileno(m_file), STDERR_FILENO) < 0)
            Release();
    }
    ~TErrorOutputCatch() { Finish(); }
    TErrorOutputCatch(const TErrorOutputCatch &) = delete;
    TErrorOutputCatch &operator=(const TErrorOutputCatch &) = delete;

    /// Puts the error output back and gives what was written meanwhile.
    QByteArray Finish()
    {
        if (m_saved < 0)
            return {};
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        QByteArray text;
        std::rewind(m_file);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;)
            text.append(buffer, qsizetype(n));
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        std::fflush(stderr);
        Release();
        return text;
    }

private:
    void Release()
    {
        if (m_saved >= 0)
            ::close(m_saved);
        m_saved = -1;
        if (m_file)
            std::fclose(m_file);
        m_file = nullptr;
    }
    std::FILE *m_file = nullptr;
    int m_saved = -1;
};

/// The engine's own reasons in what it wrote while starting, its folder
/// alias shown as the folder itself; at most a few, in order.
QString EngineReasons(const QByteArray &output, const QString &alias, const QString &folder)
{
    constexpr int kMaxReasons = 8;
    static const QRegularExpression quoted(QStringLiteral("^Got \\w+: \"(.*)\" errno: \\d+$"));
    QStringList reasons;
    for (const QString &raw : QString::fromLocal8Bit(output).split(u'\n', Qt::SkipEmptyParts)) {
        QString line = raw.trimmed();
        const QRegularExpressionMatch m = quoted.match(line);
        if (m.hasMatch())
            line = m.captured(1);
        if (!alias.isEmpty())
            line.replace(alias, folder);
        if (!line.isEmpty() && !reasons.contains(line))
            reasons << line;
    }
    if (reasons.size() > kMaxReasons)
        reasons = reasons.mid(0, kMaxReasons - 1) << QStringLiteral("...");
    return reasons.join(QStringLiteral("; "));
}

} // namespace

void TEmbeddedServer::Start(const QString &baseDir)
{
    std::lock_guard guard(g_lock);
    const QString base = QDir(baseDir).absolutePath();
    if (g_stopped)
        throw ESqlError(QStringLiteral("The database server cannot start twice in one process"));
    if (g_started) {
        if (base == g_baseDir)
            return;
        throw ESqlError(QStringLiteral("The database server already runs on %1").arg(g_baseDir));
    }
    // The engine makes every folder absolute and writes the paths of its
    // files into its redo log, so with the folder's own path a database moved
    // or copied after a crash would be looked for at its old place and not
    // recover. Through the alias the paths name whichever folder the run
    // holds: the kiosk's own, wherever it is now.
    const QString alias = platform::FolderAlias(base);
    const QString folder = alias.isEmpty() ? base : alias;
    const QByteArray b = QDir::toNativeSeparators(folder).toLocal8Bit();
    g_args = {
        "tervane",
        "--no-defaults", // no option files: the machine's MariaDB settings are not ours
        "--basedir=" + b.toStdString(),
        "--datadir=" + (b + "/data").toStdString(),
        "--lc-messages-dir=" + (b + "/share").toStdString(),
        "--lc-messages=en_US",
        // An embedded database has no system tables and no users to check.
        "--skip-grant-tables",
        "--default-storage-engine=InnoDB",
        // Every committed money row is on disk before the commit returns.
        "--innodb-flush-log-at-trx-commit=1",
        // Strict: an over-long text, a negative or oversized number is refused,
        // never cut or clamped. Zero dates stay allowed (no NO_ZERO_DATE /
        // NO_ZERO_IN_DATE), as the old server allowed them: databases it wrote
        // may hold '0000-00-00' in datetime columns, and the schema patches
        // must be able to copy such rows.
        "--sql-mode=STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION",
        "--character-set-server=utf8mb4",
    };
    g_argv.clear();
    for (std::string &a : g_args)
        g_argv.push_back(a.data());
    g_argv.push_back(nullptr);
    static const char *groups[] = {"embedded", nullptr};
    TErrorOutputCatch output;
    const int failed = mysql_library_init(int(g_args.size()), g_argv.data(), const_cast<char **>(groups));
    const QByteArray said = output.Finish();
    if (failed != 0) {
        const QString reasons = EngineReasons(said, alias, base);
        throw ESqlError(QStringLiteral("The database server did not start in %1").arg(base) +
                        (reasons.isEmpty() ? QString() : QStringLiteral(": ") + reasons));
    }
    g_started = true;
    g_baseDir = base;
}

bool TEmbeddedServer::Started()
{
    std::lock_guard guard(g_lock);
    return g_started && !g_stopped;
}

void TEmbeddedServer::Stop()
{
    std::lock_guard guard(g_lock);
    if (g_started && !g_stopped)
        mysql_library_end();
    g_stopped = true;
}
