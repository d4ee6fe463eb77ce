#pragma once
// The generic eSSP master: one command on the wire at a time with the
// protocol's sequence flag, a poll every 200 ms while nothing else is
// outstanding, the standard replies read, poll replies split into events,
// and the traffic reported as events through a queue of its own. Main
// thread only; the link's thread reaches the device only through the link's
// queue. Device classes derive from it and add their commands and events.
#include "DeviceUtils.h"
#include "Exceptions.h"
#include "SSP.h"
#include "SSPConstants.h"

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QEventLoop;
class QTimer;
class TSSPConnection;

TERVANE_EXCEPTION(ESSPDevice, Exception)

/// Message of a device's event queue and program queue.
class TSSPExchangeMessage : public TCustomExchangeMessage {
public:
    using TCustomExchangeMessage::TCustomExchangeMessage;
    TSSPExchangeMessage(quint8 kind, const TSSPMessage &message) : TCustomExchangeMessage(kind), Message(message) {}
    TSSPMessage Message;
};

/// How the exchange of one command ended.
struct TSSPReply {
    quint8 Command = 0;      ///< the command that was sent
    bool Answered = false;   ///< its answer came
    quint8 Status = 0;       ///< the answer's status byte
    QByteArray Data;         ///< the answer's data
    bool Ok() const { return Answered && Status == ssp::kStatusOk; }
};

class TSSPCustomDevice {
public:
    /// Kinds of the event queue.
    enum : quint8 { kindOpened = 1, kindClosed = 2, kindCommandSent = 3, kindReply = 4 };
    static constexpr int kPollIntervalMs = 200;
    /// A command that gets no answer goes out once more, as a repeat.
    static constexpr int kMaxAttempts = 2;
    /// Commands waiting behind the one in flight.
    static constexpr int kMaxWaiting = 16;

    explicit TSSPCustomDevice(const TSSPFixedKey &fixedKey = {});
    virtual ~TSSPCustomDevice();
    TSSPCustomDevice(const TSSPCustomDevice &) = delete;
    TSSPCustomDevice &operator=(const TSSPCustomDevice &) = delete;

    /// Serial port number, set before Open (it must fit 16 bits).
    int ComPort = 0;
    /// Slave address of every command.
    quint8 Address = 0;

    std::function<void(TSSPCustomDevice *sender)> OnOpened;
    std::function<void(TSSPCustomDevice *sender)> OnClosed;
    /// Traffic, through the event queue; the data of the key exchange is left out.
    std::function<void(TSSPCustomDevice *sender, const TSSPMessage &message)> OnCommandSent;
    std::function<void(TSSPCustomDevice *sender, const TSSPMessage &message)> OnReply;

    /// The last poll event recorded, 0 when the last poll reply had none.
    quint8 LastEvent = 0;
    /// The first data byte of that event, 0 when it had none.
    quint8 LastEventData = 0;
    quint32 SerialNumber = 0;
    QString FirmwareText;
    QString DatasetText;

    /// Opens the port on the link's thread (receive buffer of 1024 bytes); true.
    /// OnOpened follows through the event queue once it is open.
    bool Open();
    void Close();
    bool IsOpen() const;
    /// A command is on the wire or waiting to go.
    bool Busy() const { return m_busy; }
    /// A copy of the command most recently sent; replies are read by its command.
    const TSSPMessage &Request() const { return m_request; }

    int SendCommand(quint8 command, const QByteArray &data = {});
    /// Sends at once when nothing is outstanding, else queues behind it; 0,
    /// or -1 when the queue is full or the port is closed.
    int Send(const TSSPMessage &message);
    /// Sends and waits, with the events flowing, until this command's exchange
    /// has ended; how it ended.
    TSSPReply Transact(quint8 command, const QByteArray &data = {});
    /// Waits until no command is outstanding; false when TimeoutMs passed first.
    bool WaitIdle(int timeoutMs);
    /// Runs the events until Done holds, the port is closed or TimeoutMs
    /// passed; Done's value at the end. Nothing spins: the wait sleeps until
    /// an event of the device or the time limit.
    bool WaitFor(const std::function<bool()> &done, int timeoutMs);
    /// Runs the events for Ms milliseconds.
    void Pause(int ms);

    int Sync();
    int Poll();
    int HostProtocolVersion();
    int GetSerialNumber();
    int GetFirmwareVersion();
    int GetDatasetVersion();

    TSSPConnection &Connection() const { return *m_connection; }
    /// Starts the poll interval anew when polling is on.
    void RestartPollTimer();

protected:
    /// A reply, read by the command it answers: 0 handled, -1 not one of this class's.
    virtual int HandleReply(const TSSPMessage &reply);
    /// Splits a poll reply into events, records and logs them.
    virtual void ParsePoll(const QByteArray &data);
    /// One poll event with its data bytes.
    virtual void PollEvent(quint8 code, const QByteArray &data);
    /// The poll timer: a poll when open and nothing is outstanding.
    virtual void PollTick();
    virtual void QueueMessage(TExchangeMessageQueue *sender, TCustomExchangeMessage *msg);

    void PostEvent(std::unique_ptr<TCustomExchangeMessage> msg);
    /// Ends every wait's sleep so it looks at its condition again.
    void WakeWaiters();
    /// Day log line.
    static void Log(const QString &text);

private:
    void Transmit(const TSSPMessage &message);
    void PacketReceived(const TSSPMessage &reply);
    void ConnectionOpened();
    void ConnectionClosed();
    void ConnectionError();
    /// Ends the exchange in flight and sends what waits behind it.
    void EndExchange(const TSSPReply &result);
    bool AcceptPacket(const TSSPMessage &reply);
    static TSSPMessage Redacted(const TSSPMessage &message);

    std::unique_ptr<TExchangeMessageQueue> m_eventQueue;
    std::unique_ptr<TSSPConnection> m_connection;
    std::unique_ptr<QTimer> m_pollTimer;
    TSSPMessage m_request;
    bool m_busy = false;
    bool m_seqToggle = false;
    int m_attempts = 0;
    /// The flags are out of step after a command that never got through: a SYNC goes first.
    bool m_needSync = false;
    quint8 m_lastPollRefusal = 0;
    struct TWaiting {
        TSSPMessage Message;
        quint64 Ticket = 0;
    };
    std::deque<TWaiting> m_waiting;
    quint64 m_nextTicket = 0;
    quint64 m_currentTicket = 0;
    quint64 m_endedTicket = 0;
    /// Results kept for the tickets Transact waits for.
    std::map<quint64, TSSPReply> m_results;
    std::vector<QEventLoop *> m_waits;
};
