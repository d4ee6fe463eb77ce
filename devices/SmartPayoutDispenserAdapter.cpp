/*
 * Presents the payout side of a shared TNV200Device as a dispenser and keeps the cassette counts
 * in step with what the device reports. Requests go out as device programs; results come back
 * through four callbacks, which book notes, save the statistics and pass the progress on to the
 * base class. m_paying marks a payout started by Dispense and decides whether its notes are booked
 * here. UpdateRoutes follows changes of the counts, because a full cassette stops its nominal from
 * being recycled.
 */
#include "SmartPayoutDispenserAdapter.h"

#include "ErrorHandling.h"

namespace {

void DayLog(const QString &text)
{
    if (FileLog)
        FileLog->Post(text);
}

} // namespace

TSmartPayoutDispenserAdatper::TSmartPayoutDispenserAdatper(std::unique_ptr<TDispenserStatStorage> storage)
    : TCustomDispenser(std::move(storage)), Device(TNV200Device::AcquireDevice())
{
    // Each handler set here needs its counterpart in the destructor, because the device can
    // outlive this object.
    Device->OnDispenserNote = [this](TNV200Device *, const TNoteAcceptedArgs &args) { NoteStored(args); };
    Device->OnPayoutProgress = [this](TNV200Device *, const TPayoutEventArgs &args) { PayoutProgress(args); };
    Device->OnPayoutCommand = [this](TNV200Device *, qint32 planned) { PayoutCommand(planned); };
    Device->OnDispenserProgramDone = [this](TNV200Device *, quint16 program) { ProgramDone(program); };
    Device->PayoutMode = true;
    for (auto &c : m_cassettes)
        c = std::make_unique<TCassetteStat>();
    // A failed load must not keep the adapter from being built; it goes on with what the cassettes
    // then hold.
    try {
        LoadStat();
    } catch (const std::exception &e) {
        DayLog(QStringLiteral("[SmartPayoutDispenserAdapter] statistics not loaded: ") + QString::fromUtf8(e.what()));
    }
}

TSmartPayoutDispenserAdatper::~TSmartPayoutDispenserAdatper()
{
    // The device may live on with the validator: nothing of it may call back here.
    Device->OnDispenserNote = nullptr;
    Device->OnPayoutProgress = nullptr;
    Device->OnPayoutCommand = nullptr;
    Device->OnDispenserProgramDone = nullptr;
    Device.reset();
    ReleaseStorage();
}

bool TSmartPayoutDispenserAdatper::GetOpen() { return Device->IsOpen(); }

void TSmartPayoutDispenserAdatper::SetOpen(bool value)
{
    // Setting the state the device already has does nothing, so a device that is already open is
    // not opened a second time.
    if (value == GetOpen())
        return;
    if (value)
        Device->Open();
    else
        Device->Close();
}

int TSmartPayoutDispenserAdatper::GetComPort() { return Device->ComPort; }

// The number is ignored: the port belongs to the device, and GetComPort reads it from there.
void TSmartPayoutDispenserAdatper::SetComPort(int) {}

TCassetteStat *TSmartPayoutDispenserAdatper::GetCassette(quint8 index)
{
    // The top bit is dropped, so 0x81 means cassette 1. What remains must be 0 to 3; an index in
    // that range but beyond m_cassettes gives null without a log line.
    const quint8 i = index & 0x7F;
    if (i >= 4) {
        DayLog(QStringLiteral("[SmartPayoutDispenserAdapter] no cassette %1").arg(index));
        return nullptr;
    }
    return i < m_cassettes.size() ? m_cassettes[i].get() : nullptr;
}

TCassetteArray TSmartPayoutDispenserAdatper::GetCassettes()
{
    return {m_cassettes[0].get(), m_cassettes[1].get(), nullptr, nullptr};
}

QString TSmartPayoutDispenserAdatper::GetVersionText() { return Device->Setup.Firmware; }

TCassetteStat *TSmartPayoutDispenserAdatper::FindCassette(qint32 value)
{
    if (value < 0 || value > 0xFFFF) {
        DayLog(QStringLiteral("[SmartPayoutDispenserAdapter] nominal %1 out of range").arg(value));
        return nullptr;
    }
    for (const auto &c : m_cassettes)
        if (c && c->Nominal == value)
            return c.get();
    return nullptr;
}

int TSmartPayoutDispenserAdatper::CanDispense(int &amount)
{
    if (!Device->IsOpen() || !Device->Initialised())
        return cdNotReady;
    if (m_blocked)
        return cdBlocked;
    if (TNV200Device::MinAvailableValue(Device->Setup) == 0)
        return cdNotEnoughNotes;
    TxPayoutList plan;
    const qint32 rest = TNV200Device::PlanPayout(Device->Setup, amount, plan);
    // PlanPayout returns the part the notes can't cover: with 1000 asked and 300 left over, amount
    // becomes 700. The answer is cdPossible even when amount drops to 0, so a caller has to look
    // at both.
    amount = amount < rest ? 0 : amount - rest;
    return cdPossible;
}

// Starts a payout: 0 when the device took the program, -1 for an amount below 1, -2 when the
// device did not take it, -3 when blocked. How the payout went is reported through PayoutProgress.
int TSmartPayoutDispenserAdatper::Dispense(int amount)
{
    if (m_blocked)
        return -3;
    if (amount < 1)
        return -1;
    if (!Device->RunProgram(TNV200Device::prPayout, amount))
        return -2;
    // Set only after the program was accepted, so a refused request leaves the state of a payout
    // already running untouched.
    m_paying = true;
    m_requested = amount;
    m_sent = 0;
    TxPayoutList plan;
    // Plans on the same setup again, to book the requested notes by nominal. A plan of one 500 and
    // two 100 adds 1 and 2 to the requested counts; the other two arguments of AddCounts are the
    // dispensed and the rejected notes.
    TNV200Device::PlanPayout(Device->Setup, amount, plan);
    for (const TxPayoutItem &item : plan) {
        if (TCassetteStat *c = FindCassette(item.Value))
            c->AddCounts(item.Count, 0, 0);
        else
            DayLog(FormatText(QStringLiteral("[SmartPayoutDispenserAdapter] request dispense with unknown nominal: %d"),
                              {item.Value}));
    }
    SaveStat();
    return 0;
}

void TSmartPayoutDispenserAdatper::PayoutCommand(qint32 planned)
{
    if (!m_paying)
        return;
    // m_sent is the sum that later progress is reported against; nothing has been paid yet, hence
    // the 0 below.
    m_sent = planned;
    DoPayoutProgress(m_sent, 0);
}

void TSmartPayoutDispenserAdatper::PayoutProgress(const TPayoutEventArgs &args)
{
    if (args.Final) {
        // m_paying is cleared before anything is called, so a new payout started from a handler
        // below keeps its mark. mine remembers whether this end belongs to Dispense.
        const bool mine = m_paying;
        m_paying = false;
        if (mine) {
            // The device told how it ended, or refused: nothing more is on its way. Without
            // its word (no answer, no end in time, the port gone) the rest stays uncertain.
            const bool told = args.Error == peNone || args.Error == peJammed || args.Error == peStopped ||
                              (args.Error >= peNotEnoughValue && args.Error <= peRefused) ||
                              args.Error == peNothingToPay || args.Error == peNotStored;
            try {
                // When the device told the end, the planned sum shrinks to the paid one: of 700
                // sent and 500 out, 500 of 500 is reported and nothing stays open. Without its
                // word the pair stays 700 and 500, and 200 remain uncertain.
                DoPayoutProgress(told ? args.Item.Value : m_sent, args.Item.Value);
            } catch (const std::exception &e) {
                DayLog(QStringLiteral("[SmartPayoutDispenserAdapter] payout end not stored: ") + QString::fromUtf8(e.what()));
            }
        }
        // Reached even when storing the end failed, and for payouts not started here as well,
        // unlike the error report below.
        DoDispensed(args.Item.Value);
        if (mine && args.Item.Value < args.Requested) {
            // A payout can end short without an error code; it then counts as peCannotPayExact, so
            // OnError never gets peNone.
            const quint8 error = args.Error != peNone ? args.Error : quint8(peCannotPayExact);
            DayLog(FormatText(QStringLiteral("[SmartPayoutDispenserAdapter] выдано %d из %d: %s"),
                              {args.Item.Value, args.Requested, NV200PayoutErrorText(error)}));
            if (OnError)
                OnError(this, kPayoutCommand, error);
        }
        return;
    }
    // Notes of a payout this run did not start were counted by the check after INIT.
    if (!m_paying)
        return;
    // Delta is looked up as a nominal, so each report books one dispensed note, while Item.Value
    // is the sum paid so far.
    if (TCassetteStat *c = FindCassette(args.Delta)) {
        c->AddCounts(0, 1, 0);
        SaveStat();
    } else {
        DayLog(FormatText(QStringLiteral("[SmartPayoutDispenserAdapter] dispense with unknown nominal: %d"), {args.Delta}));
    }
    if (m_paying) {
        // The notes are out whatever the store does; the end reports them again.
        try {
            DoPayoutProgress(m_sent, args.Item.Value);
        } catch (const std::exception &e) {
            DayLog(QStringLiteral("[SmartPayoutDispenserAdapter] payout progress not stored: ") + QString::fromUtf8(e.what()));
        }
    }
}

void TSmartPayoutDispenserAdatper::NoteStored(const TNoteAcceptedArgs &args)
{
    if (!args.Stored)
        return;
    if (TCassetteStat *c = FindCassette(args.Channel.Value)) {
        c->AddLoaded(1);
        SaveStat();
    } else {
        DayLog(FormatText(QStringLiteral("[SmartPayoutDispenserAdapter] store note with unknown nominal: %d%s"),
                          {args.Channel.Value, args.Channel.Currency}));
    }
    // This note may have filled its cassette, which ends recycling for its nominal.
    UpdateRoutes();
}

void TSmartPayoutDispenserAdatper::ProgramDone(quint16 program)
{
    switch (program) {
    case TNV200Device::prInit:
        // The counts are corrected before the routes, because UpdateRoutes decides by the
        // available count.
        CorrectCassettes();
        UpdateRoutes();
        break;
    case TNV200Device::prPayout:
        UpdateRoutes();
        break;
    case TNV200Device::prEmpty:
        if (Device->EmptyCompleted()) {
            // Only the counts go to 0; each cassette keeps its nominal and so stays assigned.
            for (const auto &c : m_cassettes)
                c->Reset(c->Nominal, 0);
            SaveStat();
        } else {
            // The device did not say it moved everything: its counts tell what is left.
            CorrectCassettes();
        }
        UpdateRoutes();
        break;
    default:
        break;
    }
}

void TSmartPayoutDispenserAdatper::UpdateRoutes()
{
    bool changed = false;
    for (TNV200ChannelInfo &channel : Device->Setup.Channels) {
        bool recycle = false;
        // A channel recycles while a cassette of its nominal has room: with MaxCount 60, 59 notes
        // still allow it and 60 don't. Nominal 0 is an unassigned cassette and must not match a
        // channel of value 0.
        for (const auto &c : m_cassettes)
            if (c->Nominal != 0 && c->Nominal == channel.Value && c->GetAvailable() < c->MaxCount)
                recycle = true;
        changed = changed || recycle != channel.Recycle;
        channel.Recycle = recycle;
    }
    // Runs only when a flag really changed, so notes coming in one by one don't re-enable the
    // device each time. While it is disabled, the new flags just stay in Setup.
    if (changed && Device->GetEnabled())
        Device->RunProgram(TNV200Device::prReenable);
}

// Brings the stored counts into line with the levels the device reports, which win. Missing notes
// are booked as loaded and surplus ones as rejected: 10 stored against 12 real loads 2, and 10
// against 7 rejects 3. Notes of a nominal without a cassette are only logged.
void TSmartPayoutDispenserAdatper::CorrectCassettes()
{
    for (const TNV200ChannelInfo &channel : Device->Setup.Channels) {
        const int real = channel.Level;
        TCassetteStat *c = FindCassette(channel.Value);
        if (!c) {
            if (real != 0)
                DayLog(FormatText(QStringLiteral("[SmartPayoutDispenserAdapter] CorrectCassettes found %d notes %d%s in payout "
                                                 "not included in cassettes stats "),
                                  {real, channel.Value, channel.Currency}));
            continue;
        }
        const int db = c->GetAvailable();
        if (db < real) {
            DayLog(FormatText(QStringLiteral("Обнаружено несоответсвие количества банкнот %d%s (БД: %d, по факту: %d). "
                                             "Количество вложенных купюр будет увеличено на %d"),
                              {channel.Value, channel.Currency, db, real, real - db}));
            c->AddLoaded(quint16(real - db));
            SaveStat();
        } else if (db > real) {
            DayLog(FormatText(QStringLiteral("Обнаружено несоответсвие количества банкнот %d%s (БД: %d, по факту: %d). "
                                             "Количество отбракованных купюр будет увеличено на %d"),
                              {channel.Value, channel.Currency, db, real, db - real}));
            c->AddCounts(0, 0, quint16(db - real));
            SaveStat();
        }
    }
}

void TSmartPayoutDispenserAdatper::SetCassette(quint8 index, quint16 nominal, quint16 count)
{
    TCassetteStat *c = GetCassette(index);
    if (!c)
        throw EDispenser(QStringLiteral("no cassette %1").arg(index));
    // Notes booked under the old nominal must not pass for the new one, so the device is emptied.
    // That covers all of it: when it completes, ProgramDone sets the count of every cassette to 0,
    // not just this one's.
    if (nominal != c->Nominal && c->GetAvailable() > 0)
        Device->RunProgram(TNV200Device::prEmpty);
    TCustomDispenser::SetCassette(index, nominal, count);
    UpdateRoutes();
}

void TSmartPayoutDispenserAdatper::SetCassetteWithMax(quint8 index, quint16 nominal, quint16 count, quint16 maxCount)
{
    TCassetteStat *c = GetCassette(index);
    if (!c)
        throw EDispenser(QStringLiteral("no cassette %1").arg(index));
    // Compared before the base class call, which takes the new nominal; afterwards the change
    // could no longer be seen.
    if (nominal != c->Nominal && c->GetAvailable() > 0)
        Device->RunProgram(TNV200Device::prEmpty);
    TCustomDispenser::SetCassetteWithMax(index, nominal, count, maxCount);
    UpdateRoutes();
}

int TSmartPayoutDispenserAdatper::GetMinNominal() { return TNV200Device::MinAvailableValue(Device->Setup); }

int TSmartPayoutDispenserAdatper::GetAvailableSum()
{
    int sum = 0;
    // Cassettes without a nominal or with nothing available are left out, so a negative count
    // can't lower the sum. Three 500 and ten 100 give 2500.
    for (const auto &c : m_cassettes)
        if (c->Nominal > 0 && c->GetAvailable() > 0)
            sum += c->GetAvailable() * c->Nominal;
    return sum;
}

void TSmartPayoutDispenserAdatper::StartLoading()
{
    // The disable has to come first, or the device would end up off. The argument of prEnable sets
    // loading apart: 1 here, 0 in StopLoading.
    Device->RunProgram(TNV200Device::prDisable);
    Device->RunProgram(TNV200Device::prEnable, 1);
}

void TSmartPayoutDispenserAdatper::StopLoading()
{
    // The device is left enabled after loading, not switched off.
    Device->RunProgram(TNV200Device::prDisable);
    Device->RunProgram(TNV200Device::prEnable, 0);
}

void TSmartPayoutDispenserAdatper::Empty() { Device->RunProgram(TNV200Device::prEmpty); }

bool TSmartPayoutDispenserAdatper::IsBusy() { return Device->Running() != 0; }

QString TSmartPayoutDispenserAdatper::ErrorText(quint8 code) { return NV200PayoutErrorText(code); }
