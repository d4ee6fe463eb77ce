#pragma once
// A CashCode bill validator on a pseudo-terminal, speaking the device side
// of CCNET. The driver opens the slave side (PortName) as its serial port;
// the simulator answers on the master side from the thread's event loop.
// Tests insert notes, pull the cassette, jam the device, make it NAK,
// fall silent, or split and delay its replies.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "PseudoTerminal.h"

#include <functional>
#include <memory>

class TCCNetSimulator : public QObject {
public:
    /// One frame the device received from the controller.
    struct TFrame {
        quint8 Command = 0;
        QByteArray Data;
    };

    TCCNetSimulator();
    ~TCCNetSimulator() override;

    bool IsOpen() const { return m_pty.IsOpen(); }
    /// The device file the driver opens.
    QString PortName() const { return m_pty.PortName(); }

    // --- device set-up
    /// 120 bytes: 24 entries of nominal digit, 3-letter country, power of ten.
    QByteArray BillTable;
    QByteArray PartNumber = "SM-RU1353      ";  // 15 bytes
    QByteArray SerialNumber = "41K123456789";   // 12 bytes
    QByteArray AssetNumber = QByteArray::fromHex("01020304050607");
    /// How many polls the device reports Initialize after a RESET.
    int InitPolls = 2;
    /// How many polls a note takes from STACK into the stacker.
    int StackingPolls = 1;
    /// Puts Nominal (digit x 10^Power) of Country at bill type Type.
    void SetBill(int type, quint8 digit, const char *country, quint8 power);

    // --- what the test does to the device
    /// A note of the type is inserted; taken only while enabled for it
    /// (otherwise rejected); false when the device is not idling.
    bool InsertNote(int billType);
    /// A note the device cannot recognise is inserted: it is rejected and
    /// given back, whatever is enabled; false when the device is not idling.
    bool RejectNote();
    /// The device holds a note of the type in escrow, enabled or not.
    void ForceEscrow(int billType);
    /// A note of the type is on its way into the stacker (a controller that
    /// stopped after STACK finds it so).
    void ForceStacking(int billType);
    /// A note of the type is in the cashbox and its report waits for the
    /// controller's acknowledgement (a controller that stopped before it).
    void ForceStacked(int billType);
    /// The next N acknowledgements of the controller are lost on the line.
    void LoseAcks(int n) { m_loseAcks = n; }
    /// The device restarts: it reports power-up until the next RESET.
    void PowerUp();
    /// The device forgets its enabled bill types and idles disabled, as after a brown-out.
    void DropEnable();
    void SetCassetteOut(bool out) { m_cassetteOut = out; }
    void SetCassetteFull(bool full) { m_cassetteFull = full; }
    void SetJammed(bool jammed) { m_jammed = jammed; }
    /// The next N requests are answered with the device's NAK.
    void NakNext(int n) { m_nakNext = n; }
    /// No reply at all while silent.
    void SetSilent(bool silent) { m_silent = silent; }
    /// The next reply to Command goes out as its first FirstBytes, then the rest DelayMs later.
    void SplitReplyTo(quint8 command, int firstBytes, int delayMs);
    /// Raw bytes straight to the controller.
    void WriteRaw(const QByteArray &bytes);

    // --- what the test observes
    QList<TFrame> Received;
    int CountOf(quint8 command) const;
    quint8 State() const { return m_state; }
    quint32 EnabledMask() const { return m_mask; }
    int Stacked() const { return m_stackedCount; }
    int Returned() const { return m_returnedCount; }
    /// Notes that went into the cashbox, reported or not (a reset in the
    /// middle of stacking still drops the note into the cashbox), and their value.
    int CashboxNotes() const { return m_cashboxNotes; }
    qint64 CashboxValue() const { return m_cashboxValue; }
    /// Value of the note of the type by the device's own bill table.
    int NominalOf(int billType) const;
    /// Called as the device first reports a note stacked (its poll reply is being written).
    std::function<void()> OnStackedReported;

    static quint16 Crc16(const QByteArray &bytes);
    static QByteArray ReplyFrame(const QByteArray &data);

private:
    void TakeBytes(const QByteArray &chunk);
    void HandleFrame(quint8 command, const QByteArray &data);
    QByteArray PollReply();
    void Reply(const QByteArray &data);
    void AfterNote();
    void IntoCashbox();

    TPseudoTerminal m_pty;
    QByteArray m_rx;

    quint8 m_state = 0x10;        // power up until the first RESET
    int m_initLeft = 0;
    quint32 m_mask = 0;
    int m_note = -1;              // bill type in the note path
    int m_phaseLeft = 0;          // polls left in accepting, stacking or returning
    bool m_awaitAck = false;      // a one-shot state was reported and waits for ACK
    bool m_cassetteOut = false;
    bool m_cassetteFull = false;
    bool m_jammed = false;
    int m_nakNext = 0;
    int m_loseAcks = 0;
    bool m_silent = false;
    quint8 m_command = 0;         // request being answered
    quint8 m_splitCommand = 0;
    int m_splitFirst = 0;
    int m_splitDelay = 0;
    int m_stackedCount = 0;
    int m_returnedCount = 0;
    int m_cashboxNotes = 0;
    qint64 m_cashboxValue = 0;
};
