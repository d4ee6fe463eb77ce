#pragma once
// Hands the validator's note events and faults from the port's receive
// handler to the message loop of the thread that created the queue, one
// message per loop turn.
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

/// Kinds of bill events.
enum : quint8 {
    bevSendCommand = 1,
    bevCommandReply = 2,
    bevError = 3,
    bevEscrow = 4,
    bevStacked = 5,
    bevReturned = 6,
};

struct TBillEventMessage {
    quint8 Kind = 0;
    qint32 Param1 = 0;
    qint32 Param2 = 0;
    qint32 Param3 = 0;
};

/// The log name of a kind ("BillEvent_Stacked", "Unknown bill event (#9)").
QString BillEventName(quint8 kind);

class TBillEventQueue {
public:
    using THandler = std::function<void(TBillEventQueue *sender, const TBillEventMessage &msg)>;

    TBillEventQueue();
    /// Messages still held are dropped with the queue.
    ~TBillEventQueue();
    TBillEventQueue(const TBillEventQueue &) = delete;
    TBillEventQueue &operator=(const TBillEventQueue &) = delete;

    /// Any thread: appends the message and asks the owner's loop to take one.
    void Post(const TBillEventMessage &msg);
    int Count();

    THandler OnMessage;

private:
    void PopOne();
    std::unique_ptr<QObject> m_window; ///< lives on the creating thread
    std::mutex m_lock;
    std::deque<TBillEventMessage> m_items;
};
