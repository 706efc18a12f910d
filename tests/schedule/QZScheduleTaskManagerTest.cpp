/*
 * Runs QZScheduleTaskManager against a clock the test sets by hand and records what it sends,
 * posts and alerts. A recorder hooks the process-wide sender, notification center and alert
 * handler, and the fixture builds a manager whose time comes from the fixture's own variable. A
 * test moves that variable, calls the manager, then compares the recorded lists. Some results come
 * from pool threads or after a delay, so those tests pump events until the expected record
 * appears, and the fixture drains the pool before the recorder is destroyed.
 */
#include "foundation/AppServiceMessage.h"
#include "platform/NotificationCenter.h"
#include "schedule/QZScheduleTaskManager.h"
#include "tests/schedule/ScheduleTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// What the manager sends and posts, kept in order.
class Recorder
{
public:
    Recorder()
    {
        // The sender, the observers and the alert handler are global and each captures this, so
        // only one recorder can be in use at a time and it must stay at a fixed address while
        // hooked. The first callable answers false throughout; the second keeps each message in
        // the order sent.
        AppServiceMessage::setSender({ [] { return false; },
            [this](const QVariantMap &m) {
                // Messages may come from a pool thread while the test thread reads, so each
                // callback takes the lock before it touches a list.
                std::lock_guard<std::mutex> lock(mutex);
                sent.push_back(m);
            } });
        auto &center = NotificationCenter::defaultCenter();
        center.addObserver(this, QZScheduleTaskManager::kStatusUpdateNotification,
            [this](const Notification &n) {
                std::lock_guard<std::mutex> lock(mutex);
                countDowns.push_back(n.userInfo.value(QZScheduleTaskManager::kCountDownKey).toInt());
                countDownTasks.push_back(n.userInfo.value(QZScheduleTaskManager::kTaskEntityKey)
                                             .value<std::shared_ptr<QZScheduleTask>>());
            });
        center.addObserver(this, QZScheduleTaskManager::kHasEnableNotification,
            [this](const Notification &n) {
                std::lock_guard<std::mutex> lock(mutex);
                hasEnable.push_back(n.userInfo.value(QZScheduleTaskManager::kHasEnableKey).toBool());
            });
        QZScheduleTaskManager::setCompletionAlertHandler([this](qint64 action) {
            std::lock_guard<std::mutex> lock(mutex);
            alerts.push_back(action);
        });
    }
    // Unhooks everything the constructor hooked, so that a later test does not reach this object.
    // It does not wait for a callback already running on another thread, which is why the fixture
    // drains the pool first.
    ~Recorder()
    {
        NotificationCenter::defaultCenter().removeObserver(this);
        QZScheduleTaskManager::setCompletionAlertHandler(nullptr);
        AppServiceMessage::setSender({});
    }
    // Filters on the numeric message type and returns copies in sending order, so index 1 is the
    // second message of that type.
    std::vector<QVariantMap> sentOfType(int type)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<QVariantMap> found;
        for (const QVariantMap &m : sent)
            if (m.value(AppServiceMessage::kTypeKey).toInt() == type)
                found.push_back(m);
        return found;
    }
    // Returns a copy made under the lock, so the caller can compare it while new records arrive.
    // The mutex is not recursive: calling this or sentOfType with it already held would deadlock.
    template <class T> T read(const T &field)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return field;
    }

    // Guards all the lists below. It is public because the completion test clears two of them
    // under one lock.
    std::mutex mutex;
    std::vector<QVariantMap> sent;
    std::vector<int> countDowns;
    std::vector<std::shared_ptr<QZScheduleTask>> countDownTasks;
    std::vector<bool> hasEnable;
    std::vector<qint64> alerts;
};

class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Short delays, so that the completion test does not wait long for its alert and update in
        // each of its cases.
        manager.setCompletionDelays(30ms, 10ms);
        manager.addNotification();
    }
    // The enabled checks the manager left on the global queue send and post through the
    // recorder: they end before it goes (one still sending into a destroyed recorder
    // corrupted the heap of a later test).
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }

    // Builds a task the manager does not know yet; a test must add or announce it. The default
    // status 4 is also the one a daily task has after completion.
    std::shared_ptr<QZScheduleTask> task(const QDateTime &start, qint64 status = 4)
    {
        auto t = QZScheduleTask::init();
        t->setTaskName(QStringLiteral("task"));
        t->setStartTime(start);
        t->setDuration(3);
        t->setStatus(status);
        return t;
    }

    // Waits for what the global queue still does (the enabled checks) to be done.
    void settle(size_t hasEnablePosts)
    {
        // The argument is the total number of posts since the recorder was made, not the number of
        // new ones, so successive calls pass 1, 2, 3. A failed assertion here leaves only this
        // helper; the test itself runs on.
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] { return recorder.read(recorder.hasEnable).size() >= hasEnablePosts; }, 10s));
    }

    const QDateTime t0 = QDateTime(QDate(2026, 12, 21), QTime(8, 0, 0), Qt::UTC);
    // The order of these members matters. The clock lambda reads this variable at each call, so
    // assigning to it moves the manager's time. Members are destroyed in reverse, so the manager
    // goes first, while the recorder and the clock still exist.
    QDateTime now = t0;
    Recorder recorder;
    QZScheduleTaskManager manager { [this] { return now; } };
};

} // namespace

// Calls the tick by hand, without waiting for real seconds. The seconds left are cut to whole
// numbers: with a start at 5.4 s, the tick at 1 s leaves 4.4 and posts 4, and the tick at 5 s
// leaves 0.4 and posts 0. The ticks at 6 and 7 s post nothing, as the countdown has ended.
TEST_F(ManagerTest, TheCountDownPostsTheSecondsLeftDownToZero)
{
    const auto due = task(t0.addMSecs(5400));
    manager.prepareForStartScheduleTask(due);
    EXPECT_TRUE(manager.isCountingDown());
    EXPECT_TRUE(recorder.read(recorder.countDowns).empty()) << "arming posts nothing";
    for (int second = 1; second <= 7; ++second) {
        now = t0.addSecs(second);
        manager.startScheduleTaskCountDownTimer();
    }
    EXPECT_EQ(recorder.read(recorder.countDowns), (std::vector<int> { 4, 3, 2, 1, 0 }));
    EXPECT_FALSE(manager.isCountingDown());
    for (const auto &posted : recorder.read(recorder.countDownTasks))
        EXPECT_EQ(posted, due);
    EXPECT_EQ(manager.runningTask(), due) << "the task stays announced";
}

// The clock stands still while the real timer fires, so both ticks post 3. This shows that the
// value is worked out from the clock at each tick and is not a counter that goes down.
TEST_F(ManagerTest, TheTimerTicksBySelfOnceASecond)
{
    now = t0;
    manager.prepareForStartScheduleTask(task(t0.addSecs(3)));
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return recorder.read(recorder.countDowns).size() == 2; }, 10s));
    EXPECT_EQ(recorder.read(recorder.countDowns), (std::vector<int> { 3, 3 }));
    manager.clearCountDownTimer();
    EXPECT_FALSE(manager.isCountingDown());
}

TEST_F(ManagerTest, ALateAnnouncementIsNeverPosted)
{
    const struct
    {
        const char *name;
        QDateTime start;
    } kCases[] = {
        { "at the start", t0 },
        { "after it", t0.addSecs(-30) },
    };
    // Both cases share one recorder, and nothing is cleared between them because the list must
    // stay empty throughout. A start equal to the current time already counts as late.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        now = t0;
        manager.prepareForStartScheduleTask(task(c.start));
        now = t0.addSecs(1);
        manager.startScheduleTaskCountDownTimer();
        EXPECT_FALSE(manager.isCountingDown());
        EXPECT_TRUE(recorder.read(recorder.countDowns).empty());
    }
}

TEST_F(ManagerTest, ARunningTaskKeepsANewOneOutAndACountingOneIsReplaced)
{
    const auto first = task(t0.addSecs(10));
    const auto second = task(t0.addSecs(20));
    manager.prepareForStartScheduleTask(first);
    manager.prepareForStartScheduleTask(second);
    EXPECT_EQ(manager.runningTask(), second);

    // The manager looks at the status of the shared task object, so setting it here is enough to
    // turn a replaceable countdown into a running task that blocks others.
    second->setStatus(kScheduleTaskStatusRunning);
    const auto third = task(t0.addSecs(30));
    manager.prepareForStartScheduleTask(third);
    EXPECT_EQ(manager.runningTask(), second);
    // the same task announced again (a helper that came back) does not start it twice
    manager.prepareForStartScheduleTask(second);
    EXPECT_EQ(manager.runningTask(), second);
    EXPECT_EQ(second->status(), kScheduleTaskStatusRunning);
}

TEST_F(ManagerTest, DisablingTheCountingTaskWithdrawsItsCountDownOnce)
{
    const auto counting = task(t0.addSecs(10));
    // Same start time as the counting task but a different task, so a manager that matched by time
    // instead of by task would wrongly withdraw the countdown.
    const auto other = task(t0.addSecs(10));
    manager.prepareForStartScheduleTask(counting);
    manager.setScheduleTask_enable(other, false);
    EXPECT_TRUE(recorder.read(recorder.countDowns).empty());
    EXPECT_TRUE(manager.isCountingDown());
    manager.setScheduleTask_enable(counting, false);
    // The value -1 marks a withdrawn countdown, distinct from the 0 posted when it runs out.
    EXPECT_EQ(recorder.read(recorder.countDowns), (std::vector<int> { -1 }));
    EXPECT_FALSE(manager.isCountingDown());
    EXPECT_EQ(counting->status(), kScheduleTaskStatusDisabled);
    // Each of the two calls sent one update, for the other task too, although only the second call
    // touched the countdown. Index 1 is therefore the counting task's message.
    const auto updates = recorder.sentOfType(105);
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[1]
                  .value(AppServiceMessage::kAppendInfoKey)
                  .toMap()
                  .value(key("status"))
                  .toLongLong(),
        5);
}

// The task's action codes and the alert's codes are numbered differently: 1 becomes 2, 2 becomes
// 3, 3 becomes 1, and 0 or an unknown code becomes 0. An alert is raised even for 0. A one-time
// task ends with status 3, a daily one with 4.
TEST_F(ManagerTest, CompletionSetsTheStatusAndShowsTheAlertOfTheTranslatedAction)
{
    const struct
    {
        const char *name;
        qint64 completedAction;
        bool daily;
        std::vector<qint64> alerts; // RecordCompletionActionType, 0 included
        qint64 status;
    } kCases[] = {
        { "nothing", 0, false, { 0 }, 3 },
        { "sleep", 1, false, { 2 }, 3 },
        { "shut down", 2, false, { 3 }, 3 },
        { "quit", 3, false, { 1 }, 3 },
        { "an unknown code", 9, false, { 0 }, 3 },
        { "a daily task", 1, true, { 2 }, 4 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        {
            // The cases share one recorder, so the previous case's alert and update must go, or
            // the wait below would end at once on old records.
            std::lock_guard<std::mutex> lock(recorder.mutex);
            recorder.alerts.clear();
            recorder.sent.clear();
        }
        auto t = task(t0.addSecs(10));
        t->setCompletedAction(c.completedAction);
        t->setIsDailyTask(c.daily);
        ASSERT_TRUE(manager.addNewScheduleTask(t));
        // the list's own entry is another object with the same id (as after a list reply)
        const auto entry = manager.getTaskWithTaskId(t->taskId());
        ASSERT_TRUE(entry);
        // From here two objects stand for one task: the announced one and the list's entry.
        // Completion has to change the status of both, which is why both are checked.
        manager.prepareForStartScheduleTask(t);
        t->setStatus(kScheduleTaskStatusRunning);

        manager.scheduleTaskCompleted(QStringLiteral("another id"));
        EXPECT_EQ(manager.runningTask(), t) << "another task's end changes nothing";

        manager.scheduleTaskCompleted(t->taskId());
        // These checks come before any pumping, so the statuses and the running task must change
        // within the call itself. Only the alert and the update message are waited for.
        EXPECT_EQ(t->status(), c.status);
        EXPECT_EQ(entry->status(), c.status);
        EXPECT_FALSE(manager.runningTask());
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] { return !recorder.read(recorder.alerts).empty() && !recorder.sentOfType(105).empty(); },
            10s));
        EXPECT_EQ(recorder.read(recorder.alerts), c.alerts);
        EXPECT_EQ(QZScheduleTaskManager::completionActionTypeFor(c.completedAction), c.alerts[0]);
        const auto updates = recorder.sentOfType(105);
        ASSERT_EQ(updates.size(), 1u);
        const QVariantMap info = updates[0].value(AppServiceMessage::kAppendInfoKey).toMap();
        EXPECT_EQ(info.value(key("taskId")).toString(), t->taskId());
        EXPECT_EQ(info.value(key("status")).toLongLong(), c.status);
        // Empties the list for the next case. This sends a removal, type 103, which does not
        // disturb the count of 105 updates.
        manager.removeScheduleTask(t);
    }
}

// Follows one task through the message types: 102 for an addition, 105 for an update, 103 for a
// removal. The counts are running totals, so an unchanged count proves that a call sent nothing of
// that type.
TEST_F(ManagerTest, MessagesToTheHelper)
{
    auto t = task(t0.addSecs(60));
    // unknown: added and sent as an addition
    ASSERT_TRUE(manager.updateScheduleTask(t));
    EXPECT_EQ(recorder.sentOfType(102).size(), 1u);
    EXPECT_EQ(recorder.sentOfType(105).size(), 0u);
    ASSERT_TRUE(manager.updateScheduleTask(t));
    EXPECT_EQ(recorder.sentOfType(105).size(), 1u);
    EXPECT_EQ(manager.scheduleTasks().size(), 1);

    // a stop that is not after the start is refused, and nothing goes out
    auto bad = task(t0.addSecs(60));
    // A stop equal to the start is tried through the add call and an earlier one through the
    // update call. The manager does not know this task, so the update would otherwise add it; the
    // refusal has to hold on that path too.
    bad->setStopTime(t0.addSecs(60));
    EXPECT_FALSE(manager.addNewScheduleTask(bad));
    bad->setStopTime(t0.addSecs(30));
    EXPECT_FALSE(manager.updateScheduleTask(bad));
    EXPECT_EQ(recorder.sentOfType(102).size(), 1u);
    EXPECT_EQ(manager.scheduleTasks().size(), 1);

    // removed while the helper is away: out of the mirror, and handed to the sender, which
    // keeps removals until the helper is back
    manager.removeScheduleTask(t);
    EXPECT_TRUE(manager.scheduleTasks().isEmpty());
    const auto removals = recorder.sentOfType(103);
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0].value(AppServiceMessage::kAppendInfoKey).toMap().value(key("taskId")),
        t->taskId());
}

TEST_F(ManagerTest, TheListReplyReplacesTheMirrorAndAnswersItsOwnRequest)
{
    // an empty mirror asks the helper; the empty answer says no task is enabled and withdraws
    // the announced countdown
    manager.prepareForStartScheduleTask(task(t0.addSecs(30)));
    manager.checkEnableScheduleTask();
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return recorder.sentOfType(101).size() == 1; }, 10s));
    // The id ties a reply to its request, so it is taken from the recorded message and handed back
    // in the reply.
    const QVariant firstId
        = recorder.sentOfType(101)[0].value(QStringLiteral("appService.message.requestId"));
    ASSERT_TRUE(firstId.isValid());

    // Builds a type 101 message like the helper's. An invalid request id leaves the key out, which
    // makes the reply one that answers no request but still replaces the mirror. The join ensures
    // that the post has returned, not that the manager has applied the list, so callers pump
    // afterwards.
    auto reply = [&](const QVariantList &tasks, const QVariant &requestId) {
        QVariantMap message { { AppServiceMessage::kTypeKey, 101 },
            { AppServiceMessage::kAppendInfoKey, tasks } };
        if (requestId.isValid())
            message.insert(QStringLiteral("appService.message.requestId"), requestId);
        // as the helper link posts it: on its own thread
        std::thread([message] {
            NotificationCenter::defaultCenter().post(
                QZScheduleTaskManager::kTaskDataNotification, QVariant(), message);
        }).join();
    };
    reply({}, firstId);
    settle(1);
    EXPECT_EQ(recorder.read(recorder.hasEnable), (std::vector<bool> { false }));
    EXPECT_EQ(recorder.read(recorder.countDowns), (std::vector<int> { -1 }));
    EXPECT_FALSE(manager.isCountingDown());

    // a filled reply replaces the mirror with new tasks in the helper's order
    auto disabled = task(t0.addSecs(60), kScheduleTaskStatusDisabled);
    auto missed = task(t0.addSecs(60), kScheduleTaskStatusMissed);
    auto waiting = task(t0.addSecs(60), kScheduleTaskStatusEnabled);
    reply({ disabled->taskDictInfo(), missed->taskDictInfo() }, QVariant());
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return manager.scheduleTasks().size() == 2; }, 10s));
    EXPECT_EQ(manager.scheduleTasks()[0]->taskId(), disabled->taskId());
    // The reply yields new objects with the same ids. A task pointer held from before a reply is
    // no longer the list's entry, so tasks have to be looked up again by id.
    EXPECT_NE(manager.scheduleTasks()[0], disabled);
    manager.checkEnableScheduleTask();
    settle(2);
    // A disabled and a missed task together still count as nothing enabled. Below, one enabled
    // task beside a disabled one is enough for true.
    EXPECT_EQ(recorder.read(recorder.hasEnable).back(), false);

    reply({ disabled->taskDictInfo(), waiting->taskDictInfo() }, QVariant());
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return manager.getTaskWithTaskId(waiting->taskId()) != nullptr; }, 10s));
    manager.checkEnableScheduleTask();
    settle(3);
    EXPECT_EQ(recorder.read(recorder.hasEnable).back(), true);

    // two requests: each reply reaches the handler of its own request
    std::vector<int> answered;
    // Each handler records its request number times ten plus the list size, so one number shows
    // both who was answered and with how many tasks.
    manager.postMessageGetScheduleTaskListBlock(
        [&](const QZScheduleTaskManager::TaskList &l) { answered.push_back(1 * 10 + int(l.size())); });
    manager.postMessageGetScheduleTaskListBlock(
        [&](const QZScheduleTaskManager::TaskList &l) { answered.push_back(2 * 10 + int(l.size())); });
    const auto requests = recorder.sentOfType(101);
    // One request came from the first check on the empty mirror and two from the calls above. The
    // checks made on a filled mirror asked for nothing.
    ASSERT_EQ(requests.size(), 3u);
    // Answers the later request first. With one task its handler gives 2 * 10 + 1 = 21, then the
    // earlier one gets an empty list and gives 10. Handlers served in request order would give 11
    // and 20 instead.
    reply({ waiting->taskDictInfo() },
        requests[2].value(QStringLiteral("appService.message.requestId")));
    reply({}, requests[1].value(QStringLiteral("appService.message.requestId")));
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return answered.size() == 2; }, 10s));
    EXPECT_EQ(answered, (std::vector<int> { 21, 10 }));
}
