#pragma once

#include "platform/MonotonicClock.h"
#include "platform/SystemLog.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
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
            m_timesUs.push_back(MonotonicClock::nowUs());
            m_changed.notify_all();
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
    // The lines holding the text, each with the MonotonicClock time it reached the log.
    std::vector<std::pair<qint64, QString>> timedLinesContaining(const QString &part)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::pair<qint64, QString>> found;
        for (size_t i = 0; i < m_lines.size(); ++i)
            if (m_lines[i].contains(part))
                found.emplace_back(m_timesUs[i], m_lines[i]);
        return found;
    }
    // How many lines hold the text.
    int count(const QString &part)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return countLocked(part);
    }
    // Whether a line holding the text came within the timeout (thread-safe).
    bool waitFor(const QString &part, std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return countLocked(part) > 0; });
    }
    // Every line so far, for a failure message.
    std::string text()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QString all;
        for (const auto &line : m_lines)
            all += line + QLatin1Char('\n');
        return all.toStdString();
    }
    bool contains(const QString &part) { return count(part) > 0; }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
        m_timesUs.clear();
    }

private:
    int countLocked(const QString &part) const
    {
        int n = 0;
        for (const auto &line : m_lines)
            n += line.contains(part) ? 1 : 0;
        return n;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<QString> m_lines;
    std::vector<qint64> m_timesUs; // when each line came
};
