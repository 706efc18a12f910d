/*
 * Starts, talks to and ends helper processes for tests, and collects what a helper sends back. A
 * test either starts a helper itself through HelperProcess or lets AppService launch it and later
 * calls endAllHelpers, which builds on waitForExit. The polling waits go through pumpFor, so that
 * events and notifications still arrive meanwhile. A Received object must exist before
 * requestTaskList is called, since the reply comes in through its observer and is picked out there
 * by request id. Ids that were reaped are kept in g_ended, under its mutex, and are not signalled
 * again.
 */
#include "tests/helper/HelperTestSupport.h"

#include "app/AppService.h"
#include "foundation/AppServiceMessage.h"
#include "platform/LocalLink.h"
#include "platform/NotificationCenter.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QRectF>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace HelperTest {

namespace {
// Released before pumpFor runs: an event handled while pumping may call waitForExit on the same
// thread, and a std::mutex must not be locked twice by one thread.
std::mutex g_endedMutex;
std::set<pid_t> g_ended; // waited for already: never signalled again, its id may be reused
} // namespace

bool pumpFor(std::chrono::milliseconds timeout, const std::function<bool()> &condition)
{
    return TestSupport::pumpUntil(condition, timeout);
}

// Has to be in force when a launching parent exits, because that is when the kernel picks the new
// parent of a detached helper.
void becomeSubreaper()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds timeout)
{
    {
        // A pid already waited for answers 0 at once, whatever it exited with: only the id is
        // kept, so the first successful call is the one that tells the real status.
        std::lock_guard<std::mutex> lock(g_endedMutex);
        if (g_ended.count(pid))
            return 0;
    }
    std::optional<int> status;
    // ECHILD means the pid is no child of this process, so its status cannot be read. Signal 0
    // sends nothing and only asks whether the pid still exists.
    pumpFor(timeout, [&] {
        int raw = 0;
        const pid_t result = ::waitpid(pid, &raw, WNOHANG);
        // Coded as a shell does it: exit(3) gives 3, an end by SIGTERM (15) gives 128 + 15 = 143.
        if (result == pid)
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        else if (result < 0 && errno == ECHILD && ::kill(pid, 0) != 0)
            status = -1; // not ours to wait for, and gone
        return status.has_value();
    });
    // After a timeout nothing is recorded, so the pid can still be signalled and waited for again.
    if (status) {
        std::lock_guard<std::mutex> lock(g_endedMutex);
        g_ended.insert(pid);
    }
    return status;
}

void endAllHelpers()
{
    for (const qint64 pid : AppService::defaultService().launchedHelperProcessIds()) {
        {
            // The block drops the lock before waitForExit takes the same mutex.
            std::lock_guard<std::mutex> lock(g_endedMutex);
            if (g_ended.count(pid_t(pid)))
                continue;
        }
        ::kill(pid_t(pid), SIGTERM);
        // Five seconds to end on SIGTERM, then SIGKILL; the second wait reaps the killed process
        // and records its id.
        if (!waitForExit(pid_t(pid), 5s)) {
            ::kill(pid_t(pid), SIGKILL);
            waitForExit(pid_t(pid), 5s);
        }
    }
}

// --- a helper of the test's own

HelperProcess::HelperProcess(const QStringList &environment)
    : m_environment(environment)
{ }

HelperProcess::~HelperProcess()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
}

bool HelperProcess::start()
{
    // A restart replaces the QProcess. Text already taken by output() stays in m_output, but what
    // the old object had not handed over is lost.
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Taking everything from section 1 on keeps later equals signs: "A=b=c" sets A to "b=c". An
    // entry replaces an inherited variable of the same name.
    for (const QString &pair : m_environment)
        environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    if (m_descriptorLimit > 0) {
        const rlim_t count = rlim_t(m_descriptorLimit);
        // Runs in the child between fork and exec, so it should do no more than plain system
        // calls. Soft and hard limit are equal, so an unprivileged helper cannot raise its limit
        // again.
        m_process->setChildProcessModifier([count] {
            const struct rlimit limit
            {
                count, count
            };
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
    }
    m_process->start(QStringLiteral(CORVELL_HELPER_PATH), { AppService::launchArgument() });
    if (!m_process->waitForStarted(5000))
        return false;
    const QString path = LocalLink::socketPath(LocalLink::helperPostName());
    // A started process is not yet a listening one. If the helper dies early the condition stays
    // false, and start() fails after the full 10 s.
    return pumpFor(10s, [&] { return isRunning() && LocalLink::isListening(path); });
}

bool HelperProcess::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

// Gives -1 for a helper that was not started, is still running or was ended by a signal;
// isRunning() tells the second from the others.
int HelperProcess::waitForExit(std::chrono::milliseconds timeout)
{
    if (!m_process)
        return -1;
    pumpFor(timeout, [&] { return m_process->state() == QProcess::NotRunning; });
    if (m_process->state() != QProcess::NotRunning)
        return -1;
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

QString HelperProcess::output()
{
    // readAll empties the process's buffer, so the text is appended and each call returns the
    // whole log so far, standard error included.
    if (m_process)
        m_output += QString::fromUtf8(m_process->readAll());
    return m_output;
}

qint64 HelperProcess::pid() const
{
    return m_process ? m_process->processId() : 0;
}

// --- what the application's end received

Received::Received()
{
    // Both callbacks capture this, so they are taken back in the destructor. The mutex lets them
    // run on another thread than the one reading the results.
    NotificationCenter::defaultCenter().addObserver(this,
        QStringLiteral("notification.service.scheduleTaskData"), [this](const Notification &note) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lists.push_back(note.userInfo);
        });
    AppService::setScheduleTaskDueHandler([this](const QVariantMap &task) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_due.push_back({ task, QDateTime::currentDateTimeUtc() });
    });
}

Received::~Received()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // Clears the handler outright and restores no earlier one, so keep one Received alive at a
    // time.
    AppService::setScheduleTaskDueHandler(nullptr);
}

std::vector<QVariantMap> Received::taskLists()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lists;
}

std::vector<QVariantMap> Received::dueTasks()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<QVariantMap> tasks;
    for (const Due &due : m_due)
        tasks.push_back(due.task);
    return tasks;
}

std::vector<Received::Due> Received::dueWithTimes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_due;
}

// --- messages

QVariantMap message(int type, const QVariantMap &info)
{
    QVariantMap map { { AppServiceMessage::kTypeKey, type } };
    // With no info the key is left out altogether, not sent with an empty map.
    if (!info.isEmpty())
        map.insert(AppServiceMessage::kAppendInfoKey, info);
    return map;
}

void postAndWait(const QVariantMap &toSend)
{
    offMainThread([toSend] {
        AppServiceMessage::PostMessage(toSend);
        return true;
    });
}

QVariantList requestTaskList(Received &received)
{
    // The helper also sends its list after every change, and such a list may still be on its
    // way: the reply is the one that carries this request's id back.
    static std::atomic<int> requests { 0 };
    const QString id = QStringLiteral("test-list-%1").arg(++requests);
    const QString idKey = QStringLiteral("appService.message.requestId");
    QVariantMap request = message(AppServiceMessageTypeScheduleTaskList);
    request.insert(idKey, id);
    postAndWait(request);
    QVariantList reply;
    const bool answered = pumpFor(10s, [&] {
        for (const QVariantMap &list : received.taskLists())
            if (list.value(idKey) == id) {
                reply = list.value(AppServiceMessage::kAppendInfoKey).toList();
                return true;
            }
        return false;
    });
    // ADD_FAILURE marks the test as failed but does not end it; the caller goes on with an empty
    // list.
    if (!answered)
        ADD_FAILURE() << "no task list came back";
    return reply;
}

QVariantMap taskDictionary(const QString &id, const QDateTime &start, qint64 status)
{
    const QString prefix = QStringLiteral("screenRecorder.scheduleTask.");
    return {
        { prefix + "taskName", QStringLiteral("Lecture \"A\" & notes") },
        { prefix + "taskId", id },
        { prefix + "startTime", start },
        { prefix + "duration", qint64(600) },
        { prefix + "status", status },
        { prefix + "completedAction", qint64(0) },
        { prefix + "boolDailyTask", false },
        { prefix + "boolRepeatRecord", false },
        { prefix + "intRepeatTotalCount", qint64(10) },
        { prefix + "boolRecordScreen", true },
        { prefix + "boolFullScreen", false },
        { prefix + "screenName", QStringLiteral("DP-1") },
        { prefix + "intScreenId", qint64(123456) },
        { prefix + "recordArea", QRectF(10, 20, 640, 360) },
        { prefix + "boolRecordAudio", true },
        { prefix + "microphoneDeviceName", QStringLiteral("Built-in Microphone") },
        { prefix + "audioInputType", qint64(2) },
        { prefix + "boolRecordCamera", false },
    };
}

QString taskFilePath()
{
    // Tests must set XDG_DATA_HOME first: with it unset the path would start at the root folder.
    return qEnvironmentVariable("XDG_DATA_HOME")
        + QStringLiteral("/Corvell/CorvellHelper/ScheduleTasks.cbor");
}

QByteArray builtHelperBytes()
{
    QFile file(QStringLiteral(CORVELL_HELPER_PATH));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- raw peers and listeners

QByteArray frameOf(const QByteArray &body)
{
    // The length is big-endian and counts the body alone: a body of 5 bytes is sent as 00 00 00 05
    // and then the 5 bytes.
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), header.data());
    return header + body;
}

// Blocks without serving the event loop, so the listener has to live on another thread or in
// another process.
RawOutcome writeRaw(const QString &path, const QByteArray &bytes, bool closeAfterWriting,
    int answersWanted, std::chrono::milliseconds wait)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    RawOutcome outcome;
    if (!socket.waitForConnected(1000))
        return outcome;
    socket.write(bytes);
    socket.waitForBytesWritten(1000);
    if (closeAfterWriting) {
        socket.disconnectFromServer();
        return outcome;
    }
    QElapsedTimer timer;
    timer.start();
    // answersWanted counts bytes, not frames. Each wait gets what is left of the total: with 5000
    // ms allowed and 1200 gone, 3800.
    while (outcome.answer.size() < answersWanted && timer.elapsed() < wait.count()) {
        if (socket.waitForReadyRead(int(wait.count() - timer.elapsed())))
            outcome.answer += socket.readAll();
        // Looked at after the read, so that bytes sent just before the close are kept.
        if (socket.state() != QLocalSocket::ConnectedState) {
            outcome.closedByListener = true;
            break;
        }
    }
    if (answersWanted == 0 && socket.state() == QLocalSocket::ConnectedState)
        outcome.closedByListener = socket.waitForDisconnected(int(wait.count()));
    return outcome;
}

SilentListener::SilentListener(const QString &path)
    : m_path(QFile::encodeName(path))
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_path.constData(), size_t(m_path.size()));
    ::unlink(m_path.constData());
    // The unlink above removes a leftover socket file, on which bind would fail. m_fd is set only
    // when both calls succeed, which is what ok() reports.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::listen(fd, 128) == 0)
        m_fd = fd;
    else
        ::close(fd);
}

SilentListener::~SilentListener()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.constData());
    }
}

} // namespace HelperTest
