/*
 * Runs the application's helper service against real helper processes and against listeners that
 * play the helper, and checks installing, launching, updating and messaging. The service is a
 * single object for the whole process and its list of launched helpers keeps growing, so tests
 * compare with a count or process id taken earlier. The fixture ends helpers, empties the
 * service's queue and removes the data folder before each test. Files are told apart by inode,
 * which reveals a replacement even when the bytes are the same, and log lines show steps that
 * leave no other trace.
 */
#include "app/AppService.h"
#include "foundation/AppServiceMessage.h"
#include "foundation/AppSettings.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "platform/LocalLink.h"
#include "tests/helper/HelperTestSupport.h"
#include "tests/libs/QZCommonUtils/LogWatch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace HelperTest;

namespace {

// The defaults, all zero, also stand for a path that could not be read, so a missing file never
// compares equal to an existing one.
struct FileState
{
    ino_t inode = 0;
    mode_t mode = 0;
    bool isLink = false;
};

FileState stateOf(const QString &path)
{
    struct stat info = {};
    // lstat describes a link itself and not its target, which the link test depends on. The mask
    // 07777 drops the file type bits, so a folder with mode 040700 compares as 0700.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return { info.st_ino, mode_t(info.st_mode & 07777), S_ISLNK(info.st_mode) };
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList commandLineOf(qint64 pid)
{
    QStringList arguments;
    // The kernel ends each argument with a zero byte, so splitting leaves an empty part at the
    // end. Dropping empty parts removes it, but would also hide an argument that is really empty.
    for (const QByteArray &part :
        contentsOf(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0')) {
        if (!part.isEmpty())
            arguments << QString::fromLocal8Bit(part);
    }
    return arguments;
}

QString helperPath()
{
    return AppSettings::HelperServiceDefaultPath();
}

QString helperFolder()
{
    return QFileInfo(helperPath()).absolutePath();
}

QString corvellFolder()
{
    return QFileInfo(helperFolder()).absolutePath();
}

bool helperListens()
{
    return AppServiceMessage::isServiceHasLaunched();
}

class AppServiceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        becomeSubreaper();
        // Set before any test asks for an installation, because this is the file that gets copied
        // to the helper path and compared with builtHelperBytes().
        AppService::setHelperSourcePath(QStringLiteral(CORVELL_HELPER_PATH));
        ASSERT_TRUE(AppService::defaultService().isReceiving());
    }

    void SetUp() override
    {
        endAllHelpers();
        // what an earlier test's helper set going (the sends that follow its version reply)
        // is done before this test listens in the helper's place
        EXPECT_TRUE(offMainThread([] {
            AppService::defaultService().waitForQueuedChecks();
            return true;
        }));
        // Comes after the wait, since a check still in the queue could install the helper again
        // into the folder just removed.
        QDir(corvellFolder()).removeRecursively();
        // 100 is lower than the current code, so an installation is due, and finding the current
        // code later proves that the installation stored it.
        AppSettings::SetInstalledHelperVersionCode(100);
    }

    void TearDown() override
    {
        endAllHelpers();
        // Waits until nothing answers at the helper's address, so the next test cannot take a
        // dying helper for its own.
        EXPECT_TRUE(pumpFor(5s, [] { return !helperListens(); }));
    }

    static qint64 lastLaunched()
    {
        // The newest launch is last. 0 means that nothing was launched yet; it is no usable
        // process id, as kill() with 0 addresses the caller's process group.
        const auto pids = AppService::defaultService().launchedHelperProcessIds();
        return pids.empty() ? 0 : pids.back();
    }
    static size_t launchedCount()
    {
        return AppService::defaultService().launchedHelperProcessIds().size();
    }
};

} // namespace

TEST_F(AppServiceTest, InstallsIntoAFreshDataFolderAndLaunchesWithTheLaunchArgument)
{
    ASSERT_FALSE(QFileInfo::exists(corvellFolder()));
    const size_t before = launchedCount();
    // Created before the check starts so that no line is missed.
    LogWatch log;

    // the start-up check: no helper answers, so it is installed and launched, then asked
    AppService::defaultService().checkUpdateService();
    offMainThread([] {
        AppService::defaultService().waitForQueuedChecks();
        return true;
    });

    EXPECT_EQ(contentsOf(helperPath()), builtHelperBytes());
    // 0700 gives the owner full access and nobody else any, for the file as well as for both
    // folders above it.
    EXPECT_EQ(stateOf(helperPath()).mode, 0700u);
    EXPECT_EQ(stateOf(helperFolder()).mode, 0700u);
    EXPECT_EQ(stateOf(corvellFolder()).mode, 0700u);
    EXPECT_EQ(AppSettings::installedHelperVersionCode(), AppSettings::HelperServiceVersionCode());

    ASSERT_EQ(launchedCount(), before + 1);
    EXPECT_EQ(commandLineOf(lastLaunched()),
        QStringList({ helperPath(), QStringLiteral("service.launch.launchType=2&") }));
    EXPECT_TRUE(pumpFor(10s, helperListens));
    EXPECT_TRUE(pumpFor(10s, [&] {
        return !log.linesContaining(QStringLiteral("the helper's version: 1.1.3")).isEmpty();
    }));
}

TEST_F(AppServiceTest, EachKindCarriesOnlyItsOwnKeys)
{
    std::vector<QCborMap> seen;
    // Declared before it is assigned because the handler closes it through this variable.
    std::unique_ptr<LocalLink::Server> helper;
    helper = std::make_unique<LocalLink::Server>(
        LocalLink::socketPath(LocalLink::helperPostName()), [&](const QCborMap &received) {
            seen.push_back(received);
            if (received.value(LocalLink::kMessageTypeKey).toInteger() == 3)
                QTimer::singleShot(0, [&] { helper->close(); });
            return true;
        });
    ASSERT_TRUE(helper->listen());
    AppService &service = AppService::defaultService();
    service.checkUpdateService();
    service.checkAutoStart();
    service.checkScheduleTaskStatus();
    EXPECT_TRUE(offMainThread([&] {
        service.waitForQueuedChecks();
        return AppServiceMessage::askHelperToQuitBeforeUpdate();
    }));

    ASSERT_EQ(seen.size(), 4u);
    // The order of the calls above is also the order of arrival: version, auto start, task status,
    // and the quit request last, after the queue has been emptied.
    const qint64 kinds[] = { 1, 2, 106, 3 };
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(kinds[i]);
        EXPECT_EQ(seen[i].value(LocalLink::kMessageTypeKey).toInteger(), kinds[i]);
        // Kind 2 carries its type and an info map, which makes two keys; the others carry the type
        // alone. Checking the size catches a key that does not belong there.
        EXPECT_EQ(seen[i].size(), kinds[i] == 2 ? 2 : 1);
    }
    const QCborMap autoStart = seen[1].value(LocalLink::kAppendInfoKey).toMap();
    EXPECT_EQ(autoStart.size(), 3);
    EXPECT_EQ(
        autoStart.value(QStringLiteral("app.autoStart.path")).toString(), CommUtils::GetAppPath());
    EXPECT_EQ(autoStart.value(QStringLiteral("app.autoStart.identify")).toString(),
        CommUtils::GetAppIdentify());
    EXPECT_TRUE(autoStart.value(QStringLiteral("app.autoStart.boolEnable")).isBool());
}

TEST_F(AppServiceTest, TheSameVersionIsNotInstalledAgainAndOneHelperRuns)
{
    AppService &service = AppService::defaultService();
    service.checkServiceAppHasInstalled();
    const qint64 first = lastLaunched();
    ASSERT_TRUE(pumpFor(10s, helperListens));
    const FileState installed = stateOf(helperPath());

    LogWatch log;
    service.checkServiceAppHasInstalled();
    // An installation that replaced the file would leave another inode, although the contents
    // would be identical.
    EXPECT_EQ(stateOf(helperPath()).inode, installed.inode);
    // it was launched again, found the first one running and stopped by itself
    const qint64 second = lastLaunched();
    ASSERT_NE(second, first);
    // Exit code 0 means the second helper ended normally and was not killed by a signal.
    EXPECT_EQ(waitForExit(pid_t(second), 10s), std::optional<int>(0));
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(::kill(pid_t(first), 0), 0);

    // the version query meets 113 and changes nothing
    service.checkUpdateService();
    ASSERT_TRUE(pumpFor(10s, [&] {
        return !log.linesContaining(QStringLiteral("the helper's version: 1.1.3")).isEmpty();
    }));
    EXPECT_FALSE(
        log.linesContaining(QStringLiteral("\"service.common.intVersionCode\":113")).isEmpty());
    // The condition is never true, so this lasts the full second. Without it, the checks below
    // could pass just because an update had not started yet.
    pumpFor(1s, [] { return false; }); // past the delay an update would start after
    EXPECT_TRUE(log.linesContaining(QStringLiteral("updated to version")).isEmpty());
    EXPECT_EQ(stateOf(helperPath()).inode, installed.inode);
    EXPECT_EQ(::kill(pid_t(first), 0), 0);
}

TEST_F(AppServiceTest, ALowerStoredVersionIsReplacedAfterTheOldHelperQuits)
{
    AppService &service = AppService::defaultService();
    service.checkServiceAppHasInstalled();
    const qint64 old = lastLaunched();
    ASSERT_TRUE(pumpFor(10s, helperListens));
    const FileState installed = stateOf(helperPath());

    // 112 is below the current 113, so the installed file counts as outdated although its bytes
    // are current. That is why the replacement is checked by inode as well as by contents.
    AppSettings::SetInstalledHelperVersionCode(112);
    offMainThread([&] { return service.checkServiceAppHasInstalled(); });

    // the old one quit by itself when asked, and the new one took its place
    EXPECT_EQ(waitForExit(pid_t(old), 10s), std::optional<int>(0));
    EXPECT_NE(stateOf(helperPath()).inode, installed.inode);
    EXPECT_EQ(contentsOf(helperPath()), builtHelperBytes());
    EXPECT_EQ(AppSettings::installedHelperVersionCode(), AppSettings::HelperServiceVersionCode());
    const qint64 replacement = lastLaunched();
    EXPECT_NE(replacement, old);
    EXPECT_TRUE(pumpFor(10s, helperListens));
    EXPECT_EQ(::kill(pid_t(replacement), 0), 0);
}

TEST_F(AppServiceTest, AHelperReportingAnOlderVersionIsReplacedOnlyAfterItHasQuit)
{
    // an older helper's file, and the stored code saying it is current: only its reply tells
    ASSERT_TRUE(QDir().mkpath(helperFolder()));
    {
        QFile old(helperPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Any contents unlike the built helper will do here, so that the comparison at the end
        // proves the file was replaced.
        old.write("#!/bin/sh\nexit 0\n");
    }
    QFile::setPermissions(helperPath(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    AppSettings::SetInstalledHelperVersionCode(AppSettings::HelperServiceVersionCode());
    const ino_t oldFile = stateOf(helperPath()).inode;

    // the older helper is played by this test: it answers 112, quits slowly when asked
    struct Seen
    {
        bool quitAsked = false;
        ino_t fileWhenAsked = 0;
        bool closed = false;
        ino_t fileWhenClosed = 0;
    } seen;
    // The futures are kept because the destructor of one returned by std::async waits for its
    // task. Dropped inside the handler, it would hold the handler up until the reply had been
    // sent.
    std::vector<std::future<LocalLink::SendResult>> replies;
    std::unique_ptr<LocalLink::Server> older;
    older = std::make_unique<LocalLink::Server>(
        LocalLink::socketPath(LocalLink::helperPostName()), [&](const QCborMap &received) {
            const qint64 kind = received.value(LocalLink::kMessageTypeKey).toInteger();
            if (kind == AppServiceMessageTypeVersion) {
                QCborMap version;
                // The number and the text name the same version, 112 and 1.1.2, and it is older
                // than the current 113.
                version.insert(QStringLiteral("service.common.intVersionCode"), 112);
                version.insert(QStringLiteral("service.common.versionString"), "1.1.2");
                QCborMap answer;
                answer.insert(LocalLink::kMessageTypeKey, kind);
                answer.insert(LocalLink::kAppendInfoKey, version);
                replies.push_back(std::async(std::launch::async, [answer] {
                    return LocalLink::send(
                        LocalLink::socketPath(LocalLink::helperGetName()), answer);
                }));
            } else if (kind == AppServiceMessageTypeQuitBeforeUpdate) {
                seen.quitAsked = true;
                seen.fileWhenAsked = stateOf(helperPath()).inode;
                // For 300 ms the old helper has agreed to quit but still listens, which gives a
                // replacement made too early the time to show.
                QTimer::singleShot(300, [&] {
                    seen.fileWhenClosed = stateOf(helperPath()).inode;
                    seen.closed = true;
                    older->close();
                });
            }
            return true;
        });
    ASSERT_TRUE(older->listen());

    LogWatch log;
    const size_t before = launchedCount();
    AppService::defaultService().checkUpdateService();
    ASSERT_TRUE(pumpFor(20s,
        [&] { return !log.linesContaining(QStringLiteral("updated to version 113")).isEmpty(); }));
    EXPECT_TRUE(seen.quitAsked);
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.fileWhenAsked, oldFile);
    EXPECT_EQ(seen.fileWhenClosed, oldFile); // nothing replaced while it was still there
    EXPECT_EQ(contentsOf(helperPath()), builtHelperBytes());
    // One launch in all: the version reply led to a single update.
    EXPECT_EQ(launchedCount(), before + 1);
    EXPECT_TRUE(pumpFor(10s, helperListens));
    ASSERT_EQ(replies.size(), 1u);
    // get() waits for the sending thread, so the reply is known to have arrived before the test
    // ends.
    EXPECT_EQ(replies[0].get(), LocalLink::SendResult::Delivered);
}

TEST_F(AppServiceTest, ALinkAtTheHelperPathIsReplacedNotFollowed)
{
    ASSERT_TRUE(QDir().mkpath(helperFolder()));
    // The file lies beside the data folder, outside what SetUp removes, so the test deletes it
    // itself. The ".." resolves only because mkpath has already created the folder.
    const QString elsewhere = corvellFolder() + QStringLiteral("/../victim");
    {
        QFile victim(elsewhere);
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("keep me");
    }
    // The target is given as an absolute path, as a relative one would be resolved from the link's
    // own folder.
    ASSERT_TRUE(QFile::link(QFileInfo(elsewhere).absoluteFilePath(), helperPath()));

    AppService::defaultService().checkServiceAppHasInstalled();

    EXPECT_FALSE(stateOf(helperPath()).isLink);
    EXPECT_EQ(contentsOf(helperPath()), builtHelperBytes());
    // Writing through the link would have put the helper's bytes here.
    EXPECT_EQ(contentsOf(elsewhere), QByteArray("keep me"));
    QFile::remove(elsewhere);
}

TEST_F(AppServiceTest, AHelperThatDoesNotAnswerLeavesEveryCallWithinItsTimeout)
{
    const QString path = LocalLink::socketPath(LocalLink::helperPostName());
    // Takes the helper's address and accepts connections, but never acknowledges a message, so
    // each send runs into its timeout.
    auto stuck = std::make_unique<SilentListener>(path);
    ASSERT_TRUE(stuck->ok());
    // generous bounds: the link's own timeouts plus a loaded machine's slack
    const qint64 perMessageMs = (LocalLink::kConnectTimeout + LocalLink::kAckTimeout).count();
    const qint64 slackMs = 3000;
    AppService &service = AppService::defaultService();
    QElapsedTimer timer;

    timer.start();
    EXPECT_TRUE(AppServiceMessage::isServiceHasLaunched());
    // Finding out whether a helper is there takes a connection and no acknowledgement, so only the
    // connect timeout counts.
    EXPECT_LT(timer.elapsed(), LocalLink::kConnectTimeout.count() + slackMs);

    // the main thread hands a message over and goes on
    timer.restart();
    AppServiceMessage::PostMessage(message(AppServiceMessageTypeScheduleTaskList));
    service.checkUpdateService();
    service.checkAutoStart();
    service.checkScheduleTaskStatus();
    // Four messages were handed over, each of which may wait for its full timeout, so staying
    // under a second shows that the main thread did not wait for them.
    EXPECT_LT(timer.elapsed(), 1000);

    // another thread waits for its own message (behind the main thread's), no longer
    const qint64 waitedMs = offMainThread([] {
        QElapsedTimer own;
        own.start();
        AppServiceMessage::PostMessage(message(AppServiceMessageTypeScheduleTaskList));
        return own.elapsed();
    });
    // Two messages count here: the one the main thread posted first and this thread's own.
    EXPECT_LT(waitedMs, 2 * perMessageMs + slackMs);
    timer.restart();
    offMainThread([&] {
        service.waitForQueuedChecks();
        return true;
    });
    // What remains are the three checks queued above, each with one message.
    EXPECT_LT(timer.elapsed(), 3 * perMessageMs + slackMs);

    // a removal it did not take is kept
    const QVariantMap task = taskDictionary(
        QStringLiteral("kept-while-stuck"), QDateTime::currentDateTimeUtc().addSecs(3600));
    postAndWait(message(AppServiceMessageTypeRemoveScheduleTask, task));
    ASSERT_EQ(AppServiceMessage::pendingRemovals().size(), 1);

    // an update asks it to quit, gives up after a few seconds and goes on
    AppSettings::SetInstalledHelperVersionCode(112);
    timer.restart();
    offMainThread([&] { return service.checkServiceAppHasInstalled(); });
    EXPECT_LT(timer.elapsed(), 2 * perMessageMs + 3000 + slackMs);
    EXPECT_EQ(contentsOf(helperPath()), builtHelperBytes());

    // once a helper answers, the kept removal reaches it
    stuck.reset();
    endAllHelpers();
    HelperProcess helper;
    ASSERT_TRUE(helper.start());
    offMainThread([] {
        AppServiceMessage::sendPendingRemovals();
        return true;
    });
    EXPECT_TRUE(AppServiceMessage::pendingRemovals().isEmpty());
    // the helper logs the removal as it handles it, which may come after the send returned
    EXPECT_TRUE(pumpFor(10s, [&] {
        return helper.output().contains(QStringLiteral("kept-while-stuck"));
    })) << helper.output().toStdString();
}

TEST_F(AppServiceTest, ListsAndTaskStartsItCannotReadAreRefusedAndHandedToNobody)
{
    Received received;
    const QString path = LocalLink::socketPath(LocalLink::helperGetName());
    const auto withInfo = [](int type, const QVariant &info) {
        QVariantMap message { { AppServiceMessage::kTypeKey, type } };
        // With an invalid value the key is left out altogether, which is how the cases without a
        // list or task are made.
        if (info.isValid())
            message.insert(AppServiceMessage::kAppendInfoKey, info);
        return message;
    };
    const QVariantMap due
        = taskDictionary(QStringLiteral("starts-now"), QDateTime::currentDateTimeUtc().addSecs(5));
    // Each of the three copies differs from the readable task in one entry, so a refusal can only
    // come from that entry.
    QVariantMap numericId = due;
    numericId[QStringLiteral("screenRecorder.scheduleTask.taskId")] = 7;
    QVariantMap noStart = due;
    noStart.remove(QStringLiteral("screenRecorder.scheduleTask.startTime"));
    QVariantMap textStart = due;
    textStart[QStringLiteral("screenRecorder.scheduleTask.startTime")] = QStringLiteral("now");

    const struct
    {
        const char *name;
        QVariantMap message;
        const char *logged;
    } kCases[] = {
        { "a list without tasks", withInfo(101, QVariant()), "a task list that is not a list" },
        { "a list that is a map", withInfo(101, QVariantMap { { "a", 1 } }),
            "a task list that is not a list" },
        { "a start without a task", withInfo(104, QVariant()), "a task start without a task id" },
        { "a start with a list", withInfo(104, QVariantList { due }),
            "a task start without a task id" },
        { "a start with a numeric id", withInfo(104, numericId), "a task start without a task id" },
        { "a start without a start time", withInfo(104, noStart),
            "without a start time was dropped" },
        { "a start time in text", withInfo(104, textStart), "without a start time was dropped" },
        { "an unknown kind", withInfo(999, due), "" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A new watch for each case, since several cases expect the same text and a line from an
        // earlier one would be counted again.
        LogWatch log;
        EXPECT_EQ(offMainThread(
                      [&] { return LocalLink::send(path, LocalLink::cborFromMessage(c.message)); }),
            LocalLink::SendResult::Refused);
        if (*c.logged) {
            EXPECT_EQ(log.linesContaining(QLatin1String(c.logged)).size(), 1);
        }
    }
    EXPECT_TRUE(received.taskLists().empty());
    // a start that is read comes through the main queue after anything queued before it
    EXPECT_EQ(offMainThread([&] {
        return LocalLink::send(path, LocalLink::cborFromMessage(withInfo(104, due)));
    }),
        LocalLink::SendResult::Delivered);
    ASSERT_TRUE(pumpFor(10s, [&] { return !received.dueTasks().empty(); }));
    // The readable start also serves as a marker. A refused one that had been handed on would have
    // been queued before it and would appear in this list too.
    EXPECT_EQ(received.dueTasks(), std::vector<QVariantMap>({ due }));
}
