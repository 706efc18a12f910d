#pragma once

#include "platform/DispatchQueue.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

// The application's end of the helper link: installs the helper from the application's own
// files, keeps it at the version this build expects, launches it, and takes its messages.
// One instance for the process. The checks run on "queue.helperService"; the helper's
// messages arrive on the service thread; a due task is handed on on the main queue.
class AppService
{
public:
    static AppService &defaultService();
    AppService(const AppService &) = delete;
    AppService &operator=(const AppService &) = delete;

    // Installs the helper when it is missing or older than AppSettings::HelperServiceVersionCode
    // (a running older one is asked to quit first), then launches it. Runs on the caller's
    // thread and waits on the helper for a few seconds at most; always answers true.
    bool checkServiceAppHasInstalled();
    // Queued: the version query (installing and launching the helper first when it is away).
    void checkUpdateService();
    // Queued: the launch-at-log-in setting (kind 2).
    void checkAutoStart();
    // Queued: the schedule-status request (106); the helper answers with the task list.
    void checkScheduleTaskStatus();

    // One message from the helper (on the service thread). False for one of a kind the
    // application does not take, or whose information is malformed (a version reply without a
    // valid version code, a list that is not a list, a task start without a task id): it is
    // logged and dropped, and changes nothing.
    bool receiveMessage(const QVariantMap &message);

    // Whether the receiving connection was registered.
    bool isReceiving() const { return m_receiving.load(); }

    // The one argument the helper is launched with: "service.launch.launchType=2&".
    static QString launchArgument();

    // Where the helper is copied from: the path set here, else CorvellHelper beside the
    // running executable, else the build tree's helper/CorvellHelper beside its folder.
    static void setHelperSourcePath(const QString &path);
    static QString helperSourcePath();

    // A due task goes to the schedule manager, which counts down to its start. A handler set
    // here takes it instead (tests): called on the main queue with the task's dictionary
    // (ScheduleTaskDictionary), whose start is the occurrence that comes due.
    using ScheduleTaskDueHandler = std::function<void(const QVariantMap &taskInfo)>;
    static void setScheduleTaskDueHandler(ScheduleTaskDueHandler handler);

    // The processes this object launched, so that tests can end them.
    std::vector<qint64> launchedHelperProcessIds() const;
    // Waits until every check queued so far has run (tests).
    void waitForQueuedChecks();

private:
    AppService();
    void initConnection(std::promise<void> &registered);
    bool installHelper(const QString &helperPath);
    void launchHelper(const QString &helperPath);
    void updateHelper();
    void postMessage(int type, const QVariantMap &info = QVariantMap());
    static void stopServiceThread();

    SerialQueue m_helperServiceQueue { QStringLiteral("queue.helperService") };
    QThread *m_serviceThread = nullptr;
    std::atomic<bool> m_receiving { false };
    std::atomic<bool> m_updating { false };
    mutable std::mutex m_mutex;
    std::vector<qint64> m_launched; // under m_mutex
};
