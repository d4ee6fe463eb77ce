#pragma once
// The ten-second watchdog tick of the main forms: it signals the outside
// watchdog, or, when the server has been out of reach for the configured
// whole minutes, asks for a reboot instead (and does not signal). Kept apart
// from the timer and the event so it can be driven tick by tick.
#include <QDateTime>

class TWatchDogCadence {
public:
    enum class TAction { SetEvent, Reboot };

    static constexpr int IntervalMs = 10000;
    static inline const QString EventName = QStringLiteral("evntWatchDogKiosk");

    /// RebootMinutes of 0 or below never reboots (a negative value would reboot
    /// at the first tick without the server). LastOnline starts at Start.
    TWatchDogCadence(int rebootMinutes, const QDateTime &start);

    TAction Tick(bool officeExists, bool connected, const QDateTime &now);

    const QDateTime &LastOnline() const { return m_lastOnline; }
    int RebootMinutes() const { return m_rebootMinutes; }

private:
    int m_rebootMinutes;
    QDateTime m_lastOnline;
};
