#pragma once
// The journal of a cash payout, kept in its own pay order row while the
// dispenser works: before each command goes to the device, what it has been
// told to pay (Reserved2, kopecks), and as each reply is read, what it has
// confirmed paid (PayedSumm). A restart thus books exactly the confirmed
// notes, and keeps the notes of a command that never got its answer as an
// uncertain payout: a row of its own (state 6, QuerySumm the amount in
// question, Reserved3 the pay order it came from) that is never sent until an
// operator has checked the dispenser and settles it.
#include "DataBaseRecords.h"

#include <QList>

#include <memory>

class TSqlConnection;

/// An allowed pay order as the journal left it.
struct TPayoutProgress {
    qint32 OrderId = 0;
    qint32 Sent = 0;      ///< kopecks the dispenser was told to pay
    qint32 Confirmed = 0; ///< kopecks it confirmed paid
};

class TPayoutJournal {
public:
    /// A connection of its own to the kiosk database (the database manager first).
    TPayoutJournal();
    ~TPayoutJournal();
    TPayoutJournal(const TPayoutJournal &) = delete;
    TPayoutJournal &operator=(const TPayoutJournal &) = delete;

    /// Stores the progress of the allowed order; raises EDataBaseMan when it
    /// is not there, so the command it guards is not sent.
    void Progress(qint32 orderId, qint32 sent, qint32 confirmed);
    /// Ends the order's payout in one transaction: an allowed order is marked
    /// paid with Paid, or when Failed failed with Code keeping Paid; a failed
    /// open or paid order is failed with Code (a paid one keeps what it paid).
    /// Uncertain kopecks above 0 become an uncertain payout of the order's
    /// player; its row, 0 when there is none.
    qint32 Finish(qint32 orderId, qint32 paid, qint32 uncertain, bool failed, qint32 code);
    /// Allowed orders with what their journal says, oldest first.
    QList<TPayoutProgress> Allowed();
    /// Uncertain payouts not settled yet, oldest first.
    QList<TUncertainOutcome> Uncertain();
    /// The operator's verdict on an uncertain payout: Paid kopecks (0 to its
    /// amount) left the dispenser. Paid above 0 makes the row a paid order
    /// the replay reports; 0 marks it unpaid. False when there is no such payout.
    bool Settle(qint32 id, qint32 paid);

private:
    std::unique_ptr<TSqlConnection> m_db;
};
