#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QDateTime>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/types.h>

// Shared by the tests that run the built helper beside the application's end.
namespace HelperTest {

using namespace std::chrono_literals;

// Serves this thread's event loop until the condition holds; false when the time ran out.
bool pumpFor(std::chrono::milliseconds timeout, const std::function<bool()> &condition);

// Runs the work on another thread while this one serves the event loop, so that blocking
// calls of the link can meet servers that live on the main thread.
template <class Work> auto offMainThread(Work work, std::chrono::milliseconds timeout = 30s)
{
    auto result = std::async(std::launch::async, std::move(work));
    pumpFor(timeout, [&] { return result.wait_for(0ms) == std::future_status::ready; });
    return result.get();
}

// Makes this process the reaper of the helpers it launches through AppService (which start
// them detached), so that each can be waited for and none is left as a zombie.
void becomeSubreaper();
// Waits until the process has ended; its exit status, or nullopt when it did not end in time.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds timeout);
// Ends every helper AppService launched, and any that still listens on the helper's socket.
void endAllHelpers();

// A helper started by the test itself, its output kept.
class HelperProcess
{
public:
    explicit HelperProcess(const QStringList &environment = {});
    ~HelperProcess();
    // Starts it held to this many descriptors (before start).
    void limitDescriptors(int count) { m_descriptorLimit = count; }
    // Starts it and waits until it listens.
    bool start();
    bool isRunning() const;
    // Waits for the process to end; its exit code, or -1 when it did not end in time.
    int waitForExit(std::chrono::milliseconds timeout = 10s);
    // What it wrote so far (its log).
    QString output();
    qint64 pid() const;

private:
    std::unique_ptr<QProcess> m_process;
    QStringList m_environment;
    QString m_output;
    int m_descriptorLimit = 0; // 0: as this process
};

// What the application's end received from the helper.
class Received
{
public:
    Received();
    ~Received();
    std::vector<QVariantMap> taskLists(); // the messages of kind 101, whole
    std::vector<QVariantMap> dueTasks(); // the tasks of kind 104
    struct Due
    {
        QVariantMap task;
        QDateTime receivedAt;
    };
    std::vector<Due> dueWithTimes();

private:
    std::mutex m_mutex;
    std::vector<QVariantMap> m_lists;
    std::vector<Due> m_due;
};

// Sends from a worker thread, so that the call returns when the helper has taken it.
void postAndWait(const QVariantMap &message);
QVariantMap message(int type, const QVariantMap &info = {});
// The helper's list after asking for it: the tasks of the reply to a list request.
QVariantList requestTaskList(Received &received);

// A task dictionary as the application writes it, with keys the helper does not read.
QVariantMap taskDictionary(const QString &id, const QDateTime &start, qint64 status = 4);

// The helper's data file and the bytes of the built helper.
QString taskFilePath();
QByteArray builtHelperBytes();

// A raw peer: writes the bytes; the answer bytes it got, and whether the listener closed.
struct RawOutcome
{
    QByteArray answer;
    bool closedByListener = false;
};
RawOutcome writeRaw(const QString &path, const QByteArray &bytes, bool closeAfterWriting,
    int answersWanted, std::chrono::milliseconds wait = 5s);
QByteArray frameOf(const QByteArray &body);

// A listener that takes connections (the kernel does) and never reads or answers.
class SilentListener
{
public:
    explicit SilentListener(const QString &path);
    ~SilentListener();
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    QByteArray m_path;
};

} // namespace HelperTest
