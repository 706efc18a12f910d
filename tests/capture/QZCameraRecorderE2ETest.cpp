// Whole camera recordings of the test-pattern camera with sound from the test sound server,
// decoded back, with the previews and a still beside them.
#include "capture/QZAVRecorderKit.h"
#include "capture/QZCameraPreviewLayer.h"
#include "capture/QZCameraRecorder.h"
#include "capture/TestPatternCamera.h"
#include "platform/SystemLog.h"
#include "tests/capture/DecodedColours.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/capture/RecorderReports.h"
#include "tests/capture/SoundFeed.h"
#include "tests/capture/ToneAnalysis.h"
#include "tests/capture/TonePlayback.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pulse/error.h>
#include <pulse/simple.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Points well inside the first and the last bar.
constexpr int kLeftX = 40, kRightX = TestPatternCamera::kWidth - 41;
constexpr int kBarY = TestPatternCamera::kBarsHeight / 2;
const uint32_t kFirstBar = TestPatternCamera::barColour(0);
const uint32_t kLastBar = TestPatternCamera::barColour(TestPatternCamera::kBarCount - 1);

using DecodedColours::shows;

bool shows(QRgb pixel, uint32_t rgb)
{
    return std::abs(qRed(pixel) - int(rgb >> 16 & 0xff)) <= 10
        && std::abs(qGreen(pixel) - int(rgb >> 8 & 0xff)) <= 10
        && std::abs(qBlue(pixel) - int(rgb & 0xff)) <= 10;
}

// The share of the file's frames that show the colour at the probe point.
double shareShowing(const DecodedMedia &media, uint32_t rgb)
{
    if (media.frames.empty())
        return 0;
    size_t count = 0;
    for (const DecodedMedia::Frame &frame : media.frames)
        count += shows(frame, rgb);
    return double(count) / double(media.frames.size());
}

class QZCameraRecorderE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        av_log_set_level(AV_LOG_WARNING);
        m_folder.setAutoRemove(!qEnvironmentVariableIsSet("STILLCAST_KEEP_TEST_FILES"));
        // before the first use of the camera list
        qputenv("STILLCAST_TEST_CAMERA", "1");
        m_sink = TestSupport::serviceVariable("STILLCAST_TEST_SINK").toStdString();
        if (m_sink.empty() || TestSupport::serviceVariable("PULSE_SERVER").isEmpty())
            m_failure = "STILLCAST_TEST_SINK or PULSE_SERVER is not set: run under scripts/test, "
                        "which starts the sound server";
    }
    void TearDown() override
    {
        if (m_recorder) {
            m_recorder->stopCaptureRuning();
            AVRecorderKitReleaseRecorder(m_recorder.get());
        }
    }

    // The shared recorder with its session streaming, as the camera manager leaves it.
    bool startCamera()
    {
        m_recorder = QZAVRecorderKit::getCameraRecorder();
        if (!m_recorder)
            return false;
        m_recorder->setCameraDevice(TestPatternCamera::device());
        m_recorder->startCaptureRuning();
        return true;
    }

    // A camera-only run as the recording session sets it up.
    bool startRecording(const QString &path, const std::optional<QList<AudioCaptureDevice>> &sound)
    {
        m_recorder->setIsShowAudioLevel(true);
        m_recorder->setDelegate(m_reports);
        m_recorder->setOutputVideoQuality(QStringLiteral("AVCaptureSessionPresetHigh"));
        m_recorder->setInputAudioDevices(sound);
        return m_recorder->startRecording_error(QUrl::fromLocalFile(path));
    }

    QList<AudioCaptureDevice> systemSound() const
    {
        const QString monitor = QString::fromStdString(m_sink + ".monitor");
        return { AudioCaptureDevice { monitor, monitor, true } };
    }

    QString pathOf(const QString &name) const { return m_folder.filePath(name); }

    std::string m_failure;
    std::string m_sink;
    QTemporaryDir m_folder;
    std::shared_ptr<RecorderReports> m_reports = std::make_shared<RecorderReports>();
    std::shared_ptr<QZCameraRecorder> m_recorder;
};

} // namespace

// The pattern and a tone come back from the file, left to right as the camera saw them; the
// preview beside it is a mirror image and the still is not.
TEST_F(QZCameraRecorderE2ETest, RecordsThePatternAndTheToneWithAMirroredPreview)
{
    ASSERT_TRUE(m_failure.empty()) << m_failure;
    ASSERT_TRUE(startCamera()) << "the test-pattern camera is listed and opens";
    const auto layer = m_recorder->getVideoPreviewLayerWithCameraRect(QRectF(0, 0, 320, 180));
    EXPECT_EQ(layer->videoGravity(), QStringLiteral("AVLayerVideoGravityResizeAspectFill"));
    EXPECT_EQ(layer->autoresizingMask(), 18);
    QImage preview;
    int previews = 0;
    layer->setPictureHandler([&](const QImage &picture) {
        preview = picture;
        ++previews;
    });
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return previews >= 3; }, 10s))
        << "previews come on the main queue while the session runs";

    const QString path = pathOf("camera.mp4");
    // 2 Mbit/s leaves the level to the picture rate (x264 allows for twice the rate's peaks)
    m_recorder->setOutputBitRate(2000000);
    ASSERT_TRUE(startRecording(path, systemSound()));
    ASSERT_TRUE(m_reports->waitForStatus(AVRecorderStatusStarted)) << m_reports->sequence();
    const std::string played = TonePlayback::playTone(m_sink, 1.5);
    ASSERT_TRUE(played.empty()) << played;

    std::mutex mutex;
    std::condition_variable answered;
    std::optional<QByteArray> still;
    m_recorder->getCameraScreenshot([&](const QByteArray &png) {
        std::lock_guard<std::mutex> lock(mutex);
        still = png;
        answered.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(answered.wait_for(lock, 10s, [&] { return still.has_value(); }));
    }
    const double duration = m_recorder->recordingDuration();
    m_recorder->stopRecording();
    ASSERT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();
    EXPECT_EQ(m_reports->sequence(), "start, status started (2), status stopping (4), finish");
    EXPECT_TRUE(m_reports->all().back().info.isEmpty());
    EXPECT_GT(duration, 1.4);
    EXPECT_EQ(m_recorder->cameraVideoSize(), QSize(640, 480));

    // the file: the pattern where the camera has it, and the tone
    const DecodedMedia left = decodeMedia(path, kLeftX, kBarY);
    ASSERT_TRUE(left.opened);
    EXPECT_EQ(left.width, TestPatternCamera::kWidth);
    // encoded for the camera's 30 fps: 640x480 at 30 is level 3.0, at 60 it would be 3.1
    EXPECT_EQ(left.level, 30);
    EXPECT_EQ(left.height, TestPatternCamera::kHeight);
    EXPECT_GT(left.frames.size(), size_t(30));
    EXPECT_GT(shareShowing(left, kFirstBar), 0.95) << "the first bar on the left: not mirrored";
    const DecodedMedia right = decodeMedia(path, kRightX, kBarY);
    EXPECT_GT(shareShowing(right, kLastBar), 0.95);
    ASSERT_TRUE(left.hasAudio);
    const size_t loud = firstLoudSample(left.firstChannel, 0.2f);
    ASSERT_LT(loud, left.firstChannel.size()) << "the tone reached the file";
    const double from = double(loud) / left.sampleRate + 0.05;
    EXPECT_NEAR(left.toneFrequency(from, from + 1.0), 440.0, 5.0);
    EXPECT_GT(toneAmplitude(left, 440.0, from, from + 1.0), 0.3);

    // the still as the file has it, the preview mirrored
    QImage stillImage;
    ASSERT_TRUE(stillImage.loadFromData(*still, "PNG"));
    ASSERT_EQ(stillImage.size(), QSize(640, 480));
    EXPECT_TRUE(shows(stillImage.pixel(kLeftX, kBarY), kFirstBar));
    EXPECT_TRUE(shows(stillImage.pixel(kRightX, kBarY), kLastBar));
    ASSERT_EQ(preview.size(), QSize(640, 480));
    EXPECT_TRUE(shows(preview.pixel(kLeftX, kBarY), kLastBar)) << "the preview is a mirror image";
    EXPECT_TRUE(shows(preview.pixel(kRightX, kBarY), kFirstBar));
    EXPECT_EQ(layer->currentPicture().size(), QSize(640, 480));
}

// A camera that goes away during a run: status 0 with the reason, and the file written so far
// finished, kept and playable.
TEST_F(QZCameraRecorderE2ETest, ACameraUnpluggedDuringARunKeepsThePlayableFile)
{
    ASSERT_TRUE(startCamera());
    LogCapture log;
    const QString path = pathOf("unplugged.mp4");
    ASSERT_TRUE(startRecording(path, std::nullopt));
    ASSERT_TRUE(m_reports->waitForStatus(AVRecorderStatusStarted)) << m_reports->sequence();
    ASSERT_TRUE(
        TestSupport::pumpUntil([&] { return m_recorder->recordingDuration() >= 1.0; }, 20s));

    TestPatternCamera::unplugForTesting();
    ASSERT_TRUE(m_reports->waitForStatus(AVRecorderStatusFailed)) << m_reports->sequence();
    AVRecorderErrorInfo reason;
    for (const auto &report : m_reports->all())
        if (report.kind == RecorderReports::Report::Status
            && report.status == AVRecorderStatusFailed)
            reason = report.info;
    EXPECT_TRUE(
        reason.value(AVRecorderErrorDomain).toString().contains(QStringLiteral("unplugged")))
        << reason.value(AVRecorderErrorDomain).toString().toStdString();
    ASSERT_TRUE(log.waitFor(QStringLiteral("before the failure is kept in")))
        << "the file is finished";

    m_recorder->stopRecording();
    const auto reports = m_reports->all();
    EXPECT_EQ(reports.back().status, AVRecorderStatusStopping);
    for (const auto &report : reports)
        EXPECT_NE(report.kind, RecorderReports::Report::Finish) << "a failed run reports no finish";

    ASSERT_TRUE(QFileInfo::exists(path));
    const DecodedMedia media = decodeMedia(path, kLeftX, kBarY);
    ASSERT_TRUE(media.opened) << "playable";
    EXPECT_GE(media.frames.size(), size_t(25));
    EXPECT_GE(media.videoDurationSeconds, 0.9);
    EXPECT_GT(shareShowing(media, kFirstBar), 0.95);

    // a new recorder on the camera, as the camera manager makes after a stop, works again
    m_recorder->stopCaptureRuning();
    AVRecorderKitReleaseRecorder(m_recorder.get());
    m_recorder.reset();
    ASSERT_TRUE(startCamera());
    EXPECT_TRUE(
        TestSupport::pumpUntil([&] { return m_recorder->capturedVideoFrameCount() >= 3; }, 10s));
}

// A sound source that goes away during a run is reported once; the run goes on with the
// picture, silence takes the sound's place, and the stop finishes a file that plays to its end.
TEST_F(QZCameraRecorderE2ETest, ASoundSourceThatGoesAwayLeavesThePictureRunningWithSilence)
{
    ASSERT_TRUE(m_failure.empty()) << m_failure;
    const std::string sink = "stillcast_camera_lost_" + std::to_string(getpid());
    int status = 0;
    const std::string module = SoundFeedTest::run("pactl load-module module-null-sink sink_name="
            + sink + " rate=48000 channels=2 norewinds=1 2>&1",
        &status);
    ASSERT_EQ(status, 0) << module;
    const QString monitor = QString::fromStdString(sink + ".monitor");
    ASSERT_TRUE(startCamera());
    const QString path = pathOf("sound-lost.mp4");
    ASSERT_TRUE(startRecording(path, QList<AudioCaptureDevice> { { monitor, monitor, true } }));
    ASSERT_TRUE(m_reports->waitForStatus(AVRecorderStatusStarted)) << m_reports->sequence();
    ASSERT_TRUE(
        TestSupport::pumpUntil([&] { return m_recorder->recordingDuration() >= 0.5; }, 20s));

    SoundFeedTest::run("pactl unload-module " + std::to_string(std::atoi(module.c_str())), &status);
    ASSERT_EQ(status, 0);
    const auto soundLost = [](const std::vector<RecorderReports::Report> &reports) {
        return std::count_if(reports.begin(), reports.end(),
            [](const auto &r) { return r.kind == RecorderReports::Report::SoundLost; });
    };
    ASSERT_TRUE(m_reports->waitFor([&](const auto &reports) { return soundLost(reports) > 0; }))
        << m_reports->sequence();
    const double atLoss = m_recorder->recordingDuration();
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return m_recorder->recordingDuration() >= atLoss + 1.5; }, 20s))
        << "the run stopped with its sound";
    m_recorder->stopRecording();
    ASSERT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();
    EXPECT_EQ(m_reports->count(AVRecorderStatusFailed), 0) << m_reports->sequence();
    EXPECT_EQ(soundLost(m_reports->all()), 1);

    const DecodedMedia media = decodeMedia(path, kLeftX, kBarY);
    ASSERT_TRUE(media.finished);
    EXPECT_EQ(media.decodeErrors, 0);
    ASSERT_TRUE(media.hasAudio);
    EXPECT_GE(media.videoDurationSeconds, atLoss + 1.4);
    EXPECT_GT(shareShowing(media, kFirstBar), 0.95);
    const double soundEnd
        = media.audioStartSeconds + double(media.firstChannel.size()) / media.sampleRate;
    EXPECT_NEAR(soundEnd, media.videoStartSeconds + media.videoDurationSeconds, 0.25);
}
