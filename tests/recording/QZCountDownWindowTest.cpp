// The countdown on a display of the test's own: where it shows, above what, and its one call
// of the handler when the spin ends.
#include "tests/recording/RecordScreenshotTestSupport.h"

#include "foundation/WindowLevels.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "platform/X11WindowStack.h"
#include "recording/QZCountDownWindow.h"

#include <QWindow>

using namespace RecordScreenshotTest;
using TestSupport::pumpUntil;

namespace {

TEST(QZCountDownWindowTest, CentredAboveOtherWindowsAndCallsItsHandlerOnce)
{
    STILLCAST_RUN_ON_PRIVATE_DISPLAY(false);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QZScreenCoordinates::invalidate();
    const X11ScreenPtr screen = QZScreenCoordinates::mainScreen();
    ASSERT_TRUE(screen);
    // Not the monitor's exact size: openbox takes an undecorated window that fills the monitor
    // for a full-screen one, stacked above every other layer while nothing has the focus.
    ColourWindow other(QColor(90, 90, 90), QRect(10, 10, 1900, 1060));
    ASSERT_TRUE(pumpUntil([&] { return other.windowHandle() && other.windowHandle()->isExposed(); }));

    const struct
    {
        const char *name;
        qint64 actionType;
        bool storedRegion;
        ScreenPoint centre; // model coordinates
    } kCases[] = {
        { "screen recording: the last region's centre", 0, true, { 500, 400 } },
        { "screen recording without a stored region: the point (0, 0)", 0, false, { 0, 0 } },
        { "sound only: the main screen's centre", 1, true, { 960, 540 } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.storedRegion) {
            auto region = RecordRegionInfo::init();
            region->setRecordScreen(screen);
            region->setRecordRegion(ScreenRect(100, 100, 800, 600));
            region->setRegionType(kRecordRegionTypeCustom);
            AppSettings::SetLastRegionInfo(region);
        } else {
            AppSettings::SetLastRegionInfo(nullptr);
        }
        int calls = 0;
        QZCountDownWindow *window = QZCountDownWindow::loadForNib();
        ASSERT_TRUE(window);
        window->showCountDownAnimationWithRecordActionType_completedBlock(c.actionType, [&] { ++calls; });
        QPointer<QZCountDownWindow> alive(window);
        ASSERT_TRUE(pumpUntil([&] { return alive && alive->windowHandle() && alive->windowHandle()->isExposed(); }));
        const ScreenRect frame = QZScreenCoordinates::fromWidget(alive->geometry());
        EXPECT_NEAR(frame.midX(), c.centre.x, 1);
        EXPECT_NEAR(frame.midY(), c.centre.y, 1);
        EXPECT_EQ(QZWindowLevelRegistry::shared().level(alive), kRecordingWindowLevel + 10);
        EXPECT_TRUE(pumpUntil([&] {
            const auto order = X11WindowStack::stackingOrder();
            return alive && order.indexOf(alive->winId()) > order.indexOf(other.winId())
                && order.indexOf(other.winId()) >= 0;
        })) << "the countdown lies beneath another window";
        EXPECT_EQ(QZCountDownWindow::current(), window);

        // the spin ends after three seconds: one call, the window gone
        EXPECT_TRUE(pumpUntil([&] { return calls > 0; }, 10s));
        EXPECT_TRUE(pumpUntil([&] { return !alive || !alive->isVisible(); }));
        EXPECT_EQ(QZCountDownWindow::current(), nullptr);
        pumpUntil([] { return false; }, 1500ms); // past the digit timer's own end
        EXPECT_EQ(calls, 1);
    }
}

} // namespace
