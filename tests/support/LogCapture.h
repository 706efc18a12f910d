#pragma once

#include "platform/SystemLog.h"

#include <QString>

#include <mutex>
#include <vector>

// Collects what reaches the system log while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        SystemLog::setObserverForTesting([this](const QString &line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~LogCapture() { SystemLog::setObserverForTesting(nullptr); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<QString> lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // How many lines hold the text.
    int count(const QString &part)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const auto &line : m_lines)
            n += line.contains(part) ? 1 : 0;
        return n;
    }
    bool contains(const QString &part) { return count(part) > 0; }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<QString> m_lines;
};
