#pragma once
// The Merkur MD100 note recycler over ccTalk: a note acceptor with three
// recycling storages (SS1 to SS3) and a cashbox. One object drives the
// device for both roles of the kiosk, the bill validator and the dispenser,
// which share it (GetMD100Device) and hear from it through their own
// callbacks. Its work is done in programs, fixed sequences of requests and
// waits for the device's buffered events, queued and run one at a time.
//
// Everything runs on the owner (main) thread. Programs and waits handle the
// thread's events while they wait, so timers, replies and the roles'
// callbacks run re-entrantly inside them; Busy (one request at a time) and
// Running (one program at a time) are the guards.
#include "MD100Replies.h"
#include "ccTalkDevice.h"

#include <QList>
#include <QString>

#include <array>
#include <exception>
#include <functional>
#include <memory>

class QTimer;

/// The device's buffered events as they were read, kept for the device's whole life.
class TBillEventList {
public:
    void Add(quint8 counter, quint8 resultA, quint8 resultB);
    int Count() const { return int(m_events.size()); }
    /// 0-based; outside the list raises ERangeError.
    TBillEvent Get(int index) const;
    /// All zero when empty.
    TBillEvent Last() const;
    /// The counter of the last read, 0 before any.
    quint8 LastCounter() const { return m_counter; }
    /// The device's counter without an event (it started again from 0).
    void SetLastCounter(quint8 counter) { m_counter = counter; }
    void Clear();

private:
    QList<TBillEvent> m_events;
    quint8 m_counter = 0;
};

struct TMD100PayoutItem {
    quint8 Storage = 0; ///< entry 18..20
    qint32 Value = 0;   ///< nominal
    QString Currency;
    quint16 Count = 0;  ///< notes to take
};
namespace md100 {
/// The MD100's payout plan; named as the NV200's plan but a type of its own.
using TxPayoutList = QList<TMD100PayoutItem>;
} // namespace md100

/// The device's 21 channel entries, numbered 1 to 21.
class TBillInfoList {
public:
    int EntryCount() const { return md100::kEntries; }
    /// An entry outside 1..21 raises ERangeError.
    TBillInfo Get(int entry) const;
    /// Stores the whole entry and writes its log line.
    void Put(int entry, const TBillInfo &info);
    /// Stores the count alone, without a log line.
    void SetCount(int entry, quint16 count);
    /// The lowest note channel (1..16) with that nominal, -1 when none; the country is not compared.
    int IndexOfNominal(int nominal) const;
    /// The smallest nominal among the storages holding notes, 0 when all are empty.
    int MinStoredNominal() const;
    /// The payout plan for Amount from SS1..SS3: largest nominal first, equal
    /// nominals in storage order; gives the part the stored notes cannot pay.
    int Plan(int amount, md100::TxPayoutList &list) const;

private:
    std::array<TBillInfo, md100::kEntries> m_entries{};
};

/// A note reported paid (kind 9) or moved to the cashbox while unloading (kind 10).
struct TMD100NoteReport {
    qint32 Amount = 0; ///< the note's nominal, or the total of the final report
    QString Currency;
    bool Final = false;
};

/// A note that reached the cashbox or a storage.
struct TMD100RoutedNote {
    quint8 Channel = 0;  ///< 1..21, 0 when the event named none
    quint8 Position = 0; ///< 0 the cashbox, 18..20 a storage
    TBillInfo Info;      ///< the channel's entry; empty for channel 0
};

class TMD100Dispenser : public TccTalkCustomDevice {
public:
    /// Kinds of the device queue beyond the generic ones.
    enum : quint8 {
        kindNoteDispensed = 9,
        kindNoteStacked = 10,
        kindRunPrograms = 128,
        kindProgramDone = 129,
        kindProgramFailed = 130,
    };
    static constexpr int kPollMs = 200;
    static constexpr int kKeeperMs = 30000;
    static constexpr int kWaitMs = 30000;
    /// Initialisation attempts before it gives up (numbered 0 to 5).
    static constexpr int kLastInitAttempt = 5;

    TMD100Dispenser();
    ~TMD100Dispenser() override;

    using TNoteRoutedEvent = std::function<void(TMD100Dispenser *sender, const TMD100RoutedNote &note)>;
    using TNoteReportEvent = std::function<void(TMD100Dispenser *sender, const TMD100NoteReport &report)>;
    using TProgramDoneEvent = std::function<void(TMD100Dispenser *sender, quint16 program, qint32 a, qint32 b)>;
    /// A note of that nominal was announced in escrow (validator role's money rule).
    using TNoteEscrowEvent = std::function<void(TMD100Dispenser *sender, quint8 channel, const TBillInfo &info)>;
    /// Whole units of the running payout: Sent asked of the device so far, Confirmed reported paid.
    using TPayoutProgressEvent = std::function<void(TMD100Dispenser *sender, qint32 sent, qint32 confirmed)>;

    TNoteRoutedEvent OnValidatorNoteRouted;
    TNoteRoutedEvent OnDispenserNoteRouted;
    TNoteReportEvent OnNoteDispensed;
    TNoteReportEvent OnNoteStacked;
    TProgramDoneEvent OnValidatorProgramDone;
    TProgramDoneEvent OnDispenserProgramDone;
    /// Raised at once while the events are read, before anything else is sent.
    TNoteEscrowEvent OnNoteEscrow;
    TNoteEscrowEvent OnNoteReturned;
    /// Raised at once, before each note command and as each paid note is seen.
    TPayoutProgressEvent OnPayoutProgress;

    TBillEventList Events;
    TBillInfoList Channels;

    bool EnabledRequested = false;
    bool Accepting = false;
    bool Initialised = false;
    bool DispenserRole = false;
    bool LoadMode = false;
    QString CurrencyCode;
    quint16 Running = 0;
    QString SerialNumberText;
    QString ProductCodeText;
    /// Pending fill sizes (channel entry, maximum) of SS1, SS2, SS3.
    std::array<std::pair<quint8, quint8>, 3> FillSizes{};
    /// The last initialisation program gave up after all its attempts.
    bool InitGaveUp = false;
    /// Note events the device held from before the program started: logged, not credited here.
    int StaleNotes = 0;
    /// Channel of the note the device routed last before this program started,
    /// 0 when a later note went into escrow or none was routed: the note of an
    /// earlier run whose fate the device can still tell.
    quint8 StaleNewestRouted = 0;

    /// How long each wait for device events lasts (tests shorten it).
    int WaitTimeoutMs = kWaitMs;
    void SetKeeperInterval(int ms);
    bool PollActive() const;

    // Requests of the MD100; each is dropped while a request is outstanding.
    void RequestStorageCounts();
    void MoveNotes(quint8 storage, quint8 count);
    void RequestCurrencyRevision();
    void RequestBillOperatingMode();
    void ModifyBillOperatingMode(bool useStacker, bool useEscrow, int mode);
    void RequestScalingFactor(const QString &country);
    void RequestBillId(quint8 entry);
    /// Raises EccTalkBillValidator for a nominal or maximum beyond four digits.
    void ModifyBillId(quint8 storage, const TBillInfo &info, int maximum);
    void ReadBufferedEvents();
    void RequestOptionFlags();
    void ModifyMasterInhibit(bool accept);
    void RequestInhibitStatus();
    void ModifyInhibitMask(quint32 mask);
    /// The request, then the next reply counts from 1 again.
    void Reset() override;

    /// Appends the program and wakes the executor; true. A number above 255 raises ERangeError.
    bool EnqueueProgram(quint16 program, qint32 a = 0, qint32 b = 0);
    int ProgramsQueued();
    /// Acceptance as the validator role asks for it (queues enable or disable when it changes).
    void SetEnabled(bool value);
    bool GetEnabled() const { return EnabledRequested; }
    /// Bits of the entries to accept (1..20; only those a storage recycles in load mode).
    quint32 AcceptMask(bool loadMode) const;
    /// Takes the six bytes (SS1 entry and maximum, SS2 ..., SS3 ...) and queues the change of fill sizes.
    void SetFillSizes(const std::array<std::pair<quint8, quint8>, 3> &sizes);

    bool WaitEvent(quint8 a, quint8 b, int timeoutMs);
    bool WaitBoth(quint8 a, quint8 b, quint8 a2, quint8 b2, int timeoutMs);
    bool WaitAny(quint8 a, quint8 b, quint8 a2, quint8 b2, int timeoutMs);
    bool WaitQuiet(int timeoutMs);

    /// Writes "[ccTalk validator] error: $xx" and raises OnDeviceError.
    void DeviceError(int code);

protected:
    bool ProcessReply(const TccTalkMessage &message) override;
    void QueueMessage(TExchangeMessageQueue *sender, TCustomExchangeMessage *msg) override;
    void ExchangeFailed(const QString &why, std::exception_ptr error) override;

private:
    friend void ReleaseMD100Device();
    friend void DeleteWhenUnwound(TMD100Dispenser *device);
    void Poll();
    void Keep();
    void Dispatch(TExchangeMessageQueue *sender, TCustomExchangeMessage *msg);
    void RunPrograms();
    void RunProgram(quint16 program, qint32 a, qint32 b);
    void HandleEvents(const TccTalkMessage &reply);
    void RouteNote(const TBillEvent &event);

    // Programs (MD100Programs.cpp).
    void ProgramInit(int attempt);
    void ProgramEnable(int loadMode);
    void ProgramDisable();
    void ProgramDispense(quint8 storage, int notes);
    void DispenseOne(quint8 storage, bool severalNotes);
    void ProgramPayout(int amount);
    void ProgramChangeFillSizes();
    void ProgramUnload(qint32 storage, qint32 notes);
    void ReadStaleEvents();
    void SetUpSS3();
    void ChangeMode(int mode);
    void ModifyFillSize(quint8 storage, quint8 channel, int maximum);
    void UnloadStorage(quint8 storage);
    /// Sends a request from a program: waits for the one outstanding, sends,
    /// waits for the answer; a time-out or an unreadable reply raises.
    void Request(const std::function<void()> &send);
    /// Sends without waiting for the answer (the next wait does).
    void RequestNoWait(const std::function<void()> &send);
    /// One pass of a wait: reads the events and waits for the answer.
    void WaitPass();
    /// Passes until Matched gives where the next wait starts (>= 0), or the time is up.
    bool WaitFor(const std::function<int()> &matched, int timeoutMs);
    /// Raises the failure recorded for the last request, if any.
    void ThrowExchangeFailure();
    void PostReport(quint8 kind, bool final, qint32 amount, const QString &currency);
    /// Stops what a program is doing when the device has been let go inside it.
    void CheckReleased() const;

    std::unique_ptr<QTimer> m_pollTimer;
    std::unique_ptr<QTimer> m_keeperTimer;
    TSimpleMessageQueue m_programs;
    /// Where the next wait starts looking: just after what the previous wait matched.
    int m_waitFrom = 0;
    /// The failure of the request in flight, for the program that waits for it.
    std::exception_ptr m_exchangeError;
    bool m_readingStale = false;
    /// Channel of the note announced in escrow and not yet routed, 0 when none.
    quint8 m_escrowChannel = 0;
    /// Executors on the stack; the device is freed only when none is.
    int m_executing = 0;
    /// The program executor is on the stack (a program runs or is about to).
    bool m_executorActive = false;
    bool m_released = false;
};

/// The one device of the run, made on first use; each call counts a user.
TMD100Dispenser *GetMD100Device();
/// One user less; the last frees the device (once no program runs in it).
void ReleaseMD100Device();
