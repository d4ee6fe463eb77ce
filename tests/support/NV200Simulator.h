#pragma once
// An ITL NV200 bill validator with a Smart Payout recycler on one eSSP
// address, as the host sees it on the wire. It is written from the protocol
// alone, with its own CRC, byte stuffing, AES and Diffie-Hellman: frames of
// STX, sequence/address, length, command, data and CRC-16 (polynomial 0x8005,
// start 0xFFFF) with every later 0x7F doubled; the answer carries the
// command's sequence flag, and a command that repeats the last flag gets the
// last answer again without being carried out. After the key exchange
// (generator, modulus, intermediate keys) commands may come wrapped in the
// encrypted packet; the device checks its packet count, counts the command
// and answers wrapped with its new count.
//
// Tests insert notes (credited, rejected, jammed, fraud), pull and replace the
// cashbox, fill the recycler and script payouts that complete, stop short or
// are refused, an empty, and faults of the link: silence, a lost command or
// answer, a bad CRC, an answer with the other sequence flag. Payouts and
// empties run on the device's own clock, whether the host polls or not; note
// insertions move one step per poll. Serviced by the event loop of the thread
// that creates it.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "PseudoTerminal.h"

#include <deque>
#include <map>
#include <memory>
#include <vector>

class QTimer;

class TNV200Simulator : public QObject {
public:
    /// One note channel of the device.
    struct TChannel {
        quint32 Value = 0;        ///< whole units
        QByteArray Currency = "RUB";
        quint16 Stored = 0;       ///< notes of this value in the recycler
        quint8 Route = 1;         ///< 0 recycler, 1 cashbox
    };

    /// One command as the device took it (unwrapped).
    struct TCommand {
        quint8 Command = 0;
        QByteArray Data;
        bool Seq = false;
        bool Encrypted = false;
        quint32 Count = 0;        ///< the packet count of a wrapped command
        bool Repeat = false;      ///< same flag as the one before: answered again, not carried out
    };

    /// OnTerminal false: no pseudo-terminal; the test feeds bytes with Receive.
    explicit TNV200Simulator(bool onTerminal = true, QObject *parent = nullptr);
    ~TNV200Simulator() override;

    bool IsOpen() const { return m_pty && m_pty->IsOpen(); }
    /// The device file the host opens.
    QString PortName() const { return m_pty ? m_pty->PortName() : QString(); }

    /// Takes bytes from the host; the device's answers, which also go to the terminal.
    QByteArray Receive(const QByteArray &bytes);

    // --- device set-up
    std::vector<TChannel> Channels;
    quint32 Serial = 5000;
    QByteArray SetupFirmware = "0412";
    QByteArray FirmwareText = "NV02004141498000";
    QByteArray DatasetText = "RUB01";
    quint32 RealValueMultiplier = 100;
    /// The fixed half of the AES key the device holds.
    quint32 FixedKeyLow = 0x01234567;
    quint32 FixedKeyHigh = 0x01234567;
    /// Payout and empty only in wrapped commands once a key exists.
    bool RequireEncryption = true;
    /// Notes the recycler holds at most, all values together.
    int RecyclerCapacity = 80;
    /// One note paid or moved every this many milliseconds.
    int NoteMs = 60;

    // --- what the test does to the device
    /// The device restarts: key, flags and state forgotten; its next poll reports the reset.
    void PowerUp();
    /// A note of the channel (1-based) is inserted: read, then credited and stacked or
    /// stored, one step per poll; refused at once (rejected) when acceptance is off for it.
    void InsertNote(int channel);
    /// A note is read in the channel and handed back to the player.
    void RejectNote(int channel);
    /// A note jams in the path and stays there until ClearJam.
    void JamNote(int channel);
    void ClearJam();
    /// A note read in the channel and then pulled back: fraud.
    void FraudNote(int channel);
    void RemoveCashbox();
    void ReplaceCashbox();
    /// Notes of the value put straight into the recycler, as if stored earlier.
    void Fill(quint32 value, int notes);
    /// A note left on its way from before the host started: held for reading
    /// (then stacked unless sent back), or already credited and being stacked.
    void NoteLeftInside(int channel, bool credited);
    /// The data of the next OK answer to a command, in place of the right one (one each).
    std::map<quint8, QByteArray> NextReplyData;

    /// The next payout pays this many notes and then reports a time-out (-1: pays all).
    int StopPayoutAfter = -1;
    /// The next payout jams after this many notes (-1: no jam).
    int JamPayoutAfter = -1;
    /// The next payout is refused with 0xF5 and this reason (0: accepted).
    quint8 RefusePayout = 0;
    /// The next payout is taken and then never reported on.
    bool MutePayout = false;

    // Faults of the link, each for that many of the next frames.
    int LoseCommands = 0;     ///< never arrive: not carried out, not answered
    int LoseReplies = 0;      ///< carried out, the answer is lost
    int BadCrcReplies = 0;    ///< answered with a spoilt CRC
    int OtherSeqReplies = 0;  ///< answered first with the other sequence flag
    /// No frame is answered.
    bool Silent = false;

    // --- what a test reads
    QList<TCommand> Commands;
    int BadFrames = 0;        ///< frames the device could not read
    int RefusedPackets = 0;   ///< wrapped commands with a wrong count, CRC or length, or without a key
    bool KeyInstalled() const { return m_hasKey; }
    /// The negotiated half of the key.
    quint64 Key() const { return m_key; }
    quint32 PacketCount() const { return m_count; }
    bool Enabled() const { return m_enabled; }
    quint16 Inhibits() const { return m_inhibits; }
    bool PayoutDeviceEnabled() const { return m_payoutEnabled; }
    QByteArray Bezel() const { return m_bezel; }
    bool Paying() const { return m_paying; }
    bool Emptying() const { return m_emptying; }
    /// Value paid out to the player so far, whole units.
    quint32 PaidOut() const { return m_paidOut; }
    /// Notes (value each) stacked in the cashbox so far.
    QList<quint32> Cashbox;
    int StoredNotes() const;
    quint32 StoredValue() const;
    TChannel *ChannelByValue(quint32 value);
    /// Polls answered since the device started.
    int Polls = 0;
    /// The commands of this code taken so far.
    int CountOf(quint8 command) const;

    // Protocol pieces of the device's own, for tests that check the host's bytes.
    static quint16 Crc(const QByteArray &bytes);
    static QByteArray Stuff(const QByteArray &frame);
    /// A whole frame on the wire; SpoilCrc flips bits of its CRC.
    static QByteArray Frame(quint8 seqAddress, const QByteArray &body, quint16 spoilCrc = 0);

private:
    QByteArray HandleFrame(const QByteArray &frame);
    QByteArray Execute(quint8 command, const QByteArray &data, bool encrypted);
    /// Status and data, wrapped with the device's count when the command came wrapped.
    QByteArray AnswerBody(quint8 status, const QByteArray &data, bool encrypted) const;
    QByteArray Deliver(quint8 channel);
    QByteArray Poll();
    QByteArray SetupReply() const;
    QByteArray PayoutRequest(const QByteArray &data);
    QByteArray SmartEmpty();
    QByteArray Amount(quint8 event, quint32 value) const;
    void Tick();
    void Push(const QByteArray &event);
    QByteArray Encrypt(const QByteArray &block) const;
    QByteArray Decrypt(const QByteArray &block) const;
    bool Accepts(int channel) const;
    void Write(const QByteArray &bytes);

    std::unique_ptr<TPseudoTerminal> m_pty;
    QTimer *m_clock = nullptr;
    QByteArray m_buffer;

    // Protocol state.
    bool m_haveSeq = false;
    bool m_lastSeq = false;
    QByteArray m_lastAnswer;
    QByteArray m_lastBody;
    quint64 m_generator = 0;
    quint64 m_modulus = 0;
    quint64 m_slaveRandom = 0;
    quint64 m_key = 0;
    bool m_hasKey = false;
    unsigned char m_aesKey[16] = {};
    quint32 m_count = 0;

    // Device state.
    bool m_enabled = false;
    quint16 m_inhibits = 0;
    bool m_payoutEnabled = false;
    QByteArray m_bezel;
    bool m_reset = true;
    bool m_cashboxOut = false;
    bool m_jammed = false;
    /// The channel of the note held for reading, 0 for none.
    quint8 m_escrow = 0;
    /// Events of the next polls, one entry per poll (notes going through).
    std::deque<QByteArray> m_steps;
    /// Events that happened since the last poll (the device's own clock).
    QList<QByteArray> m_events;
    /// Payout or empty under way.
    bool m_paying = false;
    bool m_emptying = false;
    std::vector<quint32> m_toPay;      ///< notes still to go, in order
    quint32 m_operationTotal = 0;
    int m_operationNotes = 0;
    int m_stopAfter = -1;
    int m_jamAfter = -1;
    bool m_mute = false;
    quint32 m_paidOut = 0;
};
