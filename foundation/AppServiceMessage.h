#pragma once

#include <QVariantMap>

#include <functional>

// Sends one message to the helper application. Until the helper link is connected (the
// application registers a sender at start-up), there is no helper to talk to and messages are
// dropped, as they are whenever the helper is not running.
class AppServiceMessage
{
public:
    AppServiceMessage() = delete;

    static bool isServiceHasLaunched();
    static void PostMessage(const QVariantMap &message);

    struct Sender
    {
        std::function<bool()> isLaunched;
        std::function<void(const QVariantMap &)> post;
    };
    static void setSender(Sender sender); // thread-safe
};
