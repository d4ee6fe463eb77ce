#pragma once
// A Puloon note dispenser on a pseudo-terminal: the LCDM-1000, LCDM-2000 or
// ECDM-200 as the drivers see them on the wire. It acknowledges each host
// frame, answers with the model's reply, waits for the host's ACK and repeats
// the reply on NAK or when no ACK comes. Cassettes hold notes; payouts take
// them out, with rejects, an empty cassette or a note stuck at the exit
// sensor as scripted. Faults can be scripted for the next requests: NAK,
// silence, a reply cut short, a bad check byte, a count that is no count, a
// reply to another command first. Serviced by the event loop of the thread
// that creates it.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include "PseudoTerminal.h"

#include <memory>

class QTimer;

class TPuloonSimulator : public QObject {
public:
    enum class Model { LCDM1000, LCDM2000, ECDM200 };

    explicit TPuloonSimulator(Model model, QObject *parent = nullptr);
    ~TPuloonSimulator() override;

    /// Device path of the terminal's slave side, for the driver to open.
    QString PortPath() const { return m_pty.PortName(); }
    Model GetModel() const { return m_model; }
    bool IsLcdm() const { return m_model != Model::ECDM200; }
    int CassetteCount() const { return m_model == Model::LCDM1000 ? 1 : 2; }

    struct Cassette {
        int Nominal = 0;      ///< value of a note, for the sums a test compares
        int Notes = 0;
        int RejectNext = 0;  ///< the next payout rejects this many notes first
        bool JamNext = false; ///< the next payout's last note stops at the exit sensor
        int Exited = 0;       ///< notes paid out so far
        int Stuck = 0;        ///< notes that stopped at the exit sensor, within the customer's reach
        int Rejected = 0;     ///< notes diverted so far
    };
    std::array<Cassette, 2> Cassettes{};

    /// LCDM: payout replies without the rejected counts.
    bool ShortAnswer = false;
    /// Status bytes: LCDM sensors A and B; ECDM sensors X, Y, Z and W.
    quint8 SensorA = 0, SensorB = 0;
    quint8 SensorX = 0, SensorY = 0, SensorZ = 0, SensorW = 0;
    /// Error byte of the reset reply.
    quint8 ResetError = 0;

    // Faults, each for that many of the next requests or replies, from the
    // request numbered FaultsFromFrame on (0 = the first).
    int FaultsFromFrame = 0;
    int NakRequests = 0;        ///< answer NAK instead of ACK
    int SilentRequests = 0;     ///< ignore the frame
    int SilentReplies = 0;      ///< acknowledge, never reply
    int CutReplies = 0;         ///< send only the first half of the reply
    int BadCheckReplies = 0;    ///< send the reply with a wrong check byte
    int BadCountReplies = 0;    ///< a payout reply whose exited count is no count
    int StrayReplies = 0;       ///< answer first with a reply to StrayCommand
    quint8 StrayCommand = 0;

    int ReplyDelayMs = 5;       ///< between ACK and reply
    int RepeatAfterMs = 400;    ///< a reply that got no ACK is sent again
    int MaxRepeats = 3;

    /// Host frames as received, in order.
    QList<QByteArray> Frames;
    int HostAcks = 0;
    int HostNaks = 0;
    int BadFrames = 0;

    /// Value of the notes that reached the customer, those at the exit sensor included.
    int PaidAmount() const;

    /// Writes Bytes to the host as they are, outside any exchange.
    void Inject(const QByteArray &bytes) { Write(bytes); }

    /// Nothing waits to be sent or acknowledged.
    bool Idle() const;

    // Device error bytes.
    quint8 GoodCode() const { return IsLcdm() ? 0x30 : 0x20; }
    quint8 RejectsCode() const { return IsLcdm() ? 0x31 : 0x20; }
    quint8 JamCode() const { return IsLcdm() ? 0x35 : 0x25; }
    quint8 EmptyCode() const { return IsLcdm() ? 0x3A : 0x2C; }

private:
    void HandleByte(quint8 b);
    void HandleFrame(const QByteArray &frame);
    QByteArray ReplyFor(quint8 command, const QByteArray &frame);
    QByteArray Finish(QByteArray reply) const;
    /// Pays Requested from cassette K: exited, rejected and the error byte.
    struct Payout {
        int exited = 0, rejected = 0;
        quint8 error = 0;
    };
    Payout Pay(int k, int requested);
    quint8 WorstError(const Payout &a, const Payout &b) const;
    QByteArray LcdmSingle(quint8 command, const Payout &p);
    QByteArray LcdmBoth(const Payout &p0, const Payout &p1);
    QByteArray EcdmPayout(quint8 command, const Payout &p0, const Payout &p1);
    void SendReplies();
    void SendCurrent(bool firstTime);
    /// Sends the current reply again, or drops it once the repeats are used up.
    void Repeat();
    void Write(const QByteArray &bytes);

    Model m_model;
    TPseudoTerminal m_pty;
    QTimer *m_repeatTimer = nullptr;
    QByteArray m_frame;
    bool m_inFrame = false;
    bool m_sawEtx = false;
    /// Replies still to send for the current request, the first one on the wire.
    QList<QByteArray> m_pending;
    int m_repeats = 0;
    bool m_corruptNext = false;
    bool m_cutNext = false;
    bool m_badCountNext = false;
    int m_delayed = 0;
};
