/*
 * Runs the recorder base class through a small subclass whose channel levels a test can set, and
 * checks its defaults, level reports, capture session and file size. Level reports go to a
 * delegate that stores them under a mutex for the test to read back. The timer test switches the
 * reports on and pumps until they arrive, while other tests call the tick method directly and look
 * at the result straight after. No test here records a real file, because the base class answers a
 * start with false.
 */
#include "capture/QZAVRecorder.h"
#include "platform/DispatchQueue.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// A recorder as subclasses make one: it sets its output file and names its level channels.
class TestRecorder : public QZAVRecorder
{
public:
    using QZAVRecorder::bIsCaptureCursor;
    using QZAVRecorder::setOutputFileURL;

    // One entry per channel in decibels, where 0 is full scale. Left empty, it stands for a
    // recorder without channels.
    std::vector<float> levels;

protected:
    // The vector is handed out by value, so a test sets what the next tick reports by assigning
    // levels before it.
    std::vector<float> audioChannelAveragePowerLevels() override { return levels; }
};

// Level reports are stored one by one, since tests check their values and number. The other three
// callbacks share one counter, because the only question asked of them is whether any came.
class RecordingDelegate : public AVRecorderDelegate
{
public:
    void capture_updateAudioLevel(QZAVRecorder *, float level) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        levels.push_back(level);
        // Once false this stays false, so a single report from another thread is still visible at
        // the end of the test.
        onMainThread = onMainThread && DispatchQueue::isMainThread();
    }
    void AVRecorder_didStartRecordWithOutputFilePath(QZAVRecorder *, const QString &) override
    {
        ++otherReports;
    }
    void AVRecorder_updateRecorderStatus_withRecorderInfo(
        QZAVRecorder *, AVRecorderStatus, const AVRecorderErrorInfo &) override
    {
        ++otherReports;
    }
    void AVRecorder_didFinishRecorderWithOutputFilePath_error(
        QZAVRecorder *, const QString &, const AVRecorderErrorInfo &) override
    {
        ++otherReports;
    }

    // Takes the lock because the timer test polls this while reports may still be arriving.
    size_t levelCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return levels.size();
    }

    std::mutex mutex;
    std::vector<float> levels;
    bool onMainThread = true;
    int otherReports = 0;
};

TEST(QZAVRecorder, NewRecorderHasTheDocumentedValues)
{
    auto recorder = std::make_shared<TestRecorder>();
    EXPECT_EQ(recorder->outputFrameRate(), 30);
    EXPECT_FALSE(recorder->isPaused());
    EXPECT_TRUE(recorder->bIsCaptureCursor);
    EXPECT_FALSE(recorder->capturesCursor()); // the base has no screen input to ask
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->recordingDuration(), 0);
    EXPECT_FALSE(recorder->inputAudioDevices().has_value());
    EXPECT_EQ(recorder->outputVideoQuality(), "AVCaptureSessionPresetHigh");
    EXPECT_FALSE(recorder->isShowAudioLevel());
    EXPECT_FALSE(recorder->delegate());
    EXPECT_TRUE(recorder->outputFileURL().isEmpty());
}

TEST(QZAVRecorder, BitRateFallsBackToTheDefaultWhileZero)
{
    auto recorder = std::make_shared<TestRecorder>();
    // The steps share one recorder and run in order. The zero in the third step therefore has to
    // undo the 2,000,000 of the second, and the last step shows that a real value still takes hold
    // afterwards.
    const struct
    {
        qint32 set;
        qint32 read;
    } kSteps[] = {
        { -1, 8'000'000 }, // never set: bits per second, not kilobits
        { 2'000'000, 2'000'000 },
        { 0, 8'000'000 },
        { 500'000, 500'000 },
    };
    for (const auto &step : kSteps) {
        SCOPED_TRACE(step.set);
        // The -1 is only a mark for the step that reads before any set, and is not passed to the
        // setter.
        if (step.set >= 0)
            recorder->setOutputBitRate(step.set);
        EXPECT_EQ(recorder->outputBitRate(), step.read);
        EXPECT_EQ(recorder->outputBitRate(), step.read); // a read that stored the default
    }
}

TEST(QZAVRecorder, LevelFollowsTheMeanOfTheChannels)
{
    // The decibels are averaged first and the mean is then turned into an amplitude on a scale of
    // 20. For -6 and -14 the mean is -10, and 20 * 10^(-10/20) is 6.3246. Averaging the two
    // amplitudes instead would give about 7.0. Three equal channels give the same level as one, so
    // the channel count has no weight.
    const struct
    {
        const char *name;
        std::vector<float> decibels;
        float level;
    } kCases[] = {
        { "-6 and -14 dB", { -6.0f, -14.0f }, 6.3246f },
        { "full scale", { 0.0f }, 20.0f },
        { "-20 dB", { -20.0f }, 2.0f },
        { "three channels at -20 dB", { -20.0f, -20.0f, -20.0f }, 2.0f },
        { "silence", { -160.0f, -160.0f }, 2e-7f },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const std::optional<float> level
            = QZAVRecorder::audioLevelWithAveragePowerLevels(c.decibels);
        ASSERT_TRUE(level.has_value());
        // The tolerance is a thousandth of the expected level, because the levels run from 2e-7 to
        // 20 and a fixed margin would accept nearly anything for silence.
        EXPECT_NEAR(*level, c.level, c.level * 1e-3);
    }
    // An empty list has no mean, so the answer is no value rather than a level of 0.
    EXPECT_FALSE(QZAVRecorder::audioLevelWithAveragePowerLevels({}).has_value());
}

TEST(QZAVRecorder, LevelTimerRunsOnceOnTheMainThread)
{
    // The timer count belongs to the class, not to one recorder, so the checks below compare with
    // this starting value.
    const int before = QZAVRecorder::levelTimerCountForTesting();
    auto recorder = std::make_shared<TestRecorder>();
    recorder->levels = { -6.0f, -14.0f };
    auto delegate = std::make_shared<RecordingDelegate>();
    recorder->setDelegate(delegate);
    recorder->setIsShowAudioLevel(true);
    // Switching on twice must leave one timer, which the count of before + 1 confirms.
    recorder->setIsShowAudioLevel(true);
    // Two reports are awaited, because a single one would not show that the timer repeats.
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return delegate->levelCount() >= 2; }));
    EXPECT_TRUE(recorder->isShowAudioLevel());
    EXPECT_EQ(QZAVRecorder::levelTimerCountForTesting(), before + 1);
    {
        std::lock_guard<std::mutex> lock(delegate->mutex);
        EXPECT_NEAR(delegate->levels.front(), 6.3246f, 0.001f);
        EXPECT_TRUE(delegate->onMainThread);
    }

    recorder->setIsShowAudioLevel(false);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return !recorder->isShowAudioLevel(); }));
    EXPECT_EQ(QZAVRecorder::levelTimerCountForTesting(), before);

    // a recorder dropped with its timer running takes the timer with it
    recorder->setIsShowAudioLevel(true);
    // The timer has to be running before the recorder is dropped, or the count below would match
    // without proving anything.
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return recorder->isShowAudioLevel(); }));
    recorder.reset();
    EXPECT_EQ(QZAVRecorder::levelTimerCountForTesting(), before);
}

TEST(QZAVRecorder, LevelTickWithoutChannelsReportsNothing)
{
    auto recorder = std::make_shared<TestRecorder>(); // no channels, as the base has none
    auto delegate = std::make_shared<RecordingDelegate>();
    recorder->setDelegate(delegate);
    // Calls the tick by hand, so the count can be checked at once without a timer or pumping.
    recorder->updateAudioLevelTimer();
    EXPECT_EQ(delegate->levelCount(), 0u);
    recorder->levels = { -20.0f };
    recorder->updateAudioLevelTimer();
    EXPECT_EQ(delegate->levelCount(), 1u);
}

TEST(QZAVRecorder, DelegateIsHeldWeakly)
{
    auto recorder = std::make_shared<TestRecorder>();
    recorder->levels = { 0.0f };
    auto delegate = std::make_shared<RecordingDelegate>();
    recorder->setDelegate(delegate);
    EXPECT_EQ(recorder->delegate(), delegate);
    std::weak_ptr<RecordingDelegate> watch = delegate;
    delegate.reset();
    EXPECT_TRUE(watch.expired()); // the recorder did not keep it alive
    EXPECT_FALSE(recorder->delegate());
    recorder->updateAudioLevelTimer(); // a report to nobody is dropped
}

TEST(QZAVRecorder, BaseStartAnswersNoAndDoesNothingElse)
{
    auto recorder = std::make_shared<TestRecorder>();
    auto delegate = std::make_shared<RecordingDelegate>();
    recorder->setDelegate(delegate);
    // The folder exists and could take a file, so the missing file below shows that the start did
    // not try to create one.
    QTemporaryDir folder;
    const QUrl url = QUrl::fromLocalFile(folder.filePath("base.mp4"));
    EXPECT_FALSE(recorder->startRecording_error(url));
    EXPECT_TRUE(recorder->outputFileURL().isEmpty());
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(QFile::exists(url.toLocalFile()));
    // no file output records, so there is nothing to pause or stop
    recorder->pauseRecording();
    EXPECT_FALSE(recorder->isPaused());
    recorder->stopRecording();
    EXPECT_EQ(delegate->otherReports, 0);
}

TEST(QZAVRecorder, CaptureSessionRunsOnlyOnceMade)
{
    auto recorder = std::make_shared<TestRecorder>();
    recorder->startCaptureRuning();
    EXPECT_FALSE(recorder->isCaptureSessionRunning()); // no session yet
    EXPECT_TRUE(recorder->initCaptureSession());
    recorder->startCaptureRuning();
    EXPECT_TRUE(recorder->isCaptureSessionRunning());
    EXPECT_TRUE(recorder->initCaptureSession()); // a new session, not running
    EXPECT_FALSE(recorder->isCaptureSessionRunning());
    recorder->startCaptureRuning();
    recorder->stopCaptureRuning();
    EXPECT_FALSE(recorder->isCaptureSessionRunning());
}

TEST(QZAVRecorder, RecordedFileSizeIsThatOfTheOutputFile)
{
    auto recorder = std::make_shared<TestRecorder>();
    EXPECT_EQ(recorder->recordedFileSize(), 0); // no output file yet
    QTemporaryDir folder;
    const QString path = folder.filePath("run.mp4");
    recorder->setOutputFileURL(QUrl::fromLocalFile(path));
    EXPECT_EQ(recorder->recordedFileSize(), 0); // not written yet
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1234, 'x'));
    // Closing flushes QFile's buffer, so that the size on disk is the full 1234 bytes when the
    // recorder asks for it.
    file.close();
    EXPECT_EQ(recorder->recordedFileSize(), 1234);
}

TEST(QZAVRecorder, VideoEncodeNameIsTheCodecEntryOfTheSettings)
{
    auto recorder = std::make_shared<TestRecorder>();
    EXPECT_TRUE(recorder->videoEncodeName().isEmpty());
    recorder->setVideoEncodeName("avc1");
    EXPECT_EQ(recorder->videoEncodeName(), "avc1");
}

} // namespace
