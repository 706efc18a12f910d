/*
 * Sends a Suspend or PowerOff call to logind over D-Bus and returns without waiting; the
 * one-argument overload supplies the system bus. The result tells only whether the bus was
 * connected, so a refusal by logind reaches the log and not the caller.
 */
#include "platform/LogindPower.h"

#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

int LogindPower::request(Action action)
{
    return request(action, QDBusConnection::systemBus());
}

int LogindPower::request(Action action, const QDBusConnection &bus)
{
    const QString method
        = action == Action::Suspend ? QStringLiteral("Suspend") : QStringLiteral("PowerOff");
    if (!bus.isConnected()) {
        SystemLog::write(QStringLiteral("[LogindPower::request] no system bus for %1: %2")
                             .arg(method, bus.lastError().message()));
        return -1;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        method);
    // interactive: let the desktop ask for authorisation where its policy wants it
    call << true;
    const QDBusPendingCall pending = bus.asyncCall(call);
    // The application object is the parent, so a watcher still unanswered at exit is freed with
    // it.
    auto *watcher = new QDBusPendingCallWatcher(pending, QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [method](QDBusPendingCallWatcher *self) {
            const QDBusPendingReply<> reply = *self;
            if (reply.isError())
                SystemLog::write(QStringLiteral("[LogindPower::request] %1 refused: %2")
                                     .arg(method, reply.error().message()));
            // Deferred, because the watcher is still emitting finished while this handler runs.
            self->deleteLater();
        });
    return 0;
}
