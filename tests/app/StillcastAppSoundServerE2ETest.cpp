// The real stillcast executable recording its X server of the test's own while the sound server
// (one of the test's own, so that the tests beside it keep theirs) is killed mid-run and started
// again: the run goes on with the picture and says so in an alert, the application finds the
// server again by itself, and the next recording has sound.
#include "tests/app/AppProcessSupport.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/capture/TonePlayback.h"
#include "tests/platform/FakeKeyboard.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <future>
#include <iostream>
#include <optional>

using namespace std::chrono_literals;

namespace {

using namespace AppProcessSupport;

const QByteArray kTitle = QByteArrayLiteral("Stillcast");
// The alert's text in the English table, as the user reads it.
const QString kSoundLostText = QStringLiteral(
    "The sound source went away, so the recording goes on without sound. The next recording "
    "has sound again once the sound server is back.");

class StillcastAppSoundServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        const QString base = m_folder.path();
        makeAppFolders(base);
        m_outputFolder = base + QStringLiteral("/out");
        m_errorLog = base + QStringLiteral("/stderr.log");
        m_data = base + QStringLiteral("/data");

        TestSupport::PrivateXServer::Options options;
        options.windowManager = true;
        ASSERT_TRUE(m_xServer.start(QStringLiteral("1280x720x24"), options));
        ASSERT_TRUE(m_sound.start());
        m_env = appEnvironment(base, m_xServer.display());
        m_env.insert(QStringLiteral("PULSE_SERVER"), m_sound.address());
        ASSERT_TRUE(storeReturningUser(base, m_outputFolder));
        // the test's own tone goes to the same server
        qputenv("PULSE_SERVER", m_sound.address().toUtf8());
    }

    void TearDown() override
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(5000);
        }
        for (const pid_t pid : processesRunning(installedHelperPath(m_data)))
            ::kill(pid, SIGTERM);
        if (HasFailure())
            std::cerr << "stillcast wrote:\n"
                      << errorLog().toStdString() << "\nthe sound server wrote:\n"
                      << m_sound.log() << '\n';
    }

    QString errorLog() const { return fileText(m_errorLog); }

    int linesWith(const QString &text) const
    {
        return AppProcessSupport::linesWith(errorLog(), text);
    }

    // The runs' own files, named by the time they began, in order. The first run's mix of its
    // microphone sound leaves a file of another name beside them while the next run starts
    // (taken for the next run, it had the stop pressed during the countdown, which starts
    // and stops nothing).
    QStringList recordings() const
    {
        static const QRegularExpression runName(QStringLiteral("^\\d{8}_\\d{6}\\.mp4$"));
        return QDir(m_outputFolder)
            .entryList({ QStringLiteral("*.mp4") }, QDir::Files, QDir::Name)
            .filter(runName);
    }

    // Waits until the recording numbered `count` (1 for the first) is there and has grown past
    // its first picture; its path.
    QString waitForGrowingRecording(int count)
    {
        QString path;
        TestSupport::pumpUntil(
            [&] {
                const QStringList files = recordings();
                if (files.size() < count)
                    return false;
                path = m_outputFolder + QLatin1Char('/') + files.at(count - 1);
                return QFileInfo(path).size() > 50 * 1024;
            },
            60s);
        return path;
    }

    QTemporaryDir m_folder { TestSupport::processFolder() + QStringLiteral("/soundserver-XXXXXX") };
    // declared before the process: they outlive it
    TestSupport::PrivateXServer m_xServer;
    TestSupport::PrivatePulseServer m_sound;
    QString m_outputFolder, m_errorLog, m_data;
    QProcessEnvironment m_env;
    QProcess m_app;
};

} // namespace

TEST_F(StillcastAppSoundServer, RunGoesOnWhenTheServerRestartsAndTheNextOneHasSound)
{
    const QString displayName = m_xServer.display();
    AppDisplay display(displayName);
    ASSERT_TRUE(display.isOpen()) << "cannot open " << displayName.toStdString();
    FakeKeyboard::Keyboard keyboard(displayName);
    ASSERT_TRUE(keyboard.failure().empty()) << keyboard.failure();

    m_app.setProcessEnvironment(m_env);
    m_app.setStandardErrorFile(m_errorLog);
    m_app.start(QStringLiteral(STILLCAST_PATH), {});
    ASSERT_TRUE(m_app.waitForStarted(10000));
    const qint64 pid = m_app.processId();
    std::optional<xcb_window_t> window;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return (window = display.mainWindowOf(pid, kTitle)).has_value(); }, 60s))
        << "no main window";

    // a recording with sound is under way: its file begins with the first sound
    ASSERT_TRUE(startRecordingWithHotKey(keyboard, display, pid)) << "Super+R started nothing";
    const QString first = waitForGrowingRecording(1);
    ASSERT_FALSE(first.isEmpty()) << "no recording grows in " << m_outputFolder.toStdString();
    QElapsedTimer running;
    running.start();
    const std::vector<xcb_window_t> before = display.otherWindowsOf(pid, 0);

    // the sound server dies: the run goes on and says so, in a window of its own
    m_sound.kill();
    const QString alertLine = QStringLiteral("[MainWindow::actionForShowSoundSourceLostAlert] ");
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return linesWith(alertLine) > 0; }, 30s))
        << "no alert came up";
    EXPECT_EQ(linesWith(alertLine + kSoundLostText), 1) << "the alert says something else";
    EXPECT_TRUE(TestSupport::pumpUntil(
        [&] {
            for (xcb_window_t w : display.otherWindowsOf(pid, 0))
                if (std::find(before.begin(), before.end(), w) == before.end())
                    return true;
            return false;
        },
        30s))
        << "the alert's window is not on screen";
    EXPECT_FALSE(display.mainWindowOf(pid).has_value()) << "the main window came back mid-run";
    // the picture goes on while there is no server
    const double atLoss = decodeMedia(first).videoDurationSeconds;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return decodeMedia(first).videoDurationSeconds > atLoss + 2; }, 60s))
        << "the picture stopped with the sound (" << atLoss << " s at the loss)";

    // the server comes back and the application finds it without being asked
    ASSERT_TRUE(m_sound.start());
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] {
            return linesWith(QStringLiteral("[PulseAudioContext::connect]")) > 0
                && linesWith(QStringLiteral("answers again")) > 0;
        },
        30s))
        << "the application did not find the sound server again";

    // the picture goes on with the server back; then the stop
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return decodeMedia(first).videoDurationSeconds > atLoss + 3; }, 60s))
        << "the picture stopped when the server came back";
    const double runningSeconds = running.elapsed() / 1000.0;
    keyboard.chord({ XK_Super_L, XK_r });
    ASSERT_TRUE(
        TestSupport::pumpUntil([&] { return display.mainWindowOf(pid, kTitle).has_value(); }, 60s))
        << "the main window did not come back after the stop";
    DecodedMedia media;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] {
            media = decodeMedia(first);
            return media.finished;
        },
        60s))
        << "the first recording was not finished";
    EXPECT_EQ(media.decodeErrors, 0);
    ASSERT_TRUE(media.hasVideo);
    ASSERT_TRUE(media.hasAudio);
    // the picture runs the whole run, without a hole where the sound went (the server was
    // away for more than two seconds of it; a loaded machine may skip a few pictures)
    EXPECT_GE(media.videoDurationSeconds, runningSeconds);
    double longestGap = 0;
    for (size_t i = 1; i < media.frames.size(); ++i)
        longestGap
            = std::max(longestGap, media.frames[i].timeSeconds - media.frames[i - 1].timeSeconds);
    EXPECT_LT(longestGap, 1.5) << "the picture stops for " << longestGap << " s";
    // and the sound track, silent from the loss on, is as long as the picture
    const double soundSeconds = double(media.firstChannel.size()) / media.sampleRate;
    EXPECT_NEAR(soundSeconds + media.audioStartSeconds,
        media.videoStartSeconds + media.videoDurationSeconds, 0.5);

    // the next recording has sound: a tone played into the speakers is in it
    ASSERT_TRUE(startRecordingWithHotKey(keyboard, display, pid))
        << "Super+R did not start the next recording";
    const QString second = waitForGrowingRecording(2);
    ASSERT_FALSE(second.isEmpty()) << "the next recording did not begin";
    EXPECT_EQ(TonePlayback::playTone(TestSupport::PrivatePulseServer::kSink, 2.0), "");
    keyboard.chord({ XK_Super_L, XK_r });
    ASSERT_TRUE(
        TestSupport::pumpUntil([&] { return display.mainWindowOf(pid, kTitle).has_value(); }, 60s))
        << "the main window did not come back after the second stop";
    DecodedMedia next;
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] {
            next = decodeMedia(second);
            return next.finished;
        },
        60s))
        << "the next recording was not finished";
    ASSERT_TRUE(next.hasAudio);
    const auto loud = std::find_if(next.firstChannel.begin(), next.firstChannel.end(),
        [](float sample) { return std::fabs(sample) > 0.2f; });
    ASSERT_NE(loud, next.firstChannel.end()) << "the next recording is silent";
    const double toneStart = double(loud - next.firstChannel.begin()) / next.sampleRate;
    EXPECT_NEAR(next.toneFrequency(toneStart + 0.2, toneStart + 1.2), 440.0, 10.0);
    EXPECT_EQ(linesWith(alertLine), 1) << "the next run said the sound was lost too";
}
