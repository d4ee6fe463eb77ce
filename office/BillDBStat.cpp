/*
 * Loads and saves the note counter through the database manager, with fixed starting values when
 * no row can be read.
 */
#include "BillDBStat.h"

#include "DataBaseMan.h"

TBillDBStat::TBillDBStat(TDataBaseMan *db) : m_db(db) {}

std::unique_ptr<TBillDBStat> TBillDBStat::Create(TDataBaseMan *db)
{
    auto stat = std::make_unique<TBillDBStat>(db);
    stat->Load();
    return stat;
}

void TBillDBStat::Load()
{
    quint16 count = 0, limit = 0;
    qint32 sum = 0, sumLimit = 0;
    if (m_db && m_db->ReadBillStat(count, limit, sum, sumLimit) == 0) {
        // Raised before the first field is assigned, so the counter keeps its earlier values. Both
        // error codes of ReadBillStat, -1 and -2, skip this block and take the defaults.
        if (sumLimit < 0)
            throw ERangeError(QStringLiteral("negative sum limit %1").arg(sumLimit));
        Count = count;
        Sum = sum;
        MaxCount = limit;
        SumLimit = sumLimit;
        return;
    }
    Count = 0;
    Sum = 0;
    MaxCount = 200;
    SumLimit = 0;
}

void TBillDBStat::Save()
{
    if (!m_db)
        return;
    for (int attempt = 0; attempt < 3; ++attempt)
        if (m_db->WriteBillStat(Count, MaxCount, Sum, SumLimit) == 0)
            return;
}
