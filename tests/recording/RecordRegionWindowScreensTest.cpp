// The region frame when its screen goes away while the user drags it: on an X server of the
// test's own with two monitors, one of which is deleted in the middle of the drag.
#include "tests/recording/RecordScreenshotTestSupport.h"

#include "platform/NotificationCenter.h"
#include "recording/RecordRegionWindow.h"
#include "recording/RecordRegionWindowDragHandle.h"

#include <QScreen>

using namespace RecordScreenshotTest;
using TestSupport::pumpUntil;

namespace {

TEST(RecordRegionWindowScreensTest, ScreenGoneDuringADragEndsItOnAScreenThatExists)
{
    if (!inChild()) {
        // LEFT and RIGHT, no window manager: the drag is the frame's own
        PrivateDisplay server;
        ASSERT_TRUE(server.start(true, false));
        EXPECT_TRUE(runCurrentTestOnDisplay(server.display()));
        return;
    }
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QZScreenCoordinates::invalidate();
    X11ScreenPtr left, right;
    for (const auto &screen : QZScreenCoordinates::screens())
        (screen->frame.minX() == 0 ? left : right) = screen;
    ASSERT_TRUE(left && right);

    std::vector<int> dragStates;
    NotificationCenter::defaultCenter().addObserver(&dragStates,
        QStringLiteral("notification.recordRegionWindow.dragStateDidChange"),
        [&](const Notification &n) {
            dragStates.push_back(
                n.userInfo.value(QStringLiteral("define.recordRegionWindow.dragState")).toInt());
        });

    auto frame = RecordRegionWindow::LoadFromNib();
    frame->updateRegionType_region_screen_animation(
        kRecordRegionTypeCustom, ScreenRect(100, 100, 400, 300), right, true);
    RecordRegionDragHandleWindow *handle = frame->dragWindow();
    ASSERT_TRUE(pumpUntil([&] {
        return handle->isVisible() && handle->windowHandle() && handle->windowHandle()->isExposed();
    }));
    ASSERT_TRUE(QRect(1920, 0, 1280, 1024).contains(frame->geometry()));

    // the user takes the handle and drags the frame along the right-hand monitor
    FakePointer pointer;
    ASSERT_TRUE(pointer.ready());
    const QPoint grip = handle->geometry().center();
    pointer.moveTo(grip);
    ASSERT_TRUE(pumpUntil([&] { return handle->underMouse(); }));
    pointer.press();
    ASSERT_TRUE(pumpUntil([&] { return handle->isDragging(); })) << "the handle took no press";
    pointer.dragTo(grip, grip + QPoint(60, 40));
    ASSERT_TRUE(pumpUntil([&] { return frame->geometry().center().x() > grip.x() + 30; }));
    EXPECT_EQ(dragStates, std::vector<int> { 1 });

    // the monitor goes away under the drag
    ASSERT_TRUE(PrivateDisplay::runTool(QStringLiteral("xrandr"),
        { QStringLiteral("--delmonitor"), QStringLiteral("RIGHT") }));
    EXPECT_TRUE(pumpUntil([] { return QGuiApplication::screens().size() == 1; }));
    EXPECT_TRUE(pumpUntil([&] { return dragStates.size() == 2; }))
        << "the drag's end was not reported, which would leave the main window hidden";
    ASSERT_GE(dragStates.size(), 2u);
    EXPECT_EQ(dragStates[1], 0);

    // the pointer goes on moving and lets go: the drag is over, the frame stays on LEFT
    pointer.dragTo(grip + QPoint(60, 40), grip + QPoint(160, 80));
    pointer.release();
    pumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(dragStates.size(), 2u);
    EXPECT_FALSE(handle->isDragging());
    ASSERT_TRUE(frame->recordScreen());
    EXPECT_EQ(frame->recordScreen()->displayId, left->displayId);
    EXPECT_TRUE(QRect(0, 0, 1920, 1080).contains(frame->geometry()))
        << "frame at " << frame->geometry().x() << "," << frame->geometry().y();
    const auto stored = AppSettings::GetLastRegionInfo();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->screenDisplayID(), qint64(left->displayId));
    const ScreenRect region = stored->recordRegion();
    EXPECT_TRUE(ScreenRect(0, 0, 1920, 1080).contains(region.origin)) << region.minX() << "," << region.minY();
    EXPECT_LE(region.maxX(), 1920);
    EXPECT_LE(region.maxY(), 1080);
    NotificationCenter::defaultCenter().removeObserver(&dragStates);
}

} // namespace
