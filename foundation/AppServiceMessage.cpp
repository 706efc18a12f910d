#include "foundation/AppServiceMessage.h"

#include "platform/DefaultsStore.h"
#include "platform/DispatchQueue.h"
#include "platform/LocalLink.h"
#include "platform/SystemLog.h"

#include <QCborArray>

#include <mutex>

namespace {

const QString kPendingRemovalsKey = QStringLiteral("userdefault.Helper.pendingTaskRemovals");
const QString kTaskIdKey = QStringLiteral("screenRecorder.scheduleTask.taskId");

// A helper that has just been asked to quit closes its end within a few hundred
// milliseconds; three seconds leave room for a loaded machine, and an update that waits longer
// only delays the new helper.
constexpr std::chrono::milliseconds kQuitWait { 3000 };

std::mutex g_senderMutex;
AppServiceMessage::Sender g_sender; // under g_senderMutex

std::mutex g_pendingMutex; // guards reading and writing the kept removals in the store

// One sender thread keeps the messages in the order they were posted. Never destroyed: a
// message may be on its way while the process exits.
SerialQueue &messageQueue()
{
    static SerialQueue *queue = new SerialQueue(QStringLiteral("queue.helperMessage"));
    return *queue;
}

AppServiceMessage::Sender currentSender()
{
    std::lock_guard<std::mutex> lock(g_senderMutex);
    return g_sender;
}

QString helperPath()
{
    return LocalLink::socketPath(LocalLink::helperPostName());
}

qint64 messageType(const QVariantMap &message)
{
    return message.value(AppServiceMessage::kTypeKey).toLongLong();
}

QString taskIdOf(const QVariantMap &message)
{
    return message.value(AppServiceMessage::kAppendInfoKey).toMap().value(kTaskIdKey).toString();
}

QVariantList loadPendingLocked()
{
    QVariantList pending;
    const QCborValue stored = DefaultsStore::standard().value(kPendingRemovalsKey);
    if (!stored.isArray())
        return pending;
    for (const QCborValue &item : stored.toArray()) {
        if (item.isMap())
            pending.append(LocalLink::messageFromCbor(item.toMap()));
    }
    return pending;
}

void storePendingLocked(const QVariantList &pending)
{
    DefaultsStore &store = DefaultsStore::standard();
    if (pending.isEmpty()) {
        store.removeValue(kPendingRemovalsKey);
    } else {
        QCborArray items;
        for (const QVariant &message : pending)
            items.append(LocalLink::cborFromMessage(message.toMap()));
        store.setValue(kPendingRemovalsKey, items);
    }
    store.synchronize();
}

void keepRemoval(const QVariantMap &message)
{
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    QVariantList pending = loadPendingLocked();
    const QString taskId = taskIdOf(message);
    for (const QVariant &kept : pending) {
        if (taskIdOf(kept.toMap()) == taskId)
            return;
    }
    pending.append(message);
    storePendingLocked(pending);
    SystemLog::write(QStringLiteral("[AppServiceMessage::PostMessage] the helper is away; the "
                                    "removal of task %1 is kept until it is back")
                         .arg(taskId));
}

// Sends the kept removals, oldest first; false when the helper cannot be reached, so that the
// caller does not try again at once. Only the message queue changes the kept list, so the lock
// is held for reading and writing it, never while a send waits on the helper.
bool sendPendingOn(const QString &path)
{
    QVariantList pending;
    {
        std::lock_guard<std::mutex> lock(g_pendingMutex);
        pending = loadPendingLocked();
    }
    const qsizetype kept = pending.size();
    bool reachable = true;
    while (!pending.isEmpty()) {
        const auto result
            = LocalLink::send(path, LocalLink::cborFromMessage(pending.first().toMap()));
        if (result == LocalLink::SendResult::NotListening
            || result == LocalLink::SendResult::TimedOut
            || result == LocalLink::SendResult::StrangerPeer) {
            reachable = false;
            break;
        }
        if (result != LocalLink::SendResult::Delivered) {
            SystemLog::write(QStringLiteral("[AppServiceMessage] a kept removal was dropped: %1")
                                 .arg(LocalLink::describe(result)));
        }
        pending.removeFirst();
    }
    if (pending.size() != kept) {
        std::lock_guard<std::mutex> lock(g_pendingMutex);
        storePendingLocked(pending);
    }
    return reachable;
}

// On the message queue.
void deliver(const QVariantMap &message)
{
    const QString path = helperPath();
    const bool removal = messageType(message) == AppServiceMessageTypeRemoveScheduleTask;
    LocalLink::SendResult result = LocalLink::SendResult::NotListening;
    if (sendPendingOn(path))
        result = LocalLink::send(path, LocalLink::cborFromMessage(message));
    if (result == LocalLink::SendResult::Delivered)
        return;
    const bool away = result == LocalLink::SendResult::NotListening
        || result == LocalLink::SendResult::TimedOut
        || result == LocalLink::SendResult::StrangerPeer;
    if (removal && away) {
        keepRemoval(message);
        return;
    }
    if (result != LocalLink::SendResult::NotListening) {
        SystemLog::write(QStringLiteral("[AppServiceMessage::PostMessage] a message of kind %1 "
                                        "was dropped: %2")
                             .arg(messageType(message))
                             .arg(LocalLink::describe(result)));
    }
}

// The main thread never waits on the helper; any other caller waits for its own message.
void runOnMessageQueue(std::function<void()> task)
{
    if (DispatchQueue::isMainThread())
        messageQueue().async(std::move(task));
    else
        messageQueue().sync(task);
}

} // namespace

void AppServiceMessage::setSender(Sender sender)
{
    std::lock_guard<std::mutex> lock(g_senderMutex);
    g_sender = std::move(sender);
}

QString AppServiceMessage::HelperServicePostName()
{
    return LocalLink::helperPostName();
}

bool AppServiceMessage::isServiceHasLaunched()
{
    const Sender sender = currentSender();
    if (sender.isLaunched || sender.post)
        return sender.isLaunched && sender.isLaunched();
    return LocalLink::isListening(helperPath());
}

void AppServiceMessage::PostMessage(const QVariantMap &message)
{
    const Sender sender = currentSender();
    if (sender.post) {
        sender.post(message); // no lock held while the sender runs
        return;
    }
    runOnMessageQueue([message] { deliver(message); });
}

bool AppServiceMessage::askHelperToQuitBeforeUpdate()
{
    const QVariantMap quit { { kTypeKey, int(AppServiceMessageTypeQuitBeforeUpdate) } };
    const Sender sender = currentSender();
    if (sender.post) {
        sender.post(quit);
        return true;
    }
    bool gone = false;
    messageQueue().sync([&gone, quit] {
        const QString path = helperPath();
        // the helper's data file outlives it: what it was owed is still worth sending
        auto result = LocalLink::SendResult::TimedOut;
        if (sendPendingOn(path)) {
            LocalLink::SendOptions options;
            options.waitForCloseTimeout = kQuitWait;
            result = LocalLink::send(path, LocalLink::cborFromMessage(quit), options);
        }
        gone = result == LocalLink::SendResult::NotListening || !LocalLink::isListening(path);
        if (!gone) {
            SystemLog::write(QStringLiteral("[AppServiceMessage::askHelperToQuitBeforeUpdate] "
                                            "the helper did not quit: %1")
                                 .arg(LocalLink::describe(result)));
        }
    });
    return gone;
}

QVariantList AppServiceMessage::pendingRemovals()
{
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    return loadPendingLocked();
}

void AppServiceMessage::sendPendingRemovals()
{
    if (currentSender().post)
        return;
    runOnMessageQueue([] { sendPendingOn(helperPath()); });
}
