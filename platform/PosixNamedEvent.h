#pragma once
#include "Platform.h"

#include <semaphore.h>

namespace platform {

/// A named event as a POSIX named semaphore "/<name>" (on Linux the file
/// /dev/shm/sem.<name>) whose count is kept at 0 or 1: Set raises it to 1,
/// Reset takes it back to 0. A waiter in another program opens the same name
/// and sem_timedwait()s on it; a successful wait consumes the signal, so the
/// waiter sees every Set since its last wait at most once.
/// The semaphore is left in place at close, so a waiter survives our restarts.
class PosixNamedEvent : public INamedEvent {
public:
    /// Raises EPlatformError with the system's text when the semaphore cannot be opened.
    PosixNamedEvent(const QString &name, bool initialState);
    ~PosixNamedEvent() override;

    void Set() override;
    void Reset() override;
    /// The current count (0 or 1); for tests and diagnostics.
    int Value() const;

    static QString SemaphoreName(const QString &name);

private:
    sem_t *m_sem = SEM_FAILED;
};

} // namespace platform
