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

constexpr int kToolMs = 10000;

// Runs an X tool against the display; its failure as text.
::testing::AssertionResult runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(kToolMs) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0)
        return ::testing::AssertionFailure()
            << program.toStdString() << " " << arguments.join(' ').toStdString()
            << " failed: " << tool.errorString().toStdString() << " "
            << tool.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

// An X server of this test: LEFT 1920x1080 at x 0 (taking the server's output) and RIGHT
// 1280x1024 at x 1920. Stopped when it goes out of scope.
class TwoMonitorServer
{
public:
    ~TwoMonitorServer()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(kToolMs)) {
            m_process.kill();
            m_process.waitForFinished(kToolMs);
        }
    }

    ::testing::AssertionResult start()
    {
        m_process.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("3200x1080x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-noreset") });
        if (!m_process.waitForStarted(kToolMs))
            return ::testing::AssertionFailure()
                << "cannot start Xvfb: " << m_process.errorString().toStdString();
        QByteArray number;
        while (!number.contains('\n')) {
            if (!m_process.waitForReadyRead(kToolMs))
                return ::testing::AssertionFailure() << "Xvfb did not report its display";
            number += m_process.readAllStandardOutput();
        }
        m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        auto left = runTool(QStringLiteral("xrandr"),
            { QStringLiteral("-display"), m_display, QStringLiteral("--setmonitor"),
                QStringLiteral("LEFT"), QStringLiteral("1920/508x1080/286+0+0"),
                QStringLiteral("screen") });
        if (!left)
            return left;
        return runTool(QStringLiteral("xrandr"),
            { QStringLiteral("-display"), m_display, QStringLiteral("--setmonitor"),
                QStringLiteral("RIGHT"), QStringLiteral("1280/338x1024/271+1920+0"),
                QStringLiteral("none") });
    }

    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

TEST(RecordRegionWindowScreensTest, ScreenGoneDuringADragEndsItOnAScreenThatExists)
{
    if (!inChild()) {
        TwoMonitorServer server;
        ASSERT_TRUE(server.start());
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
    ASSERT_TRUE(runTool(QStringLiteral("xrandr"),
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
