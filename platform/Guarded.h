#pragma once

#include <mutex>
#include <utility>

// A value kept beside its mutex, reachable only through a holder that keeps the mutex locked
// while it lives: the lock cannot be forgotten, and the holder's scope shows how long it is held.
template <class T> class Guarded
{
public:
    class Holder
    {
    public:
        Holder(std::mutex &mutex, T &value)
            : m_lock(mutex)
            , m_value(&value)
        { }
        T *operator->() const { return m_value; }
        T &operator*() const { return *m_value; }

    private:
        std::unique_lock<std::mutex> m_lock;
        T *m_value;
    };

    Guarded() = default;
    template <class... Args>
    explicit Guarded(Args &&...args)
        : m_value(std::forward<Args>(args)...)
    { }
    Guarded(const Guarded &) = delete;
    Guarded &operator=(const Guarded &) = delete;

    Holder lock() { return Holder(m_mutex, m_value); }

private:
    std::mutex m_mutex;
    T m_value;
};
