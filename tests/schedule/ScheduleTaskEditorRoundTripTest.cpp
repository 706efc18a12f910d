// A scheduled task made in the editor travels the whole way: the real stillcast executable
// installs and starts its helper and is quit; the test process then plays the application (the
// schedule window run modally, its messages sent to the helper) and makes the task with XTest
// presses and typing; the helper keeps it in its file. The helper is then ended as a crash would
// end it, the real application is started again (it starts the helper), and the task is recorded
// when it falls due. On an X server of the test's own with a window manager, sound from the
// test's null sink and logind played on a private bus.

#include "foundation/AppSettingsKeys.h"
#include "foundation/QZScheduleTaskDurationPickerView.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "platform/DefaultsStore.h"
#include "platform/KeyedArchive.h"
#include "platform/LocalLink.h"
#include "schedule/QZScheduleTaskCreateView.h"
#include "schedule/QZScheduleTaskManager.h"
#include "schedule/QZScheduleTaskTableView.h"
#include "schedule/QZScheduleTaskView.h"
#include "tests/app/AppProcessSupport.h"
#include "tests/app/WindowLayoutCheck.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/platform/MockLogin1.h"
#include "tests/platform/PrivateBus.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QCborArray>
#include <QCborMap>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <set>

using namespace std::chrono_literals;
using namespace AppProcessSupport;
using namespace WindowLayoutCheck;
using TestSupport::pumpUntil;

namespace {

const QString kTaskName = QStringLiteral("Round trip");

struct KeptTask
{
    QString taskId;
    qint64 status = -1;
    qint64 duration = -1;
};

// The task of that name in the helper's own file.
std::optional<KeptTask> keptTask(const QString &dataFolder)
{
    QFile file(dataFolder + QStringLiteral("/Corvell/CorvellHelper/ScheduleTasks.cbor"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto fields
        = KeyedArchive::unarchive(file.readAll(), QStringLiteral("CorvellScheduleTasks"));
    if (!fields)
        return std::nullopt;
    for (const QCborValue &value : fields->value(QStringLiteral("tasks")).toArray()) {
        const QCborMap t = value.toMap();
        if (t.value(QZScheduleTask::kKeyPrefix + QStringLiteral("taskName")).toString()
            != kTaskName)
            continue;
        return KeptTask { t.value(QZScheduleTask::kKeyPrefix + QStringLiteral("taskId")).toString(),
            t.value(QZScheduleTask::kKeyPrefix + QStringLiteral("status")).toInteger(),
            t.value(QZScheduleTask::kKeyPrefix + QStringLiteral("duration")).toInteger() };
    }
    return std::nullopt;
}

::testing::AssertionResult typeInto(QLineEdit *field, const QString &text)
{
    if (auto clicked = clickWithXTest(field); !clicked)
        return clicked;
    if (auto keys = keyWithXTest(QStringLiteral("ctrl+a")); !keys)
        return keys;
    if (auto typed = typeWithXTest(text); !typed)
        return typed;
    if (!pumpUntil([&] { return field->text() == text; }))
        return ::testing::AssertionFailure() << "the field reads " << field->text().toStdString();
    return ::testing::AssertionSuccess();
}

// Makes the task in the schedule window the manager runs modally, from inside that run.
void makeTaskInTheScheduleWindow(const std::set<QWidget *> &before, bool &made)
{
    auto *window = dynamic_cast<QZSubWindow *>(waitForNewWindow(before, 30s));
    auto *view = window ? dynamic_cast<QZScheduleTaskView *>(window->documentView()) : nullptr;
    if (!view) {
        ADD_FAILURE() << "no schedule window";
        return;
    }
    auto close = qScopeGuard([window] { window->actionForCloseWindow(); });
    QZScheduleTaskCreateView *form = view->taskCreateForm();
    ASSERT_TRUE(waitUntilDrawn(window));
    ASSERT_TRUE(clickWithXTest(view->btnNewTask()));
    ASSERT_TRUE(
        pumpUntil([&] { return form->workingTask() && !view->taskManagerView()->isVisible(); }));
    ASSERT_TRUE(typeInto(form->taskNameField(), kTaskName));
    // three seconds: the seconds first, so that the total never falls below its least
    ASSERT_TRUE(typeInto(form->durationPicker()->mTextSecond(), QStringLiteral("03")));
    ASSERT_TRUE(typeInto(form->durationPicker()->mTextMinute(), QStringLiteral("00")));
    ASSERT_TRUE(pumpUntil([&] { return form->durationPicker()->duration() == 3; }));
    ASSERT_TRUE(clickWithXTest(form->okButton()));
    ASSERT_TRUE(pumpUntil(
        [&] {
            return view->taskTable()->model()->rowCount() == 1
                && !view->taskCreateView()->isVisible();
        },
        10s));
    EXPECT_EQ(
        view->taskTable()->model()->index(0, QZScheduleTaskView::ColumnName).data(), kTaskName);
    made = true;
}

TEST(ScheduleTaskEditorRoundTrip, ATaskMadeInTheEditorSurvivesARestartAndIsRecorded)
{
    if (!TestSupport::inPrivateDisplayChild()) {
        TestSupport::PrivateXServer server;
        TestSupport::PrivateXServer::Options options;
        options.windowManager = true;
        ASSERT_TRUE(server.start(QStringLiteral("1280x720x24"), options));
        EXPECT_TRUE(TestSupport::runCurrentTestOnDisplay(server.display(), 8min));
        return;
    }
    // the application's folders are this process's own, so that both play the same user
    const QString base = TestSupport::processFolder();
    makeAppFolders(base);
    const QString data = base + QStringLiteral("/data");
    const QString out = base + QStringLiteral("/out");
    const QString errorLog = base + QStringLiteral("/stderr.log");
    const QString helperLink
        = base + QStringLiteral("/run/Brightlane/") + LocalLink::helperPostName();
    const QString appLink = base + QStringLiteral("/run/Brightlane/") + LocalLink::helperGetName();
    ASSERT_TRUE(storeReturningUser(base, out));
    {
        // the system sound on, the microphone off: one file a recording, no mix after it
        DefaultsStore store(base + QStringLiteral("/config/Stillcast/defaults.cbor"),
            base + QStringLiteral("/lock/defaults.lock"));
        store.setValue(AppSettingsKeys::kAudioEnable, true);
        store.setValue(AppSettingsKeys::kSystemAudioEnable, true);
        store.setValue(AppSettingsKeys::kMicrophoneAudioEnable, false);
        ASSERT_TRUE(store.synchronize());
    }
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    MockLogin1 logind;
    QDBusConnection logindBus = QDBusConnection::connectToBus(bus.address(), "roundtrip-logind");
    ASSERT_TRUE(logindBus.registerObject(
        QStringLiteral("/org/freedesktop/login1"), &logind, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(logindBus.registerService(QStringLiteral("org.freedesktop.login1")));
    QProcessEnvironment env = appEnvironment(base, qEnvironmentVariable("DISPLAY"));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());

    QProcess app;
    auto cleanUp = qScopeGuard([&] {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
        for (const pid_t pid : processesRunning(installedHelperPath(data)))
            ::kill(pid, SIGKILL);
        logindBus.unregisterService(QStringLiteral("org.freedesktop.login1"));
        if (::testing::Test::HasFailure()) {
            QFile log(errorLog);
            if (log.open(QIODevice::ReadOnly))
                std::cerr << "stillcast wrote:\n" << log.readAll().toStdString() << '\n';
        }
    });
    AppDisplay display(qEnvironmentVariable("DISPLAY"));
    ASSERT_TRUE(display.isOpen());
    auto launch = [&]() -> ::testing::AssertionResult {
        app.setProcessEnvironment(env);
        app.setStandardOutputFile(QProcess::nullDevice());
        app.setStandardErrorFile(errorLog, QIODevice::Append);
        app.start(QStringLiteral(STILLCAST_PATH), {});
        if (!app.waitForStarted(10000))
            return ::testing::AssertionFailure() << app.errorString().toStdString();
        if (!pumpUntil([&] { return display.mainWindowOf(app.processId()).has_value(); }, 60s))
            return ::testing::AssertionFailure() << "no main window";
        for (const QString &link : { appLink, helperLink }) {
            if (!pumpUntil([&] { return LocalLink::isListening(link); }, 30s))
                return ::testing::AssertionFailure() << "nobody listens on " << link.toStdString();
        }
        return ::testing::AssertionSuccess();
    };

    // the application installs and starts its helper, and is quit; the helper stays
    ASSERT_TRUE(launch());
    ASSERT_TRUE(pumpUntil(
        [&] {
            return QFile::exists(data + QStringLiteral("/Corvell/CorvellHelper/Application.path"));
        },
        30s))
        << "the helper was not told where the application lives";
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000));
    ASSERT_TRUE(pumpUntil([&] { return !LocalLink::isListening(appLink); }, 10s));
    ASSERT_TRUE(LocalLink::isListening(helperLink)) << "the helper went with the application";

    // this process makes the task in the editor; it sends to the helper and takes no answers,
    // so that the application's end of the link stays free for the application
    bool made = false;
    const auto before = visibleWindows();
    QTimer::singleShot(0, [&] { makeTaskInTheScheduleWindow(before, made); });
    QZScheduleTaskManager::defaultManager().showScheduleTaskForParentWindow(nullptr);
    ASSERT_TRUE(made);
    std::optional<KeptTask> kept;
    ASSERT_TRUE(pumpUntil([&] { return (kept = keptTask(data)).has_value(); }, 10s))
        << "the helper's file does not hold the task";
    EXPECT_EQ(kept->status, kScheduleTaskStatusWaiting);
    EXPECT_EQ(kept->duration, 3);
    const QString taskId = kept->taskId;
    ASSERT_EQ(QZScheduleTaskManager::defaultManager().scheduleTasks().size(), 1);
    EXPECT_EQ(QZScheduleTaskManager::defaultManager().scheduleTasks().at(0)->taskId(), taskId);

    // the helper goes at once, as a crash would
    EXPECT_FALSE(LocalLink::isListening(appLink));
    for (const pid_t pid : processesRunning(installedHelperPath(data)))
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(pumpUntil(
        [&] {
            return processesRunning(installedHelperPath(data)).empty()
                && !LocalLink::isListening(helperLink);
        },
        30s));

    // the application again, which starts the helper; the task is recorded when due
    ASSERT_TRUE(launch());
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto now = keptTask(data);
            return now && now->taskId == taskId && now->status == kScheduleTaskStatusFinished;
        },
        180s))
        << "the task did not finish; its status is "
        << (keptTask(data) ? keptTask(data)->status : -9);
    const QStringList files
        = QDir(out).entryList({ QStringLiteral("*.mp4") }, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
    const DecodedMedia media = decodeMedia(out + QLatin1Char('/') + files.first());
    EXPECT_TRUE(media.finished);
    EXPECT_TRUE(media.hasVideo);
    EXPECT_GT(media.durationSeconds, 2.5);
    EXPECT_LT(media.durationSeconds, 4.5);
}

} // namespace
