#pragma once
// The one road of an exception that no handler could deal with. Device
// queues, timers, sockets and office callbacks catch what they throw and hand
// it here instead of letting it escape into Qt. It is written to the day log
// at once; then, from the event loop (so the catching handler has returned),
// the receiver gets it. The kiosk program's main form is the receiver and
// runs its fatal-error path; with none set, logging is all that happens.
#include <QString>

#include <exception>
#include <functional>

using TExceptionReceiver = std::function<void(const QString &where, const QString &what)>;
/// The same with the exception's class name and its message apart; What is
/// what a TExceptionReceiver hears.
using TExceptionDetailReceiver =
    std::function<void(const QString &where, const QString &className, const QString &message, const QString &what)>;

/// Sets the receiver (empty: none), replacing any receiver set before. Main thread.
void SetExceptionReceiver(TExceptionReceiver receiver);
void SetExceptionDetailReceiver(TExceptionDetailReceiver receiver);

/// Logs "[Where] What" and passes it to the receiver on the main thread. Any thread.
void HandleUnhandledException(const QString &where, const std::exception &e);
/// The same for something that is not a std::exception.
void HandleUnhandledException(const QString &where);
