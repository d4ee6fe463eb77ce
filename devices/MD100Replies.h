#pragma once
// The bytes of the MD100's requests and replies: the data each request
// carries, and the parsing of every reply the driver reads. Pure functions
// of their input, so that each is tested against bytes worked out by hand
// and fuzzed on its own.
#include "md100Constants.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

/// One channel entry of the device.
struct TBillInfo {
    QString Country;      ///< two-letter country code, at most 2 characters
    quint16 Nominal = 0;  ///< whole currency units
    char Issue = 0;       ///< issue letter of the note type
    quint16 Count = 0;    ///< notes held for the entry (the storages: notes stored)
    quint16 Capacity = 0; ///< fill size
    quint8 TypeDigit = 0; ///< the last character of the bill id reply
    quint8 Scaling = 0;   ///< low byte of the country's scaling factor, 0 = not asked yet
    quint8 Decimals = 0;

    bool operator==(const TBillInfo &) const = default;
};

/// One buffered event of the device.
struct TBillEvent {
    quint8 Counter = 0;
    quint8 ResultA = 0;
    quint8 ResultB = 0;

    bool operator==(const TBillEvent &) const = default;
};

namespace md100 {

/// Value as Count decimal digits, left-padded with '0'; of a longer number
/// only the first Count digits are kept (the device's fixed fields).
QByteArray Digits(int value, int count);

/// Data of MoveNotes: count, storage, then 2, 0, 0, 0.
QByteArray MoveNotesData(quint8 storage, quint8 count);
/// The mode byte of ModifyBillOperatingMode: 4, + 1 stacker, + 2 escrow, + 16 mode 1 or 32 mode 2.
quint8 OperatingMode(bool useStacker, bool useEscrow, int mode);
/// The 24-bit inhibit mask, lowest byte first (bit n-1 = entry n accepted).
QByteArray InhibitMaskData(quint32 mask);
/// The two characters of a country code, or none when it is empty.
QByteArray CountryData(const QString &country);
/// Data of ModifyBillId: storage, country, nominal (4 digits), issue, "0000",
/// maximum (4 digits), '2'. A nominal above 9999 cannot be written in its
/// four digits and raises EccTalkBillValidator, as does a maximum above 9999.
QByteArray ModifyBillIdData(quint8 storage, const QString &country, quint16 nominal, char issue, int maximum);

/// Storage counts: 21 counts, most significant byte first; only a reply of exactly 42 bytes.
std::optional<std::array<quint16, kEntries>> ParseStorageCounts(const QByteArray &data);

struct TScalingFactor {
    quint8 Scaling = 0;
    quint8 Decimals = 0;
};
/// Scaling factor: exactly 3 bytes (low byte, high byte, decimals).
std::optional<TScalingFactor> ParseScalingFactor(const QByteArray &data);

/// Bill id: exactly 16 bytes; other lengths give nothing. A field that is
/// not a decimal count raises EConvertError. The country loses any control
/// characters.
std::optional<TBillInfo> ParseBillId(const QByteArray &data);

/// Serial number: two digits per byte, last byte first (high half-byte, then low, each + '0').
QString SerialNumberText(const QByteArray &data);
/// Product code: the bytes as characters, without control characters.
QString ProductCodeText(const QByteArray &data);
/// Text from the device for the log and the server: control characters dropped.
QString Printable(const QByteArray &bytes);

/// What one read of the buffered events brings.
struct TEventRead {
    quint8 Counter = 0;        ///< the device's counter now
    QList<TBillEvent> Events;  ///< the new events, oldest first
    int Lost = 0;              ///< events the buffer no longer held
    bool Restarted = false;    ///< the counter started again from 0 since the last read
};
/// Buffered events: exactly 11 bytes (the counter, then five result pairs,
/// newest first). The counter runs 1..255 and then 1 again, so new events
/// are counted across the wrap; 0 only follows a restart of the device. A
/// slot the device has not filled since its restart is never taken for an
/// event.
std::optional<TEventRead> ParseBufferedEvents(const QByteArray &data, quint8 lastCounter);

} // namespace md100
