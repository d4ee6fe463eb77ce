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

void TKioskOffice::ClearBillAcceptor(TIncassationRecord &record)
{
    if (!m_billAcceptor)
        return;
    record = TIncassationRecord();
    record.Time = ToDayCount(QDateTime::currentDateTime());
    record.IncassType = ikCashbox;
    record.BillCount = m_billAcceptor->Stat->Count;
    record.BillSum = m_billAcceptor->Stat->Sum;
    try {
        // The row and the emptied counter are stored together, the row first,
        // so a failure leaves both as they were.
        record.id = AddIncassation(record);
    } catch (const std::exception &e) {
        Post(QStringLiteral("Ошибка очистки купюроприемника\n\t") + FailureLine(e));
        throw;
    }
    m_billAcceptor->Stat->Clear();
    Post(QStringLiteral("Очистка купюроприемника"));
}

void TKioskOffice::LoadCassette(quint8 index, quint16 value, TIncassationRecord &record, quint16 count)
{
    if (!m_dispenser || index >= m_dispenser->GetCassetteCount())
        return;
    const TCassetteStat *c = m_dispenser->GetCassette(index);
    if (!c)
        return;
    record = TIncassationRecord();
    record.Time = ToDayCount(QDateTime::currentDateTime());
    record.DispLoaded = c->Loaded;
    record.BillCount = c->Loaded;
    record.DispNominal = c->Nominal;
    record.DispDispensed = c->Dispensed;
    record.DispRejected = c->Rejected;
    record.DispRest = quint16(c->GetAvailable());
    record.DispRestSum = c->GetAvailable() * c->Nominal;
    record.NewDispNominal = value;
    record.NewDispCount = count;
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
    m_dispenser->SetCassette(index, value, count);
    Post(line);
}

qint32 TKioskOffice::AddIncassation(TIncassationRecord &record)
{
    const qint32 id = m_dataBase->AddIncassationAndReset(record);
    TIncassationReport report;
    report.id = id;
    report.Time = record.Time;
    report.IncassType = record.IncassType;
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
    m_ioManager->SendIncassation(QByteArray(reinterpret_cast<const char *>(&report), sizeof report));
    return id;
}

void TKioskOffice::IncassationAck(const TIncassationAck &ack)
{
    if (ack.Success)
        m_dataBase->MarkIncassationReported(ack.ReportId);
}

void TKioskOffice::SendAlert(quint8 kind, const QString &text, qint32 incassationId)
{
    TAlertRecord alert;
    alert.TerminalNumber = m_ioManager->TerminalNumber();
    alert.Kind = kind;
    alert.Text = text;
    alert.IncassationId = incassationId;
    alert.Phone = m_options->IniOptions.AlertPhone;
    m_ioManager->SendAlert(alert.Bytes());
}

void TKioskOffice::SendFillAlerts()
{
    const TKioskIniOptions &ini = m_options->IniOptions;
    if (m_billAcceptor && m_billAcceptor->Stat && ini.BillAlertEnable) {
        const TBillStat &stat = *m_billAcceptor->Stat;
        if (const auto alert = FillAlerts::Cashbox(stat.Count, stat.MaxCount, stat.Sum, stat.SumLimit,
                                                   ini.BillAlertCount, ini.BillAlertSum))
            SendAlert(alert->Kind, alert->Text, m_dataBase->LastIncassationId(1u << ikCashbox));
    }
    if (m_dispenser && ini.DispAlertEnable) {
        qint64 notes = 0;
        qint64 money = 0;
        FillAlerts::DispenserRest(*m_dispenser, notes, money);
        if (const auto alert = FillAlerts::Dispenser(notes, money, ini.DispAlertCount, ini.DispAlertSum))
            SendAlert(alert->Kind, alert->Text,
                      m_dataBase->LastIncassationId((1u << ikCassette0) | (1u << ikCassette1)));
    }
}

void TKioskOffice::SendDeviceStatus()
{
    QByteArray record = DeviceStatusRecord::Build(m_billAcceptor.get(), m_dispenser.get(),
                                                  [this](quint8 kind) { return m_dataBase->LastIncassationDate(kind); });
    if (m_lastDeviceStatus.size() != DeviceStatusRecord::Size)
        m_lastDeviceStatus = QByteArray(DeviceStatusRecord::Size, '\0');
    if (record == m_lastDeviceStatus) {
        m_ioManager->SendStatusUnchanged();
        return;
    }
    m_lastDeviceStatus = record;
    DeviceStatusRecord::SetSendingTime(record, ToDayCount(QDateTime::currentDateTime()));
    m_ioManager->SendDeviceStatus(record);
}

void TKioskOffice::BillAcceptorIdentified(TCustomBillValidator *sender)
{
    TCustomBillValidator *acceptor = sender ? sender : m_billAcceptor.get();
    if (!acceptor)
        return;
    // The validator is past its start check: a note of an earlier run it did
    // not report is nowhere to be learnt about.
    if (!acceptor->InStartCheck() && !m_leftoverEscrows.isEmpty())
        KeepEscrowsUncertain();
    const TBillValidatorIdent ident = acceptor->GetIdentification();
    m_ioManager->ValidatorSerial = ident.SerialNumber;
    m_ioManager->ValidatorAsset = QString::number(ident.AssetNumber);
    m_ioManager->ValidatorCurrency = acceptor->GetCurrency();
}
