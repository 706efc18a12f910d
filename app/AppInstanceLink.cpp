#include "app/AppInstanceLink.h"

#include "platform/DispatchQueue.h"
#include "platform/SystemLog.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>

namespace {

// The only request: come forward.
constexpr int kActivateMessageType = 1;

QString runtimeFolder()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime + QStringLiteral("/Stillcast");
}

} // namespace

AppInstanceLink::~AppInstanceLink()
{
    if (m_server)
        m_server->close();
}

namespace {
// A process that has ended but was not yet reaped counts as gone.
bool processIsAlive(qint64 pid)
{
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')'); // the command name may hold spaces
    return end < 0 || line.mid(end + 2, 1) != "Z";
}
} // namespace

bool AppInstanceLink::waitForRelaunchingInstance(int timeoutMs)
{
    const QByteArray text = qgetenv("STILLCAST_RELAUNCH_AFTER_PID");
    qunsetenv("STILLCAST_RELAUNCH_AFTER_PID"); // not handed on to what this instance starts
    bool ok = false;
    const qint64 pid = text.toLongLong(&ok);
    if (!ok || pid <= 1 || pid == QCoreApplication::applicationPid())
        return false;
    bool waited = false;
    for (int elapsed = 0; elapsed < timeoutMs; elapsed += 50) {
        if (!processIsAlive(pid))
            return waited;
        waited = true;
        QThread::msleep(50);
    }
    SystemLog::write(QStringLiteral("[main] the instance that relaunched this one is still running"));
    return waited;
}

QString AppInstanceLink::socketPath()
{
    return runtimeFolder() + QStringLiteral("/activate");
}

bool AppInstanceLink::activateRunningInstance()
{
    const QString path = socketPath();
    if (!QFile::exists(path))
        return false;
    QCborMap message;
    message.insert(LocalLink::kMessageTypeKey, kActivateMessageType);
    const LocalLink::SendResult result = LocalLink::send(path, message);
    if (result == LocalLink::SendResult::Delivered)
        return true;
    if (result != LocalLink::SendResult::NotListening)
        SystemLog::write(QStringLiteral("[AppInstanceLink::activateRunningInstance] %1")
                             .arg(LocalLink::describe(result)));
    return false;
}

bool AppInstanceLink::listen(ActivateHandler handler)
{
    QString why;
    if (!LocalLink::makePrivateFolder(runtimeFolder(), &why)) {
        SystemLog::write(QStringLiteral("[AppInstanceLink::listen] %1: %2").arg(runtimeFolder(), why));
        return false;
    }
    auto server = std::make_unique<LocalLink::Server>(
        socketPath(), [handler](const QCborMap &message) {
            if (message.value(LocalLink::kMessageTypeKey).toInteger() != kActivateMessageType)
                return false;
            // the server's handler must not run window work inside its read
            DispatchQueue::main().async(handler);
            return true;
        });
    if (!server->listen())
        return false;
    m_server = std::move(server);
    return true;
}

bool AppInstanceLink::isListening() const
{
    return m_server && m_server->isListening();
}
