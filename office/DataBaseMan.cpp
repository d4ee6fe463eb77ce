/*
 * Prepares the kiosk's embedded database and is the way to its orders, collections, counters,
 * options and deferred commands. Construction does the groundwork in a fixed order: folders,
 * message file, server, then a blank or patched schema, then the hashed service password; the
 * other methods rely on that having succeeded. Rows are read by position, so each column list goes
 * with one converter that checks ranges. Order methods test the stored state before they change
 * it, and First/Next pairs walk one state by rising ID. Counter methods log failed queries and
 * return codes where order methods raise.
 */
#include "DataBaseMan.h"

#include "DayCountTime.h"
#include "EmbeddedServer.h"
#include "ErrorHandling.h"
#include "SaveFile.h"
#include "ServicePassword.h"
#include "SqlConnection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <bit>
#include <limits>

#ifndef TERVANE_SERVICE_LOGIN
// Applies only when the build defines no login of its own; StampNewOptionRow writes it into a new
// `option` row.
#define TERVANE_SERVICE_LOGIN "systemlogin"
#endif
#ifndef TERVANE_SERVICE_PASSWORD
// Only the hash of this value goes into the database, through StampNewOptionRow.
#define TERVANE_SERVICE_PASSWORD "q7wm2kd93x"
#endif

// The resource sets live in a static library; naming them keeps the linker from dropping them.
static void RegisterDataBaseResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this function stays at global scope.
    // The static initialiser registers the sets on the first call and does nothing on later ones.
    static const bool once = [] {
        Q_INIT_RESOURCE(tervane_files);
        Q_INIT_RESOURCE(tervane_generated);
        return true;
    }();
    (void)once;
}

namespace {

// Also the name of the folder under `data`, which Open creates and checks. TBillNoteStore selects
// the same database by a literal of its own, so both must change together.
const QString DatabaseName = QStringLiteral("kiosk");
const QString BlankScript = QStringLiteral("BLANKDB");
const QString MessageResource = QStringLiteral("ERRMSG");

/// The tables of the schema, in the order the blank script creates them.
const QStringList SchemaTables = {
    QStringLiteral("billorders"), QStringLiteral("billstat"), QStringLiteral("deffered_commands"),
    QStringLiteral("dispstat"),   QStringLiteral("incassation"), QStringLiteral("option"),
    QStringLiteral("payorders"),  QStringLiteral("pinpayoutorders"),
};

const QString TextConnectFailed = QStringLiteral("Ошибка подключения к базе данных");
const QString TextOptionsFailed = QStringLiteral("Ошибка при чтении опций");
const QString TextDatabaseError = QStringLiteral("Database error");
const QString TextDatabaseDamaged = QStringLiteral("База данных повреждена");

// Without a log object the text is dropped, so database work does not depend on logging being set
// up.
void Log(const QString &text)
{
    if (FileLog)
        FileLog->Post(text, true);
}

void LogException(const std::exception &e)
{
    if (FileLog)
        FileLog->PostException(e, true);
}

// Never returns, which is what lets callers write a row of checks without else branches: code
// after a check runs only if it passed. The format takes the step and then the id, as in "Bill
// order not found (confirm #12)".
[[noreturn]] void RaiseOrder(const QString &format, const QString &step, qint32 id)
{
    throw EDataBaseMan(FormatText(format, {step, id}));
}

// Turns a database value into T or raises; it never truncates. NULL becomes 0, and text that is no
// number raises. As quint16, 65535 passes and 65536 raises; -1 passes as qint32 but not as quint8.
template <typename T>
T Checked(const QVariant &v)
{
    if (v.isNull())
        return 0;
    bool ok = false;
    // Unsigned 64-bit values have a branch of their own because those above the signed maximum do
    // not fit qlonglong. They cannot be negative, so the upper bound is the only check.
    if (v.typeId() == QMetaType::ULongLong) {
        const qulonglong u = v.toULongLong();
        if (u <= qulonglong(std::numeric_limits<T>::max()))
            return T(u);
    } else {
        const qlonglong s = v.toLongLong(&ok);
        if (ok && s >= qlonglong(std::numeric_limits<T>::min()) && s <= qlonglong(std::numeric_limits<T>::max()))
            return T(s);
    }
    throw ERangeError(QStringLiteral("Database value %1 out of range").arg(v.toString()));
}

qint32 I32(const QVariant &v) { return Checked<qint32>(v); }
qint64 I64(const QVariant &v) { return Checked<qint64>(v); }
quint16 U16(const QVariant &v) { return Checked<quint16>(v); }
quint8 U8(const QVariant &v) { return Checked<quint8>(v); }
quint32 U32(const QVariant &v) { return Checked<quint32>(v); }
double Day(const QVariant &v) { return v.isNull() ? 0 : ToDayCount(v.toDateTime()); }

// PayOrderOf reads these by index, `Created` as r[6] and `Reserved1` as r[8]. A column put in the
// middle shifts every index after it, so list and converter must change together.
const QString PayColumns =
    QStringLiteral("`ID`,`UserID`,`QuerySumm`,`PayedSumm`,`State`,`GlobalOrderID`,`Created`,`Modified`,`Reserved1`");
// Read by index in PinOrderOf; the order differs from PayColumns, with no `PayedSumm`, so `State`
// is r[3] here and not r[4].
const QString PinColumns =
    QStringLiteral("`ID`,`UserID`,`QuerySumm`,`State`,`GlobalOrderID`,`Created`,`Modified`,`Phone`,`Pin`");
// Read by index in ReportOf. `Reserved1`, the reported flag, is left out because the queries only
// filter on it.
const QString ReportColumns = QStringLiteral(
    "`id`,`Date`,`DispNominal`,`DispDispensed`,`DispRejected`,`DispRest`,`DispRestSum`,`BillCount`,`BillSum`,"
    "`NewDispNominal`,`NewDispCount`,`IncassType`");

TLocalPayOrder PayOrderOf(const TSqlRow &r)
{
    TLocalPayOrder o;
    o.ID = I32(r[0]);
    o.UserID = I32(r[1]);
    o.QuerySumm = I32(r[2]);
    o.PayedSumm = I32(r[3]);
    o.State = U8(r[4]);
    o.GlobalOrderID = I32(r[5]);
    o.Created = Day(r[6]);
    o.Modified = Day(r[7]);
    // For a failed order this is the error code that FailPayOrder stored.
    o.Reserved1 = I32(r[8]);
    return o;
}

TLocalPinPayOutOrder PinOrderOf(const TSqlRow &r)
{
    TLocalPinPayOutOrder o;
    o.ID = I32(r[0]);
    o.UserID = I32(r[1]);
    o.QuerySumm = I32(r[2]);
    o.State = I32(r[3]);
    o.GlobalOrderID = I32(r[4]);
    o.Created = Day(r[5]);
    o.Modified = Day(r[6]);
    o.Phone = r[7].toString();
    o.Pin = I64(r[8]);
    return o;
}

TIncassationReport ReportOf(const TSqlRow &r)
{
    TIncassationReport rep;
    rep.id = I32(r[0]);
    rep.Time = Day(r[1]);
    rep.DispNominal = U16(r[2]);
    rep.DispDispensed = U16(r[3]);
    rep.DispRejected = U16(r[4]);
    rep.DispRest = U16(r[5]);
    rep.DispRestSum = I32(r[6]);
    rep.BillCount = U16(r[7]);
    rep.BillSum = I32(r[8]);
    rep.NewDispNominal = U16(r[9]);
    rep.NewDispCount = U16(r[10]);
    rep.IncassType = U8(r[11]);
    return rep;
}

/// The statements of a dump script: comment lines dropped, each statement ending with ";" at a line end.
QStringList ScriptStatements(const QByteArray &script)
{
    QStringList statements;
    QString current;
    for (const QString &line : QString::fromUtf8(script).split(u'\n')) {
        const QString t = line.trimmed();
        // Blank and comment lines are skipped only between statements; inside one they are kept as
        // part of its text.
        if (current.isEmpty() && (t.isEmpty() || t.startsWith(QStringLiteral("--"))))
            continue;
        current += line + u'\n';
        // Only the end of the line is looked at, not quoting, so a line inside a statement must
        // not end in a semicolon unless it closes the statement.
        if (t.endsWith(u';')) {
            statements << current.trimmed();
            current.clear();
        }
    }
    // Text after the last closing semicolon is not returned.
    return statements;
}

} // namespace

// ================================================================== creation

TDataBaseMan::TDataBaseMan(const QString &baseDir)
    : m_baseDir(QDir(baseDir).absolutePath()), m_db(std::make_unique<TSqlConnection>())
{
    // Whatever goes wrong, the caller gets one exception with a general text, and the cause is
    // found only in the log. The connection is closed here because the destructor does not run for
    // an object whose constructor throws.
    try {
        Open();
    } catch (const std::exception &e) {
        LogException(e);
        m_db->Close();
        throw EDataBaseMan(TextConnectFailed);
    }
}

TDataBaseMan::~TDataBaseMan() { m_db->Close(); }

void TDataBaseMan::Open()
{
    // This changes the current folder of the whole process, so relative paths used elsewhere
    // resolve against the base folder from here on.
    QDir::setCurrent(m_baseDir);
    QDir base(m_baseDir);
    // The engine's own files are there only when a database was made here before.
    const bool usedBefore = QFileInfo::exists(base.filePath(QStringLiteral("data/ibdata1")));
    // Both looks at the disk must come before the mkpath calls and the server start, which create
    // these very things. Later they would report a used database on a new machine too.
    const bool folderThere = QFileInfo(base.filePath(QStringLiteral("data/") + DatabaseName)).isDir();
    base.mkpath(QStringLiteral("data"));
    base.mkpath(QStringLiteral("data/") + DatabaseName);
    WriteMessageFile();
    TEmbeddedServer::Start(m_baseDir);
    m_db->Open();
    // The folder data/kiosk is the database, so it can be selected before any table exists.
    m_db->SelectDatabase(DatabaseName);
    // A failed look-up raises: only a query that succeeded and found nothing
    // may lead to the blank script, which drops tables.
    if (HasTables()) {
        // One existing table is enough to get here. A schema that was only partly created is
        // completed table by table and keeps the rows it has.
        PatchSchema();
    } else {
        // On a new machine `data/ibdata1` is absent and the blank database is made without this
        // warning. If the file is there but no table is found, earlier data is lost, and the log
        // also tells an empty folder from a vanished one.
        if (usedBefore)
            Log(QStringLiteral("LocalDB: DATA LOST: the database folder %1 %2, though the server's files show a "
                               "database was kept here; a blank database replaces it, and the orders, collections "
                               "and counters that were stored in it are gone")
                    .arg(base.filePath(QStringLiteral("data/") + DatabaseName),
                         folderThere ? QStringLiteral("holds no tables") : QStringLiteral("has vanished")));
        RestoreDatabase(BlankScript);
    }
    // Runs on both paths. After a restore the stored password is hashed already, so only the
    // column width is looked at and no row is rewritten.
    MigrateServicePassword();
}

// An existing file is kept whatever it contains; deleting it makes the next start write it again.
// Open calls this before starting the server, so the messages are in place by then.
void TDataBaseMan::WriteMessageFile()
{
    const QString target = m_baseDir + QStringLiteral("/share/english/errmsg.sys");
    if (QFile::exists(target))
        return;
    QDir(m_baseDir).mkpath(QStringLiteral("share/english"));
    const QByteArray data = LoadScriptResource(MessageResource);
    // Whole or not at all: a torn file would be taken as written at the next start.
    if (!SaveFile(target, data))
        throw EDataBaseMan(QStringLiteral("Cannot write %1").arg(target));
}

// Registration must come first, or the resource path would not be found when the sets were dropped
// at link time.
QByteArray TDataBaseMan::LoadScriptResource(const QString &resourceName)
{
    RegisterDataBaseResources();
    QFile file(QStringLiteral(":/") + resourceName);
    if (!file.open(QIODevice::ReadOnly))
        throw EDataBaseMan(QStringLiteral("Resource %1 not found").arg(resourceName));
    return file.readAll();
}

// A failed query raises instead of giving an empty list. Open depends on that difference, since an
// empty list leads to the blank script.
QStringList TDataBaseMan::TableNames()
{
    QStringList names;
    const TSqlRows rows = m_db->Query(
        QStringLiteral("SELECT `TABLE_NAME` FROM `information_schema`.`TABLES` WHERE `TABLE_SCHEMA` = ? ORDER BY 1"),
        {DatabaseName});
    for (const TSqlRow &r : rows)
        names << r[0].toString();
    return names;
}

bool TDataBaseMan::HasTables() { return !TableNames().isEmpty(); }

// The order matters: the script creates the `option` row, the stamp fills it in, and the flush
// comes last so that the stamped row is written out as well.
void TDataBaseMan::RestoreDatabase(const QString &resourceName)
{
    Log(QStringLiteral("LocalDB: restore \"%1\"").arg(resourceName));
    m_db->RunScript(LoadScriptResource(resourceName));
    StampNewOptionRow();
    FlushNewDatabase();
}

// Lowers the engine's limit for dirty pages to 0, which makes it write them out, polls every 20 ms
// until none is left, then puts the old limit back. After 20 seconds it stops waiting and the
// start goes on without an error.
void TDataBaseMan::FlushNewDatabase()
{
    // A new database lives in the engine's memory and its log until pages are
    // first written; a process killed before that leaves a system tablespace
    // of zeros that no later start can open. So the first start writes every
    // page before it goes on (once, about a second).
    const QString dirty = QStringLiteral("SELECT `VARIABLE_VALUE` FROM `information_schema`.`GLOBAL_STATUS` "
                                         "WHERE `VARIABLE_NAME` = 'INNODB_BUFFER_POOL_PAGES_DIRTY'");
    // Read before the next statement overwrites it; it is the value restored at the end.
    const TSqlRows pct = m_db->Query(QStringLiteral("SELECT @@GLOBAL.innodb_max_dirty_pages_pct"));
    m_db->Exec(QStringLiteral("SET GLOBAL innodb_max_dirty_pages_pct = 0"));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        const TSqlRows rows = m_db->Query(dirty);
        // The status view gives its values as text, hence the way through a string.
        if (rows.size() == 1 && rows[0][0].toString().toLongLong() == 0)
            break;
        QThread::msleep(20);
    }
    if (pct.size() == 1)
        m_db->Exec(QStringLiteral("SET GLOBAL innodb_max_dirty_pages_pct = ?"), {pct[0][0].toDouble()});
}

// Marks the first `option` row with the time of creation and the service login. It runs before
// MigrateServicePassword can widen the column, so the blank script's own `SystemPassword` column
// must be wide enough for a hash.
void TDataBaseMan::StampNewOptionRow()
{
    // The bits of the day count, a double, are kept as two signed 32-bit halves, and DatabaseStamp
    // puts them together again. A half of 0xFFFFFFFF is stored as -1 and becomes 0xFFFFFFFF when
    // cast back, so no bit is lost.
    const quint64 stamp = std::bit_cast<quint64>(ToDayCount(QDateTime::currentDateTime()));
    const QString hash = ServicePassword::Hash(QStringLiteral(TERVANE_SERVICE_PASSWORD));
    if (hash.isEmpty())
        throw EDataBaseMan(QStringLiteral("Cannot hash the service password"));
    m_db->Exec(QStringLiteral("UPDATE `option` SET `Reserved1` = ?, `Reserved2` = ?, `SystemLogin` = ?, "
                              "`SystemPassword` = ? ORDER BY `ID` LIMIT 1"),
               {qint32(quint32(stamp & 0xFFFFFFFFu)), qint32(quint32(stamp >> 32)),
                QStringLiteral(TERVANE_SERVICE_LOGIN), hash});
}

// Runs just the parts of the blank script that belong to one table, so tables that exist are not
// touched. The match is literal, including the backticks and the space before the bracket; a
// script written in another style would end in the exception below.
void TDataBaseMan::CreateMissingTable(const QString &table, const QByteArray &script)
{
    const QString create = QStringLiteral("CREATE TABLE `%1` (").arg(table);
    const QString insert = QStringLiteral("INSERT INTO `%1` ").arg(table);
    bool created = false;
    for (QString statement : ScriptStatements(script)) {
        if (statement.startsWith(create)) {
            // A PIN payout table made later starts its numbers where the engine likes.
            if (table == QStringLiteral("pinpayoutorders"))
                statement.remove(QRegularExpression(QStringLiteral(" AUTO_INCREMENT=\\d+")));
            m_db->RunScript(statement.toUtf8());
            // Inserts count only once this is set, so the script must define a table before it
            // fills it. Statements of other kinds, such as a DROP, are passed over.
            created = true;
        } else if (created && statement.startsWith(insert)) {
            m_db->RunScript(statement.toUtf8());
        }
    }
    if (!created)
        throw EDataBaseMan(QStringLiteral("No definition of table %1").arg(table));
}

// Brings an older or incomplete schema up to date: missing tables first, then missing columns.
// Each step looks before it acts, so running it on a complete schema changes nothing.
void TDataBaseMan::PatchSchema()
{
    const QStringList tables = TableNames();
    const QByteArray script = LoadScriptResource(BlankScript);
    auto columns = [this](const QString &table) {
        QStringList names;
        const TSqlRows rows = m_db->Query(QStringLiteral("SELECT `COLUMN_NAME` FROM `information_schema`.`COLUMNS` "
                                                         "WHERE `TABLE_SCHEMA` = ? AND `TABLE_NAME` = ?"),
                                          {DatabaseName, table});
        for (const TSqlRow &r : rows)
            names << r[0].toString();
        return names;
    };

    // Any table may be missing: the blank script may have been cut short.
    bool optionCreated = false;
    for (const QString &table : SchemaTables) {
        if (tables.contains(table, Qt::CaseInsensitive))
            continue;
        Log(QStringLiteral("[Patch database] table `%1` not found; create one.").arg(table));
        CreateMissingTable(table, script);
        // Only a table made just now needs the stamp. Stamping an existing `option` row would
        // replace its creation mark, login and password.
        optionCreated = optionCreated || table == QStringLiteral("option");
    }

    // Asked after the missing tables were created, so the column look-up sees a table made a
    // moment ago as well.
    if (!columns(QStringLiteral("incassation")).contains(QStringLiteral("DispNominal"), Qt::CaseInsensitive)) {
        Log(QStringLiteral("[Patch database] field `DispNominal` in table `incassation` not found; create one."));
        m_db->Exec(QStringLiteral(
            "ALTER TABLE `incassation` ADD COLUMN `DispNominal` SMALLINT UNSIGNED NOT NULL DEFAULT 0 AFTER `Date`"));
    }

    const QStringList dispColumns = columns(QStringLiteral("dispstat"));
    if (!dispColumns.contains(QStringLiteral("MaxPut"), Qt::CaseInsensitive)) {
        // Three cases: with `MaxPut` present nothing is done; with neither column `MaxPut` is
        // added and starts at 0; with only `Reserved1` that column is renamed, which keeps the
        // values stored in it.
        if (!dispColumns.contains(QStringLiteral("Reserved1"), Qt::CaseInsensitive)) {
            Log(QStringLiteral("[Patch database] fields `MaxPut` and `Reserved`  in table `dispstat` not found; create `MaxPut`."));
            m_db->Exec(QStringLiteral(
                "ALTER TABLE `dispstat` ADD COLUMN `MaxPut` INT UNSIGNED NOT NULL DEFAULT 0 AFTER `Cassette`"));
        } else {
            Log(QStringLiteral("Patch database] field `MaxPut` in table `dispstat` not found, but `Reserved1` found; "
                               "rename `Reserved1` to `MaxPut`"));
            m_db->Exec(QStringLiteral(
                "ALTER TABLE `dispstat` CHANGE COLUMN `Reserved1` `MaxPut` INT UNSIGNED NOT NULL DEFAULT 0"));
        }
    }

    if (optionCreated)
        StampNewOptionRow();
}

// Replaces service passwords stored in the clear by their hashes. Rows already hashed are skipped,
// so it can run at every start and finishes the job if an earlier run was interrupted.
void TDataBaseMan::MigrateServicePassword()
{
    const TSqlRows width = m_db->Query(
        QStringLiteral("SELECT `CHARACTER_MAXIMUM_LENGTH` FROM `information_schema`.`COLUMNS` "
                       "WHERE `TABLE_SCHEMA` = ? AND `TABLE_NAME` = 'option' AND `COLUMN_NAME` = 'SystemPassword'"),
        {DatabaseName});
    // The column is widened before any hash is written, because a hash does not fit the narrower
    // one.
    if (width.size() == 1 && width[0][0].toLongLong() < ServicePassword::StoredWidth)
        m_db->Exec(QStringLiteral("ALTER TABLE `option` MODIFY `SystemPassword` CHAR(%1) DEFAULT ''")
                       .arg(ServicePassword::StoredWidth));

    const TSqlRows rows = m_db->Query(QStringLiteral("SELECT `ID`, `SystemPassword` FROM `option`"));
    for (const TSqlRow &r : rows) {
        const QString stored = r[1].toString();
        if (ServicePassword::IsHashed(stored))
            continue;
        const QString hash = ServicePassword::Hash(stored);
        if (hash.isEmpty())
            throw EDataBaseMan(QStringLiteral("Cannot hash the service password"));
        m_db->Exec(QStringLiteral("UPDATE `option` SET `SystemPassword` = ? WHERE `ID` = ?"), {hash, r[0]});
    }
}

// =================================================================== options

void TDataBaseMan::ReadOptions(TKioskDBOptions &options)
{
    // The row with the lowest ID is the one that counts, the same one StampNewOptionRow fills and
    // DatabaseStamp reads. A table without rows raises.
    const TSqlRows rows = m_db->Query(QStringLiteral(
        "SELECT `Version`, `SystemLogin`, `SystemPassword`, `BankLimitTresh` FROM `option` ORDER BY `ID` LIMIT 1"));
    if (rows.size() != 1)
        throw EDataBaseMan(TextOptionsFailed);
    const TSqlRow &r = rows[0];
    options.Version = r[0].toString().left(TKioskDBOptions::VersionLength);
    options.SystemLogin = r[1].toString().left(TKioskDBOptions::SystemLoginLength);
    // Handed out as stored, which after the start is the hash, and not shortened as the two texts
    // above are.
    options.SystemPassword = r[2].toString();
    options.BankLimitTresh = I32(r[3]);
}

// Writes only the fields that differ from the stored ones, and nothing at all if none does.
// `Version` is not among them, so a change to it is ignored. The update has no WHERE clause and so
// relies on `option` holding a single row.
void TDataBaseMan::SaveOptions(const TKioskDBOptions &options)
{
    TKioskDBOptions stored;
    ReadOptions(stored);
    QStringList sets;
    QVariantList params;
    if (options.SystemLogin != stored.SystemLogin) {
        sets << QStringLiteral("`SystemLogin` = ?");
        params << options.SystemLogin;
    }
    // Options that came from ReadOptions carry the stored hash; left unchanged, it compares equal
    // and is not hashed a second time.
    if (options.SystemPassword != stored.SystemPassword) {
        // The row never holds a password in the clear, whoever hands it over.
        QString hash = options.SystemPassword;
        if (!ServicePassword::IsHashed(hash))
            hash = ServicePassword::Hash(hash);
        if (hash.isEmpty())
            throw EDataBaseMan(QStringLiteral("Cannot hash the service password"));
        sets << QStringLiteral("`SystemPassword` = ?");
        params << hash;
    }
    if (options.BankLimitTresh != stored.BankLimitTresh) {
        sets << QStringLiteral("`BankLimitTresh` = ?");
        params << options.BankLimitTresh;
    }
    if (sets.isEmpty())
        return;
    m_db->Exec(QStringLiteral("UPDATE `option` SET ") + sets.join(QStringLiteral(", ")), params);
}

quint64 TDataBaseMan::DatabaseStamp()
{
    const TSqlRows rows =
        m_db->Query(QStringLiteral("SELECT `Reserved1`, `Reserved2` FROM `option` ORDER BY `ID` LIMIT 1"));
    if (rows.size() != 1)
        throw EDataBaseMan(TextDatabaseError);
    // The halves go through quint32 first; widening a negative qint32 directly would fill the
    // upper half with ones and spoil the OR below.
    const quint32 low = quint32(I32(rows[0][0]));
    const quint32 high = quint32(I32(rows[0][1]));
    return (quint64(high) << 32) | low;
}

QString TDataBaseMan::DateText(const QDateTime &time)
{
    // One fixed form whatever the locale says; midnight is the date alone.
    if (time.time() == QTime(0, 0))
        return time.toString(QStringLiteral("yyyy-MM-dd"));
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Local time in whole seconds, so two changes within one second carry the same text.
QString TDataBaseMan::NowText() { return DateText(QDateTime::currentDateTime()); }

// =============================================================== bill orders

namespace {

/// State of the order, -1 when there is none; several rows are a damaged table.
int StateOf(TSqlConnection &db, const QString &table, qint32 id)
{
    // A placeholder cannot stand for a table name, so the name is put into the text and must come
    // from a literal in this code, as it does in the callers; only the id is bound.
    const TSqlRows rows = db.Query(QStringLiteral("SELECT `State` FROM `%1` WHERE `ID` = ?").arg(table), {id});
    if (rows.isEmpty())
        return -1;
    if (rows.size() > 1)
        throw EDataBaseMan(TextDatabaseError);
    // U16 refuses negative values, so a stored state can never be mistaken for the -1 that means
    // no row.
    return int(U16(rows[0][0]));
}

} // namespace

// ================================================================ bill orders

namespace BillOrderRow {

namespace {

// From reads these seven by index. AllInState adds `Reserved1` behind them and reads it as row[7],
// so a further column here moves that index too.
const QString Columns = QStringLiteral("`ID`,`UserId`,`Summ`,`State`,`GlobalOrderID`,`Created`,`Modified`");

TLocalBillOrder From(const TSqlRow &r)
{
    TLocalBillOrder o;
    o.ID = I32(r[0]);
    o.UserID = I32(r[1]);
    o.Summ = I32(r[2]);
    o.State = I32(r[3]);
    o.GlobalOrderID = I32(r[4]);
    o.Created = Day(r[5]);
    o.Modified = Day(r[6]);
    return o;
}

} // namespace

// `Created` and `Modified` get the same time, taken once. The payment key goes into `Reserved1`,
// where AllInState finds it.
qint32 Insert(TSqlConnection &db, qint32 userId, qint32 amount, int state, qint32 payment)
{
    const QString now = TDataBaseMan::NowText();
    db.Exec(QStringLiteral("INSERT INTO `billorders` (`UserId`, `Summ`, `State`, `GlobalOrderID`, `Created`, "
                           "`Modified`, `Reserved1`) VALUES (?, ?, ?, 0, ?, ?, ?)"),
            {userId, amount, state, now, now, payment});
    // The last insert id belongs to the connection, so it must be read before another insert runs
    // on it.
    return qint32(db.LastInsertId());
}

// A missing row is no error here: the result then has ID and UserID -1, and callers have to test
// for it, as CreateBillOrder does.
TLocalBillOrder Get(TSqlConnection &db, qint32 id)
{
    const TSqlRows rows = db.Query(QStringLiteral("SELECT %1 FROM `billorders` WHERE `ID` = ?").arg(Columns), {id});
    if (rows.size() == 1)
        return From(rows[0]);
    TLocalBillOrder none;
    none.ID = -1;
    none.UserID = -1;
    return none;
}

// Fetches one row per call, so the caller may change rows between calls. With open orders 3, 8 and
// 9, the first call gives 3, and the call after 3 gives 8 even if 3 has been confirmed meanwhile.
// `order` is written only when a row is found.
bool NextInState(TSqlConnection &db, int state, std::optional<qint32> afterId, TLocalBillOrder &order)
{
    const TSqlRows rows =
        afterId ? db.Query(QStringLiteral("SELECT %1 FROM `billorders` WHERE `ID` > ? AND `State` = ? ORDER BY `ID` "
                                          "LIMIT 1")
                               .arg(Columns),
                           {*afterId, state})
                : db.Query(QStringLiteral("SELECT %1 FROM `billorders` WHERE `State` = ? ORDER BY `ID` LIMIT 1").arg(Columns),
                           {state});
    if (rows.isEmpty())
        return false;
    order = From(rows[0]);
    return true;
}

// When `payments` is given, it receives one key per returned order, at the same index. The lock
// taken with `forUpdate` lasts only as long as a transaction, so the caller must have one open.
QList<TLocalBillOrder> AllInState(TSqlConnection &db, int state, bool forUpdate, QList<qint32> *payments)
{
    const TSqlRows rows =
        db.Query(QStringLiteral("SELECT %1, `Reserved1` FROM `billorders` WHERE `State` = ? ORDER BY `ID`%2")
                     .arg(Columns, forUpdate ? QStringLiteral(" FOR UPDATE") : QString()),
                 {state});
    QList<TLocalBillOrder> orders;
    for (const TSqlRow &row : rows) {
        orders << From(row);
        if (payments)
            *payments << I32(row[7]);
    }
    return orders;
}

// Ids without a row are simply absent from the result, so callers compare the counts. The result
// is in id order whatever the order asked: ids 9 and 4 give the marks "?,?" and return 4, then 9.
// The locks need an open transaction.
QList<TLocalBillOrder> LockedByIds(TSqlConnection &db, const QList<qint32> &ids)
{
    // An empty IN list is not valid SQL, so the query is not sent.
    if (ids.isEmpty())
        return {};
    QStringList marks;
    QVariantList params;
    for (const qint32 id : ids) {
        marks << QStringLiteral("?");
        params << id;
    }
    QList<TLocalBillOrder> orders;
    for (const TSqlRow &row :
         db.Query(QStringLiteral("SELECT %1 FROM `billorders` WHERE `ID` IN (%2) ORDER BY `ID` FOR UPDATE")
                      .arg(Columns, marks.join(u',')),
                  params))
        orders << From(row);
    return orders;
}

} // namespace BillOrderRow

TLocalBillOrder TDataBaseMan::CreateBillOrder(qint32 userId, qint32 amount)
{
    const TLocalBillOrder order = BillOrderRow::Get(*m_db, BillOrderRow::Insert(*m_db, userId, amount, bosOpen));
    if (order.ID == -1)
        throw EDataBaseMan(QStringLiteral("Can't create bill order"));
    return order;
}

// Only an open order can be confirmed, so a second call for the same order raises and the first
// global number stays.
void TDataBaseMan::ConfirmBillOrder(qint32 id, qint32 globalId)
{
    const QString step = QStringLiteral("confirm");
    const int state = StateOf(*m_db, QStringLiteral("billorders"), id);
    if (state < 0)
        RaiseOrder(QStringLiteral("Bill order not found (%s #%d)"), step, id);
    if (state != bosOpen)
        RaiseOrder(QStringLiteral("Bill order not opened (%s #%d)"), step, id);
    m_db->Exec(QStringLiteral("UPDATE `billorders` SET `GlobalOrderID` = ?, `State` = 1, `Modified` = ? WHERE `ID` = ?"),
               {globalId, NowText(), id});
}

// A code of 1 or more counts as a confirmation. With 0 or a negative code the order gets the
// global number but stays open, so the next walk over open orders finds it again.
void TDataBaseMan::FailBillOrder(qint32 id, qint32 globalId, qint8 code)
{
    if (code >= 1) {
        ConfirmBillOrder(id, globalId);
        return;
    }
    const QString step = QStringLiteral("fail");
    const int state = StateOf(*m_db, QStringLiteral("billorders"), id);
    if (state < 0)
        RaiseOrder(QStringLiteral("Bill order not found (%s #%d)"), step, id);
    if (state != bosOpen)
        RaiseOrder(QStringLiteral("Bill order not opened (%s #%d)"), step, id);
    m_db->Exec(QStringLiteral("UPDATE `billorders` SET `GlobalOrderID` = ?, `Modified` = ? WHERE `ID` = ?"),
               {globalId, NowText(), id});
}

bool TDataBaseMan::FirstBillOrder(qint32 state, TLocalBillOrder &order)
{
    return BillOrderRow::NextInState(*m_db, state, std::nullopt, order);
}

// `order` is both cursor and result: its State and ID choose the next row, which then replaces it.
// Changing its State between calls would switch the walk to another state.
bool TDataBaseMan::NextBillOrder(TLocalBillOrder &order)
{
    return BillOrderRow::NextInState(*m_db, order.State, order.ID, order);
}

TLocalBillOrder TDataBaseMan::GetBillOrder(qint32 id) { return BillOrderRow::Get(*m_db, id); }

// ================================================================ pay orders

TLocalPayOrder TDataBaseMan::CreatePayOrder(qint32 userId, qint32 amount)
{
    const QString now = NowText();
    m_db->Exec(QStringLiteral("INSERT INTO `payorders` (`UserID`, `QuerySumm`, `PayedSumm`, `State`, `GlobalOrderID`, "
                              "`Created`, `Modified`) VALUES (?, ?, 0, 0, 0, ?, ?)"),
               {userId, amount, now, now});
    // Read back from the table so that the caller gets the row as it was stored, defaults
    // included.
    const TSqlRows rows =
        m_db->Query(QStringLiteral("SELECT %1 FROM `payorders` WHERE `ID` = ?").arg(PayColumns), {m_db->LastInsertId()});
    if (rows.size() != 1)
        throw EDataBaseMan(QStringLiteral("Can't create pay order"));
    return PayOrderOf(rows[0]);
}

// First step of a pay order: it is created in state 0, becomes 1 here, 2 when paid and 3 when
// confirmed. DeclinePayOrder and FailPayOrder end it with 4 and 5.
void TDataBaseMan::AllowPayOrder(qint32 id, qint32 globalId)
{
    const QString step = QStringLiteral("allow");
    const int state = StateOf(*m_db, QStringLiteral("payorders"), id);
    if (state < 0)
        RaiseOrder(QStringLiteral("Pay order not found (%s #%d)"), step, id);
    if (state != posOpen)
        RaiseOrder(QStringLiteral("Pay order not opened (%s #%d)"), step, id);
    m_db->Exec(QStringLiteral("UPDATE `payorders` SET `GlobalOrderID` = ?, `State` = 1, `Modified` = ? WHERE `ID` = ?"),
               {globalId, NowText(), id});
}

// Records the amount handed in, which is not compared with `QuerySumm`. PaidSumSince adds up this
// field.
void TDataBaseMan::MarkPayOrderPaid(qint32 id, qint32 amount)
{
    const QString step = QStringLiteral("pay");
    const int state = StateOf(*m_db, QStringLiteral("payorders"), id);
    if (state < 0)
        RaiseOrder(QStringLiteral("Pay order not found (%s #%d)"), step, id);
    if (state != posAllowed)
        RaiseOrder(QStringLiteral("Pay order not allowed (%s #%d)"), step, id);
    m_db->Exec(QStringLiteral("UPDATE `payorders` SET `PayedSumm` = ?, `State` = 2, `Modified` = ? WHERE `ID` = ?"),
               {amount, NowText(), id});
}

void TDataBaseMan::ConfirmPayOrder(qint32 id)
{
    const QString step = QStringLiteral("confirm");
    const int state = StateOf(*m_db, QStringLiteral("payorders"), id);
    if (state < 0)
        RaiseOrder(QStringLiteral("Pay order not found (%s #%d)"), step, id);
    if (state != posPaid)
        RaiseOrder(QStringLiteral("Pay order not payed (%s #%d)"), step, id);
    m_db->Exec(QStringLiteral("UPDATE `payorders` SET `State` = 3, `Modified` = ? WHERE `ID` = ?"), {NowText(), id});
}

// Asks only that the order exists, so it can be declined from any state. `PayedSumm` is left
// alone, which keeps money already paid in the sum of PaidSumSince.
void TDataBaseMan::DeclinePayOrder(qint32 id)
{
    if (StateOf(*m_db, QStringLiteral("payorders"), id) < 0)
        RaiseOrder(QStringLiteral("Pay order not found (%s #%d)"), QStringLiteral("confirm"), id);
    m_db->Exec(QStringLiteral("UPDATE `payorders` SET `State` = 4, `Modified` = ? WHERE `ID` = ?"), {NowText(), id});
}

// The attempt is logged before the checks, so it shows even when they raise. Orders up to and
// including paid can fail; confirmed, declined and failed ones cannot.
void TDataBaseMan::FailPayOrder(qint32 id, qint32 errorCode)
{
    // The log shows the code as unsigned, so -1 appears as 4294967295, while `Reserved1` receives
    // the signed value.
    Log(QStringLiteral("Fail order #%1 with error #%2").arg(id).arg(quint32(errorCode)));
    const QString step = QStringLiteral("fail");
    const int state = StateOf(*m_db, QStringLiteral("payorders"), id);
    if (state < 0)
        RaiseOrder(QStringLiteral("Pay order not found (%s #%d)"), step, id);
    if (state > posPaid)
        RaiseOrder(QStringLiteral("Pay order not payed (%s #%d)"), step, id);
    m_db->Exec(QStringLiteral("UPDATE `payorders` SET `State` = 5, `Modified` = ?, `Reserved1` = ? WHERE `ID` = ?"),
               {NowText(), errorCode, id});
}

bool TDataBaseMan::FirstPayOrder(qint32 state, TLocalPayOrder &order)
{
    const TSqlRows rows = m_db->Query(
        QStringLiteral("SELECT %1 FROM `payorders` WHERE `State` = ? ORDER BY `ID` LIMIT 1").arg(PayColumns), {state});
    if (rows.isEmpty())
        return false;
    order = PayOrderOf(rows[0]);
    return true;
}

// Continues after `order.ID` in the state held in `order`. At the end of the walk it returns false
// and `order` keeps the last row.
bool TDataBaseMan::NextPayOrder(TLocalPayOrder &order)
{
    const TSqlRows rows = m_db->Query(
        QStringLiteral("SELECT %1 FROM `payorders` WHERE `ID` > ? AND `State` = ? ORDER BY `ID` LIMIT 1").arg(PayColumns),
        {order.ID, int(order.State)});
    if (rows.isEmpty())
        return false;
    order = PayOrderOf(rows[0]);
    return true;
}

// Unlike GetBillOrder, this raises when the order does not exist.
TLocalPayOrder TDataBaseMan::GetPayOrder(qint32 id)
{
    const TSqlRows rows = m_db->Query(QStringLiteral("SELECT %1 FROM `payorders` WHERE `ID` = ?").arg(PayColumns), {id});
    if (rows.isEmpty())
        throw EDataBaseMan(FormatText(QStringLiteral("Can't allow pay order #%d"), {id}));
    if (rows.size() > 1)
        throw EDataBaseMan(TextDatabaseError);
    return PayOrderOf(rows[0]);
}

// The window is judged by `Modified`, the time of the last change and not of the payout, so
// confirming or declining an order later moves it forward in time. The start itself is excluded.
qint32 TDataBaseMan::PaidSumSince(qint32 userId, const QDateTime &since)
{
    // Every order that paid money out counts, whatever became of it later:
    // declining or failing a paid order must not open room under the limit.
    const TSqlRows rows = m_db->Query(QStringLiteral("SELECT SUM(`PayedSumm`) FROM `payorders` "
                                                     "WHERE `UserID` = ? AND `PayedSumm` > 0 AND `Modified` > ?"),
                                      {userId, DateText(since)});
    // SUM over no rows still gives one row, holding NULL, so that case is a plain 0.
    if (rows.size() != 1 || rows[0][0].isNull())
        return 0;
    bool ok = false;
    // SUM of integer columns is a DECIMAL in MySQL, so it is parsed from its text. A total of
    // 2147483648 no longer fits the result and raises rather than turning negative.
    const qlonglong total = rows[0][0].toString().toLongLong(&ok);
    if (!ok || total < 0 || total > std::numeric_limits<qint32>::max())
        throw ERangeError(QStringLiteral("Paid sum %1 out of range").arg(rows[0][0].toString()));
    return qint32(total);
}

// ========================================================= PIN payout orders

TLocalPinPayOutOrder TDataBaseMan::CreatePinPayOutOrder(qint32 userId, qint32 amount, const QString &phone)
{
    const QString now = NowText();
    m_db->Exec(QStringLiteral("INSERT INTO `pinpayoutorders` (`UserID`, `QuerySumm`, `State`, `GlobalOrderID`, "
                              "`Created`, `Modified`, `Phone`) VALUES (?, ?, 0, 0, ?, ?, ?)"),
               {userId, amount, now, now, phone});
    const TSqlRows rows = m_db->Query(QStringLiteral("SELECT %1 FROM `pinpayoutorders` WHERE `ID` = ?").arg(PinColumns),
                                      {m_db->LastInsertId()});
    if (rows.size() != 1)
        throw EDataBaseMan(QStringLiteral("Can't create pay order"));
    return PinOrderOf(rows[0]);
}

// The confirmed amount replaces `QuerySumm`, so the sum first asked for is no longer in the row
// afterwards.
void TDataBaseMan::ConfirmPinPayOutOrder(qint32 id, qint32 globalId, qint64 pin, qint32 amount)
{
    const QString step = QStringLiteral("confirm");
    const int state = StateOf(*m_db, QStringLiteral("pinpayoutorders"), id);
    if (state < 0)
        RaiseOrder(QStringLiteral("PinPayOut order not found (%s #%d)"), step, id);
    if (state != ppsOpen)
        RaiseOrder(QStringLiteral("PinPayOut order not opened (%s #%d)"), step, id);
    m_db->Exec(QStringLiteral("UPDATE `pinpayoutorders` SET `GlobalOrderID` = ?, `State` = 1, `Modified` = ?, "
                              "`QuerySumm` = ?, `Pin` = ? WHERE `ID` = ?"),
               {globalId, NowText(), amount, pin, id});
}

bool TDataBaseMan::FirstPinPayOutOrder(qint32 state, TLocalPinPayOutOrder &order)
{
    const TSqlRows rows = m_db->Query(
        QStringLiteral("SELECT %1 FROM `pinpayoutorders` WHERE `State` = ? ORDER BY `ID` LIMIT 1").arg(PinColumns), {state});
    if (rows.isEmpty())
        return false;
    order = PinOrderOf(rows[0]);
    return true;
}

bool TDataBaseMan::NextPinPayOutOrder(TLocalPinPayOutOrder &order)
{
    const TSqlRows rows = m_db->Query(
        QStringLiteral("SELECT %1 FROM `pinpayoutorders` WHERE `ID` > ? AND `State` = ? ORDER BY `ID` LIMIT 1").arg(PinColumns),
        {order.ID, order.State});
    if (rows.isEmpty())
        return false;
    order = PinOrderOf(rows[0]);
    return true;
}

TLocalPinPayOutOrder TDataBaseMan::GetPinPayOutOrder(qint32 id)
{
    const TSqlRows rows =
        m_db->Query(QStringLiteral("SELECT %1 FROM `pinpayoutorders` WHERE `ID` = ?").arg(PinColumns), {id});
    if (rows.isEmpty())
        throw EDataBaseMan(FormatText(QStringLiteral("Can't allow pay order #%d"), {id}));
    if (rows.size() > 1)
        throw EDataBaseMan(TextDatabaseError);
    return PinOrderOf(rows[0]);
}

// =============================================================== collections

qint32 TDataBaseMan::AddIncassation(const TIncassationRecord &record)
{
    // Checked before anything is written, because every kind other than the cashbox is taken for a
    // cassette below.
    if (record.IncassType > ikCassette1)
        throw ERangeError(QStringLiteral("Collection kind %1 out of range").arg(record.IncassType));
    const bool cashbox = record.IncassType == ikCashbox;
    // The values must stay in the order of the columns in the INSERT. Fields of the other kind are
    // stored as 0 whatever the record holds: a cashbox record with BillCount 12 and DispRest 40
    // stores 12 and 0.
    const QVariantList params = {
        NowText(),
        int(record.IncassType),
        cashbox ? int(record.BillCount) : 0,
        cashbox ? record.BillSum : 0,
        cashbox ? 0 : int(record.DispNominal),
        cashbox ? 0 : int(record.DispDispensed),
        cashbox ? 0 : int(record.DispRejected),
        cashbox ? 0 : int(record.DispRest),
        cashbox ? 0 : record.DispRestSum,
        cashbox ? 0 : int(record.NewDispNominal),
        cashbox ? 0 : int(record.NewDispCount),
    };
    m_db->Exec(QStringLiteral("INSERT INTO `incassation` (`Date`, `IncassType`, `BillCount`, `BillSum`, `DispNominal`, "
                              "`DispDispensed`, `DispRejected`, `DispRest`, `DispRestSum`, `NewDispNominal`, "
                              "`NewDispCount`) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               params);
    return I32(m_db->LastInsertId());
}

// The report and the counter reset share one transaction. Otherwise a stop between them could
// leave a collection recorded with its money still counted, or counters cleared with no record of
// it.
qint32 TDataBaseMan::AddIncassationAndReset(const TIncassationRecord &record)
{
    TSqlTransaction transaction(*m_db);
    const qint32 id = AddIncassation(record);
    if (record.IncassType == ikCashbox) {
        // An empty table gets its row here, since an update would change nothing. An existing row
        // loses only count and sum; its limits are settings and stay.
        const TSqlRows rows = m_db->Query(QStringLiteral("SELECT COUNT(*) FROM `billstat`"));
        if (rows.size() == 1 && rows[0][0].toLongLong() == 0)
            m_db->Exec(QStringLiteral("INSERT INTO `billstat` (`Count`, `Sum`, `Limit`, `SumLimit`) VALUES (0, 0, 200, 0)"));
        else
            m_db->Exec(QStringLiteral("UPDATE `billstat` SET `Count` = 0, `Sum` = 0"));
    } else {
        // `dispstat` numbers cassettes from 0, starting with ikCassette0.
        const int cassette = record.IncassType - ikCassette0;
        const TSqlRows rows = m_db->Query(QStringLiteral("SELECT `id` FROM `dispstat` WHERE `Cassette` = ?"), {cassette});
        // Raising here leaves before Commit, so the collection row added above is not committed
        // either.
        if (rows.size() > 1)
            throw EDataBaseMan(TextDatabaseDamaged);
        if (rows.isEmpty())
            m_db->Exec(QStringLiteral("INSERT INTO `dispstat` (`Cassette`, `Nominal`, `Putted`, `Requested`, `Dispensed`, "
                                      "`Rejected`, `MaxPut`) VALUES (?, ?, ?, 0, 0, 0, 0)"),
                       {cassette, int(record.NewDispNominal), int(record.NewDispCount)});
        else
            m_db->Exec(QStringLiteral("UPDATE `dispstat` SET `Nominal` = ?, `Putted` = ?, `Requested` = 0, "
                                      "`Dispensed` = 0, `Rejected` = 0 WHERE `Cassette` = ?"),
                       {int(record.NewDispNominal), int(record.NewDispCount), cassette});
    }
    transaction.Commit();
    return id;
}

// `Reserved1` is the reported flag: once it is 1 the two walks below pass over the row. Marking a
// report twice does no harm.
void TDataBaseMan::MarkIncassationReported(qint32 reportId)
{
    m_db->Exec(QStringLiteral("UPDATE `incassation` SET `Reserved1` = 1 WHERE `id` = ?"), {reportId});
}

bool TDataBaseMan::FirstUnreportedIncassation(TIncassationReport &report)
{
    const TSqlRows rows = m_db->Query(
        QStringLiteral("SELECT %1 FROM `incassation` WHERE `Reserved1` = 0 ORDER BY `id` LIMIT 1").arg(ReportColumns));
    if (rows.isEmpty())
        return false;
    report = ReportOf(rows[0]);
    return true;
}

// Goes on by id, not by flag, so a report that could not be sent does not hold up the ones after
// it; it comes up again when a new walk starts.
bool TDataBaseMan::NextUnreportedIncassation(TIncassationReport &report)
{
    const TSqlRows rows = m_db->Query(
        QStringLiteral("SELECT %1 FROM `incassation` WHERE `Reserved1` = 0 AND `id` > ? ORDER BY `id` LIMIT 1")
            .arg(ReportColumns),
        {report.id});
    if (rows.isEmpty())
        return false;
    report = ReportOf(rows[0]);
    return true;
}

// `kinds` is a bit mask in which bit n asks for kind n, so 1 << ikCashbox looks at cashbox
// collections alone. Bits outside the known kinds are ignored, and if none remains the answer is
// 0.
qint32 TDataBaseMan::LastIncassationId(quint8 kinds)
{
    QStringList marks;
    QVariantList params;
    for (int kind = ikCashbox; kind <= ikCassette1; ++kind)
        if (kinds & (1u << kind)) {
            marks << QStringLiteral("?");
            params << kind;
        }
    if (marks.isEmpty())
        return 0;
    const TSqlRows rows = m_db->Query(
        QStringLiteral("SELECT MAX(`id`) FROM `incassation` WHERE `IncassType` IN (%1)").arg(marks.join(u',')), params);
    // MAX over no rows gives NULL, which I32 turns into 0, so 0 means there was no such
    // collection.
    return rows.isEmpty() ? 0 : I32(rows[0][0]);
}

double TDataBaseMan::LastIncassationDate(quint8 kind)
{
    const TSqlRows rows =
        m_db->Query(QStringLiteral("SELECT MAX(`Date`) FROM `incassation` WHERE `IncassType` = ?"), {int(kind)});
    // Day turns the NULL of an empty selection into 0, so a kind never collected has date 0.
    return rows.isEmpty() ? 0 : Day(rows[0][0]);
}

// ================================================================== counters

int TDataBaseMan::ReadBillStat(quint16 &count, quint16 &limit, qint32 &sum, qint32 &sumLimit)
{
    // Returns 0 when read, -1 when the query or a value failed, and -2 when the table does not
    // hold exactly one row. The outputs change only with 0.
    try {
        const TSqlRows rows = m_db->Query(QStringLiteral("SELECT `Count`, `Limit`, `Sum`, `SumLimit` FROM `billstat`"));
        if (rows.size() != 1)
            return -2;
        // All four values are converted before the first is handed out, so one out of range cannot
        // leave the caller with a mix of old and new.
        const quint16 c = U16(rows[0][0]), l = U16(rows[0][1]);
        const qint32 s = I32(rows[0][2]), sl = I32(rows[0][3]);
        count = c;
        limit = l;
        sum = s;
        sumLimit = sl;
        return 0;
    } catch (const std::exception &e) {
        LogException(e);
        return -1;
    }
}

// Returns 0 or, after logging the failure, -1; it does not raise for the database. TBillStat's
// limits are written only where they differ from the stored ones.
int TDataBaseMan::WriteBillStat(quint16 count, quint16 limit, qint32 sum, qint32 sumLimit)
{
    try {
        const TSqlRows rows = m_db->Query(QStringLiteral("SELECT `Limit`, `SumLimit` FROM `billstat`"));
        if (rows.isEmpty()) {
            // An empty table gets its row; an update would change nothing and report success.
            m_db->Exec(QStringLiteral("INSERT INTO `billstat` (`Count`, `Sum`, `Limit`, `SumLimit`) VALUES (?, ?, ?, ?)"),
                       {int(count), sum, int(limit), sumLimit});
            return 0;
        }
        QString sql = QStringLiteral("UPDATE `billstat` SET `Count` = ?, `Sum` = ?");
        QVariantList params = {int(count), sum};
        // With more than one row there is no single stored limit to compare with, so both limits
        // are written to all rows. With one row holding limit 200 and sum limit 0, saving 200 and
        // 5000 adds only `SumLimit` to the statement.
        const bool one = rows.size() == 1;
        if (!one || rows[0][0].toLongLong() != limit) {
            sql += QStringLiteral(", `Limit` = ?");
            params << int(limit);
        }
        if (!one || rows[0][1].toLongLong() != sumLimit) {
            sql += QStringLiteral(", `SumLimit` = ?");
            params << sumLimit;
        }
        m_db->Exec(sql, params);
        return 0;
    } catch (const std::exception &e) {
        LogException(e);
        return -1;
    }
}

// Returns 0 when read, 254 when the cassette has several rows and 255 when the query or a value
// failed. A cassette without a row is no error: the caller gets a default row and 0.
int TDataBaseMan::ReadDispStat(quint8 cassette, TDispStatRow &row)
{
    try {
        const TSqlRows rows = m_db->Query(QStringLiteral("SELECT `Nominal`, `Putted`, `Requested`, `Dispensed`, "
                                                         "`Rejected`, `MaxPut` FROM `dispstat` WHERE `Cassette` = ?"),
                                          {int(cassette)});
        if (rows.size() > 1)
            return 254;
        TDispStatRow read;
        if (rows.size() == 1) {
            const TSqlRow &r = rows[0];
            read.Nominal = U16(r[0]);
            read.Putted = U32(r[1]);
            read.Requested = U32(r[2]);
            read.Dispensed = U32(r[3]);
            read.Rejected = U32(r[4]);
            read.MaxPut = I32(r[5]);
        }
        // Assigned only after every field has converted, so a failure leaves the caller's row
        // untouched.
        row = read;
        return 0;
    } catch (const std::exception &e) {
        LogException(e);
        return 255;
    }
}

// Failures of the database come back as -1, but several rows for one cassette raise: that check
// stands outside both try blocks, so callers must expect the exception as well as the code.
int TDataBaseMan::WriteDispStat(quint8 cassette, const TDispStatRow &row)
{
    TSqlRows rows;
    try {
        rows = m_db->Query(QStringLiteral("SELECT `id` FROM `dispstat` WHERE `Cassette` = ?"), {int(cassette)});
    } catch (const std::exception &e) {
        LogException(e);
        return -1;
    }
    if (rows.size() > 1)
        throw EDataBaseMan(TextDatabaseDamaged);
    // One list serves both statements, which is why the INSERT names `Cassette` last, where the
    // UPDATE needs it for its WHERE clause.
    const QVariantList values = {int(row.Nominal), row.Putted, row.Requested, row.Dispensed, row.Rejected, row.MaxPut,
                                 int(cassette)};
    try {
        if (rows.isEmpty())
            m_db->Exec(QStringLiteral("INSERT INTO `dispstat` (`Nominal`, `Putted`, `Requested`, `Dispensed`, "
                                      "`Rejected`, `MaxPut`, `Cassette`) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                       values);
        else
            m_db->Exec(QStringLiteral("UPDATE `dispstat` SET `Nominal` = ?, `Putted` = ?, `Requested` = ?, "
                                      "`Dispensed` = ?, `Rejected` = ?, `MaxPut` = ? WHERE `Cassette` = ?"),
                       values);
        return 0;
    } catch (const std::exception &e) {
        LogException(e);
        return -1;
    }
}

// ========================================================= deferred commands

void TDataBaseMan::StoreDeferredCommand(const TDefferedCommandRequest &request, TDefferedCommandStatus &status)
{
    // Set before anything can fail: a caller that finds -1 knows the command's state was not read
    // back.
    status.GlobalID = -1;
    // LifeTime is in minutes and is widened before multiplying: 40000000 minutes are 2400000000
    // seconds, more than 32 signed bits hold.
    const QDateTime expires = QDateTime::currentDateTime().addSecs(qint64(request.LifeTime) * 60);
    // The lifetime comes from the server; a date the column cannot hold is refused, not bent.
    if (!expires.isValid() || expires.date().year() < 1000 || expires.date().year() > 9999)
        throw ERangeError(QStringLiteral("Deferred command #%1: lifetime %2 out of range")
                              .arg(request.GlobalID)
                              .arg(request.LifeTime));
    // A command already known keeps its row as it is; the no-op update, unlike
    // an INSERT IGNORE, still refuses bad values instead of storing zeros.
    m_db->Exec(QStringLiteral("INSERT INTO `deffered_commands` (`GlobalID`, `ReceivedTime`, `Command`, `Param1`, "
                              "`Param2`, `ExpiresTime`, `ClientStatus`) VALUES (?, NOW(), ?, ?, ?, ?, 1) "
                              "ON DUPLICATE KEY UPDATE `GlobalID` = `GlobalID`"),
               {request.GlobalID, int(request.Command), request.Param1, request.Param2, DateText(expires)});
    // Read back because the row may be older than this request. A command sent again after it was
    // carried out then reports its stored Completed and ErrorCode, not those of a new one.
    const TSqlRows rows = m_db->Query(QStringLiteral("SELECT `GlobalID`, `ClientStatus`, `Completed`, `ErrorCode`, "
                                                     "`Expired` FROM `deffered_commands` WHERE `GlobalID` = ?"),
                                      {request.GlobalID});
    if (rows.isEmpty())
        return;
    const TSqlRow &r = rows[0];
    TDefferedCommandStatus read;
    read.GlobalID = I32(r[0]);
    read.ClientStatus = U8(r[1]);
    read.Completed = r[2].toLongLong() != 0 ? 1 : 0;
    read.ErrorCode = I32(r[3]);
    read.Expired = r[4].toLongLong() != 0 ? 1 : 0;
    status = read;
}

// Selects by `Completed` alone, so a command past its time is still loaded; ExpiresTime goes with
// each item so that the caller can judge it. The order is that of the global numbers, not of
// arrival.
TDefferedCommandItems TDataBaseMan::LoadPendingDeferredCommands()
{
    TDefferedCommandItems items;
    const TSqlRows rows = m_db->Query(QStringLiteral("SELECT `GlobalID`, `Command`, `Param1`, `Param2`, `ExpiresTime`, "
                                                     "`ClientStatus`, `Completed`, `ErrorCode` FROM `deffered_commands` "
                                                     "WHERE `Completed` = 0 ORDER BY `GlobalID`"));
    for (const TSqlRow &r : rows) {
        TDefferedCommandItem item;
        item.GlobalID = I32(r[0]);
        item.Command = U8(r[1]);
        item.Param1 = I32(r[2]);
        item.Param2 = I32(r[3]);
        item.ExpiresTime = Day(r[4]);
        item.ClientStatus = I32(r[5]);
        item.Completed = r[6].toLongLong() != 0;
        item.ErrorCode = I32(r[7]);
        items << item;
    }
    return items;
}

// Writes the progress fields only; the command, its parameters and its expiry stay as stored.
// Setting Completed takes it out of LoadPendingDeferredCommands, and an unknown GlobalID changes
// nothing and raises nothing here.
void TDataBaseMan::UpdateDeferredCommand(const TDefferedCommandStatus &status)
{
    m_db->Exec(QStringLiteral("UPDATE `deffered_commands` SET `ClientStatus` = ?, `Completed` = ?, `Expired` = ?, "
                              "`ErrorCode` = ? WHERE `GlobalID` = ?"),
               {int(status.ClientStatus), status.Completed ? 1 : 0, status.Expired ? 1 : 0, status.ErrorCode,
                status.GlobalID});
}
