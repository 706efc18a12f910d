// The sound layer against a PulseAudio server of the test's own that is killed and started
// again: a kept connection finds the server once it is back, its device reports resume, and the
// virtual device's lists and its "server is back" report follow.
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "platform/NotificationCenter.h"
#include "platform/PulseAudioContext.h"
#include "platform/SystemLog.h"
#include "tests/support/Inbox.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A server starts in a fraction of a second; a busy machine may take several.
constexpr auto kEventTimeout = 30s;

// Waits up to kEventTimeout.
template <class T> struct Inbox : TestSupport::Inbox<T>
{
    Inbox()
        : TestSupport::Inbox<T>(kEventTimeout)
    { }
};

// The log lines of the sound layer's connection attempts.
class ConnectLog
{
public:
    ConnectLog()
    {
        SystemLog::setObserverForTesting([this](const QString &line) {
            if (line.startsWith(QStringLiteral("[PulseAudioContext::connect]")))
                m_lines.add(line);
        });
    }
    ~ConnectLog() { SystemLog::setObserverForTesting(nullptr); }
    size_t count(const QString &part)
    {
        return m_lines.count([&](const QString &line) { return line.contains(part); });
    }
    bool waitForCount(const QString &part, size_t count)
    {
        return m_lines.waitForCount(
            [&](const QString &line) { return line.contains(part); }, count);
    }

private:
    Inbox<QString> m_lines;
};

bool pactl(const QString &server, const QStringList &arguments)
{
    QProcess process;
    process.start(
        QStringLiteral("pactl"), QStringList { QStringLiteral("-s"), server } + arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool hasSink(const std::optional<std::vector<PulseAudioDevice>> &sinks, const QString &name)
{
    return sinks && std::any_of(sinks->begin(), sinks->end(), [&](const PulseAudioDevice &device) {
        return device.name == name;
    });
}

} // namespace

TEST(PulseAudioContext, KeptConnectionFindsTheServerAgainAndItsReportsResume)
{
    const struct
    {
        const char *name;
        bool upAtFirst; // connected first, then killed; or not there at the first connect
        // "could not reach" lines: the first retry's, after the first connect's own when it
        // failed; the retries after it are not logged
        size_t unreachedLines;
    } kCases[] = {
        { "KilledWhileConnected", true, 1 },
        { "AbsentAtTheFirstConnect", false, 2 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TestSupport::PrivatePulseServer server;
        if (c.upAtFirst)
            ASSERT_TRUE(server.start());

        ConnectLog log;
        Inbox<bool> reconnects;
        Inbox<QString> failures;
        Inbox<quint32> newSinks;
        {
            PulseAudioContext context(QStringLiteral("Stillcast tests"), server.address());
            context.setFailureCallback([&](const QString &message) { failures.add(message); });
            context.setReconnectCallback([&] { reconnects.add(true); });
            EXPECT_EQ(context.connect(), c.upAtFirst);
            context.subscribe([&](PulseAudioContext::Facility facility,
                                  PulseAudioContext::Event event, quint32 index) {
                if (facility == PulseAudioContext::Facility::Sink
                    && event == PulseAudioContext::Event::New)
                    newSinks.add(index);
            });
            context.setKeepsConnected(true);
            if (c.upAtFirst) {
                ASSERT_TRUE(hasSink(context.sinks(), QLatin1String(server.kSink)));
                server.kill();
                ASSERT_TRUE(failures.waitForCount(1)) << "the loss was not reported";
                EXPECT_FALSE(context.sinks().has_value());
            }
            // a retry has found no server, before the server comes back
            ASSERT_TRUE(log.waitForCount(QStringLiteral("could not reach"), c.unreachedLines));
            EXPECT_TRUE(reconnects.values().empty());

            ASSERT_TRUE(server.start());
            ASSERT_TRUE(reconnects.waitForCount(1)) << "the server was not found again";
            EXPECT_EQ(context.state(), PulseAudioContext::State::Ready);
            EXPECT_TRUE(hasSink(context.sinks(), QLatin1String(server.kSink)));
            // the device reports come on the new connection
            ASSERT_TRUE(pactl(server.address(),
                { QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                    QStringLiteral("sink_name=late_sink") }));
            EXPECT_TRUE(newSinks.waitForCount(1)) << "no report of the sink that came";
            EXPECT_TRUE(hasSink(context.sinks(), QStringLiteral("late_sink")));
        }
        // one report of the first failure, not one per retry; its return said once
        EXPECT_EQ(failures.values().size(), 1u);
        EXPECT_EQ(reconnects.values().size(), 1u);
        EXPECT_EQ(log.count(QStringLiteral("could not reach")), c.unreachedLines);
        EXPECT_EQ(log.count(QStringLiteral("answers again")), 1u);
    }
}

TEST(AudioPlugInTool, RunningDeviceComesBackWithTheServerAndSaysSo)
{
    TestSupport::PrivatePulseServer server;
    ASSERT_TRUE(server.start());
    // before the device's first use: its shared connection goes to this server
    qputenv("PULSE_SERVER", server.address().toUtf8());
    const QString speakers = QStringLiteral("Private_Speakers");

    Inbox<QVariantMap> reports;
    int owner = 0;
    NotificationCenter::defaultCenter().addObserver(&owner,
        kNotificationAudioPlugInDevicesDidChangeName,
        [&](const Notification &notification) { reports.add(notification.userInfo); });
    const auto serverBack = [](const QVariantMap &info) {
        return info.value(QStringLiteral("facility")) == QStringLiteral("server")
            && info.value(QStringLiteral("event")) == QStringLiteral("new");
    };

    ASSERT_TRUE(AudioPlugInTool::runAudioDriver());
    ASSERT_TRUE(AudioPlugInTool::getAllOutputDeviceNames().contains(speakers));

    server.kill();
    // the lists empty out with the server
    EXPECT_TRUE(TestSupport::pumpUntil(
        [] { return AudioPlugInTool::getAllOutputDeviceNames().isEmpty(); }, kEventTimeout));
    EXPECT_FALSE(AudioPlugInTool::getAudioDriverCaptureDevice().has_value());
    EXPECT_EQ(reports.count(serverBack), 0u);

    // nothing but the device's own watch brings them back
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(reports.waitFor(serverBack)) << "no report that the server is back";
    EXPECT_TRUE(AudioPlugInTool::getAllOutputDeviceNames().contains(speakers));
    const auto systemSound = AudioPlugInTool::getAudioDriverCaptureDevice();
    ASSERT_TRUE(systemSound.has_value());
    EXPECT_EQ(systemSound->uniqueID, QLatin1String(server.kSink) + QStringLiteral(".monitor"));
    EXPECT_TRUE(
        AudioPlugInTool::getAllInputDeviceNames().contains(QStringLiteral("Private_Microphone")));

    AudioPlugInTool::stopAudioDriver();
    NotificationCenter::defaultCenter().removeObserver(&owner);
}
