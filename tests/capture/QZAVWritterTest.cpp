/*
 * Sends synthetic pictures and tones through the real writer into a temporary folder, then decodes
 * the file and compares. Samples carry microsecond times: the first picture opens the file and
 * sets its zero, and sound that ends before it is dropped. Encoding runs on a worker behind a
 * bounded queue that drops pictures when full, so tests that need each picture raise the bound or
 * wait for the worker after each write. The finish callback comes from that worker and lands in a
 * FinishReport for the test to wait on. A writer that failed or never started makes no callback.
 */
#include "capture/QZAVVideoWritter.h"
#include "platform/SystemLog.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using TestSupport::FileSizeLimit;

namespace {

using namespace std::chrono_literals;

// an arbitrary moment on the monotonic clock: the file's zero is its first video sample
constexpr qint64 kStartUs = 5'000'000'000;
// Video bits per second, passed as the factory's last required argument, which its name calls
// sampleBit.
constexpr qint32 kBitRate = 4'000'000;

// Values are kept as Y, U and V because the decoded pictures are compared in the same form, with
// no conversion to add rounding errors.
struct Colour
{
    uint8_t y, u, v;
};
// one colour for each second of a recording: red, green, blue in BT.601 limited range
const Colour kColours[] = { { 82, 90, 240 }, { 145, 54, 34 }, { 41, 240, 110 } };

std::shared_ptr<QZVideoFrame> solidFrame(int width, int height, Colour colour)
{
    auto frame = std::make_shared<QZVideoFrame>(width, height);
    frame->fill(colour.y, colour.u, colour.v);
    return frame;
}

// Grain around grey: detail that takes all the bits it is given, yet fits a usual rate.
std::shared_ptr<QZVideoFrame> noiseFrame(
    int width, int height, std::mt19937 &random, int spread = 256)
{
    auto frame = std::make_shared<QZVideoFrame>(width, height);
    // Each plane is walked by its own size and stride, since planes can differ in size and rows
    // can be padded. The values centre on 128: a spread of 24 gives 116 to 139, and the default of
    // 256 gives the full 0 to 255.
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < frame->planeHeight(plane); ++row)
            for (int x = 0; x < frame->planeWidth(plane); ++x)
                frame->data(plane)[row * frame->stride(plane) + x]
                    = uint8_t(128 - spread / 2 + int(random() % unsigned(spread)));
    return frame;
}

// Makes a sine at half of full scale, the same in each channel. The phase comes from firstSample,
// so buffers made one after another join without a jump: at 48 kHz the second 10 ms buffer passes
// 480 and starts at t = 0.01 s.
std::shared_ptr<QZAudioBuffer> tone(
    int rate, int channels, int frames, qint64 firstSample, double frequency)
{
    auto audio = std::make_shared<QZAudioBuffer>();
    audio->sampleRate = rate;
    audio->channelCount = channels;
    audio->frameCount = frames;
    // Samples are interleaved: frame i of channel c sits at i * channels + c.
    audio->samples.resize(size_t(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double t = double(firstSample + i) / rate;
        const float value = float(0.5 * std::sin(2 * M_PI * frequency * t));
        for (int c = 0; c < channels; ++c)
            audio->samples[size_t(i) * channels + c] = value;
    }
    return audio;
}

// Describes one run for feed. The default of three seconds shows each of the three colours once.
struct Feed
{
    int width = 640;
    int height = 360;
    // A rate of 0 makes feed send pictures only.
    int rate = 48000;
    int channels = 2;
    double seconds = 3;
    int framesPerSecond = 30;
    double toneHz = 440;
};

// Counts pictures and sound buffers together. A sample the writer drops on purpose still answers
// OK and so counts as ok.
struct Results
{
    int ok = 0;
    int failed = 0; // 1 or 2
};

// Video frames and 10 ms sound buffers in time order, as a recorder hands them on.
Results feed(QZAVWritter &writter, const Feed &f, qint64 startUs = kStartUs)
{
    Results results;
    // faster than real time, so the encoder keeps every frame only with room to queue them all
    writter.setMaxQueuedVideoFramesForTesting(1 << 20);
    // The end is exclusive: three seconds at 30 pictures a second gives indexes 0 to 89, the last
    // at 2,966,666 microseconds.
    const qint64 endUs = startUs + qint64(f.seconds * 1e6);
    // A hundredth of the rate is 10 ms: 480 frames at 48 kHz and 441 at 44.1 kHz.
    const int audioFrames = f.rate / 100;
    qint64 videoIndex = 0;
    qint64 audioSample = 0;
    std::vector<std::shared_ptr<QZVideoFrame>> colours;
    for (const Colour &colour : kColours)
        colours.push_back(solidFrame(f.width, f.height, colour));
    for (;;) {
        // Times are worked out from the index rather than added up, so rounding does not build up.
        // Picture 30 falls at exactly 1,000,000 microseconds, where adding 33,333 thirty times
        // would give 999,990.
        const qint64 videoUs = startUs + videoIndex * 1000000 / f.framesPerSecond;
        const qint64 audioUs = f.rate > 0 ? startUs + audioSample * 1000000 / f.rate : endUs;
        // Both streams must have reached the end. One that gets there first has the later time, so
        // the branch below keeps choosing the other until it is done too.
        if (videoUs >= endUs && audioUs >= endUs)
            break;
        QZAVWritterResult result;
        // A tie goes to the picture. Both streams begin at startUs, so sound sent first would
        // arrive before the file is open and be dropped.
        if (videoUs <= audioUs) {
            // Whole seconds choose the colour: picture 45 at 30 a second gives 45 / 30 = 1, which
            // is green. The remainder starts the colours over in longer runs.
            const auto &frame = colours[size_t(videoIndex / f.framesPerSecond) % colours.size()];
            result = writter.writeWithSampleBuffer_isVideo(
                QZSampleBuffer::videoBuffer(frame, videoUs, 1000000 / f.framesPerSecond), true);
            ++videoIndex;
        } else {
            result = writter.writeWithSampleBuffer_isVideo(
                QZSampleBuffer::audioBuffer(
                    tone(f.rate, f.channels, audioFrames, audioSample, f.toneHz), audioUs),
                false);
            audioSample += audioFrames;
        }
        (result == QZAVWritterResultOK ? results.ok : results.failed)++;
    }
    return results;
}

// What the finish callback reported, shared with the worker that calls it.
struct FinishReport
{
    // The callback fills the fields below under this lock and waitForCall reads calls under it, so
    // once the wait has succeeded the test sees what the worker wrote.
    std::mutex mutex;
    std::condition_variable called;
    // A number rather than a flag, so that a second callback would show.
    int calls = 0;
    bool success = false;
    AVRecorderErrorInfo info;
    std::thread::id thread;

    // Answers false when no callback comes in time, so a lost one fails the test instead of
    // hanging it. The predicate covers a callback made before the wait began as well as spurious
    // wake-ups.
    bool waitForCall(std::chrono::seconds timeout = 30s)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return called.wait_for(lock, timeout, [this] { return calls > 0; });
    }
    int callCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

// The callback holds its own reference to the report, which keeps the report alive for as long as
// the writer holds the callback.
QZAVWritter::FinishBlock reportTo(const std::shared_ptr<FinishReport> &report)
{
    return [report](bool success, const AVRecorderErrorInfo &info) {
        std::lock_guard<std::mutex> lock(report->mutex);
        ++report->calls;
        report->success = success;
        report->info = info;
        report->thread = std::this_thread::get_id();
        report->called.notify_all();
    };
}

// Fixes the bit rate and leaves the frame rate at the factory's default. Zero channels with a rate
// of zero ask for a file without sound.
std::unique_ptr<QZAVVideoWritter> makeWritter(
    const QString &path, qint64 width, qint64 height, int channels, double rate)
{
    return QZAVVideoWritter::
        initWithOutputFilePath_resolutionWidth_resolutionHeight_audioChannel_sampleRate_sampleBit(
            path, width, height, channels, rate, kBitRate);
}

// The answer tells only that the callback came; whether the file was finished well is in
// report->success. Not for writers that failed or never started, as the wait would run its full 30
// seconds.
bool finishAndWait(QZAVWritter &writter, const std::shared_ptr<FinishReport> &report)
{
    writter.stopWritingWithFinishWrittingWithBlock(reportTo(report));
    return report->waitForCall();
}

// Each test gets its own temporary folder, so equal file names in different tests do not meet.
class QZAVWritterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        av_log_set_level(AV_LOG_WARNING); // x264's statistics would bury the test's output
        // STILLCAST_KEEP_TEST_FILES=1 keeps the files for a look with ffprobe
        m_folder.setAutoRemove(!qEnvironmentVariableIsSet("STILLCAST_KEEP_TEST_FILES"));
    }

    // Only joins the names and creates nothing, which the case with a missing folder depends on.
    QString pathOf(const QString &name) const { return m_folder.filePath(name); }
    QTemporaryDir m_folder;
};

TEST_F(QZAVWritterTest, PictureAndToneDecodeBackAsWritten)
{
    // The sizes come back even, because 4:2:0 chroma covers two pixels in each direction: 321 by
    // 241 becomes 320 by 240.
    const struct
    {
        const char *name;
        int width, height, rate, channels;
        int expectedWidth, expectedHeight, expectedRate;
    } kCases[] = {
        { "stereo 48 kHz", 640, 360, 48000, 2, 640, 360, 48000 },
        { "odd size, mono 44.1 kHz", 321, 241, 44100, 1, 320, 240, 44100 },
        { "six channels at 96 kHz", 320, 240, 96000, 6, 320, 240, 96000 },
        // beyond what AAC takes: resampled to its nearest rate
        { "stereo 192 kHz", 320, 240, 192000, 2, 320, 240, 96000 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const QString path = pathOf(QString::fromUtf8(c.name) + ".mp4");
        auto writter = makeWritter(path, c.width, c.height, c.channels, c.rate);
        // Settings the encoders refuse show up here, before any sample is written.
        ASSERT_TRUE(writter->writterError().domain.isEmpty());
        Feed f;
        f.width = c.width;
        f.height = c.height;
        f.rate = c.rate;
        f.channels = c.channels;
        const Results results = feed(*writter, f);
        EXPECT_EQ(results.failed, 0);
        EXPECT_TRUE(writter->isRecording());
        auto report = std::make_shared<FinishReport>();
        ASSERT_TRUE(finishAndWait(*writter, report));
        EXPECT_TRUE(report->success);
        EXPECT_TRUE(report->info.isEmpty());
        EXPECT_NE(report->thread, std::this_thread::get_id()); // the worker calls back
        EXPECT_FALSE(writter->isRecording());
        EXPECT_EQ(writter->outputFilePath(), path);

        const DecodedMedia media = decodeMedia(path);
        ASSERT_TRUE(media.opened);
        ASSERT_TRUE(media.hasVideo);
        EXPECT_EQ(media.videoCodec, "h264");
        EXPECT_EQ(media.pixelFormat, "yuv420p");
        EXPECT_EQ(media.profile, 100); // FF_PROFILE_H264_HIGH
        EXPECT_EQ(media.width, c.expectedWidth);
        EXPECT_EQ(media.height, c.expectedHeight);
        // Three seconds at 30 pictures a second make 90, with one picture of leeway.
        EXPECT_NEAR(double(media.frames.size()), 90, 1);
        EXPECT_NEAR(media.videoDurationSeconds, 3.0, 1.0 / 30);
        EXPECT_NEAR(media.durationSeconds, 3.0, 0.05);
        ASSERT_FALSE(media.frames.empty());
        EXPECT_NEAR(media.frames.front().timeSeconds, 0, 0.001); // the time line starts at 0
        // the middle frame of each second shows that second's colour
        for (int second = 0; second < 3; ++second) {
            SCOPED_TRACE(second);
            // The indexes are 15, 45 and 75, each half a second away from a change of colour. The
            // minimum keeps the index inside the list when fewer pictures were decoded.
            const auto &frame
                = media.frames[std::min<size_t>(second * 30 + 15, media.frames.size() - 1)];
            // Lossy coding shifts flat colours a little, so three steps either way are allowed.
            EXPECT_NEAR(frame.y, kColours[second].y, 3);
            EXPECT_NEAR(frame.u, kColours[second].u, 3);
            EXPECT_NEAR(frame.v, kColours[second].v, 3);
        }

        ASSERT_TRUE(media.hasAudio);
        EXPECT_EQ(media.audioCodec, "aac");
        EXPECT_EQ(media.sampleRate, c.expectedRate);
        EXPECT_EQ(media.channelCount, c.channels);
        // The same 128 kbit/s is expected whatever the channel count or rate.
        EXPECT_NEAR(double(media.audioBitRate), 128000, 128000 * 0.1);
        // One channel's samples divided by the file's own rate give seconds. The 192 kHz case is
        // thus divided by 96000, and a resampler that kept the old sample count would come out at
        // 6 seconds.
        EXPECT_NEAR(double(media.firstChannel.size()) / c.expectedRate, 3.0, 0.05);
        // The window leaves out the first and last 0.2 s, where coding can disturb the tone.
        EXPECT_NEAR(media.toneFrequency(0.2, 2.8), 440, 3);
        EXPECT_NEAR(media.audioStartSeconds, media.videoStartSeconds, 0.05);
    }
}

TEST_F(QZAVWritterTest, VideoKeepsToTheBitRateGiven)
{
    // grain needs every bit it is given, so the file's rate shows the encoder's setting
    const struct
    {
        qint32 bitsPerSecond;
        int framesPerSecond;
    } kCases[] = { { 1'000'000, 30 }, { 4'000'000, 30 }, { 2'000'000, 60 } };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.bitsPerSecond);
        SCOPED_TRACE(c.framesPerSecond);
        const QString path
            = pathOf(QStringLiteral("grain-%1-%2.mp4").arg(c.bitsPerSecond).arg(c.framesPerSecond));
        // Calls the factory directly, because makeWritter passes neither a bit rate of choice nor
        // a frame rate.
        auto writter = QZAVVideoWritter::
            initWithOutputFilePath_resolutionWidth_resolutionHeight_audioChannel_sampleRate_sampleBit(
                path, 320, 240, 0, 0, c.bitsPerSecond, c.framesPerSecond);
        // A fixed seed gives the same grain on each run, and so a comparable file size.
        std::mt19937 random(7);
        const int frames = 3 * c.framesPerSecond;
        const qint64 intervalUs = 1000000 / c.framesPerSecond;
        for (int i = 0; i < frames; ++i) {
            writter->writeWithSampleBuffer_isVideo(
                QZSampleBuffer::videoBuffer(
                    noiseFrame(320, 240, random, 24), kStartUs + i * intervalUs, intervalUs),
                true);
            // the test needs every frame, so it waits for the encoder (a recorder would not)
            std::promise<void> taken;
            // This job is queued after the picture just written, so when it sets the promise the
            // worker has got past that picture and the queue has room again.
            writter->runOnWorkerForTesting([&taken] { taken.set_value(); });
            taken.get_future().wait();
        }
        auto report = std::make_shared<FinishReport>();
        ASSERT_TRUE(finishAndWait(*writter, report));
        const DecodedMedia media = decodeMedia(path);
        ASSERT_TRUE(media.hasVideo);
        EXPECT_FALSE(media.hasAudio);
        // The exact count shows that no picture was dropped, which would otherwise pull the
        // measured rate down.
        EXPECT_EQ(media.frames.size(), size_t(frames));
        EXPECT_NEAR(media.videoDurationSeconds, 3.0, 1.0 / c.framesPerSecond);
        // Bytes become bits over the length of the video: 1,500,000 bytes in 3 seconds are
        // 4,000,000 bits per second.
        const double bitsPerSecond = media.videoBytes * 8.0 / media.videoDurationSeconds;
        // Rate control has only three seconds to settle, so 35 percent either way is accepted. For
        // 2 Mbit/s that is 1.3 to 2.7, which still excludes the other two settings.
        EXPECT_NEAR(bitsPerSecond, c.bitsPerSecond, c.bitsPerSecond * 0.35);
    }
}

// The run's frame rate reaches the encoder: the level written into the file is the one a
// 1080p picture at that rate needs, and an unknown rate is taken as 60.
TEST_F(QZAVWritterTest, LevelFollowsTheFrameRate)
{
    // Levels are stored times ten, so 40 is 4.0 and 42 is 4.2. A 1080p picture has 120 * 68 = 8160
    // macroblocks: 30 a second make 244,800, which fits level 4.0, while 60 make 489,600 and need
    // 4.2. Zero, negative and absurdly high rates count as unknown.
    const struct
    {
        int framesPerSecond;
        int level;
    } kCases[] = { { 24, 40 }, { 30, 40 }, { 60, 42 }, { 0, 42 }, { -5, 42 }, { 100000, 42 } };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.framesPerSecond);
        const QString path = pathOf(QStringLiteral("level-%1.mp4").arg(c.framesPerSecond));
        auto writter = QZAVVideoWritter::
            initWithOutputFilePath_resolutionWidth_resolutionHeight_audioChannel_sampleRate_sampleBit(
                path, 1920, 1080, 0, 0, kBitRate, c.framesPerSecond);
        ASSERT_TRUE(writter->writterError().domain.isEmpty());
        // The clamp keeps the division valid for the odd rates: 0 and -5 become 1, and 100000
        // becomes 60 with an interval of 16,666.
        const qint64 intervalUs = 1000000 / std::clamp(c.framesPerSecond, 1, 60);
        // Three pictures are enough, since the level is part of the stream's parameters and does
        // not depend on its length.
        for (int i = 0; i < 3; ++i)
            writter->writeWithSampleBuffer_isVideo(
                QZSampleBuffer::videoBuffer(
                    solidFrame(1920, 1080, kColours[0]), kStartUs + i * intervalUs, intervalUs),
                true);
        auto report = std::make_shared<FinishReport>();
        ASSERT_TRUE(finishAndWait(*writter, report));
        const DecodedMedia media = decodeMedia(path);
        ASSERT_TRUE(media.hasVideo);
        EXPECT_EQ(media.level, c.level);
    }
}

TEST_F(QZAVWritterTest, AudioBeforeFirstVideoIsDropped)
{
    const QString path = pathOf("late-picture.mp4");
    auto writter = makeWritter(path, 320, 240, 2, 48000);
    // one second of an 880 Hz tone before any picture
    for (int i = 0; i < 100; ++i) {
        // Each buffer holds 480 frames, or 10 ms, so the hundredth ends at kStartUs + 1,000,000,
        // exactly where the first picture comes.
        const auto result = writter->writeWithSampleBuffer_isVideo(
            QZSampleBuffer::audioBuffer(tone(48000, 2, 480, i * 480, 880), kStartUs + i * 10000),
            false);
        // Dropping early sound is normal running, so the caller is not told of a failure.
        EXPECT_EQ(result, QZAVWritterResultOK);
    }
    EXPECT_FALSE(writter->isRecording());
    EXPECT_FALSE(QFileInfo::exists(path)); // the file is opened by the first picture
    Feed f;
    f.width = 320;
    f.height = 240;
    f.seconds = 1;
    feed(*writter, f, kStartUs + 1'000'000);
    auto report = std::make_shared<FinishReport>();
    ASSERT_TRUE(finishAndWait(*writter, report));

    const DecodedMedia media = decodeMedia(path);
    ASSERT_TRUE(media.hasAudio);
    // Had the early tone been kept, this would come to two seconds.
    EXPECT_NEAR(double(media.firstChannel.size()) / 48000, 1.0, 0.05);
    EXPECT_NEAR(media.audioStartSeconds, media.videoStartSeconds, 0.05);
    EXPECT_NEAR(media.toneFrequency(0.0, 0.9), 440, 3); // none of the early 880 Hz
}

TEST_F(QZAVWritterTest, SoundStartingBeforeThePictureIsCutAtIt)
{
    const QString path = pathOf("straddle.mp4");
    auto writter = makeWritter(path, 320, 240, 1, 48000);
    // The picture goes first so that the file's zero is already set when the earlier sound
    // arrives.
    writter->writeWithSampleBuffer_isVideo(
        QZSampleBuffer::videoBuffer(solidFrame(320, 240, kColours[0]), kStartUs, 33333), true);
    // a 100 ms buffer that began 60 ms before the picture, handed on just after it
    writter->writeWithSampleBuffer_isVideo(
        QZSampleBuffer::audioBuffer(tone(48000, 1, 4800, 0, 440), kStartUs - 60000), false);
    Feed f;
    f.width = 320;
    f.height = 240;
    f.channels = 1;
    f.seconds = 1;
    // The early buffer runs from -60 to +40 ms, so starting the feed at 40 ms lets its sound
    // follow on without a hole or an overlap.
    feed(*writter, f, kStartUs + 40000);
    auto report = std::make_shared<FinishReport>();
    ASSERT_TRUE(finishAndWait(*writter, report));
    const DecodedMedia media = decodeMedia(path);
    ASSERT_TRUE(media.hasAudio);
    EXPECT_NEAR(media.audioStartSeconds, media.videoStartSeconds, 0.01);
    // 40 ms kept of the early buffer, then one second: the picture's time line throughout
    EXPECT_NEAR(double(media.firstChannel.size()) / 48000, 1.04, 0.03);
}

TEST_F(QZAVWritterTest, SoundKeepsInStepAcrossGapsAndOverlaps)
{
    // One second of tone, then a second one stamped to start at secondStartMs: a hole becomes
    // silence and an overlap is cut, so later sound stays with its picture; small jitter is
    // taken as it comes.
    const struct
    {
        const char *name;
        int secondStartMs;
        double expectedSeconds;
        bool silenceAt1100Ms;
    } kCases[] = {
        { "hole of 500 ms", 1500, 2.5, true },
        { "overlap of 100 ms", 900, 1.9, false },
        { "jitter of 10 ms", 1010, 2.0, false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const QString path = pathOf(QString::fromUtf8(c.name) + ".mp4");
        auto writter = makeWritter(path, 320, 240, 1, 48000);
        // Pictures are pushed below without waiting for the encoder, so the queue needs room for
        // them.
        writter->setMaxQueuedVideoFramesForTesting(1 << 20);
        ASSERT_EQ(
            writter->writeWithSampleBuffer_isVideo(
                QZSampleBuffer::videoBuffer(solidFrame(320, 240, kColours[0]), kStartUs, 0), true),
            QZAVWritterResultOK);
        // With starts of 1500 and 900 ms the second part ends at 2.5 and 1.9 s, the lengths
        // expected. At 1010 ms the 10 ms shift is ignored and the two parts simply add up to 2.0
        // s.
        const qint64 partStartsUs[] = { kStartUs, kStartUs + c.secondStartMs * 1000 };
        for (const qint64 partStartUs : partStartsUs)
            for (int i = 0; i < 100; ++i)
                writter->writeWithSampleBuffer_isVideo(
                    QZSampleBuffer::audioBuffer(
                        tone(48000, 1, 480, i * 480, 440), partStartUs + i * 10000),
                    false);
        // Picture 0 is already written. The last one, 74, starts at about 2.47 s and lasts to 2.5
        // s, so the pictures cover even the longest sound.
        for (int i = 1; i < 75; ++i)
            writter->writeWithSampleBuffer_isVideo(
                QZSampleBuffer::videoBuffer(
                    solidFrame(320, 240, kColours[0]), kStartUs + i * 33333, 33333),
                true);
        auto report = std::make_shared<FinishReport>();
        ASSERT_TRUE(finishAndWait(*writter, report));
        const DecodedMedia media = decodeMedia(path);
        ASSERT_TRUE(media.hasAudio);
        EXPECT_NEAR(double(media.firstChannel.size()) / 48000, c.expectedSeconds, 0.03);
        EXPECT_NEAR(media.toneFrequency(0.1, 0.9), 440, 3);
        // The window is counted back from the end so that it lies inside the second part in each
        // case: with the hole it is 1.7 to 2.4 s, and that part runs from 1.5 to 2.5 s.
        EXPECT_NEAR(media.toneFrequency(c.expectedSeconds - 0.8, c.expectedSeconds - 0.1), 440, 3);
        double peak = 0;
        // The span from 1.05 to 1.15 s lies inside the hole of the first case and inside the tone
        // in the other two. The tone peaks at 0.5, so limits of 0.01 and 0.3 tell silence from
        // sound clearly.
        for (size_t s = size_t(1.05 * 48000); s < size_t(1.15 * 48000); ++s)
            peak = std::max(peak, double(std::abs(media.firstChannel[s])));
        if (c.silenceAt1100Ms)
            EXPECT_LT(peak, 0.01);
        else
            EXPECT_GT(peak, 0.3);
    }
}

TEST_F(QZAVWritterTest, FailuresAnswerTheirResults)
{
    const struct
    {
        const char *name;
        QString path;
        rlim_t fileSizeLimit;
        // The first answer other than OK: StartFailed when the file cannot be begun, WriteFailed
        // when it breaks off later.
        QZAVWritterResult firstFailure;
        bool fileKept;
    } kCases[] = {
        // no such folder: the first picture cannot open the file
        { "unwritable path", pathOf("missing/folder/x.mp4"), 0, QZAVWritterResultStartFailed,
            false },
        // a device that is always full: not even the header goes in
        { "full from the start", QStringLiteral("/dev/full"), 0, QZAVWritterResultStartFailed,
            false },
        // the disk fills up during the run: what was written stays
        { "full during the run", pathOf("filled.mp4"), 256 * 1024, QZAVWritterResultWriteFailed,
            true },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QStringList log;
        std::mutex logMutex;
        // The observer takes a lock because log lines can come from the writer's worker as well as
        // from the test.
        SystemLog::setObserverForTesting([&](const QString &line) {
            std::lock_guard<std::mutex> lock(logMutex);
            log << line;
        });
        auto writter = makeWritter(c.path, 640, 360, 2, 48000);
        // A bad path is no creation error, since the file is opened only by the first picture.
        ASSERT_TRUE(writter->writterError().domain.isEmpty());
        std::mt19937 random(3);
        QZAVWritterResult first = QZAVWritterResultOK;
        {
            // The limit holds only inside this block, so the checks after it run without it.
            const FileSizeLimit limit(c.fileSizeLimit);
            // each frame is encoded before the next comes, so a failure on the worker shows at
            // the very next write
            for (int i = 0; i < 600 && first == QZAVWritterResultOK; ++i) {
                // Full-range noise makes the encoder spend its bits. At 4 Mbit/s, 256 KiB is about
                // half a second of video, far below the 20 seconds that 600 pictures cover.
                first = writter->writeWithSampleBuffer_isVideo(
                    QZSampleBuffer::videoBuffer(
                        noiseFrame(640, 360, random), kStartUs + i * 33333, 0),
                    true);
                std::promise<void> taken;
                writter->runOnWorkerForTesting([&taken] { taken.set_value(); });
                if (writter->isRecording())
                    taken.get_future().wait();
            }
        }
        EXPECT_EQ(first, c.firstFailure);
        const PlatformError error = writter->writterError();
        EXPECT_FALSE(error.domain.isEmpty());
        EXPECT_FALSE(error.userInfo.isEmpty());
        EXPECT_FALSE(error.localizedDescription.isEmpty());
        EXPECT_FALSE(writter->isRecording());
        // a start failure turns into a write failure at the next picture, then all is dropped
        if (first == QZAVWritterResultStartFailed) {
            // The loop's times stay below 20 seconds, so 30 and then 40 seconds are later than
            // anything before. Neither picture can be turned away merely for its time.
            EXPECT_EQ(writter->writeWithSampleBuffer_isVideo(
                          QZSampleBuffer::videoBuffer(
                              solidFrame(640, 360, kColours[0]), kStartUs + 30'000'000, 0),
                          true),
                QZAVWritterResultWriteFailed);
        }
        // OK here means that the picture was dropped quietly, as the failure has already been
        // reported.
        EXPECT_EQ(writter->writeWithSampleBuffer_isVideo(
                      QZSampleBuffer::videoBuffer(
                          solidFrame(640, 360, kColours[0]), kStartUs + 40'000'000, 0),
                      true),
            QZAVWritterResultOK);
        // a failed writer finishes nothing and never calls back
        auto report = std::make_shared<FinishReport>();
        // The stop is called directly, because finishAndWait would wait for a callback that does
        // not come.
        writter->stopWritingWithFinishWrittingWithBlock(reportTo(report));
        writter.reset();
        EXPECT_EQ(report->callCount(), 0);
        // The observer refers to log and logMutex, which end with this turn of the loop, so it has
        // to be removed first.
        SystemLog::setObserverForTesting(nullptr);
        EXPECT_FALSE(log.filter("[QZAVWritter::writeWithSampleBuffer_isVideo]").isEmpty())
            << log.join('\n').toStdString();
        // The device exists before and after the run, so only the ordinary paths say anything
        // about the file being kept.
        if (!c.path.startsWith("/dev/")) {
            EXPECT_EQ(QFileInfo::exists(c.path), c.fileKept);
            if (c.fileKept) {
                EXPECT_GT(QFileInfo(c.path).size(), 0);
            }
        }
    }
    // The word struct is needed because stat also names the function called below.
    struct stat device
    {
    };
    ASSERT_EQ(stat("/dev/full", &device), 0); // the device is left alone
    // The writer removes an older file at its path, so this checks that the device node was
    // neither deleted nor replaced by a plain file.
    EXPECT_TRUE(S_ISCHR(device.st_mode));
}

TEST_F(QZAVWritterTest, FinishCallsBackOnceWithTheLastCallback)
{
    const QString path = pathOf("once.mp4");
    auto writter = makeWritter(path, 320, 240, 2, 48000);
    Feed f;
    f.width = 320;
    f.height = 240;
    f.seconds = 1;
    feed(*writter, f);
    auto replaced = std::make_shared<FinishReport>();
    auto report = std::make_shared<FinishReport>();
    writter->stopWritingWithFinishWrittingWithBlock(reportTo(replaced));
    // The second stop takes the place of the first one's callback, so replaced must end with no
    // calls.
    writter->stopWritingWithFinishWrittingWithBlock(reportTo(report));
    ASSERT_TRUE(report->waitForCall());
    // The same report is passed again, so a second callback would raise its count to 2.
    writter->stopWritingWithFinishWrittingWithBlock(reportTo(report)); // finished: nothing
    // samples after the finish are not written
    EXPECT_EQ(
        writter->writeWithSampleBuffer_isVideo(
            QZSampleBuffer::videoBuffer(solidFrame(320, 240, kColours[0]), kStartUs + 5'000'000, 0),
            true),
        QZAVWritterResultOK);
    writter.reset();
    EXPECT_EQ(report->callCount(), 1);
    EXPECT_EQ(replaced->callCount(), 0);
    EXPECT_TRUE(report->success);
    // A written late picture at 5 seconds would stretch the file far beyond this one second.
    EXPECT_NEAR(decodeMedia(path).durationSeconds, 1.0, 0.05);
}

TEST_F(QZAVWritterTest, WritterNeverStartedLeavesNoFileAndNoCallback)
{
    const struct
    {
        const char *name;
        bool audioOnly;
    } kCases[] = { { "no sample", false }, { "sound only", true } };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const QString path = pathOf("never.mp4");
        {
            // Both cases use the same path, so the old file is made anew for each. The inner block
            // closes it before the writer is created.
            QFile old(path); // a file from before is replaced by the new recording
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        auto writter = makeWritter(path, 320, 240, 2, 48000);
        // The old file goes when the writer is created, not when the first picture arrives.
        EXPECT_FALSE(QFileInfo::exists(path));
        if (c.audioOnly)
            writter->writeWithSampleBuffer_isVideo(
                QZSampleBuffer::audioBuffer(tone(48000, 2, 480, 0, 440), kStartUs), false);
        auto report = std::make_shared<FinishReport>();
        writter->stopWritingWithFinishWrittingWithBlock(reportTo(report));
        EXPECT_FALSE(writter->isRecording());
        writter.reset();
        // With no picture there is no file to finish, so the stop has nothing to report, even when
        // sound was sent.
        EXPECT_EQ(report->callCount(), 0);
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

TEST_F(QZAVWritterTest, CreationFailureShowsAtOnce)
{
    // The second width is above zero but still unusable: rounded down to even, 1 becomes 0.
    const struct
    {
        const char *name;
        qint64 width, height;
        int channels;
        double rate;
    } kCases[] = {
        { "no picture", 0, 0, 2, 48000 },
        { "one pixel wide", 1, 240, 0, 0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto writter = makeWritter(pathOf("bad.mp4"), c.width, c.height, c.channels, c.rate);
        EXPECT_FALSE(writter->writterError().domain.isEmpty());
        EXPECT_FALSE(writter->writterError().localizedDescription.isEmpty());
        // The picture itself is valid, so the answer can only come from the failed creation.
        EXPECT_EQ(
            writter->writeWithSampleBuffer_isVideo(
                QZSampleBuffer::videoBuffer(solidFrame(320, 240, kColours[0]), kStartUs, 0), true),
            QZAVWritterResultStartFailed);
        auto report = std::make_shared<FinishReport>();
        writter->stopWritingWithFinishWrittingWithBlock(reportTo(report));
        writter.reset();
        EXPECT_EQ(report->callCount(), 0);
        EXPECT_FALSE(QFileInfo::exists(pathOf("bad.mp4")));
    }
}

TEST_F(QZAVWritterTest, FullQueueDropsVideoNotAudio)
{
    const QString path = pathOf("behind.mp4");
    auto writter = makeWritter(path, 320, 240, 1, 48000);
    constexpr int kBound = 2;
    writter->setMaxQueuedVideoFramesForTesting(kBound);
    // This picture opens the file before the worker is held, so it is not one of those competing
    // for the queue.
    ASSERT_EQ(
        writter->writeWithSampleBuffer_isVideo(
            QZSampleBuffer::videoBuffer(solidFrame(320, 240, kColours[0]), kStartUs, 33333), true),
        QZAVWritterResultOK);
    // hold the worker, as a slow encoder would
    std::promise<void> entered;
    // The job waits on a shared_future because that can be copied into the lambda, which a plain
    // future cannot.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    writter->runOnWorkerForTesting([&entered, released] {
        entered.set_value();
        released.wait();
    });
    // Pushing starts only when the worker is surely held. Otherwise it could take pictures in
    // between, and the number dropped would vary from run to run.
    entered.get_future().wait();
    constexpr int kPushed = 10;
    for (int i = 1; i <= kPushed; ++i) {
        const qint64 us = kStartUs + i * 100000; // 100 ms apart
        EXPECT_EQ(
            writter->writeWithSampleBuffer_isVideo(
                QZSampleBuffer::videoBuffer(solidFrame(320, 240, kColours[1]), us, 100000), true),
            QZAVWritterResultOK);
        // Each sound buffer covers the 100 ms before its picture, so the sound starts at the
        // file's zero and runs on without holes.
        EXPECT_EQ(
            writter->writeWithSampleBuffer_isVideo(
                QZSampleBuffer::audioBuffer(tone(48000, 1, 4800, (i - 1) * 4800, 440), us - 100000),
                false),
            QZAVWritterResultOK);
    }
    // The first 2 of the 10 pictures fill the queue and the other 8 are dropped, although each
    // write answered OK.
    EXPECT_EQ(writter->droppedVideoFrameCount(), kPushed - kBound);
    // The worker must be let go before the finish, or it could not reach the end and the wait
    // would time out.
    release.set_value();
    auto report = std::make_shared<FinishReport>();
    ASSERT_TRUE(finishAndWait(*writter, report));
    const DecodedMedia media = decodeMedia(path);
    // The opening picture and the two that were queued make three.
    EXPECT_EQ(media.frames.size(), size_t(1 + kBound));
    // Ten buffers of 0.1 s make one second, so the bound on pictures did not cost any sound.
    EXPECT_NEAR(double(media.firstChannel.size()) / 48000, kPushed * 0.1, 0.03); // all the sound
}

TEST_F(QZAVWritterTest, VideoTimesThatDoNotRiseAreDropped)
{
    const QString path = pathOf("rising.mp4");
    auto writter = makeWritter(path, 320, 240, 0, 0);
    // The repeated 33333 and the step back to 20000 are dropped. That leaves 0, 33333, 66666 and
    // 100000, the four pictures counted at the end.
    const qint64 kOffsetsUs[] = { 0, 33333, 33333, 20000, 66666, 100000 };
    for (const qint64 offset : kOffsetsUs)
        EXPECT_EQ(writter->writeWithSampleBuffer_isVideo(
                      QZSampleBuffer::videoBuffer(
                          solidFrame(320, 240, kColours[0]), kStartUs + offset, 33333),
                      true),
            QZAVWritterResultOK);
    // a picture from before the first one cannot go before the file's start
    writter->writeWithSampleBuffer_isVideo(
        QZSampleBuffer::videoBuffer(solidFrame(320, 240, kColours[0]), kStartUs - 5000, 0), true);
    auto report = std::make_shared<FinishReport>();
    ASSERT_TRUE(finishAndWait(*writter, report));
    const DecodedMedia media = decodeMedia(path);
    EXPECT_EQ(media.frames.size(), size_t(4));
    EXPECT_FALSE(media.hasAudio);
}

TEST_F(QZAVWritterTest, DroppedWhileWritingStillFinishesTheFile)
{
    const QString path = pathOf("dropped.mp4");
    {
        auto writter = makeWritter(path, 320, 240, 2, 48000);
        Feed f;
        f.width = 320;
        f.height = 240;
        f.seconds = 1;
        feed(*writter, f);
    } // never stopped: the worker finishes the file by itself
    // the file opens as soon as its first fragment is written; finished, it is one plain file
    DecodedMedia media;
    // With no callback to wait for, the file is decoded every 100 ms until it reads as finished,
    // for at most 300 tries or about 30 seconds of sleep.
    for (int attempt = 0; attempt < 300 && !media.finished; ++attempt) {
        std::this_thread::sleep_for(100ms);
        media = decodeMedia(path);
    }
    ASSERT_TRUE(media.finished);
    EXPECT_NEAR(double(media.frames.size()), 30, 1);
    EXPECT_NEAR(double(media.firstChannel.size()) / 48000, 1.0, 0.05);
}

TEST_F(QZAVWritterTest, DataNotReadyIsDroppedWithoutFault)
{
    const QString path = pathOf("not-ready.mp4");
    auto writter = makeWritter(path, 320, 240, 0, 0);
    // Has a picture and a valid time, so the ready mark alone decides that it is dropped.
    QZSampleBuffer notReady
        = QZSampleBuffer::videoBuffer(solidFrame(320, 240, kColours[0]), kStartUs, 0);
    notReady.setDataReady(false);
    EXPECT_EQ(writter->writeWithSampleBuffer_isVideo(notReady, true), QZAVWritterResultOK);
    // An empty buffer is passed as video too, and is answered in the same way.
    EXPECT_EQ(writter->writeWithSampleBuffer_isVideo(QZSampleBuffer(), true), QZAVWritterResultOK);
    EXPECT_FALSE(writter->isRecording()); // neither started the file
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
