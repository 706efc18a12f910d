/*
 * Checks the virtual audio device, its installer and the PulseAudio connection beneath them
 * against a real sound server, with pactl as an independent witness of what the server holds. The
 * fixture's tests share the server that scripts/test starts, so modules loaded by a test are
 * unloaded at its end and ServerRestorer then resets defaults and volumes. Cases without that
 * server run in child processes, because the environment must be changed before the process-wide
 * connection is first used. There childCheck counts failures, and exitChild turns the count into
 * the exit code and the line that the parent matches.
 */
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInInstaller.h"
#include "platform/Guarded.h"
#include "platform/NotificationCenter.h"
#include "platform/PulseAudioContext.h"
#include "platform/SystemLog.h"
#include "tests/support/Inbox.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The devices scripts/test gives the sound server.
const QString kSpeakers = QStringLiteral("Test_Speakers");
// Each device has two names: the server's own, which pactl takes and prints, and the description,
// under which the tool lists it. Here the first constant of each pair is the server's name and the
// second the description; for kSpeakers the server's name is testSink().
const QString kMicFeedSink = QStringLiteral("stillcast_micfeed");
const QString kMicFeed = QStringLiteral("Test_Mic_Feed");
const QString kMicSource = QStringLiteral("stillcast_mic");
const QString kMicrophone = QStringLiteral("Test_Microphone");

// Guards against a hang; no test measures how long anything takes.
constexpr auto kEventTimeout = std::chrono::seconds(10);
// Applied to the start and to the finish separately, so one run may take up to twice this before
// it is killed.
constexpr int kProcessTimeoutMs = 10000;

// One step of the server's volume scale, where 65536 is the normal volume.
constexpr float kVolumeStep = 1.0f / 65536.0f;

QString testSink()
{
    return TestSupport::serviceVariable("STILLCAST_TEST_SINK");
}

// The exit code stays -1 when the program could not be started, overran its time or crashed, so a
// check for 0 covers all of these.
struct ProcessResult
{
    int exitCode = -1;
    QString output;
};

ProcessResult run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForStarted(kProcessTimeoutMs) || !process.waitForFinished(kProcessTimeoutMs)) {
        // Killed and waited for before the QProcess leaves scope, so that no running child is left
        // to its destructor.
        process.kill();
        process.waitForFinished(kProcessTimeoutMs);
        result.output = program + QStringLiteral(" did not finish");
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Trimmed because pactl ends its output with a newline, and callers compare the text with bare
    // device names.
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    // Standard error is added only after a failure; on success the output holds nothing but what
    // callers parse.
    if (result.exitCode != 0)
        result.output += QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return result;
}

// pactl against the test server; its standard output, or a failure of the calling test.
QString pactl(const QStringList &arguments)
{
    // Names no server, so pactl takes the one in PULSE_SERVER, which the child process inherits.
    // EXPECT lets the calling test go on after a failure.
    const ProcessResult result = run(QStringLiteral("pactl"), arguments);
    EXPECT_EQ(result.exitCode, 0) << "pactl " << arguments.join(' ').toStdString() << ": "
                                  << result.output.toStdString();
    return result.output;
}

// The loudest channel's raw volume as the server reports it ("front-left: 24248 /  37% / ...").
long serverVolume(bool source, const QString &name)
{
    const QString text = pactl(
        { source ? QStringLiteral("get-source-volume") : QStringLiteral("get-sink-volume"), name });
    long loudest = -1;
    // Takes the number between a colon and a slash: from "front-left: 24248 /  37% /" it captures
    // 24248, while the percentage follows a slash and does not match. If no channel matches,
    // loudest stays -1 and the expectation below fails.
    static const QRegularExpression kChannel(QStringLiteral(":\\s*(\\d+)\\s*/"));
    for (auto match = kChannel.globalMatch(text); match.hasNext();)
        loudest = std::max(loudest, match.next().captured(1).toLong());
    EXPECT_GE(loudest, 0) << "no volume in: " << text.toStdString();
    return loudest;
}

// A module loaded for one test and unloaded when it ends.
class LoadedModule
{
public:
    // load-module prints the index of the new module, and that index is what unload-module needs
    // later.
    explicit LoadedModule(const QStringList &arguments)
        : m_id(pactl(QStringList { QStringLiteral("load-module") } + arguments))
    { }
    ~LoadedModule()
    {
        if (!m_id.isEmpty())
            pactl({ QStringLiteral("unload-module"), m_id });
    }
    // A copy would unload the same module a second time, so copying is ruled out.
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;
    bool loaded() const { return !m_id.isEmpty(); }

private:
    QString m_id;
};

// Puts the server's defaults and volumes back as scripts/test left them, whatever a test did.
class ServerRestorer
{
public:
    // The defaults go back by name, so this works whichever device a test chose last. 65536 is the
    // normal volume, the full scale in these tests.
    ~ServerRestorer()
    {
        pactl({ QStringLiteral("set-default-sink"), testSink() });
        pactl({ QStringLiteral("set-default-source"), kMicSource });
        pactl({ QStringLiteral("set-sink-volume"), testSink(), QStringLiteral("65536") });
        pactl({ QStringLiteral("set-source-volume"), kMicSource, QStringLiteral("65536") });
    }
};

class AudioPlugInToolTest : public ::testing::Test
{
protected:
    // A failed ASSERT in SetUp keeps googletest from running the test body, so a missing server
    // shows up as one clear message and not as a row of odd failures.
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            << "PULSE_SERVER is not set: run under scripts/test, which starts the sound server";
        ASSERT_FALSE(testSink().isEmpty())
            << "STILLCAST_TEST_SINK is not set: run under scripts/test, which creates the sink";
        ASSERT_TRUE(AudioPlugInTool::activateAudioDriver())
            << "no sound server with a default output answers at "
            << qEnvironmentVariable("PULSE_SERVER").toStdString();
    }

    // googletest builds a new fixture for each test, so the restoring happens after each one, even
    // when an ASSERT left the body early. Modules held by local variables in the body are unloaded
    // before that.
    ServerRestorer m_restorer;
};

// Waits up to kEventTimeout.
template <class T> struct Inbox : TestSupport::Inbox<T>
{
    Inbox()
        : TestSupport::Inbox<T>(kEventTimeout)
    { }
};

// The calls are kept in order of arrival and completions are counted, so that a repeated or
// backward report can be seen.
struct InstallReport
{
    std::vector<int> progress;
    std::vector<QString> failures;
    int completions = 0;
};

// Runs the installer and waits until its worker is done, so that nothing can arrive later.
InstallReport install()
{
    // Each callback holds a share of the report. If the wait below times out and install()
    // returns, a late call from the worker still finds the report alive.
    auto report = std::make_shared<Guarded<InstallReport>>();
    AudioPlugInInstaller::
        AsyncInstallPlugInSilentWithInstallProgressBlock_failedBlock_completedBlock(
            [report](int percent) { report->lock()->progress.push_back(percent); },
            [report](const QString &message) { report->lock()->failures.push_back(message); },
            [report] { ++report->lock()->completions; });
    // Waits for the whole global pool, not for one task, so other work queued there would be
    // waited for too.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(
        int(std::chrono::milliseconds(kEventTimeout).count())))
        << "the installer did not finish";
    // Copies the report while the lock is held.
    return *report->lock();
}

} // namespace

TEST_F(AudioPlugInToolTest, SystemSoundIsTheMonitorOfTheDefaultOutput)
{
    const auto device = AudioPlugInTool::getAudioDriverCaptureDevice();
    ASSERT_TRUE(device.has_value());
    // PulseAudio gives each sink a monitor source that carries what is played: its name is the
    // sink's name with ".monitor" added, its description starts with "Monitor of".
    EXPECT_EQ(device->uniqueID, testSink() + QStringLiteral(".monitor"));
    EXPECT_EQ(device->localizedName, QStringLiteral("Monitor of ") + kSpeakers);
    EXPECT_TRUE(device->isMonitor);
    EXPECT_EQ(AudioPlugInTool::getAudioDriverInputDeviceName(), kSpeakers);
    EXPECT_EQ(AudioPlugInTool::getCurrentAudioOuputDeviceName(), kSpeakers);

    // Another output device chosen: the system sound is now that device's.
    EXPECT_TRUE(AudioPlugInTool::changeOutputDeviceWithDeviceName(kMicFeed));
    // Asks the server directly, so that the change is not judged only by the tool's own answer.
    EXPECT_EQ(pactl({ QStringLiteral("get-default-sink") }), kMicFeedSink);
    const auto moved = AudioPlugInTool::getAudioDriverCaptureDevice();
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->uniqueID, kMicFeedSink + QStringLiteral(".monitor"));
    EXPECT_EQ(AudioPlugInTool::getAudioDriverInputDeviceName(), kMicFeed);
}

TEST_F(AudioPlugInToolTest, CurrentInputIsTheDefaultSource)
{
    EXPECT_EQ(AudioPlugInTool::getCurrentAudioInputDeviceName(), kMicrophone);
    // Passes the current name back in as a lookup, which shows that the name the tool reports is
    // one it can also resolve.
    const auto device = AudioPlugInTool::getCaptureDeviceWithName_isInput(
        AudioPlugInTool::getCurrentAudioInputDeviceName(), true);
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->uniqueID, kMicSource);
    EXPECT_EQ(device->localizedName, kMicrophone);
    EXPECT_FALSE(device->isMonitor);

    // Monitors are system sound, never offered as microphones.
    const QStringList inputs = AudioPlugInTool::getAllInputDeviceNames();
    EXPECT_TRUE(inputs.contains(kMicrophone)) << inputs.join(", ").toStdString();
    for (const QString &name : inputs)
        EXPECT_FALSE(name.startsWith(QStringLiteral("Monitor of"))) << name.toStdString();
    const QStringList outputs = AudioPlugInTool::getAllOutputDeviceNames();
    EXPECT_LT(outputs.indexOf(kSpeakers), outputs.indexOf(kMicFeed))
        << outputs.join(", ").toStdString();
    // indexOf gives -1 for a missing name, and with the speakers missing the comparison above
    // could still hold, as -1 < 0 does. This line rules that out. A missing mic feed already fails
    // above, since 0 < -1 is false.
    EXPECT_GE(outputs.indexOf(kSpeakers), 0) << outputs.join(", ").toStdString();

    // A desktop whose default input is the system sound itself says so by the device's name.
    pactl({ QStringLiteral("set-default-source"), testSink() + QStringLiteral(".monitor") });
    EXPECT_EQ(AudioPlugInTool::getCurrentAudioInputDeviceName(), kNameAudioDriverDevice);
}

TEST_F(AudioPlugInToolTest, NamesResolveToTheirCaptureDevices)
{
    // The same monitor is expected for the device's description, for its server name and for the
    // default output's name, so all three ways of naming it must meet in one device.
    const QString speakersMonitor = testSink() + QStringLiteral(".monitor");
    const struct
    {
        QString name;
        bool isInput;
        QString uniqueID; // empty: no device
    } kCases[] = {
        { kMicrophone, true, kMicSource },
        { kMicSource, true, kMicSource },
        { kDefaultSystemAudioInputDeviceName, true, kMicSource },
        { kNameAudioDriverDevice, true, speakersMonitor },
        { kSpeakers, false, speakersMonitor },
        { testSink(), false, speakersMonitor },
        { kDefaultSystemAudioOutputDeviceName, false, speakersMonitor },
        { kMicFeed, false, kMicFeedSink + QStringLiteral(".monitor") },
        { kSpeakers, true, QString() }, // an output device is no input
        { kMicrophone, false, QString() },
        { QStringLiteral("No Such Device"), true, QString() },
        { QStringLiteral("No Such Device"), false, QString() },
        { QString(), true, QString() },
        { kNameAggregateDevice, true, QString() },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(QStringLiteral("%1, input %2").arg(c.name).arg(c.isInput).toStdString());
        const auto device = AudioPlugInTool::getCaptureDeviceWithName_isInput(c.name, c.isInput);
        if (c.uniqueID.isEmpty()) {
            // The streamed text is evaluated only when the expectation fails, and then device does
            // hold a value, so the dereference is valid.
            EXPECT_FALSE(device.has_value()) << device->uniqueID.toStdString();
        } else {
            ASSERT_TRUE(device.has_value());
            EXPECT_EQ(device->uniqueID, c.uniqueID);
        }
    }
}

TEST_F(AudioPlugInToolTest, VolumeWrittenIsWhatTheServerHolds)
{
    // Successive writes to one device differ, for example 0.37, 0.8, 0.5, 1.0 and 0.0 for the
    // sink, so a write that did nothing would be noticed. Values outside 0 to 1 are accepted and
    // clamped: 1.7 becomes 1.0 and -0.3 becomes 0.0.
    const struct
    {
        QString name;
        bool isInput;
        QString serverName; // the device whose volume must change
        float written;
        float expected;
    } kCases[] = {
        { kNameAudioDriverDevice, false, testSink(), 0.37f, 0.37f }, // the default output
        { kSpeakers, false, testSink(), 0.8f, 0.8f },
        { kDefaultSystemAudioOutputDeviceName, false, testSink(), 0.5f, 0.5f },
        { kMicrophone, true, kMicSource, 0.25f, 0.25f },
        { kDefaultSystemAudioInputDeviceName, true, kMicSource, 0.6f, 0.6f },
        { kSpeakers, false, testSink(), 1.7f, 1.0f },
        { kSpeakers, false, testSink(), -0.3f, 0.0f },
        { kMicrophone, true, kMicSource, 0.0f, 0.0f },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(QStringLiteral("%1, input %2, %3")
                         .arg(c.name)
                         .arg(c.isInput)
                         .arg(double(c.written))
                         .toStdString());
        EXPECT_TRUE(
            AudioPlugInTool::setAudioDevice_volumeValue_isInput(c.name, c.written, c.isInput));
        // The server holds whole steps, so what is read may differ slightly from what was written:
        // 24248 / 65536 is about 0.369995 for 0.37, well within one step.
        EXPECT_NEAR(AudioPlugInTool::getAudioDeviceVolume_isInput(c.name, c.isInput), c.expected,
            kVolumeStep);
        // The raw value is the rounded product: 0.37 * 65536 = 24248.32 gives 24248, and 0.8 *
        // 65536 = 52428.8 gives 52429.
        EXPECT_EQ(serverVolume(c.isInput, c.serverName), std::lround(c.expected * 65536.0f));
    }

    // Louder than normal reads as full volume; refused writes change nothing.
    pactl({ QStringLiteral("set-sink-volume"), testSink(), QStringLiteral("98304") });
    // 98304 is 1.5 times the normal volume; the tool reports it as 1.0 while the server keeps the
    // higher value.
    EXPECT_EQ(AudioPlugInTool::getAudioDeviceVolume_isInput(kSpeakers, false), 1.0f);
    EXPECT_FALSE(AudioPlugInTool::setAudioDevice_volumeValue_isInput(kSpeakers, NAN, false));
    EXPECT_FALSE(AudioPlugInTool::setAudioDevice_volumeValue_isInput(
        QStringLiteral("No Such Device"), 0.5f, false));
    // Still the raw 98304, not 65536: neither the NaN nor the unknown name led to a write, not
    // even of a clamped value.
    EXPECT_EQ(serverVolume(false, testSink()), 98304);
    // An unknown device reads as 0.0, the same as one turned all the way down, so the number alone
    // does not tell them apart.
    EXPECT_EQ(AudioPlugInTool::getAudioDeviceVolume_isInput(QStringLiteral("No Such Device"), true),
        0.0f);
}

TEST_F(AudioPlugInToolTest, ChosenDeviceBecomesTheDefault)
{
    // Remaps the feed sink's monitor into a source of its own. That gives the server a second
    // input which is not itself a monitor, so that there is something to switch to.
    LoadedModule secondMicrophone(
        { QStringLiteral("module-remap-source"), QStringLiteral("source_name=stillcast_probe_mic"),
            QStringLiteral("master=") + kMicFeedSink + QStringLiteral(".monitor"),
            QStringLiteral("source_properties=device.description=Probe_Microphone") });
    ASSERT_TRUE(secondMicrophone.loaded());

    EXPECT_TRUE(
        AudioPlugInTool::setAudioDeviceAsDefault_isInput(QStringLiteral("Probe_Microphone"), true));
    // The server answers with the source's own name, although the choice was made by its
    // description.
    EXPECT_EQ(
        pactl({ QStringLiteral("get-default-source") }), QStringLiteral("stillcast_probe_mic"));
    EXPECT_EQ(
        AudioPlugInTool::getCurrentAudioInputDeviceName(), QStringLiteral("Probe_Microphone"));

    // The default's own name keeps it; an unknown name changes nothing.
    EXPECT_TRUE(
        AudioPlugInTool::setAudioDeviceAsDefault_isInput(kDefaultSystemAudioInputDeviceName, true));
    EXPECT_FALSE(
        AudioPlugInTool::setAudioDeviceAsDefault_isInput(QStringLiteral("No Such Device"), true));
    EXPECT_FALSE(
        AudioPlugInTool::changeOutputDeviceWithDeviceName(QStringLiteral("No Such Device")));
    EXPECT_EQ(
        pactl({ QStringLiteral("get-default-source") }), QStringLiteral("stillcast_probe_mic"));
    EXPECT_EQ(pactl({ QStringLiteral("get-default-sink") }), testSink());

    // Moves the default off the probe microphone while its module is still loaded; the module goes
    // when the test returns.
    EXPECT_TRUE(AudioPlugInTool::setAudioDeviceAsDefault_isInput(kMicrophone, true));
    EXPECT_EQ(pactl({ QStringLiteral("get-default-source") }), kMicSource);
}

TEST_F(AudioPlugInToolTest, DevicesSharingADescriptionAreToldApart)
{
    // A second sink with the same description as the speakers, so that the description alone no
    // longer names one device.
    LoadedModule twin(
        { QStringLiteral("module-null-sink"), QStringLiteral("sink_name=stillcast_twin"),
            QStringLiteral("sink_properties=device.description=") + kSpeakers });
    ASSERT_TRUE(twin.loaded());

    // While a description is shared, each holder is listed as "description (server name)", for
    // example "Test_Speakers (stillcast_twin)".
    const QString first = QStringLiteral("%1 (%2)").arg(kSpeakers, testSink());
    const QString second = kSpeakers + QStringLiteral(" (stillcast_twin)");
    const QStringList outputs = AudioPlugInTool::getAllOutputDeviceNames();
    EXPECT_TRUE(outputs.contains(first)) << outputs.join(", ").toStdString();
    EXPECT_TRUE(outputs.contains(second)) << outputs.join(", ").toStdString();
    // The bare description must leave the list, or a user could pick an entry that stands for two
    // devices.
    EXPECT_FALSE(outputs.contains(kSpeakers)) << outputs.join(", ").toStdString();

    const struct
    {
        QString name;
        QString uniqueID;
    } kCases[] = {
        { first, testSink() + QStringLiteral(".monitor") },
        { second, QStringLiteral("stillcast_twin.monitor") },
        { kSpeakers, testSink() + QStringLiteral(".monitor") }, // a stored bare name: the first
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto device = AudioPlugInTool::getCaptureDeviceWithName_isInput(c.name, false);
        ASSERT_TRUE(device.has_value());
        EXPECT_EQ(device->uniqueID, c.uniqueID);
    }
    // The current device is reported in the longer form as well, so it equals an entry of the list
    // above.
    EXPECT_EQ(AudioPlugInTool::getCurrentAudioOuputDeviceName(), first);
}

TEST_F(AudioPlugInToolTest, DeviceChangesArePostedWhileRunning)
{
    Inbox<QVariantMap> changes;
    // The observer writes into the local inbox, so it has to be removed before the test returns.
    NotificationCenter::defaultCenter().addObserver(this,
        kNotificationAudioPlugInDevicesDidChangeName,
        [&changes](const Notification &notification) { changes.add(notification.userInfo); });
    // Builds a predicate for one kind of report. The inner lambda copies the two pointers; they
    // point at string literals, which outlive it.
    const auto is = [](const char *facility, const char *event) {
        return [=](const QVariantMap &info) {
            return info.value(QStringLiteral("facility")).toString() == QLatin1String(facility)
                && info.value(QStringLiteral("event")).toString() == QLatin1String(event);
        };
    };

    EXPECT_TRUE(AudioPlugInTool::runAudioDriver());
    // A volume step is no device change. Reports keep the server's order, so once the new sink
    // is reported, the step's report would have come before it.
    EXPECT_TRUE(AudioPlugInTool::setAudioDevice_volumeValue_isInput(kSpeakers, 0.5f, false));
    {
        // The module lives only inside this block. Leaving it unloads the sink, and that causes
        // the "remove" report awaited below.
        LoadedModule sink(
            { QStringLiteral("module-null-sink"), QStringLiteral("sink_name=stillcast_probe_sink"),
                QStringLiteral("sink_properties=device.description=Probe_Speakers") });
        ASSERT_TRUE(sink.loaded());
        EXPECT_TRUE(changes.waitFor(is("sink", "new"))) << "no report of the added output device";
        // A null sink brings its monitor source with it, so one loaded module leads to two "new"
        // reports.
        EXPECT_TRUE(changes.waitFor(is("source", "new"))) << "no report of its monitor";
    }
    EXPECT_TRUE(changes.waitFor(is("sink", "remove"))) << "no report of the removed device";
    // Checked only after the removal has arrived, when a report of the earlier volume step would
    // already be in the inbox.
    for (const QVariantMap &info : changes.values())
        EXPECT_FALSE(is("sink", "change")(info));

    AudioPlugInTool::stopAudioDriver();
    NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_TRUE(AudioPlugInTool::getAudioDriverCaptureDevice().has_value())
        << "a query after the stop connects again";
}

TEST_F(AudioPlugInToolTest, CallersOnManyThreadsAllGetAnswers)
{
    const QString monitor = testSink() + QStringLiteral(".monitor");
    // The threads only count wrong answers; the one expectation is made after they have been
    // joined.
    std::atomic<int> wrongAnswers = 0;
    std::vector<std::thread> callers;
    for (int thread = 0; thread < 8; ++thread) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run. The rest is captured by reference and stays valid until the joins below.
        callers.emplace_back([&, thread] {
            for (int call = 0; call < 40; ++call) {
                // Odd threads write and even ones read, four of each with 40 calls, so 160 writes
                // meet 160 queries. The writes touch only the microphone and leave the default
                // output, which the readers check, alone.
                if (thread % 2) {
                    // Runs through 0.0, 0.1 and so on up to 0.9, all within the accepted range, so
                    // a refusal counts as a wrong answer.
                    const float volume = float(call % 10) / 10.0f;
                    if (!AudioPlugInTool::setAudioDevice_volumeValue_isInput(
                            kMicrophone, volume, true))
                        ++wrongAnswers;
                } else {
                    const auto device = AudioPlugInTool::getAudioDriverCaptureDevice();
                    if (!device || device->uniqueID != monitor)
                        ++wrongAnswers;
                }
            }
        });
    }
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(wrongAnswers, 0);
}

TEST_F(AudioPlugInToolTest, InstallerWithARunningServerCompletesOnce)
{
    const InstallReport report = install();
    EXPECT_EQ(report.completions, 1);
    EXPECT_TRUE(report.failures.empty()) << report.failures.front().toStdString();
    // ASSERT, because front() and back() below must not be called on an empty vector.
    ASSERT_FALSE(report.progress.empty());
    EXPECT_EQ(report.progress.front(), 0);
    EXPECT_EQ(report.progress.back(), 100);
    // Equal neighbours are allowed, as in 0, 50, 50, 100; only a step backwards fails.
    EXPECT_TRUE(std::is_sorted(report.progress.begin(), report.progress.end()));
}

namespace {

// The checks below run in a child process whose environment points at no server; each failed
// check is printed, and the child's exit code tells the parent whether any failed.
int g_childFailures = 0;

// Goes on after a failed check, so that one run of the child prints all that failed.
void childCheck(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "failed: %s\n", what);
        ++g_childFailures;
    }
}

[[noreturn]] void exitChild()
{
    // _Exit below runs no destructors of static objects and no exit handlers, so the child's
    // folder is removed by hand here.
    QDir(TestSupport::processFolder()).removeRecursively();
    std::fprintf(
        stderr, g_childFailures ? "%d checks failed\n" : "all checks held\n", g_childFailures);
    // _Exit need not flush stdio streams, and the parent looks for the text printed above, so it
    // is flushed first.
    std::fflush(stderr);
    std::_Exit(g_childFailures ? 1 : 0);
}

[[noreturn]] void checkWithoutServer()
{
    // The folder "no-server" is not created, so there is no socket to connect to and the attempt
    // fails without waiting for an answer.
    const QString deadSocket = TestSupport::processFolder() + QStringLiteral("/no-server/native");
    qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + deadSocket));

    std::atomic<int> contextFailures = 0;
    {
        // Once connect has failed, each later call on this context must answer with nothing, and
        // none of them may add a second failure report.
        PulseAudioContext context(QStringLiteral("Stillcast tests"));
        context.setFailureCallback([&](const QString &) { ++contextFailures; });
        childCheck(!context.connect(), "connect answers false");
        childCheck(context.state() == PulseAudioContext::State::Failed, "state is Failed");
        childCheck(!context.lastError().isEmpty(), "the failure has a message");
        childCheck(!context.serverInfo(), "no server info");
        childCheck(!context.sinks() && !context.sources(), "no device lists");
        childCheck(!context.setSinkVolume(QStringLiteral("x"), 0.5f), "no volume write");
        childCheck(!context.setDefaultSource(QStringLiteral("x")), "no default change");
        childCheck(!context.subscribe([](auto, auto, auto) {}), "no subscription");
    } // its destruction drains the callback queue
    childCheck(contextFailures == 1, "the failure callback came exactly once");

    std::atomic<int> connectAttempts = 0;
    // Counts attempts by their log lines. The first call below makes the one attempt; the queries
    // after it have to answer from the failed state without another.
    SystemLog::setObserverForTesting([&](const QString &line) {
        if (line.startsWith(QStringLiteral("[PulseAudioContext::connect]")))
            ++connectAttempts;
    });
    childCheck(!AudioPlugInTool::activateAudioDriver(), "the device is absent");
    childCheck(!AudioPlugInTool::getAudioDriverCaptureDevice(), "no system-sound device");
    childCheck(AudioPlugInTool::getAudioDriverInputDeviceName().isEmpty(), "no served output");
    childCheck(AudioPlugInTool::getCurrentAudioInputDeviceName().isEmpty(), "no current input");
    childCheck(AudioPlugInTool::getCurrentAudioOuputDeviceName().isEmpty(), "no current output");
    childCheck(AudioPlugInTool::getAllInputDeviceNames().isEmpty(), "no inputs");
    childCheck(AudioPlugInTool::getAllOutputDeviceNames().isEmpty(), "no outputs");
    childCheck(!AudioPlugInTool::getCaptureDeviceWithName_isInput(kMicrophone, true), "no device");
    childCheck(AudioPlugInTool::getAudioDeviceVolume_isInput(kNameAudioDriverDevice, false) == 0.0f,
        "volume 0");
    childCheck(!AudioPlugInTool::setAudioDevice_volumeValue_isInput(kSpeakers, 0.5f, false),
        "no volume write");
    childCheck(
        !AudioPlugInTool::setAudioDeviceAsDefault_isInput(kMicrophone, true), "no default change");
    childCheck(connectAttempts == 1, "queries after a failed connection do not try again");
    // Taken off before runAudioDriver, so an attempt made by that call does not enter the count
    // checked above.
    SystemLog::setObserverForTesting(nullptr);
    childCheck(!AudioPlugInTool::runAudioDriver(), "the device does not run");
    AudioPlugInTool::stopAudioDriver();

    // Nothing to start a server with: the installer fails once and never completes.
    const QString emptyFolder = TestSupport::processFolder() + QStringLiteral("/no-programs");
    QDir().mkpath(emptyFolder);
    // With PATH holding one empty folder, a program looked up by its bare name cannot be found.
    qputenv("PATH", QFile::encodeName(emptyFolder));
    const InstallReport report = install();
    childCheck(report.failures.size() == 1, "the installer failed exactly once");
    childCheck(report.completions == 0, "the installer did not complete");
    childCheck(!report.progress.empty() && report.progress.front() == 0, "progress began at 0");
    exitChild();
}

[[noreturn]] void installWithoutServer()
{
    // The child's own runtime folder holds no server; the installer starts the user's one there.
    // One server per desktop session: the test server already holds PulseAudio's name on the
    // session bus, so the child leaves that session (and the display that could find it).
    qunsetenv("PULSE_SERVER");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    const InstallReport report = install();
    childCheck(report.completions == 1, "the installer completed exactly once");
    childCheck(report.failures.empty(), "the installer did not fail");
    if (!report.failures.empty())
        std::fprintf(stderr, "%s\n", qPrintable(report.failures.front()));
    childCheck(!report.progress.empty() && report.progress.back() == 100, "progress ended at 100");
    // The first use of the device in this process. It comes after the install because the shared
    // connection is made once, and the server has to be there by then.
    childCheck(AudioPlugInTool::getAudioDriverCaptureDevice().has_value(),
        "the system-sound device exists once the server runs");
    AudioPlugInTool::stopAudioDriver();

    // A server that stops answering: the call gives up, and the connection is dropped, so that
    // the next caller does not wait for it as well.
    Inbox<QString> failures;
    PulseAudioContext context(QStringLiteral("Stillcast tests"));
    context.setFailureCallback([&](const QString &message) { failures.add(message); });
    childCheck(context.connect(), "a second connection to the started server");
    // PulseAudio writes its process id to pulse/pid in the runtime folder. An unreadable file or
    // text that is no number gives 0 here.
    QFile pidFile(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/pid"));
    const pid_t server
        = pidFile.open(QIODevice::ReadOnly) ? pid_t(pidFile.readAll().trimmed().toInt()) : 0;
    childCheck(server > 0, "the started server has a pid file");
    // The guard matters because kill with pid 0 would signal the child's whole process group, the
    // child itself included.
    if (server > 0) {
        ::kill(server, SIGSTOP);
        // A stopped process keeps its sockets open, so the client meets silence and not a closed
        // connection; only the 300 ms limit ends the call.
        childCheck(!context.serverInfo(std::chrono::milliseconds(300)), "a stopped server");
        childCheck(context.state() == PulseAudioContext::State::Failed, "the stall drops it");
        // Comes before SIGCONT, so an answer could not come from a server that has just recovered.
        // The server must then be resumed, as the steps below need it to answer.
        childCheck(!context.sinks(), "no answer after the stall");
        ::kill(server, SIGCONT);
    }
    // Failure reports come through a callback queue, so this waits for the report and does not
    // just look at the count.
    childCheck(failures.waitForCount(1), "the stall was reported");

    // A server that goes away: reported once for that connection.
    childCheck(context.connect(), "connects again once the server answers");
    childCheck(run(QStringLiteral("pulseaudio"), { QStringLiteral("--kill") }).exitCode == 0,
        "the started server was stopped");
    childCheck(failures.waitForCount(2), "the loss was reported");
    // A working connection whose server went away ends as Lost, while a failed connect or a call
    // that ran out of time ends as Failed.
    childCheck(context.state() == PulseAudioContext::State::Lost, "state is Lost");
    childCheck(!context.serverInfo(), "no answer after the loss");
    // One report for the stall and one for the loss; the query just before, on the lost
    // connection, must not add a third.
    childCheck(failures.values().size() == 2, "one report for each connection");
    exitChild();
}

} // namespace

TEST(PulseAudioContext, ServerThatNeverAnswersTimesOut)
{
    // A socket that takes connections into its backlog and never speaks.
    const QString path = TestSupport::processFolder() + QStringLiteral("/silent-server");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // Strictly less leaves room for a terminating zero, which the zeroed structure already
    // supplies after the copied path.
    ASSERT_LT(size_t(encoded.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    // The kernel completes connections into the backlog without an accept, so the client connects
    // and then waits for a reply that does not come.
    ASSERT_EQ(::listen(listener, 4), 0);

    Inbox<QString> failures;
    {
        PulseAudioContext context(
            QStringLiteral("Stillcast tests"), QStringLiteral("unix:") + path);
        context.setFailureCallback([&](const QString &message) { failures.add(message); });
        // The limit is what ends this call: the socket connects, but the server's part of the
        // handshake stays out.
        EXPECT_FALSE(context.connect(std::chrono::milliseconds(300)));
        EXPECT_EQ(context.state(), PulseAudioContext::State::Failed);
        EXPECT_TRUE(context.lastError().contains(QStringLiteral("did not answer in time")))
            << context.lastError().toStdString();
        EXPECT_FALSE(context.sinks().has_value());
    } // its destruction drains the callback queue
    // The failed connect is reported once; asking for the sinks afterwards adds no report.
    EXPECT_EQ(failures.values().size(), 1u);
    ::close(listener);
}

// The shared connection is made once per process, so these run in child processes.
TEST(AudioPlugInToolWithoutServer, AnswersNothingAndReportsTheFailureOnce)
{
    // In this style googletest starts the test binary anew for the child, so it does not inherit
    // threads or a connection that earlier tests have already made.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Passes only if the child exits with 0 and its standard error contains the text, so an early
    // exit with 0 that skipped the checks is noticed too.
    EXPECT_EXIT(checkWithoutServer(), ::testing::ExitedWithCode(0), "all checks held");
}

TEST(AudioPlugInToolWithoutServer, InstallerStartsTheUsersServer)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // This child starts a sound server of its own and stops it again with --kill before it ends,
    // leaving the shared test server alone.
    EXPECT_EXIT(installWithoutServer(), ::testing::ExitedWithCode(0), "all checks held");
}
