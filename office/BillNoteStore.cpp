/*
 * Writes stacked notes to billorders over a connection of its own and moves them from held to
 * open. Insert makes the rows; AddToHeld and Release change one held row, and ReleaseAll opens all
 * that are left. The state test sits inside the UPDATE statements, so a row that is no longer held
 * is not matched.
 */
#include "BillNoteStore.h"

#include "DataBaseMan.h"
#include "DayCountTime.h"
#include "SqlConnection.h"

namespace {

// OrderOf reads these columns by position, 0 to 6, so the two must change together.
const QString Columns = QStringLiteral("`ID`,`UserId`,`Summ`,`State`,`GlobalOrderID`,`Created`,`Modified`");

qint32 I32(const QVariant &v) { return v.isNull() ? 0 : qint32(v.toLongLong()); }

TLocalBillOrder OrderOf(const TSqlRow &r)
{
    TLocalBillOrder o;
    o.ID = I32(r[0]);
    o.UserID = I32(r[1]);
    o.Summ = I32(r[2]);
    o.State = I32(r[3]);
    o.GlobalOrderID = I32(r[4]);
    o.Created = r[5].isNull() ? 0 : ToDayCount(r[5].toDateTime());
    o.Modified = r[6].isNull() ? 0 : ToDayCount(r[6].toDateTime());
    return o;
}

} // namespace

TBillNoteStore::TBillNoteStore() : m_db(std::make_unique<TSqlConnection>())
{
    m_db->Open();
    m_db->SelectDatabase(QStringLiteral("kiosk"));
}

TBillNoteStore::~TBillNoteStore() = default;

qint32 TBillNoteStore::Insert(qint32 userId, qint32 amount, int state)
{
    // One reading of the clock serves both columns, so Created and Modified are equal in a new
    // row.
    const QString now = TDataBaseMan::NowText();
    m_db->Exec(QStringLiteral("INSERT INTO `billorders` (`UserId`, `Summ`, `State`, `GlobalOrderID`, `Created`, "
                              "`Modified`) VALUES (?, ?, ?, 0, ?, ?)"),
               {userId, amount, state, now, now});
    return qint32(m_db->LastInsertId());
}

qint32 TBillNoteStore::Hold(qint32 userId, qint32 amount)
{
    return Insert(userId, amount, bosHeld);
}

qint32 TBillNoteStore::StoreUnclaimed(qint32 amount)
{
    return Insert(0, amount, bosUnclaimed);
}

void TBillNoteStore::AddToHeld(qint32 id, qint32 amount)
{
    // The database does the addition, so no sum read earlier is written back: a row holding 100
    // becomes 150 for an amount of 50.
    const quint64 rows = m_db->Exec(
        QStringLiteral("UPDATE `billorders` SET `Summ` = `Summ` + ?, `Modified` = ? WHERE `ID` = ? AND `State` = ?"),
        {amount, TDataBaseMan::NowText(), id, int(bosHeld)});
    // No matching row means that the id is unknown or its row has left the held state.
    if (rows != 1)
        throw EDataBaseMan(QStringLiteral("Held bill order #%1 not found").arg(id));
}

void TBillNoteStore::Release(qint32 id, qint32 amount)
{
    // Summ is overwritten, not increased: amount is the final total and replaces what AddToHeld
    // has built up.
    const quint64 rows = m_db->Exec(
        QStringLiteral("UPDATE `billorders` SET `Summ` = ?, `State` = ?, `Modified` = ? WHERE `ID` = ? AND `State` = ?"),
        {amount, int(bosOpen), TDataBaseMan::NowText(), id, int(bosHeld)});
    if (rows != 1)
        throw EDataBaseMan(QStringLiteral("Held bill order #%1 not found").arg(id));
}

QList<TLocalBillOrder> TBillNoteStore::ReleaseAll()
{
    // The transaction and FOR UPDATE keep the rows locked between the read and the update, so the
    // list returned names the rows that were changed.
    TSqlTransaction transaction(*m_db);
    QList<TLocalBillOrder> released;
    const TSqlRows rows = m_db->Query(
        QStringLiteral("SELECT %1 FROM `billorders` WHERE `State` = ? ORDER BY `ID` FOR UPDATE").arg(Columns),
        {int(bosHeld)});
    for (const TSqlRow &row : rows)
        released << OrderOf(row);
    m_db->Exec(QStringLiteral("UPDATE `billorders` SET `State` = ?, `Modified` = ? WHERE `State` = ?"),
               {int(bosOpen), TDataBaseMan::NowText(), int(bosHeld)});
    transaction.Commit();
    // The copies were read before the update and still say held, so their state is brought in line
    // here.
    for (TLocalBillOrder &o : released)
        o.State = bosOpen;
    return released;
}

TLocalBillOrder TBillNoteStore::Get(qint32 id)
{
    const TSqlRows rows = m_db->Query(QStringLiteral("SELECT %1 FROM `billorders` WHERE `ID` = ?").arg(Columns), {id});
    if (rows.size() != 1) {
        // A missing row is reported as ID -1 rather than by an exception, so callers have to test
        // the ID.
        TLocalBillOrder none;
        none.ID = -1;
        none.UserID = -1;
        return none;
    }
    return OrderOf(rows[0]);
}
