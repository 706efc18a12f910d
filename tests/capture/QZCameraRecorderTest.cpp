// The camera recorder's list, presets, session and per-buffer rules, with the test-pattern
// camera (no device exists on these machines) and buffers of known times.
#include "capture/QZCameraRecorder.h"
#include "capture/QZAVRecorderKit.h"
#include "capture/QZScreenRecorder.h"
#include "capture/TestPatternCamera.h"
#include "platform/MonotonicClock.h"
#include "platform/SystemLog.h"
#include "platform/V4L2Camera.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/capture/RecorderReports.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <optional>

namespace {

using namespace std::chrono_literals;

// Names the variable that decides whether the test-pattern camera is listed. Of the values tried
// below only "1" lists it; "0", "yes" and an empty value do not.
const char *const kVariable = "STILLCAST_TEST_CAMERA";

// Sets the variable for one test and puts back what was there.
class CameraVariable
{
public:
    // Both members read the environment in the initializer list, before the body changes it, so
    // the old state is on record whatever the new value is.
    explicit CameraVariable(const char *value)
        : m_had(qEnvironmentVariableIsSet(kVariable))
        , m_previous(qgetenv(kVariable))
    {
        // A null pointer removes the variable, while "" sets it to an empty value. The two are
        // different states, and the list test covers both.
        if (value)
            qputenv(kVariable, value);
        else
            qunsetenv(kVariable);
    }
    // Runs at the end of the enclosing scope, also when an ASSERT leaves the test early, so one
    // test's setting does not reach the next.
    ~CameraVariable()
    {
        if (m_had)
            qputenv(kVariable, m_previous);
        else
            qunsetenv(kVariable);
    }

private:
    // Needed beside m_previous because qgetenv returns an empty array both for an unset variable
    // and for one set to nothing.
    bool m_had;
    QByteArray m_previous;
};

// A still's answer, waited for.
class StillAnswer
{
public:
    // The block holds a bare pointer to this object, so the object has to outlive the answer. The
    // lock lets the answer come from another thread than the one that waits.
    QZCameraRecorder::CameraScreenshotBlock block()
    {
        return [this](const QByteArray &png) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_png = png;
            m_changed.notify_all();
        };
    }
    // Returns nullopt when the time runs out, and an empty array when the answer came without a
    // picture. An answer that arrives before the call is not lost, as the predicate is checked
    // before the first sleep.
    std::optional<QByteArray> wait(std::chrono::seconds timeout = 10s)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, timeout, [this] { return m_png.has_value(); });
        return m_png;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<QByteArray> m_png;
};

// Makes a 64x48 picture of one even colour. With u and v at 128 it is a plain grey, so y alone
// sets its brightness. 33333 us is a thirtieth of a second, the same step the tests put between
// their times.
QZSampleBuffer pictureAt(qint64 ptsUs, uint8_t y, uint8_t u = 128, uint8_t v = 128)
{
    auto frame = std::make_shared<QZVideoFrame>(64, 48);
    frame->fill(y, u, v);
    return QZSampleBuffer::videoBuffer(std::move(frame), ptsUs, 33333);
}

// Grain: detail that takes all the bits it is given.
std::shared_ptr<QZVideoFrame> noiseFrame(int width, int height, std::mt19937 &random)
{
    auto frame = std::make_shared<QZVideoFrame>(width, height);
    // Each plane is walked by its own width and height, and rows are found by the stride, which
    // may be wider than the visible row. The cast keeps the low eight bits of each random number.
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < frame->planeHeight(plane); ++row)
            for (int x = 0; x < frame->planeWidth(plane); ++x)
                frame->data(plane)[row * frame->stride(plane) + x] = uint8_t(random());
    return frame;
}

// Looks for the Start report itself, which is a different kind from the status report "started"
// that follows it in the sequence.
bool hasStart(const std::vector<RecorderReports::Report> &reports)
{
    for (const auto &report : reports)
        if (report.kind == RecorderReports::Report::Start)
            return true;
    return false;
}

} // namespace

TEST(QZCameraRecorder, DeviceListIsHonestOnThisMachine)
{
    // QDir::System is what makes entryList include device nodes; without it they would be left out
    // and the machine would seem to have no camera nodes even when it has.
    const bool noVideoNodes = QDir(QStringLiteral("/dev"))
                                  .entryList({ QStringLiteral("video*") }, QDir::System)
                                  .isEmpty();
    {
        CameraVariable unset(nullptr);
        QStringList logged;
        // The observer writes to a local list by reference, so it has to be taken off again before
        // this block ends.
        SystemLog::setObserverForTesting([&logged](const QString &line) { logged << line; });
        const QList<CameraCaptureDevice> devices = QZCameraRecorder::cameraDevices();
        // With the variable unset the list is as long as the V4L2 one, so nothing was added or
        // dropped on the way.
        EXPECT_EQ(size_t(devices.size()), V4L2Camera::devices().size());
        for (const CameraCaptureDevice &device : devices)
            EXPECT_NE(device.uniqueID, TestPatternCamera::kUniqueID);
        // The checks for "no camera at all" hold only where no video node exists. On other
        // machines the comparison with the V4L2 list above has to do.
        if (noVideoNodes) {
            EXPECT_TRUE(devices.isEmpty());
            EXPECT_TRUE(QZAVRecorderKit::usableCameraDevices().isEmpty());
            EXPECT_FALSE(QZCameraRecorder::defaultCameraDevice());
            EXPECT_FALSE(QZCameraRecorder::create()) << "no camera, no recorder";
            EXPECT_FALSE(QZAVRecorderKit::getCameraRecorder());
        }
        SystemLog::setObserverForTesting(nullptr);
        EXPECT_TRUE(logged.isEmpty())
            << "no camera is no error: " << logged.join('\n').toStdString();
    }

    const struct
    {
        const char *value;
        bool listed;
    } kCases[] = { { "1", true }, { "0", false }, { "", false }, { "yes", false } };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.value);
        CameraVariable set(c.value);
        const QList<CameraCaptureDevice> devices = QZCameraRecorder::cameraDevices();
        // Counted rather than searched for, so that a pattern camera listed twice fails as well.
        const qsizetype patterns
            = std::count_if(devices.begin(), devices.end(), [](const CameraCaptureDevice &d) {
                  return d.uniqueID == TestPatternCamera::kUniqueID;
              });
        EXPECT_EQ(patterns, c.listed ? 1 : 0);
        if (!c.listed)
            continue;
        EXPECT_EQ(devices.back(), TestPatternCamera::device()) << "a real camera stays the default";
        EXPECT_EQ(devices.back().localizedName, TestPatternCamera::kName);
        EXPECT_TRUE(devices.back().devicePath.isEmpty());
        EXPECT_EQ(QZCameraRecorder::deviceWithUniqueID(TestPatternCamera::kUniqueID),
            TestPatternCamera::device());
        // With no real device the pattern is the only entry and so becomes the default. Where
        // nodes exist the default may be a real camera and is not checked.
        if (noVideoNodes) {
            EXPECT_EQ(QZCameraRecorder::defaultCameraDevice(), TestPatternCamera::device());
        }
    }
    CameraVariable set("1");
    // An empty id, the id of a device that is gone and a node path must all find nothing, even
    // though the pattern camera is listed and could serve as a fallback.
    for (const QString &id : { QString(), QStringLiteral("/dev/v4l/by-id/usb-gone-video-index0"),
             QStringLiteral("/dev/video0") }) {
        // Where video nodes exist this path might belong to a real camera, so the case is left out
        // there.
        if (id == QStringLiteral("/dev/video0") && !noVideoNodes)
            continue;
        EXPECT_FALSE(QZCameraRecorder::deviceWithUniqueID(id)) << id.toStdString();
    }
}

TEST(QZCameraRecorder, PresetsPickTheCamerasSizes)
{
    using F = CameraFormat;
    const CameraPixelFormat Y = CameraPixelFormat::YUYV, M = CameraPixelFormat::MJPEG;
    // a usual webcam: YUYV slow above VGA, MJPEG at 30 fps up to 1080p
    const std::vector<CameraFormat> webcam = { F { Y, 640, 480, 30 }, F { Y, 320, 240, 30 },
        F { Y, 1280, 720, 10 }, F { Y, 1920, 1080, 5 }, F { M, 640, 480, 30 },
        F { M, 1280, 720, 30 }, F { M, 1920, 1080, 30 }, F { M, 3840, 2160, 15 } };
    // Nothing here is as small as the low preset would like, so the expected answer is the smaller
    // of the two sizes, 1280x720, and not an empty one.
    const std::vector<CameraFormat> hdOnly = { F { M, 1280, 720, 30 }, F { M, 1920, 1080, 30 } };
    // A rate of 0 stands for a camera that does not tell its rate. The YUYV entry is expected to
    // win over MJPEG at 30 fps, so 0 must not be read as slow.
    const std::vector<CameraFormat> silentRate = { F { Y, 640, 480, 0 }, F { M, 640, 480, 30 } };
    const struct
    {
        const char *name;
        // A reference, so the vectors above have to stay alive as long as the table does.
        const std::vector<CameraFormat> &formats;
        const char *preset;
        // Empty where the preset must be refused: a size the camera lacks, a preset without a
        // size, or an unknown name.
        std::optional<CameraFormat> expected;
    } kCases[] = {
        { "high: the largest up to 1080p", webcam, "AVCaptureSessionPresetHigh",
            F { M, 1920, 1080, 30 } },
        { "medium: VGA in YUYV at 30 fps", webcam, "AVCaptureSessionPresetMedium",
            F { Y, 640, 480, 30 } },
        { "low", webcam, "AVCaptureSessionPresetLow", F { Y, 320, 240, 30 } },
        { "720p: YUYV at 10 fps loses to MJPEG", webcam, "AVCaptureSessionPreset1280x720",
            F { M, 1280, 720, 30 } },
        { "VGA", webcam, "AVCaptureSessionPreset640x480", F { Y, 640, 480, 30 } },
        { "4K offered", webcam, "AVCaptureSessionPreset3840x2160", F { M, 3840, 2160, 15 } },
        { "a size not offered", webcam, "AVCaptureSessionPreset352x288", std::nullopt },
        { "a preset without a size", webcam, "AVCaptureSessionPresetPhoto", std::nullopt },
        { "not a preset", webcam, "High", std::nullopt },
        { "low on a camera without small sizes", hdOnly, "AVCaptureSessionPresetLow",
            F { M, 1280, 720, 30 } },
        { "high on it", hdOnly, "AVCaptureSessionPresetHigh", F { M, 1920, 1080, 30 } },
        { "a rate not told counts as smooth", silentRate, "AVCaptureSessionPresetHigh",
            F { Y, 640, 480, 0 } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Size is settled first, then the rate, then the pixel format. At 1280x720 the webcam has
        // YUYV at 10 fps and MJPEG at 30, and MJPEG is expected; at 640x480 both run at 30 and
        // YUYV is expected.
        EXPECT_EQ(QZCameraRecorder::cameraFormatForPreset(c.formats, QString::fromLatin1(c.preset)),
            c.expected);
    }
    // Even the high preset, which finds a format on each camera above, has to cope with a camera
    // that offers none.
    EXPECT_FALSE(QZCameraRecorder::cameraFormatForPreset({}, "AVCaptureSessionPresetHigh"));
}

TEST(QZAVRecorderKit, CameraSlotKeepsOneRecorderUntilReleased)
{
    CameraVariable set("1");
    // Held weakly so that the slot is the only owner. A shared pointer here would keep the
    // recorder alive and hide whether the release below lets go of it.
    std::weak_ptr<QZCameraRecorder> first = QZAVRecorderKit::getCameraRecorder();
    ASSERT_FALSE(first.expired()) << "the slot holds the shared recorder";
    EXPECT_EQ(QZAVRecorderKit::getCameraRecorder(), first.lock()) << "the same one, shared";

    auto screen = QZAVRecorderKit::getScreenRecorder();
    // None of these is in the camera slot: no recorder, one of another kind, and a camera recorder
    // made directly by create(). Releasing them must leave the slot's recorder in place.
    const std::shared_ptr<QZAVRecorder> kNoSlot[]
        = { nullptr, std::make_shared<QZScreenRecorder>(), QZCameraRecorder::create() };
    for (const auto &recorder : kNoSlot) {
        AVRecorderKitReleaseRecorder(recorder.get());
        EXPECT_EQ(QZAVRecorderKit::getCameraRecorder(), first.lock());
    }
    AVRecorderKitReleaseRecorder(screen.get());
    EXPECT_EQ(QZAVRecorderKit::getCameraRecorder(), first.lock()) << "another kind's release";

    // The temporary from lock() keeps the recorder alive until the call has returned. After that
    // statement no owner is left, which the next line checks.
    AVRecorderKitReleaseRecorder(first.lock().get());
    EXPECT_TRUE(first.expired()) << "released and held by no one";
    auto second = QZAVRecorderKit::getCameraRecorder();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->currentCameraDevice(), TestPatternCamera::device())
        << "on the default camera";

    // without a camera the slot stays empty, and the next request tries again
    AVRecorderKitReleaseRecorder(second.get());
    // The slot has let go already; this drops the test's own reference, so the old recorder is
    // gone before the next request.
    second.reset();
    if (QDir(QStringLiteral("/dev"))
            .entryList({ QStringLiteral("video*") }, QDir::System)
            .isEmpty()) {
        {
            CameraVariable unset(nullptr);
            EXPECT_FALSE(QZAVRecorderKit::getCameraRecorder());
        }
        EXPECT_TRUE(QZAVRecorderKit::getCameraRecorder());
    }
    // Leaves the slot empty for the tests that follow in the same process.
    AVRecorderKitReleaseRecorder(QZAVRecorderKit::getCameraRecorder().get());
}

TEST(QZCameraRecorder, SwitchingToTheCameraInUseLeavesTheSessionAlone)
{
    // Declared before the recorder, because create() needs a listed camera and returns null
    // without one on a machine that has no other.
    CameraVariable set("1");
    auto recorder = QZCameraRecorder::create();
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->outputVideoQuality(), QStringLiteral("AVCaptureSessionPresetHigh"));
    recorder->startCaptureRuning();
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return recorder->capturedVideoFrameCount() >= 3; }))
        << "the session streams the test pattern";

    // compared by name: another id with the same name is the camera in use
    CameraCaptureDevice sameName = TestPatternCamera::device();
    sameName.uniqueID = QStringLiteral("another id");
    // The frame count serves as the sign of a restart. A session left alone can only go on from
    // this number, while a restarted one would begin again at 0.
    const qint64 before = recorder->capturedVideoFrameCount();
    recorder->setCameraDevice(sameName);
    EXPECT_EQ(recorder->currentCameraDevice(), TestPatternCamera::device());
    EXPECT_GE(recorder->capturedVideoFrameCount(), before) << "a restart would count from 0";

    // No device is a valid setting: it takes the camera away but does not stop the session, so a
    // camera set later needs no new start call.
    recorder->setCameraDevice(std::nullopt);
    EXPECT_FALSE(recorder->currentCameraDevice());
    EXPECT_TRUE(recorder->isCaptureSessionRunning()) << "the session keeps running";
    recorder->setCameraDevice(TestPatternCamera::device());
    EXPECT_EQ(recorder->currentCameraDevice(), TestPatternCamera::device());
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return recorder->capturedVideoFrameCount() >= 3; }))
        << "the new camera streams at once";

    // an unsupported preset changes nothing; a supported one is kept
    recorder->setOutputVideoQuality(QStringLiteral("AVCaptureSessionPreset1920x1080"));
    EXPECT_EQ(recorder->outputVideoQuality(), QStringLiteral("AVCaptureSessionPresetHigh"));
    recorder->setOutputVideoQuality(QStringLiteral("AVCaptureSessionPreset640x480"));
    EXPECT_EQ(recorder->outputVideoQuality(), QStringLiteral("AVCaptureSessionPreset640x480"));
    recorder->stopCaptureRuning();
    EXPECT_FALSE(recorder->isCaptureSessionRunning());
}

// Buffers of known times into a session that does not stream, as a camera-only run without
// sound gets them.
class QZCameraRecorderBuffersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a recorder of its own from create(), not the one shared through the slot,
        // so no state is carried from test to test.
        m_recorder = QZCameraRecorder::create();
        ASSERT_TRUE(m_recorder);
        m_recorder->setDelegate(m_reports);
        // Set explicitly to no sound, so that a run has only pictures to wait for and the first
        // one can open the file.
        m_recorder->setInputAudioDevices(std::nullopt);
    }

    QString pathOf(const QString &name) const { return m_folder.filePath(name); }

    // Comes first among the members: it is set before SetUp asks for a recorder and, as members
    // are destroyed in reverse, put back after the fixture has let go of that recorder.
    CameraVariable m_variable { "1" };
    QTemporaryDir m_folder;
    std::shared_ptr<RecorderReports> m_reports = std::make_shared<RecorderReports>();
    std::shared_ptr<QZCameraRecorder> m_recorder;
};

TEST_F(QZCameraRecorderBuffersTest, WithoutSoundTheFirstPictureMakesTheFile)
{
    const QString path = pathOf("camera.mp4");
    ASSERT_TRUE(m_recorder->startRecording_error(QUrl::fromLocalFile(path)));
    EXPECT_FALSE(m_recorder->startRecording_error(QUrl::fromLocalFile(pathOf("second.mp4"))))
        << "one recording at a time";
    // The times start at the present on the monotonic clock and are then calculated, so 30
    // pictures cover about a second of recording without the test waiting for it.
    const qint64 t0 = MonotonicClock::nowUs();
    constexpr int kFrames = 30;
    for (int i = 0; i < kFrames; ++i)
        m_recorder->handleSampleBufferForTesting(pictureAt(t0 + i * 33333, 120), true);
    EXPECT_EQ(m_recorder->cameraVideoSize(), QSize(64, 48));
    EXPECT_TRUE(m_recorder->isRecording());
    // Read without waiting: both reports are expected to be in by the time the pictures have been
    // handed over.
    EXPECT_EQ(m_reports->sequence(), "start, status started (2)");
    // from the end of the first picture to the end of the last
    EXPECT_NEAR(m_recorder->recordingDuration(), (kFrames - 1) / 30.0, 0.001);

    m_recorder->stopRecording();
    ASSERT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();
    EXPECT_EQ(m_reports->sequence(), "start, status started (2), status stopping (4), finish");
    EXPECT_TRUE(m_reports->all().back().info.isEmpty());
    const DecodedMedia media = decodeMedia(path);
    ASSERT_TRUE(media.opened);
    EXPECT_EQ(media.width, 64);
    EXPECT_EQ(media.height, 48);
    EXPECT_FALSE(media.hasAudio);
    // An exact count, so one picture dropped or doubled anywhere between the buffer and the file
    // fails the test.
    EXPECT_EQ(media.frames.size(), size_t(kFrames));

    // the same recorder records again
    ASSERT_TRUE(m_recorder->startRecording_error(QUrl::fromLocalFile(pathOf("again.mp4"))));
    EXPECT_TRUE(m_recorder->cameraVideoSize().isEmpty()) << "each recording measures anew";
    m_recorder->stopRecording();
}

TEST_F(QZCameraRecorderBuffersTest, AStopBeforeAnyPictureReportsNothingAndAnswersTheStill)
{
    const QString path = pathOf("empty.mp4");
    ASSERT_TRUE(m_recorder->startRecording_error(QUrl::fromLocalFile(path)));
    StillAnswer still;
    // Asked for while no picture has arrived, so the request is still open when the stop comes.
    // Without an answer from the stop the caller would wait for good.
    m_recorder->getCameraScreenshot(still.block());
    m_recorder->stopRecording();
    const std::optional<QByteArray> png = still.wait();
    // First that there was an answer at all, then that it is empty; a timeout would show as a
    // missing value and not as an empty one.
    ASSERT_TRUE(png) << "a pending still is answered at the stop";
    EXPECT_TRUE(png->isEmpty()) << "with none";
    EXPECT_EQ(m_reports->sequence(), "") << "no writer: nothing to report";
    // The start call alone leaves nothing on disk, since the file is made with the first picture.
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(QZCameraRecorderBuffersTest, AStillAskedForWhilePausedIsTheFirstPictureAfterTheResume)
{
    ASSERT_TRUE(m_recorder->startRecording_error(QUrl::fromLocalFile(pathOf("still.mp4"))));
    const auto now = [] { return MonotonicClock::nowUs(); };
    // This picture opens the file, so the pause meets a run that has begun. Its brightness of 60
    // also differs from the two that follow.
    m_recorder->handleSampleBufferForTesting(pictureAt(now(), 60), true);
    m_recorder->pauseRecording();
    StillAnswer still;
    m_recorder->getCameraScreenshot(still.block());
    // dark while paused, bright after: the still shows which picture it was
    m_recorder->handleSampleBufferForTesting(pictureAt(now(), 20), true);
    m_recorder->resumeRecording();
    // Times are in microseconds, so a sleep of one millisecond is enough to put the next picture
    // clearly after the moment of the resume.
    std::this_thread::sleep_for(1ms); // a picture taken after the resume
    m_recorder->handleSampleBufferForTesting(pictureAt(now(), 220), true);
    const std::optional<QByteArray> png = still.wait();
    ASSERT_TRUE(png);
    QImage image;
    ASSERT_TRUE(image.loadFromData(*png, "PNG"));
    EXPECT_EQ(image.size(), QSize(64, 48));
    // A y of 220 comes out as a grey of 220 or, if stretched from video range, about 238. The
    // paused picture's 20 and the first one's 60 stay far below 200, so only the last picture
    // passes.
    EXPECT_GT(qGray(image.pixel(32, 24)), 200)
        << "the picture after the resume, not the paused one";
    m_recorder->stopRecording();
    ASSERT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();
}

TEST_F(QZCameraRecorderBuffersTest, AFailingWriterReportsOnceWhateverBuffersFollow)
{
    const struct
    {
        const char *name;
        const char *file;
        bool fillTheDisk;
        const char *reported; // the failure's domain
        const char *cause;
        // Also tells whether a Start report is expected: where the writer cannot open the file
        // there is neither, and where it fails later there are both.
        bool fileKept;
    } kCases[] = {
        { "the writer cannot start", "no such folder/camera.mp4", false,
            "AVRecorder.error.InitFailed", "folderMissing", false },
        { "the disk fills up", "full.mp4", true, "AVRecorder.error.WriteBufferDataFailed",
            "diskFull", true },
    };
    // A fixed seed gives the same noise in each run, so the file grows alike each time.
    std::mt19937 random(20);
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Fresh reports for each case, as the counts and the sequence would otherwise still hold
        // those of the case before. The recorder itself is kept, which shows that it can record
        // again after a failure.
        m_reports = std::make_shared<RecorderReports>();
        m_recorder->setDelegate(m_reports);
        const QString path = pathOf(QString::fromLatin1(c.file));
        ASSERT_TRUE(m_recorder->startRecording_error(QUrl::fromLocalFile(path)));
        const qint64 t0 = MonotonicClock::nowUs();
        int frames = 0;
        // The frame number lives outside the lambda and goes on counting over all calls, so times
        // keep rising by 33333 us however the pictures are split between calls.
        const auto feed = [&](int count) {
            for (int i = 0; i < count; ++i, ++frames)
                m_recorder->handleSampleBufferForTesting(
                    QZSampleBuffer::videoBuffer(
                        noiseFrame(160, 120, random), t0 + frames * 33333, 33333),
                    true);
        };
        const auto failures = [&] { return m_reports->count(AVRecorderStatusFailed); };
        std::optional<TestSupport::FileSizeLimit> limit;
        if (c.fillTheDisk) {
            // a few fragments first, so that there is something to keep
            ASSERT_TRUE(TestSupport::pumpUntil(
                [&] {
                    // One picture for each look at the file, until at least 32 KiB have reached
                    // the disk. The size on disk is what counts here, not the number of pictures
                    // handed over.
                    feed(1);
                    return QFileInfo(path).size() >= 32 * 1024;
                },
                30s))
                << m_reports->sequence();
            // Leaves room for only 4 KiB more than the file has now. With a size of 40000 bytes
            // the limit is 44096, which the noise pictures soon go past.
            limit.emplace(rlim_t(QFileInfo(path).size() + 4096));
        }
        // the writer learns of a failed write on its own thread: pictures go on arriving
        const bool failedInTime = TestSupport::pumpUntil(
            [&] {
                feed(1);
                return failures() > 0;
            },
            30s);
        // Lifted as soon as the wait is over, so that the stop and the other cases do not run
        // under it.
        limit.reset();
        ASSERT_TRUE(failedInTime) << m_reports->sequence();
        // Pictures that come after the failure was reported. Each could meet the failed writer
        // again, and the count below shows that none of them brings a second report.
        feed(30);
        m_recorder->stopRecording();
        // The stop of a failed run gives no finish report to wait for, so the stopping status
        // marks the end of the reports.
        ASSERT_TRUE(m_reports->waitForStatus(AVRecorderStatusStopping)) << m_reports->sequence();

        EXPECT_EQ(failures(), 1) << m_reports->sequence();
        const auto reports = m_reports->all();
        const auto failed = std::find_if(reports.begin(), reports.end(), [](const auto &r) {
            return r.kind == RecorderReports::Report::Status && r.status == AVRecorderStatusFailed;
        });
        // Checked with ASSERT, as the next lines read through the iterator and must not do so at
        // the end of the list.
        ASSERT_NE(failed, reports.end());
        EXPECT_EQ(failed->info.value(AVRecorderErrorDomain).toString().toStdString(), c.reported);
        EXPECT_EQ(failed->info.value(AVRecorderErrorCauseKey).toString().toStdString(), c.cause);
        EXPECT_EQ(hasStart(reports), c.fileKept);
        for (const auto &report : reports)
            EXPECT_NE(report.kind, RecorderReports::Report::Finish)
                << "a failed run reports no finish";
        EXPECT_EQ(QFileInfo::exists(path), c.fileKept);
        if (c.fileKept) {
            // Decoded after the stop, from a file whose last write was cut off by the limit. It
            // has to open and hold at least one picture; how many is left open, as that depends on
            // when the write failed.
            const DecodedMedia media = decodeMedia(path);
            EXPECT_TRUE(media.opened);
            EXPECT_FALSE(media.frames.empty()) << "what was written before the failure plays";
        }
    }
}
