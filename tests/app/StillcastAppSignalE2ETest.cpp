// The real stillcast executable ended from outside in the middle of a 1080p30 recording with
// sound: a kill, Ctrl-C, a closed terminal, a shut-down, the X server going away. Each finishes
// the file as the stop button does and lists it before the process leaves; a second signal
// ends it at once, and what was written still plays.
#include "capture/FragmentedMp4.h"
#include "foundation/AppSettingsKeys.h"
#include "platform/DefaultsStore.h"
#include "tests/app/AppProcessSupport.h"
#include "tests/app/AppRunSupport.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/capture/TonePlayback.h"
#include "tests/platform/FakeKeyboard.h"
#include "tests/platform/PrivateBus.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QCborArray>
#include <QCborMap>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace {

using namespace AppProcessSupport;
using AppRunSupport::holdsText;
using AppRunSupport::Tone;

const QByteArray kTitle = QByteArrayLiteral("Stillcast");

// One run of the application in folders of its own, on an X server of its own, with its
// system bus on a daemon of its own.
class AppRun
{
public:
    explicit AppRun(const QString &name)
        : base(TestSupport::processFolder() + QLatin1Char('/') + name)
        , outputFolder(base + QStringLiteral("/out"))
    { }
    ~AppRun()
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
        for (const pid_t helper : processesRunning(installedHelperPath(base + "/data")))
            ::kill(helper, SIGTERM);
    }

    ::testing::AssertionResult prepare()
    {
        makeAppFolders(base);
        TestSupport::PrivateXServer::Options options;
        options.windowManager = true;
        if (auto started = server.start(QStringLiteral("1920x1080x24"), options); !started)
            return started;
        if (bus.address().isEmpty())
            return ::testing::AssertionFailure() << "dbus-daemon did not start";
        if (!storeReturningUser(base, outputFolder))
            return ::testing::AssertionFailure() << "the defaults were not stored";
        // the system sound on, the microphone off: one file, no mix after the stop
        DefaultsStore store(defaultsPath(), base + QStringLiteral("/lock/defaults.lock"));
        store.setValue(AppSettingsKeys::kAudioEnable, true);
        store.setValue(AppSettingsKeys::kSystemAudioEnable, true);
        store.setValue(AppSettingsKeys::kMicrophoneAudioEnable, false);
        if (!store.synchronize())
            return ::testing::AssertionFailure() << "the sound choices were not stored";
        return ::testing::AssertionSuccess();
    }

    // Starts the application and waits for its main window.
    ::testing::AssertionResult launch()
    {
        AppDisplay display(server.display());
        if (!display.isOpen())
            return ::testing::AssertionFailure() << "no display";
        QProcessEnvironment env = appEnvironment(base, server.display());
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(QStringLiteral(STILLCAST_PATH), {});
        if (!app.waitForStarted(10000))
            return ::testing::AssertionFailure() << "stillcast did not start";
        const qint64 pid = app.processId();
        if (!TestSupport::pumpUntil(
                [&] { return display.mainWindowOf(pid, kTitle).has_value(); }, 60s))
            return ::testing::AssertionFailure() << "no main window";
        return ::testing::AssertionSuccess();
    }

    // Starts the application, a recording with the hot key, and waits for its file.
    ::testing::AssertionResult startRecording()
    {
        AppDisplay display(server.display());
        if (!display.isOpen())
            return ::testing::AssertionFailure() << "no display";
        FakeKeyboard::Keyboard keyboard(server.display());
        if (!keyboard.failure().empty())
            return ::testing::AssertionFailure() << keyboard.failure();
        QProcessEnvironment env = appEnvironment(base, server.display());
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(QStringLiteral(STILLCAST_PATH), {});
        if (!app.waitForStarted(10000))
            return ::testing::AssertionFailure() << "stillcast did not start";
        const qint64 pid = app.processId();
        if (!TestSupport::pumpUntil(
                [&] { return display.mainWindowOf(pid, kTitle).has_value(); }, 60s))
            return ::testing::AssertionFailure() << "no main window";
        if (!startRecordingWithHotKey(keyboard, display, pid))
            return ::testing::AssertionFailure() << "Super+R did not start a recording";
        const bool found = TestSupport::pumpUntil(
            [&] {
                const QStringList files
                    = QDir(outputFolder).entryList({ QStringLiteral("*.mp4") }, QDir::Files);
                if (files.isEmpty())
                    return false;
                recording = outputFolder + QLatin1Char('/') + files.first();
                return true;
            },
            60s);
        sinceStart.start();
        if (!found)
            return ::testing::AssertionFailure()
                << "no recording in " << outputFolder.toStdString();
        return ::testing::AssertionSuccess();
    }

    // Lets the run go on this long from its file's start, the application's log kept.
    void recordFor(std::chrono::milliseconds length)
    {
        TestSupport::pumpUntil(
            [&] {
                log += app.readAllStandardError();
                return false;
            },
            length - std::chrono::milliseconds(sinceStart.elapsed()));
    }

    bool waitForExit()
    {
        const bool ended = TestSupport::pumpUntil(
            [&] {
                log += app.readAllStandardError();
                return app.state() == QProcess::NotRunning;
            },
            60s);
        log += app.readAllStandardError();
        return ended;
    }

    QString defaultsPath() const
    {
        return base + QStringLiteral("/config/Stillcast/defaults.cbor");
    }
    bool listed() const
    {
        DefaultsStore store(defaultsPath(), base + QStringLiteral("/lock/defaults.lock"));
        return holdsText(store.value(AppSettingsKeys::kRecordFileArray), recording);
    }

    const QString base, outputFolder;
    TestSupport::PrivateXServer server;
    PrivateBus bus;
    QProcess app;
    QString recording;
    QElapsedTimer sinceStart;
    QByteArray log;
};

// What the stop button leaves: one index, the length recorded, picture and sound, the entry.
void expectFinishedAndListed(const AppRun &run, double recordedSeconds, double atLeastSeconds)
{
    EXPECT_EQ(FragmentedMp4::layoutOf(run.recording), FragmentedMp4::Layout::Finished)
        << run.log.toStdString();
    const DecodedMedia media = decodeMedia(run.recording);
    ASSERT_TRUE(media.opened);
    EXPECT_TRUE(media.finished);
    ASSERT_TRUE(media.hasVideo);
    ASSERT_TRUE(media.hasAudio);
    EXPECT_EQ(media.width, 1920);
    EXPECT_EQ(media.height, 1080);
    EXPECT_EQ(media.decodeErrors, 0);
    ASSERT_FALSE(media.frames.empty());
    // the whole run up to the signal, not all but its last fragment
    EXPECT_GE(media.durationSeconds, atLeastSeconds);
    // and not much more: the stop comes with the signal
    EXPECT_LE(media.durationSeconds, recordedSeconds + 5);
    EXPECT_GE(media.frames.back().timeSeconds, atLeastSeconds - 0.2);
    EXPECT_GE(double(media.firstChannel.size()) / media.sampleRate, atLeastSeconds - 0.2);
    EXPECT_TRUE(run.listed()) << "no list entry for " << run.recording.toStdString();
}

TEST(StillcastAppSignal, ASignalFinishesTheRunListsItAndQuits)
{
    const Tone tone;
    const struct
    {
        const char *name;
        int number;
        std::chrono::milliseconds into;
    } kCases[] = {
        { "SIGTERM", SIGTERM, 20s },
        { "SIGINT", SIGINT, 4s },
        { "SIGHUP", SIGHUP, 4s },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        AppRun run(QString::fromLatin1(c.name));
        ASSERT_TRUE(run.prepare());
        ASSERT_TRUE(run.startRecording());
        run.recordFor(c.into);
        const double recordedSeconds = double(run.sinceStart.elapsed()) / 1000;
        ::kill(pid_t(run.app.processId()), c.number);
        ASSERT_TRUE(run.waitForExit()) << "still running after " << c.name;
        EXPECT_EQ(run.app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.app.exitCode(), 0) << run.log.toStdString();
        const double into = double(c.into.count()) / 1000;
        expectFinishedAndListed(run, recordedSeconds, into - 1);
        EXPECT_TRUE(run.log.contains(QByteArray("quitting on ") + (c.name + 3)))
            << run.log.toStdString();
    }
}

TEST(StillcastAppSignal, WithoutARunEachEndQuitsCleanly)
{
    const struct
    {
        const char *name;
        int number; // 0: the X server goes away
        int exitCode;
        const char *logged;
    } kCases[] = {
        { "SIGTERM", SIGTERM, 0, "quitting on TERM" },
        { "SIGHUP", SIGHUP, 0, "quitting on HUP" },
        // the toolkit's own code
        { "lost display", 0, 1, "the display went away" },
    };
    int n = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        AppRun run(QStringLiteral("idle%1").arg(n++));
        ASSERT_TRUE(run.prepare());
        ASSERT_TRUE(run.launch());
        if (c.number)
            ::kill(pid_t(run.app.processId()), c.number);
        else
            run.server.kill();
        ASSERT_TRUE(run.waitForExit());
        EXPECT_EQ(run.app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.app.exitCode(), c.exitCode) << run.log.toStdString();
        EXPECT_TRUE(run.log.contains(c.logged)) << run.log.toStdString();
        EXPECT_FALSE(run.log.contains("still being finished")) << run.log.toStdString();
        EXPECT_TRUE(QDir(run.outputFolder).entryList({ QStringLiteral("*.mp4") }, QDir::Files)
                        .isEmpty());
    }
}

TEST(StillcastAppSignal, ASecondSignalQuitsAtOnceAndTheFilePlays)
{
    const Tone tone;
    AppRun run(QStringLiteral("second"));
    ASSERT_TRUE(run.prepare());
    ASSERT_TRUE(run.startRecording());
    // the encoder may be a second behind on a busy machine, and a fragment is up to a second
    run.recordFor(6s);
    const pid_t pid = pid_t(run.app.processId());
    // Both are pending when the process goes on, so the second is taken before the event loop
    // can see the first (which of the two is second is the kernel's choice).
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.app.exitStatus(), QProcess::NormalExit);
    const int code = run.app.exitCode();
    EXPECT_TRUE(code == 128 + SIGTERM || code == 128 + SIGINT) << code << "\n"
                                                               << run.log.toStdString();
    EXPECT_FALSE(run.log.contains("[AppDelegate::terminate]")) << "the quit was not cut short";
    // all but the last fragment plays
    const DecodedMedia media = decodeMedia(run.recording);
    ASSERT_TRUE(media.opened);
    ASSERT_TRUE(media.hasVideo);
    EXPECT_EQ(media.decodeErrors, 0);
    ASSERT_FALSE(media.frames.empty());
    EXPECT_GE(media.frames.back().timeSeconds, 2.0);
}

TEST(StillcastAppSignal, ALostDisplayFinishesTheRunAndListsIt)
{
    const Tone tone;
    AppRun run(QStringLiteral("display"));
    ASSERT_TRUE(run.prepare());
    ASSERT_TRUE(run.startRecording());
    run.recordFor(6s);
    const double recordedSeconds = double(run.sinceStart.elapsed()) / 1000;
    run.server.kill();
    ASSERT_TRUE(run.waitForExit()) << "still running without its display";
    // the toolkit leaves with its own code once the file is done
    EXPECT_EQ(run.app.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(run.log.contains("the recording was finished")) << run.log.toStdString();
    expectFinishedAndListed(run, recordedSeconds, 5);
}

TEST(StillcastAppSignal, AShutDownFinishesTheRunListsItAndQuits)
{
    const Tone tone;
    AppRun run(QStringLiteral("shutdown"));
    ASSERT_TRUE(run.prepare());
    // logind's name on the run's system bus before the application watches it
    QDBusConnection logind = QDBusConnection::connectToBus(run.bus.address(), "mock-logind");
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    ASSERT_TRUE(run.startRecording());
    run.recordFor(4s);
    const double recordedSeconds = double(run.sinceStart.elapsed()) / 1000;
    QDBusMessage announcement
        = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForShutdown"));
    announcement << true;
    ASSERT_TRUE(logind.send(announcement));
    ASSERT_TRUE(run.waitForExit()) << "still running after the shut-down was announced";
    EXPECT_EQ(run.app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.app.exitCode(), 0) << run.log.toStdString();
    expectFinishedAndListed(run, recordedSeconds, 3);
    logind.unregisterService(QStringLiteral("org.freedesktop.login1"));
    QDBusConnection::disconnectFromBus("mock-logind");
}

} // namespace
