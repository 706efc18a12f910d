/*
 * Subscribes to logind's PrepareForShutdown signal on construction and runs the stored callback
 * when it arrives with true. m_watching records whether the subscription succeeded, and the
 * destructor undoes it only then. With no connected bus the object still exists but stays idle.
 */
#include "platform/LogindShutdownWatch.h"

#include "platform/SystemLog.h"

#include <QDBusError>

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForShutdown");
} // namespace

LogindShutdownWatch::LogindShutdownWatch(
    std::function<void()> onShutdown, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_onShutdown(std::move(onShutdown))
    , m_bus(bus)
{
    if (!m_bus.isConnected()) {
        SystemLog::write(QStringLiteral("[LogindShutdownWatch] no system bus: %1")
                             .arg(m_bus.lastError().message()));
        return;
    }
    // QtDBus takes bus signals by slot name only
    m_watching
        = m_bus.connect(kService, kPath, kInterface, kSignal, this, SLOT(prepareForShutdown(bool)));
    if (!m_watching)
        SystemLog::write(QStringLiteral("[LogindShutdownWatch] cannot watch %1: %2")
                             .arg(kSignal, m_bus.lastError().message()));
}

LogindShutdownWatch::~LogindShutdownWatch()
{
    if (m_watching)
        m_bus.disconnect(
            kService, kPath, kInterface, kSignal, this, SLOT(prepareForShutdown(bool)));
}

// Runs the callback for each announcement with true: a shutdown that is called off and started
// again (true, false, true) runs it twice.
void LogindShutdownWatch::prepareForShutdown(bool starting)
{
    // false follows a shutdown that was called off
    if (!starting)
        return;
    SystemLog::write(QStringLiteral("[LogindShutdownWatch] the machine is shutting down"));
    // Calling an empty std::function would throw, so a watch made without a callback only logs.
    if (m_onShutdown)
        m_onShutdown();
}
