/*
 * Carries messages across threads: Post appends to a locked deque and queues one PopOne call on
 * m_window's thread, and each PopOne hands at most one message to OnMessage. A pop takes whatever
 * is at the front, so messages leave in the order they were appended, whichever Post queued the
 * call.
 */
#include "BillEventQueue.h"

#include "ErrorHandling.h"

#include <QMetaObject>

namespace {
void LogLine(const QString &text)
{
    if (FileLog)
        FileLog->Post(text);
}
} // namespace

QString BillEventName(quint8 kind)
{
    switch (kind) {
    case bevSendCommand: return QStringLiteral("BillEvent_SendCommand");
    case bevCommandReply: return QStringLiteral("BillEvent_CommandReply");
    case bevError: return QStringLiteral("BillEvent_Error");
    case bevEscrow: return QStringLiteral("BillEvent_Escrow");
    case bevStacked: return QStringLiteral("BillEvent_Stacked");
    case bevReturned: return QStringLiteral("BillEvent_Retutned");
    default: return QStringLiteral("Unknown bill event (#%1)").arg(kind);
    }
}

TBillEventQueue::TBillEventQueue() : m_window(std::make_unique<QObject>()) {}

TBillEventQueue::~TBillEventQueue() = default;

void TBillEventQueue::Post(const TBillEventMessage &msg)
{
    LogLine(QStringLiteral("[BillMessageQueue] put message ") + BillEventName(msg.Kind));
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_items.push_back(msg);
    }
    // Queued to the window: with the window gone the call is dropped.
    QMetaObject::invokeMethod(m_window.get(), [this] { PopOne(); }, Qt::QueuedConnection);
}

int TBillEventQueue::Count()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return int(m_items.size());
}

void TBillEventQueue::PopOne()
{
    TBillEventMessage msg;
    bool found = false;
    {
        // The lock ends with this block, before the handler runs, so a handler may call Post or
        // Count without deadlocking on the non-recursive mutex.
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_items.empty()) {
            msg = m_items.front();
            m_items.pop_front();
            found = true;
        }
    }
    if (!found) {
        LogLine(QStringLiteral("[BillMessageQueue] pop empty message"));
        return;
    }
    LogLine(QStringLiteral("[BillMessageQueue] pop message ") + BillEventName(msg.Kind));
    // An exception must not unwind into Qt's event loop. The message has already left the deque,
    // so a handler that throws does not get it again.
    try {
        if (OnMessage)
            OnMessage(this, msg);
    } catch (const std::exception &e) {
        LogLine(QStringLiteral("[BillMessageQueue] ") + QString::fromUtf8(e.what()));
    }
}
