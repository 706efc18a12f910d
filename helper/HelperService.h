#pragma once

#include "helper/ApplicationLauncher.h"
#include "helper/TaskStore.h"
#include "platform/DispatchQueue.h"
#include "platform/LocalLink.h"

#include <QCborMap>
#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>

// The helper's work: takes the application's messages, keeps the task list, answers the
// version and the list, keeps the application's launch at log-in, and announces each task a
// few seconds before it starts. Lives on the helper's main thread; what it sends to the
// application leaves from queue.helperReply, so a slow application never stalls it.
class HelperService
{
public:
    static constexpr int kVersionCode = 113;
    static inline const QString kVersionString = QStringLiteral("1.1.3");

    // The application's countdown shows the seconds left from the announcement on, so a few
    // seconds give the user a visible warning; much more would keep a recording waiting that
    // was meant to start on time. CORVELL_HELPER_ANNOUNCE_AHEAD_MS overrides it (tests).
    static constexpr std::chrono::milliseconds kDefaultAnnounceAhead { 6000 };
    static std::chrono::milliseconds announceAheadFromEnvironment();

    // A task due while the application is not running starts it this long before the task's
    // announcement, so that it is up and listening when the announcement goes out.
    // CORVELL_HELPER_LAUNCH_AHEAD_MS overrides it (tests).
    static constexpr std::chrono::milliseconds kDefaultLaunchAhead { 30000 };
    static std::chrono::milliseconds launchAheadFromEnvironment();

    // beforeQuit runs when the application asks the helper to quit, before it stops listening.
    HelperService(TaskStore &store, std::chrono::milliseconds announceAhead,
        std::function<void()> beforeQuit);
    ~HelperService();
    HelperService(const HelperService &) = delete;
    HelperService &operator=(const HelperService &) = delete;

    bool start();

    // One message from the application; false for one the helper does not take.
    bool receiveMessage(const QCborMap &message);

private:
    void reply(const QCborMap &message);
    void replyTaskList(const QCborMap &request);
    bool applyAutoStart(const QCborValue &info);
    void quitBeforeUpdate();
    void scheduleAnnouncements();
    void announce(const QString &taskId, const QCborMap &task, const QDateTime &start);
    void announcementFailed(const QString &taskId, const QDateTime &start, bool notListening);
    // Starts the application for the task's start, once per start.
    void launchApplicationFor(const QString &taskId, const QDateTime &start);

    TaskStore &m_store;
    const std::chrono::milliseconds m_announceAhead;
    std::function<void()> m_beforeQuit;
    QObject m_context; // receives what the reply queue hands back to this thread
    QTimer m_announceTimer;
    std::map<QString, QDateTime> m_announced; // task id: the start last announced
    std::map<QString, QDateTime> m_launchedFor; // task id: the start the application was started for
    const std::chrono::milliseconds m_launchAhead;
    ApplicationLauncher m_launcher { ApplicationLauncher::defaultFilePath() };
    LocalLink::Server m_server;
    SerialQueue m_replyQueue { QStringLiteral("queue.helperReply") };
};
