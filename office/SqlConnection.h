#pragma once
// A thin layer over the MariaDB C API: one connection to the embedded server,
// prepared statements with bound parameters, and one multi-statement entry
// for the compiled-in scripts. Values never become part of a statement text.
// Callers use it from one thread and each call blocks until done; the work
// itself runs on a thread of the connection's own (see TWorker).
//
// Why the C API and not Qt SQL: the database runs inside the process
// (libmariadbd), and the MariaDB driver of Qt SQL is built against the client
// library (libmariadb3), which only talks to a server over a socket; both
// export the same mysql_* names, so they cannot share a process either. The
// layer adds little to each statement: bench/database_bench sets the bill
// orders stored per second beside the disk's plain fsync rate, and
// bench/billorder_bench times a stacked note to its committed row.
#include "Exceptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

/// A statement the engine refused; Code is the engine's error number.
class ESqlError : public Exception {
public:
    ESqlError(const QString &message, unsigned code = 0) : Exception(message), Code(code) {}
    QString ClassName() const override { return QStringLiteral("ESqlError"); }
    unsigned Code;
};

/// One result row: integers as qlonglong / qulonglong, date columns as
/// QDateTime (invalid for a zero date), texts as QString, binary as
/// QByteArray, DECIMAL as its text; SQL NULL as a null QVariant.
using TSqlRow = QVariantList;
using TSqlRows = QList<TSqlRow>;

struct st_mysql;
struct st_mysql_stmt;

class TSqlConnection {
public:
    TSqlConnection();
    ~TSqlConnection();
    TSqlConnection(const TSqlConnection &) = delete;
    TSqlConnection &operator=(const TSqlConnection &) = delete;

    /// Connects to the embedded server (TEmbeddedServer::Start first); no database selected.
    void Open();
    void Close();
    /// Makes Name the default database of the connection.
    void SelectDatabase(const QString &name);
    bool IsOpen() const { return m_mysql != nullptr; }

    /// Runs one statement; Params bind to its "?" in order (int, uint, qlonglong,
    /// qulonglong, bool, double, QString, QByteArray, null). Returns the affected rows.
    quint64 Exec(const QString &sql, const QVariantList &params = {});
    /// Runs one statement and returns all rows of its result.
    TSqlRows Query(const QString &sql, const QVariantList &params = {});
    /// The AUTO_INCREMENT value the last Exec generated.
    quint64 LastInsertId() const { return m_lastInsertId; }

    /// Runs a script of several statements separated by ";" (compiled-in text only).
    void RunScript(const QByteArray &script);

    void Begin();
    void Commit();
    void Rollback();

private:
    class TStatement;
    class TWorker;
    /// Runs Job on the connection's own thread and waits for it (exceptions included).
    void Call(const std::function<void()> &job);
    [[noreturn]] void FailConnection(const QString &what);

    std::unique_ptr<TWorker> m_worker;
    st_mysql *m_mysql = nullptr;
    quint64 m_lastInsertId = 0;
};

/// Rolls back unless committed: a unit of several statements either lands whole or not at all.
class TSqlTransaction {
public:
    explicit TSqlTransaction(TSqlConnection &db) : m_db(db) { m_db.Begin(); }
    ~TSqlTransaction();
    void Commit();

private:
    TSqlConnection &m_db;
    bool m_done = false;
};
