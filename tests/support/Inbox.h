/*
 * Keeps the collected values in one vector behind one mutex. add appends and wakes the waiting
 * threads, and each wait tests its condition against the whole collection, so a value that came
 * before the wait began counts too. Nothing takes values out again.
 */
#pragma once
// Collects one kind of callback from other threads; the test waits for what it expects, up to
// the timeout it gave.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace TestSupport {

template <class T> class Inbox
{
public:
    explicit Inbox(std::chrono::milliseconds timeout)
        : m_timeout(timeout)
    { }

    void add(T value)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_values.push_back(std::move(value));
        }
        // Notified after the lock is released, so a woken thread need not block on it; all are
        // woken because they may wait for different conditions.
        m_arrived.notify_all();
    }
    // The predicate runs with the mutex held, so it must not call back into this inbox, or it
    // would deadlock.
    bool waitFor(const std::function<bool(const T &)> &wanted)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(
            lock, m_timeout, [&] { return std::any_of(m_values.begin(), m_values.end(), wanted); });
    }
    bool waitForCount(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, m_timeout, [&] { return m_values.size() >= count; });
    }
    size_t count(const std::function<bool(const T &)> &wanted)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return size_t(std::count_if(m_values.begin(), m_values.end(), wanted));
    }
    // With a count of 2 and one match so far it keeps waiting; a count of 0 succeeds at once.
    bool waitForCount(const std::function<bool(const T &)> &wanted, size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, m_timeout, [&] {
            return size_t(std::count_if(m_values.begin(), m_values.end(), wanted)) >= count;
        });
    }
    std::vector<T> values()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values;
    }

private:
    const std::chrono::milliseconds m_timeout;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<T> m_values;
};

} // namespace TestSupport
