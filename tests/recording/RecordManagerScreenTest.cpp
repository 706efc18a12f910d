/*
 * Checks the parts of RecordManager that depend on real monitors: which screen the full-screen
 * window, the mini panel and the webcam panel go to, and how a region stored in the settings finds
 * its screen again. The windows and sessions are still the fakes of RecordManagerFixture; just the
 * screens come from a display with two monitors. SetUp switches to that display before the base
 * class builds the manager, and TearDown switches back after the manager is gone.
 */
#include "QZToolsKit/Tools/ToolScreen.h"
#include "tests/recording/RecordManagerFakes.h"

#include <gtest/gtest.h>

using namespace RecordManagerFakes;

// The second test display holds two monitors side by side: LEFT 1920x1080 at x 0 and RIGHT
// 1280x1024 at x 1920. Stored regions name their screens by display id, so they need it.
class RecordManagerScreenTest : public RecordManagerFixture
{
protected:
    // An assertion that fails here ends SetUp before the base class has built a manager. TearDown
    // still runs then, and resetting the empty manager pointer does nothing.
    void SetUp() override
    {
        const QString display = qEnvironmentVariable("STILLCAST_TEST_DISPLAY2");
        ASSERT_FALSE(display.isEmpty())
            << "STILLCAST_TEST_DISPLAY2 is not set (scripts/test starts it)";
        ToolScreen::setDisplayNameForTesting(display);
        for (const auto &screen : ToolScreen::screens())
            (screen->frame.minX() == 0 ? left : right) = screen;
        ASSERT_TRUE(left && right) << "the second test display should show two monitors";
        main = ToolScreen::mainScreen();
        ASSERT_TRUE(main);
        RecordManagerFixture::SetUp();
    }
    void TearDown() override
    {
        // The manager has to go while the second display is still the chosen one, so the base
        // class cleans up before the name is reset.
        RecordManagerFixture::TearDown();
        ToolScreen::setDisplayNameForTesting({});
    }

    X11ScreenPtr left;
    X11ScreenPtr right;
    X11ScreenPtr main;
};

TEST_F(RecordManagerScreenTest, RegionChangeMovesTheFullScreenFrameToTheRegionsScreen)
{
    auto *fullScreen = manager->fullScreenWindow();
    ASSERT_TRUE(fullScreen);
    // made on the main screen
    EXPECT_EQ(provider->fullScreen->windowFrame, main->frame);
    // Visits both screens, so at least one step is a real move, whichever of the two is the main
    // screen.
    for (const auto &screen : { right, left }) {
        SCOPED_TRACE(screen->monitorName.toStdString());
        // Storing the region is the whole trigger: the test makes no call to the manager. The move
        // happens in a queued job, hence the drain before the check.
        AppSettings::SetLastRegionInfo(
            regionOf(kRecordRegionTypeCustom, ScreenRect(10, 10, 100, 100), screen));
        drainMainQueue();
        EXPECT_EQ(provider->fullScreen->windowFrame, screen->frame);
    }
}

TEST_F(RecordManagerScreenTest, StartFromTheSettingsTakesTheStoredRegion)
{
    AppSettings::SetAudioRecordEnable(false);
    AppSettings::SetRecordScreenEnable(true);
    AppSettings::SetLastRegionInfo(
        regionOf(kRecordRegionTypeCustom, ScreenRect(40, 50, 640, 360), right));
    ASSERT_TRUE(manager->startRecord());
    const auto region = sessions.back()->presset()->regionInfo();
    ASSERT_TRUE(region);
    EXPECT_EQ(region->screenDisplayID(), qint64(right->displayId));
    EXPECT_EQ(region->recordRegion(), ScreenRect(40, 50, 640, 360));
    EXPECT_EQ(region->regionType(), kRecordRegionTypeCustom);
    const auto history = AppSettings::GetLastCustomRecordRegionHistorys();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]->recordRegion(), ScreenRect(40, 50, 640, 360));
}

TEST_F(RecordManagerScreenTest, RunWithoutRegionPutsTheMiniPanelOnTheMainScreen)
{
    startRun(silentPresset());
    const ScreenRect m = main->frame;
    // The panel ends at the screen's right edge and stands 60 above its bottom. On a main screen
    // 1920 wide that starts at x 0, the panel of 200 starts at x 1720.
    EXPECT_EQ(provider->miniPanel->panelFrame.origin,
        (ScreenPoint { m.minX() + m.width() - 200, m.minY() + 60 }));
}

TEST_F(RecordManagerScreenTest, LoneWebcamPanelIsCentredOnTheMainScreen)
{
    manager->showCameraPanel_withType_withCameraId(true, 0, QStringLiteral("cam"));
    ASSERT_TRUE(provider->cameraPanel);
    const ScreenRect m = main->frame;
    // On a screen of 1920 by 1080 the panel of 100 by 100 lies 910 from the left and 490 from the
    // bottom.
    EXPECT_EQ(provider->cameraPanel->panelFrame,
        ScreenRect(m.minX() + (m.width() - 100) / 2, m.minY() + (m.height() - 100) / 2, 100, 100));
}

TEST_F(RecordManagerScreenTest, EmbeddedWebcamInAFullScreenRegionSitsInThatScreen)
{
    AppSettings::SetLastSubCameraRelativeLocation(kCameraRelativeLocationBottomRight);
    AppSettings::SetLastSubCameraResolution({ 320, 160 });
    AppSettings::SetLastRegionInfo(
        regionOf(kRecordRegionTypeFullScreen, ScreenRect(0, 0, 1280, 1024), right));
    manager->showCameraPanel_withType(true, 1);
    ASSERT_TRUE(provider->cameraPanel);
    const ScreenRect r = right->frame;
    // The panel keeps 5 points from the edges. On RIGHT, which ends at x 3200, a width of 320 puts
    // its left side at 3200 - 320 - 5 = 2875.
    EXPECT_EQ(
        provider->cameraPanel->panelFrame, ScreenRect(r.maxX() - 320 - 5, r.minY() + 5, 320, 160));
    // a full-screen region is not a frame the panel could move with
    EXPECT_EQ(provider->regionWindow->child, nullptr);
}
