/*
 * Turns the state of the bill validator and the dispenser into fixed-size binary bodies and
 * decides which fill warning applies. The rules in FillAlerts work on plain numbers, which
 * DispenserRest can gather for the dispenser, and give at most one alert per call. The two records
 * are written field by field at fixed offsets, so moving one changes the layout the receiver
 * reads. Build leaves the sending time at zero, and SetSendingTime patches it into the finished
 * record later.
 */
#include "DeviceReports.h"

#include "DeviceInterfaces.h"
#include "Exceptions.h"
#include "ServerPackets.h"

#include <cstring>

namespace {
void PutDouble(TPacketWriter &w, qsizetype at, double value)
{
    // Carries the bit pattern, not a rounded number: 1.0 is written as 0x3FF0000000000000.
    qint64 bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    w.I64(at, bits);
}

// "A\r\nB" becomes "A;B", so a multi-line device text stays on one line.
QString OneLine(QString text) { return text.replace(u'\n', u';').remove(u'\r'); }
} // namespace

QByteArray TAlertRecord::Bytes() const
{
    if (TerminalNumber < 0)
        throw ERangeError(QStringLiteral("Terminal number %1 out of range").arg(TerminalNumber));
    TPacketWriter w(Size);
    w.I32(0, TerminalNumber);
    w.U8(4, Kind);
    w.ShortString(16, Text, TextLength);
    w.I32(220, IncassationId);
    w.ShortString(224, Phone, PhoneLength);
    return w.Body();
}

namespace FillAlerts {

std::optional<TFillAlert> Cashbox(int count, int capacity, qint64 sum, qint64 sumLimit, int alertCount,
                                  qint64 alertSum)
{
    const QString full = QStringLiteral("Kupjuropriemnik perepolnen: %1 kupjur, %2 rub.").arg(count).arg(sum);
    // Full is tested first because a full cashbox also meets the near-limit rules below. With
    // capacity 1000 and alertCount 100, 900 notes give the near-limit alert and 1000 give the full
    // one. A sumLimit of 0 or less switches off both rules by value.
    if (count >= capacity || (sumLimit > 0 && sum >= sumLimit))
        return TFillAlert{AlertKind::CashboxFull, full};
    if (capacity - count <= alertCount)
        return TFillAlert{AlertKind::CashboxNearLimit,
                          QStringLiteral("Kupjuropriemnik blizok k limitu %1 kupjur (limit %2 kupjur).")
                              .arg(count)
                              .arg(capacity)};
    if (sumLimit > 0 && sumLimit - sum <= alertSum)
        return TFillAlert{AlertKind::CashboxNearLimit,
                          QStringLiteral("Kupjuropriemnik blizok k limitu %1 rub. (limit %2 rub.).").arg(sum).arg(sumLimit)};
    return std::nullopt;
}

std::optional<TFillAlert> Dispenser(qint64 notes, qint64 money, int alertCount, qint64 alertSum)
{
    // Empty needs both figures used up; 0 notes with 500 in money falls through to almost empty.
    if (notes <= 0 && money <= 0)
        return TFillAlert{AlertKind::DispenserEmpty, QStringLiteral("Dispenser pust.")};
    if (notes <= alertCount || money <= alertSum)
        return TFillAlert{AlertKind::DispenserAlmostEmpty,
                          QStringLiteral("Dispenser pochti pust. Ostalos' %1 kupjur, %2 rub.").arg(notes).arg(money)};
    return std::nullopt;
}

void DispenserRest(TCustomDispenser &dispenser, qint64 &notes, qint64 &money)
{
    notes = 0;
    money = 0;
    const int count = dispenser.GetCassetteCount();
    for (int i = 0; i < count && i < 4; ++i) {
        const TCassetteStat *c = dispenser.GetCassette(quint8(i));
        if (!c)
            continue;
        notes += c->GetAvailable();
        // Widened before multiplying, so the product is formed in 64 bits.
        money += qint64(c->GetAvailable()) * c->Nominal;
    }
}

} // namespace FillAlerts

namespace DeviceStatusRecord {

QByteArray Build(TCustomBillValidator *acceptor, TCustomDispenser *dispenser,
                 const std::function<double(quint8 kind)> &lastIncassation)
{
    TPacketWriter w(Size);
    if (acceptor) {
        w.ShortString(4, OneLine(acceptor->GetIdentificationText()), TextLength);
        if (acceptor->Stat) {
            w.I32(35, acceptor->Stat->Count);
            w.I32(39, acceptor->Stat->Sum);
            w.I32(43, acceptor->Stat->MaxCount);
            w.I32(47, acceptor->Stat->SumLimit);
        }
        PutDouble(w, 51, lastIncassation(0));
        w.U8(59, acceptor->GetEnabled() ? 1 : 0);
        // The state fills the high byte and the sub-state is added below it: state 2 with
        // sub-state 5 gives 517.
        const quint32 state = quint32(acceptor->GetState()) * 256 + acceptor->GetSubState();
        if (state > 0xFFFF)
            throw ERangeError(QStringLiteral("Validator state %1 out of range").arg(state));
        w.U16(60, quint16(state));
    }
    if (dispenser) {
        w.ShortString(62, OneLine(dispenser->GetVersionText()), TextLength);
        const int count = dispenser->GetCassetteCount();
        w.I32(93, count);
        // The count at 93 is the full number, but the record has room for two cassettes, 28 bytes
        // each from 97 and 125.
        for (int i = 0; i < 2 && i < count; ++i) {
            const TCassetteStat *c = dispenser->GetCassette(quint8(i));
            const qsizetype at = i == 0 ? 97 : 125;
            if (c) {
                w.I32(at, c->Nominal);
                w.I32(at + 4, c->Loaded);
                w.I32(at + 8, c->Requested);
                w.I32(at + 12, c->Dispensed);
                w.I32(at + 16, c->Rejected);
            }
            // Kind 0 is the validator, so the cassettes use 1 and 2. The time is written even when
            // the cassette itself is null.
            PutDouble(w, at + 20, lastIncassation(quint8(i + 1)));
        }
    }
    return w.Body();
}

void SetSendingTime(QByteArray &record, double dayCount)
{
    // The eight bytes from 297 end exactly at 305, so another size would misplace or overrun the
    // copy.
    if (record.size() != Size)
        throw ERangeError(QStringLiteral("Device status of %1 bytes").arg(record.size()));
    std::memcpy(record.data() + SendingTimeAt, &dayCount, sizeof dayCount);
}

} // namespace DeviceStatusRecord
