#pragma once
// Times as the records and the server protocol carry them: a floating-point
// count of days since 1899-12-30 (local time), the fraction being the time of day.
#include <QDateTime>

double ToDayCount(const QDateTime &time);
/// 0 (no time) gives an invalid QDateTime.
QDateTime FromDayCount(double days);
