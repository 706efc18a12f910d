// Where the webcam picture goes: the placement table and the size rule as pure functions, and
// the recording manager placing the real camera panel by the same rules.
#include "recording/QZRecordCameraPanelPlacement.h"

#include "QZToolsKit/Tools/ToolScreen.h"
#include "foundation/AppSettings.h"
#include "foundation/RecordRegionInfo.h"
#include "recording/QZRecordCameraManager.h"
#include "recording/QZRecordCameraPanel.h"
#include "recording/RecordDefines.h"
#include "recording/RecordManager.h"
#include "recording/RecordRunWindows.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using QZRecordCameraPanelPlacement::embeddedSize;
using QZRecordCameraPanelPlacement::originInFrame;

// Frames the picture is placed in: a custom area's frame window (the area grown by 5 pt), a
// full main screen, and a second screen right of the main one, lower than it.
const ScreenRect kAreaFrame(95, 195, 490, 370); // the area (100, 200, 480, 360)
const ScreenRect kMainScreen(0, 0, 1920, 1080);
const ScreenRect kSecondScreen(1920, -200, 1280, 1024);

const struct PlacementCase
{
    const char *name;
    ScreenRect frame;
    ScreenSize panel;
    qint64 location;
    ScreenPoint expected;
} kPlacements[] = {
    { "area, centre", kAreaFrame, { 320, 160 }, 0, { 95 + 85, 195 + 105 } },
    { "area, top left", kAreaFrame, { 320, 160 }, 1, { 100, 195 + 370 - 160 - 5 } },
    { "area, top right", kAreaFrame, { 320, 160 }, 2, { 95 + 490 - 320 - 5, 400 } },
    // the frame window is the area grown by 5 pt: the corner lands on the area's corner
    { "area, bottom left", kAreaFrame, { 320, 160 }, 3, { 100, 200 } },
    { "area, bottom right", kAreaFrame, { 320, 160 }, 4, { 260, 200 } },
    { "main screen, centre", kMainScreen, { 640, 320 }, 0, { 640, 380 } },
    { "main screen, top left", kMainScreen, { 640, 320 }, 1, { 5, 755 } },
    { "main screen, bottom right", kMainScreen, { 640, 320 }, 4, { 1275, 5 } },
    { "second screen, top right", kSecondScreen, { 320, 160 }, 2, { 2875, 659 } },
    { "second screen, bottom left", kSecondScreen, { 320, 160 }, 3, { 1925, -195 } },
    // a picture wider than its frame still keeps its corner's margin on the chosen side
    { "wide picture in a narrow area, top right", ScreenRect(0, 0, 300, 600), { 640, 320 }, 2,
        { -345, 275 } },
};

} // namespace

TEST(QZRecordCameraPanelPlacement, OriginForEachLocation)
{
    const ScreenPoint current { 7, 9 };
    for (const auto &c : kPlacements) {
        SCOPED_TRACE(c.name);
        const ScreenPoint origin = originInFrame(c.frame, c.panel, c.location, current);
        EXPECT_DOUBLE_EQ(origin.x, c.expected.x);
        EXPECT_DOUBLE_EQ(origin.y, c.expected.y);
    }
    // a location outside 0 to 4 leaves the panel where it is
    for (const qint64 location : { qint64(-1), qint64(5), qint64(1) << 40 }) {
        SCOPED_TRACE(location);
        EXPECT_EQ(originInFrame(kAreaFrame, { 320, 160 }, location, current), current);
    }
}

TEST(QZRecordCameraPanelPlacement, SizeRuleComparesAreas)
{
    const struct
    {
        const char *name;
        ScreenSize picture;
        ScreenSize area;
        ScreenSize expected;
    } kCases[] = {
        // 180000 < 204800: the area's own size, although 300 is narrower and 600 taller
        { "tall small area", { 640, 320 }, { 300, 600 }, { 300, 600 } },
        // 250000 >= 204800: the picture keeps its size and reaches past the area's sides
        { "square larger area", { 640, 320 }, { 500, 500 }, { 640, 320 } },
        { "equal areas keep the picture", { 640, 320 }, { 320, 640 }, { 640, 320 } },
        { "small picture in a full screen", { 320, 160 }, { 1920, 1080 }, { 320, 160 } },
        { "no area at all", { 320, 160 }, { 0, 0 }, { 0, 0 } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(embeddedSize(c.picture, c.area), c.expected);
    }
}

class QZRecordCameraPanelPlacementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RecordWindowsRegistry::setProvider(std::make_shared<RecordRunWindows>());
        manager = std::make_unique<RecordManager>();
    }
    void TearDown() override
    {
        manager.reset();
        RecordWindowsRegistry::setProvider(nullptr);
        QZRecordCameraManager::defaultManager().stopCameraCapturing();
    }
    std::unique_ptr<RecordManager> manager;
};

// The manager's own placement of a real panel agrees with the table, frame for frame.
TEST_F(QZRecordCameraPanelPlacementTest, ManagerPlacesTheRealPanelByTheTable)
{
    auto panel = QZRecordCameraManager::defaultManager().getCameraPanelWithType(
        kCameraPanelTypeEmbeddedWindow);
    ASSERT_TRUE(panel);
    for (const auto &c : kPlacements) {
        SCOPED_TRACE(c.name);
        const ScreenRect start(7, 9, c.panel.width, c.panel.height);
        panel->setFrame_display(start, false);
        ASSERT_EQ(panel->frame(), start);
        manager->updateEmbedCameranPanel_relativeFrame_withRelativeLocation(
            panel.get(), c.frame, c.location);
        EXPECT_EQ(
            panel->frame(), ScreenRect(c.expected.x, c.expected.y, c.panel.width, c.panel.height));
    }
}

// Shown embedded in a custom area, the panel takes the size the rule gives for the stored
// picture size, and a second showing keeps the same panel.
TEST_F(QZRecordCameraPanelPlacementTest, ShownEmbeddedThePanelTakesTheRuleSize)
{
    const struct
    {
        const char *name;
        ScreenRect area;
        ScreenSize picture;
        ScreenSize expected;
    } kCases[] = {
        { "tall area", ScreenRect(40, 60, 300, 600), { 640, 320 }, { 300, 600 } },
        { "square area", ScreenRect(40, 60, 500, 500), { 640, 320 }, { 640, 320 } },
        { "default picture", ScreenRect(40, 60, 500, 500), { 320, 160 }, { 320, 160 } },
    };
    AppSettings::SetLastSelectedCameraId(QString());
    // a stored region names a real screen, or it is read back as that screen's remembered one
    const X11ScreenPtr screen = ToolScreen::mainScreen();
    ASSERT_TRUE(screen) << "no screen on the test display";
    RecordCameraPanelControl *first = nullptr;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto region = RecordRegionInfo::init();
        region->setRecordScreen(screen);
        region->setRecordRegion(c.area);
        region->setRegionType(kRecordRegionTypeCustom);
        AppSettings::SetLastRegionInfo(region);
        AppSettings::SetLastSubCameraResolution(c.picture);
        manager->showCameraPanel_withType(true, kCameraPanelTypeEmbeddedWindow);
        ASSERT_TRUE(manager->cameraPanel());
        if (!first)
            first = manager->cameraPanel();
        EXPECT_EQ(manager->cameraPanel(), first);
        EXPECT_EQ(manager->cameraPanel()->frame().size, c.expected);
        EXPECT_TRUE(manager->cameraPanel()->isVisible());
        auto *panel = dynamic_cast<QZRecordCameraPanel *>(manager->cameraPanel());
        ASSERT_TRUE(panel);
        // no stored camera: the title is the literal "None"
        EXPECT_EQ(panel->titleBarString(), QStringLiteral("None"));
    }
    manager->showCameraPanel_withType(false, kCameraPanelTypeEmbeddedWindow);
    EXPECT_FALSE(manager->cameraPanel());
}
