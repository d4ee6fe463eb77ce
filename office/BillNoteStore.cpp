#include "BillNoteStore.h"

#include "DataBaseMan.h"
#include "SqlConnection.h"

TBillNoteStore::TBillNoteStore() : m_db(std::make_unique<TSqlConnection>())
{
    m_db->Open();
    m_db->SelectDatabase(QStringLiteral("kiosk"));
}

TBillNoteStore::~TBillNoteStore() = default;

qint32 TBillNoteStore::Hold(qint32 userId, qint32 amount)
{
    return BillOrderRow::Insert(*m_db, userId, amount, bosHeld);
}

qint32 TBillNoteStore::StoreUnclaimed(qint32 amount)
{
    return BillOrderRow::Insert(*m_db, 0, amount, bosUnclaimed);
}

void TBillNoteStore::AddToHeld(qint32 id, qint32 amount)
{
    const quint64 rows = m_db->Exec(
        QStringLiteral("UPDATE `billorders` SET `Summ` = `Summ` + ?, `Modified` = ? WHERE `ID` = ? AND `State` = ?"),
        {amount, TDataBaseMan::NowText(), id, int(bosHeld)});
    if (rows != 1)
        throw EDataBaseMan(QStringLiteral("Held bill order #%1 not found").arg(id));
}

void TBillNoteStore::Release(qint32 id, qint32 amount)
{
    const quint64 rows = m_db->Exec(
        QStringLiteral("UPDATE `billorders` SET `Summ` = ?, `State` = ?, `Modified` = ? WHERE `ID` = ? AND `State` = ?"),
        {amount, int(bosOpen), TDataBaseMan::NowText(), id, int(bosHeld)});
    if (rows != 1)
        throw EDataBaseMan(QStringLiteral("Held bill order #%1 not found").arg(id));
}

QList<TLocalBillOrder> TBillNoteStore::ReleaseAll()
{
    TSqlTransaction transaction(*m_db);
    QList<TLocalBillOrder> released = BillOrderRow::AllInState(*m_db, bosHeld, true);
    m_db->Exec(QStringLiteral("UPDATE `billorders` SET `State` = ?, `Modified` = ? WHERE `State` = ?"),
               {int(bosOpen), TDataBaseMan::NowText(), int(bosHeld)});
    transaction.Commit();
    for (TLocalBillOrder &o : released)
        o.State = bosOpen;
    return released;
}

TLocalBillOrder TBillNoteStore::Get(qint32 id) { return BillOrderRow::Get(*m_db, id); }
