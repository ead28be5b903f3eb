// Month and day arithmetic of the class library: IncMonth clamps the day to
// the target month, DaysBetween counts whole days in either order.
#include "platform/text/text.h"

#include <gtest/gtest.h>

using namespace arb::text;

TEST(MonthArithmetic, IncMonthClampsToTheLastDayOfTheMonth) {
    struct Case {
        QDate from;
        int months;
        QDate expected;
    };
    const Case cases[] = {
        {QDate(2024, 1, 31), 1, QDate(2024, 2, 29)}, // leap year
        {QDate(2023, 1, 31), 1, QDate(2023, 2, 28)},
        {QDate(2024, 3, 31), 3, QDate(2024, 6, 30)},
        {QDate(2024, 6, 30), 3, QDate(2024, 9, 30)},
        {QDate(2024, 9, 30), 3, QDate(2024, 12, 30)}, // the day is kept, not moved to 31
        {QDate(2024, 12, 31), 3, QDate(2025, 3, 31)}, // across the year
        {QDate(2024, 11, 15), 14, QDate(2026, 1, 15)},
        {QDate(2024, 3, 31), -1, QDate(2024, 2, 29)}, // backwards
        {QDate(2024, 1, 15), -13, QDate(2022, 12, 15)},
        {QDate(2024, 5, 20), 0, QDate(2024, 5, 20)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(incMonth(c.from, c.months), c.expected)
            << c.from.toString(Qt::ISODate).toStdString() << " + " << c.months;
    EXPECT_FALSE(incMonth(QDate(), 1).isValid());
}

TEST(MonthArithmetic, DaysBetweenAndQuarter) {
    EXPECT_EQ(daysBetween(QDate(2024, 3, 1), QDate(2024, 4, 15)), 45);
    EXPECT_EQ(daysBetween(QDate(2024, 4, 15), QDate(2024, 3, 1)), 45);
    EXPECT_EQ(daysBetween(QDate(2024, 12, 31), QDate(2025, 1, 1)), 1);
    EXPECT_EQ(daysBetween(QDate(), QDate(2025, 1, 1)), 0);
    EXPECT_EQ(quarterOf(QDate(2024, 1, 1)), 1);
    EXPECT_EQ(quarterOf(QDate(2024, 3, 31)), 1);
    EXPECT_EQ(quarterOf(QDate(2024, 4, 1)), 2);
    EXPECT_EQ(quarterOf(QDate(2024, 9, 30)), 3);
    EXPECT_EQ(quarterOf(QDate(2024, 12, 20)), 4);
    EXPECT_EQ(quarterOf(QDate()), 0);
}
