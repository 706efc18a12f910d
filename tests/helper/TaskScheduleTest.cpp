/*
 * Checks which moment a scheduled task starts next, given its CBOR map and a current time, and how
 * the map is rewritten for one occurrence. task() builds maps holding just the keys a case needs
 * and at() names a local time in December 2026. The current time is passed in as a fixed value, so
 * the results do not depend on the machine's clock.
 */
#include "helper/TaskSchedule.h"

#include <QCborArray>
#include <QRectF>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Wednesday, 16 December 2026, 10:00 local time.
const QDateTime kNow(QDate(2026, 12, 16), QTime(10, 0), Qt::LocalTime);

// In this month the 2nd, 16th and 23rd are Wednesdays, the 17th is a Thursday, the 19th a Saturday
// and the 20th a Sunday.
QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second), Qt::LocalTime);
}

// An empty optional leaves its key out of the map, which is not the same as a zero value. Weekdays
// count from 0 for Sunday to 6 for Saturday and are written for daily tasks only.
QCborMap task(std::optional<QDateTime> start, std::optional<qint64> status, bool daily,
    QCborArray weekdays = {})
{
    QCborMap map;
    map.insert(TaskSchedule::kTaskIdKey, QStringLiteral("t"));
    // Stored as UTC although the cases speak local time; QDateTime compares moments, so the two
    // forms of one moment are equal.
    if (start)
        map.insert(TaskSchedule::kStartTimeKey, QCborValue(start->toUTC()));
    if (status)
        map.insert(TaskSchedule::kStatusKey, *status);
    map.insert(TaskSchedule::kDailyKey, daily);
    if (daily)
        map.insert(TaskSchedule::kWeeksOnKey, weekdays);
    return map;
}

} // namespace

TEST(TaskSchedule, NextStartFollowsStatusAndWeekdays)
{
    const std::optional<QDateTime> kNever;
    // Repeats are searched forward from Wednesday the 16th: for { 2, 6 } Saturday the 19th comes
    // before Tuesday the 22nd, so the 19th is expected.
    const struct
    {
        const char *name;
        QCborMap task;
        std::optional<QDateTime> next;
    } kCases[] = {
        { "once, waiting", task(at(16, 10, 0, 5), 4, false), at(16, 10, 0, 5) },
        { "once, no status reads as enabled", task(at(17, 9, 0), std::nullopt, false),
            at(17, 9, 0) },
        { "once, already past", task(at(16, 9, 59), 4, false), kNever },
        { "once, exactly now", task(kNow, 0, false), kNever },
        { "once, disabled", task(at(17, 9, 0), 5, false), kNever },
        { "once, finished", task(at(17, 9, 0), 3, false), kNever },
        { "once, missed", task(at(17, 9, 0), 1, false), kNever },
        { "no start time", task(std::nullopt, 4, false), kNever },
        // weekday repeats: the start's date is of no account, its time of day is
        { "Wednesdays, later today", task(at(2, 10, 0, 5), 4, true, { 3 }), at(16, 10, 0, 5) },
        { "Wednesdays, earlier today", task(at(2, 9, 59), 4, true, { 3 }), at(23, 9, 59) },
        { "Thursdays", task(at(2, 9, 0), 4, true, { 4 }), at(17, 9, 0) },
        { "Sundays", task(at(2, 9, 0), 4, true, { 0 }), at(20, 9, 0) },
        { "Tuesdays and Saturdays", task(at(2, 8, 0), 4, true, { 2, 6 }), at(19, 8, 0) },
        { "every day when no weekday is listed", task(at(2, 9, 0), 4, true), at(17, 9, 0) },
        { "weekdays, missed once", task(at(2, 11, 0), 1, true, { 3 }), at(16, 11, 0) },
        { "weekdays, finished once", task(at(2, 11, 0), 3, true, { 3 }), at(16, 11, 0) },
        { "weekdays, disabled", task(at(2, 11, 0), 5, true, { 3 }), kNever },
        { "weekdays, running", task(at(2, 11, 0), 2, true, { 3 }), kNever },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const auto next = TaskSchedule::nextStart(c.task, kNow);
        // ASSERT ends the test on a mismatch, so c.next surely holds a value when it is
        // dereferenced below.
        ASSERT_EQ(next.has_value(), c.next.has_value());
        if (next) {
            EXPECT_EQ(*next, *c.next) << next->toString(Qt::ISODate).toStdString();
        }
    }
}

TEST(TaskSchedule, TheNextStartCrossesMidnightIntoTheNextWeekday)
{
    // Two seconds before midnight: the Thursday task at 00:00:01 is three seconds away, on the
    // next date.
    const QDateTime lateWednesday = at(16, 23, 59, 58);
    EXPECT_EQ(TaskSchedule::nextStart(task(at(2, 0, 0, 1), 4, true, { 4 }), lateWednesday),
        at(17, 0, 0, 1));
    // Wednesday's own time has passed: a week later, not tomorrow
    EXPECT_EQ(
        TaskSchedule::nextStart(task(at(2, 23, 0), 4, true, { 3 }), lateWednesday), at(23, 23, 0));
}

TEST(TaskSchedule, AnOccurrenceMovesStartAndStopAndKeepsTheRest)
{
    QCborMap original = task(at(2, 9, 0), 4, true, { 4 });
    original.insert(TaskSchedule::kStopTimeKey, QCborValue(at(2, 9, 30).toUTC()));
    original.insert(QStringLiteral("screenRecorder.scheduleTask.taskName"), QStringLiteral("x"));
    // The half hour between start and stop is kept: 9:00 to 9:30 on the 2nd becomes 9:00 to 9:30
    // on the 17th.
    const QCborMap announced = TaskSchedule::occurrence(original, at(17, 9, 0));
    EXPECT_EQ(announced.value(TaskSchedule::kStartTimeKey).toDateTime(), at(17, 9, 0));
    EXPECT_EQ(announced.value(TaskSchedule::kStopTimeKey).toDateTime(), at(17, 9, 30));
    // With both times removed from each map, the comparison covers every other key, also one the
    // schedule has no constant for here.
    QCborMap rest = announced;
    rest.remove(TaskSchedule::kStartTimeKey);
    rest.remove(TaskSchedule::kStopTimeKey);
    QCborMap originalRest = original;
    originalRest.remove(TaskSchedule::kStartTimeKey);
    originalRest.remove(TaskSchedule::kStopTimeKey);
    EXPECT_EQ(rest, originalRest);

    // without a stop time none is made up
    EXPECT_FALSE(TaskSchedule::occurrence(task(at(2, 9, 0), 4, true), at(17, 9, 0))
                     .contains(TaskSchedule::kStopTimeKey));
}
