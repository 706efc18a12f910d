#pragma once

#include "recording/ScheduleTaskCompletionReceiver.h"
#include "schedule/QZScheduleTask.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class QWidget;
class QZSubWindow;
struct Notification;

// The application's keeper of scheduled tasks: a mirror of the helper's list, every change sent
// to the helper as one message, the 1 s countdown of a task the helper announced as due, and the
// end of a task's run (status, completion alert, update to the helper). Public operations are
// called on the main thread; the helper's list reply is taken over to the main thread.
class QZScheduleTaskManager : public ScheduleTaskCompletionReceiver
{
public:
    static inline const QString kStatusUpdateNotification
        = QStringLiteral("notification.executeScheduleTask.statusUpdate");
    static inline const QString kStatusDidChangeNotification
        = QStringLiteral("notification.scheduleTask.statusDidChange");
    static inline const QString kHasEnableNotification
        = QStringLiteral("notification.scheduleTask.hasEnableScheduleTask");
    static inline const QString kTaskEntityKey
        = QStringLiteral("notification.executeScheduleTask.taksEntity");
    static inline const QString kCountDownKey
        = QStringLiteral("notification.executeScheduleTask.countDown");
    static inline const QString kHasEnableKey
        = QStringLiteral("notification.scheduleTaskList.boolHasEnable");
    static inline const QString kTaskDataNotification
        = QStringLiteral("notification.service.scheduleTaskData");

    using Clock = std::function<QDateTime()>;
    using TaskList = QList<std::shared_ptr<QZScheduleTask>>;

    // The one manager, made on the first call (on the main thread) and kept for the run; it is
    // also where the recording control reports a finished task.
    static QZScheduleTaskManager &defaultManager();

    // A manager of its own (tests): the clock answers "now" (the wall clock when empty).
    explicit QZScheduleTaskManager(Clock clock = {});
    ~QZScheduleTaskManager() override;
    QZScheduleTaskManager(const QZScheduleTaskManager &) = delete;
    QZScheduleTaskManager &operator=(const QZScheduleTaskManager &) = delete;

    void addNotification();
    void removeNotification();

    TaskList scheduleTasks() const;
    std::shared_ptr<QZScheduleTask> getTaskWithTaskId(const QString &taskId) const;

    // add and update refuse a task the helper could not keep (no id, no start, a stop that is
    // not after the start): false, logged, nothing sent.
    bool addNewScheduleTask(const std::shared_ptr<QZScheduleTask> &task);
    void removeScheduleTask(const std::shared_ptr<QZScheduleTask> &task);
    bool updateScheduleTask(const std::shared_ptr<QZScheduleTask> &task);
    void setScheduleTask_enable(const std::shared_ptr<QZScheduleTask> &task, bool enable);

    void postTask_withMessageType(const std::shared_ptr<QZScheduleTask> &task, int type);
    void postMessageGetScheduleTaskListBlock(std::function<void(const TaskList &)> block);
    void notificationServiceScheduleTaskOperationDidChange(const Notification &notification);

    // A due task from the helper: armed unless the announced task is running.
    void prepareForStartScheduleTask(const std::shared_ptr<QZScheduleTask> &task);
    // One tick of the countdown (the timer's, or a test's).
    void startScheduleTaskCountDownTimer();
    void clearCountDownTimer();
    void stopPrepareRunningTask(const std::shared_ptr<QZScheduleTask> &task);

    void scheduleTaskCompleted(const QString &taskId) override;

    // Posts whether any task is enabled; asks the helper for the list first when the mirror is
    // empty. Runs on the global queue.
    void checkEnableScheduleTask();

    // The schedule window (the task list) over the parent, dimmed, run modally; returns once it
    // has closed. While it is shown, another call only brings it to the front.
    void showScheduleTaskForParentWindow(QWidget *parent);
    void closeScheduleTaskWindow();
    QZSubWindow *taskWindow() const;

    std::shared_ptr<QZScheduleTask> runningTask() const;
    bool isCountingDown() const;

    // RecordCompletionActionType of a task's completion action.
    static qint64 completionActionTypeFor(qint64 completedAction);

    // The main window's completion alert, called on the main thread with a
    // RecordCompletionActionType; registered by the application shell.
    static void setCompletionAlertHandler(std::function<void(qint64)> handler);

    // The delays after a completion (tests shorten them).
    void setCompletionDelays(std::chrono::milliseconds alert, std::chrono::milliseconds update);

private:
    void takeTaskList(const QVariantMap &message);
    void postCountDown(const std::shared_ptr<QZScheduleTask> &task, int seconds);

    Clock m_clock;
    QObject m_context; // main-thread work is delivered through it
    QTimer *m_countDownTimer = nullptr;
    // what the global queue may still reach after the manager has gone
    struct Shared;
    static void requestTaskList(Shared &shared, std::function<void(const TaskList &)> block);
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<QZScheduleTask> mTheRunningTask; // main thread
    std::chrono::milliseconds m_alertDelay { 1000 };
    std::chrono::milliseconds m_updateDelay { 250 };
    bool m_observing = false;
    QPointer<QObject> mTaskWindow; // a QZSubWindow
};
