#include "platform/LogindInhibitor.h"

#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

namespace {

// logind answers in milliseconds. Nothing waits for the answer, so the limit only decides how
// long a hung bus leaves the lock unknown before that is logged; D-Bus's own 25 s is too long.
constexpr int kInhibitTimeoutMs = 10000;

} // namespace

struct LogindInhibitor::State
{
    QDBusUnixFileDescriptor lock; // closing its last copy ends the lock
    bool pending = false;
    // Each request gets a number; an answer to an older one (released meanwhile) is dropped,
    // which closes its descriptor.
    quint64 request = 0;
};

LogindInhibitor::LogindInhibitor(const QDBusConnection &bus)
    : m_bus(bus)
    , m_state(std::make_shared<State>())
{ }

LogindInhibitor::~LogindInhibitor()
{
    release();
}

void LogindInhibitor::acquire(
    const QString &what, const QString &who, const QString &why, const QString &mode)
{
    State &state = *m_state;
    if (state.pending || state.lock.isValid())
        return;
    if (!m_bus.isConnected()) {
        SystemLog::write(QStringLiteral("[LogindInhibitor::acquire] no system bus for the %1 "
                                        "lock: %2")
                             .arg(what, m_bus.lastError().message()));
        return;
    }
    if (!(m_bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        SystemLog::write(QStringLiteral("[LogindInhibitor::acquire] the system bus passes no "
                                        "file descriptors: no %1 lock")
                             .arg(what));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("Inhibit"));
    call << what << who << why << mode;
    state.pending = true;
    const quint64 request = ++state.request;
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(call, kInhibitTimeoutMs), QCoreApplication::instance());
    std::weak_ptr<State> weakState = m_state;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [weakState, request, what](QDBusPendingCallWatcher *self) {
            self->deleteLater();
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *self;
            const auto state = weakState.lock();
            if (!state || state->request != request)
                return; // released meanwhile: the descriptor closes with the reply
            state->pending = false;
            if (reply.isError()) {
                SystemLog::write(QStringLiteral("[LogindInhibitor::acquire] logind refused the "
                                                "%1 lock: %2")
                                     .arg(what, reply.error().message()));
                return;
            }
            if (!reply.value().isValid()) {
                SystemLog::write(QStringLiteral("[LogindInhibitor::acquire] logind answered the "
                                                "%1 lock without a descriptor")
                                     .arg(what));
                return;
            }
            state->lock = reply.value();
        });
}

void LogindInhibitor::release()
{
    State &state = *m_state;
    ++state.request;
    state.pending = false;
    state.lock = QDBusUnixFileDescriptor();
}

bool LogindInhibitor::isHeld() const
{
    return m_state->lock.isValid();
}

bool LogindInhibitor::isPending() const
{
    return m_state->pending;
}
