#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>

// Tells when systemd-logind announces that the machine shuts down or restarts
// (PrepareForShutdown with true on the system bus), so that a run can be finished before the
// processes are ended. Without a bus it watches nothing (logged).
// Lives on the main thread.
class LogindShutdownWatch : public QObject
{
    Q_OBJECT

public:
    explicit LogindShutdownWatch(std::function<void()> onShutdown,
        const QDBusConnection &bus = QDBusConnection::systemBus(), QObject *parent = nullptr);
    ~LogindShutdownWatch() override;
    LogindShutdownWatch(const LogindShutdownWatch &) = delete;
    LogindShutdownWatch &operator=(const LogindShutdownWatch &) = delete;

    bool isWatching() const { return m_watching; }

private slots:
    void prepareForShutdown(bool starting);

private:
    std::function<void()> m_onShutdown;
    QDBusConnection m_bus;
    bool m_watching = false;
};
