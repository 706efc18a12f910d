// A webcam-only recording started and stopped with the webcam-only panel's buttons, run by the
// recording manager with the panel's choices as its owner passes them on, decoded back.
#include "app/QZCameraRecordView.h"
#include "capture/TestPatternCamera.h"
#include "foundation/AppSettings.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZFileManager/QZFileEntity.h"
#include "platform/NotificationCenter.h"
#include "recording/CompletionAlertPresenter.h"
#include "recording/RecordDefines.h"
#include "recording/RecordManager.h"
#include "recording/RecordPresset.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/capture/SoundFeed.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

using namespace std::chrono_literals;
using TestSupport::pumpUntil;

namespace {

// A loaded machine starts a recorder within a second or two; a healthy one in milliseconds.
constexpr auto kRunTimeout = 30s;

struct Alerts : CompletionAlertPresenter
{
    QStringList completed;
    void showCompletionAlert(const QString &path) override { completed.append(path); }
};

// Whether the frame shows the colour (0xRRGGBB) at its probe point, in the file's YUV.
bool shows(const DecodedMedia::Frame &frame, uint32_t rgb)
{
    const int r = int(rgb >> 16 & 0xff), g = int(rgb >> 8 & 0xff), b = int(rgb & 0xff);
    const int y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
    const int u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
    const int v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
    return std::abs(frame.y - y) <= 8 && std::abs(frame.u - u) <= 8 && std::abs(frame.v - v) <= 8;
}

} // namespace

TEST(QZCameraRecordViewE2E, RecordsThePatternFromThePanelsButtons)
{
    qputenv("STILLCAST_TEST_CAMERA", "1");
    const SoundFeedTest::Services sound = SoundFeedTest::services();
    ASSERT_EQ(sound.failure, "");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    AppSettings::SetFileSaveFolderPath(folder.path());
    AppSettings::SetRecordFileArray({});
    AppSettings::SetAutoStopRecordingEnable(false);
    AppSettings::SetAutoSplitRecordFileEnable(false);
    Alerts alerts;
    CompletionAlertPresenter::setDefaultPresenter(&alerts);

    SoundFeedTest::SoundFeed speakers(sound.sink, 2);
    speakers.setSquare(0.3f, 109);
    speakers.keepQueueDeep();
    std::string error;
    ASSERT_TRUE(speakers.start(&error)) << error;

    std::atomic<qint64> lastState { -1 };
    NotificationCenter::defaultCenter().addObserver(
        &lastState, kNotificationRecordUpdateSessionState, [&](const Notification &n) {
            lastState = n.object.toMap().value(kRecordSessionInfoStateKey).toLongLong();
        });

    // the owner's part, as the recording panel does it for the webcam-only mode
    RecordManager manager;
    AppSettings::SetCurrentSelectedRecordMode(kRecordActionTypeCamera);
    manager.setRecordActionType(kRecordActionTypeCamera);
    std::unique_ptr<QZCameraRecordView> panel(QZCameraRecordView::LoadFromNib());
    ASSERT_TRUE(panel);
    panel->setLastSelectedAudioInputType(kRecordAudioInputTypeSystem);
    bool started = false;
    panel->setSendRecordMessageBlock([&](bool start, const QString &cameraId, qint32 audioType) {
        if (start) {
            AppSettings::SetLastSelectedCameraId(cameraId);
            AppSettings::SetCameraRecordOnlySelectAudioInputType(audioType);
            started = manager.startRecord();
        } else {
            manager.actionForStopRecording();
        }
    });

    panel->startRecordButton()->click();
    ASSERT_TRUE(started);
    ASSERT_TRUE(pumpUntil([&] { return manager.isRecording(); }, kRunTimeout));
    const auto presset = manager.recordingPresset();
    ASSERT_TRUE(presset);
    EXPECT_TRUE(presset->isRecordCamera());
    EXPECT_FALSE(presset->isRecordScreen());
    EXPECT_TRUE(presset->isRecordSystemAudio());
    EXPECT_EQ(presset->cameraId(), TestPatternCamera::kUniqueID);
    QElapsedTimer recording;
    recording.start();
    pumpUntil([&] { return recording.elapsed() >= 2000; }, 5s);
    panel->stopRecordButton()->click();
    // the run ends, and its finished file is listed and opens
    QString path;
    DecodedMedia media;
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto entries = AppSettings::GetRecordFileArray();
            if (lastState != kRecordSessionStateStopped || entries.empty()
                || entries.front()->entityState() != 0)
                return false;
            path = entries.front()->filePath();
            media = decodeMedia(path, 40, TestPatternCamera::kBarsHeight / 2); // in the first bar
            return media.finished;
        },
        kRunTimeout))
        << "last state " << lastState;
    NotificationCenter::defaultCenter().removeObserver(&lastState);
    EXPECT_TRUE(path.startsWith(folder.path()));
    EXPECT_TRUE(alerts.completed.isEmpty()); // a stop by hand shows no completion alert
    ASSERT_TRUE(media.hasVideo);
    EXPECT_EQ(media.width, TestPatternCamera::kWidth);
    EXPECT_EQ(media.height, TestPatternCamera::kHeight);
    EXPECT_GE(media.durationSeconds, 1.5);
    ASSERT_FALSE(media.frames.empty());
    size_t firstBar = 0;
    for (const auto &frame : media.frames)
        firstBar += shows(frame, TestPatternCamera::barColour(0));
    // the file is not mirrored: the first bar stays on the left
    EXPECT_GT(double(firstBar) / double(media.frames.size()), 0.9);
    EXPECT_TRUE(media.hasAudio);
    CompletionAlertPresenter::setDefaultPresenter(nullptr);
    qunsetenv("STILLCAST_TEST_CAMERA");
}
