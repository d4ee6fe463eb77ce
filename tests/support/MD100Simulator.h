#pragma once
// A Merkur MD100 note recycler on a pseudo-terminal, at one ccTalk address on
// a shared data line: every byte the host writes comes back to it (the
// line's echo), and each whole request for the device's address is answered.
// Frames are built and checked here from the wire layout, with a checksum
// of the simulator's own.
//
// The device keeps 21 entries (channels 1..16, storages SS1..SS3 at 18..20),
// a cashbox, and a buffer of its last five events with a counter that runs
// 1..255 and then 1 again (0 only after a restart). What it reports:
//  - a note taken: (channel, 1) in escrow, then (channel, 0) to the cashbox
//    or (channel, 18..20) into a storage that recycles its nominal and has room
//    (recycling unless the operating mode has the stacker bit);
//  - a note given back after escrow: (channel, 1), then (0, 39);
//  - acceptance switched on: (0, 41), (0, 39); off: (0, 40), (0, 39);
//  - a note paid (move one note in mode 0): (0, 48), (0, 1), (0, 43), (0, 39);
//    a jam instead: (0, 48), (101, 7), (0, 39);
//  - a note unloaded (move one note in mode 1): (0, 48), (0, 42), (0, 39);
//  - a bill id changed: (0, 37), (0, 39).
// Runs on the creating thread's event loop; events come StepMs apart.
#include "PseudoTerminal.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <array>

class TMD100Simulator : public QObject {
public:
    struct TEntry {
        QByteArray Country; ///< two letters
        quint16 Nominal = 0;
        char Issue = 'A';
        quint16 Count = 0;
        quint16 Capacity = 0;
        char TypeDigit = '1';
    };
    static constexpr quint8 kSS1 = 18, kSS2 = 19, kSS3 = 20;

    explicit TMD100Simulator(quint8 address = 40);
    ~TMD100Simulator() override;

    bool IsOpen() const { return m_pty.IsOpen(); }
    QString PortName() const { return m_pty.PortName(); }

    // --- set-up
    quint8 Address;
    /// Entry 1..21.
    TEntry &Entry(int n) { return m_entries[size_t(n - 1)]; }
    const TEntry &Entry(int n) const { return m_entries[size_t(n - 1)]; }
    /// RU notes 10, 50, 100, 500, 1000, 5000 on channels 1..6; SS1 recycles 100
    /// (capacity 50), SS2 and SS3 recycle 500 (capacity 30 each); all empty.
    void SetDefaultTable();
    QByteArray ProductCode = "MD100";
    /// Three bytes of two decimal digits each, lowest first.
    QByteArray SerialNumber = QByteArray::fromHex("563412");
    /// Low byte of the scaling factor and the decimals answered for every country.
    quint8 Scaling = 100;
    quint8 Decimals = 2;
    /// Capacity a storage keeps when its bill id is set with maximum 0.
    quint16 DefaultCapacity = 60;
    int StepMs = 15;
    bool Echo = true;
    bool Silent = false;

    // --- what the test does to the device
    /// A note of the channel is inserted; taken only while the device accepts
    /// it (false: rejected at the slot, nothing reported).
    bool InsertNote(int channel);
    /// A note of the channel is held in escrow and then given back.
    bool ReturnNote(int channel);
    /// The device restarts: counter 0, empty buffer, acceptance off, mode 0.
    void PowerUp();
    /// The counter as if that many events had happened (the next is Counter + 1, 1 after 255).
    void SetCounter(quint8 counter) { m_counter = counter; }
    /// An event of any kind, after those already on their way.
    void Report(quint8 a, quint8 b);
    /// Notes paid before the next payout command jams; -1 never.
    int JamAfter = -1;
    /// The next reply goes out with a wrong checksum.
    bool CorruptNextReply = false;
    /// Payout commands answered with the refusal (NAK) and not carried out.
    int RefuseMoves = 0;

    // --- what the test observes
    /// Whole frames addressed to the device, in order (the host's requests).
    QList<QByteArray> Requests;
    int CountOf(quint8 header) const;
    /// Data of the last request with the header, empty when none.
    QByteArray LastData(quint8 header) const;
    quint8 Counter() const { return m_counter; }
    bool Accepting() const { return m_master && m_mask != 0; }
    quint32 Mask() const { return m_mask; }
    quint8 Mode() const { return m_mode; }
    int Cashbox() const { return m_cashbox; }
    /// Notes and whole units handed to the customer.
    int PaidNotes() const { return m_paidNotes; }
    int PaidAmount() const { return m_paidAmount; }
    /// No event is waiting to enter the buffer.
    bool Settled() const { return m_pending == 0; }

    static quint8 Checksum(const QByteArray &bytes);
    static QByteArray Frame(quint8 destination, quint8 source, quint8 header, const QByteArray &data = {});

private:
    void Receive(const QByteArray &chunk);
    void Handle(quint8 source, quint8 header, const QByteArray &data);
    void Reply(quint8 to, const QByteArray &data, quint8 header = 0);
    /// Events enter the buffer StepMs apart, in order.
    void Sequence(const QList<std::pair<quint8, quint8>> &events);
    void Push(quint8 a, quint8 b);
    void SetAcceptance(bool master, quint32 mask);
    void MoveOne(quint8 storage);
    void ModifyBillId(const QByteArray &data);
    QByteArray BillId(int entry) const;
    int RouteTarget(int channel) const;

    TPseudoTerminal m_pty;
    QByteArray m_held;
    std::array<TEntry, 21> m_entries{};
    quint8 m_counter = 0;
    std::array<std::pair<quint8, quint8>, 5> m_buffer{}; ///< newest first
    bool m_master = false;
    quint32 m_mask = 0;
    quint8 m_mode = 4;
    int m_cashbox = 0;
    int m_paidNotes = 0;
    int m_paidAmount = 0;
    int m_pending = 0;
    qint64 m_nextAt = 0; ///< when the last scheduled event enters, on the simulator's clock
    quint32 m_generation = 0; ///< a restart drops the events still on their way
};
