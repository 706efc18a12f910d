#pragma once

#include "platform/PlatformError.h"

#include <QString>

#include <functional>

// The feedback form, sent as a form POST to setting "commonUtils.server.feedback" (empty by
// default: nothing is sent and the answer says the service is not set up). Main thread.
class CommFeedback
{
public:
    // Opens the feedback window over the library's parent window.
    static void submit();

    // Sends one message without a window; done is called once on the main thread.
    static void send(const QString &email, const QString &content,
        std::function<void(const PlatformError &error)> done);
};
