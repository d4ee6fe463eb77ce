#include "BillNoteStore.h"

#include "DataBaseMan.h"
#include "DayCountTime.h"
#include "SqlConnection.h"

#include <QMap>

#include <algorithm>
#include <limits>

namespace {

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

qint32 TBillNoteStore::Insert(qint32 userId, qint32 amount, int state, qint32 paymentKey)
{
    const QString now = TDataBaseMan::NowText();
    // Reserved1 holds the payment the note belongs to (see the header).
    m_db->Exec(QStringLiteral("INSERT INTO `billorders` (`UserId`, `Summ`, `State`, `GlobalOrderID`, `Created`, "
                              "`Modified`, `Reserved1`) VALUES (?, ?, ?, 0, ?, ?, ?)"),
               {userId, amount, state, now, now, paymentKey});
    return qint32(m_db->LastInsertId());
}

qint32 TBillNoteStore::Escrow(qint32 userId, qint32 amount, qint32 paymentKey)
{
    return Insert(userId, amount, bosEscrow, paymentKey);
}

void TBillNoteStore::Stacked(qint32 id, int state, qint32 amount)
{
    const quint64 rows = m_db->Exec(
        QStringLiteral("UPDATE `billorders` SET `State` = ?, `Summ` = ?, `Modified` = ? WHERE `ID` = ? AND `State` = ?"),
        {state, amount, TDataBaseMan::NowText(), id, int(bosEscrow)});
    if (rows != 1)
        throw EDataBaseMan(QStringLiteral("Escrowed note #%1 not found").arg(id));
}

void TBillNoteStore::Returned(qint32 id)
{
    m_db->Exec(QStringLiteral("DELETE FROM `billorders` WHERE `ID` = ? AND `State` = ?"), {id, int(bosEscrow)});
}

TLocalBillOrder TBillNoteStore::Fold(const QList<qint32> &ids)
{
    if (ids.isEmpty())
        throw EDataBaseMan(QStringLiteral("No notes to make an order of"));
    QStringList marks;
    QVariantList params;
    for (const qint32 id : ids) {
        marks << QStringLiteral("?");
        params << id;
    }
    const QString in = marks.join(u',');
    TSqlTransaction transaction(*m_db);
    const TSqlRows rows = m_db->Query(
        QStringLiteral("SELECT %1 FROM `billorders` WHERE `ID` IN (%2) ORDER BY `ID` FOR UPDATE").arg(Columns, in), params);
    qint64 total = 0;
    for (const TSqlRow &row : rows) {
        const TLocalBillOrder note = OrderOf(row);
        if (note.State != bosHeld && note.State != bosEscrow)
            throw EDataBaseMan(QStringLiteral("Note #%1 of the payment is in state %2").arg(note.ID).arg(note.State));
        total += note.Summ;
    }
    if (rows.size() != ids.size())
        throw EDataBaseMan(QStringLiteral("Notes of the payment missing (%1 of %2 found)").arg(rows.size()).arg(ids.size()));
    if (total > std::numeric_limits<qint32>::max())
        throw ERangeError(QStringLiteral("Payment sum %1 out of range").arg(total));
    TLocalBillOrder order = OrderOf(rows.first());
    m_db->Exec(QStringLiteral("UPDATE `billorders` SET `State` = ?, `Summ` = ?, `Reserved1` = 0, `Modified` = ? "
                              "WHERE `ID` = ?"),
               {int(bosOpen), qint32(total), TDataBaseMan::NowText(), order.ID});
    if (ids.size() > 1) {
        QVariantList others = params;
        others.prepend(order.ID);
        m_db->Exec(QStringLiteral("DELETE FROM `billorders` WHERE `ID` <> ? AND `ID` IN (%1)").arg(in), others);
    }
    transaction.Commit();
    order.State = bosOpen;
    order.Summ = qint32(total);
    return order;
}

QList<TLocalBillOrder> TBillNoteStore::ReleaseAll()
{
    TSqlTransaction transaction(*m_db);
    const TSqlRows rows = m_db->Query(
        QStringLiteral("SELECT %1, `Reserved1` FROM `billorders` WHERE `State` = ? ORDER BY `ID` FOR UPDATE").arg(Columns),
        {int(bosHeld)});
    // Notes of one payment carry the row of its first note (that row itself carries 0).
    QMap<qint32, QList<TLocalBillOrder>> payments;
    for (const TSqlRow &row : rows) {
        const TLocalBillOrder note = OrderOf(row);
        const qint32 key = I32(row[7]);
        payments[key != 0 ? key : note.ID] << note;
    }
    QList<TLocalBillOrder> released;
    const QString now = TDataBaseMan::NowText();
    for (const QList<TLocalBillOrder> &notes : payments) {
        TLocalBillOrder order = notes.first();
        qint64 total = 0;
        for (const TLocalBillOrder &note : notes)
            total += note.Summ;
        order.Summ = qint32(qMin<qint64>(total, std::numeric_limits<qint32>::max()));
        order.State = bosOpen;
        m_db->Exec(QStringLiteral("UPDATE `billorders` SET `State` = ?, `Summ` = ?, `Reserved1` = 0, `Modified` = ? "
                                  "WHERE `ID` = ?"),
                   {int(bosOpen), order.Summ, now, order.ID});
        for (qsizetype i = 1; i < notes.size(); ++i)
            m_db->Exec(QStringLiteral("DELETE FROM `billorders` WHERE `ID` = ?"), {notes[i].ID});
        released << order;
    }
    transaction.Commit();
    std::sort(released.begin(), released.end(),
              [](const TLocalBillOrder &a, const TLocalBillOrder &b) { return a.ID < b.ID; });
    return released;
}

QList<TLocalBillOrder> TBillNoteStore::InState(int state)
{
    QList<TLocalBillOrder> out;
    for (const TSqlRow &row :
         m_db->Query(QStringLiteral("SELECT %1 FROM `billorders` WHERE `State` = ? ORDER BY `ID`").arg(Columns), {state}))
        out << OrderOf(row);
    return out;
}

QList<TLocalBillOrder> TBillNoteStore::Escrows() { return InState(bosEscrow); }

void TBillNoteStore::MarkUncertain(qint32 id)
{
    m_db->Exec(QStringLiteral("UPDATE `billorders` SET `State` = ?, `Reserved1` = 0, `Modified` = ? "
                              "WHERE `ID` = ? AND `State` = ?"),
               {int(bosUncertain), TDataBaseMan::NowText(), id, int(bosEscrow)});
}

QList<TLocalBillOrder> TBillNoteStore::Uncertain() { return InState(bosUncertain); }

bool TBillNoteStore::Settle(qint32 id, bool inCashbox, TLocalBillOrder &order)
{
    TSqlTransaction transaction(*m_db);
    const TSqlRows rows = m_db->Query(
        QStringLiteral("SELECT %1 FROM `billorders` WHERE `ID` = ? AND `State` IN (?, ?) FOR UPDATE").arg(Columns),
        {id, int(bosUncertain), int(bosEscrow)});
    if (rows.size() != 1)
        return false;
    order = OrderOf(rows[0]);
    order.State = !inCashbox ? int(bosNotInCashbox) : order.UserID > 0 ? int(bosOpen) : int(bosUnclaimed);
    m_db->Exec(QStringLiteral("UPDATE `billorders` SET `State` = ?, `Reserved1` = 0, `Modified` = ? WHERE `ID` = ?"),
               {order.State, TDataBaseMan::NowText(), id});
    transaction.Commit();
    return true;
}

TLocalBillOrder TBillNoteStore::Get(qint32 id)
{
    const TSqlRows rows = m_db->Query(QStringLiteral("SELECT %1 FROM `billorders` WHERE `ID` = ?").arg(Columns), {id});
    if (rows.size() != 1) {
        TLocalBillOrder none;
        none.ID = -1;
        none.UserID = -1;
        return none;
    }
    return OrderOf(rows[0]);
}
