/*
 * Answers the application's messages, keeps its task list through the store, and tells it when a
 * task is about to start, launching it first if it is not running. Each change to the list, and
 * the single announce timer, lead to scheduleAnnouncements, which looks at every task afresh and
 * arms the timer for the next moment that matters. m_announced and m_launchedFor hold, by task id,
 * the start already dealt with, so that repeated passes do not act twice. Sending happens on
 * m_replyQueue, and failures of announcements come back through m_context before those maps are
 * touched.
 */
#include "helper/HelperService.h"

#include "helper/TaskSchedule.h"
#include "platform/SystemLog.h"
#include "platform/XdgAutostart.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

#include <algorithm>

#include <cerrno>
#include <sys/stat.h>

namespace {

// Kinds of AppServiceMessageType the helper meets.
enum Kind : qint64 {
    kVersion = 1,
    kAutoStart = 2,
    kQuitBeforeUpdate = 3,
    kTaskList = 101,
    kAddTask = 102,
    kRemoveTask = 103,
    // Goes out only, sent by announce; one that comes in falls to the default branch and is
    // dropped.
    kTaskDue = 104,
    kUpdateTask = 105,
    kTaskStatus = 106,
};

// A list request may carry an id of its own; the reply carries it back, so that the
// application can hand each reply to the request that asked for it.
const QString kRequestIdKey = QStringLiteral("appService.message.requestId");

// The argument the application finds when the desktop started it at log-in.
const QString kLoginLaunchArgument = QStringLiteral("app.launch.launchType=1&");

// Announcements are looked at again at least this often, so that a change of the wall clock
// (a suspend, a time-zone change) is noticed within a minute.
constexpr qint64 kLongestWaitMs = 60000;
// An announcement the application did not take is tried again this much later, until the
// task's start.
constexpr int kAnnounceRetryMs = 1000;

void log(const QString &text)
{
    SystemLog::write(QStringLiteral("[CorvellHelper] ") + text);
}

QCborMap message(qint64 kind, const QCborValue &info = QCborValue(QCborValue::Undefined))
{
    QCborMap map;
    map.insert(LocalLink::kMessageTypeKey, kind);
    // An undefined value means the key is left out altogether, which is how a message without info
    // is built.
    if (!info.isUndefined())
        map.insert(LocalLink::kAppendInfoKey, info);
    return map;
}

} // namespace

// The value must be a whole number of milliseconds from 0 to 600000 (ten minutes). 5000 gives five
// seconds, while an unset variable, -1, 600001 or 5s gives the default.
std::chrono::milliseconds HelperService::announceAheadFromEnvironment()
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable("CORVELL_HELPER_ANNOUNCE_AHEAD_MS").toLongLong(&ok);
    if (ok && value >= 0 && value <= 600000)
        return std::chrono::milliseconds(value);
    return kDefaultAnnounceAhead;
}

// Takes the same range as the announce lead, but is counted back from the announcement and not
// from the start, so the two leads add up.
std::chrono::milliseconds HelperService::launchAheadFromEnvironment()
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable("CORVELL_HELPER_LAUNCH_AHEAD_MS").toLongLong(&ok);
    if (ok && value >= 0 && value <= 600000)
        return std::chrono::milliseconds(value);
    return kDefaultLaunchAhead;
}

HelperService::HelperService(
    TaskStore &store, std::chrono::milliseconds announceAhead, std::function<void()> beforeQuit)
    : m_store(store)
    , m_announceAhead(announceAhead)
    , m_beforeQuit(std::move(beforeQuit))
    , m_launchAhead(launchAheadFromEnvironment())
    , m_server(LocalLink::socketPath(LocalLink::helperPostName()),
          [this](const QCborMap &message) { return receiveMessage(message); })
{
    m_announceTimer.setSingleShot(true);
    // A coarse timer may be off by 5 percent, which is three seconds on the longest wait of 60000
    // ms.
    m_announceTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(
        &m_announceTimer, &QTimer::timeout, &m_context, [this] { scheduleAnnouncements(); });
}

HelperService::~HelperService() = default;

bool HelperService::start()
{
    if (!m_server.listen())
        return false;
    // The path has to be loaded before the first pass below, which may already need to launch the
    // application.
    m_launcher.load();
    log(QStringLiteral("version %1 (%2) keeps %3 tasks")
            .arg(kVersionString)
            .arg(kVersionCode)
            .arg(m_store.tasks().size()));
    scheduleAnnouncements();
    return true;
}

// The result says whether the message was accepted. What a version or list request asks for does
// not travel with it but goes out separately through reply.
bool HelperService::receiveMessage(const QCborMap &received)
{
    // A message without a kind reads as 0 and ends in the default branch.
    const qint64 kind = received.value(LocalLink::kMessageTypeKey).toInteger();
    const QCborValue info = received.value(LocalLink::kAppendInfoKey);
    switch (kind) {
    case kVersion: {
        QCborMap version;
        version.insert(QStringLiteral("service.common.intVersionCode"), kVersionCode);
        version.insert(QStringLiteral("service.common.versionString"), kVersionString);
        reply(message(kVersion, version));
        return true;
    }
    case kAutoStart:
        return applyAutoStart(info);
    case kQuitBeforeUpdate:
        quitBeforeUpdate();
        return true;
    case kTaskList:
    case kTaskStatus:
        replyTaskList(received);
        return true;
    case kAddTask:
    case kUpdateTask: {
        // a task the helper cannot read would be kept and never announced, or announced wrong
        const QString defect
            = info.isMap() ? TaskSchedule::defect(info.toMap()) : QStringLiteral("no task");
        if (!defect.isEmpty()) {
            log(QStringLiteral("a task message of kind %1 was dropped: %2").arg(kind).arg(defect));
            return false;
        }
        const bool kept
            = kind == kAddTask ? m_store.add(info.toMap()) : m_store.update(info.toMap());
        // The new or changed task may come due before the moment the timer is armed for. An update
        // that keeps its next start is not announced twice, while one that moves it is announced
        // again.
        scheduleAnnouncements();
        return kept;
    }
    case kRemoveTask: {
        const QString taskId = TaskSchedule::taskId(info.toMap());
        if (taskId.isEmpty()) {
            log(QStringLiteral("a removal without a task id was dropped"));
            return false;
        }
        // removing a task the list does not hold leaves the list as the sender wants it
        if (!m_store.remove(taskId))
            log(QStringLiteral("task %1 to remove was not in the list").arg(taskId));
        scheduleAnnouncements();
        return true;
    }
    default:
        log(QStringLiteral("a message of kind %1, unknown here, was dropped").arg(kind));
        return false;
    }
}

// Sends on the queue so that the caller does not wait for the application. The message is captured
// by value, and a failure is only logged, unlike that of an announcement, which is tried again.
void HelperService::reply(const QCborMap &answer)
{
    m_replyQueue.async([answer] {
        const auto result
            = LocalLink::send(LocalLink::socketPath(LocalLink::helperGetName()), answer);
        if (result != LocalLink::SendResult::Delivered) {
            log(QStringLiteral("a reply of kind %1 did not reach the application: %2")
                    .arg(answer.value(LocalLink::kMessageTypeKey).toInteger())
                    .arg(LocalLink::describe(result)));
        }
    });
}

void HelperService::replyTaskList(const QCborMap &request)
{
    // A status request gets the same answer, of kind kTaskList with the whole list.
    QCborMap answer = message(kTaskList, m_store.tasks());
    if (request.contains(kRequestIdKey))
        answer.insert(kRequestIdKey, request.value(kRequestIdKey));
    reply(answer);
}

bool HelperService::applyAutoStart(const QCborValue &info)
{
    const QCborMap settings = info.toMap();
    const QCborValue path = settings.value(QStringLiteral("app.autoStart.path"));
    const QCborValue identify = settings.value(QStringLiteral("app.autoStart.identify"));
    const QCborValue enable = settings.value(QStringLiteral("app.autoStart.boolEnable"));
    if (!path.isString() || !identify.isString() || !(enable.isBool() || enable.isInteger())) {
        log(QStringLiteral("auto-start settings without path, identity or choice were dropped"));
        return false;
    }
    // The choice may come as a boolean or as a number, any number but 0 meaning on.
    const bool on = enable.isBool() ? enable.toBool() : enable.toInteger() != 0;
    // the application to start when a task comes due while it is not running
    m_launcher.setApplicationPath(path.toString());
    const QString id = identify.toString();
    const QString entry = XdgAutostart::entryPath(id);
    if (entry.isEmpty()) {
        log(QStringLiteral("auto-start for \"%1\" refused: not a plain name").arg(id));
        return false;
    }
    // An identity such as org.example.Viewer gives an entry shown as Viewer.
    if (on) {
        // named after the identity's last part, as the application calls itself
        return XdgAutostart::writeEntry(
            id, id.section(QLatin1Char('.'), -1), { path.toString(), kLoginLaunchArgument });
    }
    // lstat looks at the entry itself, so a link whose target is gone still counts as present and
    // is removed. Errors other than a missing entry are left to removeEntry.
    struct stat existing = {};
    if (::lstat(QFile::encodeName(entry).constData(), &existing) != 0 && errno == ENOENT)
        return true; // nothing to remove is what was asked for
    return XdgAutostart::removeEntry(id);
}

void HelperService::quitBeforeUpdate()
{
    log(QStringLiteral("asked to quit before an update"));
    // after this frame's acknowledgement has gone out
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            if (m_beforeQuit)
                m_beforeQuit();
            m_server.close();
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

// Each task has three moments in order: launch, announce, start. With a start at 12:00:00, an
// announce lead of 5 s and a launch lead of 20 s they are 11:59:35, 11:59:55 and 12:00:00. The
// branches below act on the stretch now falls in and lower waitMs to the next moment, so that
// after the loop it is the earliest one among all tasks.
void HelperService::scheduleAnnouncements()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qint64 waitMs = kLongestWaitMs;
    std::map<QString, QDateTime> announced;
    std::map<QString, QDateTime> launched;
    for (const QCborValue &value : m_store.tasks()) {
        const QCborMap task = value.toMap();
        const QString taskId = TaskSchedule::taskId(task);
        // A task with no further start enters neither new map and so is forgotten below.
        const auto start = TaskSchedule::nextStart(task, now);
        if (!start)
            continue;
        const auto known = m_announced.find(taskId);
        // Compared by start and not just by id, so the next occurrence of a repeating task, or a
        // moved start, counts as new.
        const bool done = known != m_announced.end() && known->second == *start;
        const QDateTime announceAt = start->addMSecs(-m_announceAhead.count());
        const QDateTime launchAt = announceAt.addMSecs(-m_launchAhead.count());
        const auto started = m_launchedFor.find(taskId);
        // Carried over in every branch, because announcementFailed still asks about this launch
        // after the announcement has been made.
        if (started != m_launchedFor.end() && started->second == *start)
            launched[taskId] = *start;
        if (done || now >= announceAt) {
            if (!done)
                announce(taskId, task, *start);
            announced[taskId] = *start;
            // With 3000 ms left the wait is 3001, so the timer fires just past the start.
            waitMs = std::min(waitMs, now.msecsTo(*start) + 1); // then look for the next start
        } else if (now >= launchAt) {
            // One attempt for each start: an application that is still starting does not listen
            // yet and would otherwise be launched again by the next pass.
            if (!launched.count(taskId) && !ApplicationLauncher::isApplicationRunning()) {
                launchApplicationFor(taskId, *start);
                launched[taskId] = *start;
            }
            waitMs = std::min(waitMs, now.msecsTo(announceAt));
        } else {
            waitMs = std::min(waitMs, now.msecsTo(launchAt));
        }
    }
    // Assigned only after the loop, yet in time for a failed announcement, which arrives as a
    // queued call once this pass has returned.
    m_announced = std::move(announced); // forgets removed tasks and past starts
    for (const auto &[taskId, start] : launched)
        m_launchedFor[taskId] = start;
    // Together with the loop above this leaves m_launchedFor holding exactly what launched holds;
    // erase hands back the next iterator, so the walk goes on correctly.
    for (auto it = m_launchedFor.begin(); it != m_launchedFor.end();) {
        const auto kept = launched.find(it->first);
        it = kept == launched.end() ? m_launchedFor.erase(it) : std::next(it);
    }
    // Restarts the timer if it is running, so one wait at most is pending. The value fits an int
    // because waitMs begins at 60000 and is only lowered.
    m_announceTimer.start(int(std::max<qint64>(waitMs, 0)));
}

void HelperService::launchApplicationFor(const QString &taskId, const QDateTime &start)
{
    // Noted whether or not the launch succeeds, so it counts attempts.
    m_launchedFor[taskId] = start;
    m_launcher.launch(QStringLiteral("task %1 starts at %2 and the application is not running")
                          .arg(taskId, start.toString(Qt::ISODate)));
}

void HelperService::announce(const QString &taskId, const QCborMap &task, const QDateTime &start)
{
    log(QStringLiteral("task %1 starts at %2").arg(taskId, start.toString(Qt::ISODate)));
    // Built before queueing, so the message shows the task as it was when it came due, even if the
    // list changes before it is sent.
    const QCborMap due = message(kTaskDue, TaskSchedule::occurrence(task, start));
    m_replyQueue.async([this, due, taskId, start] {
        const auto result = LocalLink::send(LocalLink::socketPath(LocalLink::helperGetName()), due);
        if (result == LocalLink::SendResult::Delivered)
            return;
        log(QStringLiteral("the start of task %1 did not reach the application: %2")
                .arg(taskId, LocalLink::describe(result)));
        // Only this result suggests that the application is absent and may call for a launch;
        // other failures lead to a new try alone.
        const bool notListening = result == LocalLink::SendResult::NotListening;
        QMetaObject::invokeMethod(
            &m_context,
            [this, taskId, start, notListening] { announcementFailed(taskId, start, notListening); },
            Qt::QueuedConnection);
    });
}

void HelperService::announcementFailed(
    const QString &taskId, const QDateTime &start, bool notListening)
{
    // the application quit after it was looked for, or was never looked for (a task added
    // within the launch lead): started now, and the announcement is tried again until it answers
    const auto started = m_launchedFor.find(taskId);
    // A launch noted for an earlier start of the same task does not count.
    if (notListening && (started == m_launchedFor.end() || started->second != start))
        launchApplicationFor(taskId, start);
    QTimer::singleShot(kAnnounceRetryMs, &m_context, [this, taskId, start] {
        const auto known = m_announced.find(taskId);
        // Within that second the task may have been removed or moved, or its start may have
        // passed; the entry then no longer matches and the retries end. Otherwise erasing it makes
        // the next pass see the task as not yet announced and send it again, so a failure at
        // 11:59:55 is followed by a try at about 11:59:56.
        if (known != m_announced.end() && known->second == start) {
            m_announced.erase(known);
            scheduleAnnouncements();
        }
    });
}
