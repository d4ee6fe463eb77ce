#pragma once
// Bounded waits that keep the calling thread's events flowing, so queued
// callbacks arrive while a test waits for them.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

/// Handles events until Done holds or TimeoutMs passes; Done's last value.
inline bool WaitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

/// Handles events for Ms milliseconds.
inline void PumpFor(int ms)
{
    WaitUntil([] { return false; }, ms);
}
