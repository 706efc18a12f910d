/*
 * Keeps a mirror of the scheduled tasks, sends each change of a task to the helper as a message,
 * and runs the countdown for the task that is due next. Adding, updating, enabling and removing
 * all go through one posting step, which ends with a background check of whether a task is still
 * waiting. A list reply from the helper replaces the whole mirror and then wakes the handler kept
 * under its request id. The countdown and the completion both work on one announced task, matched
 * by task id, because a reply rebuilds the mirror with new objects. The mirror and the reply
 * handlers sit behind a mutex, while list replies and completions are handled on the main thread.
 */
#include "schedule/QZScheduleTaskManager.h"

#include "foundation/AppServiceMessage.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "schedule/QZScheduleTaskCreateView.h"
#include "schedule/QZScheduleTaskView.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <climits>
#include <map>

namespace {

// A list request carries an id of its own, which the helper gives back with its reply, so that
// each request keeps its own reply handler.
const QString kRequestIdKey = QStringLiteral("appService.message.requestId");

// Held only while the handler is stored or copied, never while it runs, so a handler may itself
// set another one.
std::mutex g_handlerMutex;
std::function<void(qint64)> g_completionAlertHandler; // under g_handlerMutex

// RecordCompletionActionType
enum : qint64 {
    kRecordCompletionNone = 0,
    kRecordCompletionQuit = 1,
    kRecordCompletionSleep = 2,
    kRecordCompletionShutDown = 3,
};

} // namespace

// State that the background check shares with the manager. It is owned through a shared_ptr, so
// the check can take its own hold on it, and the mutex guards the other three fields.
struct QZScheduleTaskManager::Shared
{
    std::mutex mutex;
    TaskList tasks; // the mirror list
    quint64 lastRequestId = 0;
    // An entry is added before its request is posted and erased when the reply with that id is
    // taken, so a handler runs at most once.
    std::map<QString, std::function<void(const TaskList &)>> handlers; // by request id
};

// The static local makes the setup run exactly once, even if two threads make the first call
// together. A manager constructed directly gets no list replies until addNotification is called on
// it.
QZScheduleTaskManager &QZScheduleTaskManager::defaultManager()
{
    // kept for the run: the recording control and the helper link reach it to the end
    static QZScheduleTaskManager *manager = [] {
        auto *made = new QZScheduleTaskManager;
        made->addNotification();
        ScheduleTaskCompletionReceiver::setDefaultReceiver(made);
        return made;
    }();
    return *manager;
}

// The clock may be empty, in which case the countdown reads the current UTC time. The timer is a
// child of m_context and ends with it.
QZScheduleTaskManager::QZScheduleTaskManager(Clock clock)
    : m_clock(std::move(clock))
    , m_shared(std::make_shared<Shared>())
{
    m_countDownTimer = new QTimer(&m_context);
    m_countDownTimer->setInterval(1000);
    // Qt's default coarse timers may be off by about 5 percent, which is too much for a countdown
    // shown second by second.
    m_countDownTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_countDownTimer, &QTimer::timeout, &m_context,
        [this] { startScheduleTaskCountDownTimer(); });
}

QZScheduleTaskManager::~QZScheduleTaskManager()
{
    removeNotification();
    // Another manager may have become the receiver since, and its registration must stay.
    if (ScheduleTaskCompletionReceiver::defaultReceiver() == this)
        ScheduleTaskCompletionReceiver::setDefaultReceiver(nullptr);
}

void QZScheduleTaskManager::addNotification()
{
    // The flag makes repeated calls harmless: a second observer would take each list reply twice.
    if (m_observing)
        return;
    m_observing = true;
    NotificationCenter::defaultCenter().addObserver(this, kTaskDataNotification,
        [this](const Notification &n) { notificationServiceScheduleTaskOperationDidChange(n); });
}

void QZScheduleTaskManager::removeNotification()
{
    if (!m_observing)
        return;
    m_observing = false;
    NotificationCenter::defaultCenter().removeObserver(this);
}

// The list is copied under the lock, so a caller can walk it while the mirror changes. The entries
// still point to the same task objects as the mirror.
QZScheduleTaskManager::TaskList QZScheduleTaskManager::scheduleTasks() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->tasks;
}

std::shared_ptr<QZScheduleTask> QZScheduleTaskManager::getTaskWithTaskId(const QString &taskId) const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    for (const auto &task : m_shared->tasks) {
        if (task->taskId() == taskId)
            return task;
    }
    return nullptr;
}

// Returns false for null or for a task that gives an invalid reason; such a task neither enters
// the mirror nor reaches the helper. It does not look for an entry with the same id, which
// updateScheduleTask does first.
bool QZScheduleTaskManager::addNewScheduleTask(const std::shared_ptr<QZScheduleTask> &task)
{
    if (!task)
        return false;
    if (const QString why = task->invalidReason(); !why.isEmpty()) {
        CommLog::E(QStringLiteral("[QZScheduleTaskManager] task \"%1\" refused: %2")
                       .arg(task->taskName(), why));
        return false;
    }
    {
        // The block ends the lock before posting, so that whatever the message sets off can read
        // the list again.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->tasks.append(task);
    }
    postTask_withMessageType(task, AppServiceMessageTypeAddScheduleTask);
    return true;
}

void QZScheduleTaskManager::removeScheduleTask(const std::shared_ptr<QZScheduleTask> &task)
{
    if (!task)
        return;
    // Done first, so that a countdown running for this task ends with a -1 notification before the
    // task leaves the list.
    stopPrepareRunningTask(task);
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        // Compares the shared pointers, not the ids, so the entry goes only if the caller passes
        // the mirror's own object.
        m_shared->tasks.removeAll(task);
    }
    // sent also while the helper is away: the sender keeps a removal until the helper is back
    postTask_withMessageType(task, AppServiceMessageTypeRemoveScheduleTask);
}

// Swaps the mirror's entry for the given object when the ids match, which lets an edited copy take
// the place of the original. A task with an unknown id is added instead and posted as an add, not
// as an update.
bool QZScheduleTaskManager::updateScheduleTask(const std::shared_ptr<QZScheduleTask> &task)
{
    if (!task)
        return false;
    if (const QString why = task->invalidReason(); !why.isEmpty()) {
        CommLog::E(QStringLiteral("[QZScheduleTaskManager] task \"%1\" refused: %2")
                       .arg(task->taskName(), why));
        return false;
    }
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        for (auto &entry : m_shared->tasks) {
            if (entry->taskId() == task->taskId()) {
                entry = task;
                known = true;
                break;
            }
        }
    }
    if (!known)
        return addNewScheduleTask(task);
    postTask_withMessageType(task, AppServiceMessageTypeUpdateScheduleTask);
    return true;
}

void QZScheduleTaskManager::setScheduleTask_enable(
    const std::shared_ptr<QZScheduleTask> &task, bool enable)
{
    if (!task)
        return;
    // Changes the given object in place, without the validity test that adding and updating make.
    // Enabling puts the task back to waiting, whatever its status was.
    task->setStatus(enable ? kScheduleTaskStatusWaiting : kScheduleTaskStatusDisabled);
    postTask_withMessageType(task, AppServiceMessageTypeUpdateScheduleTask);
    if (!enable)
        stopPrepareRunningTask(task);
}

void QZScheduleTaskManager::postTask_withMessageType(
    const std::shared_ptr<QZScheduleTask> &task, int type)
{
    if (!task)
        return;
    AppServiceMessage::PostMessage({ { AppServiceMessage::kAppendInfoKey, task->taskDictInfo() },
        { AppServiceMessage::kTypeKey, type } });
    // Only updates are announced as a status change; adding and removing send the helper message
    // and run the check below.
    if (type == AppServiceMessageTypeUpdateScheduleTask) {
        NotificationCenter::defaultCenter().post(kStatusDidChangeNotification, QVariant(),
            { { kTaskEntityKey, QVariant::fromValue(task) } });
    }
    checkEnableScheduleTask();
}

void QZScheduleTaskManager::postMessageGetScheduleTaskListBlock(
    std::function<void(const TaskList &)> block)
{
    requestTaskList(*m_shared, std::move(block));
}

// Works on the state passed in, so the background check can call it with the hold it has taken.
// Ids count up from scheduleTaskList.1, and a request without a handler still refreshes the mirror
// when its reply comes.
void QZScheduleTaskManager::requestTaskList(Shared &shared, std::function<void(const TaskList &)> block)
{
    QString requestId;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        requestId = QStringLiteral("scheduleTaskList.%1").arg(++shared.lastRequestId);
        // Stored before the message goes out, so that even an immediate reply finds its handler.
        if (block)
            shared.handlers[requestId] = std::move(block);
    }
    AppServiceMessage::PostMessage({ { AppServiceMessage::kTypeKey,
                                         int(AppServiceMessageTypeScheduleTaskList) },
        { kRequestIdKey, requestId } });
}

void QZScheduleTaskManager::notificationServiceScheduleTaskOperationDidChange(
    const Notification &notification)
{
    const QVariantMap message = notification.userInfo;
    if (message.value(AppServiceMessage::kTypeKey).toLongLong()
        != AppServiceMessageTypeScheduleTaskList)
        return;
    // taken on the main thread, where the windows read the mirror and the countdown lives
    if (DispatchQueue::isMainThread()) {
        takeTaskList(message);
        return;
    }
    // The message is captured by value because the notification is only a reference. Queuing on
    // m_context drops the call if the manager is destroyed first.
    QMetaObject::invokeMethod(
        &m_context, [this, message] { takeTaskList(message); }, Qt::QueuedConnection);
}

// Replaces the mirror as a whole, so tasks missing from the reply disappear from it. Items that
// are not maps are skipped, and a reply whose id matches no request updates the mirror without
// calling anyone.
void QZScheduleTaskManager::takeTaskList(const QVariantMap &message)
{
    TaskList tasks;
    for (const QVariant &item : message.value(AppServiceMessage::kAppendInfoKey).toList()) {
        if (item.typeId() == QMetaType::QVariantMap)
            tasks.append(QZScheduleTask::initWithTaskDictInfo(item.toMap()));
    }
    std::function<void(const TaskList &)> handler;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->tasks = tasks;
        const auto found = m_shared->handlers.find(message.value(kRequestIdKey).toString());
        if (found != m_shared->handlers.end()) {
            handler = std::move(found->second);
            m_shared->handlers.erase(found);
        }
    }
    // Called after the lock is released, since the handler may read the mirror and std::mutex must
    // not be locked twice by one thread. The mirror already holds the new list by then.
    if (handler)
        handler(tasks);
}

// A task that is already running keeps its place and the new one is ignored. A task that is only
// counting down is replaced. The first tick comes one second after this call.
void QZScheduleTaskManager::prepareForStartScheduleTask(const std::shared_ptr<QZScheduleTask> &task)
{
    if (!task)
        return;
    if (mTheRunningTask && mTheRunningTask->status() == kScheduleTaskStatusRunning) {
        CommLog::I(QStringLiteral("[QZScheduleTaskManager] task %1 is due while task %2 runs; "
                                  "it is ignored")
                       .arg(task->taskId(), mTheRunningTask->taskId()));
        return;
    }
    mTheRunningTask = task;
    clearCountDownTimer();
    m_countDownTimer->start();
}

// Recomputes the time left from the clock on each tick instead of counting down, so late ticks do
// not add up.
void QZScheduleTaskManager::startScheduleTaskCountDownTimer()
{
    const auto task = mTheRunningTask;
    if (!task || !m_countDownTimer->isActive())
        return; // a tick left over after the countdown ended
    const QDateTime start = task->startTime();
    int seconds = 0;
    if (start.isValid()) {
        const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
        // With 2500 ms left this gives 2, with 900 ms left 0, and 500 ms past the start still 0.
        // At 1500 ms past it gives -1, which stops the timer without a notification. A task
        // without a valid start time counts as 0 at once.
        const qint64 left = now.msecsTo(start) / 1000; // toward zero
        seconds = int(std::clamp<qint64>(left, INT32_MIN, INT32_MAX));
    }
    // Stopped before the final 0 is posted, so an observer that asks isCountingDown then gets
    // false.
    if (seconds <= 0)
        clearCountDownTimer();
    if (seconds >= 0)
        postCountDown(task, seconds);
}

void QZScheduleTaskManager::clearCountDownTimer()
{
    if (m_countDownTimer->isActive())
        m_countDownTimer->stop();
}

// Does nothing unless the task has the id of the announced one. Observers can take -1 as the sign
// of a cancelled countdown, as the ticks post only 0 and up. The announced task stays in
// mTheRunningTask.
void QZScheduleTaskManager::stopPrepareRunningTask(const std::shared_ptr<QZScheduleTask> &task)
{
    if (!task || !mTheRunningTask || mTheRunningTask->taskId() != task->taskId())
        return;
    clearCountDownTimer();
    postCountDown(mTheRunningTask, -1);
}

void QZScheduleTaskManager::postCountDown(const std::shared_ptr<QZScheduleTask> &task, int seconds)
{
    CommLog::I(QStringLiteral("[QZScheduleTaskManager] task %1 count down: %2")
                   .arg(task->taskId())
                   .arg(seconds));
    NotificationCenter::defaultCenter().post(kStatusUpdateNotification, QVariant(),
        { { kTaskEntityKey, QVariant::fromValue(task) }, { kCountDownKey, seconds } });
}

// The two sets of constants are mapped by name through the switch, not cast; an unknown action
// becomes none.
qint64 QZScheduleTaskManager::completionActionTypeFor(qint64 completedAction)
{
    switch (completedAction) {
    case kScheduleTaskCompletedActionSleep:
        return kRecordCompletionSleep;
    case kScheduleTaskCompletedActionShutDown:
        return kRecordCompletionShutDown;
    case kScheduleTaskCompletedActionQuit:
        return kRecordCompletionQuit;
    default:
        return kRecordCompletionNone;
    }
}

void QZScheduleTaskManager::setCompletionAlertHandler(std::function<void(qint64)> handler)
{
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    g_completionAlertHandler = std::move(handler);
}

void QZScheduleTaskManager::setCompletionDelays(
    std::chrono::milliseconds alert, std::chrono::milliseconds update)
{
    m_alertDelay = alert;
    m_updateDelay = update;
}

// Ends the announced task: a daily one goes back to waiting, others are finished. The alert and
// the update message follow after their own delays. A report for another id, or a second one for
// the same task, changes nothing.
void QZScheduleTaskManager::scheduleTaskCompleted(const QString &taskId)
{
    if (!DispatchQueue::isMainThread()) {
        QMetaObject::invokeMethod(
            &m_context, [this, taskId] { scheduleTaskCompleted(taskId); }, Qt::QueuedConnection);
        return;
    }
    const auto task = mTheRunningTask;
    if (!task || task->taskId() != taskId) {
        CommLog::I(QStringLiteral("[QZScheduleTaskManager] the end of task %1, which is not the "
                                  "announced one, changes nothing")
                       .arg(taskId));
        return;
    }
    task->setStatus(task->isDailyTask() ? kScheduleTaskStatusWaiting : kScheduleTaskStatusFinished);
    const qint64 action = completionActionTypeFor(task->completedAction());
    CommLog::I(QStringLiteral("[QZScheduleTaskManager] task %1 completed with status %2")
                   .arg(taskId)
                   .arg(task->status()));
    DispatchQueue::main().after(m_alertDelay, [action] {
        std::function<void(qint64)> handler;
        {
            // Read when the delay is over, so a handler set in the meantime is the one called. The
            // block does not touch the manager and needs no guard.
            std::lock_guard<std::mutex> lock(g_handlerMutex);
            handler = g_completionAlertHandler;
        }
        if (handler)
            handler(action);
    });
    // The mirror may hold a different object with this id if a list reply came during the run, so
    // its status is set as well.
    if (const auto entry = getTaskWithTaskId(taskId)) {
        entry->setStatus(
            entry->isDailyTask() ? kScheduleTaskStatusWaiting : kScheduleTaskStatusFinished);
    }
    // Turns null when the manager's context is destroyed, which keeps the delayed block from using
    // a dead manager.
    QPointer<QObject> context(&m_context);
    DispatchQueue::main().after(m_updateDelay, [this, context, task] {
        if (context)
            postTask_withMessageType(task, AppServiceMessageTypeUpdateScheduleTask);
    });
    mTheRunningTask.reset();
}

// Tells observers whether a task is waiting or enabled. For a filled mirror the notification is
// posted from the global queue, so an observer cannot count on being called on the main thread.
void QZScheduleTaskManager::checkEnableScheduleTask()
{
    // the handler of an empty mirror's list request runs on the main thread, through the context
    QPointer<QObject> context(&m_context);
    // A weak hold, so that a pending check does not keep the state alive and returns early once
    // the manager is gone.
    const std::weak_ptr<Shared> weakShared = m_shared;
    DispatchQueue::global().async([this, context, weakShared] {
        const std::shared_ptr<Shared> shared = weakShared.lock();
        if (!shared)
            return;
        TaskList tasks;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            tasks = shared->tasks;
        }
        // An empty mirror may only mean that no list has arrived yet, so the helper is asked
        // before false is announced.
        if (tasks.isEmpty()) {
            requestTaskList(*shared, [this, context](const TaskList &list) {
                if (!context)
                    return;
                // The reply has filled the mirror by now, so the check is simply run again. An
                // empty reply ends here and is not asked for again.
                if (!list.isEmpty()) {
                    checkEnableScheduleTask();
                    return;
                }
                if (mTheRunningTask)
                    stopPrepareRunningTask(mTheRunningTask);
                NotificationCenter::defaultCenter().post(
                    kHasEnableNotification, QVariant(), { { kHasEnableKey, false } });
            });
            return;
        }
        bool enabled = false;
        for (const auto &task : tasks) {
            const qint64 status = task->status();
            // Running, finished and disabled tasks do not count.
            if (status == kScheduleTaskStatusWaiting || status == kScheduleTaskStatusEnabled) {
                enabled = true;
                break;
            }
        }
        NotificationCenter::defaultCenter().post(
            kHasEnableNotification, QVariant(), { { kHasEnableKey, enabled } });
    });
}

std::shared_ptr<QZScheduleTask> QZScheduleTaskManager::runningTask() const
{
    return mTheRunningTask;
}

bool QZScheduleTaskManager::isCountingDown() const
{
    return m_countDownTimer->isActive();
}

QZSubWindow *QZScheduleTaskManager::taskWindow() const
{
    // Only showScheduleTaskForParentWindow sets this pointer, and always to a QZSubWindow, so the
    // cast holds; without a window the result is null.
    return static_cast<QZSubWindow *>(mTaskWindow.data());
}

// Blocks until the window is done with, apart from a call made while it is visible, which only
// brings it to the front.
void QZScheduleTaskManager::showScheduleTaskForParentWindow(QWidget *parent)
{
    if (QZSubWindow *shown = taskWindow(); shown && shown->isVisible()) {
        shown->makeKeyAndOrderFront();
        return;
    }
    QZScheduleTaskView *view = QZScheduleTaskView::LoadFromNib(this);
    std::unique_ptr<QZSubWindow> window = view ? QZSubWindow::LoadFromNib() : nullptr;
    if (!window) {
        // No window has taken the view over, so it must be deleted here; deleting null is
        // harmless.
        delete view;
        return;
    }
    view->initCustom();
    window->setTitleValue(CommLang::GetAppLang(QStringLiteral("TaskTitle")));
    // Takes the larger value in each direction: hints of 400x300 and 380x500 give 400x500.
    view->resize(view->minimumSizeHint().expandedTo(view->sizeHint()));
    window->addDocumentView(view);
    mTaskWindow = window.get();
    // dimmed parent, centred over it, raised to the dialog level, run modally; a custom area
    // chosen on screen stops the run, which comes back once the choice has been made
    QPointer<QZScheduleTaskCreateView> form(view->taskCreateForm());
    QPointer<QWidget> parentWindow(parent ? parent->window() : nullptr);
    bool selectionEnded = false;
    QEventLoop selection;
    // The handler refers to locals of this call, so it has to be cleared before the call returns.
    form->setRegionSelectionEndedHandler([&] {
        selectionEnded = true;
        selection.quit();
    });
    QPointer<QZSubWindow> shown(window.get());
    for (;;) {
        // Reset before the modal run, not after it, so that a selection which ends while the run
        // is still unwinding is not missed. Without the reset, a second selection would not be
        // waited for.
        selectionEnded = false;
        const int code = QZDialogPresenter::runModalDialog(window.get(), parentWindow.data());
        if (code != QZScheduleTaskCreateView::kModalCodeRegionSelection || !form)
            break;
        const auto gone = QObject::connect(
            window.get(), &QObject::destroyed, &selection, [&selection] { selection.quit(); });
        // The flag is tested first because the selection may already be over, and a loop entered
        // then would have nothing left to quit it.
        while (!selectionEnded && shown && shown->isVisible() && form)
            selection.exec();
        QObject::disconnect(gone);
        if (!shown || !shown->isVisible() || !form)
            break;
    }
    if (form)
        form->setRegionSelectionEndedHandler({});
    window->hide();
    mTaskWindow.clear();
    // a run of the window may still be on the stack of a caller further out
    window.release()->deleteLater();
}

void QZScheduleTaskManager::closeScheduleTaskWindow()
{
    // Closes through the window's own close action rather than hiding it, and does nothing to a
    // window that is not visible.
    if (QZSubWindow *shown = taskWindow(); shown && shown->isVisible())
        shown->actionForCloseWindow();
    mTaskWindow.clear();
}
