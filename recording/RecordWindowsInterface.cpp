/*
 * Holds the one window provider of the process in a function-local static, made on first use; null
 * is swapped for the do-nothing default, so callers need no null check.
 */
#include "recording/RecordWindowsInterface.h"

namespace {
std::shared_ptr<RecordWindowsProvider> &registeredProvider()
{
    static std::shared_ptr<RecordWindowsProvider> provider
        = std::make_shared<RecordWindowsProvider>();
    return provider;
}
} // namespace

void RecordWindowsRegistry::setProvider(std::shared_ptr<RecordWindowsProvider> provider)
{
    registeredProvider()
        = provider ? std::move(provider) : std::make_shared<RecordWindowsProvider>();
}

std::shared_ptr<RecordWindowsProvider> RecordWindowsRegistry::provider()
{
    return registeredProvider();
}
