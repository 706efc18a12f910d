#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Where work runs: the main queue (the GUI thread's event loop), the global queue (a thread
// pool for short jobs) and named serial queues (one worker thread each, tasks in FIFO order).
// A task that throws is caught by the queue's runner, logged with the queue's label, and the
// queue goes on. Every method here is thread-safe.
class DispatchQueue
{
public:
    using Task = std::function<void()>;

    virtual ~DispatchQueue() = default;
    virtual void async(Task task) = 0;
    virtual QString label() const = 0;

    // Runs the task on this queue after the delay; the delay is a minimum, never cut short.
    virtual void after(std::chrono::milliseconds delay, Task task) = 0;

    static DispatchQueue &main();
    static DispatchQueue &global();

    // Whether the calling thread is the main (GUI) thread.
    static bool isMainThread();

protected:
    static void runGuarded(const QString &label, const Task &task);
};

// A named worker with a FIFO. The destructor lets the tasks already queued finish, then stops
// the worker; tasks queued later, or delayed calls that come due later, are dropped.
class SerialQueue final : public DispatchQueue
{
public:
    explicit SerialQueue(const QString &label);
    ~SerialQueue() override;
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void async(Task task) override;
    void after(std::chrono::milliseconds delay, Task task) override;
    QString label() const override;

    // Runs the task on the queue and waits for it; called from the queue itself it runs inline.
    void sync(const Task &task);

    // Whether the calling thread is this queue's worker.
    bool isCurrent() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::thread m_worker;
};
