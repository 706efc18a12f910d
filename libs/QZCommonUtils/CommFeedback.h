#pragma once

#include "platform/PlatformError.h"

#include <QString>

#include <functional>

// The feedback form, sent as a form POST to setting "commonUtils.server.feedback" (default
// "https://api.stillcast.app/feedback"). Main thread.
class CommFeedback
{
public:
    // Opens the feedback window over the library's parent window.
    static void submit();

    // Sends one message without a window; done is called once on the main thread.
    static void send(const QString &email, const QString &content,
        std::function<void(const PlatformError &error)> done);
};
