#include "NV200ValidatorAdapter.h"

#include "ErrorHandling.h"

namespace {

void DayLog(const QString &text)
{
    if (FileLog)
        FileLog->Post(text);
}

/// A note that stays on its way longer than this ends the start check anyway.
constexpr int kStartCheckMs = 10000;

quint16 Nominal(qint32 value)
{
    return value < 0 || value > 0xFFFF ? 0 : quint16(value);
}

} // namespace

TNV200ValidatorAdapter::TNV200ValidatorAdapter(std::unique_ptr<TBillStat> stat)
    : TCustomBillValidator(std::move(stat)), Device(TNV200Device::AcquireDevice())
{
    Device->OnValidatorNote = [this](TNV200Device *, const TNoteAcceptedArgs &args) { NoteAccepted(args); };
    Device->OnNoteEscrow = [this](TNV200Device *, const TNV200ChannelInfo &channel) { NoteEscrow(channel); };
    Device->OnNoteReturned = [this](TNV200Device *, const TNV200ChannelInfo &channel) { NoteReturned(channel); };
    Device->OnOpened = [this](TSSPCustomDevice *) { Device->RunProgram(TNV200Device::prInit); };
    Device->OnEmptyProgress = [this](TNV200Device *, const TPayoutEventArgs &args) { EmptyProgress(args); };
    Device->OnValidatorProgramDone = [this](TNV200Device *, quint16 program) { ProgramDone(program); };
    Device->OnPolled = [this](TNV200Device *) { Polled(); };
    Device->Currency = QStringLiteral("RUB");
}

TNV200ValidatorAdapter::~TNV200ValidatorAdapter()
{
    Device->OnValidatorNote = nullptr;
    Device->OnNoteEscrow = nullptr;
    Device->OnNoteReturned = nullptr;
    Device->OnOpened = nullptr;
    Device->OnEmptyProgress = nullptr;
    Device->OnValidatorProgramDone = nullptr;
    Device->OnPolled = nullptr;
    Device.reset();
    if (Stat) {
        try {
            Stat->Save();
        } catch (const std::exception &e) {
            DayLog(QStringLiteral("[NV200] statistics not saved: ") + QString::fromUtf8(e.what()));
        }
    }
}

bool TNV200ValidatorAdapter::GetEnabled() { return Device->GetEnabled(); }

void TNV200ValidatorAdapter::SetEnabled(bool value)
{
    // A note found on its way at start must not be taken for one of a new payment.
    if (value && m_startCheck)
        return;
    Device->SetEnabled(value);
}

QString TNV200ValidatorAdapter::GetIdentificationText()
{
    const TBillValidatorIdent id = GetIdentification();
    return QStringLiteral("PartNumber:   ") + id.PartNumber + u'\n' + QStringLiteral("SerialNumber: ") + id.SerialNumber +
           u'\n' + QStringLiteral("Asset Number: ") +
           QStringLiteral("%1").arg(id.AssetNumber, 14, 16, QChar(u'0')).toUpper();
}

bool TNV200ValidatorAdapter::GetCassetteRemoved() { return Device->LastEvent == ssp::evCashboxRemoved; }

int TNV200ValidatorAdapter::GetComPort() { return Device->ComPort; }

void TNV200ValidatorAdapter::SetComPort(int value) { Device->ComPort = value; }

QString TNV200ValidatorAdapter::GetCurrency() { return Device->Currency; }

void TNV200ValidatorAdapter::SetCurrency(const QString &code) { Device->Currency = code.left(255); }

quint16 TNV200ValidatorAdapter::GetState() { return Device->LastEvent; }

quint8 TNV200ValidatorAdapter::GetSubState() { return Device->LastEventData; }

TBillValidatorIdent TNV200ValidatorAdapter::GetIdentification()
{
    TBillValidatorIdent id;
    id.PartNumber = Device->Setup.Firmware.left(15);
    id.SerialNumber = QString::number(Device->SerialNumber).left(12);
    id.AssetNumber = Device->SerialNumber;
    return id;
}

bool TNV200ValidatorAdapter::Open()
{
    m_startCheck = true;
    m_identifyPending = false;
    m_startReturn = 0;
    return Device->Open();
}

bool TNV200ValidatorAdapter::Disable()
{
    Device->SetEnabled(false);
    return true;
}

bool TNV200ValidatorAdapter::CanAccept() { return Stat && Stat->CanAccept(); }

bool TNV200ValidatorAdapter::Crediting() const
{
    // While the operator fills the recycler no note is anybody's money.
    return !(Device->PayoutMode && Device->LoadMode);
}

void TNV200ValidatorAdapter::NoteEscrow(const TNV200ChannelInfo &channel)
{
    if (!Crediting())
        return;
    const quint16 nominal = Nominal(channel.Value);
    if (m_startCheck) {
        // Held when the program started: nobody's payment is open for it.
        DayLog(FormatText(QStringLiteral("[NV200] Купюра %d%s в устройстве при старте возвращается"),
                          {channel.Value, channel.Currency}));
        m_startReturn = nominal;
        Device->RejectNote();
        return;
    }
    try {
        DoBillEscrow(nominal);
    } catch (const std::exception &e) {
        // The office could not store it: the note goes back instead of into the box.
        DayLog(FormatText(QStringLiteral("[NV200] Купюра %d%s не сохранена (%s) и возвращается"),
                          {channel.Value, channel.Currency, QString::fromUtf8(e.what())}));
        Device->RejectNote();
        return;
    }
    m_escrow = nominal;
}

void TNV200ValidatorAdapter::NoteReturned(const TNV200ChannelInfo &channel)
{
    if (m_startReturn != 0) {
        const quint16 nominal = m_startReturn;
        m_startReturn = 0;
        DoBillReturned(nominal);
        return;
    }
    if (m_escrow == 0)
        return;
    const quint16 nominal = m_escrow;
    m_escrow = 0;
    DayLog(FormatText(QStringLiteral("[NV200] Купюра %d%s возвращена"), {channel.Value, channel.Currency}));
    DoBillReturned(nominal);
}

void TNV200ValidatorAdapter::NoteAccepted(const TNoteAcceptedArgs &args)
{
    const quint16 nominal = Nominal(args.Channel.Value);
    // The money row comes first, the cashbox counter after it.
    if (Crediting()) {
        // A note whose escrow went unseen (or could not be stored) is announced before it is
        // credited, unless it was on its way when the program started: its run announced it.
        if (m_escrow == 0 && !m_startCheck) {
            try {
                DoBillEscrow(nominal);
            } catch (const std::exception &e) {
                DayLog(QStringLiteral("[NV200] Escrow of a note already taken not stored: ") + QString::fromUtf8(e.what()));
            }
        }
        m_escrow = 0;
        DoBillStacked(nominal);
    } else if (m_escrow != 0) {
        // Announced before the loading began; it is stored for the recycler, not credited.
        const quint16 announced = m_escrow;
        m_escrow = 0;
        DoBillReturned(announced);
    }
    if (!args.Stored && Stat)
        Stat->AddBill(nominal);
    if (!CanAccept())
        SetEnabled(false);
}

void TNV200ValidatorAdapter::EmptyProgress(const TPayoutEventArgs &args)
{
    if (args.Final || !Stat)
        return;
    Stat->AddBill(Nominal(args.Delta));
}

void TNV200ValidatorAdapter::ProgramDone(quint16 program)
{
    if (program != TNV200Device::prInit || !Device->Initialised())
        return;
    if (!m_startCheck) {
        DoIdentified();
        return;
    }
    // The first polls tell whether a note was left on its way.
    m_identifyPending = true;
    m_startClock.start();
}

void TNV200ValidatorAdapter::Polled()
{
    if (!m_identifyPending)
        return;
    if (Device->NoteInTransport() && m_startClock.elapsed() < kStartCheckMs)
        return;
    if (Device->NoteInTransport())
        DayLog(QStringLiteral("[NV200] Купюра в устройстве не завершила путь за 10 секунд"));
    EndStartCheck();
}

void TNV200ValidatorAdapter::EndStartCheck()
{
    m_startCheck = false;
    m_identifyPending = false;
    DoIdentified();
}
