#pragma once
// Stacked notes that are not yet an order the server may see. Every note is
// written here the moment it is stacked, so a crash in the middle of a
// payment loses nothing: the notes of the running payment wait in one held
// row of billorders that the replay does not send, which becomes the
// payment's open order when the payment closes (or at the next start, after
// a crash). A note that no player can be credited with is kept as an
// unclaimed row for the operator's reconciliation and is never sent.
#include "DataBaseRecords.h"

#include <QList>

#include <memory>

class TSqlConnection;

/// Bill order states beyond the open and confirmed ones.
enum TBillNoteState : int { bosHeld = 2, bosUnclaimed = 3 };

class TBillNoteStore {
public:
    /// A connection of its own to the kiosk database; the database manager
    /// must have started the server and created the schema first.
    TBillNoteStore();
    ~TBillNoteStore();
    TBillNoteStore(const TBillNoteStore &) = delete;
    TBillNoteStore &operator=(const TBillNoteStore &) = delete;

    /// A new held row for the user's payment with the first note; its id.
    qint32 Hold(qint32 userId, qint32 amount);
    /// Adds a later note of the same payment to its held row.
    void AddToHeld(qint32 id, qint32 amount);
    /// The held row becomes an open order of Amount (what the payment counted).
    void Release(qint32 id, qint32 amount);
    /// Every held row left by an earlier run becomes an open order; the orders released.
    QList<TLocalBillOrder> ReleaseAll();
    /// A row nobody is credited with; its id.
    qint32 StoreUnclaimed(qint32 amount);
    TLocalBillOrder Get(qint32 id);

private:
    std::unique_ptr<TSqlConnection> m_db;
};
