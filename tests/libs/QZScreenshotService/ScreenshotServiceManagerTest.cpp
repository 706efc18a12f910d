// The region selection driven with XTest as a user would, on an X server of the test's own with
// two monitors (LEFT 1920x1080 at x 0, RIGHT 1280x1024 at x 1920, tops level) and a window
// manager.
#include "tests/recording/RecordScreenshotTestSupport.h"

#include "libs/QZScreenshotService/QZRegionSelectionWindow.h"
#include "libs/QZScreenshotService/QZScreenshotService.h"
#include "platform/NotificationCenter.h"

using namespace RecordScreenshotTest;
using TestSupport::pumpUntil;

namespace {

// Records what the service reports. Both answers are counted, not just flagged, so a test can
// catch one that arrives twice or arrives beside the other.
struct Answers : QZScreenshotServiceDelegate
{
    int regions = 0;
    int cancels = 0;
    ScreenRect region;
    X11ScreenPtr screen;
    void ScreenshotService_didChangeSelectedRegion_onScreen(
        ScreenshotServiceManager *, const ScreenRect &r, const X11ScreenPtr &s) override
    {
        ++regions;
        region = r;
        screen = s;
    }
    void ScreenshotServiceDidCancelSelectedRegion(ScreenshotServiceManager *) override { ++cancels; }
};

class ScreenshotServiceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Outside the child process the fixture stops here, so left and right stay null and no
        // delegate or observer is set.
        if (!inChild())
            return;
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QZScreenCoordinates::invalidate();
        // The monitor whose frame starts at x 0 becomes left and another one becomes right, so
        // with origins 0 and 1920 each pointer is set once.
        for (const auto &s : QZScreenCoordinates::screens())
            (s->frame.minX() == 0 ? left : right) = s;
        ASSERT_TRUE(left && right);
        ASSERT_TRUE(pointer.ready());
        service.setDelegate(&answers);
        NotificationCenter::defaultCenter().addObserver(this,
            kNotificationScreenshotServiceDidCloseName, [this](const Notification &) { ++closes; });
    }
    void TearDown() override
    {
        // The service is shared by the whole process while answers dies with the fixture, so a
        // running selection is ended first and the pointer to answers is then taken back. The
        // observer captures this and has to go for the same reason.
        service.cancel();
        service.setDelegate(nullptr);
        NotificationCenter::defaultCenter().removeObserver(this);
    }

    // Starts a selection and waits until its window takes the pointer.
    ::testing::AssertionResult begin()
    {
        service.startScreenshotWithServiceID(kScreenshotServiceID);
        QZRegionSelectionWindow *window = service.selectionWindow();
        if (!window)
            return ::testing::AssertionFailure() << "no selection window";
        if (!pumpUntil([&] { return window->isVisible() && window->windowHandle()
                                 && window->windowHandle()->isExposed(); }))
            return ::testing::AssertionFailure() << "the selection window did not show";
        // The condition is never true, so this just runs the event loop for the full 200 ms, and
        // its result is of no interest. An exposed window may not have taken the pointer yet.
        pumpUntil([] { return false; }, 200ms);
        return ::testing::AssertionSuccess();
    }

    // Returns once the input is sent, not once the window has handled it, so callers wait before
    // they go on.
    void drag(const QPoint &from, const QPoint &to)
    {
        pointer.moveTo(from);
        pumpUntil([] { return false; }, 30ms);
        pointer.press();
        pointer.dragTo(from, to);
        pointer.release();
    }

    ScreenshotServiceManager &service = ScreenshotServiceManager::defaultManager();
    Answers answers;
    FakePointer pointer;
    X11ScreenPtr left, right;
    int closes = 0;
};

TEST_F(ScreenshotServiceManagerTest, DraggedRectangleConfirmedByADoubleClickIsTheRegionOfItsScreen)
{
    STILLCAST_RUN_ON_PRIVATE_DISPLAY(true);
    ASSERT_TRUE(begin());
    QZRegionSelectionWindow *window = service.selectionWindow();
    // 400 x 300 pixels, 100 from RIGHT's left edge and 100 from its top
    drag(QPoint(2020, 100), QPoint(2420, 400));
    // Not dragging is also true before the press arrives, so the selection must be non-empty as
    // well. Clicks sent earlier could mix with the end of the drag.
    ASSERT_TRUE(pumpUntil([&] { return !window->isDragging() && !window->selection().isEmpty(); }));
    const QPoint inside(2200, 250);
    pointer.clickAt(inside);
    pointer.clickAt(inside);
    // Either answer ends the wait, so a wrong cancel shows at once in the counts below instead of
    // as a timeout.
    ASSERT_TRUE(pumpUntil([&] { return answers.regions + answers.cancels > 0; }))
        << "a double click inside the selection did not confirm it";
    EXPECT_EQ(answers.regions, 1);
    EXPECT_EQ(answers.cancels, 0);
    ASSERT_TRUE(answers.screen);
    EXPECT_EQ(answers.screen->displayId, right->displayId);
    // relative to RIGHT, bottom-left origin: 1024 - 400 from its bottom
    EXPECT_EQ(answers.region, ScreenRect(100, 624, 400, 300));
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(closes, 1);
}

TEST_F(ScreenshotServiceManagerTest, RightClickOrAGoneScreenCancels)
{
    STILLCAST_RUN_ON_PRIVATE_DISPLAY(true);
    ASSERT_TRUE(begin());
    drag(QPoint(300, 300), QPoint(600, 500));
    TestSupport::pumpUntil([] { return false; }, 100ms);
    xcb_connection_t *c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    // Button 3 is the right button. xcb buffers requests, so without the flush the server might
    // not see the click while the test waits.
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 3, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 3, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    ASSERT_TRUE(pumpUntil([&] { return answers.cancels == 1; })) << "a right click did not cancel";
    EXPECT_EQ(answers.regions, 0);
    EXPECT_FALSE(service.isRunning());

    // a second selection loses RIGHT in the middle of the drag
    ASSERT_TRUE(begin());
    pointer.moveTo(QPoint(2100, 200));
    pointer.press();
    pointer.dragTo(QPoint(2100, 200), QPoint(2300, 400));
    // The button is still held here, so the screen disappears from under an unfinished drag.
    ASSERT_TRUE(PrivateDisplay::runTool(QStringLiteral("xrandr"),
        { QStringLiteral("--delmonitor"), QStringLiteral("RIGHT") }));
    // The counters run on over both selections: the right click made it 1, the lost monitor makes
    // it 2.
    EXPECT_TRUE(pumpUntil([&] { return answers.cancels == 2; }))
        << "the selection went on without its screen";
    // Lets go of the button on the X server. The late release must not turn the cancelled
    // selection into a region.
    pointer.release();
    EXPECT_EQ(answers.regions, 0);
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(closes, 2);
}

} // namespace
