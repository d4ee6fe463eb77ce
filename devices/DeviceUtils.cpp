#include "DeviceUtils.h"

#include "ErrorHandling.h"
#include "ExceptionHook.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {

/// The queue's notice; the user event number stands for the window message WM_USER.
constexpr QEvent::Type kQueueNotice = QEvent::User;

} // namespace

TCustomExchangeMessage::TCustomExchangeMessage(quint8 kind, qint32 param1, qint32 param2, qint32 param3)
    : Kind(kind), Param1(param1), Param2(param2), Param3(param3)
{
}

TCustomExchangeMessage::TCustomExchangeMessage(quint8 kind, qint32 param1, qint32 param2, qint32 param3,
                                               const QString &text)
    : Kind(kind), Param1(param1), Param2(param2), Param3(param3), Text(text)
{
}

TCustomExchangeMessage::~TCustomExchangeMessage() = default;

QString TCustomExchangeMessage::GetDescription() const
{
    return FormatText(QStringLiteral("Unknown bill event (#%d)"), {int(Kind)});
}

TSimpleMessageQueue::TSimpleMessageQueue() = default;

TSimpleMessageQueue::~TSimpleMessageQueue() { Clear(); }

// The index is a snapshot: a Pop on another thread can shift it as soon as the lock is released.
int TSimpleMessageQueue::Push(TExchangeMessagePtr msg)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_items.push_back(std::move(msg));
    return int(m_items.size()) - 1;
}

TExchangeMessagePtr TSimpleMessageQueue::Pop()
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_items.empty())
        return nullptr;
    TExchangeMessagePtr msg = std::move(m_items.front());
    m_items.pop_front();
    return msg;
}

int TSimpleMessageQueue::Count()
{
    std::lock_guard<std::mutex> g(m_lock);
    return int(m_items.size());
}

void TSimpleMessageQueue::Clear()
{
    // Freed outside the lock: a message's destructor may post to a queue itself.
    std::deque<TExchangeMessagePtr> held;
    {
        std::lock_guard<std::mutex> g(m_lock);
        held.swap(m_items);
    }
}

quint8 TSimpleMessageQueue::LastKind()
{
    std::lock_guard<std::mutex> g(m_lock);
    // A null tail message also gives 0, and so does a message whose Kind is 0, so the result does
    // not prove the list empty.
    return m_items.empty() || !m_items.back() ? 0 : m_items.back()->Kind;
}

/// Lives on the queue's creating thread and takes its notices there.
class TQueueWindow : public QObject {
public:
    explicit TQueueWindow(TExchangeMessageQueue *queue) : m_queue(queue) {}

    bool event(QEvent *e) override
    {
        if (e->type() != kQueueNotice)
            return QObject::event(e);
        m_queue->WndProc();
        return true;
    }

private:
    TExchangeMessageQueue *m_queue;
};

TExchangeMessageQueue::TExchangeMessageQueue() : m_window(std::make_unique<TQueueWindow>(this)) {}

TExchangeMessageQueue::~TExchangeMessageQueue()
{
    // The window goes first: destroying a QObject removes the events posted to it, so no notice
    // can call WndProc while the messages are being freed.
    m_window.reset();
    Clear();
}

int TExchangeMessageQueue::Push(TExchangeMessagePtr msg) { return m_items.Push(std::move(msg)); }

int TExchangeMessageQueue::Post(TExchangeMessagePtr msg)
{
    Push(std::move(msg));
    // Posted after the push, so the notice finds its message. Qt owns the event from here on.
    QCoreApplication::postEvent(m_window.get(), new QEvent(kQueueNotice));
    return 0;
}

TExchangeMessagePtr TExchangeMessageQueue::Pop() { return m_items.Pop(); }

int TExchangeMessageQueue::Count() { return m_items.Count(); }

void TExchangeMessageQueue::Clear() { m_items.Clear(); }

quint8 TExchangeMessageQueue::LastKind() { return m_items.LastKind(); }

void TExchangeMessageQueue::WndProc()
{
    // One notice takes at most one message, which lets the event loop run between two deliveries.
    // In the draining mode three posts may be served by the first notice, and the other two then
    // find the list empty.
    if (m_oneByOne) {
        if (TExchangeMessagePtr msg = Pop())
            Deliver(std::move(msg));
        return;
    }
    // A callback that pumps events re-enters here; the outer loop keeps the order.
    if (m_delivering)
        return;
    m_delivering = true;
    while (TExchangeMessagePtr msg = Pop())
        Deliver(std::move(msg));
    m_delivering = false;
}

void TExchangeMessageQueue::Deliver(TExchangeMessagePtr msg)
{
    if (!OnMessage)
        return;
    // Nothing may leave an event handler: what a receiver could not deal
    // with takes the application's one road, and the queue goes on.
    try {
        OnMessage(this, msg.get());
    } catch (const std::exception &e) {
        HandleUnhandledException(QStringLiteral("Device queue"), e);
    } catch (...) {
        HandleUnhandledException(QStringLiteral("Device queue"));
    }
}
