#pragma once
// The kiosk's local database "kiosk" on the embedded server: created from the
// compiled-in script on the first start, brought up to the current schema on
// every later one, and the store of every money movement before it is sent.
// Main thread only; one operation runs to its end before the next starts.
#include "DataBaseRecords.h"
#include "Exceptions.h"
#include "KioskCfg.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

TERVANE_EXCEPTION(EDataBaseMan, Exception)

class TSqlConnection;

/// The one mapping of a billorders row, used by the database and by the note
/// store (BillNoteStore.h), which writes the same table on a connection of its own.
namespace BillOrderRow {
/// Inserts a row in State for the user (global id 0, created and modified now);
/// its id. Payment (column Reserved1) ties the notes of one payment together.
qint32 Insert(TSqlConnection &db, qint32 userId, qint32 amount, int state, qint32 payment = 0);
/// The row; ID and UserID are -1 when there is none.
TLocalBillOrder Get(TSqlConnection &db, qint32 id);
/// The first row in State (after the row AfterId when given), in id order; false when there is none.
bool NextInState(TSqlConnection &db, int state, std::optional<qint32> afterId, TLocalBillOrder &order);
/// Every row in State, in id order; ForUpdate locks them for the running
/// transaction. Payments, when given, gets each row's payment (Reserved1).
QList<TLocalBillOrder> AllInState(TSqlConnection &db, int state, bool forUpdate, QList<qint32> *payments = nullptr);
/// The rows of the ids, in id order, locked for the running transaction.
QList<TLocalBillOrder> LockedByIds(TSqlConnection &db, const QList<qint32> &ids);
} // namespace BillOrderRow

class TDataBaseMan {
public:
    /// Opens (creating or patching) the database under BaseDir (the executable's
    /// folder in the kiosk): data/ for the server, share/english/errmsg.sys for
    /// its messages. Raises EDataBaseMan "Ошибка подключения к базе данных".
    explicit TDataBaseMan(const QString &baseDir);
    ~TDataBaseMan();
    TDataBaseMan(const TDataBaseMan &) = delete;
    TDataBaseMan &operator=(const TDataBaseMan &) = delete;

    // ---- options
    void ReadOptions(TKioskDBOptions &options);
    /// Writes the differing ones of SystemLogin, SystemPassword and BankLimitTresh.
    void SaveOptions(const TKioskDBOptions &options);
    quint64 DatabaseStamp();
    /// Date text of now (see DateText).
    static QString NowText();
    /// "yyyy-MM-dd HH:mm:ss", or the date alone at exactly midnight; independent of the locale.
    static QString DateText(const QDateTime &time);

    // ---- bill orders
    TLocalBillOrder CreateBillOrder(qint32 userId, qint32 amount);
    void ConfirmBillOrder(qint32 id, qint32 globalId);
    /// Code 1 or more confirms; 0 or negative keeps the order open with the new global id.
    void FailBillOrder(qint32 id, qint32 globalId, qint8 code);
    bool FirstBillOrder(qint32 state, TLocalBillOrder &order);
    bool NextBillOrder(TLocalBillOrder &order);
    /// ID and UserID are -1 when there is no such order.
    TLocalBillOrder GetBillOrder(qint32 id);

    // ---- pay orders
    TLocalPayOrder CreatePayOrder(qint32 userId, qint32 amount);
    void AllowPayOrder(qint32 id, qint32 globalId);
    void MarkPayOrderPaid(qint32 id, qint32 amount);
    void ConfirmPayOrder(qint32 id);
    void DeclinePayOrder(qint32 id);
    void FailPayOrder(qint32 id, qint32 errorCode);
    bool FirstPayOrder(qint32 state, TLocalPayOrder &order);
    bool NextPayOrder(TLocalPayOrder &order);
    TLocalPayOrder GetPayOrder(qint32 id);
    /// Everything paid out to the user (paid sum above 0, whatever the state) modified after Since.
    qint32 PaidSumSince(qint32 userId, const QDateTime &since);

    // ---- PIN payout orders
    TLocalPinPayOutOrder CreatePinPayOutOrder(qint32 userId, qint32 amount, const QString &phone);
    void ConfirmPinPayOutOrder(qint32 id, qint32 globalId, qint64 pin, qint32 amount);
    bool FirstPinPayOutOrder(qint32 state, TLocalPinPayOutOrder &order);
    bool NextPinPayOutOrder(TLocalPinPayOutOrder &order);
    TLocalPinPayOutOrder GetPinPayOutOrder(qint32 id);

    // ---- collections
    /// Stores the collection (Date = now) and returns its row id.
    qint32 AddIncassation(const TIncassationRecord &record);
    /// Stores the collection and resets the counters it empties in one
    /// transaction: kind 0 sets the cashbox to 0 notes and 0 money, kinds 1
    /// and 2 set the cassette to the new nominal and count with no requested,
    /// dispensed or rejected notes (its MaxPut kept). Returns the row id.
    qint32 AddIncassationAndReset(const TIncassationRecord &record);
    /// Marks the row of the acknowledged report (the acknowledgement's first field).
    void MarkIncassationReported(qint32 reportId);
    bool FirstUnreportedIncassation(TIncassationReport &report);
    bool NextUnreportedIncassation(TIncassationReport &report);
    /// Greatest id among rows whose kind bit is set in Kinds (bit 0 = kind 0); 0 when none.
    qint32 LastIncassationId(quint8 kinds);
    /// Latest collection time of the kind as a day count; 0 when none.
    double LastIncassationDate(quint8 kind);

    // ---- counters
    /// 0 ok, -2 when billstat does not hold exactly one row, -1 on a database error.
    int ReadBillStat(quint16 &count, quint16 &limit, qint32 &sum, qint32 &sumLimit);
    /// 0 ok, -1 when the write fails. An empty table gets its row.
    int WriteBillStat(quint16 count, quint16 limit, qint32 sum, qint32 sumLimit);
    /// 0 (no row: all zero), 254 several rows, 255 database error (Row untouched in both).
    int ReadDispStat(quint8 cassette, TDispStatRow &row);
    /// 0 ok, -1 when the statement fails; several rows raise EDataBaseMan "База данных повреждена".
    int WriteDispStat(quint8 cassette, const TDispStatRow &row);

    // ---- deferred commands
    /// Stores the command unless its GlobalID is known, then reports the stored row's status
    /// (GlobalID -1 when there is none).
    void StoreDeferredCommand(const TDefferedCommandRequest &request, TDefferedCommandStatus &status);
    TDefferedCommandItems LoadPendingDeferredCommands();
    void UpdateDeferredCommand(const TDefferedCommandStatus &status);

    // ---- steps of the creation
    QStringList TableNames();
    bool HasTables();
    void RestoreDatabase(const QString &resourceName);
    static QByteArray LoadScriptResource(const QString &resourceName);
    void WriteMessageFile();
    void PatchSchema();

private:
    void Open();
    void MigrateServicePassword();
    void StampNewOptionRow();
    void FlushNewDatabase();
    void CreateMissingTable(const QString &table, const QByteArray &script);

    QString m_baseDir;
    std::unique_ptr<TSqlConnection> m_db;
};
