#pragma once
// The bytes of the Puloon dispenser link: host frames, reply frames, their
// check byte and the two ways the families write note counts. Everything the
// drivers put on or take off the wire is named here once.
#include <QByteArray>
#include <QtGlobal>

namespace puloon {

// Control bytes of the link.
constexpr quint8 SOH = 0x01; ///< first byte of a reply
constexpr quint8 STX = 0x02;
constexpr quint8 ETX = 0x03;
constexpr quint8 EOT = 0x04; ///< first byte of a host frame
constexpr quint8 ACK = 0x06; ///< both directions
constexpr quint8 NAK = 0x15; ///< both directions

/// A single request never asks one cassette for more notes than this.
constexpr int MaxNotesPerRequest = 60;

/// Host frame: EOT, id, STX, command, data, ETX, check byte.
constexpr int HostFrameOverhead = 6;
/// Reply frame: SOH, id, STX, command come first; the command sizes the rest.
constexpr int ReplyCommandPos = 3;

/// XOR of every byte of Bytes.
quint8 Bcc(const QByteArray &bytes);

/// EOT, DeviceId, STX, Command, Data, ETX and the XOR of all of them.
QByteArray BuildHostFrame(quint8 deviceId, quint8 command, const QByteArray &data = {});

enum class TReplyCheck { Incomplete, Complete, Corrupted };

/// Judges the bytes collected so far, SOH first. ExpectedLength is the reply
/// length for the command at position 3 (0 for a command the driver does not
/// know); it is read only once four bytes are held.
TReplyCheck CheckReply(const QByteArray &held, quint8 deviceId, int expectedLength);

/// LCDM counts travel as two ASCII decimal digits, tens first.
QByteArray EncodeDigits(int count);
/// The two digits at Pos of Reply; false when they are not both digits or lie outside Reply.
bool DecodeDigits(const QByteArray &reply, int pos, quint8 &count);

/// ECDM counts travel offset by 0x20, a printable byte.
constexpr quint8 EcdmCountOffset = 0x20;
quint8 EncodeOffset(int count);
/// The count at Pos of Reply; false below the offset or outside Reply.
bool DecodeOffset(const QByteArray &reply, int pos, quint8 &count);

/// The byte at Pos, 0 outside Bytes: a short reply never reads past its end.
quint8 ByteAt(const QByteArray &bytes, int pos);

namespace lcdm {
constexpr quint8 DeviceId = 0x50;
constexpr quint8 Reset = 0x44;      // 'D'
constexpr quint8 Dispense0 = 0x45;  // 'E'
constexpr quint8 Status = 0x46;     // 'F'
constexpr quint8 Version = 0x47;    // 'G'
constexpr quint8 Dispense1 = 0x55;  // 'U'
constexpr quint8 DispenseBoth = 0x56; // 'V'
constexpr quint8 Test0 = 0x76;      // 'v'
constexpr quint8 Test1 = 0x77;      // 'w'

constexpr quint8 Good = 0x30;
constexpr quint8 GoodWithRejects = 0x31;
constexpr quint8 ExitSensorJam = 0x35;

// Reply lengths; the second figure is the short-answer variant without rejected counts.
constexpr int ResetReplyLength = 7;
constexpr int StatusReplyLength = 10;
constexpr int VersionReplyLength = 14;
constexpr int SingleReplyLength = 14;
constexpr int SingleShortReplyLength = 12;
constexpr int BothReplyLength = 21;
constexpr int BothShortReplyLength = 17;

// Status-word bits (the normalised word of the status reply) that show a
// fault, and those that keep a payout from starting, by cassette count.
constexpr quint32 FaultBitsOneCassette = 0x033E;
constexpr quint32 FaultBitsTwoCassettes = 0x633E;
constexpr quint32 NotReadyBitsOneCassette = 0x0801;
constexpr quint32 NotReadyBitsTwoCassettes = 0x10801;

// Reply positions.
constexpr int ResetErrorPos = 4;
constexpr int StatusErrorPos = 5;
constexpr int StatusSensorAPos = 6;
constexpr int StatusSensorBPos = 7;
constexpr int VersionTextPos = 4;   ///< four characters
constexpr int VersionBytesPos = 8;  ///< four bytes
constexpr int SingleExitedPos = 6;
constexpr int SingleErrorPos = 8;
constexpr int SingleStatusPos = 9;
constexpr int SingleRejectedPos = 10;
constexpr int BothExited0Pos = 6;
constexpr int BothExited1Pos = 10;
constexpr int BothErrorPos = 12;
constexpr int BothStatus0Pos = 13;
constexpr int BothStatus1Pos = 14;
constexpr int BothRejected0Pos = 15;
constexpr int BothRejected1Pos = 17;
} // namespace lcdm

namespace ecdm {
constexpr quint8 DeviceId = 0x30;
constexpr quint8 Status = 0x50;   // 'P'
constexpr quint8 Reset = 0x51;    // 'Q'
constexpr quint8 Dispense = 0x52; // 'R'
constexpr quint8 Test = 0x53;     // 'S'
constexpr quint8 Version = 0x71;  // 'q'
// Commands the kiosk never sends; named for the log only.
constexpr quint8 LastResult = 0x55;       // 'U'
constexpr quint8 SensorDiagnostic = 0x58; // 'X'
constexpr quint8 GetTransparency = 0x5A;  // 'Z'
constexpr quint8 SetTransparency = 0x5B;  // '['
constexpr quint8 GetOrder = 0x5C;         // '\'
constexpr quint8 SetOrder = 0x5D;         // ']'
constexpr quint8 GetLength = 0x5E;        // '^'
constexpr quint8 SetLength = 0x5F;        // '_'

constexpr quint8 Good = 0x20;
constexpr quint8 ExitSensorJam = 0x25;
constexpr quint8 ExitSensorJamOther = 0x2A;

/// Payout requests carry the two counts and five spacer bytes.
constexpr quint8 Spacer = 0x20;
constexpr int PayoutSpacers = 5;
/// The version request carries this one byte.
constexpr quint8 VersionArgument = 0x30;

// Status-word bits that show a fault, and those that keep a payout from
// starting (the family has two cassettes).
constexpr quint32 FaultBits = 0x633E;
constexpr quint32 NotReadyBits = 0x31801;

constexpr int StatusReplyLength = 25;
constexpr int ResetReplyLength = 20;
constexpr int PayoutReplyLength = 29;
constexpr int VersionReplyLength = 16;

constexpr int ErrorPos = 4;
constexpr int SensorXPos = 5;
constexpr int SensorYPos = 6;
constexpr int SensorZPos = 7;
constexpr int SensorWPos = 11;
constexpr int Exited0Pos = 6;
constexpr int Rejected0Pos = 7;
constexpr int Status0Pos = 8;
constexpr int Exited1Pos = 9;
constexpr int Rejected1Pos = 10;
constexpr int Status1Pos = 11;
constexpr int VersionErrorPos = 5;
constexpr int VersionTextPos = 6;   ///< four characters
constexpr int VersionDigitsPos = 10; ///< four ASCII digits
} // namespace ecdm

} // namespace puloon
