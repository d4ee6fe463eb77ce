/*
 * Drives one ccTalk note device that a validator role and a dispenser role share. Replies are
 * matched to LastRequest in ProcessReply, which updates Channels and Events; HandleEvents turns
 * new events into callbacks for the roles. Work that needs several exchanges is queued as a
 * program: EnqueueProgram stores it and posts a message, and RunPrograms executes the queue one
 * program at a time, with waits that read events until a wanted one appears after m_waitFrom. One
 * timer polls for events between programs and another restores the requested enabled state. The
 * instance is counted by GetMD100Device and ReleaseMD100Device, and its deletion waits until its
 * own frames have left the stack.
 */
#include "MD100Dispenser.h"

#include "ErrorHandling.h"
#include "ExceptionHook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

using namespace md100;

namespace {

/// Runs a role's callback. What it throws is no fault of the exchange or of
/// the program that reported to it: it takes the road of exceptions nobody
/// handled, and the device goes on.
template <class F> void Notify(const char *what, F &&call)
{
    // HandleEvents calls this in the middle of its loop: an exception that got through would skip
    // the remaining events of the reply and the update of the last counter.
    try {
        call();
    } catch (const std::exception &e) {
        HandleUnhandledException(QStringLiteral("MD100 ") + QLatin1String(what), e);
    } catch (...) {
        HandleUnhandledException(QStringLiteral("MD100 ") + QLatin1String(what));
    }
}

/// Counts a frame of the device on the stack that may call out, so that the
/// device is never freed under it.
class TDepth {
public:
    explicit TDepth(int &depth) : m_depth(depth) { ++m_depth; }
    ~TDepth() { --m_depth; }
    // A copy would lower the count a second time for a single increment, and the device could then
    // be deleted under a running frame.
    TDepth(const TDepth &) = delete;
    TDepth &operator=(const TDepth &) = delete;

private:
    int &m_depth;
};

// Null before the first GetMD100Device and again after the last release; g_users counts the calls
// not yet released.
TMD100Dispenser *g_device = nullptr;
int g_users = 0;

} // namespace

// ---------------------------------------------------------------------------
// TBillEventList

void TBillEventList::Add(quint8 counter, quint8 resultA, quint8 resultB)
{
    m_events << TBillEvent{counter, resultA, resultB};
    // Reset relies on this: adding an event with counter 0 also makes 0 the last counter.
    m_counter = counter;
}

TBillEvent TBillEventList::Get(int index) const
{
    if (index < 0 || index >= m_events.size())
        throw ERangeError(QStringLiteral("Range check error: event %1 of %2").arg(index).arg(m_events.size()));
    return m_events[index];
}

// An empty list gives a default event instead of an error, unlike Get.
TBillEvent TBillEventList::Last() const { return m_events.isEmpty() ? TBillEvent{} : m_events.last(); }

void TBillEventList::Clear()
{
    m_events.clear();
    // The counter goes with the events, so the next buffered read is compared with 0.
    m_counter = 0;
}

// ---------------------------------------------------------------------------
// TBillInfoList

TBillInfo TBillInfoList::Get(int entry) const
{
    // Entries are numbered from 1, as in the device's events, while the array starts at 0: entry 1
    // is m_entries[0].
    if (entry < 1 || entry > kEntries)
        throw ERangeError(QStringLiteral("Range check error: channel entry %1").arg(entry));
    return m_entries[size_t(entry - 1)];
}

void TBillInfoList::Put(int entry, const TBillInfo &info)
{
    if (entry < 1 || entry > kEntries)
        throw ERangeError(QStringLiteral("Range check error: channel entry %1").arg(entry));
    // Replaces the whole record, so a caller that changes one field reads the entry first, as the
    // scaling reply does.
    m_entries[size_t(entry - 1)] = info;
    DayLog(FormatText(QStringLiteral("[MD100] read channel #%d value: %d%s - %d/%d"),
                      {entry, int(info.Nominal), info.Country, int(info.Count), int(info.Capacity)}));
}

void TBillInfoList::SetCount(int entry, quint16 count)
{
    if (entry < 1 || entry > kEntries)
        throw ERangeError(QStringLiteral("Range check error: channel entry %1").arg(entry));
    // Changes the count alone and, unlike Put, writes no log line.
    m_entries[size_t(entry - 1)].Count = count;
}

int TBillInfoList::IndexOfNominal(int nominal) const
{
    // Unused channels have nominal 0; no note is found there.
    if (nominal <= 0)
        return -1;
    // When two channels share a nominal, the lower entry is returned.
    for (int e = 1; e <= kLastChannel; ++e)
        if (m_entries[size_t(e - 1)].Nominal == nominal)
            return e;
    return -1;
}

int TBillInfoList::MinStoredNominal() const
{
    // 0 means that nothing is found yet, and it is also the result when no storage holds a note
    // with a nominal.
    int best = 0;
    for (int e = kSS1; e <= kSS3; ++e) {
        const TBillInfo &s = m_entries[size_t(e - 1)];
        if (s.Count > 0 && s.Nominal > 0 && (best == 0 || s.Nominal < best))
            best = s.Nominal;
    }
    return best;
}

// Splits amount over the three storages, largest nominal first, and returns the part left
// uncovered. With two notes of 100 and one of 50 stored, 280 takes 2 x 100 and 1 x 50 and returns
// 30; a full payout returns 0. The stored counts are not changed.
int TBillInfoList::Plan(int amount, md100::TxPayoutList &list) const
{
    list.clear();
    for (int e = kSS1; e <= kSS3; ++e) {
        const TBillInfo &s = m_entries[size_t(e - 1)];
        // Count holds the stock at first; the loop below replaces it with the number of notes to
        // pay.
        list << TMD100PayoutItem{quint8(e), s.Nominal, s.Country, s.Count};
    }
    // The stable sort keeps storages of equal nominal in entry order, so the lower one is used up
    // first.
    std::stable_sort(list.begin(), list.end(),
                     [](const TMD100PayoutItem &x, const TMD100PayoutItem &y) { return x.Value > y.Value; });
    int rest = amount;
    for (TMD100PayoutItem &item : list) {
        // A nominal of 0 would divide by zero. With an amount of 0 or less nothing is taken, and
        // the amount comes back unchanged.
        const int n = item.Value > 0 && rest > 0 ? rest / item.Value : 0;
        // The result is at most the stock, itself a quint16, so the narrowing loses nothing.
        item.Count = quint16(std::min(n, int(item.Count)));
        rest -= item.Count * item.Value;
    }
    list.removeIf([](const TMD100PayoutItem &item) { return item.Count == 0; });
    return rest;
}

// ---------------------------------------------------------------------------
// TMD100Dispenser

TMD100Dispenser::TMD100Dispenser()
    : m_pollTimer(std::make_unique<QTimer>()), m_keeperTimer(std::make_unique<QTimer>())
{
    m_pollTimer->setInterval(kPollMs);
    // The lambdas capture this without a context object. The timers belong to the device, so the
    // connections end with it.
    QObject::connect(m_pollTimer.get(), &QTimer::timeout, [this] { Poll(); });
    m_keeperTimer->setInterval(kKeeperMs);
    QObject::connect(m_keeperTimer.get(), &QTimer::timeout, [this] { Keep(); });
    // The keeper runs from construction on, while the poll timer is merely prepared here.
    m_keeperTimer->start();
}

TMD100Dispenser::~TMD100Dispenser()
{
    m_pollTimer->stop();
    m_keeperTimer->stop();
    m_programs.Clear();
}

void TMD100Dispenser::SetKeeperInterval(int ms) { m_keeperTimer->setInterval(ms); }

bool TMD100Dispenser::PollActive() const { return m_pollTimer->isActive(); }

// ---- requests

void TMD100Dispenser::RequestStorageCounts() { SendHeader(header::RequestStorageCounts); }

void TMD100Dispenser::MoveNotes(quint8 storage, quint8 count) { SendCommand(header::MoveNotes, MoveNotesData(storage, count)); }

void TMD100Dispenser::RequestCurrencyRevision()
{
    SendCommand(header::RequestCurrencyRevision, CountryData(CurrencyCode));
}

void TMD100Dispenser::RequestBillOperatingMode() { SendHeader(header::RequestBillOperatingMode); }

void TMD100Dispenser::ModifyBillOperatingMode(bool useStacker, bool useEscrow, int mode)
{
    SendCommand(header::ModifyBillOperatingMode, QByteArray(1, char(OperatingMode(useStacker, useEscrow, mode))));
}

void TMD100Dispenser::RequestScalingFactor(const QString &country)
{
    // Padded to two bytes because the reply handler takes the first two bytes of this request as
    // the country to update.
    SendCommand(header::RequestScalingFactor, CountryData(country).leftJustified(2, ' '));
}

void TMD100Dispenser::RequestBillId(quint8 entry) { SendCommand(header::RequestBillId, QByteArray(1, char(entry))); }

void TMD100Dispenser::ModifyBillId(quint8 storage, const TBillInfo &info, int maximum)
{
    QByteArray data;
    // The data is built before anything is sent, so a refused value reaches the log and the caller
    // but not the device.
    try {
        data = ModifyBillIdData(storage, info.Country, info.Nominal, info.Issue, maximum);
    } catch (const EccTalkBillValidator &e) {
        DayLog(QStringLiteral("[MD100 Device]: ModifyBillId refused: ") + e.Message());
        throw;
    }
    SendCommand(header::ModifyBillId, data);
}

void TMD100Dispenser::ReadBufferedEvents() { SendHeader(header::ReadBufferedEvents); }

void TMD100Dispenser::RequestOptionFlags() { SendHeader(header::RequestOptionFlags); }

void TMD100Dispenser::ModifyMasterInhibit(bool accept)
{
    SendCommand(header::ModifyMasterInhibit, QByteArray(1, char(accept ? 1 : 0)));
}

void TMD100Dispenser::RequestInhibitStatus() { SendHeader(header::RequestInhibitStatus); }

void TMD100Dispenser::ModifyInhibitMask(quint32 mask) { SendCommand(header::ModifyInhibitMask, InhibitMaskData(mask)); }

void TMD100Dispenser::Reset()
{
    TccTalkCustomDevice::Reset();
    // Sets the last counter back to 0 to match the restarted device. Clearing the list instead
    // would invalidate m_waitFrom, which is an index into it.
    Events.Add(0, 0, 0);
}

// ---- replies

bool TMD100Dispenser::ProcessReply(const TccTalkMessage &message)
{
    // The handlers below call out to the roles, and one of them may release the device; the raised
    // depth postpones the deletion until this frame is left.
    TDepth depth(m_executing);
    if (TccTalkCustomDevice::ProcessReply(message))
        return true;
    const QByteArray &d = message.Data;
    const auto ignored = [&] {
        DayLog(QStringLiteral("[MD100 Device]: reply of %1 bytes to header %2 ignored: %3")
                   .arg(d.size())
                   .arg(LastRequest.Header)
                   .arg(TDataConversion::BytesToHex(d)));
    };
    // A ccTalk reply does not repeat the command it answers, so the last request decides how the
    // bytes are read.
    switch (LastRequest.Header) {
    case header::RequestStorageCounts:
        if (const auto counts = ParseStorageCounts(d)) {
            for (int i = 0; i < kEntries; ++i)
                Channels.SetCount(i + 1, (*counts)[size_t(i)]);
        } else {
            ignored();
        }
        break;
    case header::RequestScalingFactor:
        if (const auto f = ParseScalingFactor(d)) {
            // The reply holds the scaling but not the country, which is taken from the request;
            // entries with that country are then updated.
            const QString key = Printable(LastRequest.Data.left(2));
            for (int e = 1; e <= kEntries; ++e) {
                TBillInfo info = Channels.Get(e);
                if (info.Country != key)
                    continue;
                info.Scaling = f->Scaling;
                info.Decimals = f->Decimals;
                Channels.Put(e, info);
            }
        } else {
            ignored();
        }
        break;
    case header::RequestBillId: {
        if (d.size() != 16) {
            ignored();
            break;
        }
        // The reply does not name its entry either. A request without data gives 0, which the
        // range check below turns down.
        const int entry = LastRequest.Data.isEmpty() ? 0 : quint8(LastRequest.Data[0]);
        if (entry < 1 || entry > kEntries) {
            DayLog(FormatText(QStringLiteral("Wrong bill id in RequestBillId responce: %d"), {entry}));
            break;
        }
        if (const auto info = ParseBillId(d))
            Channels.Put(entry, *info);
        break;
    }
    case header::ModifyBillId:
        if (d.isEmpty())
            DayLog(QStringLiteral("[MD100 Device]: ModifyBillId responce has no data"));
        else if (d[0] != 0)
            DayLog(QStringLiteral("[MD100 Device]: ModifyBillId respnonce error: $") + Hex2(quint8(d[0])).toUpper());
        break;
    case header::ReadBufferedEvents:
        HandleEvents(message);
        break;
    case header::RequestInhibitStatus:
        if (d.size() == 2) {
            for (int e = 1; e <= kEntries; ++e)
                Channels.Put(e, Channels.Get(e));
        } else {
            ignored();
        }
        break;
    case cctalk::header::RequestSerialNumber:
        SerialNumberText = md100::SerialNumberText(d);
        DayLog(QStringLiteral("[MD100 Device]: Serial number: ") + SerialNumberText);
        break;
    case cctalk::header::RequestProductCode:
        ProductCodeText = md100::ProductCodeText(d);
        DayLog(QStringLiteral("[MD100 device] product code responce: ") + ProductCodeText);
        break;
    default:
        break;
    }
    return false;
}

void TMD100Dispenser::HandleEvents(const TccTalkMessage &reply)
{
    // Compared with the last counter known, so the loop below sees the events that are new since
    // then. An unreadable reply changes nothing.
    const auto read = ParseBufferedEvents(reply.Data, Events.LastCounter());
    if (!read) {
        DayLog(QStringLiteral("[MD100 Device]: buffered events reply of %1 bytes ignored: %2")
                   .arg(reply.Data.size())
                   .arg(TDataConversion::BytesToHex(reply.Data)));
        return;
    }
    if (read->Restarted) {
        DayLog(QStringLiteral("[MD100 Device]: event counter started again (now %1, was %2)")
                   .arg(read->Counter)
                   .arg(Events.LastCounter()));
        // A device that restarted takes no notes until it is enabled again (the keeper does that).
        Accepting = false;
        m_escrowChannel = 0;
    }
    if (read->Lost > 0 && !m_readingStale)
        DayLog(QStringLiteral("[MD100 Device]: %1 buffered events lost (counter %2 after %3)")
                   .arg(read->Lost)
                   .arg(read->Counter)
                   .arg(Events.LastCounter()));
    bool moved = false;
    for (const TBillEvent &ev : read->Events) {
        // Stored before the callbacks, so a handler that looks at Events already finds this one.
        Events.Add(ev.Counter, ev.ResultA, ev.ResultB);
        const bool channel = ev.ResultA >= 1 && ev.ResultA <= kEntries;
        if (m_readingStale) {
            DayLog(FormatText(QStringLiteral("[MD100 Device]: Buffered bill event from before the start: #%d %s"),
                              {int(ev.Counter), EventText(ev.ResultA, ev.ResultB)}));
        } else {
            DayLog(FormatText(QStringLiteral("[MD100 Device]: New buffered bill event: #%d %s"),
                              {int(ev.Counter), EventText(ev.ResultA, ev.ResultB)}));
        }
        // The flag follows the events in order: locked and then free in one reply leaves Accepting
        // true.
        if (ev.ResultA == kStatusEvent && ev.ResultB == kLocked)
            Accepting = false;
        if (ev.ResultA == kStatusEvent && ev.ResultB == kFree)
            Accepting = true;
        const bool routed = ev.ResultB == kToCashbox || IsStorage(ev.ResultB);
        if (m_readingStale) {
            // Events read as stale are counted instead of being announced. StaleNewestRouted keeps
            // the channel of the latest routed note and goes back to 0 when a later note is in
            // escrow: channel 3 routed, then channel 5 in escrow, gives a count of 1 and a newest
            // of 0.
            StaleNotes += channel && routed;
            if (channel && routed)
                StaleNewestRouted = ev.ResultA;
            else if (channel && ev.ResultB == kInEscrow)
                StaleNewestRouted = 0;
            continue;
        }
        const bool live = Initialised;
        if (channel && ev.ResultB == kInEscrow) {
            // A new note in escrow while another is still remembered means that the earlier one
            // was not routed, so its return is announced before the new note.
            if (m_escrowChannel && live && OnNoteReturned) {
                const quint8 previous = m_escrowChannel;
                Notify("returned note", [&] { OnNoteReturned(this, previous, Channels.Get(previous)); });
            }
            m_escrowChannel = ev.ResultA;
            if (live && OnNoteEscrow)
                Notify("escrow", [&] { OnNoteEscrow(this, ev.ResultA, Channels.Get(ev.ResultA)); });
        } else if (ev.ResultA == kStatusEvent && (ev.ResultB == kIdle || ev.ResultB == kLocked) && m_escrowChannel) {
            // The device went back to rest without routing the note it held: it gave it back.
            const quint8 previous = m_escrowChannel;
            // Cleared before the callback, so the handler no longer finds a held note; previous
            // keeps the channel to report.
            m_escrowChannel = 0;
            if (live && OnNoteReturned)
                Notify("returned note", [&] { OnNoteReturned(this, previous, Channels.Get(previous)); });
        }
        if (routed) {
            moved = true;
            // Forgotten before the note is announced; otherwise the next idle event would report a
            // routed note as returned as well.
            if (channel && ev.ResultA == m_escrowChannel)
                m_escrowChannel = 0;
            RouteNote(ev);
        }
    }
    // Takes the counter of the reply itself, whatever number the last added event had.
    Events.SetLastCounter(read->Counter);
    // The counts after the roles heard of the notes: a note is credited before anything else is sent.
    if (moved)
        RequestStorageCounts();
}

// Builds one record of a routed note and gives it to both roles, the validator first. When the
// event names no channel, Channel and Info keep their defaults and the position is still passed
// on.
void TMD100Dispenser::RouteNote(const TBillEvent &event)
{
    TMD100RoutedNote note;
    note.Position = event.ResultB;
    if (event.ResultA >= 1 && event.ResultA <= kEntries) {
        note.Channel = event.ResultA;
        note.Info = Channels.Get(event.ResultA);
    }
    if (!Initialised)
        return;
    if (OnValidatorNoteRouted)
        Notify("routed note", [&] { OnValidatorNoteRouted(this, note); });
    if (OnDispenserNoteRouted)
        Notify("routed note", [&] { OnDispenserNoteRouted(this, note); });
}

void TMD100Dispenser::ExchangeFailed(const QString &why, std::exception_ptr error)
{
    TccTalkCustomDevice::ExchangeFailed(why, error);
    // Kept for the program that is waiting, since this runs inside the exchange and not in the
    // program's own call; ThrowExchangeFailure raises it there.
    if (error)
        m_exchangeError = error;
}

void TMD100Dispenser::ThrowExchangeFailure()
{
    if (!m_exchangeError)
        return;
    const std::exception_ptr e = m_exchangeError;
    // Cleared before the rethrow, so one failure is raised once and does not hit the next request.
    m_exchangeError = nullptr;
    std::rethrow_exception(e);
}

// ---- queue

void TMD100Dispenser::QueueMessage(TExchangeMessageQueue *sender, TCustomExchangeMessage *msg)
{
    // Handlers and whole programs run below this frame, so it holds off the deletion while they
    // do.
    TDepth depth(m_executing);
    Notify("queue", [&] { Dispatch(sender, msg); });
}

void TMD100Dispenser::Dispatch(TExchangeMessageQueue *sender, TCustomExchangeMessage *msg)
{
    switch (msg->Kind) {
    case kindNoteDispensed:
    case kindNoteStacked: {
        // Reads the layout written by PostReport: Param1 is the final flag, Param2 the amount and
        // Text the currency.
        const TMD100NoteReport report{msg->Param2, msg->Text, msg->Param1 != 0};
        if (msg->Kind == kindNoteDispensed) {
            DayLog(FormatText(report.Final ? QStringLiteral("[MD100] завершение выдачи, всего выдано %d%s")
                                           : QStringLiteral("[MD100] выдана банкнота %d%s"),
                              {report.Amount, report.Currency}));
            if (OnNoteDispensed)
                OnNoteDispensed(this, report);
        } else {
            DayLog(FormatText(report.Final ? QStringLiteral("[MD100 Device]; завершение сброса купюр в стеккер, всего сброшено %d%s")
                                           : QStringLiteral("[MD100 Device]: в стеккер сброшена банкнота %d%s"),
                              {report.Amount, report.Currency}));
            if (OnNoteStacked)
                OnNoteStacked(this, report);
        }
        break;
    }
    case kindRunPrograms:
        RunPrograms();
        break;
    case kindProgramDone:
        // Both roles hear of a finished program, whichever of them queued it, and receive its
        // number and arguments to recognise it by.
        if (OnValidatorProgramDone)
            OnValidatorProgramDone(this, quint16(msg->Param1), msg->Param2, msg->Param3);
        if (OnDispenserProgramDone)
            OnDispenserProgramDone(this, quint16(msg->Param1), msg->Param2, msg->Param3);
        break;
    case kindProgramFailed:
        // The message kind takes the high part and the program number the low byte: program 3
        // gives kindProgramFailed * 256 + 3.
        DeviceError(kindProgramFailed * 256 + msg->Param1);
        break;
    default:
        TccTalkCustomDevice::QueueMessage(sender, msg);
        break;
    }
}

void TMD100Dispenser::DeviceError(int code)
{
    DayLog(QStringLiteral("[ccTalk validator] error: $") + Hex2(unsigned(code)));
    DoDeviceError(code);
}

void TMD100Dispenser::PostReport(quint8 kind, bool final, qint32 amount, const QString &currency)
{
    Queue().Post(std::make_unique<TCCTalkExchangeMessage>(kind, final ? 1 : 0, amount, 1, currency));
}

// ---- programs queue

bool TMD100Dispenser::EnqueueProgram(quint16 program, qint32 a, qint32 b)
{
    // The number travels in the message's one-byte Kind, where 257 would turn into 1.
    if (program > 255)
        throw ERangeError(QStringLiteral("Range check error: program %1").arg(program));
    // Stored before the message is posted, so the executor finds the program when the message is
    // handled.
    m_programs.Push(std::make_unique<TCustomExchangeMessage>(quint8(program), a, b));
    Queue().Post(std::make_unique<TCCTalkExchangeMessage>(kindRunPrograms));
    DayLog(FormatText(QStringLiteral("[MD100 Device]: program %s enqueued. Queue size: %d"),
                      {ProgramName(program), m_programs.Count()}));
    return true;
}

int TMD100Dispenser::ProgramsQueued() { return m_programs.Count(); }

void TMD100Dispenser::RunPrograms()
{
    // The executor already on the stack (waiting inside a program) takes what was queued.
    if (Running != 0 || m_executorActive) {
        DayLog(QStringLiteral("[MD100 Device]: Postpone program cause executing another one"));
        return;
    }
    m_executorActive = true;
    // Checked before each program, so a release during one of them leaves the rest unexecuted; the
    // destructor clears them.
    while (!m_released) {
        TExchangeMessagePtr p = m_programs.Pop();
        if (!p)
            break;
        const quint16 program = p->Kind;
        try {
            RunProgram(program, p->Param1, p->Param2);
            Queue().Post(std::make_unique<TCCTalkExchangeMessage>(kindProgramDone, program, p->Param1, p->Param2));
            DayLog(FormatText(QStringLiteral("[MD100 Device]: Program %s complete. Queue size: %d"),
                              {ProgramName(program), m_programs.Count()}));
        } catch (const std::exception &e) {
            // A program that throws may leave Running set, which would block polling, the keeper
            // and later runs. The loop then goes on to the next program.
            Running = 0;
            Queue().Post(std::make_unique<TCCTalkExchangeMessage>(kindProgramFailed, program, p->Param1, p->Param2));
            DayLog(FormatText(QStringLiteral("[MD100 Device]: Program %s raise error %s with message %s. Queue size: %d"),
                              {ProgramName(program), TLog::ClassNameOf(e),
                               dynamic_cast<const Exception *>(&e) ? static_cast<const Exception &>(e).Message()
                                                                  : QString::fromUtf8(e.what()),
                               m_programs.Count()}));
        }
    }
    m_executorActive = false;
    DayLog(FormatText(QStringLiteral("[MD100 Device]: All programs in queue executed. Queue size: %d"),
                      {m_programs.Count()}));
}

void TMD100Dispenser::RunProgram(quint16 program, qint32 a, qint32 b)
{
    // What an earlier exchange left behind is not this program's failure.
    m_exchangeError = nullptr;
    // Waits start at the end of the list, so an event from before this program cannot satisfy
    // them.
    m_waitFrom = Events.Count();
    switch (program) {
    case prInit: ProgramInit(a); break;
    case prEnable: ProgramEnable(a); break;
    case prDisable: ProgramDisable(); break;
    case prDispense: ProgramDispense(quint8(a), b); break;
    case prPayout: ProgramPayout(a); break;
    case prChangeFillSize: ProgramChangeFillSizes(); break;
    case prUnload: ProgramUnload(a, b); break;
    case prReenable: break;
    default: break;
    }
}

// ---- role requests

void TMD100Dispenser::SetEnabled(bool value)
{
    // A repeated request changes nothing. Enabling before initialisation compares as false, so
    // with no earlier request it is ignored and the role has to ask again later.
    if ((value && Initialised) == EnabledRequested)
        return;
    EnabledRequested = value;
    if (value)
        EnqueueProgram(prEnable, 0);
    else
        EnqueueProgram(prDisable);
}

// Builds the mask of channels to accept, bit 0 for entry 1: matching entries 1 and 3 give binary
// 101, which is 5. The loop stops before the last entry, whose bit stays 0.
quint32 TMD100Dispenser::AcceptMask(bool loadMode) const
{
    quint32 mask = 0;
    const QString code = CurrencyCode.toUpper();
    for (int e = 1; e <= kEntries - 1; ++e) {
        const TBillInfo info = Channels.Get(e);
        if (info.Nominal == 0 || info.Country.toUpper() != code)
            continue;
        // In load mode a channel counts only if its nominal is that of one of the three storages.
        if (loadMode && info.Nominal != Channels.Get(kSS1).Nominal && info.Nominal != Channels.Get(kSS2).Nominal &&
            info.Nominal != Channels.Get(kSS3).Nominal)
            continue;
        mask |= 1u << (e - 1);
    }
    return mask;
}

void TMD100Dispenser::SetFillSizes(const std::array<std::pair<quint8, quint8>, 3> &sizes)
{
    // Kept before the program is queued, so the new sizes are in place however soon it runs.
    FillSizes = sizes;
    EnqueueProgram(prChangeFillSize);
}

// ---- timers

void TMD100Dispenser::Poll()
{
    // While a program runs, its own waits read the events; a poll in between would add requests to
    // its exchanges.
    if (Initialised && Running == 0 && !m_executorActive)
        ReadBufferedEvents();
}

// Brings the device back to the state asked for. After a restart, for instance, HandleEvents
// clears Accepting while EnabledRequested stays true, so the next free tick queues prEnable.
void TMD100Dispenser::Keep()
{
    // Skipping a tick loses nothing, because the two flags are compared afresh on the next one.
    if (Busy() || Running != 0 || m_executorActive)
        return;
    if (EnabledRequested && !Accepting)
        EnqueueProgram(prEnable, DispenserRole && LoadMode ? 1 : 0);
    else if (!EnabledRequested && Accepting)
        EnqueueProgram(prDisable);
}

// ---- waits

void TMD100Dispenser::CheckReleased() const
{
    // Thrown to unwind a program whose device was released while it waited, which lets the
    // postponed deletion go ahead.
    if (m_released)
        throw EccTalkBillValidator(QStringLiteral("device released"));
}

void TMD100Dispenser::RequestNoWait(const std::function<void()> &send)
{
    // The release check has to follow the wait, as the device may be released during it.
    WaitWhileBusy();
    CheckReleased();
    // A request sent without waiting is answered before the next goes out; its failure is raised here.
    ThrowExchangeFailure();
    send();
}

void TMD100Dispenser::Request(const std::function<void()> &send)
{
    // Differs from RequestNoWait in what follows: it stays until the answer is in, so a failure of
    // this request is raised here and not at the next one.
    RequestNoWait(send);
    WaitWhileBusy();
    CheckReleased();
    ThrowExchangeFailure();
}

void TMD100Dispenser::WaitPass()
{
    Request([this] { ReadBufferedEvents(); });
}

namespace {

int FindEvent(const TBillEventList &events, int from, quint8 a, quint8 b)
{
    // A negative start counts as 0, and a start past the end finds nothing.
    for (int i = std::max(from, 0); i < events.Count(); ++i) {
        const TBillEvent ev = events.Get(i);
        if (ev.ResultA == a && ev.ResultB == b)
            return i;
    }
    return -1;
}

} // namespace

// Common loop of the event waits. matched returns the index after the wanted event, or -1; that
// index becomes m_waitFrom, so the next wait cannot take the same event again. An exchange failure
// in a pass leaves as an exception.
bool TMD100Dispenser::WaitFor(const std::function<int()> &matched, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Looked at before the clock, so events already received need no request, and those of the
        // last pass still count after the time is up.
        const int next = matched();
        if (next >= 0) {
            m_waitFrom = next;
            return true;
        }
        if (clock.elapsed() > timeoutMs) {
            // After a timeout the events received so far are given up, and the next wait looks at
            // later ones.
            m_waitFrom = Events.Count();
            return false;
        }
        WaitPass();
    }
}

bool TMD100Dispenser::WaitEvent(quint8 a, quint8 b, int timeoutMs)
{
    return WaitFor([&] {
        const int i = FindEvent(Events, m_waitFrom, a, b);
        return i >= 0 ? i + 1 : -1;
    }, timeoutMs);
}

bool TMD100Dispenser::WaitBoth(quint8 a, quint8 b, quint8 a2, quint8 b2, int timeoutMs)
{
    return WaitFor([&] {
        const int i = FindEvent(Events, m_waitFrom, a, b);
        const int j = FindEvent(Events, m_waitFrom, a2, b2);
        // The two may come in either order, and the next wait starts after the later one: found at
        // 4 and 9, it goes on from 10.
        return i >= 0 && j >= 0 ? std::max(i, j) + 1 : -1;
    }, timeoutMs);
}

bool TMD100Dispenser::WaitAny(quint8 a, quint8 b, quint8 a2, quint8 b2, int timeoutMs)
{
    return WaitFor([&] {
        const int i = FindEvent(Events, m_waitFrom, a, b);
        const int j = FindEvent(Events, m_waitFrom, a2, b2);
        if (i < 0 && j < 0)
            return -1;
        // The earlier of the two wins: found at 4 and 9, the next wait starts at 5 and can still
        // find the other. The caller is not told which one came.
        return (i >= 0 && (j < 0 || i < j) ? i : j) + 1;
    }, timeoutMs);
}

bool TMD100Dispenser::WaitQuiet(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const int before = Events.Count();
        WaitPass();
        // One pass without a new event counts as quiet. The list is not shortened during a pass,
        // so comparing the counts is enough.
        if (Events.Count() == before) {
            m_waitFrom = Events.Count();
            return true;
        }
        if (clock.elapsed() > timeoutMs) {
            m_waitFrom = Events.Count();
            return false;
        }
    }
}

// ---------------------------------------------------------------------------
// The shared instance

void DeleteWhenUnwound(TMD100Dispenser *device)
{
    // A nested event loop inside a program can fire this timer while the device's frames are still
    // on the stack, so the depth is checked again and the deletion put off as often as needed.
    QTimer::singleShot(0, QCoreApplication::instance(), [device] {
        if (device->m_executing > 0)
            DeleteWhenUnwound(device);
        else
            delete device;
    });
}

TMD100Dispenser *GetMD100Device()
{
    if (!g_device)
        g_device = new TMD100Dispenser();
    // Each call has to be matched by one ReleaseMD100Device; the pointer is shared and not owned
    // by the caller.
    ++g_users;
    return g_device;
}

void ReleaseMD100Device()
{
    // A release without a matching get is ignored, so the count does not go below 0.
    if (!g_device || g_users <= 0)
        return;
    if (--g_users > 0)
        return;
    TMD100Dispenser *device = g_device;
    // Cleared first, so a GetMD100Device call made while the old device unwinds creates a new one.
    g_device = nullptr;
    // Makes the next CheckReleased throw and stops RunPrograms from taking another program.
    device->m_released = true;
    // The device may outlive this call while it unwinds, so the callbacks are dropped to keep it
    // from calling into roles that may be gone.
    device->OnValidatorNoteRouted = nullptr;
    device->OnDispenserNoteRouted = nullptr;
    device->OnNoteDispensed = nullptr;
    device->OnNoteStacked = nullptr;
    device->OnValidatorProgramDone = nullptr;
    device->OnDispenserProgramDone = nullptr;
    device->OnNoteEscrow = nullptr;
    device->OnNoteReturned = nullptr;
    device->OnPayoutProgress = nullptr;
    device->OnOpened = nullptr;
    device->OnClosed = nullptr;
    device->OnDeviceError = nullptr;
    device->OnReply = nullptr;
    device->OnCommandSent = nullptr;
    // Without this a tick during the unwinding could still send a request or queue a program.
    device->m_pollTimer->stop();
    device->m_keeperTimer->stop();
    if (device->m_executing > 0) {
        // Released from inside one of its own frames (a program's wait, a
        // reply): it unwinds first and is freed from the event loop.
        DeleteWhenUnwound(device);
        return;
    }
    delete device;
}
