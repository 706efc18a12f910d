#include "platform/DispatchQueue.h"

#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One thread holds every delayed call and hands each to its queue when it comes due.
class DelayedCalls
{
public:
    static DelayedCalls &instance()
    {
        // Never destroyed: a delayed call may be pending while the process exits.
        static DelayedCalls *calls = new DelayedCalls;
        return *calls;
    }

    void schedule(std::chrono::milliseconds delay, std::function<void()> enqueue)
    {
        const auto due = Clock::now() + std::max(delay, std::chrono::milliseconds(0));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push(Call { due, m_sequence++, std::move(enqueue) });
        }
        m_wake.notify_one();
    }

private:
    struct Call
    {
        Clock::time_point due;
        quint64 sequence; // keeps calls with the same deadline in the order they were made
        std::function<void()> enqueue;
        bool operator>(const Call &other) const
        {
            return due != other.due ? due > other.due : sequence > other.sequence;
        }
    };

    DelayedCalls()
        : m_thread([this] { run(); })
    {
        m_thread.detach();
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_calls.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const auto due = m_calls.top().due;
            if (Clock::now() < due) {
                m_wake.wait_until(lock, due);
                continue;
            }
            auto enqueue = m_calls.top().enqueue;
            m_calls.pop();
            lock.unlock();
            enqueue(); // only queues the task; never runs it here
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::priority_queue<Call, std::vector<Call>, std::greater<Call>> m_calls;
    quint64 m_sequence = 0;
    std::thread m_thread;
};

// A main-queue task while it waits in the toolkit's event list. One still waiting when the
// application object is torn down is freed there under the toolkit's event lock, and a widget
// it holds (a sheet's controller, say) would wait on that lock for ever as it goes: such a task
// is kept, unrun, until the process ends.
struct PendingMainTask
{
    explicit PendingMainTask(DispatchQueue::Task t)
        : task(std::move(t))
    {
    }
    ~PendingMainTask()
    {
        if (!ran && task && QCoreApplication::closingDown())
            new DispatchQueue::Task(std::move(task));
    }
    PendingMainTask(const PendingMainTask &) = delete;
    PendingMainTask &operator=(const PendingMainTask &) = delete;

    DispatchQueue::Task task;
    bool ran = false; // main thread
};

class MainQueue final : public DispatchQueue
{
public:
    void async(Task task) override
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app) {
            SystemLog::write(
                "[DispatchQueue::main] no application object; a main-queue task was dropped");
            return;
        }
        const auto pending = std::make_shared<PendingMainTask>(std::move(task));
        QMetaObject::invokeMethod(
            app,
            [pending] {
                pending->ran = true;
                runGuarded("main", pending->task);
            },
            Qt::QueuedConnection);
    }
    void after(std::chrono::milliseconds delay, Task task) override
    {
        DelayedCalls::instance().schedule(
            delay, [this, task = std::move(task)]() mutable { async(std::move(task)); });
    }
    QString label() const override { return QStringLiteral("main"); }
};

class GlobalQueue final : public DispatchQueue
{
public:
    void async(Task task) override
    {
        QThreadPool::globalInstance()->start(
            [task = std::move(task)] { runGuarded("global", task); });
    }
    void after(std::chrono::milliseconds delay, Task task) override
    {
        DelayedCalls::instance().schedule(
            delay, [this, task = std::move(task)]() mutable { async(std::move(task)); });
    }
    QString label() const override { return QStringLiteral("global"); }
};

} // namespace

void DispatchQueue::runGuarded(const QString &label, const Task &task)
{
    try {
        task();
    } catch (const std::exception &error) {
        SystemLog::write(QStringLiteral("[DispatchQueue::run] a task on %1 threw: %2")
                             .arg(label, QString::fromLocal8Bit(error.what())));
    } catch (...) {
        SystemLog::write(QStringLiteral("[DispatchQueue::run] a task on %1 threw").arg(label));
    }
}

DispatchQueue &DispatchQueue::main()
{
    static MainQueue queue;
    return queue;
}

DispatchQueue &DispatchQueue::global()
{
    static GlobalQueue queue;
    return queue;
}

bool DispatchQueue::isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

struct SerialQueue::State
{
    QString label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool stopping = false;

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !tasks.empty(); });
            if (tasks.empty())
                return; // stopping, and everything queued before the stop has run
            Task task = std::move(tasks.front());
            tasks.pop_front();
            lock.unlock();
            runGuarded(label, task);
            task = nullptr; // release what the task captured outside the lock
            lock.lock();
        }
    }

    // Queues the task; false once the queue is stopping.
    bool push(Task task)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                return false;
            tasks.push_back(std::move(task));
        }
        wake.notify_one();
        return true;
    }
};

namespace {
thread_local SerialQueue::State *t_currentSerialState = nullptr;
} // namespace

SerialQueue::SerialQueue(const QString &label)
    : m_state(std::make_shared<State>())
{
    m_state->label = label;
    m_worker = std::thread([state = m_state] {
        t_currentSerialState = state.get();
        state->run();
        t_currentSerialState = nullptr;
    });
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wake.notify_all();
    if (isCurrent()) {
        // destroyed by one of its own tasks: the worker ends by itself after that task
        m_worker.detach();
        return;
    }
    m_worker.join(); // the tasks queued before the stop finish first
}

void SerialQueue::async(Task task)
{
    m_state->push(std::move(task));
}

void SerialQueue::after(std::chrono::milliseconds delay, Task task)
{
    std::weak_ptr<State> weakState = m_state;
    DelayedCalls::instance().schedule(delay, [weakState, task = std::move(task)]() mutable {
        if (auto state = weakState.lock())
            state->push(std::move(task));
    });
}

QString SerialQueue::label() const
{
    return m_state->label;
}

void SerialQueue::sync(const Task &task)
{
    if (isCurrent()) {
        runGuarded(m_state->label, task);
        return;
    }
    std::promise<void> done;
    auto doneFuture = done.get_future();
    const bool queued = m_state->push([this, &task, &done] {
        runGuarded(m_state->label, task);
        done.set_value();
    });
    if (queued)
        doneFuture.wait();
}

bool SerialQueue::isCurrent() const
{
    return t_currentSerialState == m_state.get();
}
