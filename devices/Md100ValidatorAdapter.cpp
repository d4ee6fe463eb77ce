#include "Md100ValidatorAdapter.h"

#include "ErrorHandling.h"

#include <QThread>

#include <utility>

using namespace md100;

TMD100ValidatorAdapter::TMD100ValidatorAdapter(std::unique_ptr<TBillStat> stat)
    : TCustomBillValidator(std::move(stat)), m_device(GetMD100Device())
{
    m_device->OnOpened = [this](TccTalkCustomDevice *) { m_device->EnqueueProgram(prInit, 0, 0); };
    m_device->OnValidatorNoteRouted = [this](TMD100Dispenser *, const TMD100RoutedNote &note) { NoteRouted(note); };
    m_device->OnValidatorProgramDone = [this](TMD100Dispenser *, quint16 program, qint32, qint32) {
        if (program == prInit)
            EndStartCheck();
    };
    m_device->OnNoteStacked = [this](TMD100Dispenser *, const TMD100NoteReport &report) { NoteStacked(report); };
    m_device->OnNoteEscrow = [this](TMD100Dispenser *, quint8, const TBillInfo &info) { NoteEscrow(info); };
    m_device->OnNoteReturned = [this](TMD100Dispenser *, quint8, const TBillInfo &) { NoteReturned(); };
    m_device->CurrencyCode = QStringLiteral("RUS");
}

TMD100ValidatorAdapter::~TMD100ValidatorAdapter()
{
    if (Stat) {
        try {
            Stat->Save();
        } catch (const std::exception &e) {
            if (FileLog)
                FileLog->Post(QStringLiteral("[MD100]: ") + TLog::ExceptionLine(e));
        }
        Stat.reset();
    }
    m_device->OnOpened = nullptr;
    m_device->OnValidatorNoteRouted = nullptr;
    m_device->OnValidatorProgramDone = nullptr;
    m_device->OnNoteStacked = nullptr;
    m_device->OnNoteEscrow = nullptr;
    m_device->OnNoteReturned = nullptr;
    ReleaseMD100Device();
}

bool TMD100ValidatorAdapter::GetEnabled() { return m_device->GetEnabled(); }

void TMD100ValidatorAdapter::SetEnabled(bool value) { m_device->SetEnabled(value); }

QString TMD100ValidatorAdapter::GetIdentificationText()
{
    const TBillValidatorIdent ident = GetIdentification();
    return QStringLiteral("PartNumber:   ") + ident.PartNumber + u'\n' + QStringLiteral("SerialNumber: ")
           + ident.SerialNumber + u'\n' + QStringLiteral("Asset Number: ")
           + QStringLiteral("%1").arg(ident.AssetNumber, 12, 16, QChar(u'0')).toUpper();
}

bool TMD100ValidatorAdapter::GetCassetteRemoved()
{
    const TBillEventList &events = m_device->Events;
    if (events.Count() < 2)
        return false;
    for (int i = events.Count() - 2; i < events.Count(); ++i) {
        const TBillEvent ev = events.Get(i);
        if (ev.ResultA == kErrorEvent && ev.ResultB == kCashboxRemoved)
            return true;
    }
    return false;
}

int TMD100ValidatorAdapter::GetComPort() { return int(m_device->ComPort); }

void TMD100ValidatorAdapter::SetComPort(int value) { m_device->ComPort = quint32(value); }

QString TMD100ValidatorAdapter::GetCurrency() { return m_device->CurrencyCode; }

void TMD100ValidatorAdapter::SetCurrency(const QString &code) { m_device->CurrencyCode = code.left(255); }

bool TMD100ValidatorAdapter::GetHandleCassetteOut() { return m_handleCassetteOut; }

void TMD100ValidatorAdapter::SetHandleCassetteOut(bool value) { m_handleCassetteOut = value; }

quint16 TMD100ValidatorAdapter::GetState()
{
    if (m_device->InitGaveUp)
        return 0xFF;
    return m_device->Events.Last().ResultA;
}

quint8 TMD100ValidatorAdapter::GetSubState()
{
    if (m_device->InitGaveUp)
        return 0;
    return m_device->Events.Last().ResultB;
}

TBillValidatorIdent TMD100ValidatorAdapter::GetIdentification()
{
    TBillValidatorIdent ident;
    ident.PartNumber = m_device->ProductCodeText.left(15);
    ident.SerialNumber = m_device->SerialNumberText.left(12);
    bool ok = false;
    const quint64 asset = m_device->SerialNumberText.toULongLong(&ok, 10);
    ident.AssetNumber = ok ? asset : 0;
    return ident;
}

QString TMD100ValidatorAdapter::GetModelName() { return QStringLiteral("Merkur MD100"); }

bool TMD100ValidatorAdapter::Open()
{
    SetInStartCheck(true);
    const bool result = m_device->Open();
    if (!result)
        SetInStartCheck(false);
    QThread::msleep(200);
    return result;
}

bool TMD100ValidatorAdapter::Disable()
{
    m_device->SetEnabled(false);
    return true;
}

bool TMD100ValidatorAdapter::CanAccept() { return Stat->CanAccept(); }

QString TMD100ValidatorAdapter::GetStatusText()
{
    if (m_device->InitGaveUp)
        return QStringLiteral("Init failed");
    return {};
}

bool TMD100ValidatorAdapter::Loading() const { return m_device->DispenserRole && m_device->LoadMode; }

void TMD100ValidatorAdapter::NoteEscrow(const TBillInfo &info)
{
    // A note the operator loads is not the player's: nothing is announced for it.
    if (Loading() || info.Nominal == 0)
        return;
    if (m_announced)
        NoteReturned();
    m_announced = info.Nominal;
    try {
        DoBillEscrow(info.Nominal);
    } catch (const std::exception &e) {
        // The device stacks on its own and cannot be told to give the note back:
        // it is credited when it is reported stacked.
        if (FileLog)
            FileLog->Post(QStringLiteral("[MD100]: escrow of %1 not stored, the note cannot be returned: %2")
                              .arg(info.Nominal)
                              .arg(TLog::ExceptionLine(e)));
    }
}

void TMD100ValidatorAdapter::NoteReturned()
{
    const quint16 nominal = m_announced;
    m_announced = 0;
    if (nominal)
        DoBillReturned(nominal);
}

void TMD100ValidatorAdapter::NoteRouted(const TMD100RoutedNote &note)
{
    if (note.Channel == 0 || note.Channel > kLastChannel)
        return;
    const quint16 nominal = m_device->Channels.Get(note.Channel).Nominal;
    if (Loading()) {
        // Announced before the operator's loading began: it is not credited after all.
        if (m_announced)
            NoteReturned();
    } else {
        // Another note than the one announced: that one went back.
        if (m_announced && m_announced != nominal)
            NoteReturned();
        m_announced = 0;
        // The money row first; the cashbox counter follows.
        DoBillStacked(nominal);
    }
    if (note.Position <= kLastChannel)
        Stat->AddBill(nominal);
    if (!CanAccept())
        SetEnabled(false);
}

void TMD100ValidatorAdapter::NoteStacked(const TMD100NoteReport &report)
{
    // A note moved from a storage into the cashbox while unloading: counted, not credited.
    if (!report.Final && report.Amount > 0 && report.Amount <= 0xFFFF)
        Stat->AddBill(quint16(report.Amount));
}

void TMD100ValidatorAdapter::EndStartCheck()
{
    if (InStartCheck()) {
        // The note the device routed last before the start is told to the
        // office while the check lasts: credited when that run stored its
        // escrow and died before its credit, else known to be booked already.
        const quint8 channel = std::exchange(m_device->StaleNewestRouted, quint8(0));
        if (channel != 0 && m_device->Initialised) {
            const quint16 nominal = m_device->Channels.Get(channel).Nominal;
            if (nominal != 0)
                DoBillStacked(nominal);
        }
        SetInStartCheck(false);
    }
    DoIdentified();
}
