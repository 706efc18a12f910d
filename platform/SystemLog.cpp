/*
 * Writes prefixed lines to standard error under one mutex, which keeps lines from different
 * threads whole, and passes each to an optional observer.
 */
#include "platform/SystemLog.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_mutex;
std::function<void(const QString &)> g_observer;
} // namespace

void SystemLog::write(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::lock_guard<std::mutex> lock(g_mutex);
    // A newline is added only where the line lacks one.
    std::fprintf(stderr, "stillcast: %s%s", bytes.constData(), bytes.endsWith('\n') ? "" : "\n");
    std::fflush(stderr);
    if (g_observer)
        g_observer(line);
}

void SystemLog::setObserverForTesting(std::function<void(const QString &)> observer)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_observer = std::move(observer);
}
