/*
 * Turns a task's CBOR map into scheduling answers: what is wrong with it, when it starts next and
 * how the map reads for one particular start. The functions keep no state and take the current
 * time as an argument. defect is strict about types, while nextStart falls back to defaults for
 * optional fields that are missing or unusable.
 */
#include "helper/TaskSchedule.h"

#include <QCborArray>
#include <QCborValue>

#include <set>

namespace TaskSchedule {

namespace {

// A missing key, another CBOR type and an invalid date all end as nullopt, so callers need just
// one test.
std::optional<QDateTime> dateValue(const QCborMap &task, const QString &key)
{
    const QCborValue value = task.value(key);
    if (!value.isDateTime())
        return std::nullopt;
    const QDateTime date = value.toDateTime();
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

} // namespace

QString taskId(const QCborMap &task)
{
    const QCborValue id = task.value(kTaskIdKey);
    return id.isString() ? id.toString() : QString();
}

QString defect(const QCborMap &task)
{
    if (taskId(task).isEmpty())
        return QStringLiteral("no task id");
    if (!dateValue(task, kStartTimeKey))
        return QStringLiteral("its start is not a date");
    if (task.contains(kStopTimeKey) && !dateValue(task, kStopTimeKey))
        return QStringLiteral("its stop is not a date");
    // Both dereferences rely on the checks above having returned already for a missing or
    // unreadable date. Equal times are refused too.
    if (task.contains(kStopTimeKey) && *dateValue(task, kStopTimeKey) <= *dateValue(task, kStartTimeKey))
        return QStringLiteral("its stop is not after its start");
    if (task.contains(kStatusKey) && !task.value(kStatusKey).isInteger())
        return QStringLiteral("its status is not an integer");
    if (task.contains(kDailyKey) && !task.value(kDailyKey).isBool())
        return QStringLiteral("its repeat flag is not a boolean");
    if (task.contains(kWeeksOnKey)) {
        const QCborValue weekdays = task.value(kWeeksOnKey);
        if (!weekdays.isArray())
            return QStringLiteral("its weekdays are not a list");
        for (const QCborValue &day : weekdays.toArray()) {
            if (!day.isInteger() || day.toInteger() < 0 || day.toInteger() > 6)
                return QStringLiteral("a weekday is not 0 to 6");
        }
    }
    return QString();
}

std::optional<QDateTime> nextStart(const QCborMap &task, const QDateTime &now)
{
    const auto start = dateValue(task, kStartTimeKey);
    if (!start)
        return std::nullopt;
    // a dictionary without a status reads as enabled
    const qint64 status = task.value(kStatusKey).toInteger(StatusEnabled);
    if (!task.value(kDailyKey).toBool(false)) {
        if (status != StatusEnabled && status != StatusWaiting)
            return std::nullopt;
        return *start > now ? start : std::nullopt;
    }
    if (status == StatusDisabled || status == StatusRunning)
        return std::nullopt;

    // A missing list reads as an empty array, which leaves the set empty and lets the day loop
    // accept each date.
    std::set<int> weekdays;
    for (const QCborValue &day : task.value(kWeeksOnKey).toArray()) {
        if (day.isInteger() && day.toInteger() >= 0 && day.toInteger() <= 6)
            weekdays.insert(int(day.toInteger()));
    }
    // Working with the wall-clock time instead of 24-hour steps keeps a 09:00 task at 09:00 across
    // daylight-saving changes.
    const QTime timeOfDay = start->toLocalTime().time();
    const QDate today = now.toLocalTime().date();
    // a week and a day: the same weekday next week when today's time has passed
    for (int days = 0; days <= 7; ++days) {
        const QDate date = today.addDays(days);
        const int weekday = date.dayOfWeek() % 7; // Qt counts Monday 1 to Sunday 7
        if (!weekdays.empty() && !weekdays.count(weekday))
            continue;
        const QDateTime candidate(date, timeOfDay, Qt::LocalTime);
        // For a Wednesday-only 09:00 task at Wednesday 10:00, day 0 fails here, days 1 to 6 are
        // skipped by weekday, and day 7 gives next Wednesday.
        if (candidate > now)
            return candidate;
    }
    return std::nullopt;
}

QCborMap occurrence(const QCborMap &task, const QDateTime &start)
{
    QCborMap announced = task;
    const auto oldStart = dateValue(task, kStartTimeKey);
    // A task stored as Monday 09:00 to 10:00 and announced for Wednesday 09:00 has its stop moved
    // by 48 hours, so it still lasts one hour.
    if (const auto stop = dateValue(task, kStopTimeKey); stop && oldStart)
        announced.insert(
            kStopTimeKey, QCborValue(stop->addMSecs(oldStart->msecsTo(start)).toUTC()));
    announced.insert(kStartTimeKey, QCborValue(start.toUTC()));
    return announced;
}

} // namespace TaskSchedule
