// Collections of the cashbox and the cassettes with their reports, the
// fill-level alerts, the device status report and the validator's identity
// handed to the link.
#include "KioskOffice.h"

#include "DataBaseMan.h"
#include "DayCountTime.h"
#include "DeviceInterfaces.h"
#include "DeviceReports.h"
#include "ErrorHandling.h"
#include "IOManage.h"
#include "ServerCfg.h"

#include <QDateTime>

namespace {
// Takes the class name and message from the program's own Exception when the cast succeeds;
// another std::exception is named plainly "Exception" and its what() is read in the local 8-bit
// encoding. The caller must catch by reference, or the real type would be lost before the cast.
QString FailureLine(const std::exception &e)
{
    const auto *own = dynamic_cast<const Exception *>(&e);
    return QStringLiteral("Ошибка %1 с сообщением %2")
        .arg(own ? own->ClassName() : QStringLiteral("Exception"),
             own ? own->Message() : QString::fromLocal8Bit(e.what()));
}
} // namespace

// Without an acceptor the caller's record stays untouched. A failure is posted and thrown on, so
// the caller learns that the collection did not complete.
void TKioskOffice::ClearBillAcceptor(TIncassationRecord &record)
{
    if (!BillAcceptor)
        return;
    record = TIncassationRecord();
    record.Time = ToDayCount(QDateTime::currentDateTime());
    record.IncassType = ikCashbox;
    // The count and sum are copied while the counters still hold them; Clear below runs after the
    // row is stored.
    record.BillCount = BillAcceptor->Stat->Count;
    record.BillSum = BillAcceptor->Stat->Sum;
    try {
        // The row and the emptied counter are stored together, the row first,
        // so a failure leaves both as they were.
        record.id = AddIncassation(record);
    } catch (const std::exception &e) {
        Post(QStringLiteral("Ошибка очистки купюроприемника\n\t") + FailureLine(e));
        throw;
    }
    BillAcceptor->Stat->Clear();
    Post(QStringLiteral("Очистка купюроприемника"));
}

// Records what the cassette held together with its new load, then sets the new load. A missing
// dispenser, an index past the last cassette or an absent cassette returns silently with the
// record untouched.
void TKioskOffice::LoadCassette(quint8 index, quint16 value, TIncassationRecord &record, quint16 count)
{
    if (!Dispenser || index >= Dispenser->GetCassetteCount())
        return;
    const TCassetteStat *c = Dispenser->GetCassette(index);
    if (!c)
        return;
    record = TIncassationRecord();
    record.Time = ToDayCount(QDateTime::currentDateTime());
    // The old figures must be read before SetCassette replaces the load. With 40 notes of 500
    // available, DispRestSum becomes 20000.
    record.DispLoaded = c->Loaded;
    record.BillCount = c->Loaded;
    record.DispNominal = c->Nominal;
    record.DispDispensed = c->Dispensed;
    record.DispRejected = c->Rejected;
    record.DispRest = quint16(c->GetAvailable());
    record.DispRestSum = c->GetAvailable() * c->Nominal;
    record.NewDispNominal = value;
    record.NewDispCount = count;
    // Index 0 maps to ikCassette0 and the other indexes to ikCassette1.
    record.IncassType = index == 0 ? ikCassette0 : ikCassette1;
    const QString line = FormatText(QStringLiteral("Загрузка диспенсера, кассета%d; сумма %d, номинал %d,  колчество купюр %d"),
                                    {int(index), int(value) * int(count), int(value), int(count)});
    try {
        record.id = AddIncassation(record);
    } catch (const std::exception &e) {
        Post(FormatText(QStringLiteral("Ошибка загрузки диспенсера, кассета%d; сумма %d, номинал %d,  колчество купюр %d"),
                        {int(index), int(value) * int(count), int(value), int(count)}) +
             QStringLiteral("\n\t") + FailureLine(e));
        throw;
    }
    // Reached after the row has been stored; a failure above leaves the dispenser with its old
    // load.
    Dispenser->SetCassette(index, value, count);
    Post(line);
}

// Stores the collection first because the report carries the row's id, which the server's
// acknowledgement later names. A report that is never acknowledged is found again by
// ResendPayoutsAndCollections.
qint32 TKioskOffice::AddIncassation(TIncassationRecord &record)
{
    const qint32 id = DataBase->AddIncassationAndReset(record);
    TIncassationReport report;
    report.id = id;
    report.Time = record.Time;
    report.IncassType = record.IncassType;
    // A report carries either the cashbox figures or the cassette figures, chosen by the type; the
    // other group keeps the values TIncassationReport starts with.
    if (record.IncassType == ikCashbox) {
        report.BillCount = record.BillCount;
        report.BillSum = record.BillSum;
    } else {
        report.DispDispensed = record.DispDispensed;
        report.DispRejected = record.DispRejected;
        report.DispRest = record.DispRest;
        report.DispRestSum = record.DispRestSum;
        report.NewDispNominal = record.NewDispNominal;
        report.NewDispCount = record.NewDispCount;
        report.DispNominal = record.DispNominal;
    }
    // The report goes out as its raw memory, so the field order and packing of TIncassationReport
    // are the message format.
    IOManager->SendIncassation(QByteArray(reinterpret_cast<const char *>(&report), sizeof report));
    return id;
}

// An unsuccessful acknowledgement changes nothing, which leaves the collection unreported for the
// next replay.
void TKioskOffice::IncassationAck(const TIncassationAck &ack)
{
    if (ack.Success)
        DataBase->MarkIncassationReported(ack.ReportId);
}

void TKioskOffice::SendAlert(quint8 kind, const QString &text, qint32 incassationId)
{
    TAlertRecord alert;
    alert.TerminalNumber = IOManager->TerminalNumber();
    alert.Kind = kind;
    alert.Text = text;
    alert.IncassationId = incassationId;
    alert.Phone = Options->IniOptions.AlertPhone;
    IOManager->SendAlert(alert.Bytes());
}

// Checks the cashbox and the dispenser separately, each behind its own option, so one call can
// send two alerts or none.
void TKioskOffice::SendFillAlerts()
{
    const TKioskIniOptions &ini = Options->IniOptions;
    if (BillAcceptor && BillAcceptor->Stat && ini.BillAlertEnable) {
        const TBillStat &stat = *BillAcceptor->Stat;
        if (const auto alert = FillAlerts::Cashbox(stat.Count, stat.MaxCount, stat.Sum, stat.SumLimit,
                                                   ini.BillAlertCount, ini.BillAlertSum))
            SendAlert(alert->Kind, alert->Text, DataBase->LastIncassationId(1u << ikCashbox));
    }
    if (Dispenser && ini.DispAlertEnable) {
        qint64 notes = 0;
        qint64 money = 0;
        FillAlerts::DispenserRest(*Dispenser, notes, money);
        if (const auto alert = FillAlerts::Dispenser(notes, money, ini.DispAlertCount, ini.DispAlertSum))
            SendAlert(alert->Kind, alert->Text,
                      DataBase->LastIncassationId((1u << ikCassette0) | (1u << ikCassette1)));
    }
}

// Sends the full record when something in it changed since the last one, otherwise a short notice
// that nothing did.
void TKioskOffice::SendDeviceStatus()
{
    QByteArray record = DeviceStatusRecord::Build(BillAcceptor.get(), Dispenser.get(),
                                                  [this](quint8 kind) { return DataBase->LastIncassationDate(kind); });
    if (LastDeviceStatus.size() != DeviceStatusRecord::Size)
        LastDeviceStatus = QByteArray(DeviceStatusRecord::Size, '\0');
    if (record == LastDeviceStatus) {
        IOManager->SendStatusUnchanged();
        return;
    }
    LastDeviceStatus = record;
    // The sending time goes in after the comparison and after the copy was kept. Stamped earlier,
    // it would make two otherwise equal records differ.
    DeviceStatusRecord::SetSendingTime(record, ToDayCount(QDateTime::currentDateTime()));
    IOManager->SendDeviceStatus(record);
}

// Copies the validator's identity into the link's fields. A null sender falls back to the office's
// own acceptor, and with neither present the old values stay.
void TKioskOffice::BillAcceptorIdentified(TCustomBillValidator *sender)
{
    TCustomBillValidator *acceptor = sender ? sender : BillAcceptor.get();
    if (!acceptor)
        return;
    const TBillValidatorIdent ident = acceptor->GetIdentification();
    IOManager->ValidatorSerial = ident.SerialNumber;
    IOManager->ValidatorAsset = QString::number(ident.AssetNumber);
    IOManager->ValidatorCurrency = acceptor->GetCurrency();
}
