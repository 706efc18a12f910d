#pragma once

#include <QCborMap>
#include <QDateTime>
#include <QString>

#include <optional>

// When a scheduled task starts next. The helper reads only a task's id, times, weekday repeat
// and status; every other key is the application's and travels untouched.
namespace TaskSchedule {

inline const QString kTaskIdKey = QStringLiteral("screenRecorder.scheduleTask.taskId");
inline const QString kStartTimeKey = QStringLiteral("screenRecorder.scheduleTask.startTime");
inline const QString kStopTimeKey = QStringLiteral("screenRecorder.scheduleTask.stopTime");
inline const QString kStatusKey = QStringLiteral("screenRecorder.scheduleTask.status");
inline const QString kDailyKey = QStringLiteral("screenRecorder.scheduleTask.boolDailyTask");
inline const QString kWeeksOnKey = QStringLiteral("screenRecorder.scheduleTask.arrWeeksOn");

// ScheduleTaskStatus codes the helper acts on.
enum Status : qint64 {
    StatusEnabled = 0,
    StatusMissed = 1,
    StatusRunning = 2,
    StatusFinished = 3,
    StatusWaiting = 4,
    StatusDisabled = 5,
};

// The task's id; empty when it has none (such a task cannot be kept).
QString taskId(const QCborMap &task);

// What keeps the helper from acting on a task sent to it: no text id, a start that is not a
// date, or a stop, status, repeat flag or weekday list of the wrong kind; empty when nothing.
QString defect(const QCborMap &task);

// The next start strictly after now, or nullopt when the task will not start again. A task
// that is not repeated starts once, at its start time, when it is enabled (0 or 4). A task
// repeated on weekdays starts at its start's local time of day on each weekday of its list
// (0 Sunday to 6 Saturday; an empty list means every day), unless it is disabled or running:
// a missed or finished occurrence does not stop the later ones.
std::optional<QDateTime> nextStart(const QCborMap &task, const QDateTime &now);

// The task as announced for one start: its start time set to that start, its stop time (when
// it has one) moved by the same amount.
QCborMap occurrence(const QCborMap &task, const QDateTime &start);

} // namespace TaskSchedule
