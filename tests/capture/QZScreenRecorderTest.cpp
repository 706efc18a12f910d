#include "capture/QZScreenRecorder.h"
#include "platform/MonotonicClock.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/capture/RecorderReports.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFps = 30;
constexpr qint64 kFrameUs = 1000000 / kFps;
constexpr int kAudioFrames = kRate / 50; // 20 ms buffers, as the sound server delivers them

struct Colour
{
    uint8_t y, u, v;
    const char *name;
};
// BT.601 limited range, as the writer's test uses them
const Colour kRed { 82, 90, 240, "red" };
const Colour kGreen { 145, 54, 34, "green" };
const Colour kBlue { 41, 240, 110, "blue" };

bool looksLike(const DecodedMedia::Frame &frame, const Colour &colour)
{
    return std::abs(frame.y - colour.y) <= 6 && std::abs(frame.u - colour.u) <= 6
        && std::abs(frame.v - colour.v) <= 6;
}

std::shared_ptr<QZAudioBuffer> toneBuffer(qint64 firstSample)
{
    auto audio = std::make_shared<QZAudioBuffer>();
    audio->sampleRate = kRate;
    audio->channelCount = kChannels;
    audio->frameCount = kAudioFrames;
    audio->samples.resize(size_t(kAudioFrames) * kChannels);
    for (int i = 0; i < kAudioFrames; ++i) {
        const float value
            = float(0.5 * std::sin(2 * M_PI * 440.0 * double(firstSample + i) / kRate));
        for (int c = 0; c < kChannels; ++c)
            audio->samples[size_t(i) * kChannels + c] = value;
    }
    return audio;
}

// A stretch of capture as the sources deliver it: pictures of one colour and 20 ms sound
// buffers from fromUs on, each kind in time order, the sound a little behind the pictures.
struct Stretch
{
    qint64 fromUs = 0;
    qint64 lengthUs = 1000000;
    Colour colour = kRed;
    bool withSound = true;
    bool withPictures = true;
};

class QZScreenRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        av_log_set_level(AV_LOG_WARNING);
        m_folder.setAutoRemove(!qEnvironmentVariableIsSet("STILLCAST_KEEP_TEST_FILES"));
    }

    // A recorder of a 161 x 121 point region at scale 1: the file is 160 x 120.
    std::shared_ptr<QZScreenRecorder> makeRecorder(bool withSound)
    {
        auto recorder = std::make_shared<QZScreenRecorder>();
        recorder->setRecordRect(ScreenRect(0, 0, 161, 121));
        recorder->setScaleFactor(1.0);
        recorder->setDelegate(m_reports);
        // faster than real time: every picture waits for the encoder
        recorder->setMaxQueuedVideoFramesForTesting(1 << 20);
        if (withSound)
            recorder->setInputAudioDevices(QList<AudioCaptureDevice> {
                { QStringLiteral("test_source"), QStringLiteral("Test"), false } });
        else
            recorder->setInputAudioDevices(std::nullopt);
        return recorder;
    }

    void feed(QZScreenRecorder &recorder, const Stretch &s)
    {
        const auto frame = std::make_shared<QZVideoFrame>(160, 120);
        frame->fill(s.colour.y, s.colour.u, s.colour.v);
        // sound is handed on 20 ms after its first sample was heard, pictures at once
        const qint64 soundDelayUs = 20000;
        qint64 video = 0, audio = 0;
        const qint64 endUs = s.fromUs + s.lengthUs;
        for (;;) {
            const qint64 videoUs = s.withPictures ? s.fromUs + video * 1000000 / kFps : endUs;
            const qint64 audioUs
                = s.withSound ? s.fromUs + audio * kAudioFrames * 1000000 / kRate : endUs;
            if (videoUs >= endUs && audioUs >= endUs)
                return;
            if (videoUs < endUs && videoUs <= audioUs + soundDelayUs) {
                recorder.handleSampleBufferForTesting(
                    QZSampleBuffer::videoBuffer(frame, videoUs, kFrameUs), true);
                ++video;
            } else {
                recorder.handleSampleBufferForTesting(
                    QZSampleBuffer::audioBuffer(toneBuffer(m_samplesFed), audioUs), false);
                m_samplesFed += kAudioFrames;
                ++audio;
            }
        }
    }

    QString pathOf(const QString &name) const { return m_folder.filePath(name); }
    static QUrl urlOf(const QString &path) { return QUrl::fromLocalFile(path); }

    QTemporaryDir m_folder;
    std::shared_ptr<RecorderReports> m_reports = std::make_shared<RecorderReports>();
    qint64 m_samplesFed = 0;
};

} // namespace

TEST(QZScreenRecorder, VideoSizeIsTheRegionTimesTheScaleTruncated)
{
    const struct
    {
        const char *name;
        double width, height, scale;
        int expectedWidth, expectedHeight;
    } kCases[] = {
        { "640 x 360 at scale 2", 640, 360, 2.0, 1280, 720 },
        { "a half point at scale 2", 100.5, 50, 2.0, 201, 100 },
        { "151.5 truncated", 101, 101, 1.5, 151, 151 },
        { "a product a hair below whole", 0.1, 0.7, 30, 3, 21 },
        { "scale 1", 1919.9, 1080, 1.0, 1919, 1080 },
        { "nothing", 0, 10, 2.0, 0, 20 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const QSize size = QZScreenRecorder::videoSizeForRecordRect(
            ScreenRect(7, 9, c.width, c.height), c.scale);
        EXPECT_EQ(size.width(), c.expectedWidth);
        EXPECT_EQ(size.height(), c.expectedHeight);
    }
}

TEST(QZScreenRecorder, NewRecorderHasTheDocumentedValues)
{
    auto recorder = std::make_shared<QZScreenRecorder>();
    EXPECT_EQ(recorder->outputFrameRate(), 30);
    EXPECT_TRUE(recorder->capturesCursor());
    EXPECT_EQ(recorder->screenDisplayId(), 0u);
    EXPECT_EQ(recorder->scaleFactor(), 1.0);
    EXPECT_EQ(recorder->recordRect(), ScreenRect());
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(recorder->isPaused());
    EXPECT_EQ(recorder->recordingDuration(), 0);
    EXPECT_EQ(recorder->firstSampleTimeUs(), 0);
    recorder->setCapturesCursor(false);
    EXPECT_FALSE(recorder->capturesCursor());
    // none is a run without sound; an empty list still counts as sound
    recorder->setInputAudioDevices(QList<AudioCaptureDevice> {});
    ASSERT_TRUE(recorder->inputAudioDevices().has_value());
    EXPECT_TRUE(recorder->inputAudioDevices()->isEmpty());
    recorder->setInputAudioDevices(std::nullopt);
    EXPECT_FALSE(recorder->inputAudioDevices().has_value());
}

TEST_F(QZScreenRecorderTest, RunWithSoundBeginsAtTheFirstSound)
{
    auto recorder = makeRecorder(true);
    const QString path = pathOf("sound.mp4");
    ASSERT_TRUE(recorder->startRecordingWithoutSourcesForTesting(urlOf(path)));
    const qint64 t0 = MonotonicClock::nowUs() - 10'000'000;

    // pictures before any sound never reach the file
    feed(*recorder, { t0, 500000, kBlue, false, true });
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(m_reports->all().empty()) << m_reports->sequence();
    // the first sound comes 20 ms after it was heard, behind the picture of that moment
    feed(*recorder, { t0 + 500000, 2000000, kRed, true, true });
    EXPECT_TRUE(recorder->isRecording());
    // the first picture after the first sound is the file's zero
    EXPECT_EQ(recorder->firstSampleTimeUs(), t0 + 500000 + kFrameUs);
    // counted from the end of the sound buffer that made the writer
    EXPECT_NEAR(recorder->recordingDuration(), 2.0 - 0.02, 0.001);

    recorder->stopRecording();
    EXPECT_FALSE(recorder->isRecording());
    ASSERT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();
    EXPECT_EQ(m_reports->sequence(), "start, status started (2), status stopping (4), finish");
    const auto reports = m_reports->all();
    EXPECT_EQ(reports[0].path, path);
    EXPECT_EQ(reports[3].path, path);
    EXPECT_TRUE(reports[3].info.isEmpty());
    for (const auto &report : reports)
        EXPECT_NE(report.thread, std::this_thread::get_id()); // from the queue and the writer
    recorder->stopRecording();
    EXPECT_EQ(m_reports->all().size(), 4u) << "a second stop reports nothing";

    const DecodedMedia media = decodeMedia(path);
    ASSERT_TRUE(media.opened);
    EXPECT_EQ(media.width, 160);
    EXPECT_EQ(media.height, 120);
    // one picture fed again and again: written at the start and at least every 0.2 s, the rest
    // left out
    EXPECT_NEAR(double(media.frames.size() + recorder->unchangedVideoFrameCount()), 59, 1);
    ASSERT_FALSE(media.frames.empty());
    for (const auto &frame : media.frames)
        ASSERT_TRUE(looksLike(frame, kRed)) << "a picture from before the first sound";
    ASSERT_TRUE(media.hasAudio);
    EXPECT_EQ(media.sampleRate, kRate);
    EXPECT_EQ(media.channelCount, kChannels);
    EXPECT_NEAR(media.audioStartSeconds, media.videoStartSeconds, 0.05);
    EXPECT_NEAR(media.toneFrequency(0.2, 1.8), 440, 5);
}

TEST_F(QZScreenRecorderTest, RunWithoutSoundBeginsAtTheFirstPictureAndHasNoSoundTrack)
{
    auto recorder = makeRecorder(false);
    const QString path = pathOf("silent.mp4");
    ASSERT_TRUE(recorder->startRecordingWithoutSourcesForTesting(urlOf(path)));
    const qint64 t0 = MonotonicClock::nowUs() - 10'000'000;
    feed(*recorder, { t0, 1500000, kGreen, false, true });
    EXPECT_EQ(recorder->firstSampleTimeUs(), t0);
    recorder->stopRecording();
    ASSERT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();
    EXPECT_EQ(m_reports->sequence(), "start, status started (2), status stopping (4), finish");

    const DecodedMedia media = decodeMedia(path);
    ASSERT_TRUE(media.opened);
    EXPECT_FALSE(media.hasAudio);
    EXPECT_NEAR(double(media.frames.size() + recorder->unchangedVideoFrameCount()), 45, 1);
    ASSERT_FALSE(media.frames.empty());
    EXPECT_TRUE(looksLike(media.frames.front(), kGreen));
    EXPECT_NEAR(media.videoDurationSeconds, 1.5, 0.001) << "the last picture ends the file";
}

// Two pauses, each resumed at once but after a long stretch without buffers: the file has
// neither hole, the stretches follow each other at their own times, and picture and sound stay
// together. Each stretch is one unchanged picture, so frames come at least every
// kMaxUnchangedUs.
TEST_F(QZScreenRecorderTest, PausesLeaveNoHoleAndAddUp)
{
    for (const bool withSound : { true, false }) {
        SCOPED_TRACE(withSound ? "with sound" : "without sound");
        m_reports = std::make_shared<RecorderReports>();
        auto recorder = makeRecorder(withSound);
        const QString path = pathOf(withSound ? "paused.mp4" : "paused-silent.mp4");
        ASSERT_TRUE(recorder->startRecordingWithoutSourcesForTesting(urlOf(path)));

        // 1 s red long ago, then a pause; 1 s green from the resume on; a second pause; 1 s blue
        const qint64 t0 = MonotonicClock::nowUs() - 30'000'000;
        if (withSound) // the writer is made before the first picture comes
            feed(*recorder, { t0 - 20000, 20000, kRed, true, false });
        feed(*recorder, { t0, 1000000, kRed, withSound, true });
        recorder->pauseRecording();
        EXPECT_TRUE(recorder->isPaused());
        // what was captured before the pause but is handled after it still counts
        const qint64 r1 = MonotonicClock::nowUs();
        recorder->resumeRecording();
        EXPECT_FALSE(recorder->isPaused());
        const qint64 greenUs = MonotonicClock::nowUs();
        ASSERT_GE(greenUs, r1);
        feed(*recorder, { greenUs, 1000000, kGreen, withSound, true });
        const double beforeSecondPause = recorder->recordingDuration();
        // the second pause comes after the green stretch's capture times
        std::this_thread::sleep_until(
            std::chrono::steady_clock::time_point(std::chrono::microseconds(greenUs + 1000000)));
        recorder->pauseRecording();
        recorder->pauseRecording(); // a second pause while paused changes nothing
        recorder->resumeRecording();
        const qint64 blueUs = MonotonicClock::nowUs() + 2'000'000; // a hole of over 2 s more
        feed(*recorder, { blueUs, 1000000, kBlue, withSound, true });
        // the duration grew by the blue second only
        EXPECT_NEAR(recorder->recordingDuration() - beforeSecondPause, 1.0, 0.05);
        recorder->stopRecording();
        ASSERT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();

        const DecodedMedia media = decodeMedia(path);
        ASSERT_TRUE(media.opened);
        ASSERT_EQ(media.hasAudio, withSound);
        EXPECT_NEAR(double(media.frames.size() + recorder->unchangedVideoFrameCount()), 90, 1);
        EXPECT_NEAR(media.durationSeconds, 3.0, 0.1);
        double worstStep = 0;
        for (size_t i = 1; i < media.frames.size(); ++i)
            worstStep = std::max(
                worstStep, media.frames[i].timeSeconds - media.frames[i - 1].timeSeconds);
        EXPECT_LE(worstStep, QZScreenRecorder::kMaxUnchangedUs / 1e6 + 0.002);
        // each colour from its stretch's first picture on, not from the next frame kept
        for (const double colourStart : { 1.0, 2.0 })
            EXPECT_TRUE(std::any_of(media.frames.begin(), media.frames.end(),
                [colourStart](const DecodedMedia::Frame &frame) {
                    return std::abs(frame.timeSeconds - colourStart) < 0.002;
                }))
                << "no frame at " << colourStart << " s";
        // each second shows its own colour: the stretches are neither lost nor moved
        const Colour kInOrder[] = { kRed, kGreen, kBlue };
        for (const auto &frame : media.frames) {
            const Colour &expected = kInOrder[std::min(2, int(frame.timeSeconds + 0.001))];
            ASSERT_TRUE(looksLike(frame, expected))
                << "at " << frame.timeSeconds << " s, expected " << expected.name << ", got "
                << frame.y << "/" << frame.u << "/" << frame.v;
        }
        if (withSound) {
            const double soundSeconds = double(media.firstChannel.size()) / media.sampleRate;
            const double pictureSeconds
                = media.frames.back().timeSeconds - media.frames.front().timeSeconds + 1.0 / kFps;
            EXPECT_NEAR(soundSeconds, pictureSeconds, 0.1);
            // the tone runs on across both seams
            EXPECT_NEAR(media.toneFrequency(0.5, 2.5), 440, 5);
        }
    }
}

// An unchanged picture (the grab hands the same frame on again) is not encoded: the frame before
// lasts until the next one kept, one is kept at least every kMaxUnchangedUs, a change shows at
// its own time, and the stop writes the last pictures, so the file is as long as the run. A
// still screen from the start with sound beside it: the first picture reaches the file before
// ten seconds of sound do, which the muxer needs to start the picture at all, and what a kill
// would leave before the stop trails the screen by under a second.
TEST_F(QZScreenRecorderTest, UnchangedPicturesAreLeftOutAndTheFileKeepsItsLength)
{
    const struct
    {
        const char *name;
        bool withSound;
        int redSeconds;
        bool checksWhatAKillLeaves;
    } kCases[] = {
        { "without sound", false, 3, false },
        { "with sound", true, 3, false },
        { "twelve still seconds with sound", true, 12, true },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        m_reports = std::make_shared<RecorderReports>();
        auto recorder = makeRecorder(c.withSound);
        const QString path = pathOf(QString::fromUtf8(c.name) + QStringLiteral(".mp4"));
        ASSERT_TRUE(recorder->startRecordingWithoutSourcesForTesting(urlOf(path)));
        const qint64 t0 = MonotonicClock::nowUs() - 30'000'000;
        if (c.withSound) // the writer is made before the first picture comes
            feed(*recorder, { t0 - 20000, 20000, kRed, true, false });
        // red seconds of one red picture, then 1 s of one blue picture
        const qint64 blueUs = t0 + c.redSeconds * 1'000'000;
        feed(*recorder, { t0, blueUs - t0, kRed, c.withSound, true });
        feed(*recorder, { blueUs, 1'000'000, kBlue, c.withSound, true });
        const double runSeconds = c.redSeconds + 1.0;
        if (c.checksWhatAKillLeaves) {
            // once the writer has taken all it was given, the fragments on the disk show all
            // but the last second, picture and sound; an encoder holding pictures back never
            // gets there
            const QString killed = pathOf(QStringLiteral("killed.mp4"));
            DecodedMedia onDisk;
            const auto caughtUp = [&] {
                QFile::remove(killed);
                if (!QFile::copy(path, killed))
                    return false;
                onDisk = decodeMedia(killed);
                return !onDisk.frames.empty() && onDisk.sampleRate > 0
                    && onDisk.frames.back().timeSeconds >= runSeconds - 1.0
                    && double(onDisk.firstChannel.size()) / onDisk.sampleRate >= runSeconds - 1.0;
            };
            EXPECT_TRUE(TestSupport::pumpUntil(caughtUp, std::chrono::seconds(20)))
                << "the last picture on the disk is at "
                << (onDisk.frames.empty() ? -1.0 : onDisk.frames.back().timeSeconds) << " s";
            EXPECT_EQ(onDisk.decodeErrors, 0);
        }
        const double duration = recorder->recordingDuration();
        recorder->stopRecording();
        ASSERT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();

        const DecodedMedia media = decodeMedia(path);
        ASSERT_TRUE(media.finished);
        EXPECT_EQ(media.decodeErrors, 0);
        // the picture times kept: one every kMaxUnchangedUs, the first blue one, the last two
        std::vector<double> times;
        for (const auto &frame : media.frames)
            times.push_back(std::round(frame.timeSeconds * kFps));
        const int every = int(QZScreenRecorder::kMaxUnchangedUs * kFps / 1000000);
        const int red = c.redSeconds * kFps;
        const int pictures = red + kFps;
        std::vector<double> expected;
        for (int kept = 0; kept < red; kept += every)
            expected.push_back(kept);
        for (int kept = red; kept < pictures - 2; kept += every)
            expected.push_back(kept);
        expected.insert(expected.end(), { double(pictures - 2), double(pictures - 1) });
        EXPECT_EQ(times, expected);
        EXPECT_EQ(recorder->unchangedVideoFrameCount(), pictures - qint64(media.frames.size()));
        const double blueSeconds = c.redSeconds;
        for (const auto &frame : media.frames) {
            const Colour &expected = frame.timeSeconds < blueSeconds - 0.001 ? kRed : kBlue;
            EXPECT_TRUE(looksLike(frame, expected)) << "at " << frame.timeSeconds << " s";
        }
        // the blue picture at the moment it was taken
        const auto firstBlue = std::find_if(media.frames.begin(), media.frames.end(),
            [](const DecodedMedia::Frame &frame) { return looksLike(frame, kBlue); });
        ASSERT_NE(firstBlue, media.frames.end());
        EXPECT_NEAR(firstBlue->timeSeconds, blueSeconds, 0.001);
        // as long as the run: up to the end of the last picture
        EXPECT_NEAR(media.videoStartSeconds, 0, 0.001);
        EXPECT_NEAR(media.videoStartSeconds + media.videoDurationSeconds, runSeconds, 0.002);
        // from the end of the first buffer written: a sound buffer ending at the first picture
        EXPECT_NEAR(duration, c.withSound ? runSeconds : runSeconds - 1.0 / kFps,
            c.withSound ? 0.03 : 0.001);
        if (c.withSound) {
            EXPECT_NEAR(media.audioStartSeconds, media.videoStartSeconds, 0.001);
            const double soundSeconds = double(media.firstChannel.size()) / media.sampleRate;
            EXPECT_NEAR(soundSeconds, runSeconds, 0.05);
            EXPECT_NEAR(media.toneFrequency(0.5, runSeconds - 0.5), 440, 5);
        }
    }
}

// Wherever the stop falls (just after a frame kept for a still screen, just after a change that
// ends a still stretch, in a short stretch), the file ends where its last picture ends.
TEST_F(QZScreenRecorderTest, FileEndsWithTheLastPictureWhereverTheStopFalls)
{
    const struct
    {
        int redPictures;
        int bluePictures;
    } kCases[] = { { 4, 0 }, { 29, 0 }, { 30, 0 }, { 31, 0 }, { 32, 0 }, { 33, 0 }, { 34, 0 },
        { 45, 0 }, { 40, 1 }, { 40, 2 }, { 40, 3 }, { 40, 4 }, { 40, 6 }, { 5, 1 }, { 58, 0 },
        { 59, 0 }, { 60, 0 }, { 61, 0 }, { 62, 0 }, { 70, 1 }, { 70, 2 }, { 70, 3 }, { 35, 1 } };
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.redPictures << " red, " << c.bluePictures << " blue");
        m_reports = std::make_shared<RecorderReports>();
        auto recorder = makeRecorder(false);
        const QString path
            = pathOf(QStringLiteral("end-%1-%2.mp4").arg(c.redPictures).arg(c.bluePictures));
        ASSERT_TRUE(recorder->startRecordingWithoutSourcesForTesting(urlOf(path)));
        const qint64 t0 = MonotonicClock::nowUs() - 30'000'000;
        feed(*recorder, { t0, c.redPictures * kFrameUs, kRed, false, true });
        if (c.bluePictures > 0)
            feed(*recorder,
                { t0 + c.redPictures * kFrameUs, c.bluePictures * kFrameUs, kBlue, false, true });
        recorder->stopRecording();
        ASSERT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();

        const DecodedMedia media = decodeMedia(path);
        ASSERT_TRUE(media.finished);
        ASSERT_FALSE(media.frames.empty());
        const int pictures = c.redPictures + c.bluePictures;
        EXPECT_NEAR(media.frames.back().timeSeconds, double(pictures - 1) * kFrameUs / 1e6, 0.001);
        EXPECT_NEAR(media.videoDurationSeconds, double(pictures) * kFrameUs / 1e6, 0.001);
        EXPECT_NEAR(media.durationSeconds, double(pictures) * kFrameUs / 1e6, 0.002);
    }
}

// A pause whose gap has nothing before it to be measured from adds no offset: the first
// picture keeps its own time.
TEST_F(QZScreenRecorderTest, PauseBeforeAnyPictureAddsNoOffset)
{
    auto recorder = makeRecorder(false);
    ASSERT_TRUE(recorder->startRecordingWithoutSourcesForTesting(urlOf(pathOf("early.mp4"))));
    recorder->pauseRecording();
    recorder->resumeRecording();
    const qint64 fromUs = MonotonicClock::nowUs();
    feed(*recorder, { fromUs, 300000, kRed, false, true });
    EXPECT_EQ(recorder->firstSampleTimeUs(), fromUs);
    recorder->stopRecording();
    ASSERT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();
}

TEST_F(QZScreenRecorderTest, StopWithoutAFileReportsAsDescribed)
{
    const struct
    {
        const char *name;
        bool feedSound;
        std::string expected;
        bool noWritterError;
    } kCases[] = {
        { "before any buffer", false, "status stopping (4), finish", true },
        // the writer exists but no picture started its file
        { "after sound before any picture", true, "status stopping (4)", false },
    };
    int row = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        m_reports = std::make_shared<RecorderReports>();
        auto recorder = makeRecorder(true);
        const QString path = pathOf(QStringLiteral("nothing%1.mp4").arg(row++));
        ASSERT_TRUE(recorder->startRecordingWithoutSourcesForTesting(urlOf(path)));
        if (c.feedSound)
            feed(*recorder, { MonotonicClock::nowUs() - 1'000'000, 200000, kRed, true, false });
        recorder->stopRecording();
        // the writer never started, so no worker exists that could report later
        EXPECT_EQ(m_reports->sequence(), c.expected);
        if (c.noWritterError) {
            const auto reports = m_reports->all();
            ASSERT_EQ(reports.size(), 2u);
            EXPECT_EQ(reports[1].path, path);
            EXPECT_EQ(reports[1].info,
                (AVRecorderErrorInfo {
                    { QStringLiteral("error"), QStringLiteral("找到不相应的AVWritter") } }));
        }
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_FALSE(recorder->isRecording());
    }
}

TEST_F(QZScreenRecorderTest, UnwritableFolderIsReportedAndNothingIsFinished)
{
    // a folder that is a file: nothing can be made inside it, not even by root
    QFile blocker(pathOf("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = pathOf("not-a-folder/x.mp4");
    auto recorder = makeRecorder(true);
    ASSERT_TRUE(recorder->startRecordingWithoutSourcesForTesting(urlOf(path)));
    feed(*recorder, { MonotonicClock::nowUs() - 2'000'000, 500000, kRed, true, true });
    EXPECT_GE(m_reports->count(AVRecorderStatusFailed), 1) << m_reports->sequence();
    EXPECT_EQ(m_reports->count(AVRecorderStatusStarted), 0) << m_reports->sequence();
    for (const auto &report : m_reports->all()) {
        EXPECT_EQ(report.info.value(QStringLiteral("NSFilePath")).toString(), path);
        EXPECT_FALSE(
            report.info.value(QStringLiteral("NSLocalizedDescription")).toString().isEmpty());
    }
    const size_t failures = m_reports->all().size();
    recorder->stopRecording();
    // a failed writer finishes nothing: status 4 alone
    const auto reports = m_reports->all();
    ASSERT_EQ(reports.size(), failures + 1) << m_reports->sequence();
    EXPECT_EQ(reports.back().kind, RecorderReports::Report::Status);
    EXPECT_EQ(reports.back().status, AVRecorderStatusStopping);
    EXPECT_FALSE(QFileInfo::exists(path));
}
