#pragma once

#include <QDBusConnection>
#include <QString>

#include <memory>

// An inhibitor lock of systemd-logind: while it is held, logind blocks (or delays) what it
// names, "sleep:idle" keeping the computer from going to sleep by itself. logind hands out a
// file descriptor, and the lock lasts until the last copy of it is closed. The request goes
// out without waiting; its answer is taken on the main thread's event loop.
// Lives on the main thread.
class LogindInhibitor
{
public:
    explicit LogindInhibitor(const QDBusConnection &bus = QDBusConnection::systemBus());
    // Releases the lock.
    ~LogindInhibitor();
    LogindInhibitor(const LogindInhibitor &) = delete;
    LogindInhibitor &operator=(const LogindInhibitor &) = delete;

    // what: logind's colon-separated list ("sleep:idle"); mode: "block" or "delay". Nothing
    // while a lock is held or asked for. A refusal, or no bus, is logged.
    void acquire(const QString &what, const QString &who, const QString &why,
        const QString &mode = QStringLiteral("block"));
    // Closes the lock's descriptor; a lock still being asked for is closed when it arrives.
    void release();

    bool isHeld() const;
    bool isPending() const;

    struct State;

private:
    QDBusConnection m_bus;
    std::shared_ptr<State> m_state;
};
