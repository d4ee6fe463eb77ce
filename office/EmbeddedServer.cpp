#include "EmbeddedServer.h"

#include <mysql.h>

#include <QDir>

#include <mutex>
#include <string>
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
    const QByteArray b = QDir::toNativeSeparators(base).toLocal8Bit();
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
    if (mysql_library_init(int(g_args.size()), g_argv.data(), const_cast<char **>(groups)) != 0)
        throw ESqlError(QStringLiteral("The database server did not start in %1").arg(base));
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
