/*
 * Installs itself as the log's observer and keeps each line under a mutex, so a line may arrive
 * from another thread while a test reads its own copy.
 */
#pragma once

#include "platform/SystemLog.h"

#include <QStringList>

#include <mutex>

// Collects the lines that reach the system log while it lives.
class LogWatch
{
public:
    LogWatch()
    {
        SystemLog::setObserverForTesting([this](const QString &line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines << line;
        });
    }
    // The observer captures this, so it has to go before the members do.
    ~LogWatch() { SystemLog::setObserverForTesting(nullptr); }
    LogWatch(const LogWatch &) = delete;
    LogWatch &operator=(const LogWatch &) = delete;

    QStringList linesContaining(const QString &text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines.filter(text);
    }
    QStringList lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    QStringList m_lines;
};
