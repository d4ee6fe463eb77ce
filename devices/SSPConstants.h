#pragma once
// The poll events of eSSP: their codes, their names for the log, how many
// data bytes each carries, and the splitter that cuts a poll reply into
// events without ever reading past the reply's end.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace ssp {

// Commands.
constexpr quint8 kSetInhibits = 0x02;
constexpr quint8 kSetupRequest = 0x05;
constexpr quint8 kPoll = 0x07;
constexpr quint8 kRejectNote = 0x08;
constexpr quint8 kDisable = 0x09;
constexpr quint8 kEnable = 0x0A;
constexpr quint8 kGetSerialNumber = 0x0C;
constexpr quint8 kGetFirmwareVersion = 0x20;
constexpr quint8 kGetDatasetVersion = 0x21;
constexpr quint8 kGetDenominationLevel = 0x35;
constexpr quint8 kSetDenominationRoute = 0x3B;
constexpr quint8 kGetDenominationRoute = 0x3C;
constexpr quint8 kGetMinimumPayout = 0x3E;
constexpr quint8 kPayoutByDenomination = 0x46;
constexpr quint8 kSmartEmpty = 0x52;
constexpr quint8 kConfigureBezel = 0x54;
constexpr quint8 kDisablePayoutDevice = 0x5B;
constexpr quint8 kEnablePayoutDevice = 0x5C;

/// Status of a command the device could not carry out; one data byte says why.
constexpr quint8 kStatusCannotProcess = 0xF5;
/// Option byte of a payout request: pay for real (not a test of the plan).
constexpr quint8 kPayoutForReal = 0x58;

// Poll events.
enum : quint8 {
    evJamRecovery = 0xB0,
    evErrorDuringPayout = 0xB1,
    evSmartEmptying = 0xB3,
    evSmartEmptied = 0xB4,
    evChannelDisable = 0xB5,
    evInitialising = 0xB6,
    evEmptying = 0xC2,
    evEmptied = 0xC3,
    evPayoutOutOfService = 0xC6,
    evNoteTransferedToStacker = 0xC9,
    evNotePaidIntoStackerAtPowerUp = 0xCA,
    evNotePaidIntoStoreAtPowerUp = 0xCB,
    evNoteStacking = 0xCC,
    evNoteHeldInBezel = 0xCE,
    evBarCodeTicketAcknowledge = 0xD1,
    evDispensed = 0xD2,
    evJammed = 0xD5,
    evHalted = 0xD6,
    evFloating = 0xD7,
    evFloated = 0xD8,
    evTimeout = 0xD9,
    evDispensing = 0xDA,
    evNoteStoredInPayout = 0xDB,
    evIncompletePayout = 0xDC,
    evIncompleteFloat = 0xDD,
    evNotePathOpen = 0xE0,
    evNoteClearedFromFront = 0xE1,
    evNoteClearedToCashbox = 0xE2,
    evCashboxRemoved = 0xE3,
    evCashboxReplaced = 0xE4,
    evBarCodeTicketValidated = 0xE5,
    evFraudAttempt = 0xE6,
    evStackerFull = 0xE7,
    evDisabled = 0xE8,
    evUnsafeNoteJam = 0xE9,
    evSafeNoteJam = 0xEA,
    evNoteStacked = 0xEB,
    evNoteRejected = 0xEC,
    evNoteRejecting = 0xED,
    evCreditNote = 0xEE,
    evReadNote = 0xEF,
    evSlaveReset = 0xF1,
};

/// A multi-currency amount in an event: a 4-byte value and a 3-letter country code.
constexpr int kAmountRecord = 7;
/// An incomplete payout or float: value paid, value asked for, country code.
constexpr int kIncompleteRecord = 11;

/// Data bytes of an event: Fixed, plus PerRecord for each record when the
/// event's first data byte counts records (PerRecord 0: no records).
struct TPollEventLayout {
    int Fixed = 0;
    int PerRecord = 0;
};
TPollEventLayout PollEventLayout(quint8 code);

/// One event of a poll reply with its own data bytes.
struct TSSPPollEvent {
    quint8 Code = 0;
    QByteArray Data;
};

/// A poll reply cut into events. When an event's data would run past the
/// reply, it and everything after it are left out and Truncated tells where.
struct TSSPPollSplit {
    std::vector<TSSPPollEvent> Events;
    bool Truncated = false;
    quint8 TruncatedCode = 0;
    int TruncatedAt = -1;   ///< offset of the cut event's code
    int Needed = 0;         ///< data bytes it needed (0 when not even its count byte came)
};
TSSPPollSplit SplitPollReply(const QByteArray &data);

} // namespace ssp

/// The log name of a poll event; Name is left as it was for a code without one.
void PollEventName(quint8 code, QString &name);
