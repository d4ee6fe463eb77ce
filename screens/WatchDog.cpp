#include "WatchDog.h"

TWatchDogCadence::TWatchDogCadence(int rebootMinutes, const QDateTime &start)
    : m_rebootMinutes(rebootMinutes), m_lastOnline(start)
{
}

TWatchDogCadence::TAction TWatchDogCadence::Tick(bool officeExists, bool connected, const QDateTime &now)
{
    if (!officeExists)
        return TAction::SetEvent;
    if (connected) {
        m_lastOnline = now;
        return TAction::SetEvent;
    }
    const qint64 minutes = m_lastOnline.secsTo(now) / 60;
    if (m_rebootMinutes > 0 && minutes >= m_rebootMinutes)
        return TAction::Reboot;
    return TAction::SetEvent;
}
