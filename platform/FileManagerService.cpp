#include "platform/FileManagerService.h"

#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

namespace {

// Long enough for a file manager started by D-Bus activation to come up and answer; short
// enough that a hung one does not leave the user without a window for long before the
// folder opens instead.
constexpr int kShowItemsTimeoutMs = 3000;

} // namespace

bool FileManagerService::showItems(const QList<QUrl> &items, std::function<void()> fallback)
{
    if (items.isEmpty() || !QCoreApplication::instance())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;

    QStringList uris;
    for (const QUrl &item : items)
        uris << QString::fromUtf8(item.toEncoded());
    QDBusMessage call
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString(); // no start-up notification id
    const QDBusPendingCall pending = bus.asyncCall(call, kShowItemsTimeoutMs);

    // The answer arrives on the main thread's event loop, where the fallback may open windows.
    auto *watcher = new QDBusPendingCallWatcher(pending);
    watcher->moveToThread(QCoreApplication::instance()->thread());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [fallback = std::move(fallback)](QDBusPendingCallWatcher *finished) {
            if (finished->isError()) {
                SystemLog::write(QStringLiteral("[FileManagerService::showItems] %1: %2")
                                     .arg(finished->error().name(), finished->error().message()));
                if (fallback)
                    fallback();
            }
            finished->deleteLater();
        });
    return true;
}
