#pragma once
// Notes on their way from the player's hand to an order the server may see.
// Every note gets a row of billorders before the validator is told to stack
// it (the escrow row, with the player it belongs to), and that same row is
// marked stacked, in one statement, before the device's "stacked" report is
// acknowledged. So a process killed at any instant leaves either a note in
// escrow, whose fate the next start asks the device about, or a stored note:
// never a note in the cashbox without a row.
//
// The notes of a running payment are held rows that the replay does not send;
// when the payment closes they become one open order of their total (at the
// next start, after a crash). A note no player can be credited with is kept
// as an unclaimed row for the operator. A note whose fate is unknown (the
// device never said) is an uncertain row until an operator settles it.
#include "DataBaseRecords.h"

#include <QList>

#include <memory>

class TSqlConnection;

/// Bill order states of the kiosk's own, never sent to the server.
enum TBillNoteState : int {
    /// A stacked note of a payment that is still open.
    bosHeld = 2,
    /// A note nobody could be credited with (user 0).
    bosUnclaimed = 3,
    /// A note that may or may not be in the cashbox: for the operator to settle.
    bosUncertain = 4,
    /// An uncertain note the operator did not find in the cashbox.
    bosNotInCashbox = 5,
    /// A note in escrow: about to be stacked, not yet reported stacked.
    bosEscrow = 6,
};

class TBillNoteStore {
public:
    /// A connection of its own to the kiosk database; the database manager
    /// must have started the server and created the schema first.
    TBillNoteStore();
    ~TBillNoteStore();
    TBillNoteStore(const TBillNoteStore &) = delete;
    TBillNoteStore &operator=(const TBillNoteStore &) = delete;

    /// The note the validator holds in escrow, for UserId (0: nobody); its row.
    /// PaymentKey ties the notes of one payment together: 0 for the first note
    /// of a payment or a note of its own, later notes of a payment the row of
    /// its first note.
    qint32 Escrow(qint32 userId, qint32 amount, qint32 paymentKey);
    /// The escrowed note reached the cashbox: its row goes to State (held, open
    /// or unclaimed) with the amount the device reported. One statement, since
    /// the device's acknowledgement waits for it.
    void Stacked(qint32 id, int state, qint32 amount);
    /// A stacked note that no escrow row announced; its row in State.
    qint32 Insert(qint32 userId, qint32 amount, int state, qint32 paymentKey = 0);
    /// The escrowed note went back to the player: its row goes.
    void Returned(qint32 id);
    /// The device reports, after all, a note kept as uncertain (or marked not
    /// found, or still in escrow when marking it failed) as stacked: its row
    /// goes to State with the reported amount and the payment it joins. False
    /// when the operator has credited it since.
    bool StackedLate(qint32 id, int state, qint32 amount, qint32 paymentKey);
    /// The same, for a note that went back to the player after all: its row
    /// goes. False when the operator has credited it since.
    bool ReturnedLate(qint32 id);
    /// The notes of one payment (their rows, held or still in escrow when
    /// marking them stacked failed) become one open order of their total,
    /// kept in the row of the first note.
    TLocalBillOrder Fold(const QList<qint32> &ids);
    /// Every payment an earlier run left held becomes its open order; the orders made.
    QList<TLocalBillOrder> ReleaseAll();
    /// Rows still in escrow (at start: notes of an earlier run whose fate is not known yet).
    QList<TLocalBillOrder> Escrows();
    /// An escrow row whose fate nobody can tell any more becomes uncertain.
    void MarkUncertain(qint32 id);
    /// Uncertain notes, oldest first.
    QList<TLocalBillOrder> Uncertain();
    /// The operator's verdict on an uncertain note (or one still in escrow
    /// from an earlier run): in the cashbox, it becomes an open order (kept
    /// unclaimed when it belongs to nobody); else it is marked not found.
    /// False when there is no such note to settle.
    bool Settle(qint32 id, bool inCashbox, TLocalBillOrder &order);
    TLocalBillOrder Get(qint32 id);

private:
    /// Notes (one payment's, in id order) become one open order of their total in the row of the first.
    void MakeOrder(const QList<TLocalBillOrder> &notes, TLocalBillOrder &order);

    std::unique_ptr<TSqlConnection> m_db;
};
