/*
 * Polls the pointer position on a timer and calls OnMove when it differs from the last sample, or
 * OnIdle when it has stayed put for the time-out. The event filter on the application just records
 * where pointer events happen; ReadCursor merges that with the system cursor at the next Poll.
 * Start forgets the last sample, so the first Poll after it stores a position and reports nothing.
 */
#include "VariousUtils.h"

#include "ErrorHandling.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointerEvent>
#include <QTimer>

#include <chrono>

namespace {

qint64 MonotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool IsPointerInput(QEvent::Type type)
{
    // Each type listed is carried by a QPointerEvent subclass, which the cast in eventFilter
    // relies on; a type of another class added here would make that cast invalid.
    switch (type) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletMove:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

QPoint SystemCursor(QPoint fallback)
{
    // Without a screen there is no cursor to ask.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || !QGuiApplication::primaryScreen())
        return fallback;
    return QCursor::pos();
}

} // namespace

TMouseWatch::TMouseWatch(int timeoutSeconds, bool start, TClock clock)
    : m_clock(clock ? std::move(clock) : TClock(MonotonicMs)), m_timer(new QTimer(this)),
      m_timeoutMs(qint64(timeoutSeconds) * 1000)
{
    m_systemCursor = m_cursor = SystemCursor(QPoint(-1, -1));
    m_timer->setInterval(PollIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Qt does not support exceptions that leave a slot, so whatever a handler throws ends
        // here.
        try {
            Poll();
        } catch (const std::exception &e) {
            if (FileLog)
                FileLog->PostException(e);
        } catch (...) {
        }
    });
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    if (start)
        Start();
}

TMouseWatch::~TMouseWatch()
{
    Stop();
}

void TMouseWatch::Start()
{
    Stop();
    m_lastX = -1;
    m_lastY = -1;
    ResetIdle();
    m_timer->start();
}

void TMouseWatch::SetTimeout(int seconds)
{
    Stop();
    m_timeoutMs = qint64(seconds) * 1000;
    // This also sets a stopped watcher running, with a full new period.
    Start();
}

void TMouseWatch::Stop()
{
    if (m_timer->isActive())
        m_timer->stop();
}

bool TMouseWatch::Running() const
{
    return m_timer->isActive();
}

void TMouseWatch::ResetIdle()
{
    m_lastActivity = m_clock();
}

void TMouseWatch::Poll()
{
    const QPoint pos = ReadCursor();
    if (m_lastX < 0 || m_lastY < 0) {
        m_lastX = pos.x();
        m_lastY = pos.y();
        return;
    }
    const QPoint last(m_lastX, m_lastY);
    const qint64 now = m_clock();
    if (pos == last) {
        if (now - m_lastActivity >= m_timeoutMs) {
            // A new period begins before the callback, so a resting pointer brings OnIdle once per
            // time-out and not at each 200 ms poll.
            m_lastActivity = now;
            DoIdle();
        }
        return;
    }
    m_lastActivity = now;
    // Stored before the callback, so a handler that restarts the watcher is not overwritten.
    m_lastX = pos.x();
    m_lastY = pos.y();
    DoMove(last, pos);
}

bool TMouseWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (IsPointerInput(event->type())) {
        auto *pointer = static_cast<QPointerEvent *>(event);
        if (pointer->pointCount() > 0) {
            m_inputCursor = pointer->point(0).globalPosition().toPoint();
            m_inputSeen = true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TMouseWatch::DoIdle()
{
    if (OnIdle)
        OnIdle(this);
}

void TMouseWatch::DoMove(QPoint oldPos, QPoint newPos)
{
    if (OnMove)
        OnMove(this, oldPos, newPos);
}

QPoint TMouseWatch::ReadCursor()
{
    // The system cursor sees the pointer over other programs' windows too;
    // the events see it where the system cannot tell (no cursor, touch only).
    const QPoint system = SystemCursor(m_systemCursor);
    // A resting system cursor must not overwrite a position that came from an event.
    if (system != m_systemCursor) {
        m_systemCursor = system;
        m_cursor = system;
    }
    if (m_inputSeen) {
        // An event's position is used once, and wins over a system change found in the same poll.
        m_inputSeen = false;
        m_cursor = m_inputCursor;
    }
    return m_cursor;
}
