#pragma once
// One serial port run on a thread of its own, exchanging whole protocol
// messages with its owner. The protocol is plugged in as a packer; the link
// cuts the received stream into packets with it, times out half-received
// packets and unanswered requests, and reports everything to the owner's
// thread through a queue. Protocol links derive from it.
#include "DeviceUtils.h"
#include "Exceptions.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

/// Raised by packers for frames they cannot build.
TERVANE_EXCEPTION(EConnectionError, Exception)

/// A protocol's message record; each protocol derives its own.
class TProtocolMessage {
public:
    virtual ~TProtocolMessage() = default;
};

using TProtocolMessagePtr = std::unique_ptr<TProtocolMessage>;

/// A protocol's framing. Both operations run on the serial thread only.
class ICustomPacket {
public:
    virtual ~ICustomPacket() = default;
    /// Writes the frame of Message into Buffer (BufferSize bytes) and gives
    /// the bytes written; 0 or less sends nothing. May raise EConnectionError.
    virtual int Pack(const TProtocolMessage &message, char *buffer, int bufferSize) = 0;
    /// Looks at the first Count received bytes: -2 they cannot become a frame
    /// (all are dropped); -1 a frame has begun (wait for more); n >= 1 a whole
    /// frame fills the first n bytes and Message is its new record.
    virtual int Unpack(const char *buffer, int count, TProtocolMessagePtr &message) = 0;
};

/// What the two queues of the link carry; Record travels with the message.
class TRS232ExchangeMessage : public TCustomExchangeMessage {
public:
    TRS232ExchangeMessage(quint8 kind, TProtocolMessagePtr record = nullptr)
        : TCustomExchangeMessage(kind), Record(std::move(record)) {}
    TProtocolMessagePtr Record;
};

class TRS232Worker;

class TRS232ThreadedConnection {
public:
    /// Message kinds of the two queues.
    enum : quint8 {
        kindConnected = 1,    ///< owner: the port was opened
        kindDisconnected = 2, ///< owner: the port was closed
        kindSend = 3,         ///< serial thread: a request to write
        kindPacket = 4,       ///< owner: a whole packet arrived
        kindError = 5,        ///< owner: a time-out, or the port would not open
    };
    /// Values of ExchangeState.
    enum : quint8 { esWaiting = 0, esAnswered = 1, esNoAnswer = 2 };

    static constexpr int kPacketTimeoutMs = 500;
    static constexpr int kAnswerTimeoutMs = 5000;
    /// Room given to Pack for one frame: a byte-stuffed frame below 256
    /// bytes may grow to nearly twice that on the wire.
    static constexpr int kTxBufferSize = 512;

    /// Stops the serial thread (closing the port) and waits for it to end.
    virtual ~TRS232ThreadedConnection();
    TRS232ThreadedConnection(const TRS232ThreadedConnection &) = delete;
    TRS232ThreadedConnection &operator=(const TRS232ThreadedConnection &) = delete;

    /// Opens serial port ComNumber on the serial thread with a receive buffer
    /// of BufferSize bytes and waits for the outcome: true when it is open
    /// (OnConnect follows), false when it will not open (OnError follows).
    bool Open(quint16 comNumber, int bufferSize);
    /// Closes the port on the serial thread; OnDisconnect follows.
    void Close();
    /// Open was called and neither Close nor a failure to open followed.
    bool IsOpen() const { return m_running; }
    /// Hands Message to the serial thread to be written and waits for its answer.
    void Send(TProtocolMessagePtr message);
    /// Delivery mode of both queues.
    void SetOneByOne(bool value);
    quint8 ExchangeState() const { return m_exchangeState; }

    /// All three run on the owner thread.
    std::function<void(TRS232ThreadedConnection *sender)> OnConnect;
    std::function<void(TRS232ThreadedConnection *sender)> OnDisconnect;
    std::function<void(TRS232ThreadedConnection *sender)> OnError;
    /// Diagnostics of the receiving side, called on the serial thread; set before Open.
    std::function<void(const QString &text)> OnLog;

protected:
    /// On the constructing (owner) thread, which must run an event loop. The
    /// serial thread has started and run its set-up when this returns.
    /// ClassName tags the link's log lines.
    TRS232ThreadedConnection(std::unique_ptr<ICustomPacket> packer, const QString &className);

    /// Owner thread, for every packet; Message is freed after the call.
    /// The base keeps it as LastMessage and marks the request answered.
    virtual void DoPacket(const TProtocolMessage &message);
    /// The request in flight got its answer.
    void SetAnswered();
    /// The packet being handed to DoPacket, null outside that call.
    const TProtocolMessage *LastMessage() const { return m_lastMessage; }
    ICustomPacket &Packer() const { return *m_packer; }
    const QString &ClassName() const { return m_className; }

private:
    friend class TRS232Worker;
    void Dispatch(TCustomExchangeMessage *msg);

    const QString m_className;
    std::unique_ptr<ICustomPacket> m_packer;
    TExchangeMessageQueue m_ownerQueue;
    std::atomic<quint8> m_exchangeState{esWaiting};
    /// Requests handed to Send; the serial thread counts those it wrote, so
    /// the answer time-out of a request never falls on the next one.
    std::atomic<quint32> m_sent{0};
    std::atomic<bool> m_running{false};
    const TProtocolMessage *m_lastMessage = nullptr;
    std::unique_ptr<QThread> m_thread;
    TRS232Worker *m_worker = nullptr; ///< lives on the serial thread while it runs
};
