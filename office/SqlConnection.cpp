#include "SqlConnection.h"

#include "MiscFunc.h"

#include <mysql.h>

#include <QDateTime>

#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace {

QString EngineText(const char *text) { return QString::fromUtf8(text); }

/// Buffers for one parameter; kept alive until the statement has run.
struct TParamBuffer {
    long long integer = 0;
    double real = 0;
    // Owns the converted text or binary data, since the engine is given only a pointer to it.
    QByteArray bytes;
    unsigned long length = 0;
    my_bool isNull = 0;
};

// Fills bind with pointers into buf instead of values, so buf must neither move nor die before the
// statement has run. Text is sent as UTF-8 to match the connection's character set.
void BindParam(const QVariant &value, MYSQL_BIND &bind, TParamBuffer &buf)
{
    // The engine reads the whole structure, so fields not set below must be zero: a null is_null
    // pointer, for example, means the value is not NULL.
    std::memset(&bind, 0, sizeof bind);
    if (!value.isValid() || value.isNull()) {
        buf.isNull = 1;
        bind.buffer_type = MYSQL_TYPE_NULL;
        bind.is_null = &buf.isNull;
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
    case QMetaType::Long:
    case QMetaType::LongLong:
        buf.integer = value.toLongLong();
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = &buf.integer;
        return;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // The cast keeps the bits and is_unsigned tells the engine how to read them:
        // 18446744073709551615 is held as -1 here and still arrives as the large number.
        buf.integer = static_cast<long long>(value.toULongLong());
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.is_unsigned = 1;
        bind.buffer = &buf.integer;
        return;
    case QMetaType::Double:
        buf.real = value.toDouble();
        bind.buffer_type = MYSQL_TYPE_DOUBLE;
        bind.buffer = &buf.real;
        return;
    case QMetaType::QString:
        buf.bytes = value.toString().toUtf8();
        bind.buffer_type = MYSQL_TYPE_STRING;
        break;
    case QMetaType::QByteArray:
        buf.bytes = value.toByteArray();
        bind.buffer_type = MYSQL_TYPE_BLOB;
        break;
    default:
        // Types outside the list are refused rather than converted by guess. A QDateTime, for
        // example, ends here, so dates have to be passed as text.
        throw ESqlError(QStringLiteral("Unsupported parameter type %1").arg(QString::fromLatin1(value.typeName())));
    }
    buf.length = static_cast<unsigned long>(buf.bytes.size());
    bind.buffer = buf.bytes.data();
    bind.buffer_length = buf.length;
    // The explicit length lets binary data contain zero bytes, as nothing depends on a terminator.
    bind.length = &buf.length;
}

/// Output buffers for one column of a result.
struct TColumnBuffer {
    // Says which member holds the value; BindColumn sets it once per result and ColumnValue reads
    // it for each row.
    enum Kind { Integer, Real, Time, Bytes } kind = Bytes;
    bool isUnsigned = false;
    bool isText = true;
    long long integer = 0;
    double real = 0;
    MYSQL_TIME time{};
    QByteArray bytes;
    unsigned long length = 0;
    my_bool isNull = 0;
    // Set by the engine when the fetched value did not fit the buffer; Rows checks it after each
    // fetch.
    my_bool error = 0;
};

// Chooses a buffer by column type and points bind at it. The same buffer receives each row in
// turn, so its value must be copied out before the next fetch. As in BindParam, buf must stay in
// place.
void BindColumn(const MYSQL_FIELD &field, MYSQL_BIND &bind, TColumnBuffer &buf)
{
    std::memset(&bind, 0, sizeof bind);
    bind.is_null = &buf.isNull;
    bind.error = &buf.error;
    bind.length = &buf.length;
    switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
        buf.kind = TColumnBuffer::Integer;
        buf.isUnsigned = (field.flags & UNSIGNED_FLAG) != 0;
        // All integer widths are fetched as 64 bits, so one buffer holds any of them without loss.
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.is_unsigned = buf.isUnsigned;
        bind.buffer = &buf.integer;
        return;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        buf.kind = TColumnBuffer::Real;
        bind.buffer_type = MYSQL_TYPE_DOUBLE;
        bind.buffer = &buf.real;
        return;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_NEWDATE:
        buf.kind = TColumnBuffer::Time;
        bind.buffer_type = MYSQL_TYPE_DATETIME;
        bind.buffer = &buf.time;
        return;
    default:
        buf.kind = TColumnBuffer::Bytes;
        buf.isText = field.charsetnr != 63; // 63: the binary character set
        // max_length is the widest value of the stored result (STMT_ATTR_UPDATE_MAX_LENGTH).
        buf.bytes.resize(qMax<qsizetype>(1, field.max_length));
        bind.buffer_type = MYSQL_TYPE_STRING;
        bind.buffer = buf.bytes.data();
        bind.buffer_length = static_cast<unsigned long>(buf.bytes.size());
        return;
    }
}

QVariant ColumnValue(const TColumnBuffer &buf)
{
    // Tested first because for NULL the value members may still hold what an earlier row left
    // there.
    if (buf.isNull)
        return QVariant();
    switch (buf.kind) {
    case TColumnBuffer::Integer:
        return buf.isUnsigned ? QVariant(static_cast<qulonglong>(buf.integer)) : QVariant(static_cast<qlonglong>(buf.integer));
    case TColumnBuffer::Real:
        return buf.real;
    case TColumnBuffer::Time: {
        const QDate date(int(buf.time.year), int(buf.time.month), int(buf.time.day));
        // second_part counts microseconds and QTime takes milliseconds: 123456 becomes 123, the
        // rest is dropped.
        const QTime time(int(buf.time.hour), int(buf.time.minute), int(buf.time.second), int(buf.time.second_part / 1000));
        return date.isValid() ? QDateTime(date, time) : QDateTime();
    }
    case TColumnBuffer::Bytes: {
        // The buffer is as wide as the widest row, so only length bytes belong to this one: after
        // "abcdef", a row "xy" has length 2 and the leftover "cdef" is cut off.
        const QByteArray data = buf.bytes.left(qsizetype(buf.length));
        return buf.isText ? QVariant(QString::fromUtf8(data)) : QVariant(data);
    }
    }
    return QVariant();
}

} // namespace

/// The thread the connection lives on. The embedded server asks for the stack
/// bounds of the calling thread on every command; for the main thread glibc
/// finds them by parsing /proc/self/maps, which in a program of many libraries
/// costs more than the statement. On a thread of our own the answer is cheap.
class TSqlConnection::TWorker {
public:
    TWorker()
    {
        m_thread.OnRun = [this](TCustomThread *thread) {
            Run();
            thread->Terminate();
        };
        m_thread.start();
    }
    ~TWorker()
    {
        {
            std::lock_guard guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.wait();
    }

    // Passes only a pointer to the job, which stays valid because this call does not return until
    // the job is done. There is one job slot, so calls must come one at a time. A job must not use
    // Call itself: the worker would wait for its own completion and hang.
    void Call(const std::function<void()> &job)
    {
        std::unique_lock lock(m_lock);
        m_job = &job;
        m_done = false;
        m_error = nullptr;
        m_wake.notify_all();
        // Both sides share one condition variable, so each wait has its own predicate to tell its
        // wake-up from the other's.
        m_wake.wait(lock, [this] { return m_done; });
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    void Run()
    {
        // The client library keeps per-thread data: it is set up before the first job and released
        // by mysql_thread_end on the same thread.
        mysql_thread_init();
        std::unique_lock lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_job; });
            if (m_job) {
                const std::function<void()> *job = m_job;
                // Cleared before the job runs, so the loop does not pick it up a second time.
                m_job = nullptr;
                lock.unlock();
                std::exception_ptr error;
                try {
                    (*job)();
                } catch (...) {
                    // An exception leaving the thread function would end the program; it is kept
                    // and rethrown in Call on the caller's thread.
                    error = std::current_exception();
                }
                lock.lock();
                m_error = error;
                m_done = true;
                m_wake.notify_all();
                continue;
            }
            if (m_stop)
                break;
        }
        lock.unlock();
        mysql_thread_end();
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    const std::function<void()> *m_job = nullptr;
    bool m_done = false;
    bool m_stop = false;
    std::exception_ptr m_error;
    TCustomThread m_thread;
};

TSqlConnection::TSqlConnection() = default;

TSqlConnection::~TSqlConnection() { Close(); }

// The gate for work that needs an open connection: before Open and after Close there is no worker,
// and the caller gets an ESqlError.
void TSqlConnection::Call(const std::function<void()> &job)
{
    if (!m_worker)
        throw ESqlError(QStringLiteral("Database is not open"));
    m_worker->Call(job);
}

void TSqlConnection::Open()
{
    // Makes a repeated Open start afresh: the former connection and its thread go first.
    Close();
    // The thread starts only now: it registers with the server, which must be running.
    m_worker = std::make_unique<TWorker>();
    try {
        Call([this] {
            m_mysql = mysql_init(nullptr);
            if (!m_mysql)
                throw ESqlError(QStringLiteral("Out of memory for a database connection"));
            // Has to be set between mysql_init and mysql_real_connect, since it decides what the
            // connect goes to.
            mysql_options(m_mysql, MYSQL_OPT_USE_EMBEDDED_CONNECTION, nullptr);
            // Several statements per text are accepted for the compiled-in scripts only:
            // everything else goes through prepared statements, which take one each.
            // (Switching the flag per call with mysql_set_server_option crashes the embedded server.)
            if (!mysql_real_connect(m_mysql, nullptr, nullptr, nullptr, nullptr, 0, nullptr, CLIENT_MULTI_STATEMENTS))
                FailConnection(QStringLiteral("connect"));
            // Statements, parameters and results are converted as UTF-8 in this code, so the
            // connection has to speak the same.
            if (mysql_set_character_set(m_mysql, "utf8mb4") != 0)
                FailConnection(QStringLiteral("character set"));
        });
    } catch (...) {
        // Covers a failure at any step: a handle that was created is closed on the worker, then
        // the thread ends, and IsOpen reports false. The error text was already copied into the
        // exception.
        Close();
        throw;
    }
}

// May be called repeatedly. The handle is closed by a job on the worker, so this has to happen
// before reset() joins the thread.
void TSqlConnection::Close()
{
    if (!m_worker)
        return;
    if (m_mysql)
        m_worker->Call([this] {
            mysql_close(m_mysql);
            m_mysql = nullptr;
        });
    m_worker.reset();
}

void TSqlConnection::SelectDatabase(const QString &name)
{
    Call([&] {
        // A missing handle takes the same path as a refused command; FailConnection then reports
        // "no connection" with code 0.
        if (!m_mysql || mysql_select_db(m_mysql, name.toUtf8().constData()) != 0)
            FailConnection(QStringLiteral("select"));
    });
}

void TSqlConnection::FailConnection(const QString &what)
{
    const unsigned code = m_mysql ? mysql_errno(m_mysql) : 0;
    const QString text = m_mysql ? EngineText(mysql_error(m_mysql)) : QStringLiteral("no connection");
    throw ESqlError(QStringLiteral("Database %1 failed: [%2] %3").arg(what).arg(code).arg(text), code);
}

/// One prepared statement for one run. Each run prepares afresh: a statement
/// kept for later would keep pointers to the result buffers of its last run.
class TSqlConnection::TStatement {
public:
    TStatement(MYSQL *mysql, const QString &sql) : m_stmt(mysql_stmt_init(mysql))
    {
        if (!m_stmt)
            throw ESqlError(QStringLiteral("Out of memory for a statement"));
        const QByteArray text = sql.toUtf8();
        if (mysql_stmt_prepare(m_stmt, text.constData(), static_cast<unsigned long>(text.size())) != 0)
            Fail(QStringLiteral("prepare"));
        // Must be set before the result is stored: it makes the engine compute max_length, from
        // which BindColumn sizes its text buffers.
        const my_bool update = 1;
        mysql_stmt_attr_set(m_stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &update);
    }
    ~TStatement() { mysql_stmt_close(m_stmt); }
    TStatement(const TStatement &) = delete;
    TStatement &operator=(const TStatement &) = delete;

    // Checks the count first, because mysql_stmt_bind_param reads one MYSQL_BIND per "?" whatever
    // the array holds. Two placeholders and one value end in an exception.
    void Execute(const QVariantList &params)
    {
        const unsigned long expected = mysql_stmt_param_count(m_stmt);
        if (expected != static_cast<unsigned long>(params.size()))
            throw ESqlError(QStringLiteral("Statement expects %1 parameters, got %2").arg(expected).arg(params.size()));
        // Both vectors get their full size at once, since growing would move the buffers the binds
        // point to. They live until the execution below has read them.
        std::vector<MYSQL_BIND> binds(params.size());
        std::vector<TParamBuffer> buffers(params.size());
        for (qsizetype i = 0; i < params.size(); ++i)
            BindParam(params[i], binds[i], buffers[i]);
        if (!binds.empty() && mysql_stmt_bind_param(m_stmt, binds.data()) != 0)
            Fail(QStringLiteral("bind"));
        if (mysql_stmt_execute(m_stmt) != 0)
            Fail(QStringLiteral("statement"));
    }

    TSqlRows Rows()
    {
        std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> meta(mysql_stmt_result_metadata(m_stmt),
                                                                      &mysql_free_result);
        // No metadata means the statement produces no result set, such as an UPDATE; that is an
        // empty list and no error.
        if (!meta)
            return {};
        // Brings the whole result to the client first, since max_length is known only after that
        // and the binding below needs it.
        if (mysql_stmt_store_result(m_stmt) != 0)
            Fail(QStringLiteral("result"));
        const unsigned count = mysql_num_fields(meta.get());
        const MYSQL_FIELD *fields = mysql_fetch_fields(meta.get());
        std::vector<MYSQL_BIND> binds(count);
        std::vector<TColumnBuffer> buffers(count);
        for (unsigned i = 0; i < count; ++i)
            BindColumn(fields[i], binds[i], buffers[i]);
        if (count > 0 && mysql_stmt_bind_result(m_stmt, binds.data()) != 0)
            Fail(QStringLiteral("result binding"));

        TSqlRows rows;
        for (;;) {
            // Besides success, end and error, the fetch can report truncated data. That code is
            // not tested here; the loop over the error flags below handles it.
            const int rc = mysql_stmt_fetch(m_stmt);
            if (rc == MYSQL_NO_DATA)
                break;
            if (rc == 1)
                Fail(QStringLiteral("fetch"));
            // Texts cannot be cut (buffers are max_length wide); a cut number would be a lost value.
            for (const TColumnBuffer &b : buffers)
                if (b.error && b.kind != TColumnBuffer::Bytes)
                    throw ESqlError(QStringLiteral("Database value does not fit its field"));
            TSqlRow row;
            row.reserve(count);
            for (const TColumnBuffer &b : buffers)
                row.append(ColumnValue(b));
            rows.append(row);
        }
        mysql_stmt_free_result(m_stmt);
        return rows;
    }

    quint64 AffectedRows() const
    {
        const my_ulonglong affected = mysql_stmt_affected_rows(m_stmt);
        // The engine uses the largest unsigned value, (my_ulonglong)-1, to say that it has no
        // count; this is reported as 0 rows.
        return affected == static_cast<my_ulonglong>(-1) ? 0 : affected;
    }
    quint64 InsertId() const { return mysql_stmt_insert_id(m_stmt); }

private:
    // Takes code and text from the statement, which keeps its own error apart from the
    // connection's, hence the separate FailConnection.
    [[noreturn]] void Fail(const QString &what)
    {
        const unsigned code = mysql_stmt_errno(m_stmt);
        throw ESqlError(QStringLiteral("Database %1 failed: [%2] %3").arg(what).arg(code).arg(EngineText(mysql_stmt_error(m_stmt))),
                        code);
    }

    MYSQL_STMT *m_stmt;
};

quint64 TSqlConnection::Exec(const QString &sql, const QVariantList &params)
{
    quint64 affected = 0;
    Call([&] {
        if (!m_mysql)
            throw ESqlError(QStringLiteral("Database is not open"));
        TStatement stmt(m_mysql, sql);
        stmt.Execute(params);
        // Read while the statement still exists. Each successful Exec overwrites the value, so
        // LastInsertId has to be taken before the next one; Query leaves it alone.
        m_lastInsertId = stmt.InsertId();
        affected = stmt.AffectedRows();
    });
    return affected;
}

// The rows are converted to QVariants inside the job, so the list holds no reference to the
// statement, which is closed when the job ends.
TSqlRows TSqlConnection::Query(const QString &sql, const QVariantList &params)
{
    TSqlRows rows;
    Call([&] {
        if (!m_mysql)
            throw ESqlError(QStringLiteral("Database is not open"));
        TStatement stmt(m_mysql, sql);
        stmt.Execute(params);
        rows = stmt.Rows();
    });
    return rows;
}

// Statements run in order and stop at the first failure; those before it have already taken effect
// unless a transaction undoes them.
void TSqlConnection::RunScript(const QByteArray &script)
{
    Call([&] {
        if (!m_mysql)
            throw ESqlError(QStringLiteral("Database is not open"));
        if (mysql_real_query(m_mysql, script.constData(), static_cast<unsigned long>(script.size())) != 0)
            FailConnection(QStringLiteral("script"));
        for (;;) {
            // Each result must be taken and released before the next is asked for, or the
            // connection refuses further commands. A null result is normal for a statement without
            // columns; with a nonzero field count it is a failure.
            if (MYSQL_RES *res = mysql_store_result(m_mysql))
                mysql_free_result(res);
            else if (mysql_field_count(m_mysql) != 0)
                FailConnection(QStringLiteral("script"));
            // Returns 0 when another result follows, -1 when there is none and a positive code
            // when the next statement failed.
            const int next = mysql_next_result(m_mysql);
            if (next == -1)
                break;
            if (next > 0)
                FailConnection(QStringLiteral("script"));
        }
    });
}

void TSqlConnection::Begin()
{
    Call([this] {
        if (!m_mysql || mysql_query(m_mysql, "START TRANSACTION") != 0)
            FailConnection(QStringLiteral("transaction"));
    });
}

void TSqlConnection::Commit()
{
    Call([this] {
        if (!m_mysql || mysql_commit(m_mysql) != 0)
            FailConnection(QStringLiteral("commit"));
    });
}

// Does not throw when there is no connection and ignores the engine's verdict, because the
// destructor of TSqlTransaction calls it, possibly while another exception is under way.
void TSqlConnection::Rollback()
{
    if (!m_worker)
        return;
    m_worker->Call([this] {
        if (m_mysql)
            mysql_rollback(m_mysql);
    });
}

TSqlTransaction::~TSqlTransaction()
{
    if (!m_done)
        m_db.Rollback();
}

void TSqlTransaction::Commit()
{
    m_db.Commit();
    // Reached only when the commit succeeded; if it threw, the destructor still rolls back.
    m_done = true;
}
