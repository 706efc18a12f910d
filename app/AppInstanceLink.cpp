#include "app/AppInstanceLink.h"

#include "platform/DispatchQueue.h"
#include "platform/SystemLog.h"

#include <QCborMap>
#include <QDir>
#include <QStandardPaths>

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
