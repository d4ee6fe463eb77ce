#include "PayoutJournal.h"

#include "DataBaseMan.h"
#include "DayCountTime.h"
#include "SqlConnection.h"

namespace {

qint32 I32(const QVariant &v) { return v.isNull() ? 0 : qint32(v.toLongLong()); }

} // namespace

TPayoutJournal::TPayoutJournal() : m_db(std::make_unique<TSqlConnection>())
{
    m_db->Open();
    m_db->SelectDatabase(QStringLiteral("kiosk"));
}

TPayoutJournal::~TPayoutJournal() = default;

void TPayoutJournal::Progress(qint32 orderId, qint32 sent, qint32 confirmed)
{
    const quint64 rows = m_db->Exec(QStringLiteral("UPDATE `payorders` SET `PayedSumm` = ?, `Reserved2` = ?, `Modified` = ? "
                                                   "WHERE `ID` = ? AND `State` = ?"),
                                    {confirmed, sent, TDataBaseMan::NowText(), orderId, int(posAllowed)});
    // Unchanged figures match no row either: only a missing order is an error.
    if (rows != 1 && m_db->Query(QStringLiteral("SELECT 1 FROM `payorders` WHERE `ID` = ? AND `State` = ?"),
                                 {orderId, int(posAllowed)})
                         .isEmpty())
        throw EDataBaseMan(QStringLiteral("Pay order not allowed (journal #%1)").arg(orderId));
}

qint32 TPayoutJournal::Finish(qint32 orderId, qint32 paid, qint32 uncertain, bool failed, qint32 code)
{
    TSqlTransaction transaction(*m_db);
    const TSqlRows rows = m_db->Query(QStringLiteral("SELECT `State`, `UserID`, `GlobalOrderID`, `PayedSumm` FROM `payorders` "
                                                     "WHERE `ID` = ? FOR UPDATE"),
                                      {orderId});
    if (rows.size() != 1)
        throw EDataBaseMan(QStringLiteral("Pay order not found (journal #%1)").arg(orderId));
    const int state = I32(rows[0][0]);
    const qint32 userId = I32(rows[0][1]);
    const qint32 globalId = I32(rows[0][2]);
    const QString now = TDataBaseMan::NowText();
    if (state == posAllowed && !failed) {
        m_db->Exec(QStringLiteral("UPDATE `payorders` SET `PayedSumm` = ?, `State` = ?, `Modified` = ? WHERE `ID` = ?"),
                   {paid, int(posPaid), now, orderId});
    } else if (state == posAllowed) {
        m_db->Exec(QStringLiteral("UPDATE `payorders` SET `PayedSumm` = ?, `State` = ?, `Reserved1` = ?, `Modified` = ? "
                                  "WHERE `ID` = ?"),
                   {paid, int(posFailed), code, now, orderId});
    } else if ((state == posOpen || state == posPaid) && failed) {
        m_db->Exec(QStringLiteral("UPDATE `payorders` SET `State` = ?, `Reserved1` = ?, `Modified` = ? WHERE `ID` = ?"),
                   {int(posFailed), code, now, orderId});
    }
    qint32 uncertainId = 0;
    if (uncertain > 0) {
        m_db->Exec(QStringLiteral("INSERT INTO `payorders` (`UserID`, `QuerySumm`, `PayedSumm`, `State`, `GlobalOrderID`, "
                                  "`Created`, `Modified`, `Reserved3`) VALUES (?, ?, 0, ?, ?, ?, ?, ?)"),
                   {userId, uncertain, int(posUncertain), globalId, now, now, orderId});
        uncertainId = qint32(m_db->LastInsertId());
    }
    transaction.Commit();
    return uncertainId;
}

QList<TPayoutProgress> TPayoutJournal::Allowed()
{
    QList<TPayoutProgress> out;
    for (const TSqlRow &row : m_db->Query(QStringLiteral("SELECT `ID`, `Reserved2`, `PayedSumm` FROM `payorders` "
                                                         "WHERE `State` = ? ORDER BY `ID`"),
                                          {int(posAllowed)}))
        out << TPayoutProgress{I32(row[0]), I32(row[1]), I32(row[2])};
    return out;
}

QList<TUncertainOutcome> TPayoutJournal::Uncertain()
{
    QList<TUncertainOutcome> out;
    for (const TSqlRow &row : m_db->Query(QStringLiteral("SELECT `ID`, `UserID`, `QuerySumm`, `Reserved3`, `Created` "
                                                         "FROM `payorders` WHERE `State` = ? ORDER BY `ID`"),
                                          {int(posUncertain)})) {
        TUncertainOutcome u;
        u.Kind = TUncertainOutcome::Payout;
        u.ID = I32(row[0]);
        u.UserID = I32(row[1]);
        u.Amount = I32(row[2]);
        u.OrderID = I32(row[3]);
        u.Created = row[4].isNull() ? 0 : ToDayCount(row[4].toDateTime());
        out << u;
    }
    return out;
}

bool TPayoutJournal::Settle(qint32 id, qint32 paid)
{
    TSqlTransaction transaction(*m_db);
    const TSqlRows rows = m_db->Query(
        QStringLiteral("SELECT `QuerySumm` FROM `payorders` WHERE `ID` = ? AND `State` = ? FOR UPDATE"),
        {id, int(posUncertain)});
    if (rows.size() != 1 || paid < 0 || paid > I32(rows[0][0]))
        return false;
    if (paid > 0)
        m_db->Exec(QStringLiteral("UPDATE `payorders` SET `PayedSumm` = ?, `State` = ?, `Modified` = ? WHERE `ID` = ?"),
                   {paid, int(posPaid), TDataBaseMan::NowText(), id});
    else
        m_db->Exec(QStringLiteral("UPDATE `payorders` SET `State` = ?, `Modified` = ? WHERE `ID` = ?"),
                   {int(posUncertainUnpaid), TDataBaseMan::NowText(), id});
    transaction.Commit();
    return true;
}
