#pragma once
// The ITL NV200 bill validator with or without its Smart Payout note
// recycler over eSSP: the recycler's commands, the note channels of the
// setup with their stored-note levels and routes, payout planning, and the
// device programs (INIT, ENABLE, DISABLE, PAYOUT, GET_INFO, EMPTY, REENABLE)
// that run one at a time from a queue on the main thread. One object serves
// both roles of the physical device, the validator adapter and the
// dispenser adapter, which share it by reference count. Amounts at this
// interface are whole currency units.
#include "NV200Setup.h"
#include "SSPCryptor.h"
#include "SSPDevice.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

struct TPayoutItem {
    qint32 Value = 0;
    QString Currency;
};
using TPayoutList = std::vector<TPayoutItem>;

/// One line of a payout plan.
struct TxPayoutItem {
    qint32 Value = 0;
    QString Currency;
    quint16 Count = 0;
};
using TxPayoutList = std::vector<TxPayoutItem>;

/// Why a payout or an empty ended short.
enum TNV200PayoutError : quint8 {
    peNone = 0,
    peNotEnoughValue = 1,   ///< the device: not enough value stored
    peCannotPayExact = 2,   ///< the device: the amount cannot be made up
    peDeviceBusy = 3,       ///< the device: busy
    peDeviceDisabled = 4,   ///< the device: payout unit disabled
    peRefused = 5,          ///< the device refused the command otherwise
    peNoAnswer = 6,         ///< the command got no answer
    peJammed = 7,           ///< the device reported a jam
    peStopped = 8,          ///< the device stopped: time-out, halt or error during payout
    peTimeLimit = 9,        ///< no end within the time limit
    pePortClosed = 10,      ///< the port closed
    peNothingToPay = 11,    ///< the stored notes make up none of the amount
    peProgramFailed = 12,   ///< the program raised
    peNotStored = 13,       ///< the payout could not be stored before it went out: not sent
};
/// The operator's text of an error.
QString NV200PayoutErrorText(quint8 code);

/// Progress of a payout or an empty.
struct TPayoutEventArgs {
    TPayoutItem Item;        ///< the total moved so far (whole units) and its currency
    bool Final = false;      ///< the operation has ended; Item is its final total
    qint32 Delta = 0;        ///< moved since the previous progress event (not on the final one)
    qint32 Requested = 0;    ///< of a final event: the amount asked for
    quint8 Error = peNone;   ///< of a final event: why it ended short
};

/// A note that went into the cashbox or the recycler.
struct TNoteAcceptedArgs {
    TNV200ChannelInfo Channel;
    bool Stored = false;     ///< true: into the recycler; false: to the stacker (cashbox)
};

/// Bookkeeping of one payout or empty.
class TPayoutIntermediateData {
public:
    TxPayoutList Plan;
    qint32 Paid = 0;
    qint32 Requested = 0;
    QDateTime StartTime;     ///< null when no operation has started
    QDateTime EndTime;       ///< null while it runs
    quint8 Error = peNone;

    void Reset();
    /// Raises ESSPDevice "Payout already active" when one runs.
    void Start(const TxPayoutList &plan);
    void Finish();
    bool IsActive() const;
    /// The new total; the growth since the last one (never negative).
    qint32 Advance(qint32 total);
    qint32 Update(const TPayoutList &list);
};

class TNV200Device : public TSSPCustomDevice {
public:
    /// Program codes; DONE carries the finished one.
    enum : quint16 {
        prInit = 0x21,
        prEnable = 0x22,
        prDisable = 0x23,
        prPayout = 0x24,
        prGetInfo = 0x25,
        prEmpty = 0x26,
        prReenable = 0x27,
        prDone = 0x80,
    };
    static constexpr int kWatchdogMs = 30000;

    /// The shared device, created on first use; each call takes one reference.
    static std::shared_ptr<TNV200Device> AcquireDevice();

    explicit TNV200Device(const TSSPFixedKey &fixedKey = {});
    ~TNV200Device() override;

    TNV200SetupInfo Setup;
    TSSPCryptor Cryptor;
    TPayoutIntermediateData PayoutData;
    QString Currency = QStringLiteral("RUB");
    bool PayoutMode = false;
    bool UseEncryption = false;
    /// The channel of the last credited note, -1 for none.
    int PendingChannel = -1;
    /// The operator loads the recycler: notes are stored and credit no player.
    bool LoadMode = false;

    // Time limits of the waiting programs (tests shorten them).
    int PayoutBaseMs = 30000;
    int PayoutPerNoteMs = 5000;
    int EmptyBaseMs = 30000;
    int EmptyPerNoteMs = 3000;

    // Listeners (the adapters).
    std::function<void(TNV200Device *sender, const TNoteAcceptedArgs &args)> OnValidatorNote;
    std::function<void(TNV200Device *sender, const TNoteAcceptedArgs &args)> OnDispenserNote;
    /// A note is held for reading with its channel known, before it can be stacked.
    std::function<void(TNV200Device *sender, const TNV200ChannelInfo &channel)> OnNoteEscrow;
    /// A note announced through OnNoteEscrow went back to the player.
    std::function<void(TNV200Device *sender, const TNV200ChannelInfo &channel)> OnNoteReturned;
    /// A poll reply has been read, its events raised.
    std::function<void(TNV200Device *sender)> OnPolled;
    /// The payout request is about to go out, asking for Planned.
    std::function<void(TNV200Device *sender, qint32 planned)> OnPayoutCommand;
    std::function<void(TNV200Device *sender, const TPayoutEventArgs &args)> OnPayoutProgress;
    std::function<void(TNV200Device *sender, const TPayoutEventArgs &args)> OnEmptyProgress;
    std::function<void(TNV200Device *sender, quint16 program)> OnValidatorProgramDone;
    std::function<void(TNV200Device *sender, quint16 program)> OnDispenserProgramDone;

    bool GetEnabled() const { return m_enabled; }
    /// Queues ENABLE or DISABLE once INIT has ended; ignored before.
    void SetEnabled(bool value);
    bool Initialised() const { return m_initialised; }
    /// The last poll reply left a note on its way through the validator.
    bool NoteInTransport() const { return m_inTransport; }
    /// The last EMPTY moved every stored note (the device said so).
    bool EmptyCompleted() const { return m_emptyCompleted; }
    /// The program under way, 0 for none.
    quint16 Running() const { return m_running; }
    /// A program waits in the queue.
    bool ProgramsWaiting();

    /// Channel bits of the accepted currency (only those to recycle when LoadOnly).
    quint16 InhibitMask(bool loadOnly) const;
    /// Index of the channel with that number, -1 when none.
    int FindChannel(int number) const;
    /// Smallest value with notes stored; 0 when none.
    static qint32 MinAvailableValue(const TNV200SetupInfo &setup);
    /// The plan for Amount from the stored notes, largest value first; the part it cannot pay.
    static qint32 PlanPayout(const TNV200SetupInfo &setup, qint32 amount, TxPayoutList &plan);
    /// The data of the payout request for a plan (9 bytes per line and two more).
    static QByteArray PayoutRequestData(const TxPayoutList &plan);

    /// Queues a program unless the same one runs or waits last; true when queued.
    virtual bool RunProgram(quint16 program, qint32 param1 = 0, qint32 param2 = 0);
    static QString ProgramName(quint16 program);

    // Commands (each one exchange; the ...Now forms wait for it).
    int Disable();
    int Enable();
    /// The note held for reading goes back to the player.
    int RejectNote();
    int DisablePayoutDevice();
    int EnablePayoutDevice();
    int SetupRequest();
    int SetInhibits(quint16 mask);
    int GetDenominationLevel(qint32 value, const QString &currency);
    int GetDenominationRoute(qint32 value, const QString &currency);
    int SetDenominationRoute(qint32 value, const QString &currency, quint8 route);
    int GetMinimumPayout(const QString &currency);
    int PayoutByDenomination(const TxPayoutList &plan);
    int SmartEmpty();
    int ConfigureBezel(quint8 red, quint8 green, quint8 blue, bool volatileSetting);
    int GetChannelLevel(int index);
    int GetChannelRoute(int index);
    int SetChannelRoute(int index, quint8 route);

protected:
    int HandleReply(const TSSPMessage &reply) override;
    void ParsePoll(const QByteArray &data) override;
    void PollEvent(quint8 code, const QByteArray &data) override;
    void PollTick() override;
    void QueueMessage(TExchangeMessageQueue *sender, TCustomExchangeMessage *msg) override;

private:
    /// The device value of a whole-unit amount and the currency, as the level and route commands take them.
    QByteArray DenominationData(qint32 value, const QString &currency) const;
    void NoteEvent(const TNoteAcceptedArgs &args);
    void PayoutProgress(const TPayoutEventArgs &args);
    void EmptyProgress(const TPayoutEventArgs &args);
    /// The first record of an amount event (count byte, 4-byte value in hundredths, country).
    static bool ReadAmount(const QByteArray &data, TPayoutItem &item);
    /// The device reports a new total of the operation under way.
    void Progress(const TPayoutItem &item);
    /// The device ended the operation under way (Error peNone: as asked).
    void PayoutStopped(quint8 code, const QByteArray &data, quint8 error);
    void Watchdog();

    // Programs (NV200Programs.cpp).
    void ExecuteProgram(TExchangeMessageQueue *sender, TCustomExchangeMessage *msg);
    void ProgramInit();
    void ProgramEnable(bool loadFlag);
    void ProgramDisable();
    void ProgramPayout(qint32 amount);
    void ProgramGetInfo();
    void ProgramEmpty();
    void ProgramReenable();
    void KeyExchange();
    void ApplyRoutes();
    /// Ends the payout or empty under way, once, with the total moved and why it ended.
    void EndOperation(quint8 error);
    /// Leaves the operation under way, ending it as failed when nothing ended it.
    void CloseOperation() noexcept;

    std::unique_ptr<TExchangeMessageQueue> m_programQueue;
    std::unique_ptr<QTimer> m_watchdog;
    bool m_enabled = false;
    bool m_initialised = false;
    quint16 m_running = 0;
    /// A program that waits for the device's events lets the poll run.
    bool m_pollInProgram = false;
    bool m_payoutDeviceOn = false;
    qint32 m_queriedValue = 0;
    /// The channel of the note announced in escrow, 0 for none.
    int m_escrowChannel = 0;
    /// The notes still to be counted per value in the payout or empty under
    /// way, to split a progress step that moved more than one note.
    std::vector<std::pair<qint32, int>> m_notesLeft;
    /// Splits Delta into notes of the values left, largest first; empty when they cannot make it up.
    std::vector<qint32> SplitIntoNotes(qint32 delta);
    enum TOperation { opNone, opPayout, opEmpty };
    /// What the amounts of the device's events belong to.
    TOperation m_operation = opNone;
    /// INIT found no device; the watchdog tries again.
    bool m_initFailed = false;
    bool m_emptyCompleted = false;
    bool m_inTransport = false;
};
