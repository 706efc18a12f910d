#pragma once

// What the tests of stills, click rings and the drawing board share: a window of one colour,
// a real run of the recording manager on an area, pointer input through XTest, pictures of the
// screen from the X server, and re-running a test in a child process on another X display.

#include "foundation/AppSettings.h"
#include "foundation/RecordRegionInfo.h"
#include "libs/QZScreenshotService/QZScreenCoordinates.h"
#include "platform/X11RegionGrabber.h"
#include "recording/RecordDefines.h"
#include "recording/RecordManager.h"
#include "recording/RecordPresset.h"
#include "recording/RecordRunWindows.h"
#include "recording/RecordSessionControl.h"
#include "recording/RecordWindowsInterface.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace RecordScreenshotTest {

using namespace std::chrono_literals;

// A loaded machine starts a recorder within a second or two.
inline constexpr auto kRunTimeout = 30s;

// A frameless window of one colour, at the normal level, beneath the windows of a run.
class ColourWindow : public QWidget
{
public:
    ColourWindow(const QColor &colour, const QRect &geometry)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
        , m_colour(colour)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setGeometry(geometry);
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

// What the X server shows in the rectangle (root pixels); a null image when it cannot say.
inline QImage screenPicture(const QRect &pixels)
{
    X11RegionGrabber grabber;
    if (!grabber.open(pixels) || !grabber.grab(false))
        return {};
    const X11GrabView view = grabber.lastGrab();
    return QImage(view.data, view.width, view.height, view.stride, QImage::Format_RGB32).copy();
}

// Every pixel of the picture has the colour (a few steps either way).
inline bool isAllOf(const QImage &image, const QColor &colour, int tolerance = 6)
{
    if (image.isNull())
        return false;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) > tolerance
                || std::abs(c.green() - colour.green()) > tolerance
                || std::abs(c.blue() - colour.blue()) > tolerance)
                return false;
        }
    }
    return true;
}

// Pointer input as a user makes it, through XTest on the application's own connection.
class FakePointer
{
public:
    FakePointer()
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_c = x11 ? x11->connection() : nullptr;
        if (m_c)
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    bool ready() const { return m_c != nullptr; }
    void moveTo(const QPoint &root)
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root,
            int16_t(root.x()), int16_t(root.y()), 0);
        xcb_flush(m_c);
    }
    void press()
    {
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }
    void release()
    {
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }
    void clickAt(const QPoint &root)
    {
        moveTo(root);
        press();
        release();
    }
    // Moves in small steps, letting the application see each one.
    void dragTo(const QPoint &from, const QPoint &to, int steps = 12)
    {
        for (int i = 1; i <= steps; ++i) {
            moveTo(from + (to - from) * i / steps);
            TestSupport::pumpUntil([] { return false; }, 15ms);
        }
    }

private:
    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
};

// A run of the real recording manager with the real windows and session: the screen of an area
// (no sound), into a folder of its own.
class RealRun
{
public:
    RealRun()
    {
        AppSettings::SetFileSaveFolderPath(m_folder.path());
        AppSettings::SetScreenshotFileArray({});
        AppSettings::SetRecordFileArray({});
        AppSettings::SetPlaySoundBeforeRecordEnable(false);
        AppSettings::SetShowRecordAreaWhenRecordingEnable(true);
        AppSettings::SetAutoStopRecordingEnable(false);
        AppSettings::SetAutoSplitRecordFileEnable(false);
        RecordWindowsRegistry::setProvider(std::make_shared<RecordRunWindows>());
        manager = std::make_unique<RecordManager>();
    }
    ~RealRun()
    {
        stop();
        manager.reset();
        RecordWindowsRegistry::setProvider(nullptr);
    }

    QString folder() const { return m_folder.path(); }

    // The area is relative to its screen (points, bottom-left origin).
    ::testing::AssertionResult start(qint64 type, const ScreenRect &area, const X11ScreenPtr &screen)
    {
        auto region = RecordRegionInfo::init();
        region->setRecordScreen(screen);
        region->setRecordRegion(area);
        region->setRegionType(type);
        presset = RecordPresset::init();
        presset->setIsRecordScreen(true);
        presset->setIsRecordCamera(false);
        presset->setIsRecordSystemAudio(false);
        presset->setIsRecordMicrophoneAudio(false);
        presset->setRegionInfo(region);
        manager->updateRegionType_region_screen(type, area, screen);
        if (!manager->startRecordWithPresset(presset))
            return ::testing::AssertionFailure() << "the run did not start";
        if (!TestSupport::pumpUntil([&] { return manager->isRecording(); }, kRunTimeout))
            return ::testing::AssertionFailure() << "the run did not begin recording";
        return ::testing::AssertionSuccess();
    }

    // Stops the run and waits for its file; the file's path (empty when none came).
    QString stop()
    {
        if (!presset || stopped)
            return presset ? presset->outputFilePath() : QString();
        stopped = true;
        manager->actionForStopRecording();
        TestSupport::pumpUntil([&] {
            const qint64 state = presset->state();
            return state == kRecordSessionStateCompleted || state == kRecordSessionStateStopped;
        }, kRunTimeout);
        TestSupport::pumpUntil([&] {
            return presset->state() == kRecordSessionStateCompleted;
        }, kRunTimeout);
        return presset->outputFilePath();
    }

    std::unique_ptr<RecordManager> manager;
    std::shared_ptr<RecordPresset> presset;

private:
    QTemporaryDir m_folder;
    bool stopped = false;
};

// --- a test run again on another X display

inline bool inChild()
{
    return TestSupport::inPrivateDisplayChild();
}

// Runs the current test again in a child process of this program whose X display is the given
// one; succeeds when the child's test passed. The child's output goes into the message.
inline ::testing::AssertionResult runCurrentTestOnDisplay(const QString &display)
{
    return TestSupport::runCurrentTestOnDisplay(display);
}

// An X server of the test's own, with a window manager, so that no other test's windows or
// pointer reach it: LEFT 1920x1080 only, or with two monitors also RIGHT 1280x1024 at x 1920.
// Stopped when it goes out of scope.
class PrivateDisplay
{
public:
    ::testing::AssertionResult start(bool twoMonitors, bool windowManager = true)
    {
        TestSupport::PrivateXServer::Options options;
        options.windowManager = windowManager;
        if (twoMonitors)
            options.monitors = {
                { QStringLiteral("LEFT"), QStringLiteral("1920/508x1080/286+0+0"),
                    QStringLiteral("screen") },
                { QStringLiteral("RIGHT"), QStringLiteral("1280/338x1024/271+1920+0"),
                    QStringLiteral("none") },
            };
        return m_server.start(
            twoMonitors ? QStringLiteral("3200x1080x24") : QStringLiteral("1920x1080x24"), options);
    }

    QString display() const { return m_server.display(); }

    // Runs an X tool; its failure as text.
    static ::testing::AssertionResult runTool(const QString &program, const QStringList &arguments)
    {
        return TestSupport::PrivateXServer::runTool(program, arguments);
    }

private:
    TestSupport::PrivateXServer m_server;
};

// At the start of a test: outside the child, runs the test in a child on a private display and
// returns from the test.
#define STILLCAST_RUN_ON_PRIVATE_DISPLAY(twoMonitors)                                           \
    do {                                                                                        \
        if (!::RecordScreenshotTest::inChild()) {                                               \
            ::RecordScreenshotTest::PrivateDisplay privateDisplay;                              \
            ASSERT_TRUE(privateDisplay.start(twoMonitors));                                     \
            EXPECT_TRUE(::RecordScreenshotTest::runCurrentTestOnDisplay(privateDisplay.display())); \
            return;                                                                             \
        }                                                                                       \
    } while (false)

} // namespace RecordScreenshotTest
