#pragma once
// The MD100 recycler's vocabulary: its request headers, the entries of its
// channel table, the buffered events it reports and the numbers of the
// device programs, with the texts the day log gives them.
#include "Exceptions.h"

#include <QString>
#include <QtGlobal>

/// A device program failed, or a request cannot be written.
TERVANE_EXCEPTION(EccTalkBillValidator, Exception)

namespace md100 {

/// Headers of the MD100's own requests (the standard ones are in ccTalkDevice.h).
namespace header {
constexpr quint8 RequestStorageCounts = 94;
constexpr quint8 MoveNotes = 97;
constexpr quint8 RequestCurrencyRevision = 145;
constexpr quint8 RequestBillOperatingMode = 152;
constexpr quint8 ModifyBillOperatingMode = 153;
constexpr quint8 RequestScalingFactor = 156;
constexpr quint8 RequestBillId = 157;
constexpr quint8 ModifyBillId = 158;
constexpr quint8 ReadBufferedEvents = 159;
constexpr quint8 RequestOptionFlags = 213;
constexpr quint8 ModifyMasterInhibit = 228;
constexpr quint8 RequestInhibitStatus = 230;
constexpr quint8 ModifyInhibitMask = 231;
} // namespace header

/// Channel table: entries 1 to 16 are note channels, 18 to 20 the storages
/// SS1 to SS3; 17 and 21 are read like the others and serve nothing.
constexpr int kEntries = 21;
constexpr int kLastChannel = 16;
constexpr quint8 kSS1 = 18;
constexpr quint8 kSS2 = 19;
constexpr quint8 kSS3 = 20;
inline bool IsStorage(int entry) { return entry >= kSS1 && entry <= kSS3; }

/// Result A of a buffered event: 1..21 a channel, 0 a status, 101 an error.
constexpr quint8 kStatusEvent = 0;
constexpr quint8 kErrorEvent = 101;
/// Result B of a channel's event: where its note went.
constexpr quint8 kToCashbox = 0;
constexpr quint8 kInEscrow = 1;
/// Result B of status events the programs wait for.
constexpr quint8 kNoteOut = 1;     ///< a paid note has left the device
constexpr quint8 kIdle = 39;       ///< _CIDLE
constexpr quint8 kLocked = 40;     ///< _CLOCKED: acceptance off
constexpr quint8 kFree = 41;       ///< _CFREE: acceptance on
constexpr quint8 kMovingBill = 43; ///< _CMOVBILL
constexpr quint8 kPayMode = 48;    ///< _CPAYMODE
/// Error code of the removed cashbox.
constexpr quint8 kCashboxRemoved = 230;
/// The event buffer holds the last five events; the counter runs 1..255 and is 0 only after a restart.
constexpr int kBufferedEvents = 5;

/// Program numbers.
enum : quint16 {
    prInit = 33,
    prEnable = 34,
    prDisable = 35,
    prDispense = 37,
    prPayout = 38,
    prChangeFillSize = 39,
    prUnload = 40,
    prReenable = 41,
};

/// A line for the day log, when there is one.
void DayLog(const QString &text);
/// Two lower-case hexadecimal digits at least, as the log writes codes.
QString Hex2(unsigned value);

/// The text of an event for the log.
QString EventText(quint8 resultA, quint8 resultB);
/// "PROGRAM_INIT" and the like; "Unknown program $xx" for any other number.
QString ProgramName(quint16 program);

} // namespace md100
