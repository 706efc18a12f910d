/*
 * Checks the order, threads and lifetime of work handed to serial queues, the main queue and the
 * global queue. Tasks report back through locals captured by reference, so each test drains the
 * queue or waits for its tasks before those locals go. Where a test waits for delayed or
 * main-queue work, TestSupport::pumpUntil polls a condition on the test's own thread, which is
 * also where main-queue tasks run. What happens to main-queue work at the end of a process needs a
 * process of its own, so a separate program is started for it.
 */
#include "platform/DispatchQueue.h"
#include "platform/SystemLog.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

TEST(SerialQueue, RunsTasksInOrderOnOneThread)
{
    // These three stand outside the inner scope because tasks still write to them while the
    // queue's destructor runs.
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::mutex mutex;
    {
        SerialQueue queue("queue.test.order");
        for (int i = 0; i < 200; ++i) {
            queue.async([&, i] {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        }
    } // the destructor lets queued tasks finish
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    for (const auto &id : threads)
        EXPECT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(SerialQueue, SyncWaitsAndRunsInlineFromItself)
{
    SerialQueue queue("queue.test.sync");
    int value = 0;
    // The plain int needs no lock, since sync() returns only after the task has run.
    queue.sync([&] { value = 1; });
    EXPECT_EQ(value, 1);

    // a sync from the queue's own task must not deadlock
    bool innerRan = false;
    bool current = false;
    queue.sync([&] {
        current = queue.isCurrent();
        queue.sync([&] { innerRan = true; });
    });
    EXPECT_TRUE(current);
    EXPECT_TRUE(innerRan);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, ThrowingTaskIsLoggedAndQueueGoesOn)
{
    std::vector<QString> lines;
    std::mutex mutex;
    SystemLog::setObserverForTesting([&](const QString &line) {
        // The observer is called on whichever thread logs, here the queue's own, hence the lock.
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    });
    SerialQueue queue("queue.test.throw");
    queue.async([] { throw std::runtime_error("boom"); });
    bool after = false;
    // Works as a barrier: the queue runs in order, so when this returns the throwing task has
    // ended and its line has been logged.
    queue.sync([&] { after = true; });
    // The observer refers to locals of this test, so it is removed before any assertion can return
    // early.
    SystemLog::setObserverForTesting(nullptr);
    EXPECT_TRUE(after);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].contains("queue.test.throw"));
    EXPECT_TRUE(lines[0].contains("boom"));
}

TEST(SerialQueue, DelayedCallsRunInDeadlineOrderAndNeverEarly)
{
    SerialQueue queue("queue.test.after");
    std::vector<int> order;
    std::mutex mutex;
    std::atomic<int> done { 0 };
    // Taken before the calls are posted, so the measured time can only be longer than the delay.
    // No upper bound is checked, as a busy machine may run the call late.
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration firstElapsed {};
    queue.after(60ms, [&] {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(2);
        ++done;
    });
    queue.after(20ms, [&] {
        std::lock_guard<std::mutex> lock(mutex);
        firstElapsed = std::chrono::steady_clock::now() - start;
        order.push_back(1);
        // Counted last, so once done reaches 3 the other values are complete and can be read
        // without the lock.
        ++done;
    });
    queue.after(0ms, [&] {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(0);
        ++done;
    });
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return done == 3; }));
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2 }));
    EXPECT_GE(firstElapsed, 20ms);
}

TEST(SerialQueue, DelayedCallOnDestroyedQueueIsDropped)
{
    std::atomic<bool> ran { false };
    {
        SerialQueue queue("queue.test.gone");
        queue.after(30ms, [&] { ran = true; });
    }
    // a later call on another queue comes due after the dropped one
    SerialQueue other("queue.test.other");
    std::atomic<bool> otherRan { false };
    // Serves as the clock: it comes due at least 50 ms after the dropped call would have, so by
    // then a call that survived would have shown itself.
    other.after(80ms, [&] { otherRan = true; });
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return otherRan.load(); }));
    EXPECT_FALSE(ran);
}

TEST(SerialQueue, TaskMayDestroyItsOwnQueue)
{
    auto *queue = new SerialQueue("queue.test.self");
    std::atomic<bool> destroyed { false };
    queue->async([&] {
        // The queue's destructor runs on the queue's own thread here, so it must not wait for that
        // thread to end. The line after it still uses the closure, which therefore has to outlive
        // the queue object.
        delete queue;
        destroyed = true;
    });
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return destroyed.load(); }));
}

TEST(DispatchQueue, MainQueueRunsOnTheGuiThreadInOrder)
{
    std::vector<int> order;
    std::atomic<bool> onMain { true };
    SerialQueue worker("queue.test.poster");
    worker.async([&] {
        for (int i = 0; i < 5; ++i) {
            DispatchQueue::main().async([&, i] {
                if (!DispatchQueue::isMainThread())
                    onMain = false;
                // No lock is needed, since these tasks and the waiting condition both run on the
                // main thread.
                order.push_back(i);
            });
        }
    });
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3, 4 }));
    EXPECT_TRUE(onMain);
}

TEST(DispatchQueue, GlobalQueueRunsOffTheMainThread)
{
    std::atomic<bool> ran { false };
    // Starts as true so that only a task that really ran elsewhere can make the check pass.
    std::atomic<bool> onMain { true };
    DispatchQueue::global().after(10ms, [&] {
        onMain = DispatchQueue::isMainThread();
        ran = true;
    });
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return ran.load(); }));
    EXPECT_FALSE(onMain);
}

TEST(DispatchQueue, WorkLeftOnTheMainQueueAtTheEndDoesNotHoldTheProcess)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(MAIN_QUEUE_QUIT_PROBE_PATH), {});
    ASSERT_TRUE(probe.waitForStarted(10000)) << probe.errorString().toStdString();
    const bool finished = probe.waitForFinished(60000);
    // A probe that hangs is ended and reaped before the assertion, so the test does not leave it
    // running.
    if (!finished) {
        probe.kill();
        probe.waitForFinished(5000);
    }
    ASSERT_TRUE(finished) << "the process did not end";
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    const QByteArray out = probe.readAllStandardOutput();
    // Needed beside the next check: empty output would lack "ran" as well and prove nothing.
    EXPECT_TRUE(out.contains("left"));
    EXPECT_FALSE(out.contains("ran")); // work queued for a loop that never ran again is not run
}
