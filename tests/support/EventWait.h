#pragma once
// Bounded waits for tests: the event loop runs until the condition holds or
// the time is up, so a fault shows as a failed expectation, never a hang.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

/// True when Condition held before TimeoutMs passed.
inline bool WaitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

/// Runs the event loop for Ms milliseconds.
inline void PumpFor(int ms)
{
    WaitUntil([] { return false; }, ms);
}
