#pragma once
// Inactivity of a touch-screen kiosk, judged by the pointer alone: a touch
// moves the cursor, and there is no keyboard to watch.
#include <QObject>
#include <QPoint>

#include <functional>

class QTimer;

/// Samples the pointer position five times a second and reports when it has
/// not moved for the time-out. Positions come from the system cursor and from
/// every pointer event the application sees, whichever changed last, so a
/// platform that cannot tell the cursor position still reports touches.
/// Main thread only.
class TMouseWatch : public QObject {
    Q_OBJECT
public:
    using TMoveEvent = std::function<void(TMouseWatch *watcher, QPoint oldPos, QPoint newPos)>;
    using TIdleEvent = std::function<void(TMouseWatch *watcher)>;
    /// Milliseconds on a clock that only runs forwards.
    using TClock = std::function<qint64()>;

    static constexpr int PollIntervalMs = 200;

    /// Without a clock the watcher uses the system's monotonic clock, so a
    /// change of the wall clock neither shortens nor stretches a period.
    TMouseWatch(int timeoutSeconds, bool start, TClock clock = {});
    ~TMouseWatch() override;

    /// Begins a fresh period and forgets the position.
    void Start();
    void SetTimeout(int seconds);
    void Stop();
    bool Running() const;
    qint64 TimeoutMs() const { return m_timeoutMs; }
    /// Counts as activity; the owners call it on every credited banknote.
    void ResetIdle();
    /// One sample; the timer's handler.
    void Poll();

    TMoveEvent OnMove;
    TIdleEvent OnIdle;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void DoIdle();
    void DoMove(QPoint oldPos, QPoint newPos);

private:
    QPoint ReadCursor();

    TClock m_clock;
    QTimer *m_timer;
    qint64 m_timeoutMs = 0;
    qint64 m_lastActivity = 0;
    int m_lastX = -1;
    int m_lastY = -1;
    QPoint m_cursor;
    QPoint m_systemCursor;
    QPoint m_inputCursor;
    bool m_inputSeen = false;
};
