// The MD100's programs: fixed sequences of requests and waits for the
// device's events that bring it from one state to the next. Each runs from
// the program queue with Running set to its number and clears it on every
// way out. Every request waits for the one before it to be answered, so no
// request of a program is ever dropped as sent while busy.
#include "MD100Dispenser.h"

#include "ErrorHandling.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

using namespace md100;

namespace {

// The project's own exceptions carry a QString message, which is taken as it is; the text of
// others is read as UTF-8.
QString MessageText(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return own->Message();
    return QString::fromUtf8(e.what());
}

// Ends the current step by exception, so the catch or guard of the running program clears Running.
// The text is read as Latin-1 and has to stay within it.
[[noreturn]] void Fail(const char *text) { throw EccTalkBillValidator(QString::fromLatin1(text)); }

} // namespace

// ---------------------------------------------------------------- initialise

void TMD100Dispenser::ProgramInit(int attempt)
{
    // Takes the device from an unknown state to a known, closed one: address, identity, bill
    // table, acceptance off, old events read, storages set up. A failure is not passed on to the
    // caller; it queues a new attempt or gives up, and the outcome is read from Initialised and
    // InitGaveUp.
    DayLog(QStringLiteral("[MD100 Device]: Program Init started"));
    try {
        Running = prInit;
        // Cleared before the first request, so a repeated initialisation that fails does not leave
        // the device marked as ready. The dispenser adapter corrects its counters only when this
        // flag is set.
        Initialised = false;
        // Address 0 stands for a device not found yet. The loop ends when an address is known, or
        // by the exception of a request that got no answer.
        if (DeviceAddress == 0) {
            while (DeviceAddress == 0)
                Request([this] { RequestSerialNumber(); });
            // Request raises when no answer came, so a request that returns was answered.
            Request([this] { SimplePoll(); });
        }
        using TRequest = void (TMD100Dispenser::*)();
        const std::initializer_list<TRequest> identification = {
            &TMD100Dispenser::RequestEquipmentCategory, &TMD100Dispenser::RequestProductCode,
            &TMD100Dispenser::RequestBuildCode,         &TMD100Dispenser::RequestManufacturerId,
            &TMD100Dispenser::RequestSerialNumber,      &TMD100Dispenser::RequestSoftwareRevision,
            &TMD100Dispenser::RequestCommsRevision,     &TMD100Dispenser::RequestOptionFlags,
            &TMD100Dispenser::RequestRomChecksum,       &TMD100Dispenser::RequestCurrencyRevision,
        };
        // Each request is waited for on its own, and one without an answer fails the whole
        // attempt.
        for (const TRequest request : identification)
            Request([this, request] { (this->*request)(); });
        // The complete table has to be read first: the scaling requests below take their countries
        // from it.
        for (int e = 1; e <= kEntries; ++e)
            Request([this, e] { RequestBillId(quint8(e)); });
        // One reply fills every entry of its country, so each country is asked once.
        for (int e = 1; e <= kEntries; ++e) {
            // The entry is fetched anew at each step, so a scaling filled in by an earlier reply
            // is seen and its country is not asked again. Entries with nominal 0 are empty and are
            // skipped.
            const TBillInfo info = Channels.Get(e);
            if (info.Nominal != 0 && info.Scaling == 0)
                Request([this, country = info.Country] { RequestScalingFactor(country); });
        }
        // From here the device is held closed: mode 0, no channel open, master acceptance off.
        // ProgramEnable opens it later. Setting mode 0 also undoes a mode 1 left by an attempt
        // that broke off in SetUpSS3.
        Request([this] { ModifyBillOperatingMode(false, false, 0); });
        Request([this] { ModifyInhibitMask(0); });
        Request([this] { ModifyMasterInhibit(false); });
        Request([this] { MoveNotes(0, 0); });
        Request([this] { RequestInhibitStatus(); });
        Request([this] { RequestStorageCounts(); });
        // Has to come before SetUpSS3, which waits for new status events and must not take an old
        // one for its answer.
        ReadStaleEvents();
        if (DispenserRole)
            SetUpSS3();
        Initialised = true;
        InitGaveUp = false;
        Running = 0;
    } catch (const std::exception &e) {
        Running = 0;
        // Attempts count from 0. With a last attempt of 2, attempts 0 and 1 queue another one, and
        // attempt 2 gives up and is logged as 3 failures.
        if (attempt <= kLastInitAttempt - 1) {
            DayLog(FormatText(QStringLiteral("While run init program occured error %s with message %s. Recall init program."),
                              {TLog::ClassNameOf(e), MessageText(e)}));
            EnqueueProgram(prInit, attempt + 1);
        } else {
            DayLog(FormatText(QStringLiteral("While run init program occured error %s with message %s. Cancel init program."),
                              {TLog::ClassNameOf(e), MessageText(e)}));
            InitGaveUp = true;
            DayLog(QStringLiteral("[MD100 Device]: initialisation failed %1 times; the device takes and pays no notes "
                                  "until the program is started again")
                       .arg(attempt + 1));
        }
    }
    DayLog(QStringLiteral("[MD100 Device]: Program Init completed"));
}

void TMD100Dispenser::ReadStaleEvents()
{
    // Whatever the device holds now happened before this program ran: it is
    // recorded and logged, and the counter is taken up from here, but nobody
    // is credited for it here. The validator's start check asks about the
    // newest note only (StaleNewestRouted): the earlier run may have stored
    // its escrow and died before its credit.
    const int before = Events.Count();
    const int notesBefore = StaleNotes;
    // The flag marks the events being read as old. It has to be cleared on the exception path as
    // well, or later live notes would go on being treated as old and not be credited.
    m_readingStale = true;
    try {
        Request([this] { ReadBufferedEvents(); });
    } catch (...) {
        m_readingStale = false;
        throw;
    }
    m_readingStale = false;
    m_waitFrom = Events.Count();
    // Both figures are differences, as the counters run on over repeated initialisations: 120
    // events before and 125 after are logged as 5.
    if (Events.Count() > before)
        DayLog(QStringLiteral("[MD100 Device]: %1 buffered events from before the start recorded, "
                              "%2 notes among them not credited")
                   .arg(Events.Count() - before)
                   .arg(StaleNotes - notesBefore));
}

// Gives SS3 the note of SS2, so that the two can serve as one cassette. When they already agree
// nothing is sent, which spares a mode change and the unloading of SS3.
void TMD100Dispenser::SetUpSS3()
{
    const TBillInfo ss2 = Channels.Get(kSS2);
    const TBillInfo ss3 = Channels.Get(kSS3);
    if (ss3.Nominal == ss2.Nominal && ss3.Country == ss2.Country)
        return;
    ChangeMode(1);
    const int channel = Channels.IndexOfNominal(ss2.Nominal);
    if (channel < 0)
        throw EccTalkBillValidator(
            FormatText(QStringLiteral("Unknown bill %d%s setup to SS2"), {int(ss2.Nominal), ss2.Country}));
    // The capacity of SS2 becomes the maximum of SS3, which is limited to one byte.
    if (ss2.Capacity > 255)
        throw ERangeError(QStringLiteral("Range check error: SS2 capacity %1").arg(ss2.Capacity));
    ModifyFillSize(kSS3, quint8(channel), ss2.Capacity);
    // The bill entry and the counts are read back, because the adapter later compares the nominals
    // of SS2 and SS3 from this table.
    Request([this] { RequestBillId(kSS3); });
    Request([this] { RequestStorageCounts(); });
    ChangeMode(0);
}

// A step of a larger program: it leaves Running to its caller. Mode 1 is set around unloading and
// changing storages, mode 0 is the working mode, so callers use it in pairs. The status and the
// counts are read again after each switch.
void TMD100Dispenser::ChangeMode(int mode)
{
    DayLog(FormatText(QStringLiteral("[MD100 Device]: Subprogramm Change Mode to %d started"), {mode}));
    WaitQuiet(WaitTimeoutMs);
    Request([this, mode] { ModifyBillOperatingMode(false, false, mode); });
    Request([this] { RequestInhibitStatus(); });
    Request([this] { RequestStorageCounts(); });
    DayLog(QStringLiteral("[MD100 Device]: Programm Change Mode completed"));
}

// ---------------------------------------------------------------- enable and disable

void TMD100Dispenser::ProgramEnable(int loadMode)
{
    // Opens the device for notes: routing first, then the channel mask, then the master switch, so
    // that nothing is accepted before its route is set. Failures are logged and not passed on, and
    // the closing log line appears in either case.
    DayLog(QStringLiteral("[MD100 Device]: Program Enable started"));
    try {
        if (DispenserRole) {
            LoadMode = loadMode != 0;
            DayLog(LoadMode ? QStringLiteral("[MD100 Device]: Load dispenser mode on")
                            : QStringLiteral("[MD100 Device]: Load dispenser mode off"));
        } else {
            DayLog(QStringLiteral("[MD100 Device]: no dispense mode"));
        }
        Running = prEnable;
        if (!WaitQuiet(WaitTimeoutMs))
            Fail("program enable timeout");
        // Without a dispenser role the notes go straight to the cashbox.
        Request([this] { ModifyBillOperatingMode(!DispenserRole, false, 0); });
        // The load flag counts only with a dispenser role; without one the mask is that of
        // ordinary acceptance.
        const quint32 mask = AcceptMask(DispenserRole && LoadMode);
        DayLog(QStringLiteral("[MD100 Device] Inhibit mask: ") + QString::number(mask, 16).toUpper().rightJustified(4, u'0'));
        Request([this, mask] { ModifyInhibitMask(mask); });
        Request([this] { ModifyMasterInhibit(true); });
        // With no channel open the device has nothing to become free for, so waiting for that
        // status would only end in a timeout.
        if (mask == 0)
            DayLog(QStringLiteral("[MD100 device]: no available channels"));
        else if (!WaitBoth(kStatusEvent, kFree, kStatusEvent, kIdle, WaitTimeoutMs))
            Fail("program enable timeout");
        // Reached only when the device has opened or no channel was available; after a failure the
        // timer is not started here.
        m_pollTimer->start();
        Running = 0;
    } catch (const std::exception &e) {
        Running = 0;
        DayLog(FormatText(QStringLiteral("[MD100 device]: Exception %s with message %s"), {TLog::ClassNameOf(e), MessageText(e)}));
    }
    DayLog(QStringLiteral("[MD100 Device]: Program Enable completed"));
}

void TMD100Dispenser::ProgramDisable()
{
    DayLog(QStringLiteral("[MD100 Device]: Program Disable started"));
    try {
        Running = prDisable;
        // Polling stops first, and stays stopped if a later step fails; ProgramEnable starts it
        // again. The load mode is cleared too, so each enabling has to ask for it anew.
        m_pollTimer->stop();
        LoadMode = false;
        if (!WaitQuiet(WaitTimeoutMs))
            Fail("program disable timeout");
        // The channels are closed and the device is given time to report locked and idle before
        // the master switch goes off. A timeout in between leaves the master switch untouched.
        Request([this] { ModifyInhibitMask(0); });
        if (!WaitBoth(kStatusEvent, kLocked, kStatusEvent, kIdle, WaitTimeoutMs))
            Fail("program disable timeout");
        Request([this] { ModifyMasterInhibit(false); });
        Running = 0;
    } catch (const std::exception &e) {
        Running = 0;
        DayLog(FormatText(QStringLiteral("[MD100 Device]: Exception %s with message %s"), {TLog::ClassNameOf(e), MessageText(e)}));
    }
    DayLog(QStringLiteral("[MD100 Device]: Program Disable completed"));
}

// ---------------------------------------------------------------- paying out

void TMD100Dispenser::ProgramPayout(int amount)
{
    // Pays the plan note by note, each one only after the device has settled from the last. The
    // plan is made here from the stock at this moment, and an amount it cannot make in full is
    // paid as far as it goes. Failures are passed on after the paid part has been reported.
    DayLog(FormatText(QStringLiteral("[MD100 Device]: Program payout %d%s started"), {amount, CurrencyCode}));
    Running = prPayout;
    md100::TxPayoutList list;
    Channels.Plan(amount, list);
    // Confirmed: what the device reported paid; Sent - Confirmed: the note of the command in flight.
    qint32 total = 0;
    qint32 sent = 0;
    QString currency;
    bool stopped = false;
    // The role stores the figures before a command goes out; when it cannot, no further note is paid.
    const auto progress = [&] {
        if (!OnPayoutProgress)
            return true;
        try {
            OnPayoutProgress(this, sent, total);
            return true;
        } catch (const std::exception &e) {
            DayLog(QStringLiteral("[MD100 Device]: payout progress %1/%2 not stored, no further note is paid: %3")
                       .arg(sent)
                       .arg(total)
                       .arg(TLog::ExceptionLine(e)));
            return false;
        }
    };
    try {
        for (const TMD100PayoutItem &item : list) {
            for (int k = 0; k < item.Count && !stopped; ++k) {
                if (!WaitQuiet(WaitTimeoutMs))
                    Fail("bill dispense timeout");
                // Stored before the command, so that a restart in between leaves a trace. With
                // notes of 100, the second one starts as sent 200, confirmed 100, and ends as 200
                // and 200.
                sent = total + item.Value;
                if (!progress()) {
                    stopped = true;
                    break;
                }
                // Sent and waited for by hand instead of through Request, because a failure must
                // first take the note back out of the stored figures and only then be raised.
                RequestNoWait([this, s = item.Storage] { MoveNotes(s, 1); });
                WaitWhileBusy();
                CheckReleased();
                if (m_exchangeError || LastAnswer().Header == kNakHeader) {
                    // Refused, or never acknowledged: the note did not go out.
                    sent = total;
                    progress();
                    ThrowExchangeFailure();
                    // Reached when the exchange itself raised nothing, which is the case of a
                    // refusal by the device.
                    Fail("bill dispense refused");
                }
                // A timeout from here on leaves sent above confirmed, since the note may be on its
                // way out.
                if (!WaitEvent(kStatusEvent, kPayMode, WaitTimeoutMs))
                    Fail("bill dispense timeout");
                if (!WaitEvent(kStatusEvent, kNoteOut, WaitTimeoutMs))
                    Fail("bill dispense timeout");
                // The note counts as paid as soon as it is reported out. A timeout in the steps
                // below therefore still includes it in the final report.
                total += item.Value;
                sent = total;
                currency = item.Currency;
                PostReport(kindNoteDispensed, false, item.Value, item.Currency);
                // This note is already paid and reported, so a failure to store it only keeps the
                // next one from being sent.
                if (!progress()) {
                    stopped = true;
                    break;
                }
                if (!WaitEvent(kStatusEvent, kMovingBill, WaitTimeoutMs))
                    Fail("bill dispense timeout");
                Request([this] { RequestStorageCounts(); });
                // The device may settle as idle or as locked, and either ends the cycle of this
                // note.
                if (!WaitAny(kStatusEvent, kIdle, kStatusEvent, kLocked, WaitTimeoutMs))
                    Fail("bill dispense timeout");
                Request([this] { RequestInhibitStatus(); });
                Request([this] { RequestStorageCounts(); });
            }
            if (stopped)
                break;
        }
        Running = 0;
        // This report is posted even when nothing was paid, with total 0 and an empty currency, so
        // the receiver learns that the payout has ended.
        PostReport(kindNoteDispensed, true, total, stopped ? currency : list.isEmpty() ? QString() : list.last().Currency);
        DayLog(stopped ? FormatText(QStringLiteral("[MD100 Device]: Programm Payout stopped. Запрошено к выдаче %d руб. "
                                                   "Выдано %d руб."),
                                    {amount, total})
                       : QStringLiteral("[MD100 Device]: Programm Payout completed"));
    } catch (...) {
        Running = 0;
        DayLog(FormatText(QStringLiteral("[MD100 Device]: Ошибка при выдаче. Запрошено к выдаче %d руб. Выдано %d руб."),
                          {amount, total}));
        // What left the device is reported as paid before the failure; a
        // payout that paid nothing reports the failure alone.
        if (total > 0)
            PostReport(kindNoteDispensed, true, total, currency);
        throw;
    }
}

void TMD100Dispenser::ProgramDispense(quint8 storage, int notes)
{
    // The guard clears Running when an exception leaves the function, so no catch is needed here.
    struct TClear {
        quint16 &running;
        ~TClear() { running = 0; }
    } clear{Running};
    const bool one = notes == 1;
    if (one)
        DayLog(QStringLiteral("[MD100 Device]: Program Dispense 1 note from #$") + Hex2(storage) + QStringLiteral(" started"));
    else
        DayLog(FormatText(QStringLiteral("[MD100 Device]: Program Dispense %d notes from #$"), {notes}) + Hex2(storage)
               + QStringLiteral(" started"));
    Running = prDispense;
    for (int k = 0; k < (one ? 1 : notes); ++k)
        DispenseOne(storage, !one);
    Running = 0;
    DayLog(one ? QStringLiteral("[MD100 Device]: Program Dispense completed")
               : QStringLiteral("[MD100 Device]: Programm Dispense completed"));
}

// Moves one note out of a storage without reporting it or storing progress; that is done only in
// ProgramPayout.
void TMD100Dispenser::DispenseOne(quint8 storage, bool severalNotes)
{
    if (!WaitQuiet(WaitTimeoutMs))
        Fail("bill dispense timeout");
    // A run of notes sends without waiting and also waits for the note being moved out.
    if (severalNotes)
        RequestNoWait([this, storage] { MoveNotes(storage, 1); });
    else
        Request([this, storage] { MoveNotes(storage, 1); });
    // The conditions run from left to right, so the events are awaited in the order in which they
    // are expected, and the first timeout ends the chain.
    if (!WaitEvent(kStatusEvent, kPayMode, WaitTimeoutMs) || !WaitEvent(kStatusEvent, kNoteOut, WaitTimeoutMs) ||
        (severalNotes && !WaitEvent(kStatusEvent, kMovingBill, WaitTimeoutMs)))
        Fail("bill dispense timeout");
    Request([this] { RequestStorageCounts(); });
    if (!WaitEvent(kStatusEvent, kIdle, WaitTimeoutMs))
        Fail("bill dispense timeout");
    Request([this] { RequestInhibitStatus(); });
    Request([this] { RequestStorageCounts(); });
}

// ---------------------------------------------------------------- storages

void TMD100Dispenser::ProgramChangeFillSizes()
{
    // Applies the settings gathered in FillSizes to the storages, in mode 1, and reads back what
    // the device then holds. An exception leaves through the guard, which clears Running.
    DayLog(QStringLiteral("[MD100 Device]: Program Modify fillsize started"));
    struct TClear {
        quint16 &running;
        ~TClear() { running = 0; }
    } clear{Running};
    Running = prChangeFillSize;
    WaitQuiet(WaitTimeoutMs);
    Request([this] { RequestBillOperatingMode(); });
    ChangeMode(1);
    for (int i = 0; i < 3; ++i) {
        const auto [channel, maximum] = FillSizes[size_t(i)];
        // Channel 0 marks a storage with no change waiting.
        if (channel == 0)
            continue;
        // Cleared before the attempt, so a setting that fails is not tried again by the next run.
        // The values were already copied above.
        FillSizes[size_t(i)] = {0, 0};
        // The storage ids follow one another, so entry 2 belongs to SS3.
        ModifyFillSize(quint8(kSS1 + i), channel, maximum);
    }
    for (const quint8 s : {kSS1, kSS2, kSS3})
        Request([this, s] { RequestBillId(s); });
    Request([this] { RequestStorageCounts(); });
    ChangeMode(0);
    Running = 0;
    DayLog(QStringLiteral("[MD100 Device]: Programm Modify fillsize completed"));
}

void TMD100Dispenser::ModifyFillSize(quint8 storage, quint8 channel, int maximum)
{
    // Both are copies, so the target stays the same while the replies below update the table.
    const TBillInfo c = Channels.Get(channel);
    const TBillInfo s = Channels.Get(storage);
    DayLog(FormatText(QStringLiteral("[MD100 Device]: Subprogramm Modify fillsize started: set bill %d%s store to SS%d, maximum %d"),
                      {int(c.Nominal), c.Country, int(storage) - 17, maximum}));
    // Notes already inside are moved out first, so that they do not end up counted under the new
    // nominal.
    if (s.Count > 0) {
        if (s.Count > 255)
            throw ERangeError(QStringLiteral("Range check error: %1 notes in SS%2").arg(s.Count).arg(int(storage) - 17));
        UnloadStorage(storage);
    }
    Request([this] { RequestInhibitStatus(); });
    Request([this] { RequestBillOperatingMode(); });
    // Success is judged by what the device reports back, not by its acknowledgement. After five
    // tries without a match the function returns without raising, and its callers read the bill
    // entry again to see the real setting.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        DayLog(FormatText(QStringLiteral("[MD100 Device]: Set bill %d%s store to SS%d, maximum %d. try #%d"),
                          {int(c.Nominal), c.Country, int(storage) - 17, maximum, attempt}));
        RequestNoWait([this, storage, c, maximum] { ModifyBillId(storage, c, maximum); });
        QElapsedTimer clock;
        clock.start();
        if (!WaitEvent(kStatusEvent, kIdle, WaitTimeoutMs))
            Fail("bill confing timeout");
        // The device needs a second to take the new setting.
        while (clock.elapsed() < 1000) {
            ProcessMessages();
            QThread::msleep(1);
            CheckReleased();
        }
        Request([this] { RequestInhibitStatus(); });
        Request([this, storage] { RequestBillId(storage); });
        const TBillInfo now = Channels.Get(storage);
        if (now.Nominal == c.Nominal && now.Country == c.Country)
            return;
    }
}

// Empties a storage one note at a time. Callers have set mode 1 before, and each note is reported
// as stacked rather than dispensed.
void TMD100Dispenser::UnloadStorage(quint8 storage)
{
    // A copy, so the number of turns is fixed at the start although the requests in the loop
    // refresh the counts.
    const TBillInfo s = Channels.Get(storage);
    for (int k = 0; k < s.Count; ++k) {
        Request([this, storage] { MoveNotes(storage, 1); });
        if (!WaitEvent(kStatusEvent, kPayMode, WaitTimeoutMs) || !WaitEvent(kStatusEvent, kIdle, WaitTimeoutMs))
            Fail("unload bill timeout");
        PostReport(kindNoteStacked, false, s.Nominal, s.Country);
        for (int e = 1; e <= kEntries; ++e)
            Request([this, e] { RequestBillId(quint8(e)); });
        Request([this] { RequestStorageCounts(); });
    }
}

void TMD100Dispenser::ProgramUnload(qint32 storage, qint32 notes)
{
    const bool all = (storage & 0xFF) == 0xFF;
    if (all)
        DayLog(QStringLiteral("[MD100 Device]: Programm Unload All started"));
    else
        DayLog(FormatText(QStringLiteral("[MD100 Device]: Program Unload %d notes from #$"), {notes}) + Hex2(quint8(storage)));
    Running = prUnload;
    // Marks the part in which the device may be in mode 1, so the catch knows whether the mode has
    // to be restored.
    bool moving = false;
    try {
        if (!all && !IsStorage(storage))
            throw EccTalkBillValidator(QStringLiteral("No storage %1 to unload").arg(storage));
        if (!WaitQuiet(WaitTimeoutMs))
            Fail("unload bill timeout");
        moving = true;
        Request([this] { RequestStorageCounts(); });
        ChangeMode(1);
        qint32 sum = 0;
        const QList<quint8> storages = all ? QList<quint8>{kSS1, kSS2, kSS3} : QList<quint8>{quint8(storage)};
        for (const quint8 s : storages) {
            // Copied before the unloading, as the count in the table changes with it. Five notes
            // of 100 and three of 50 make a sum of 650.
            const TBillInfo info = Channels.Get(s);
            UnloadStorage(s);
            sum += qint32(info.Count) * info.Nominal;
        }
        PostReport(kindNoteStacked, true, sum, Channels.Get(all ? kSS3 : quint8(storage)).Country);
        // Cleared before the regular return to mode 0, so a failure there is not followed by a
        // second try in the catch.
        moving = false;
        Request([this] { RequestStorageCounts(); });
        ChangeMode(0);
        Running = 0;
        DayLog(all ? QStringLiteral("[MD100 Device]: Programm Unload All completed")
                   : QStringLiteral("[MD100 Device]: Program Unload completed"));
    } catch (...) {
        // Restoring is not tried on a released device. A failure while restoring is only logged,
        // so the exception passed on is the one that stopped the unloading.
        if (moving && !m_released) {
            try {
                Request([this] { RequestStorageCounts(); });
                ChangeMode(0);
            } catch (const std::exception &e) {
                DayLog(QStringLiteral("[MD100 Device]: mode not restored after a failed unload: ") + TLog::ExceptionLine(e));
            }
        }
        Running = 0;
        throw;
    }
}
