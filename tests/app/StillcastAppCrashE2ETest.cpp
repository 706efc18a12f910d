// The real stillcast executable killed in the middle of a 1080p30 recording with sound: what it
// wrote plays, and its next start finishes the file and lists it.
#include "capture/FragmentedMp4.h"
#include "foundation/AppSettingsKeys.h"
#include "platform/DefaultsStore.h"
#include "tests/app/AppProcessSupport.h"
#include "tests/app/AppRunSupport.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/capture/TonePlayback.h"
#include "tests/platform/FakeKeyboard.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <thread>

using namespace std::chrono_literals;

namespace {

using namespace AppProcessSupport;
using AppRunSupport::holdsText;
using AppRunSupport::Tone;

const QByteArray kTitle = QByteArrayLiteral("Stillcast");

double rms(const std::vector<float> &samples, size_t from, size_t to)
{
    double sum = 0;
    to = std::min(to, samples.size());
    for (size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

class StillcastAppCrash : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base = TestSupport::processFolder() + QStringLiteral("/app");
        makeAppFolders(base);
        outputFolder = base + QStringLiteral("/out");
        TestSupport::PrivateXServer::Options options;
        options.windowManager = true;
        ASSERT_TRUE(server.start(QStringLiteral("1920x1080x24"), options));
        env = appEnvironment(base, server.display());
        ASSERT_TRUE(storeReturningUser(base, outputFolder));
        // the system sound on, the microphone off: one file, no mix after the stop
        DefaultsStore store(defaultsPath(), base + QStringLiteral("/lock/defaults.lock"));
        store.setValue(AppSettingsKeys::kAudioEnable, true);
        store.setValue(AppSettingsKeys::kSystemAudioEnable, true);
        store.setValue(AppSettingsKeys::kMicrophoneAudioEnable, false);
        ASSERT_TRUE(store.synchronize());
    }
    void TearDown() override
    {
        for (QProcess *p : { &second, &app }) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        for (const pid_t helper : processesRunning(installedHelperPath(base + "/data")))
            ::kill(helper, SIGTERM);
    }
    QString defaultsPath() const
    {
        return base + QStringLiteral("/config/Stillcast/defaults.cbor");
    }
    bool listed(const QString &path) const
    {
        DefaultsStore store(defaultsPath(), base + QStringLiteral("/lock/defaults.lock"));
        return holdsText(store.value(AppSettingsKeys::kRecordFileArray), path);
    }
    void launch(QProcess &process)
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QStringLiteral(STILLCAST_PATH), {});
    }

    TestSupport::PrivateXServer server;
    QString base, outputFolder;
    QProcessEnvironment env;
    QProcess app;
    QProcess second;
};

TEST_F(StillcastAppCrash, AKilledRunPlaysAndIsFinishedAndListedAtTheNextStart)
{
    AppDisplay display(server.display());
    ASSERT_TRUE(display.isOpen());
    FakeKeyboard::Keyboard keyboard(server.display());
    ASSERT_TRUE(keyboard.failure().empty()) << keyboard.failure();
    const Tone tone;

    launch(app);
    ASSERT_TRUE(app.waitForStarted(10000));
    const qint64 pid = app.processId();
    ASSERT_TRUE(
        TestSupport::pumpUntil([&] { return display.mainWindowOf(pid, kTitle).has_value(); }, 60s))
        << "no main window";
    ASSERT_TRUE(startRecordingWithHotKey(keyboard, display, pid))
        << "Super+R did not start a recording";
    QString recording;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] {
            const QStringList files
                = QDir(outputFolder).entryList({ QStringLiteral("*.mp4") }, QDir::Files);
            if (files.isEmpty())
                return false;
            recording = outputFolder + QLatin1Char('/') + files.first();
            return true;
        },
        60s))
        << "no recording in " << outputFolder.toStdString();
    QElapsedTimer sinceStart;
    sinceStart.start();
    // 20 s into the run, nothing gets a chance to finish the file
    TestSupport::pumpUntil([] { return false; }, 20s);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(app.waitForFinished(10000));
    app.readAllStandardError();
    const double recordedSeconds = double(sinceStart.elapsed()) / 1000;

    // all but the last second plays, picture and sound, with no damaged packet
    EXPECT_EQ(FragmentedMp4::layoutOf(recording), FragmentedMp4::Layout::Fragmented);
    const DecodedMedia killed = decodeMedia(recording);
    ASSERT_TRUE(killed.opened);
    ASSERT_TRUE(killed.hasVideo);
    ASSERT_TRUE(killed.hasAudio);
    EXPECT_EQ(killed.width, 1920);
    EXPECT_EQ(killed.height, 1080);
    EXPECT_EQ(killed.decodeErrors, 0);
    ASSERT_FALSE(killed.frames.empty());
    EXPECT_GE(killed.frames.back().timeSeconds, 19.0);
    EXPECT_LE(killed.frames.back().timeSeconds, recordedSeconds);
    const double heard = double(killed.firstChannel.size()) / killed.sampleRate;
    EXPECT_GE(heard, 19.0);
    EXPECT_GT(
        rms(killed.firstChannel, size_t(killed.sampleRate) * 5, size_t(killed.sampleRate) * 15),
        0.05)
        << "the tone was not recorded";

    // the next start finishes the file in its place, lists it, and says so once
    launch(second);
    ASSERT_TRUE(second.waitForStarted(10000));
    QByteArray log;
    const QString recovered = QStringLiteral("was left unfinished by an earlier run");
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] {
            log += second.readAllStandardError();
            return QString::fromUtf8(log).contains(recovered);
        },
        60s))
        << "the next start did not finish the file; its log:\n"
        << log.toStdString();
    EXPECT_EQ(FragmentedMp4::layoutOf(recording), FragmentedMp4::Layout::Finished);
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return listed(recording); }, 30s));
    // the start goes on; nothing else is said of the file
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return display.mainWindowOf(second.processId(), kTitle).has_value(); }, 60s));
    log += second.readAllStandardError();
    EXPECT_EQ(QString::fromUtf8(log).count(recording), 1) << log.toStdString();
    const DecodedMedia finished = decodeMedia(recording);
    EXPECT_EQ(finished.decodeErrors, 0);
    EXPECT_GE(finished.durationSeconds, 19.0);
    EXPECT_NEAR(double(finished.frames.size()), double(killed.frames.size()), 1);
    EXPECT_NEAR(double(finished.firstChannel.size()) / finished.sampleRate, heard, 0.1);
    EXPECT_NEAR(finished.audioStartSeconds, finished.videoStartSeconds, 0.05);
}

} // namespace
