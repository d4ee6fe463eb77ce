/*
 * Presents the shared MD100 device as a dispenser with cassette statistics: payouts, unloading and
 * loading become programs queued on the device, and the device's callbacks come back here to move
 * the counters and the payout figures. Stored counters are read at construction and corrected
 * against the device when its initialisation ends. A cassette change is first gathered in a
 * pending table, which a single-shot timer hands to the device. The callbacks hold a pointer to
 * this object, so they are installed in the constructor and must be removed before the device is
 * released.
 */
#include "MD100DispenserAdapter.h"

#include "ErrorHandling.h"

#include <QTimer>

using namespace md100;

TMD100DispenserAdatper::TMD100DispenserAdatper(std::unique_ptr<TDispenserStatStorage> storage)
    : TCustomDispenser(std::move(storage)), m_device(GetMD100Device()), m_fillSizeTimer(std::make_unique<QTimer>())
{
    m_device->OnDispenserNoteRouted = [this](TMD100Dispenser *, const TMD100RoutedNote &note) { NoteRouted(note); };
    m_device->OnNoteDispensed = [this](TMD100Dispenser *, const TMD100NoteReport &report) { NoteDispensed(report); };
    m_device->OnDispenserProgramDone = [this](TMD100Dispenser *, quint16 program, qint32, qint32) { ProgramDone(program); };
    m_device->OnDeviceError = [this](TccTalkCustomDevice *, int code) { DeviceErrorHandler(code); };
    m_device->OnPayoutProgress = [this](TMD100Dispenser *, qint32 sent, qint32 confirmed) {
        DoPayoutProgress(sent, confirmed);
    };
    m_device->DispenserRole = true;
    // Slots above the last index stay null, which is why FindCassette tests each pointer.
    for (quint8 i = 0; i <= GetLastCassetteIndex(); ++i)
        m_cassettes[i] = std::make_unique<TCassetteStat>();
    // Inside the constructor this resolves to this class's LoadStat, whose catch lets the adapter
    // come up even when the statistics cannot be read.
    LoadStat();
    // Starting a running timer restarts it, so several cassette changes less than 500 ms apart
    // reach the device as one batch.
    m_fillSizeTimer->setInterval(kFillSizeDelayMs);
    m_fillSizeTimer->setSingleShot(true);
    QObject::connect(m_fillSizeTimer.get(), &QTimer::timeout, [this] { SendFillSizes(); });
}

TMD100DispenserAdatper::~TMD100DispenserAdatper()
{
    // Fill sizes still waiting for the timer are dropped. The callbacks are cleared before
    // anything is released, so no device event can reach an adapter that is going away.
    m_fillSizeTimer->stop();
    m_device->OnDispenserNoteRouted = nullptr;
    m_device->OnNoteDispensed = nullptr;
    m_device->OnDispenserProgramDone = nullptr;
    m_device->OnDeviceError = nullptr;
    m_device->OnPayoutProgress = nullptr;
    // With the role off, a later initialisation leaves SS3 as it is and ProgramEnable sends
    // accepted notes to the cashbox.
    m_device->DispenserRole = false;
    ReleaseStorage();
    ReleaseMD100Device();
}

bool TMD100DispenserAdatper::GetOpen() { return m_device->IsOpen(); }

void TMD100DispenserAdatper::SetOpen(bool value)
{
    // A request to open changes nothing. Closing acts on the shared device, so it closes for the
    // validator role too.
    if (!value)
        m_device->Close();
}

int TMD100DispenserAdatper::GetComPort() { return int(m_device->ComPort); }
void TMD100DispenserAdatper::SetComPort(int) {}
bool TMD100DispenserAdatper::GetExitSensorProtection() { return false; }
void TMD100DispenserAdatper::SetExitSensorProtection(bool) {}
quint8 TMD100DispenserAdatper::GetCassetteCount() { return 2; }

// The mask wraps the index instead of rejecting it: 5 gives slot 1. The result is null for a slot
// that has no cassette.
TCassetteStat *TMD100DispenserAdatper::GetCassette(quint8 index) { return m_cassettes[index & 3].get(); }

// The adapter keeps ownership; the pointers are valid only as long as it lives, and some may be
// null.
TCassetteArray TMD100DispenserAdatper::GetCassettes()
{
    return {m_cassettes[0].get(), m_cassettes[1].get(), m_cassettes[2].get(), m_cassettes[3].get()};
}

QString TMD100DispenserAdatper::GetVersionText() { return {}; }
bool TMD100DispenserAdatper::GetBlocked() { return m_blocked; }
QString TMD100DispenserAdatper::GetModelName() { return QStringLiteral("Merkur MD100"); }
void TMD100DispenserAdatper::OpenPort() {}
void TMD100DispenserAdatper::ClosePort() {}
int TMD100DispenserAdatper::Reset() { return 0; }
void TMD100DispenserAdatper::Block() { m_blocked = true; }
bool TMD100DispenserAdatper::CanEmpty() { return true; }
bool TMD100DispenserAdatper::HasCassetteCapacity() { return true; }
QString TMD100DispenserAdatper::ErrorText(quint8) { return {}; }
// A program sets Running when it starts, so one that is still queued does not count as busy yet.
bool TMD100DispenserAdatper::IsBusy() { return m_device->Running != 0; }

void TMD100DispenserAdatper::LoadStat()
{
    try {
        TCustomDispenser::LoadStat();
    } catch (const std::exception &e) {
        // The counters start from zero; the initialisation reconciles them with the device.
        DayLog(QStringLiteral("[MD100DispenserAdapter] statistics not loaded: ") + TLog::ExceptionLine(e));
    }
}

// Leaves index untouched when nothing matches, so the result must be checked before index is used.
bool TMD100DispenserAdatper::FindCassette(int nominal, quint8 &index) const
{
    for (quint8 i = 0; i < m_cassettes.size(); ++i)
        if (m_cassettes[i] && m_cassettes[i]->Nominal == nominal) {
            index = i;
            return true;
        }
    return false;
}

// The amount is both input and output: it is lowered to what the stored notes can make. If 1300 is
// asked and the plan leaves 300, it becomes 1000. It can also become 0 together with cdPossible,
// so callers need to look at both.
int TMD100DispenserAdatper::CanDispense(int &amount)
{
    if (m_blocked)
        return cdBlocked;
    if (m_device->Channels.MinStoredNominal() == 0)
        return cdNotEnoughNotes;
    md100::TxPayoutList list;
    const int rest = m_device->Channels.Plan(amount, list);
    amount = amount > 0 ? amount - rest : 0;
    return cdPossible;
}

// Returns -2 when the starting progress cannot be stored; nothing has been queued or counted by
// then.
int TMD100DispenserAdatper::Dispense(int amount)
{
    if (m_blocked)
        return -3;
    if (amount < 1)
        return -1;
    // The figures start from 0 at every payout; a role that cannot store them stops it here.
    try {
        DoPayoutProgress(0, 0);
    } catch (const std::exception &e) {
        DayLog(QStringLiteral("[MD100DispenserAdapter] payout of %1 not started, its progress cannot be stored: %2")
                   .arg(amount)
                   .arg(TLog::ExceptionLine(e)));
        return -2;
    }
    m_device->EnqueueProgram(prPayout, amount);
    md100::TxPayoutList list;
    const int rest = m_device->Channels.Plan(amount, list);
    // Only the requested counter moves here. The dispensed counter follows note by note in
    // NoteDispensed, as the device reports each one.
    for (const TMD100PayoutItem &item : list) {
        quint8 index = 0;
        if (FindCassette(item.Value, index))
            m_cassettes[index]->AddCounts(item.Count, 0, 0);
        else
            DayLog(FormatText(QStringLiteral("[MD100DispenserAdapter] request dispense with unknown nominal: %d"),
                              {item.Value}));
    }
    SaveStat();
    // What the program will pay by the same plan: the office books a payout
    // cut short by a restart by it.
    return amount - rest;
}

int TMD100DispenserAdatper::GetMinNominal() { return m_device->Channels.MinStoredNominal(); }

// Works from the adapter's own counters, not from the device's, so it is as exact as the last
// reconciliation and the notes booked since.
int TMD100DispenserAdatper::GetAvailableSum()
{
    int sum = 0;
    for (int i = 0; i < 2; ++i)
        sum += m_cassettes[size_t(i)]->GetAvailable() * m_cassettes[size_t(i)]->Nominal;
    return sum;
}

int TMD100DispenserAdatper::GetCassetteCapacity(quint8 index)
{
    const TBillInfoList &c = m_device->Channels;
    if (index == 0)
        return c.Get(kSS1).Capacity;
    if (index == 1)
        return c.Get(kSS2).Capacity + c.Get(kSS3).Capacity;
    return 0;
}

// Acceptance is closed first, then opened again with the load flag, because ProgramEnable works
// out the accepted channels from that flag.
void TMD100DispenserAdatper::StartLoading()
{
    m_device->EnqueueProgram(prDisable);
    m_device->EnqueueProgram(prEnable, 1);
}

// The same pair with flag 0 brings the device back to ordinary acceptance rather than leaving it
// closed.
void TMD100DispenserAdatper::StopLoading()
{
    m_device->EnqueueProgram(prDisable);
    m_device->EnqueueProgram(prEnable, 0);
}

// ProgramUnload looks at the low byte of the storage number; for -1 that is FF, which selects all
// three storages.
void TMD100DispenserAdatper::Empty() { m_device->EnqueueProgram(prUnload, -1); }

bool TMD100DispenserAdatper::FillSizeChannel(quint8 index, quint16 nominal, int &channel)
{
    // The pending table has three entries, so index 2 is the last one allowed.
    if (index > 2)
        throw ERangeError(QStringLiteral("Range check error: cassette %1").arg(index));
    if (nominal > 9999) {
        // A bill id carries the nominal in four digits: the storage would be set to another note.
        DayLog(QStringLiteral("[MD100DispenserAdapter] nominal %1 cannot be set to a storage: four digits at most")
                   .arg(nominal));
        return false;
    }
    channel = m_device->Channels.IndexOfNominal(nominal);
    // Channel 0 marks an empty entry in the pending table, so it is refused here just like a
    // nominal that was not found.
    return channel > 0;
}

void TMD100DispenserAdatper::SetCassette(quint8 index, quint16 nominal, quint16)
{
    int channel = 0;
    if (!FillSizeChannel(index, nominal, channel))
        return;
    TCustomDispenser::SetCassette(index, nominal, 0);
    m_pending[index] = {quint8(channel), 0};
    // Cassette 1 is two storages, so SS3 gets the same setting as SS2.
    if (index == 1)
        m_pending[2] = {quint8(channel), 0};
    m_fillSizeTimer->start();
}

void TMD100DispenserAdatper::SetCassetteWithMax(quint8 index, quint16 nominal, quint16, quint16)
{
    int channel = 0;
    if (!FillSizeChannel(index, nominal, channel))
        return;
    const int cap = GetCassetteCapacity(index);
    // The maximum is passed on as one byte, where 300 would turn into 44. The check comes before
    // the counters are touched.
    if (cap > 255)
        throw ERangeError(QStringLiteral("Range check error: capacity %1").arg(cap));
    TCassetteStat *cassette = GetCassette(index);
    if (!cassette)
        throw EDispenser(QStringLiteral("no cassette %1").arg(index));
    cassette->ResetWithMax(nominal, 0, quint16(cap));
    SaveStat();
    m_pending[index] = {quint8(channel), quint8(cap)};
    if (index == 1)
        m_pending[2] = {quint8(channel), quint8(cap)};
    m_fillSizeTimer->start();
}

void TMD100DispenserAdatper::SendFillSizes()
{
    // The table is copied and cleared before the hand-over, so a change made meanwhile starts a
    // new batch.
    const auto sizes = m_pending;
    m_pending = {};
    m_fillSizeTimer->stop();
    m_device->SetFillSizes(sizes);
}

void TMD100DispenserAdatper::NoteDispensed(const TMD100NoteReport &report)
{
    // The final report carries the total of the payout, the others the nominal of a single note.
    // Returning here keeps the total from being looked up as a nominal.
    if (report.Final) {
        DoDispensed(report.Amount);
        return;
    }
    quint8 index = 0;
    if (!FindCassette(report.Amount, index)) {
        DayLog(FormatText(QStringLiteral("[MD100DispenserAdapter] dispense with unknown nominal: %d"), {report.Amount}));
        return;
    }
    m_cassettes[index]->AddCounts(0, 1, 0);
    SaveStat();
}

void TMD100DispenserAdatper::NoteRouted(const TMD100RoutedNote &note)
{
    // A note that went anywhere but to a storage cannot be paid out again and does not count as
    // loaded.
    if (!IsStorage(note.Position))
        return;
    if (note.Channel == 0) {
        DayLog(QStringLiteral("[MD100DispenserAdapter] wrong billid in store note hanlder: $") + Hex2(0) + u' '
               + Hex2(note.Position));
        return;
    }
    quint8 index = 0;
    if (!FindCassette(note.Info.Nominal, index)) {
        DayLog(FormatText(QStringLiteral("[MD100DispenserAdapter] store note with unknown nominal: %d%s"),
                          {int(note.Info.Nominal), note.Info.Country}));
        return;
    }
    m_cassettes[index]->AddLoaded(1);
    SaveStat();
}

void TMD100DispenserAdatper::ProgramDone(quint16 program)
{
    if (program == prInit) {
        // A failed initialisation read nothing the counters could be made to agree with.
        if (!m_device->Initialised)
            return;
        const TBillInfoList &c = m_device->Channels;
        const TBillInfo ss1 = c.Get(kSS1);
        const TBillInfo ss2 = c.Get(kSS2);
        const TBillInfo ss3 = c.Get(kSS3);
        Reconcile(0, ss1.Nominal, ss1.Count, ss1.Country);
        // Counts can be added only when both storages hold the same note: 12 in SS2 and 8 in SS3
        // give 20. Otherwise cassette 1 is left alone.
        if (ss2.Nominal == ss3.Nominal && ss2.Country == ss3.Country)
            Reconcile(1, ss2.Nominal, ss2.Count + ss3.Count, ss2.Country);
        SaveStat();
    } else if (program == prUnload) {
        for (int i = 0; i < 2; ++i)
            m_cassettes[size_t(i)]->Reset(m_cassettes[size_t(i)]->Nominal, 0);
        SaveStat();
    }
}

// The device's count wins. For the same nominal the difference is booked on top of the existing
// counters: with 40 available here, a device count of 43 adds 3 loaded notes, and 38 adds 2
// rejected ones.
void TMD100DispenserAdatper::Reconcile(int index, quint16 nominal, int deviceCount, const QString &currency)
{
    TCassetteStat &c = *m_cassettes[size_t(index)];
    // Counters of another nominal cannot be corrected by a difference, so they start again from
    // the device's count. The old figures are logged first because Reset replaces them.
    if (c.Nominal != nominal) {
        DayLog(FormatText(QStringLiteral("[MD100DispenserAdapter] Ошибка в статистике кассеты №%d"), {index}));
        DayLog(FormatText(QStringLiteral("БД. Номинал: %d, заложено: %d, максимум: %d, запрошено: %d, выдано: %d, отбраковано: %d"),
                          {int(c.Nominal), int(c.Loaded), int(c.MaxCount), int(c.Requested), int(c.Dispensed),
                           int(c.Rejected)}));
        DayLog(FormatText(QStringLiteral("Устройство. Номинал: %d%s, количество: %d"), {int(nominal), currency, deviceCount}));
        c.Reset(nominal, quint16(deviceCount));
        DayLog(QStringLiteral("Статистика исправлена в соответсвии с показаниями устройсва"));
        return;
    }
    const int available = c.GetAvailable();
    if (deviceCount > available) {
        c.AddLoaded(quint16(deviceCount - available));
        DayLog(FormatText(QStringLiteral("Обнаружено несоответсвие количества банкнот %d%s (БД: %d, по факту: %d). "
                                         "Количество вложенных купюр на %d"),
                          {int(nominal), currency, available, deviceCount, deviceCount - available}));
    } else if (deviceCount < available) {
        c.AddCounts(0, 0, quint16(available - deviceCount));
        DayLog(FormatText(QStringLiteral("Обнаружено несоответсвие количества банкнот %d%s (БД: %d, по факту: %d). "
                                         "Количество отбракованных купюр на %d"),
                          {int(nominal), currency, available, deviceCount, available - deviceCount}));
    }
}

void TMD100DispenserAdatper::DeviceErrorHandler(int code)
{
    // The code packs two bytes: 1282 is passed on as 5 and 2.
    if (OnError)
        OnError(this, quint8(code / 256), quint8(code % 256));
}
