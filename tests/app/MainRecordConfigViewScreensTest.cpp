// The recording panel's region menu against real monitor layouts: the shared second display
// with two RandR monitors, and a private X server whose monitor is removed while its region is
// the chosen one.

#include "app/MainRecordConfigView.h"
#include "QZToolsKit/Tools/ScreenInfo.h"
#include "QZToolsKit/Tools/ToolScreen.h"
#include "foundation/AppSettings.h"
#include "foundation/RecordRegionInfo.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "tests/app/MainRecordConfigViewTestSupport.h"
#include "tests/support/PrivateXServer.h"

#include <gtest/gtest.h>

using namespace MainRecordConfigViewTests;

namespace {

// An X server of the test's own with two monitors side by side; stopped at the end.
class TwoMonitorServer
{
public:
    ::testing::AssertionResult start()
    {
        TestSupport::PrivateXServer::Options options;
        // Each entry is a name, a geometry in xrandr's form (width in pixels/millimetres x height
        // in pixels/millimetres + x + y) and an output. The leading asterisk marks WEST as the
        // primary monitor and is not part of its name. EAST starts at x 1920, where WEST ends, so
        // the two do not overlap.
        options.monitors = {
            { QStringLiteral("*WEST"), QStringLiteral("1920/508x1080/286+0+0"),
                QStringLiteral("screen") },
            { QStringLiteral("EAST"), QStringLiteral("1280/338x1024/271+1920+0"),
                QStringLiteral("none") },
        };
        // The screen has to hold both monitors: 1920 + 1280 gives the width of 3200, and the
        // taller one gives the height of 1080.
        return m_server.start(QStringLiteral("3200x1080x24"), options);
    }

    ::testing::AssertionResult removeMonitor(const QString &name)
    {
        // The display is named on the command line so that the tool changes this server and not
        // the one the environment points to.
        return TestSupport::PrivateXServer::runTool(QStringLiteral("xrandr"),
            { QStringLiteral("-display"), m_server.display(), QStringLiteral("--delmonitor"), name });
    }

    QString display() const { return m_server.display(); }

private:
    TestSupport::PrivateXServer m_server;
};

// The display sub-menu of the region menu.
std::shared_ptr<QZMenu> displayMenu(MainRecordConfigView *panel)
{
    // The menu is fetched anew on each call, so a caller sees the monitors and marks of that
    // moment. The displays hang under the first item; an empty menu gives null.
    const auto menu = panel->GetCropScreenRegionMenu();
    return menu->items().isEmpty() ? nullptr : menu->items().front()->subMenu();
}

} // namespace

class MainRecordConfigViewScreensTest : public PanelFixture
{
protected:
    // The display name is a static setting that outlives the fixture, so it is cleared here, where
    // it also happens after a failed ASSERT has left the test early.
    void TearDown() override
    {
        ToolScreen::setDisplayNameForTesting(QString());
        PanelFixture::TearDown();
    }
};

TEST_F(MainRecordConfigViewScreensTest, RegionMenuListsEveryMonitorAndChoosesOne)
{
    const QString display = TestSupport::serviceVariable("STILLCAST_TEST_DISPLAY2");
    ASSERT_FALSE(display.isEmpty())
        << "STILLCAST_TEST_DISPLAY2 is not set: run under scripts/test";
    ToolScreen::setDisplayNameForTesting(display);
    const auto screens = ToolScreen::screens();
    ASSERT_EQ(screens.size(), 2u);

    auto displays = displayMenu(panel);
    ASSERT_TRUE(displays);
    ASSERT_EQ(displays->items().size(), 2);
    QStringList titles;
    for (const auto &item : displays->items())
        titles.append(item->title());
    // Sorted because only the set of names matters here, not the order the menu lists them in.
    titles.sort();
    EXPECT_EQ(titles, (QStringList { QStringLiteral("LEFT"), QStringLiteral("RIGHT") }));

    // choosing the right-hand monitor records all of it, and the menu marks it
    X11ScreenPtr right;
    for (const auto &screen : screens)
        if (screen->monitorName == QLatin1String("RIGHT"))
            right = screen;
    ASSERT_TRUE(right);
    std::shared_ptr<QZMenuItem> rightItem;
    // An item is tied to its monitor by the display id written as a decimal string, not by its
    // title.
    for (const auto &item : displays->items())
        if (item->itemIdentifier() == QString::number(right->displayId))
            rightItem = item;
    ASSERT_TRUE(rightItem);
    panel->actionForChangeRecordScreen(rightItem.get());
    const auto stored = AppSettings::GetLastRegionInfo();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->screenDisplayID(), qint64(right->displayId));
    // The region is relative to its own screen: it starts at 0,0 although this monitor is the
    // right-hand one.
    EXPECT_EQ(stored->recordRegion(), ScreenRect(0, 0, 1280, 1024));
    EXPECT_EQ(stored->regionType(), kRecordRegionTypeFullScreen);
    ASSERT_FALSE(regionPosts.empty());
    EXPECT_EQ(regionPosts.back().value(kRecordRegionChangeInfoScreenKey).value<X11ScreenPtr>()
                  ->displayId,
        right->displayId);
    // Comparing for equality checks both directions: the chosen monitor is marked and the other
    // one is not.
    for (const auto &item : displayMenu(panel)->items())
        EXPECT_EQ(item->isSelected(), item->itemIdentifier() == QString::number(right->displayId))
            << item->title().toStdString();

    // a fixed size is placed on the main (primary) monitor
    auto fixed = QZMenuItem::NewMenuItem();
    // Identifier 2 is the 1280x720 size. Centred on a 1920x1080 monitor it starts at (1920 - 1280)
    // / 2 = 320 and (1080 - 720) / 2 = 180. The stored screen thereby moves away from RIGHT, which
    // was chosen just before.
    fixed->setItemIdentifier(QStringLiteral("2"));
    panel->actionForChangeScreenCropRegion(fixed.get());
    EXPECT_EQ(AppSettings::GetLastRegionInfo()->screenDisplayID(),
        qint64(ToolScreen::mainScreen()->displayId));
    EXPECT_EQ(AppSettings::GetLastRegionInfo()->recordRegion(), ScreenRect(320, 180, 1280, 720));
}

TEST_F(MainRecordConfigViewScreensTest, MonitorRemovedWhileItsRegionIsChosen)
{
    TwoMonitorServer server;
    ASSERT_TRUE(server.start());
    ToolScreen::setDisplayNameForTesting(server.display());
    ASSERT_EQ(ToolScreen::screens().size(), 2u);

    // The shared pointer keeps the monitor's description, and so its id, usable after the monitor
    // is gone.
    X11ScreenPtr east;
    for (const auto &screen : ToolScreen::screens())
        if (screen->monitorName == QLatin1String("EAST"))
            east = screen;
    ASSERT_TRUE(east);
    // This menu and the item found in it are held across the removal, because the same item is
    // chosen a second time afterwards.
    const auto menuBefore = displayMenu(panel);
    ASSERT_EQ(menuBefore->items().size(), 2);
    std::shared_ptr<QZMenuItem> eastItem;
    for (const auto &item : menuBefore->items())
        if (item->itemIdentifier() == QString::number(east->displayId))
            eastItem = item;
    ASSERT_TRUE(eastItem);
    panel->actionForChangeRecordScreen(eastItem.get());
    ASSERT_EQ(AppSettings::GetLastRegionInfo()->screenDisplayID(), qint64(east->displayId));

    ASSERT_TRUE(server.removeMonitor(QStringLiteral("EAST")));
    // Polled until the list has shrunk, so that the steps below do not run against the old
    // monitors.
    ASSERT_TRUE(TestSupport::pumpUntil([] { return ToolScreen::screens().size() == 1; }));

    // the menu offers what is left; the gone monitor's old item chooses nothing
    EXPECT_EQ(displayMenu(panel)->items().size(), 1);
    // The first choice of EAST left its posts here; without clearing them the check for silence
    // would fail.
    regionPosts.clear();
    panel->actionForChangeRecordScreen(eastItem.get());
    EXPECT_TRUE(regionPosts.empty());

    // a start records the first screen in full instead of a screen that is not there
    AppSettings::SetCurrentSelectedRecordMode(kRecordActionTypeScreen);
    // All sound sources are off, so the start depends on the screen region alone.
    AppSettings::SetAudioRecordEnable(false);
    AppSettings::SetSystemAudioRecordEnable(false);
    AppSettings::SetMicrophoneAudioRecordEanble(false);
    panel->actionForStartRecord(nullptr);
    EXPECT_TRUE(host->has("start"));
    // The stored region itself must have moved to WEST, and further down the session's own preset
    // must name the same screen.
    const auto stored = AppSettings::GetLastRegionInfo();
    const auto west = ToolScreen::screens().front();
    EXPECT_EQ(stored->screenDisplayID(), qint64(west->displayId));
    EXPECT_EQ(stored->recordRegion(), ScreenRect(0, 0, 1920, 1080));
    ASSERT_EQ(sessions.size(), 1u);
    const auto region = sessions.back()->presset()->regionInfo();
    ASSERT_TRUE(region);
    EXPECT_EQ(region->screenDisplayID(), qint64(west->displayId));
}
