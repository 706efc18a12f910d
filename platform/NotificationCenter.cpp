/*
 * Keeps a list of registered callbacks and runs the matching ones on the thread that posts. A post
 * copies the matching entries under the centre's mutex, then calls them one by one with it
 * released, so callbacks can add, remove or post in turn. Removal takes entries off the list first
 * and then retires them, using each entry's own mutex and flag to stop posts that already hold a
 * copy. Shared ownership keeps an entry alive until the last such post is done with it.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

struct NotificationCenter::Entry
{
    Token token = 0;
    const void *owner = nullptr;
    QString name;
    const void *sender = nullptr;
    Callback callback;

    // Delivery bookkeeping: a removal waits until no other thread is inside the callback.
    std::mutex mutex;
    std::condition_variable idle;
    bool removed = false;
    // One element per delivery in progress, so a thread appears twice when the callback posts its
    // own name again.
    std::vector<std::thread::id> deliveringThreads;
};

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(
    const void *owner, const QString &name, Callback callback, const void *sender)
{
    auto entry = std::make_shared<Entry>();
    entry->owner = owner;
    entry->name = name;
    entry->sender = sender;
    entry->callback = std::move(callback);
    // Once this lock is released another thread can deliver to the entry, even before the caller
    // has stored the token.
    std::lock_guard<std::mutex> lock(m_mutex);
    entry->token = m_nextToken++;
    m_entries.push_back(entry);
    return entry->token;
}

void NotificationCenter::retire(const std::vector<std::shared_ptr<Entry>> &entries)
{
    const auto self = std::this_thread::get_id();
    for (const auto &entry : entries) {
        std::unique_lock<std::mutex> lock(entry->mutex);
        entry->removed = true;
        // The caller's own deliveries do not count, or a callback removing itself would wait for
        // its own return. With A and B delivering, a removal from A waits until only A is left; an
        // empty list passes at once.
        entry->idle.wait(lock, [&] {
            return std::all_of(entry->deliveringThreads.begin(), entry->deliveringThreads.end(),
                [&](std::thread::id id) { return id == self; });
        });
    }
}

void NotificationCenter::removeObserver(Token token)
{
    std::vector<std::shared_ptr<Entry>> gone;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The stable partition keeps the remaining entries in registration order, which is the
        // order post delivers in.
        auto it = std::stable_partition(
            m_entries.begin(), m_entries.end(), [&](const auto &e) { return e->token != token; });
        gone.assign(it, m_entries.end());
        m_entries.erase(it, m_entries.end());
    }
    // Waiting happens after m_mutex is released, because the callback being waited for may need it
    // to finish.
    retire(gone);
}

void NotificationCenter::removeObserver(const void *owner)
{
    std::vector<std::shared_ptr<Entry>> gone;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::stable_partition(
            m_entries.begin(), m_entries.end(), [&](const auto &e) { return e->owner != owner; });
        gone.assign(it, m_entries.end());
        m_entries.erase(it, m_entries.end());
    }
    retire(gone);
}

void NotificationCenter::removeObserver(const void *owner, const QString &name)
{
    std::vector<std::shared_ptr<Entry>> gone;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::stable_partition(m_entries.begin(), m_entries.end(),
            [&](const auto &e) { return e->owner != owner || e->name != name; });
        gone.assign(it, m_entries.end());
        m_entries.erase(it, m_entries.end());
    }
    retire(gone);
}

void NotificationCenter::post(
    const QString &name, const QVariant &object, const QVariantMap &userInfo, const void *sender)
{
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &entry : m_entries) {
            // An entry with a sender filter never matches a post that names no sender.
            if (entry->name == name && (!entry->sender || entry->sender == sender))
                targets.push_back(entry);
        }
    }
    if (targets.empty())
        return;

    const Notification notification { name, object, userInfo, sender };
    const auto self = std::this_thread::get_id();
    for (const auto &entry : targets) {
        {
            std::lock_guard<std::mutex> lock(entry->mutex);
            // The entry may have been retired after the copy was made, even by an earlier callback
            // of this same post.
            if (entry->removed)
                continue;
            entry->deliveringThreads.push_back(self);
        }
        // no lock is held while the observer runs
        struct Leave
        {
            Entry &entry;
            std::thread::id self;
            // A destructor does this so that a throwing callback also leaves the list and cannot
            // block a later removal.
            ~Leave()
            {
                std::lock_guard<std::mutex> lock(entry.mutex);
                auto &threads = entry.deliveringThreads;
                // Erases a single element: after a nested delivery {A, A} becomes {A}, and the
                // outer one still counts.
                threads.erase(std::find(threads.begin(), threads.end(), self));
                entry.idle.notify_all();
            }
        } leave { *entry, self };
        entry->callback(notification);
    }
}
