#pragma once
// The CashCode bill validator over CCNET. Everything runs on the thread that
// creates it (the main thread): the port's receive handler, the timers, the
// callers. The money events are raised inside the exchange they guard (a
// note's escrow before STACK goes out, its stacking before the device's
// report is acknowledged), since their handlers only store; faults and the
// cashbox counter reach the message loop through the event queue.
#include "BillEventQueue.h"
#include "CCNetLink.h"
#include "DeviceInterfaces.h"

#include <QElapsedTimer>
#include <QString>

#include <array>
#include <memory>

class QSerialPort;
class QTimer;

/// One entry of the device's bill table.
struct TCashCodeBill {
    quint16 Nominal = 0; ///< currency units; 0 = unused type
    QString Country;     ///< 3 characters
};

namespace cashcode {
/// Log and status name of a poll state; "Unknown state" for any other code.
QString StateName(int state);
/// Entry I of a GET BILL TABLE reply; a nominal that does not fit 16 bits
/// gives an unused type and sets Overflow.
TCashCodeBill DecodeBillEntry(const QByteArray &table, int index, bool *overflow = nullptr);
/// Bit i for every type of the currency (letter case ignored) with a nominal.
quint32 EnableMask(const std::array<TCashCodeBill, ccnet::kBillTypes> &table, const QString &currency);
/// ENABLE BILL TYPES data: the mask high byte first, then the same again for escrow.
QByteArray EnableData(quint32 mask);
} // namespace cashcode

class TBillCashCode : public TCustomBillValidator {
public:
    /// A file-backed counter when Stat is null.
    explicit TBillCashCode(std::unique_ptr<TBillStat> stat = nullptr);
    ~TBillCashCode() override;

    bool GetEnabled() override;
    void SetEnabled(bool value) override;
    QString GetIdentificationText() override;
    bool GetCassetteRemoved() override;
    int GetComPort() override;
    void SetComPort(int value) override;
    QString GetCurrency() override;
    void SetCurrency(const QString &code) override;
    bool GetHandleCassetteOut() override;
    void SetHandleCassetteOut(bool value) override;
    quint16 GetState() override;
    quint8 GetSubState() override;
    TBillValidatorIdent GetIdentification() override;
    QString GetModelName() override;
    bool Open() override;
    bool Disable() override;
    bool CanAccept() override;
    QString GetStatusText() override;

    /// Initialisation is complete (the bill table has been asked for).
    bool Initialized() const { return InitStage != 255 && InitStage > 2; }
    const std::array<TCashCodeBill, ccnet::kBillTypes> &BillTable() const { return m_billTable; }
    /// The check tick's period (30 s); tests shorten it.
    void SetCheckInterval(int ms);
    /// How long sends and the enable operations wait for an outstanding reply.
    static constexpr int kWaitDeadlineMs = 1000;
    /// How long the start check waits for a note in transport before it resets the device.
    static constexpr int kStartCheckLimitMs = 10000;

private:
    // Link
    void SendCommand(quint8 command);
    void SendCommandData(quint8 command, const QByteArray &data);
    void Resend();
    void Transmit(quint8 command);
    /// Pumps messages while a reply is awaited; false when the deadline passed first.
    bool WaitForReply();
    void HandleReceive();
    void ProcessReply(const QByteArray &data);
    void ReplyTimeout();
    void PollTick();

    // Validator logic
    /// SetEnabled with its outcome: false when the device is not ready or does not answer.
    bool ApplyEnabled(bool value);
    void HandleReply(const QByteArray &data);
    void HandlePoll(const QByteArray &data);
    /// A poll reply during the start check; false when the device holds
    /// nothing more of an earlier run (or waiting for it took too long).
    bool StartCheckPoll(quint8 state, bool two, int sub);
    /// Raises the note of the type as stacked (once per report) and acknowledges the report.
    void ReportStacked(int billType);
    /// Raises a stacked or returned note with the type's nominal; a failing handler is logged.
    void RaiseNote(void (TCustomBillValidator::*raise)(quint16), int billType);
    quint16 NominalOf(int billType) const;
    /// The last poll state shows a note between the player's hand and the cashbox.
    bool NoteInTransport() const;
    void HandleBillTable(const QByteArray &data);
    bool InitStep();
    bool EnableStep();
    void NextStep();
    void StartEnableSequence(quint8 stage);
    void Recover();
    void ErrorEvent(int state, int sub);
    void CheckTick();
    void HandleEvent(const TBillEventMessage &msg);

    std::unique_ptr<QSerialPort> m_port;
    std::unique_ptr<QTimer> m_pollTimer;
    std::unique_ptr<QTimer> m_replyTimer;
    std::unique_ptr<QTimer> m_checkTimer;
    std::unique_ptr<TBillEventQueue> m_eventQueue;
    ccnet::TFramer m_framer;
    QElapsedTimer m_clock;

    quint8 LastCommand = 0;
    QByteArray TxFrame;
    quint8 ExchangeState = 0; ///< 0 idle or answered, 1 waiting, 2 timed out

    int ComPort = 0;
    QString Currency = QStringLiteral("RUS");
    TBillValidatorIdent Ident;
    std::array<TCashCodeBill, ccnet::kBillTypes> m_billTable;
    quint16 PollState = 0;
    quint8 SubState = 0;
    quint8 InitStage = 255;
    quint8 EnableTarget = 0;
    quint8 EnableStage = 255;
    bool Enabled = false;
    bool HandleCassetteOut = true;
    int m_checkSum = 0;
    bool m_haveBillTable = false;
    /// A note in escrow was announced and its fate is not reported yet.
    bool m_noteAnnounced = false;
    /// The device's current "stacked" report has been raised already.
    bool m_stackReported = false;
    QElapsedTimer m_startCheckClock;
};
