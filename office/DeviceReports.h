#pragma once
// The two reports on the cash devices that the office sends to the server:
// the fill-level alert (248 bytes) with its rules, and the device status
// record (305 bytes). Building only; the office decides when to send.
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class TCustomBillValidator;
class TCustomDispenser;

namespace AlertKind {
constexpr quint8 CashboxNearLimit = 0;
constexpr quint8 CashboxFull = 1;
constexpr quint8 DispenserAlmostEmpty = 2;
constexpr quint8 DispenserEmpty = 3;
constexpr quint8 DispenserBlocked = 4;
} // namespace AlertKind

/// Body of the alert report.
struct TAlertRecord {
    static constexpr int Size = 248;
    static constexpr int TextLength = 200;
    static constexpr int PhoneLength = 20;

    qint32 TerminalNumber = 0;
    quint8 Kind = 0;
    QString Text;
    /// The last collection of the kinds concerned; 0 when none.
    qint32 IncassationId = 0;
    QString Phone;

    QByteArray Bytes() const;
};

struct TFillAlert {
    quint8 Kind = 0;
    QString Text;
};

namespace FillAlerts {
/// The first rule that holds for the cashbox: full by notes or by value,
/// then near its limit by notes or by value. Sum and limits in whole units.
std::optional<TFillAlert> Cashbox(int count, int capacity, qint64 sum, qint64 sumLimit, int alertCount,
                                  qint64 alertSum);
/// Empty, or almost empty by notes or by money left.
std::optional<TFillAlert> Dispenser(qint64 notes, qint64 money, int alertCount, qint64 alertSum);
/// Notes and money left in the dispenser's cassettes.
void DispenserRest(TCustomDispenser &dispenser, qint64 &notes, qint64 &money);
} // namespace FillAlerts

/// Body of the device status report; parts of an absent device stay zero.
namespace DeviceStatusRecord {
constexpr int Size = 305;
constexpr int SendingTimeAt = 297;
constexpr int TextLength = 30;

/// The record without its time of sending. LastIncassation gives the time of
/// the last collection of a kind as a day count (0 when none). A state word
/// above 65535 raises ERangeError.
QByteArray Build(TCustomBillValidator *acceptor, TCustomDispenser *dispenser,
                 const std::function<double(quint8 kind)> &lastIncassation);
/// Writes the time of sending into a built record.
void SetSendingTime(QByteArray &record, double dayCount);
} // namespace DeviceStatusRecord
