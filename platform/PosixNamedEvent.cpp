#include "PosixNamedEvent.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace platform {

QString PosixNamedEvent::SemaphoreName(const QString &name)
{
    QString n = name;
    n.replace(u'/', u'_');
    return u'/' + n;
}

PosixNamedEvent::PosixNamedEvent(const QString &name, bool initialState)
{
    // Group members may wait on it: a watchdog often runs under a service account of the kiosk's group.
    m_sem = ::sem_open(SemaphoreName(name).toLocal8Bit().constData(), O_CREAT, 0660, 0);
    if (m_sem == SEM_FAILED)
        throw EPlatformError(QStringLiteral("sem_open %1: %2").arg(SemaphoreName(name), QString::fromLocal8Bit(std::strerror(errno))));
    if (initialState)
        Set();
    else
        Reset();
}

PosixNamedEvent::~PosixNamedEvent()
{
    if (m_sem != SEM_FAILED)
        ::sem_close(m_sem);
}

void PosixNamedEvent::Set()
{
    // Reading then posting can race only with a waiter taking the count, which
    // leaves it at 0 or 1 either way.
    int value = 0;
    if (::sem_getvalue(m_sem, &value) == 0 && value < 1)
        ::sem_post(m_sem);
}

void PosixNamedEvent::Reset()
{
    while (::sem_trywait(m_sem) == 0) {
    }
}

int PosixNamedEvent::Value() const
{
    int value = 0;
    ::sem_getvalue(m_sem, &value);
    return value;
}

} // namespace platform
