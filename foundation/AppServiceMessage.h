#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>

// AppServiceMessageType: the kinds of message between the application and the helper.
enum AppServiceMessageType : int {
    AppServiceMessageTypeVersion = 1,
    AppServiceMessageTypeAutoStart = 2,
    AppServiceMessageTypeQuitBeforeUpdate = 3,
    AppServiceMessageTypeScheduleTaskList = 101,
    AppServiceMessageTypeAddScheduleTask = 102,
    AppServiceMessageTypeRemoveScheduleTask = 103,
    AppServiceMessageTypeScheduleTaskDue = 104,
    AppServiceMessageTypeUpdateScheduleTask = 105,
    AppServiceMessageTypeScheduleTaskStatus = 106,
};

// Sends messages (AppServiceMessageDictionary) to the helper application over its socket.
// A message the helper cannot take is dropped, except a task removal (103): that one is kept
// (in the settings, so it outlives the run) and sent before the next message that reaches the
// helper. Messages leave in the order they were posted, one at a time. Thread-safe.
class AppServiceMessage
{
public:
    AppServiceMessage() = delete;

    static inline const QString kTypeKey = QStringLiteral("appService.message.type");
    static inline const QString kAppendInfoKey = QStringLiteral("appService.message.appendInfo");

    // Whether the helper listens: one connection attempt, at most about a second.
    static bool isServiceHasLaunched();

    // Hands the message to the helper. Called on the main thread it returns at once and the
    // message follows; on any other thread it returns when the helper has taken the message
    // or the link's timeouts ran out (about three seconds at worst).
    static void PostMessage(const QVariantMap &message);

    // Asks the helper to quit before it is replaced (kind 3) and waits, at most a few seconds,
    // until it has closed its end; answers whether it went. Blocks its caller on any thread.
    static bool askHelperToQuitBeforeUpdate();

    // The kept removals, oldest first, and their sending (as PostMessage would send them).
    static QVariantList pendingRemovals();
    static void sendPendingRemovals();

    // Where the helper listens.
    static QString HelperServicePostName();

    // A sender set here takes the socket's place, on the caller's thread (tests); an empty
    // one restores the socket.
    struct Sender
    {
        std::function<bool()> isLaunched;
        std::function<void(const QVariantMap &)> post;
    };
    static void setSender(Sender sender);
};
