// Scheduled recordings with the real stillcast executable and its real helper, on an X server
// of the test's own, with sound from the test's null sink and logind played on a private
// system bus: a task counts down, records, finishes and puts the machine to sleep; a repeated
// task records three files; a task due while a recording runs is missed; a task due while the
// application is away starts it.
#include "foundation/AppSettingsKeys.h"
#include "platform/DefaultsStore.h"
#include "platform/KeyedArchive.h"
#include "platform/LocalLink.h"
#include "schedule/QZScheduleTask.h"
#include "tests/app/AppProcessSupport.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/platform/FakeKeyboard.h"
#include "tests/platform/MockLogin1.h"
#include "tests/platform/PrivateBus.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QCborArray>
#include <QCborMap>
#include <QDBusConnection>
#include <QDBusError>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using namespace std::chrono_literals;

namespace {

using namespace AppProcessSupport;

const QString kStatusKey = QStringLiteral("screenRecorder.scheduleTask.status");
const QString kTaskIdKey = QStringLiteral("screenRecorder.scheduleTask.taskId");

class StillcastAppSchedule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_base = m_folder.path();
        makeAppFolders(m_base);
        m_data = m_base + QStringLiteral("/data");
        m_outputFolder = m_base + QStringLiteral("/out");
        m_errorLog = m_base + QStringLiteral("/stderr.log");
        m_helperLog = m_base + QStringLiteral("/helper-stderr.log");
        m_helperLink
            = m_base + QStringLiteral("/run/Brightlane/") + LocalLink::helperPostName();
        m_appLink = m_base + QStringLiteral("/run/Brightlane/") + LocalLink::helperGetName();

        TestSupport::PrivateXServer::Options options;
        options.windowManager = true;
        ASSERT_TRUE(m_server.start(QStringLiteral("1280x720x24"), options));
        ASSERT_FALSE(m_bus.address().isEmpty()) << "dbus-daemon did not start";
        m_logindBus.emplace(QDBusConnection::connectToBus(m_bus.address(), "schedule-logind"));
        ASSERT_TRUE(m_logindBus->isConnected()) << m_logindBus->lastError().message().toStdString();
        ASSERT_TRUE(m_logindBus->registerObject(
            QStringLiteral("/org/freedesktop/login1"), &m_logind, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_logindBus->registerService(QStringLiteral("org.freedesktop.login1")));

        ASSERT_TRUE(storeReturningUser(m_base, m_outputFolder));
        // the system sound on, the microphone off: one file a recording, no mix after it
        DefaultsStore store(m_base + QStringLiteral("/config/Stillcast/defaults.cbor"),
            m_base + QStringLiteral("/lock/defaults.lock"));
        store.setValue(AppSettingsKeys::kAudioEnable, true);
        store.setValue(AppSettingsKeys::kSystemAudioEnable, true);
        store.setValue(AppSettingsKeys::kMicrophoneAudioEnable, false);
        ASSERT_TRUE(store.synchronize());

        m_env = appEnvironment(m_base, m_server.display());
        m_env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_bus.address());
        // the helper starts an absent application as soon as a task is this near
        m_env.insert(QStringLiteral("CORVELL_HELPER_LAUNCH_AHEAD_MS"), QStringLiteral("60000"));
        m_display.emplace(m_server.display());
        ASSERT_TRUE(m_display->isOpen());
    }

    void TearDown() override
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(5000);
        }
        if (m_helper.state() != QProcess::NotRunning) {
            m_helper.kill();
            m_helper.waitForFinished(5000);
        }
        for (const pid_t pid : ourApplications())
            ::kill(pid, SIGKILL);
        for (const pid_t pid : processesRunning(installedHelperPath(m_data)))
            ::kill(pid, SIGTERM);
        if (m_logindBus) {
            m_logindBus->unregisterService(QStringLiteral("org.freedesktop.login1"));
            m_logindBus.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("schedule-logind"));
        }
        if (HasFailure()) {
            std::cerr << "stillcast wrote:\n" << errorLog().toStdString() << '\n';
            QFile helperLog(m_helperLog);
            if (helperLog.open(QIODevice::ReadOnly))
                std::cerr << "the restarted helper wrote:\n" << helperLog.readAll().toStdString() << '\n';
        }
    }

    // The application started, its window shown, its helper running and told where the
    // application lives (the launch-at-log-in message names it).
    void launch()
    {
        m_app.setProcessEnvironment(m_env);
        m_app.setStandardOutputFile(QProcess::nullDevice());
        m_app.setStandardErrorFile(m_errorLog);
        m_app.start(QStringLiteral(STILLCAST_PATH), {});
        ASSERT_TRUE(m_app.waitForStarted(10000)) << m_app.errorString().toStdString();
        m_pid = m_app.processId();
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] { return m_display->mainWindowOf(m_pid).has_value(); }, 60s))
            << "no main window";
        for (const QString &link : { m_appLink, m_helperLink }) {
            ASSERT_TRUE(TestSupport::pumpUntil([&] { return LocalLink::isListening(link); }, 30s))
                << "nobody listens on " << link.toStdString();
        }
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] {
                return QFile::exists(
                    m_data + QStringLiteral("/Corvell/CorvellHelper/Application.path"));
            },
            30s))
            << "the helper was not told where the application lives";
    }

    // A full-screen task with system sound, starting this far ahead.
    std::shared_ptr<QZScheduleTask> task(std::chrono::seconds ahead, qint64 duration)
    {
        auto t = QZScheduleTask::init();
        t->setTaskName(QStringLiteral("Lesson"));
        t->setStartTime(QDateTime::currentDateTimeUtc().addSecs(ahead.count()));
        t->setDuration(duration);
        t->setScreenEnable(true);
        t->setIsFullScreen(true);
        t->setAudioEnable(true);
        t->setAudioInputType(0);
        return t;
    }

    // Added to the helper's list, as the application's editor adds it.
    ::testing::AssertionResult addTask(const QZScheduleTask &t)
    {
        const QVariantMap message { { QStringLiteral("appService.message.type"), 102 },
            { QStringLiteral("appService.message.appendInfo"), t.taskDictInfo() } };
        const auto result = LocalLink::send(m_helperLink, LocalLink::cborFromMessage(message));
        if (result != LocalLink::SendResult::Delivered)
            return ::testing::AssertionFailure() << LocalLink::describe(result).toStdString();
        return ::testing::AssertionSuccess();
    }

    // The task's status in the helper's own file; nullopt while the task is not there.
    std::optional<qint64> helperStatus(const QString &taskId) const
    {
        QFile file(m_data + QStringLiteral("/Corvell/CorvellHelper/ScheduleTasks.cbor"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const auto fields = KeyedArchive::unarchive(file.readAll(), QStringLiteral("CorvellScheduleTasks"));
        if (!fields)
            return std::nullopt;
        for (const QCborValue &value : fields->value(QStringLiteral("tasks")).toArray()) {
            const QCborMap t = value.toMap();
            if (t.value(kTaskIdKey).toString() == taskId)
                return t.value(kStatusKey).toInteger();
        }
        return std::nullopt;
    }

    bool waitForStatus(const QString &taskId, qint64 status, std::chrono::milliseconds timeout)
    {
        return TestSupport::pumpUntil([&] { return helperStatus(taskId) == status; }, timeout);
    }

    // The seconds the countdown of the task posted, in order.
    std::vector<int> countDown(const QString &taskId) const
    {
        std::vector<int> values;
        const QRegularExpression line(
            QStringLiteral("task %1 count down: (-?\\d+)").arg(QRegularExpression::escape(taskId)));
        auto it = line.globalMatch(errorLog());
        while (it.hasNext())
            values.push_back(it.next().captured(1).toInt());
        return values;
    }

    // Ends the running helper at once, as a crash would, and waits until it is gone.
    ::testing::AssertionResult killHelper()
    {
        const std::vector<pid_t> helpers = processesRunning(installedHelperPath(m_data));
        if (helpers.size() != 1)
            return ::testing::AssertionFailure() << helpers.size() << " helpers run";
        ::kill(helpers.front(), SIGKILL);
        if (!TestSupport::pumpUntil(
                [&] {
                    return processesRunning(installedHelperPath(m_data)).empty()
                        && !LocalLink::isListening(m_helperLink);
                },
                30s))
            return ::testing::AssertionFailure() << "the helper did not go";
        return ::testing::AssertionSuccess();
    }

    // The installed helper started again, as the application starts it.
    ::testing::AssertionResult restartHelper()
    {
        m_helper.setProcessEnvironment(m_env);
        m_helper.setStandardOutputFile(QProcess::nullDevice());
        // a log of its own: two processes writing one file at their own offsets overwrite
        // each other's lines
        m_helper.setStandardErrorFile(m_helperLog);
        m_helper.start(installedHelperPath(m_data), { QStringLiteral("service.launch.launchType=2&") });
        if (!m_helper.waitForStarted(10000))
            return ::testing::AssertionFailure() << m_helper.errorString().toStdString();
        if (!TestSupport::pumpUntil([&] { return LocalLink::isListening(m_helperLink); }, 30s))
            return ::testing::AssertionFailure() << "the helper does not listen again";
        // a message taken means the helper's start, with its first announcements, is behind it
        QCborMap listRequest;
        listRequest.insert(LocalLink::kMessageTypeKey, 106);
        if (LocalLink::send(m_helperLink, listRequest) != LocalLink::SendResult::Delivered)
            return ::testing::AssertionFailure() << "the helper does not take messages";
        return ::testing::AssertionSuccess();
    }

    // How often a helper announced the task.
    int announcements(const QString &taskId) const
    {
        QFile helperLog(m_helperLog);
        const QString restarted
            = helperLog.open(QIODevice::ReadOnly) ? QString::fromUtf8(helperLog.readAll()) : QString();
        const QString line = QStringLiteral("task %1 starts at").arg(taskId);
        return errorLog().count(line) + restarted.count(line);
    }

    QStringList recordings() const
    {
        return QDir(m_outputFolder).entryList({ QStringLiteral("*.mp4") }, QDir::Files, QDir::Name);
    }

    DecodedMedia decoded(const QString &name) const
    {
        return decodeMedia(m_outputFolder + QLatin1Char('/') + name);
    }

    QString errorLog() const { return fileText(m_errorLog); }

    // The stillcast processes of this test's folders, also the one its helper started.
    std::vector<pid_t> ourApplications() const
    {
        std::vector<pid_t> ours;
        const QByteArray runtime = "XDG_RUNTIME_DIR=" + QFile::encodeName(m_base) + "/run";
        for (const pid_t pid : processesRunning(QStringLiteral(STILLCAST_PATH))) {
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(runtime))
                ours.push_back(pid);
        }
        return ours;
    }

    QTemporaryDir m_folder { TestSupport::processFolder() + QStringLiteral("/schedule-XXXXXX") };
    // declared before the processes: they outlive it
    TestSupport::PrivateXServer m_server;
    PrivateBus m_bus;
    MockLogin1 m_logind;
    std::optional<QDBusConnection> m_logindBus;
    QString m_base, m_data, m_outputFolder, m_errorLog, m_helperLog, m_helperLink, m_appLink;
    QProcessEnvironment m_env;
    QProcess m_app;
    QProcess m_helper; // a helper the test starts again
    qint64 m_pid = 0;
    std::optional<AppDisplay> m_display;
};

} // namespace

TEST_F(StillcastAppSchedule, ATaskCountsDownRecordsFinishesAndPutsTheMachineToSleep)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    auto t = task(10s, 3);
    t->setCompletedAction(kScheduleTaskCompletedActionSleep);
    ASSERT_TRUE(addTask(*t));

    ASSERT_TRUE(waitForStatus(t->taskId(), kScheduleTaskStatusFinished, 90s))
        << "the task did not finish; its status is " << helperStatus(t->taskId()).value_or(-9);
    // the machine sleeps only once the completion alert has counted down
    EXPECT_TRUE(m_logind.powerCalls.isEmpty());

    const std::vector<int> posted = countDown(t->taskId());
    ASSERT_GE(posted.size(), 2u);
    EXPECT_EQ(posted.back(), 0);
    // one post a tick; a tick that a busy machine delays may skip a second, never repeat one
    for (size_t i = 1; i < posted.size(); ++i)
        EXPECT_LT(posted[i], posted[i - 1]) << "at post " << i;

    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
    const DecodedMedia media = decoded(files.first());
    EXPECT_TRUE(media.finished);
    EXPECT_TRUE(media.hasVideo);
    EXPECT_GT(media.durationSeconds, 2.5);
    EXPECT_LT(media.durationSeconds, 4.5);

    ASSERT_TRUE(TestSupport::pumpUntil([&] { return !m_logind.powerCalls.isEmpty(); }, 90s))
        << "the machine was never put to sleep";
    EXPECT_EQ(m_logind.powerCalls, QStringList { QStringLiteral("Suspend 1") });
    EXPECT_EQ(m_app.state(), QProcess::Running);
}

TEST_F(StillcastAppSchedule, ARepeatedTaskRecordsEachOfItsRecordings)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    auto t = task(10s, 2);
    t->setIsRepeatEnabled(true);
    t->setRepeatTotalCount(3);
    ASSERT_TRUE(addTask(*t));

    ASSERT_TRUE(waitForStatus(t->taskId(), kScheduleTaskStatusFinished, 120s))
        << "the task did not finish; its status is " << helperStatus(t->taskId()).value_or(-9);
    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 3) << files.join(QLatin1Char(' ')).toStdString();
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        const DecodedMedia media = decoded(name);
        EXPECT_TRUE(media.finished);
        EXPECT_TRUE(media.hasVideo);
        EXPECT_GT(media.durationSeconds, 1.5);
        EXPECT_LT(media.durationSeconds, 3.5);
    }
    // nothing to do after it: no alert, no sleep
    EXPECT_TRUE(m_logind.powerCalls.isEmpty());
}

TEST_F(StillcastAppSchedule, ATaskDueWhileARecordingRunsIsMissed)
{
    FakeKeyboard::Keyboard keyboard(m_server.display());
    ASSERT_TRUE(keyboard.failure().empty()) << keyboard.failure();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(startRecordingWithHotKey(keyboard, *m_display, m_pid))
        << "Super+R did not start a recording";
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return recordings().size() == 1; }, 60s));

    auto t = task(8s, 3);
    ASSERT_TRUE(addTask(*t));
    ASSERT_TRUE(waitForStatus(t->taskId(), kScheduleTaskStatusMissed, 60s))
        << "the task was not missed; its status is " << helperStatus(t->taskId()).value_or(-9);
    EXPECT_EQ(countDown(t->taskId()).back(), 0);

    keyboard.chord({ XK_Super_L, XK_r });
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return m_display->mainWindowOf(m_pid).has_value(); }, 60s))
        << "the main window did not come back after the stop";
    DecodedMedia media;
    ASSERT_TRUE(waitForDecodedRecording(m_outputFolder, media));
    // the user's own recording alone
    EXPECT_EQ(recordings().size(), 1);
    EXPECT_EQ(helperStatus(t->taskId()), kScheduleTaskStatusMissed);
}

TEST_F(StillcastAppSchedule, ATaskDueWhileTheApplicationIsAwayStartsIt)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const auto window = m_display->mainWindowOf(m_pid);
    ASSERT_TRUE(window);
    m_display->closeWindow(*window);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return m_app.state() == QProcess::NotRunning; }, 60s))
        << "the application did not quit";
    ASSERT_FALSE(LocalLink::isListening(m_appLink));
    ASSERT_TRUE(LocalLink::isListening(m_helperLink)) << "the helper went with the application";

    auto t = task(20s, 3);
    ASSERT_TRUE(addTask(*t));
    ASSERT_TRUE(waitForStatus(t->taskId(), kScheduleTaskStatusFinished, 120s))
        << "the task did not finish; its status is " << helperStatus(t->taskId()).value_or(-9);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("the application was started")));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("app.launch.launchType=3&")));
    const std::vector<pid_t> started = ourApplications();
    EXPECT_EQ(started.size(), 1u);

    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
    const DecodedMedia media = decoded(files.first());
    EXPECT_TRUE(media.finished);
    EXPECT_TRUE(media.hasVideo);
    EXPECT_GT(media.durationSeconds, 2.5);
    EXPECT_LT(media.durationSeconds, 4.5);
    // started once: a second announcement of the same start would have counted down again
    const std::vector<int> posted = countDown(t->taskId());
    EXPECT_EQ(std::count(posted.begin(), posted.end(), 0), 1);

    for (const pid_t pid : started)
        ::kill(pid, SIGTERM);
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return ourApplications().empty(); }, 60s));
}

// The helper goes during the countdown and is back before the start: its announcement of the
// same start comes again, and the task still records once.
TEST_F(StillcastAppSchedule, AHelperBackBeforeTheStartDoesNotRunTheTaskTwice)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    auto t = task(15s, 3);
    ASSERT_TRUE(addTask(*t));
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return !countDown(t->taskId()).empty(); }, 60s))
        << "no countdown";
    ASSERT_TRUE(killHelper());
    ASSERT_TRUE(restartHelper());
    EXPECT_EQ(announcements(t->taskId()), 2);

    ASSERT_TRUE(waitForStatus(t->taskId(), kScheduleTaskStatusFinished, 90s))
        << "the task did not finish; its status is " << helperStatus(t->taskId()).value_or(-9);
    const std::vector<int> posted = countDown(t->taskId());
    EXPECT_EQ(std::count(posted.begin(), posted.end(), 0), 1);
    const QStringList files = recordings();
    ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
    const DecodedMedia media = decoded(files.first());
    EXPECT_TRUE(media.finished);
    EXPECT_GT(media.durationSeconds, 2.5);
    EXPECT_LT(media.durationSeconds, 4.5);
}

// The helper goes during the countdown and stays away for the whole run: the countdown ends,
// the task records, and the helper back afterwards does not start it again.
TEST_F(StillcastAppSchedule, AHelperGoneDuringTheCountDownLeavesOneRun)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    auto t = task(12s, 3);
    ASSERT_TRUE(addTask(*t));
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return !countDown(t->taskId()).empty(); }, 60s))
        << "no countdown";
    ASSERT_TRUE(killHelper());

    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] {
            return errorLog().contains(
                QStringLiteral("task %1 completed with status 3").arg(t->taskId()));
        },
        90s))
        << "the task did not complete";
    EXPECT_EQ(countDown(t->taskId()).back(), 0);
    DecodedMedia media;
    ASSERT_TRUE(waitForDecodedRecording(m_outputFolder, media));
    EXPECT_GT(media.durationSeconds, 2.5);
    EXPECT_LT(media.durationSeconds, 4.5);

    ASSERT_TRUE(restartHelper());
    EXPECT_EQ(announcements(t->taskId()), 1);
    EXPECT_EQ(recordings().size(), 1);
    EXPECT_EQ(m_app.state(), QProcess::Running);
}

// With no sound server the task's recording cannot start: the task is marked missed rather than
// left running, which would keep every later task out.
TEST_F(StillcastAppSchedule, ATaskWhoseRecordingCannotStartIsMissed)
{
    m_env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/pulse/native"));
    ASSERT_NO_FATAL_FAILURE(launch());
    auto t = task(10s, 3);
    ASSERT_TRUE(addTask(*t));
    ASSERT_TRUE(waitForStatus(t->taskId(), kScheduleTaskStatusMissed, 60s))
        << "the task was not missed; its status is " << helperStatus(t->taskId()).value_or(-9);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("task %1 could not start").arg(t->taskId())));
    EXPECT_TRUE(recordings().isEmpty());
    EXPECT_EQ(m_app.state(), QProcess::Running);
}
