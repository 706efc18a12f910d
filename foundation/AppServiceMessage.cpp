#include "foundation/AppServiceMessage.h"

#include <mutex>

namespace {
std::mutex g_mutex;
AppServiceMessage::Sender g_sender;
} // namespace

void AppServiceMessage::setSender(Sender sender)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sender = std::move(sender);
}

bool AppServiceMessage::isServiceHasLaunched()
{
    std::function<bool()> isLaunched;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        isLaunched = g_sender.isLaunched;
    }
    return isLaunched && isLaunched();
}

void AppServiceMessage::PostMessage(const QVariantMap &message)
{
    std::function<void(const QVariantMap &)> post;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        post = g_sender.post;
    }
    if (post)
        post(message); // no lock held while the link talks to the helper
}
