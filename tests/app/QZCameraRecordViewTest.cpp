// The webcam-only panel with the test-pattern camera and the test sound server: its preview,
// its spectrum, the reports to its owner and the close.
#include "app/QZCameraRecordView.h"
#include "app/QZAudioWavePlot.h"
#include "capture/QZAuidoWaveCapture.h"
#include "capture/TestPatternCamera.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZPopover.h"
#include "libs/QZCustomUI/QZTitleOnlyMenuItem.h"
#include "recording/QZRecordCameraManager.h"
#include "recording/QZRecordCameraPanelViews.h"
#include "tests/capture/SoundFeed.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace SoundFeedTest;
using TestSupport::pumpUntil;

namespace {

// One call of the view's record block, kept with its arguments: start is true for a start and
// false for a stop.
struct Report
{
    bool start;
    QString cameraId;
    qint32 audioType;
};

// The panel with blocks that keep what it reports.
struct Panel
{
    std::unique_ptr<QZCameraRecordView> view { QZCameraRecordView::LoadFromNib() };
    std::vector<Report> reports;
    std::vector<bool> pauses;
    QStringList closes;

    // The blocks capture this, so a Panel must stay where it was built; copying or moving it would
    // leave them writing into the old object.
    Panel()
    {
        view->resize(view->size());
        view->setSendRecordMessageBlock([this](bool start, const QString &id, qint32 type) {
            reports.push_back({ start, id, type });
        });
        view->setSendRecordPausedStatusBlock([this](bool paused) { pauses.push_back(paused); });
        view->setWindowCloseBlock([this](const QString &id) { closes.append(id); });
    }
    // Closes the view if the test has not, so that a running camera does not carry over into the
    // next test. It has to happen in this body: the view is declared first and so destroyed last,
    // after the lists its blocks write to.
    ~Panel()
    {
        if (closes.isEmpty())
            view->actionForWindowShouldClose();
    }
};

// Imitates a menu choice. The identifier carries the camera's ID or the audio type as text, such
// as "3". A temporary result lives until the end of the statement, long enough for the handler it
// is passed to.
std::shared_ptr<QZMenuItem> itemWithIdentifier(const QString &identifier)
{
    auto item = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
    item->setItemIdentifier(identifier);
    return item;
}

// The null check keeps a missing button image from matching a missing named image, since two null
// images compare equal.
bool sameImage(const QPixmap &a, const QPixmap &b)
{
    return !a.isNull() && a.toImage() == b.toImage();
}

class QZCameraRecordViewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Must be set before a Panel is built, because loading the view already picks a camera and
        // starts it.
        qputenv("STILLCAST_TEST_CAMERA", "1");
        m_services = services();
        ASSERT_TRUE(m_services.failure.empty()) << m_services.failure;
    }
    void TearDown() override { qunsetenv("STILLCAST_TEST_CAMERA"); }
    Services m_services;
};

} // namespace

TEST_F(QZCameraRecordViewTest, ShowsTheChosenCamerasPictures)
{
    Panel panel;
    EXPECT_EQ(panel.view->lastSelectedCameraId(), TestPatternCamera::kUniqueID);
    EXPECT_EQ(panel.view->cameraButton()->title(), TestPatternCamera::kName);
    EXPECT_TRUE(QZRecordCameraManager::defaultManager().isCameraRuning());
    QZCameraPreviewView *preview = panel.view->cameraPreviewView();
    ASSERT_EQ(preview->previewLayerCount(), 1);
    // Pictures arrive while events are handled, so the first one is waited for rather than
    // expected at once.
    ASSERT_TRUE(pumpUntil([&] { return !preview->shownPicture().isNull(); }, kTimeout));

    // the chosen camera again changes nothing; the close stops the capture
    panel.view->cameraDidChange(itemWithIdentifier(TestPatternCamera::kUniqueID).get());
    // A second layer here would mean that the same camera had been attached again.
    EXPECT_EQ(preview->previewLayerCount(), 1);
    panel.view->actionForWindowShouldClose();
    EXPECT_FALSE(QZRecordCameraManager::defaultManager().isCameraRuning());
    EXPECT_EQ(panel.closes, QStringList { TestPatternCamera::kUniqueID });
}

TEST_F(QZCameraRecordViewTest, StartPauseAndStopAreReportedOnce)
{
    Panel panel;
    // The 1 set here has to come back as the audio type in the start report.
    panel.view->setLastSelectedAudioInputType(1);
    // The panel is never shown, so isVisible() would be false for every child; isVisibleTo() asks
    // whether the child would show along with its panel.
    EXPECT_TRUE(panel.view->startRecordView()->isVisibleTo(panel.view.get()));
    panel.view->startRecordButton()->click();
    ASSERT_EQ(panel.reports.size(), 1u);
    EXPECT_TRUE(panel.reports[0].start);
    EXPECT_EQ(panel.reports[0].cameraId, TestPatternCamera::kUniqueID);
    EXPECT_EQ(panel.reports[0].audioType, 1);
    EXPECT_FALSE(panel.view->startRecordView()->isVisibleTo(panel.view.get()));
    EXPECT_TRUE(panel.view->recordingView()->isVisibleTo(panel.view.get()));

    // while recording the choosers do not open their menus
    panel.view->setAudioTypePopMenu(QZMenu::NewMenu());
    panel.view->actionForShowSoundInputMenu();
    panel.view->actionForShowAvaliableCameraMenu();
    EXPECT_FALSE(QZPopover::sharedPopover().isShown());

    // pause twice: YES then NO, and the pause look again
    panel.view->pauseRecordButton()->click();
    EXPECT_TRUE(sameImage(panel.view->pauseRecordButton()->currentImage(),
        QZImage::named(QStringLiteral("reRecording"))));
    panel.view->pauseRecordButton()->click();
    EXPECT_EQ(panel.pauses, (std::vector<bool> { true, false }));
    EXPECT_TRUE(sameImage(
        panel.view->pauseRecordButton()->currentImage(), QZImage::named(QStringLiteral("stop2"))));

    panel.view->stopRecordButton()->click();
    // Pauses go to a block of their own, so the two reports are the start and the stop. Stopping
    // also closes the panel, hence the single close.
    ASSERT_EQ(panel.reports.size(), 2u);
    EXPECT_FALSE(panel.reports[1].start);
    EXPECT_EQ(panel.closes.size(), 1);
    panel.view->actionForWindowShouldClose(); // a later close reports nothing more
    EXPECT_EQ(panel.reports.size(), 2u);
    EXPECT_EQ(panel.closes.size(), 1);
}

TEST_F(QZCameraRecordViewTest, ClosingWhilePausedReportsTheStopOnce)
{
    Panel panel;
    panel.view->actionForStartRecord();
    panel.view->actionForPausedOrResumeRecord();
    panel.view->actionForWindowShouldClose();
    // A paused recording is still open, so closing has to send its stop: start and stop make two
    // reports, and the pause adds none.
    ASSERT_EQ(panel.reports.size(), 2u);
    EXPECT_FALSE(panel.reports[1].start);
    EXPECT_EQ(panel.closes.size(), 1);
}

TEST_F(QZCameraRecordViewTest, TheSpectrumFollowsTheChosenInput)
{
    SoundFeed speakers(m_services.sink, 2);
    speakers.setSquare(0.5f, 24);
    std::string error;
    ASSERT_TRUE(speakers.start(&error)) << error;

    Panel panel;
    // Type 0 listens to what the sink plays, so the tone started above should reach the spectrum.
    panel.view->audioTypeDidChange(itemWithIdentifier(QStringLiteral("0")).get());
    EXPECT_EQ(panel.view->lastSelectedAudioInputType(), 0);
    ASSERT_TRUE(panel.view->audioWaveCapture()->isRunning());
    QZAudioWavePlot *plot = panel.view->audioWavePlot();
    EXPECT_EQ(plot->numOfBins(), 3u);
    EXPECT_EQ(plot->gain(), 4.0);
    // The picture for comparison is taken before events are handled; grab() paints the plot even
    // though the panel is not shown.
    const QImage quiet = plot->grab().toImage();
    // the painted bars change when the tone reaches the spectrum
    EXPECT_TRUE(pumpUntil([&] { return plot->grab().toImage() != quiet; }, kTimeout));

    // "4" opens the volume window and leaves the input; "3" stops the capture
    panel.view->audioTypeDidChange(itemWithIdentifier(QStringLiteral("3")).get());
    EXPECT_EQ(panel.view->lastSelectedAudioInputType(), 3);
    EXPECT_FALSE(panel.view->audioWaveCapture()->isRunning());
    panel.view->audioTypeDidChange(itemWithIdentifier(QStringLiteral("0")).get());
    EXPECT_TRUE(panel.view->audioWaveCapture()->isRunning());
    // value(0) gives an empty device if the list is empty, so a capture without devices fails the
    // comparison instead of crashing.
    EXPECT_EQ(panel.view->audioWaveCapture()->captureAudioDevices().value(0).uniqueID,
        QString::fromStdString(m_services.sinkMonitor()));
}

TEST_F(QZCameraRecordViewTest, WithoutACameraNothingIsShownAndNothingBreaks)
{
    // Undoes SetUp's setting before the Panel looks for cameras. A real camera would make the
    // expectations below wrong, so the test then fails with a message that says why.
    qunsetenv("STILLCAST_TEST_CAMERA");
    if (!QZRecordCameraManager::avalibleCameraDevices().isEmpty())
        GTEST_FAIL() << "this machine has a camera; the test needs one without";
    Panel panel;
    EXPECT_TRUE(panel.view->lastSelectedCameraId().isEmpty());
    EXPECT_EQ(panel.view->cameraPreviewView()->previewLayerCount(), 0);
    panel.view->actionForShowAvaliableCameraMenu();
    EXPECT_FALSE(QZPopover::sharedPopover().isShown());
    panel.view->actionForStartRecord();
    panel.view->actionForWindowShouldClose();
    // Recording starts even without a camera, and closing ends it, which gives a start and a stop
    // report.
    EXPECT_EQ(panel.reports.size(), 2u);
    EXPECT_EQ(panel.reports[0].cameraId, QString());
}
