#include "DayCountTime.h"

#include <cmath>

namespace {
constexpr double MsPerDay = 86400000.0;
const QDate Epoch(1899, 12, 30);
} // namespace

double ToDayCount(const QDateTime &time)
{
    if (!time.isValid())
        return 0;
    return double(Epoch.daysTo(time.date())) + time.time().msecsSinceStartOfDay() / MsPerDay;
}

QDateTime FromDayCount(double days)
{
    if (days == 0 || !std::isfinite(days))
        return QDateTime();
    double whole = std::floor(days);
    qint64 ms = std::llround((days - whole) * MsPerDay);
    if (ms >= qint64(MsPerDay)) {
        whole += 1;
        ms = 0;
    }
    return QDateTime(Epoch.addDays(qint64(whole)), QTime::fromMSecsSinceStartOfDay(int(ms)));
}
