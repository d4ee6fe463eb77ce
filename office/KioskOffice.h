#pragma once
// The one business object of the kiosk program: it owns the options, the
// server link, the local database, the bill acceptor and the dispenser, the
// receipt printer and the uploader; it keeps the terminal's and the player's
// sessions and the status machine; it turns every event of the link into
// changes of its own state and of the database and hands them on to the
// screens through its events. Main thread only: every operation and every
// event runs there, and nothing here takes a lock.
//
// Money is stored before it is sent: every note has its row before the
// validator is told to stack it (see BillNoteStore.h), and every command to
// the dispenser is journalled before it goes out (see PayoutJournal.h). What
// the kiosk cannot know, it keeps as uncertain for an operator to settle.
#include "DataBaseRecords.h"
#include "KioskCfg.h"
#include "KioskOfficeException.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QTimer;
class TDeferredCommands;
class TWindowsLockdown;
struct TIncassationAck;
struct TUploadJob;
class TBillNoteStore;
class TPayoutJournal;
class TCustomBillValidator;
class TCustomDispenser;
class TDataBaseMan;
class TDataUploader;
class TIOManager;
class TKioskPrinter;
class TLog;
struct TUserInfoReply;

enum TKioskStatus : int {
    ksOffline = 0,
    ksIdle = 1,
    ksBilling = 2,
    ksWaitDispense = 3,
    ksDispensing = 4,
    ksWaitPinPayoOut = 5,
};

/// "ksIdle" and the like.
QString KioskStatusName(TKioskStatus status);

/// Where an office finds its files. The kiosk uses the defaults (everything
/// beside the executable); tests and tools place them elsewhere.
struct TKioskOfficePlace {
    /// The INI file; empty: the executable's name with ".ini".
    QString IniFile;
    /// The folder of data/ and share/ of the database; empty: the executable's folder.
    QString DataBaseDir;
    /// The link's secrets file; empty: its default beside the executable.
    QString SecretsFile;
};

class TKioskOffice : public QObject {
    Q_OBJECT
public:
    static inline const QString NoMac = QStringLiteral("mac not found");
    static constexpr quint8 ClientKind = 5;
    /// Longest service login and password the option row can hold.
    static constexpr int SystemLoginLength = TKioskDBOptions::SystemLoginLength;
    static constexpr int SystemPasswordLength = 20;

    /// Builds everything in order; a database that cannot be opened raises its
    /// exception, a device that cannot be made is only absent.
    TKioskOffice(bool autoReconnect, bool useLog, const TKioskOfficePlace &place = {});
    ~TKioskOffice() override;

    // ---- state read by the screens (amounts in kopecks); only the office's
    // own operations change it, so that its events are never skipped
    const QString &Login() const { return m_login; }
    const QString &Password() const { return m_password; }
    qint32 Balance() const { return m_balance; }
    bool UserAuthorized() const { return m_userAuthorized; }
    qint32 UserId() const { return m_userId; }
    /// 1: log the player out when a payout leaves the balance at 0 or below.
    quint8 AutoLogout() const { return m_autoLogout; }
    qint32 PaymentSum() const { return m_paymentSum; }
    qint32 LastUserId() const { return m_lastUserId; }
    const QDateTime &LogoutTime() const { return m_logoutTime; }
    TKioskStatus Status() const { return m_status; }
    bool AutoReconnect() const { return m_autoReconnect; }
    const QString &TerminalId() const { return m_terminalId; }
    const QString &StateText() const { return m_stateText; }

    // ---- what the office owns; each lives as long as the office, a device may be absent (null)
    const TKioskOptions *Options() const { return m_options.get(); }
    TIOManager *IOManager() const { return m_ioManager.get(); }
    TDataBaseMan *DataBase() const { return m_dataBase.get(); }
    TCustomBillValidator *BillAcceptor() const { return m_billAcceptor.get(); }
    TCustomDispenser *Dispenser() const { return m_dispenser.get(); }
    TKioskPrinter *Printer() const { return m_printer.get(); }
    TDataUploader *Uploader() const { return m_uploader.get(); }
    const QTimer *ReconnectTimer() const { return m_reconnectTimer; }
    /// The day log, or an own memory log when there is none (null without UseLog).
    TLog *Log() const { return m_log; }

    // ---- events (an unassigned one is not called)
    std::function<void(quint8 code, quint8 success, const QString &text)> OnServerEvent;
    std::function<void(TKioskOffice *sender)> OnConnected;
    std::function<void(TKioskOffice *sender)> OnTerminalLoggedIn;
    std::function<void(TKioskOffice *sender)> OnConnectionLost;
    std::function<void(qint32 requested, qint32 paid)> OnPayOutDone;
    std::function<void(qint32 amount)> OnBillAccepted;
    std::function<void(TKioskStatus status)> OnStatusChange;
    std::function<void(int code, int unpaid)> OnDispenseError;
    std::function<void(TKioskOffice *sender)> OnLogout;
    std::function<void(const TLocalBillOrder &order)> OnBillOrder;
    std::function<void(const TLocalPayOrder &order)> OnPayOrder;
    std::function<void(const TLocalPinPayOutOrder &order)> OnPinPayOutOrder;
    std::function<void(const QByteArray &reply)> OnPinCodeReply;
    std::function<void(TKioskOffice *sender)> OnDeferredNotify;
    std::function<void(quint8 required)> OnWindowsLockRequired;
    /// A message the operator or player must see before anything else (the
    /// screens show it modally).
    std::function<void(const QString &text)> OnModalMessage;

    // ---- terminal session
    void Connect();
    void AuthorizeTerminal();
    bool IsConnected() const;
    bool IsTerminalAuthorized() const;
    void SetStatus(TKioskStatus status);
    void StatusName(QString &text) const;

    // ---- player session
    void UserLogin(const QString &login, const QString &password);
    void Logout();
    void RequestBalance();
    bool ChargeService(quint16 amount);
    bool ChargeWebTime(quint8 minutes);
    void RegisterUser(const QString &login, const QString &email);
    void RegisterByPhone(const QString &phone);
    void RequestPinCode(qint32 value);
    /// 0 sent; 1 when the terminal has no identity to register with.
    int SelfRegister(const QString &login, const QString &password, const QString &comment);

    // ---- service login against the option row
    bool CheckSystemLogin(const QString &login);
    bool CheckSystemCredentials(const QString &login, const QString &password);
    /// 0 done; -1 the old value does not match; -2 saving failed (the stored
    /// row is reloaded); -3 the new value is longer than the row can hold.
    qint32 ChangeSystemLogin(const QString &oldLogin, const QString &newLogin);
    qint32 ChangeSystemPassword(const QString &oldPassword, const QString &newPassword);
    void ReloadOptions();
    void SaveOptions();

    // ---- money in
    /// 1 when the acceptor is on and the status is ksBilling, else 0.
    int OpenPayment();
    /// -2 without a bill acceptor, else 0.
    int ClosePayment(int unused = 0);
    /// The validator is about to stack a note: its row, with the player it
    /// belongs to, is stored first. Raises when it cannot be stored (the
    /// validator then gives the note back).
    void BillEscrow(quint16 nominal);
    /// The note reached the cashbox: its row is marked so before the handler
    /// returns; the rest (the order, the screens) follows from the event loop.
    void BillStacked(quint16 nominal);
    /// An escrowed note went back to the player.
    void BillReturned(quint16 nominal);
    void CreateBillOrder(qint32 amount, qint32 userId);
    void SendBillOrder(const TLocalBillOrder &order);
    void BankBalance(qint64 balance);
    /// Sends again everything the server has not settled.
    void ResendPendingOrders();

    // ---- link events (public so the link's owner can route them; tests call them too)
    void DoServerEvent(quint8 code, quint8 success, const QString &text);
    void LinkDisconnected();
    void UserInfo(const TUserInfoReply &reply);

    // ---- money out (KioskOfficePayout.cpp)
    /// The payout in progress: ID 0 until the first payout of the run ends, -1 between payouts.
    const TLocalPayOrder &CurrentPayOrder() const { return m_currentPayOrder; }
    /// Reason codes of CanPayOut besides the dispenser's.
    static constexpr int ReasonOverBalance = 16;
    static constexpr int ReasonNoPlayer = 17;
    static constexpr int ReasonOverLimit = 18;
    static constexpr int ReasonPayoutRunning = 19;
    /// Nothing to pay: the amount is 0, or below the smallest note the dispenser can pay.
    static constexpr int ReasonBelowSmallestNote = 20;
    /// On true Amount may have been lowered to what can be paid (a multiple of 100).
    bool CanPayOut(qint32 &amount, int &reason);
    static void PayOutReasonText(int reason, QString &text);
    void StartPayOut(qint32 amount);
    void DispenseNotes(int units);
    void DispenserDispensed(TCustomDispenser *sender, qint32 units);
    void DispenserError(TCustomDispenser *sender, quint8 command, quint8 code);
    /// The dispenser's progress in whole units: stored before the handler
    /// returns, raising when it cannot be (the command is then not sent).
    void DispenserProgress(TCustomDispenser *sender, qint32 sent, qint32 confirmed);
    void BlockDispenser();
    void SendPayOrder(const TLocalPayOrder &order);
    void CreatePinPayOutOrder(const QString &phone);
    void SendPinPayOutOrder(const TLocalPinPayOutOrder &order);
    /// A cash payout is waiting for its permission or being paid, whatever the link did meanwhile.
    bool PayoutRunning() const { return m_payoutPhase != TPayoutPhase::None; }

    // ---- money whose fate is not known (for the operator's screens)
    /// Uncertain notes and payouts, notes first, each oldest first.
    QList<TUncertainOutcome> UncertainOutcomes();
    /// The operator has looked: the note is in the cashbox (it is credited to
    /// its player and counted) or it is not. False when there is no such note.
    bool SettleUncertainNote(qint32 id, bool inCashbox);
    /// The operator has counted the cassettes: Paid kopecks (0 up to the
    /// amount in question) left the dispenser, and are reported to the server
    /// as paid. False when there is no such payout or Paid is out of range.
    bool SettleUncertainPayout(qint32 id, qint32 paid);
    /// Payouts are refused (reason 8) while an uncertain payout waits for an
    /// operator to check the dispenser.
    bool DispenserHeld() const { return m_uncertainPayouts > 0; }

    // ---- collections, alerts and status reports (KioskOfficeIncassation.cpp)
    void ClearBillAcceptor(TIncassationRecord &record);
    void LoadCassette(quint8 index, quint16 value, TIncassationRecord &record, quint16 count);
    /// Stores the collection with its counter resets and reports it; the row id.
    qint32 AddIncassation(TIncassationRecord &record);
    void IncassationAck(const TIncassationAck &ack);
    void SendFillAlerts();
    void SendDeviceStatus();
    void BillAcceptorIdentified(TCustomBillValidator *sender);
    /// The last device status record sent, without its time of sending.
    const QByteArray &LastDeviceStatus() const { return m_lastDeviceStatus; }

    // ---- deferred commands and lock-down (KioskOfficeDeferred.cpp)
    void DeferredCommandReceived(const QByteArray &request, QByteArray &status);
    void RunDeferredCommands();
    void UploadDone(const TUploadJob &job);
    bool LockWindows();
    bool UnlockWindows();
    bool IsWindowsLocked();
    /// This process has started a reboot for a deferred command.
    bool RebootPending() const;
    /// This session has started the upload of the crash file.
    bool ElfSent() const;

private:
    /// Tests reach state here that no operation sets on its own
    /// (tests/support/KioskOfficeProbe.h); nothing else may.
    friend struct TKioskOfficeProbe;

    void Post(const QString &text);
    void ReconnectTimerTick();
    bool CreateBillAcceptor(const QString &name, int port);
    bool CreateDispenser(const QString &name, int port);
    void KillOtherInstances();
    void PlayerLoginReply(const QString &text, QString &passedOn);
    void BillOrderReply(const QString &text);
    void ChargeReply(const QString &text);
    void ReleaseHeldNotes();
    /// Turns the counted payment into its open order; its id.
    qint32 SettlePayment();
    /// What a stacked note leads to once the device has its acknowledgement.
    void AfterBillStacked(qint32 id, qint32 amount, bool inPayment, int state);
    /// A note the validator found stacked at its start: booked when this
    /// kiosk recorded its escrow before it stopped, else it was booked then.
    void LeftoverStacked(quint16 nominal);
    /// Escrowed notes of an earlier run nobody can tell about any more are kept as uncertain.
    void KeepEscrowsUncertain();
    /// The note in escrow was never reported stacked or returned: it is kept as uncertain.
    void EscrowUnreported();
    /// A stacked or returned report (Reported in kopecks, 0: unknown) that
    /// tells, after all, the fate of the note kept uncertain for want of it.
    bool IsLateReport(qint32 reported) const;
    /// That note reached the cashbox: its uncertain row is the one credited.
    void BillStackedLate(qint32 reported);
    void LogException(const std::exception &e);

    // money out, collections and deferred commands
    enum class TPayoutPhase { None, WaitPermission, Dispensing };
    /// Wires the dispenser, acceptor, link and uploader events of those parts.
    void WireMoneyOutAndReports();
    /// Allowed orders whose payout ended without its result stored (an earlier
    /// run stopped, or the store failed): booked from their journal; the rows handled.
    int BookInterruptedPayouts();
    void PayOrderReply(const QString &text, QString &passedOn);
    void PayResultReply(const QString &text);
    void PinPayOutReply(const QString &text);
    /// Steps of the replay after the bill orders; the rows handled.
    int ResendPayoutsAndCollections();
    /// Fails the running payout with what it paid, reports it and tells the screens.
    void FailRunningPayout(qint32 code, bool blockDispenser);
    /// Ends the running payout: stores Paid (and Uncertain as an uncertain
    /// payout), reports it and tells the screens, even when storing fails.
    void FinishPayout(qint32 paid, bool failed, qint32 code, bool blockDispenser);
    /// What the running payout sent beyond Paid with no answer from the device.
    qint32 UncertainBeyond(qint32 paid) const;
    void HoldDispenser();
    void EndPayout();
    /// Notes paid since the running payout called the dispenser, by the cassettes' counts.
    qint32 DispensedSinceStart();
    void SendAlert(quint8 kind, const QString &text, qint32 incassationId);
    TPayoutPhase m_payoutPhase = TPayoutPhase::None;
    /// What the server allowed for the running payout, never more than was asked.
    qint32 m_allowedSumm = 0;
    std::array<quint16, 4> m_dispensedBefore{};
    /// The running payout's journal in kopecks, and whether the dispenser keeps it itself.
    qint32 m_sent = 0;
    qint32 m_confirmed = 0;
    bool m_driverProgress = false;
    /// Uncertain payouts not settled yet: the dispenser is held while there are any.
    int m_uncertainPayouts = 0;
    /// Payout results the database would not take: booked again by the next replay.
    struct TUnbookedPayout {
        qint32 OrderId = 0;
        qint32 Paid = 0;
        qint32 Uncertain = 0;
        bool Failed = false;
        qint32 Code = 0;
    };
    QList<TUnbookedPayout> m_unbooked;

    QString m_login;
    QString m_password;
    qint32 m_balance = 0;
    bool m_userAuthorized = false;
    qint32 m_userId = 0;
    quint8 m_autoLogout = 0;
    qint32 m_paymentSum = 0;
    qint32 m_lastUserId = 0;
    QDateTime m_logoutTime;
    TKioskStatus m_status = ksOffline;
    bool m_autoReconnect = false;
    QString m_terminalId;
    QString m_stateText;
    TLocalPayOrder m_currentPayOrder;
    QByteArray m_lastDeviceStatus;

    std::unique_ptr<TKioskOptions> m_options;
    std::unique_ptr<TIOManager> m_ioManager;
    std::unique_ptr<TDataBaseMan> m_dataBase;
    std::unique_ptr<TCustomBillValidator> m_billAcceptor;
    std::unique_ptr<TCustomDispenser> m_dispenser;
    std::unique_ptr<TKioskPrinter> m_printer;
    std::unique_ptr<TDataUploader> m_uploader;
    QTimer *m_reconnectTimer = nullptr;
    TLog *m_log = nullptr;
    std::unique_ptr<TWindowsLockdown> m_lockdown;
    std::unique_ptr<TDeferredCommands> m_deferred;

    std::unique_ptr<TBillNoteStore> m_notes;
    std::unique_ptr<TPayoutJournal> m_journal;
    std::unique_ptr<TLog> m_ownLog;
    /// The acceptor is taking notes for the payment sum (OpenPayment to ClosePayment).
    bool m_paymentOpen = false;
    /// The running payment: its number in this run, its player, the row of its
    /// first note (0 before it) and the rows of its stacked notes.
    int m_paymentSerial = 0;
    qint32 m_paymentUserId = 0;
    qint32 m_paymentKey = 0;
    QList<qint32> m_paymentNotes;
    /// The note in escrow: its row (0 when none), amount, player and payment (-1: none).
    struct TEscrowNote {
        qint32 Id = 0;
        qint32 Amount = 0;
        qint32 UserId = 0;
        int Payment = -1;
    };
    TEscrowNote m_escrow;
    /// Escrow rows an earlier run left, newest last: the validator's start check tells their fate.
    QList<qint32> m_leftoverEscrows;
    /// A note takes seconds from escrow to its report; after this long without one its fate is lost.
    int m_escrowReportMs = 30000;
    /// The note last kept as uncertain for want of a report, until the validator takes another.
    TEscrowNote m_lateEscrow;
    QTimer *m_escrowTimer = nullptr;
    /// The order the running payment was closed into, 0 when none is awaited:
    /// only the server's answer to it ends the payment.
    qint32 m_paymentOrderId = 0;
};
