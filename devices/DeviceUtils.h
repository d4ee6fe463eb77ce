#pragma once
// Hand-over of work between the serial devices' threads: a message, a plain
// locked FIFO of messages and a locked FIFO that wakes the thread which
// created it, where every delivery then runs.
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QEvent;
class QObject;

/// The unit of work on every device queue. Device units derive their own
/// messages from it; the queue owns and frees them.
class TCustomExchangeMessage {
public:
    TCustomExchangeMessage(quint8 kind, qint32 param1 = 0, qint32 param2 = 0, qint32 param3 = 0);
    TCustomExchangeMessage(quint8 kind, qint32 param1, qint32 param2, qint32 param3, const QString &text);
    virtual ~TCustomExchangeMessage();

    /// "Unknown bill event (#<Kind>)".
    virtual QString GetDescription() const;

    quint8 Kind = 0;
    qint32 Param1 = 0;
    qint32 Param2 = 0;
    qint32 Param3 = 0;
    QString Text;
};

using TExchangeMessagePtr = std::unique_ptr<TCustomExchangeMessage>;

/// A locked first-in-first-out list of messages; safe from every thread.
class TSimpleMessageQueue {
public:
    TSimpleMessageQueue();
    ~TSimpleMessageQueue();
    TSimpleMessageQueue(const TSimpleMessageQueue &) = delete;
    TSimpleMessageQueue &operator=(const TSimpleMessageQueue &) = delete;

    /// Appends at the tail; the new message's index.
    int Push(TExchangeMessagePtr msg);
    /// The head message, null when empty; the caller then owns it.
    TExchangeMessagePtr Pop();
    int Count();
    /// Frees every message held.
    void Clear();
    /// Kind of the tail message, 0 when empty.
    quint8 LastKind();

private:
    std::mutex m_lock;
    std::deque<TExchangeMessagePtr> m_items;
};

/// A locked FIFO whose deliveries run on the thread that created it, which
/// must run a Qt event loop. Post from any thread wakes that thread with one
/// notice; the notice delivers one message (OneByOne) or drains the list.
class TExchangeMessageQueue {
public:
    /// The message belongs to the queue and is freed after the call; keep its fields, not it.
    using TExchangeMessageEvent = std::function<void(TExchangeMessageQueue *sender, TCustomExchangeMessage *msg)>;

    /// Delivery is bound to the calling thread.
    TExchangeMessageQueue();
    /// On the creating thread: notices still on their way are dropped, messages held freed.
    ~TExchangeMessageQueue();
    TExchangeMessageQueue(const TExchangeMessageQueue &) = delete;
    TExchangeMessageQueue &operator=(const TExchangeMessageQueue &) = delete;

    /// Appends without waking anybody.
    int Push(TExchangeMessagePtr msg);
    /// Appends and sends one notice to the creating thread. Any thread.
    int Post(TExchangeMessagePtr msg);
    TExchangeMessagePtr Pop();
    int Count();
    void Clear();
    /// Kind of the most recently pushed message still held, 0 when empty.
    quint8 LastKind();

    void SetOneByOne(bool value) { m_oneByOne = value; }
    bool OneByOne() const { return m_oneByOne; }

    /// Set before the first Post; runs on the creating thread.
    TExchangeMessageEvent OnMessage;

private:
    friend class TQueueWindow;
    /// The notice handler, on the creating thread.
    void WndProc();
    void Deliver(TExchangeMessagePtr msg);

    TSimpleMessageQueue m_items;
    std::atomic<bool> m_oneByOne{false};
    bool m_delivering = false; ///< creating thread only
    std::unique_ptr<QObject> m_window;
};
