/*
 * Turns a recorder's delegate callbacks into one mutex-guarded list that a test can wait on or
 * read back. Each callback goes through add(), which appends a report and wakes the waiters. The
 * wait methods test a condition on the whole list, so a report that came before the call counts
 * too. all() hands out a copy, which sequence() and count() walk without holding the lock. Nothing
 * clears the list, so a fresh history needs a new object.
 */
#pragma once

#include "capture/AVRecorderDelegate.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What a recorder reported, in order, for the recorders' tests.

inline std::string statusName(AVRecorderStatus status)
{
    switch (status) {
    case AVRecorderStatusFailed:
        return "failed (0)";
    case AVRecorderStatusStarted:
        return "started (2)";
    case AVRecorderStatusStopping:
        return "stopping (4)";
    }
    // A value without a case above still shows up in a failure message, as its bare number.
    return std::to_string(qint64(status));
}

class RecorderReports : public AVRecorderDelegate
{
public:
    struct Report
    {
        enum Kind { Start, Status, Finish, SoundLost } kind;
        // Start, Finish and SoundLost reports carry this same value as a filler, so look at kind
        // before reading it.
        AVRecorderStatus status = AVRecorderStatusFailed;
        AVRecorderErrorInfo info;
        QString path;
        std::thread::id thread;
    };

    void AVRecorder_didStartRecordWithOutputFilePath(QZAVRecorder *, const QString &path) override
    {
        add({ Report::Start, AVRecorderStatusFailed, {}, path, std::this_thread::get_id() });
    }
    void AVRecorder_updateRecorderStatus_withRecorderInfo(
        QZAVRecorder *, AVRecorderStatus status, const AVRecorderErrorInfo &info) override
    {
        add({ Report::Status, status, info, {}, std::this_thread::get_id() });
    }
    void AVRecorder_didLoseSoundSourceWithMessage(QZAVRecorder *, const QString &message) override
    {
        // The text travels in info under the key "message", as a report has no field of its own
        // for it.
        add({ Report::SoundLost, AVRecorderStatusFailed, { { QStringLiteral("message"), message } },
            {}, std::this_thread::get_id() });
    }
    void AVRecorder_didFinishRecorderWithOutputFilePath_error(
        QZAVRecorder *, const QString &path, const AVRecorderErrorInfo &error) override
    {
        add({ Report::Finish, AVRecorderStatusFailed, error, path, std::this_thread::get_id() });
    }

    // Generous: a loaded machine finishes a small file well within a second.
    bool waitFor(const std::function<bool(const std::vector<Report> &)> &condition,
        std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition runs with m_mutex held, so it must not call all(), sequence() or count(),
        // which lock it again. It is tested once before any waiting, and false comes back only if
        // it still fails at the timeout.
        return m_changed.wait_for(lock, timeout, [&] { return condition(m_reports); });
    }
    bool waitForFinish()
    {
        return waitFor([](const std::vector<Report> &reports) {
            for (const Report &report : reports)
                if (report.kind == Report::Finish)
                    return true;
            return false;
        });
    }
    bool waitForStatus(AVRecorderStatus status)
    {
        return waitFor([status](const std::vector<Report> &reports) {
            for (const Report &report : reports)
                if (report.kind == Report::Status && report.status == status)
                    return true;
            return false;
        });
    }
    std::vector<Report> all()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }
    // "start, status started (2), ..." for failure messages and comparisons
    std::string sequence()
    {
        std::string text;
        for (const Report &report : all()) {
            if (!text.empty())
                text += ", ";
            text += report.kind == Report::Start   ? "start"
                : report.kind == Report::Finish    ? "finish"
                : report.kind == Report::SoundLost ? "sound lost"
                                                   : "status " + statusName(report.status);
        }
        return text;
    }
    int count(AVRecorderStatus status)
    {
        int n = 0;
        for (const Report &report : all())
            n += report.kind == Report::Status && report.status == status;
        return n;
    }

private:
    void add(Report report)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(std::move(report));
        // Waiters may have different conditions, so all of them are woken to test their own.
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Report> m_reports;
};
