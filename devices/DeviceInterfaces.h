#pragma once
// What the kiosk office knows of its cash devices: the abstract bill validator
// with its cashbox counter, and the abstract note dispenser with its cassette
// counters and their persistence hook. Amounts here are whole currency units
// (note nominals); the office converts to kopecks.
#include "Exceptions.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <memory>

TERVANE_EXCEPTION(EBillValidator, Exception)
TERVANE_EXCEPTION(EDispenser, Exception)

// ---------------------------------------------------------------------------
// Bill validator

/// Cashbox counter. Its own store is the 14-byte file "billstat.bin" with a
/// ".bak" copy; the office replaces Load and Save with its database.
class TBillStat {
public:
    /// FileName := executable folder + "billstat.bin". Nothing is loaded yet:
    /// a subclass's Load cannot run from a base constructor, so callers use Create.
    TBillStat();
    explicit TBillStat(const QString &fileName);
    virtual ~TBillStat() = default;

    /// A counter on FileName (the default file when empty), loaded.
    /// Raises when both the file and its ".bak" copy are unusable.
    static std::unique_ptr<TBillStat> Create(const QString &fileName = {});

    QString FileName;
    qint32 Sum = 0;        ///< nominals of the notes in the cashbox
    quint16 Count = 0;     ///< notes in the cashbox
    quint16 MaxCount = 200;
    qint32 SumLimit = 0;   ///< 0 = no limit; never negative

    virtual void Load();
    virtual void Save();

    /// Counts a stacked note. A failed save keeps the note counted in memory,
    /// logs, and leaves the counter pending; the next save writes it. False
    /// when the save failed.
    bool AddBill(quint16 nominal);
    /// Empties the counter after a collection, then saves.
    void Clear();
    /// Saves once more when a save of a counted note failed; true when nothing is pending.
    bool SavePending();
    bool Pending() const { return m_pending; }

    /// The cashbox has room: Count < MaxCount and, with a limit, Sum < SumLimit.
    bool CanAccept() const;

    /// The 14 bytes of the file for the current counters, check word included.
    QByteArray ToBytes() const;
    /// The backup name: FileName with its extension replaced by ".bak".
    QString BackupName() const;

private:
    void LoadFrom(const QString &name);
    bool m_pending = false;
};

/// Identification of a validator, as GetIdentification fills it.
struct TBillValidatorIdent {
    QString PartNumber;    ///< at most 15 characters
    QString SerialNumber;  ///< at most 12 characters
    quint64 AssetNumber = 0;
};

class TCustomBillValidator;
/// A note went into the cashbox; no sender, only the nominal.
using TBillStackedEvent = std::function<void(quint16 nominal)>;
/// A note in escrow is about to be stacked, or an escrowed note went back.
using TBillEscrowEvent = std::function<void(quint16 nominal)>;
using TValidatorNotifyEvent = std::function<void(TCustomBillValidator *sender)>;

/// A bill validator. Its events run on the thread that owns the object (the
/// main thread for every driver). A driver counts a note in Stat (and, when
/// the cashbox is then full, switches acceptance off) around OnBillStacked;
/// it may do so after the handler has returned.
///
/// The money rule every driver keeps: no note reaches the cashbox without a
/// stored row. The handlers store before they return, so a driver raises
///  - OnBillEscrow before the command that stacks an escrowed note goes out
///    (devices that stack on their own: as soon as the note is reported in
///    escrow, before the next request); a handler that cannot store throws,
///    and the driver then gives the note back instead of stacking it;
///  - OnBillStacked before the device's "stacked" report is acknowledged or
///    the next request goes out, once per note (a report the device repeats
///    is acknowledged again, not raised again);
///  - OnBillReturned when a note it announced through OnBillEscrow came back
///    to the player or was rejected instead (nominal 0 when not known).
/// The handlers only store: they never call back into the device, so a
/// driver may raise them from inside its exchange.
/// A driver never resets a device whose state shows a note in transport.
/// When it opens a device that may still hold a note of an earlier run, it
/// asks the device before the first reset, with InStartCheck() true: a note
/// still reported stacked is raised as OnBillStacked, one in escrow is given
/// back and raised as OnBillReturned, one in transport is waited for.
/// OnIdentified comes after that check.
class TCustomBillValidator {
public:
    /// The driver's constructor form: Stat is owned (a null Stat gets a file-backed one).
    explicit TCustomBillValidator(std::unique_ptr<TBillStat> stat);
    /// Drivers save and free Stat in their own destructors, after their own resources.
    virtual ~TCustomBillValidator();
    TCustomBillValidator(const TCustomBillValidator &) = delete;
    TCustomBillValidator &operator=(const TCustomBillValidator &) = delete;

    std::unique_ptr<TBillStat> Stat;
    TBillStackedEvent OnBillStacked;
    TValidatorNotifyEvent OnIdentified;
    TBillEscrowEvent OnBillEscrow;
    TBillEscrowEvent OnBillReturned;

    virtual bool GetEnabled() = 0;
    virtual void SetEnabled(bool value) = 0;
    /// Several lines separated by line feeds.
    virtual QString GetIdentificationText() = 0;
    /// The cashbox is out and its removal counts as a fault.
    virtual bool GetCassetteRemoved() = 0;
    virtual int GetComPort() = 0;
    /// Set before Open.
    virtual void SetComPort(int value) = 0;
    virtual QString GetCurrency() = 0;
    /// Restricts acceptance to notes of this code (at most 255 characters).
    virtual void SetCurrency(const QString &code) = 0;
    virtual bool GetHandleCassetteOut() = 0;
    virtual void SetHandleCassetteOut(bool value) = 0;
    virtual TBillStackedEvent GetOnBillStacked();
    virtual void SetOnBillStacked(TBillStackedEvent value);
    /// The driver's own state code.
    virtual quint16 GetState() = 0;
    virtual quint8 GetSubState() = 0;
    virtual TValidatorNotifyEvent GetOnIdentified();
    virtual void SetOnIdentified(TValidatorNotifyEvent value);
    virtual TBillValidatorIdent GetIdentification() = 0;
    virtual QString GetModelName() = 0;
    /// Opens the port and starts the device's initialisation; true when the port is open.
    virtual bool Open() = 0;
    /// Waits for a pending exchange and switches acceptance off; false when the device is not ready.
    virtual bool Disable() = 0;
    /// The cashbox has room (TBillStat::CanAccept).
    virtual bool CanAccept() = 0;
    /// Short status for the operator's screens.
    virtual QString GetStatusText() = 0;
    /// The driver is checking what the device held when it was opened, before
    /// its first reset: note events raised now concern a note of an earlier run.
    bool InStartCheck() const { return m_inStartCheck; }

protected:
    void SetInStartCheck(bool value) { m_inStartCheck = value; }
    void DoBillStacked(quint16 nominal);
    void DoIdentified();
    void DoBillEscrow(quint16 nominal);
    void DoBillReturned(quint16 nominal);

private:
    bool m_inStartCheck = false;
};

// ---------------------------------------------------------------------------
// Dispenser

/// Counters of one cassette; additions wrap at 16 bits.
class TCassetteStat {
public:
    quint16 Nominal = 0;   ///< 0 = cassette not set up
    quint16 Loaded = 0;
    quint16 Rejected = 0;
    quint16 Dispensed = 0;
    quint16 Requested = 0;
    quint16 MaxCount = 0;  ///< capacity set by the operator (recyclers)

    /// Loaded - Dispensed - Rejected, 0 when that is not positive.
    int GetAvailable() const;
    void AddCounts(quint16 requested, quint16 dispensed, quint16 rejected);
    void AddLoaded(quint16 n);
    /// Keeps MaxCount.
    void Reset(quint16 nominal, quint16 loaded);
    void ResetWithMax(quint16 nominal, quint16 loaded, quint16 maxCount);
    void SetCounters(quint16 nominal, quint16 loaded, quint16 requested, quint16 dispensed,
                     quint16 rejected, quint16 maxCount);
};

/// Cassettes 0 to 3; entries beyond the model's cassette count are null. Not owned.
using TCassetteArray = std::array<TCassetteStat *, 4>;

class TCustomDispenser;

/// Persistence hook of the cassette counters; the plain store keeps nothing.
class TDispenserStatStorage {
public:
    explicit TDispenserStatStorage(TCustomDispenser *dispenser = nullptr);
    virtual ~TDispenserStatStorage() = default;

    TCustomDispenser *Dispenser = nullptr; ///< the owning dispenser, not owned

    /// Receives the owner's cassettes on Load.
    virtual void LoadCassettes(TCassetteArray &cassettes);
    virtual void SaveCassettes();
    /// Hands the owner's cassettes to LoadCassettes.
    virtual void Load();
    virtual void Save();
};

/// Makes a store for a new dispenser (the class-reference form of construction).
using TDispenserStatStorageClass =
    std::function<std::unique_ptr<TDispenserStatStorage>(TCustomDispenser *owner)>;

/// The meaning of both bytes is the driver's; ErrorText names the code.
using TDispenserErrorEvent =
    std::function<void(TCustomDispenser *sender, quint8 command, quint8 errorCode)>;
using TDispensedEvent = std::function<void(TCustomDispenser *sender, qint32 amount)>;
/// Progress of the running payout, in whole units counted from its Dispense
/// call: Confirmed is what the device has reported paid; Sent - Confirmed is
/// what the command in flight asks for (given to the device, not answered).
using TPayoutProgressEvent =
    std::function<void(TCustomDispenser *sender, qint32 sent, qint32 confirmed)>;

/// CanDispense reasons.
enum : int {
    cdPossible = 0,
    cdNotEnoughNotes = 2,
    cdDeviceFault = 3,
    cdNotReady = 4,
    cdCassetteNotSupported = 5,
    cdBlocked = 8,
};

/// A note dispenser. Payout results and faults arrive later through
/// OnDispensed and OnError.
///
/// The money rule every driver keeps: nothing is booked as paid beyond what
/// the device confirmed. OnPayoutProgress is raised before each payout command
/// goes out (Sent = Confirmed + what it asks) and as each reply that reports
/// notes paid is read, before it is acknowledged (Confirmed grown by what the
/// reply reports paid, Sent = Confirmed: the device has said what it did). A
/// command the device refused or never acknowledged is taken back the same
/// way before OnError. Its handler stores the figures before it returns, so
/// that a restart books Confirmed as paid and holds Sent - Confirmed as
/// uncertain; a handler that cannot store throws, and the driver then does not
/// send that command (Dispense answers a negative code, a later step ends the
/// payout with OnDispensed of what was confirmed). OnDispensed reports Confirmed.
class TCustomDispenser {
public:
    /// The factory's form: Storage is owned and its Dispenser set to this
    /// object; a null storage gives a plain one. A family builds its cassettes
    /// in its own constructor and then calls LoadStat.
    explicit TCustomDispenser(std::unique_ptr<TDispenserStatStorage> storage);
    /// The same with a store made by StorageClass for this object.
    explicit TCustomDispenser(const TDispenserStatStorageClass &storageClass);
    /// A family's destructor calls ReleaseStorage first: the store's Save
    /// reads the family's cassettes, which are gone by the time this runs.
    virtual ~TCustomDispenser();
    TCustomDispenser(const TCustomDispenser &) = delete;
    TCustomDispenser &operator=(const TCustomDispenser &) = delete;

    std::unique_ptr<TDispenserStatStorage> Storage;
    TDispenserErrorEvent OnError;
    TDispensedEvent OnDispensed;
    TPayoutProgressEvent OnPayoutProgress;

    virtual bool GetOpen() = 0;
    virtual void SetOpen(bool value) = 0;
    virtual int GetComPort() = 0;
    virtual void SetComPort(int value) = 0;
    virtual bool GetExitSensorProtection() = 0;
    virtual void SetExitSensorProtection(bool value) = 0;
    /// Cassettes of the model.
    virtual quint8 GetCassetteCount() = 0;
    /// Index 0 to 3; null beyond the model's cassettes.
    virtual TCassetteStat *GetCassette(quint8 index) = 0;
    virtual void SaveStat();
    virtual void LoadStat();
    virtual TCassetteArray GetCassettes() = 0;
    /// GetCassetteCount - 1; raises EDispenser when the class reports no cassettes.
    virtual quint8 GetLastCassetteIndex();
    virtual QString GetVersionText() = 0;
    virtual bool GetBlocked() = 0;
    virtual QString GetModelName() = 0;
    virtual void DoDispensed(int amount);
    virtual void OpenPort() = 0;
    virtual void ClosePort() = 0;
    /// Starts a payout; the result arrives through OnDispensed or OnError.
    virtual int Dispense(int amount) = 0;
    /// A reason code (cdPossible ...); on cdPossible Amount is lowered to what can be paid.
    virtual int CanDispense(int &amount) = 0;
    virtual int Reset() = 0;
    /// Cassette loaded: Reset (Nominal, Count) on it, then SaveStat.
    virtual void SetCassette(quint8 index, quint16 nominal, quint16 count);
    virtual void SetCassetteWithMax(quint8 index, quint16 nominal, quint16 count, quint16 maxCount);
    virtual void Block() = 0;
    /// Smallest nominal among the cassettes with notes left; 0 when none.
    virtual int GetMinNominal();
    /// Sum over the cassettes of notes left x nominal.
    virtual int GetAvailableSum();
    virtual bool CanEmpty() = 0;
    virtual void StartLoading();
    virtual void StopLoading();
    virtual void Empty();
    virtual bool IsBusy();
    virtual bool HasTotalCapacity();
    virtual bool HasCassetteCapacity();
    virtual int GetTotalCapacity();
    virtual int GetCassetteCapacity(quint8 index);
    virtual QString ErrorText(quint8 code) = 0;

protected:
    /// Saves the statistics and frees the store; safe to call more than once.
    void ReleaseStorage();
    void DoPayoutProgress(qint32 sent, qint32 confirmed);
};
