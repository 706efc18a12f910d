#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One posted notification. Some posters pass their payload as the object and others as the
// user info; both are delivered exactly as posted, and each observer reads the place its
// poster writes.
struct Notification
{
    QString name;
    QVariant object;
    QVariantMap userInfo;
    const void *sender = nullptr; // the posting object, when it names itself
};

// The default notification centre. post() delivers synchronously on the posting thread, to
// the observers registered at the moment of the post, in the order they were added; observers
// that touch widgets hop to the main queue themselves. Thread-safe: an observer may be removed
// while another thread posts, and once removeObserver returns its callback is not running and
// will not run again (unless the removal came from inside that very callback).
class NotificationCenter
{
public:
    using Callback = std::function<void(const Notification &)>;
    using Token = quint64;

    static NotificationCenter &defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // owner groups the observer's registrations for removeObserver(owner); sender, when given,
    // limits delivery to posts by that sender.
    Token addObserver(
        const void *owner, const QString &name, Callback callback, const void *sender = nullptr);
    void removeObserver(Token token);
    void removeObserver(const void *owner);
    void removeObserver(const void *owner, const QString &name);

    void post(const QString &name, const QVariant &object = QVariant(),
        const QVariantMap &userInfo = QVariantMap(), const void *sender = nullptr);

private:
    struct Entry;
    void retire(const std::vector<std::shared_ptr<Entry>> &entries);

    std::mutex m_mutex;
    std::vector<std::shared_ptr<Entry>> m_entries;
    Token m_nextToken = 1;
};
