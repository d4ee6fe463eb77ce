/*
 * Converts date-times to fractional day counts and back. Day 1 is 1899-12-31 at midnight and the
 * time of day is the fraction, so 18:00 adds 0.75. Zero and the invalid date-time stand for each
 * other.
 */
#include "DayCountTime.h"

#include <gtest/gtest.h>

TEST(DayCountTime, DaysSinceTheEpochWithTheTimeAsFraction)
{
    const struct {
        QDateTime time;
        double days;
    } cases[] = {
        {QDateTime(QDate(1899, 12, 31), QTime(0, 0)), 1.0},
        {QDateTime(QDate(2000, 1, 1), QTime(0, 0)), 36526.0},
        {QDateTime(QDate(2000, 1, 1), QTime(12, 0)), 36526.5},
        {QDateTime(QDate(1999, 12, 31), QTime(18, 0)), 36525.75},
        {QDateTime(QDate(2026, 12, 21), QTime(23, 59, 59)), 46377.0 + 86399.0 / 86400},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(ToDayCount(c.time), c.days) << c.time.toString().toStdString();
        EXPECT_EQ(FromDayCount(c.days), c.time) << c.days;
    }
    EXPECT_EQ(ToDayCount(QDateTime()), 0.0);
    EXPECT_FALSE(FromDayCount(0).isValid());
}
