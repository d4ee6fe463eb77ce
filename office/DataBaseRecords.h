#pragma once
// The records the local database fills: orders, collections, deferred
// commands. Times are day counts (DayCountTime.h). The packed records are
// wire bodies of the server protocol (little-endian, no padding).
#include <QList>
#include <QString>

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the packed records are little-endian");

/// Bill order states: 0 open, 1 confirmed by the server (the kiosk's own
/// states, never sent, are in BillNoteStore.h).
enum TBillOrderState : int { bosOpen = 0, bosConfirmed = 1 };
/// Pay order states. The kiosk's own: 6, notes a dispenser may or may not
/// have paid out (an uncertain payout, never sent until an operator settles
/// it); 7, an uncertain payout the operator found unpaid.
enum TPayOrderState : int {
    posOpen = 0,
    posAllowed = 1,
    posPaid = 2,
    posConfirmed = 3,
    posDeclined = 4,
    posFailed = 5,
    posUncertain = 6,
    posUncertainUnpaid = 7,
};
/// PIN payout order states: 0 open, 1 confirmed (PIN set).
enum TPinPayOutOrderState : int { ppsOpen = 0, ppsConfirmed = 1 };

/// Error code of a pay order that the server allowed but that was found unpaid at the next terminal login.
constexpr qint32 PayOrderUnpaidAtLogin = 257;

struct TLocalBillOrder {
    qint32 ID = 0;
    qint32 UserID = 0;
    qint32 Summ = 0;
    qint32 State = 0;
    qint32 GlobalOrderID = 0;
    double Created = 0;
    double Modified = 0;
};

struct TLocalPayOrder {
    qint32 ID = 0;
    qint32 UserID = 0;
    qint32 QuerySumm = 0;
    qint32 PayedSumm = 0;
    quint8 State = 0;
    qint32 GlobalOrderID = 0;
    double Created = 0;
    double Modified = 0;
    qint32 Reserved1 = 0; ///< error code of a failed payout
};

struct TLocalPinPayOutOrder {
    qint32 ID = 0;
    qint32 UserID = 0;
    qint32 QuerySumm = 0;
    qint32 State = 0;
    qint32 GlobalOrderID = 0;
    double Created = 0;
    double Modified = 0;
    QString Phone;
    qint64 Pin = 0;
};

/// Money whose fate the kiosk could not know: the process died between a
/// command to a device and its answer. Kept with what is known until an
/// operator has checked the device and settles it.
struct TUncertainOutcome {
    enum TKind : int {
        /// A note the validator took from the player: in the cashbox or not.
        Note = 0,
        /// Notes a dispenser was told to pay and never confirmed.
        Payout = 1,
    };
    TKind Kind = Note;
    qint32 ID = 0;      ///< its row: billorders for a note, payorders for a payout
    qint32 UserID = 0;  ///< the player it belongs to (0: nobody was logged in)
    qint32 Amount = 0;  ///< kopecks
    qint32 OrderID = 0; ///< payout: the pay order whose notes these are
    double Created = 0;
};

/// Collection kinds (IncassType).
enum TIncassationKind : quint8 { ikCashbox = 0, ikCassette0 = 1, ikCassette1 = 2 };

/// One collection as the office fills it; zero-initialised.
struct TIncassationRecord {
    double Time = 0;
    quint8 IncassType = 0;
    qint32 id = 0;           ///< the row number once stored
    quint16 BillCount = 0;   ///< kind 0: notes taken out of the cashbox
    quint16 DispLoaded = 0;  ///< kinds 1, 2: the cassette's loaded count before loading (not stored)
    quint16 DispNominal = 0;
    qint32 BillSum = 0;      ///< kind 0
    quint16 DispDispensed = 0; ///< kinds 1, 2
    quint16 DispRejected = 0;  ///< kinds 1, 2
    quint16 DispRest = 0;
    qint32 DispRestSum = 0;
    quint16 NewDispNominal = 0;
    quint16 NewDispCount = 0;
};

#pragma pack(push, 1)

/// Body of the collection report (48 bytes).
struct TIncassationReport {
    qint32 id = 0;
    qint32 Zero0 = 0;
    double Time = 0;
    quint16 DispDispensed = 0;
    quint16 DispRejected = 0;
    quint16 DispRest = 0;
    quint16 Zero1 = 0;
    qint32 DispRestSum = 0;
    quint16 BillCount = 0;
    quint16 Zero2 = 0;
    qint32 BillSum = 0;
    quint16 NewDispNominal = 0;
    quint16 NewDispCount = 0;
    quint8 IncassType = 0;
    quint8 Zero3[3] = {0, 0, 0};
    quint16 DispNominal = 0;
    quint16 Zero4 = 0;
};
static_assert(sizeof(TIncassationReport) == 48);

/// A deferred command as the server sends it (21 bytes).
struct TDefferedCommandRequest {
    qint32 GlobalID = 0;
    qint32 Unused = 0;
    quint8 Command = 0;
    qint32 Param1 = 0;
    qint32 Param2 = 0;
    qint32 LifeTime = 0; ///< minutes
};
static_assert(sizeof(TDefferedCommandRequest) == 21);

/// Status of a deferred command as reported to the server (11 bytes).
struct TDefferedCommandStatus {
    qint32 GlobalID = 0;
    quint8 ClientStatus = 0; ///< 1 received, 2 started, 3 done, 4 failed or expired
    quint8 Completed = 0;    ///< 0 / 1
    qint32 ErrorCode = 0;
    quint8 Expired = 0;      ///< 0 / 1
};
static_assert(sizeof(TDefferedCommandStatus) == 11);

#pragma pack(pop)

struct TDefferedCommandItem {
    qint32 GlobalID = 0;
    qint32 Unused = 0; ///< not stored; always 0
    quint8 Command = 0;
    qint32 Param1 = 0;
    qint32 Param2 = 0;
    double ExpiresTime = 0;
    qint32 ClientStatus = 0;
    bool Completed = false;
    qint32 ErrorCode = 0;
};
using TDefferedCommandItems = QList<TDefferedCommandItem>;

/// One cassette's row of the dispenser statistics (note counts; Nominal in currency units).
struct TDispStatRow {
    quint16 Nominal = 0;
    quint32 Putted = 0;
    quint32 Requested = 0;
    quint32 Dispensed = 0;
    quint32 Rejected = 0;
    qint32 MaxPut = 0;
};
