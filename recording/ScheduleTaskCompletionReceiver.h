#pragma once

#include <QString>

// Where a finished scheduled task is reported: the schedule manager
// (QZScheduleTaskManager::scheduleTaskCompleted), which lives above the recording control and
// registers itself at start-up. Main thread only, registration and calls alike.
class ScheduleTaskCompletionReceiver
{
public:
    virtual ~ScheduleTaskCompletionReceiver() = default;
    virtual void scheduleTaskCompleted(const QString &taskId) = 0;

    static void setDefaultReceiver(ScheduleTaskCompletionReceiver *receiver);
    static ScheduleTaskCompletionReceiver *defaultReceiver();
};
