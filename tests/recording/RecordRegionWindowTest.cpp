#include "recording/RecordRegionWindow.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "libs/QZScreenshotService/QZScreenCoordinates.h"
#include "platform/NotificationCenter.h"
#include "recording/RecordRegionGeometry.h"
#include "recording/RecordRegionWindowDragHandle.h"
#include "tests/libs/QZCustomUI/X11Probe.h"
#include "tests/recording/RecordScreenshotTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

namespace {

// A window of ours beneath the frame that counts the presses it gets.
class BeneathWindow : public QWidget
{
public:
    int presses = 0;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(20, 120, 40)); }
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// Presses and releases the left button at a root position through XTest, as a user would.
void clickAt(const QPoint &root)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    const xcb_window_t rootWindow = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, rootWindow, int16_t(root.x()),
        int16_t(root.y()), 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

// The left button goes down or up where the pointer is, through XTest.
void fakeButton(bool down, const QPoint *at = nullptr)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    const xcb_window_t rootWindow = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (at)
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, rootWindow,
            int16_t(at->x()), int16_t(at->y()), 0);
    xcb_test_fake_input(c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME,
        XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

// Where the window takes the pointer, as the X server has it (its input shape), in its own pixels.
QRegion serverInputShape(quintptr window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    auto *reply = xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, xcb_window_t(window), XCB_SHAPE_SK_INPUT), nullptr);
    QRegion region;
    if (!reply)
        return region;
    const xcb_rectangle_t *r = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
        region += QRect(r[i].x, r[i].y, r[i].width, r[i].height);
    std::free(reply);
    return region;
}

class RecordRegionWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "x11 tests run on the xcb platform (scripts/test sets QT_QPA_PLATFORM=xcb)";
        ASSERT_TRUE(probe.failure().isEmpty()) << probe.failure().toStdString();
        screen = QZScreenCoordinates::mainScreen();
        ASSERT_TRUE(screen);
        NotificationCenter::defaultCenter().addObserver(this,
            QStringLiteral("notification.recordRegionWindow.dragStateDidChange"),
            [this](const Notification &n) {
                dragStates.push_back(n.userInfo.value(QStringLiteral("define.recordRegionWindow.dragState")).toInt());
            });
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(this); }

    X11Probe probe;
    X11ScreenPtr screen;
    std::vector<int> dragStates;
};

TEST_F(RecordRegionWindowTest, StaysAboveOtherApplicationsWindows)
{
    // pointer and stacking of our own: no other test's windows or presses in the way
    STILLCAST_RUN_ON_PRIVATE_DISPLAY(false);
    const quint32 foreign = probe.createForeignWindow(QRect(150, 150, 600, 500), QStringLiteral("other"));
    auto frame = RecordRegionWindow::LoadFromNib();
    frame->updateRegionType_region_screen_animation(2, { 200, 200, 400, 300 }, screen, true);
    probe.activate(foreign);
    const quint32 ours = quint32(frame->winId());
    const bool above = TestSupport::pumpUntil([&] {
        const QList<quint32> order = probe.stackingOf({ foreign, ours });
        return order.size() == 2 && order.last() == ours;
    });
    EXPECT_TRUE(above) << "the frame lies beneath another application's window";
    EXPECT_TRUE(probe.hasAboveState(ours));
    probe.destroyWindow(foreign);
}

TEST_F(RecordRegionWindowTest, EdgeBandTakesPressesAndTheAreaLetsThemThrough)
{
    // pointer and stacking of our own: no other test's windows or presses in the way
    STILLCAST_RUN_ON_PRIVATE_DISPLAY(false);
    BeneathWindow beneath;
    beneath.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    beneath.setGeometry(100, 100, 800, 600);
    beneath.show();
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return beneath.isVisible(); }));

    auto frame = RecordRegionWindow::LoadFromNib();
    // an area larger than its screen is kept on it
    frame->updateRegionType_region_screen_animation(2, { -50, -50, 5000, 5000 }, screen, true);
    EXPECT_EQ(frame->recordRegion(), ScreenRect(0, 0, screen->frame.width(), screen->frame.height()));

    frame->updateRegionType_region_screen_animation(2, { 300, 300, 400, 300 }, screen, true);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return frame->isVisible(); }));
    TestSupport::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    const QRect g = frame->geometry();

    // 6 px inside the frame's left edge: the window beneath
    clickAt(QPoint(g.left() + 6, g.center().y()));
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return beneath.presses == 1; }))
        << "a press 6 px inside the frame did not reach the window beneath";
    EXPECT_TRUE(dragStates.empty());

    // 2 px inside: the frame, which starts a resize and ends it at the release
    clickAt(QPoint(g.left() + 2, g.center().y()));
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return dragStates.size() == 2; }))
        << "a press in the edge band did not reach the frame";
    EXPECT_EQ(beneath.presses, 1);
    if (dragStates.size() == 2) {
        EXPECT_EQ(dragStates[0], 1);
        EXPECT_EQ(dragStates[1], 0);
    }

    // while recording, the band lets presses through as well
    frame->setRecordingEnabel(true);
    TestSupport::pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    clickAt(QPoint(g.left() + 2, g.center().y()));
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return beneath.presses == 2; }));
}

TEST_F(RecordRegionWindowTest, TheAreaLetsPressesThroughAfterItsWindowIsBuiltAnew)
{
    // stacking of our own: no other test's windows in the way
    STILLCAST_RUN_ON_PRIVATE_DISPLAY(false);
    auto frame = RecordRegionWindow::LoadFromNib();
    frame->updateRegionType_region_screen_animation(2, { 300, 300, 400, 300 }, screen, true);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return frame->isVisible(); }));
    const quintptr first = frame->windowHandle()->winId();
    const QRect g = frame->geometry();
    const int width = int(RecordRegionGeometry::kEdgeBandWidth);
    const QRegion band = QRegion(0, 0, g.width(), g.height())
        - QRegion(width, width, g.width() - 2 * width, g.height() - 2 * width);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return serverInputShape(first) == band; }))
        << "the frame takes presses inside its area";

    // a level change while the frame is hidden (the application leaving the front during a run
    // does it) makes Qt build another native window for it at the next show
    frame->orderOut();
    QZWindowLevelRegistry::shared().setLevel(
        frame.get(), QZWindowLevelRegistry::kNormalWindowLevel);
    frame->orderFront();
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return frame->isVisible() && frame->windowHandle()->isExposed(); }));
    const quintptr now = frame->windowHandle()->winId();
    ASSERT_NE(now, first) << "the same native window was shown again";
    // what the server has for the window shown: only the edge band takes the pointer
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return serverInputShape(now) == band; }))
        << "the rebuilt frame takes presses meant for what lies beneath its area";
}

TEST_F(RecordRegionWindowTest, HidingTheFrameInTheMiddleOfADragReportsItsEnd)
{
    // pointer and stacking of our own: no other test's windows or presses in the way
    STILLCAST_RUN_ON_PRIVATE_DISPLAY(false);
    // the main window hides itself from state 1 to state 0: a drag cut short by the frame's
    // hiding must still end, once
    const struct
    {
        const char *name;
        bool byHandle;
        bool byRecording; // the run starts; otherwise the frame is hidden
    } kCases[] = {
        { "handle, frame hidden", true, false },
        { "handle, run starts", true, true },
        { "edge band, frame hidden", false, false },
        { "edge band, run starts", false, true },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        dragStates.clear();
        auto frame = RecordRegionWindow::LoadFromNib();
        frame->updateRegionType_region_screen_animation(2, { 300, 300, 400, 300 }, screen, true);
        RecordRegionDragHandleWindow *handle = frame->dragWindow();
        ASSERT_TRUE(TestSupport::pumpUntil([&] {
            return handle->isVisible() && handle->windowHandle()
                && handle->windowHandle()->isExposed() && frame->windowHandle()
                && frame->windowHandle()->isExposed();
        }));
        TestSupport::pumpUntil([] { return false; }, std::chrono::milliseconds(200));
        const QRect g = frame->geometry();
        const QPoint at = c.byHandle ? handle->geometry().center() : QPoint(g.left() + 2, g.center().y());
        fakeButton(true, &at);
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return dragStates.size() == 1; }))
            << "the press began no drag";
        EXPECT_EQ(dragStates[0], 1);

        if (c.byRecording)
            frame->setRecordingEnabel(true);
        else
            frame->orderOut();
        EXPECT_EQ(dragStates, (std::vector<int> { 1, 0 }));
        fakeButton(false);
        TestSupport::pumpUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_EQ(dragStates, (std::vector<int> { 1, 0 })) << "the release reported a second end";
        EXPECT_FALSE(handle->isDragging());
        EXPECT_FALSE(frame->isResizing());
    }
}

} // namespace
