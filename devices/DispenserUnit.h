#pragma once
// Common base of the Puloon note dispensers: the request / acknowledge / reply
// exchange on a serial port serviced by the main thread's event loop, the
// cassette counters, the dispense planning and the exit-sensor protection.
// The model families (LCDMDispenser.h, ECDMDispenser.h) supply their bytes as
// data (TDispenserConsts: commands, names, reply lengths, the status-word
// table) and, in code, their frames and the meaning of their payout replies.
// Main thread only: port events, timers and every call.
#include "DeviceInterfaces.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <array>
#include <bitset>
#include <initializer_list>
#include <memory>
#include <span>

class QSerialPort;

/// One command of a family: its byte, its name for the log and the length of its reply.
struct TDispenserCommand {
    quint8 Code = 0;
    const char *Name = ""; ///< UTF-8
    /// 0 for a command the kiosk never sends (its reply is refused).
    quint8 ReplyLength = 0;
    /// The reply's length when the device sends short payout replies (LCDM).
    quint8 ShortReplyLength = 0;
};

/// One bit of the normalised status word: the sensor byte and bit of the
/// status reply that set it, on models of MinCassettes to MaxCassettes cassettes.
struct TStatusWordBit {
    quint8 Sensor = 0; ///< index into the family's StatusSensorPos
    quint8 Bit = 0;
    quint32 Word = 0;
    quint8 MinCassettes = 0;
    quint8 MaxCassettes = 255;
};

/// The status-word bits that HasError and IsReady look at on a model of Cassettes cassettes.
struct TStatusWordMasks {
    quint8 Cassettes = 0;
    quint32 Fault = 0;
    quint32 NotReady = 0;
};

/// Per-family constants of the link: where the families differ only by bytes,
/// they differ here.
struct TDispenserConsts {
    quint8 DeviceId = 0;              ///< second byte of every frame
    std::bitset<256> SuccessCodes;    ///< error bytes that mean success
    std::bitset<256> ExitSensorCodes; ///< error bytes that mean a note stopped at the exit sensor
    quint8 ResetCommand = 0;
    quint8 StatusCommand = 0;
    quint8 VersionCommand = 0;
    /// The payout from cassette 0 and from cassette 1, and from both in one request.
    std::array<quint8, 2> DispenseOneCommand{};
    quint8 DispenseBothCommand = 0;
    std::span<const TDispenserCommand> Commands;
    /// Reply positions of the status reply's sensor bytes.
    std::span<const int> StatusSensorPos;
    std::span<const TStatusWordBit> StatusBits;
    /// A model whose cassette count is not listed shows a fault and is never ready.
    std::span<const TStatusWordMasks> StatusMasks;
};

/// A set of error bytes for TDispenserConsts.
inline std::bitset<256> DispenserCodes(std::initializer_list<quint8> codes)
{
    std::bitset<256> set;
    for (const quint8 c : codes)
        set.set(c);
    return set;
}

enum TDispenserLinkState : quint8 {
    dsReady = 0,   ///< idle
    dsSend = 1,    ///< request written, waiting for ACK or NAK
    dsReceive = 2, ///< acknowledged, waiting for the reply
    dsError = 3,   ///< the last request failed; requests are accepted, payouts are not
};

/// Link failures reported through OnError in place of a device error byte.
enum : quint8 {
    leNoAnswer = 1,     ///< no ACK or NAK in time
    leRejected = 2,     ///< NAK
    leNoResponse = 3,   ///< no complete reply in time
    leCorrupted = 4,
    lePacketTimeout = 5,
};

/// Figures of the last reply that reported a cassette.
struct TCassetteResult {
    quint8 Status = 0;
    quint8 Requested = 0;
    quint8 Exited = 0;
    quint8 Rejected = 0;
};

/// One cassette's step of a cassette-by-cassette payout.
struct TPlannedCassette {
    bool Done = false;
    quint16 Requested = 0;
    quint16 Dispensed = 0;
};

class TDispenser : public TCustomDispenser {
public:
    /// Builds CassetteCount cassettes; the model's constructor loads the statistics.
    TDispenser(std::unique_ptr<TDispenserStatStorage> storage, const TDispenserConsts &consts, quint8 cassetteCount);
    ~TDispenser() override;

    // Set by the office before OpenPort.
    /// The device sends the short payout replies (LCDM).
    bool ShortAnswer = false;
    /// How long the device may take to acknowledge a request and to answer it
    /// (the device's own figures; only tests shorten them).
    int AckTimeoutMs = 1000;
    int ReplyTimeoutMs = 60000;

    bool GetOpen() override;
    void SetOpen(bool value) override;
    /// Closes the port if open and opens the device of ComPort (SerialPorts.h);
    /// raises EDispenser when it cannot be opened.
    void OpenPort() override;
    void ClosePort() override;
    int GetComPort() override;
    void SetComPort(int value) override;
    bool GetExitSensorProtection() override;
    /// Ignored while an exchange runs or after a failed one; clears the payout plan.
    void SetExitSensorProtection(bool value) override;
    TCassetteStat *GetCassette(quint8 index) override;
    TCassetteArray GetCassettes() override;
    QString GetVersionText() override;
    bool GetBlocked() override;
    void Block() override;
    bool CanEmpty() override;
    /// A negative amount is reported as 0.
    void DoDispensed(int amount) override;
    QString ErrorText(quint8 code) override;

    /// Checks the device and the cassettes (a status exchange per cassette,
    /// waited for by running the event loop) and lowers Amount to what can be paid.
    int CanDispense(int &amount) override;
    /// The amount planned, or a negative code when nothing was sent.
    int Dispense(int amount) override;

    /// Sensor faults in the status word.
    bool HasError();
    /// No condition in the status word prevents a payout.
    bool IsReady();
    int Reset() override;
    /// One step of a cassette-by-cassette payout.
    virtual int DispenseCassette(quint8 cassette, quint8 count) = 0;
    /// Pays Count (at most 60) notes from one cassette, the count in that
    /// cassette's place: 0 sent, -2 while the link is not ready, else a negative code.
    int DispenseOne(quint8 cassette, quint8 count);
    /// Payout from both cassettes: 0 sent, else a negative code. With the
    /// exit-sensor protection and notes from both, a cassette-by-cassette payout.
    int DispenseTwo(quint8 count0, quint8 count1);
    /// -1 while an exchange runs, else 0.
    int RequestVersion();
    int RequestStatus();
    /// Test payout of one note into the reject tray.
    virtual int TestDispense(quint8 cassette) = 0;
    /// The family's name of Command, "Неизвестная комманда" for one it does not have.
    QString CommandName(quint8 command);

    /// Reason code of one cassette for CanDispense; Count is lowered to what it can pay.
    int CheckCassette(quint8 index, int &count);

    TDispenserLinkState GetLinkState() const { return LinkState; }
    quint32 GetStatusWord() const { return StatusWord; }
    quint8 GetLinkError() const { return LinkError; }
    quint8 GetReplyError() const { return ReplyError; }
    const TCassetteResult &GetResult(int cassette) const { return Results[size_t(cassette & 1)]; }
    const TPlannedCassette &GetPlanned(int cassette) const { return Planned[size_t(cassette & 3)]; }
    bool GetSplitPayout() const { return SplitPayout; }
    const QByteArray &GetRequest() const { return Request; }

protected:
    /// Handles a complete reply after it was acknowledged; the base raises
    /// OnError when the error byte is not a success code.
    virtual void OnReply();
    /// The first step of a cassette-by-cassette payout of both cassettes: Count0
    /// notes from cassette 0; 0 sent, else a negative code.
    virtual int StartSplitWith(quint8 count0) = 0;
    /// Builds Request; false when the command is unknown or a count is above the limit.
    virtual bool BuildPacket(quint8 command, quint8 count0, quint8 count1) = 0;
    /// Decodes Reply; false for a command the family does not know.
    virtual bool ParseReply() = 0;
    /// Expected reply length of Command, 0 when unknown.
    quint8 ReplyLength(quint8 command);
    /// The status word of the status reply in Reply.
    quint32 StatusWordOfReply();
    /// False when a field of a complete reply cannot hold what it must (a count
    /// that is no count); such a reply is treated as corrupted.
    virtual bool ReplyFieldsSound() { return true; }

    /// The bytes of one read of the port, each handled as it arrived.
    void Receive(const QByteArray &data);
    /// Writes a request unless an exchange runs.
    void SendRequest(quint8 command, quint8 count0 = 0, quint8 count1 = 0);
    /// A request without counts, refused with -1 while an exchange runs; 0 when sent.
    int SendPlainRequest(quint8 command);
    /// The model's constructor loads the counters through this once its cassettes exist.
    void LoadStatLogged();
    bool Busy() const { return LinkState == dsSend || LinkState == dsReceive; }
    /// 0 when the request went out, else the payout operations' code for the state reached.
    int SentResult() const;
    /// The reply answers the request outstanding: only then may it complete a payout.
    bool AnswersRequest() const { return ReplyCommand == RequestCommand; }
    bool IsSuccess(quint8 code) const { return Consts.SuccessCodes.test(code); }

    /// Records what a payout reply reports for Cassette: the exit-sensor rule
    /// when protection is on, the cassette's step of a planned payout, and the counters.
    void RecordPayout(int cassette, quint8 status, quint8 exited, quint8 rejected, bool applyExitRule);
    /// Records a test note, which goes to the reject tray.
    void RecordTestNote(int cassette, quint8 status, quint8 exited, quint8 rejected);
    /// Sum of Exited x Nominal over the cassettes this reply reported.
    int ReportedSum() const;
    /// Command pays notes out to the player (a test payout does not).
    bool IsPayoutCommand(quint8 command) const;
    /// After a reply of a cassette-by-cassette payout: the next cassette or the end.
    void ContinueSplitPayout();
    void ClearPlan();
    /// Starts a cassette-by-cassette payout of the plan.
    void StartSplitPayout();
    /// Writes a line to the day log.
    static void Log(const QString &text, bool withTime = true);
    static QString Hex2(quint8 value);

    std::unique_ptr<QSerialPort> Port;
    int ComPort = 0;
    TDispenserLinkState LinkState = dsReady;
    std::array<TCassetteStat *, 4> Cassettes{};
    QByteArray Request;
    quint8 Attempts = 0;
    std::array<quint8, 256> RxBuffer{};
    int RxCount = 0;
    bool ReplyStarted = false;
    /// The complete reply being decoded, exactly its expected length.
    QByteArray Reply;
    quint8 ReplyCommand = 0;
    quint8 ReplyError = 0;
    std::array<TCassetteResult, 2> Results{};
    /// Cassettes whose figures the reply being handled reported.
    std::array<bool, 2> Reported{};
    quint32 StatusWord = 0;
    quint8 RequestCommand = 0;
    quint8 RequestCount0 = 0;
    quint8 RequestCount1 = 0;
    QString VersionText;
    QTimer RequestTimer;
    QTimer FrameTimer;
    quint8 LinkError = 0;
    bool ExitSensorProtection = false;
    bool SplitPayout = false;
    std::array<TPlannedCassette, 4> Planned{};
    TDispenserConsts Consts;
    bool Blocked = false;

private:
    void PortDataReady();
    void HandleByte(quint8 b);
    void CheckCollected();
    void HandleCompleteReply();
    void StopCollecting();
    void SendControl(quint8 b);
    void RequestTimerTick();
    void FrameTimerTick();
    /// The request failed on the link with Code.
    void FailRequest(quint8 code);
    void RaiseError(quint8 command, quint8 code);
    void FinishSplitPayout();
    int FirstCassette();
    /// Dispense's planning and its first command.
    int Plan(int amount);
    /// Raises the running payout's progress; a handler's failure is logged,
    /// and false only when Guarding the command about to go out.
    bool ReportProgress(bool guarding);

    /// The running payout's journal in whole units (see OnPayoutProgress):
    /// what the device confirmed, and that plus the command in flight.
    bool m_paying = false;
    qint32 m_payConfirmed = 0;
    qint32 m_paySent = 0;

    std::array<TCassetteStat, 4> m_cassetteStore{};
    /// A cassette-by-cassette payout has started and not yet reported its sum.
    bool m_splitOpen = false;
};
