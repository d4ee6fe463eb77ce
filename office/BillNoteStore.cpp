/*
 * Carries single notes through their states in `billorders`, over a connection separate from the
 * database manager's. A note normally enters through Escrow and leaves that state through Stacked
 * or Returned; MarkUncertain, Settle and the two Late methods cover notes whose fate came late or
 * not at all. Fold merges the notes of one payment and ReleaseAll does the same for payments an
 * earlier run left held, both through MakeOrder. Single-statement changes name the expected state
 * in their WHERE clause, while methods that read before writing lock the rows inside a
 * transaction.
 */
#include "BillNoteStore.h"

#include "DataBaseMan.h"
#include "SqlConnection.h"

#include <QMap>

#include <algorithm>
#include <limits>

TBillNoteStore::TBillNoteStore() : m_db(std::make_unique<TSqlConnection>())
{
    m_db->Open();
    m_db->SelectDatabase(QStringLiteral("kiosk"));
}

TBillNoteStore::~TBillNoteStore() = default;

qint32 TBillNoteStore::Insert(qint32 userId, qint32 amount, int state, qint32 paymentKey)
{
    return BillOrderRow::Insert(*m_db, userId, amount, state, paymentKey);
}

qint32 TBillNoteStore::Escrow(qint32 userId, qint32 amount, qint32 paymentKey)
{
    return Insert(userId, amount, bosEscrow, paymentKey);
}

// The state test in the WHERE clause lets a note leave escrow once: a repeated call matches no row
// and raises, so it cannot overwrite the amount of a row that has moved on.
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

// The row count is the answer: 0 means the row is gone or in a state outside the three listed,
// such as open, and nothing was changed.
bool TBillNoteStore::StackedLate(qint32 id, int state, qint32 amount, qint32 paymentKey)
{
    return m_db->Exec(QStringLiteral("UPDATE `billorders` SET `State` = ?, `Summ` = ?, `Reserved1` = ?, `Modified` = ? "
                                     "WHERE `ID` = ? AND `State` IN (?, ?, ?)"),
                      {state, amount, paymentKey, TDataBaseMan::NowText(), id, int(bosEscrow), int(bosUncertain),
                       int(bosNotInCashbox)})
        == 1;
}

bool TBillNoteStore::ReturnedLate(qint32 id)
{
    return m_db->Exec(QStringLiteral("DELETE FROM `billorders` WHERE `ID` = ? AND `State` IN (?, ?, ?)"),
                      {id, int(bosEscrow), int(bosUncertain), int(bosNotInCashbox)})
        == 1;
}

// Needs at least one note, in id order, and a transaction held by the caller, because the total is
// written before the other rows are deleted. Notes 7, 8 and 9 of 100, 50 and 50 leave row 7 with
// 200 and no rows 8 and 9.
void TBillNoteStore::MakeOrder(const QList<TLocalBillOrder> &notes, TLocalBillOrder &order)
{
    // Summed in 64 bits so that the range check sees the true total instead of a wrapped one.
    qint64 total = 0;
    for (const TLocalBillOrder &note : notes)
        total += note.Summ;
    if (total > std::numeric_limits<qint32>::max())
        throw ERangeError(QStringLiteral("Payment sum %1 out of range").arg(total));
    order = notes.first();
    order.State = bosOpen;
    order.Summ = qint32(total);
    m_db->Exec(QStringLiteral("UPDATE `billorders` SET `State` = ?, `Summ` = ?, `Reserved1` = 0, `Modified` = ? "
                              "WHERE `ID` = ?"),
               {int(bosOpen), order.Summ, TDataBaseMan::NowText(), order.ID});
    for (qsizetype i = 1; i < notes.size(); ++i)
        m_db->Exec(QStringLiteral("DELETE FROM `billorders` WHERE `ID` = ?"), {notes[i].ID});
}

TLocalBillOrder TBillNoteStore::Fold(const QList<qint32> &ids)
{
    if (ids.isEmpty())
        throw EDataBaseMan(QStringLiteral("No notes to make an order of"));
    TSqlTransaction transaction(*m_db);
    const QList<TLocalBillOrder> notes = BillOrderRow::LockedByIds(*m_db, ids);
    for (const TLocalBillOrder &note : notes)
        if (note.State != bosHeld && note.State != bosEscrow)
            throw EDataBaseMan(QStringLiteral("Note #%1 of the payment is in state %2").arg(note.ID).arg(note.State));
    // An id passed twice comes back as one row, so a duplicate raises here as a missing note does.
    if (notes.size() != ids.size())
        throw EDataBaseMan(QStringLiteral("Notes of the payment missing (%1 of %2 found)").arg(notes.size()).arg(ids.size()));
    TLocalBillOrder order;
    MakeOrder(notes, order);
    transaction.Commit();
    return order;
}

QList<TLocalBillOrder> TBillNoteStore::ReleaseAll()
{
    TSqlTransaction transaction(*m_db);
    QList<qint32> keys;
    const QList<TLocalBillOrder> held = BillOrderRow::AllInState(*m_db, bosHeld, true, &keys);
    // Notes of one payment carry the row of its first note (that row itself carries 0).
    QMap<qint32, QList<TLocalBillOrder>> payments;
    // Held rows 5 (key 0), 6 (key 5) and 7 (key 0) give two payments: 5 with rows 5 and 6, and 7
    // with row 7 alone.
    for (qsizetype i = 0; i < held.size(); ++i)
        payments[keys[i] != 0 ? keys[i] : held[i].ID] << held[i];
    QList<TLocalBillOrder> released;
    for (const QList<TLocalBillOrder> &notes : payments) {
        TLocalBillOrder order;
        MakeOrder(notes, order);
        released << order;
    }
    transaction.Commit();
    // An order takes the ID of its first held row, which can differ from the map key. If row 5 is
    // no longer held, key 5 may yield order 8 ahead of key 7's order 7, hence the sort.
    std::sort(released.begin(), released.end(),
              [](const TLocalBillOrder &a, const TLocalBillOrder &b) { return a.ID < b.ID; });
    return released;
}

QList<TLocalBillOrder> TBillNoteStore::Escrows() { return BillOrderRow::AllInState(*m_db, bosEscrow, false); }

// Clearing `Reserved1` unties the note from its payment; StackedLate sets the key again if the
// note turns up.
void TBillNoteStore::MarkUncertain(qint32 id)
{
    m_db->Exec(QStringLiteral("UPDATE `billorders` SET `State` = ?, `Reserved1` = 0, `Modified` = ? "
                              "WHERE `ID` = ? AND `State` = ?"),
               {int(bosUncertain), TDataBaseMan::NowText(), id, int(bosEscrow)});
}

QList<TLocalBillOrder> TBillNoteStore::Uncertain() { return BillOrderRow::AllInState(*m_db, bosUncertain, false); }

// The row is locked before its state is judged, so it cannot change between check and update. When
// false is returned, `order` is left as it was.
bool TBillNoteStore::Settle(qint32 id, bool inCashbox, TLocalBillOrder &order)
{
    TSqlTransaction transaction(*m_db);
    const QList<TLocalBillOrder> rows = BillOrderRow::LockedByIds(*m_db, {id});
    if (rows.size() != 1 || (rows[0].State != bosUncertain && rows[0].State != bosEscrow))
        return false;
    order = rows[0];
    order.State = !inCashbox ? int(bosNotInCashbox) : order.UserID > 0 ? int(bosOpen) : int(bosUnclaimed);
    m_db->Exec(QStringLiteral("UPDATE `billorders` SET `State` = ?, `Reserved1` = 0, `Modified` = ? WHERE `ID` = ?"),
               {order.State, TDataBaseMan::NowText(), id});
    transaction.Commit();
    return true;
}

TLocalBillOrder TBillNoteStore::Get(qint32 id) { return BillOrderRow::Get(*m_db, id); }
