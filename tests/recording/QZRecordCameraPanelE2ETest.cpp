// The camera panel on the test display with the built-in test-pattern camera: the pattern on
// the screen, and a recording of an area that holds it in the corner the panel was placed in.
#include "recording/QZRecordCameraPanel.h"

#include "QZToolsKit/Tools/ToolScreen.h"
#include "capture/TestPatternCamera.h"
#include "foundation/AppSettings.h"
#include "foundation/RecordRegionInfo.h"
#include "platform/ScreenGeometry.h"
#include "recording/CompletionAlertPresenter.h"
#include "recording/QZRecordCameraManager.h"
#include "recording/QZRecordCameraPanelViews.h"
#include "recording/RecordDefines.h"
#include "recording/RecordManager.h"
#include "recording/RecordPresset.h"
#include "recording/RecordRunWindows.h"
#include "recording/RecordSession.h"
#include "tests/capture/DecodedColours.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;
using TestSupport::pumpUntil;

namespace {

constexpr auto kRunTimeout = 30s;

// The pattern's bars as the panel shows them: as the camera sees them (the panel lies over a
// recorded screen, and files are never mirrored), the camera's first bar at the left.
uint32_t shownBar(int column, int panelWidth)
{
    const int shownIndex = column * TestPatternCamera::kBarCount / panelWidth;
    return TestPatternCamera::barColour(shownIndex);
}

bool rgbNear(QRgb pixel, uint32_t expected, int tolerance)
{
    return std::abs(qRed(pixel) - int(expected >> 16 & 0xff)) <= tolerance
        && std::abs(qGreen(pixel) - int(expected >> 8 & 0xff)) <= tolerance
        && std::abs(qBlue(pixel) - int(expected & 0xff)) <= tolerance;
}

using namespace DecodedColours;

struct NoAlerts : CompletionAlertPresenter
{
    void showCompletionAlert(const QString &) override { }
    void showRecordFailedAlert(const QString &) override { }
};

// A plain window of one colour: a known background beneath the panel.
class Backdrop : public QWidget
{
public:
    Backdrop(const QRect &geometry, const QColor &colour)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, colour);
        setPalette(palette);
        setGeometry(geometry);
    }
};

class QZRecordCameraPanelE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("STILLCAST_TEST_CAMERA", "1");
        ASSERT_FALSE(TestSupport::serviceVariable("DISPLAY").isEmpty())
            << "DISPLAY is not set: run under scripts/test, which starts Xvfb";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        screen = ToolScreen::mainScreen();
        ASSERT_TRUE(screen) << "no screen on the test display";
        RecordWindowsRegistry::setProvider(std::make_shared<RecordRunWindows>());
        manager = std::make_unique<RecordManager>();
        AppSettings::SetLastSelectedCameraId(TestPatternCamera::kUniqueID);
    }
    void TearDown() override
    {
        if (manager)
            manager->showCameraPanel_withType(false, kCameraPanelTypeEmbeddedWindow);
        manager.reset();
        RecordWindowsRegistry::setProvider(nullptr);
        QZRecordCameraManager::defaultManager().stopCameraCapturing();
        pumpUntil([] { return false; }, 100ms);
    }
    // Qt's coordinates of a model rectangle on this desktop.
    QRect toQt(const ScreenRect &rect) const
    {
        return ScreenGeometry(QGuiApplication::primaryScreen()->geometry()).toX11(rect);
    }
    static bool showsPicture(RecordCameraPanelControl *panel)
    {
        auto *real = dynamic_cast<QZRecordCameraPanel *>(panel);
        return real && !real->cameraPreview()->shownPicture().isNull();
    }

    X11ScreenPtr screen;
    std::unique_ptr<RecordManager> manager;
};

} // namespace

TEST_F(QZRecordCameraPanelE2ETest, AlonePanelShowsTheTestPatternAsTheCameraSeesIt)
{
    manager->showCameraPanel_withType(true, kCameraPanelTypeAloneWindow);
    RecordCameraPanelControl *panel = manager->cameraPanel();
    ASSERT_TRUE(panel);
    auto *real = dynamic_cast<QZRecordCameraPanel *>(panel);
    ASSERT_TRUE(real);
    EXPECT_EQ(real->titleBarString(), TestPatternCamera::kName);
    // centred on the main screen
    const ScreenRect frame = panel->frame();
    EXPECT_EQ(frame.size, (ScreenSize { 854, 480 }));
    EXPECT_DOUBLE_EQ(frame.midX(), screen->frame.midX());
    EXPECT_DOUBLE_EQ(frame.midY(), screen->frame.midY());
    ASSERT_TRUE(pumpUntil([&] { return showsPicture(panel); }, 10s));
    EXPECT_TRUE(QZRecordCameraManager::defaultManager().isCameraRuning());

    // what the screen shows: the bars in the camera's order across the panel's upper part
    const QRect onScreen = toQt(frame);
    const int row = 150; // within the bars, below the hidden title bar
    QString mismatch;
    const bool shown = pumpUntil(
        [&] {
            const QImage grab
                = QGuiApplication::primaryScreen()
                      ->grabWindow(0, onScreen.x(), onScreen.y() + row, onScreen.width(), 1)
                      .toImage();
            mismatch.clear();
            for (int bar = 0; bar < TestPatternCamera::kBarCount; ++bar) {
                const int column
                    = (2 * bar + 1) * onScreen.width() / (2 * TestPatternCamera::kBarCount);
                const uint32_t expected = shownBar(column, onScreen.width());
                if (grab.isNull() || !rgbNear(grab.pixel(column, 0), expected, 24))
                    mismatch += QStringLiteral("bar %1 (%2) is %3; ")
                                    .arg(bar)
                                    .arg(expected, 6, 16, QLatin1Char('0'))
                                    .arg(grab.isNull() ? 0u : grab.pixel(column, 0) & 0xffffff, 6,
                                        16, QLatin1Char('0'));
            }
            return mismatch.isEmpty();
        },
        10s);
    EXPECT_TRUE(shown) << mismatch.toStdString();
}

TEST_F(QZRecordCameraPanelE2ETest, RecordedAreaHoldsThePatternInThePanelsCorner)
{
    NoAlerts alerts;
    CompletionAlertPresenter::setDefaultPresenter(&alerts);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    AppSettings::SetFileSaveFolderPath(folder.path());
    AppSettings::SetAutoSplitRecordFileEnable(false);
    AppSettings::SetAutoStopRecordingEnable(true);
    AppSettings::SetAutoStopRecordTypeisDuration(true);
    AppSettings::SetAutoStopRecordDuration(2);

    // the area, relative to the main screen, and a known grey beneath it
    const ScreenRect area(600, 300, 480, 360);
    const ScreenRect onDesktop = area.offsetBy(screen->frame.minX(), screen->frame.minY());
    const uint32_t grey = 0x505050;
    Backdrop backdrop(toQt(onDesktop), QColor(QRgb(grey)));
    backdrop.show();

    // the panel as a custom area's run places it: in the frame window (the area grown by 5 pt)
    // at the bottom left, so that its corner is the area's corner
    auto panel = QZRecordCameraManager::defaultManager().getCameraPanelWithType(
        kCameraPanelTypeEmbeddedWindow);
    ASSERT_TRUE(panel);
    panel->setFrame_display(ScreenRect(0, 0, 320, 160), false);
    manager->updateEmbedCameranPanel_relativeFrame_withRelativeLocation(panel.get(),
        ScreenRect(onDesktop.minX() - 5, onDesktop.minY() - 5, onDesktop.width() + 10,
            onDesktop.height() + 10),
        kCameraRelativeLocationBottomLeft);
    ASSERT_EQ(panel->frame(), ScreenRect(onDesktop.minX(), onDesktop.minY(), 320, 160));
    panel->orderFront();
    panel->startCameraCaptureWtihCameraId(TestPatternCamera::kUniqueID);
    ASSERT_TRUE(pumpUntil([&] { return showsPicture(panel.get()); }, 10s));
    pumpUntil([] { return false; }, 300ms); // the picture painted and the backdrop exposed

    auto region = RecordRegionInfo::init();
    region->setRecordScreen(screen);
    region->setRecordRegion(area);
    region->setRegionType(kRecordRegionTypeCustom);
    auto run = RecordPresset::init();
    run->setIsRecordScreen(true);
    run->setIsRecordCamera(true);
    run->setIsRecordSystemAudio(false);
    run->setIsRecordMicrophoneAudio(false);
    run->setIsRecordMouse(false);
    run->setRegionInfo(region);
    run->setFrameRate(30);
    auto session = RecordSession::initWithRecordPresset(run);
    ASSERT_TRUE(session->startRecord());
    ASSERT_TRUE(
        pumpUntil([&] { return run->state() == kRecordSessionStateCompleted; }, kRunTimeout));
    pumpUntil([] { return false; }, 700ms); // the completion alert's request goes by
    CompletionAlertPresenter::setDefaultPresenter(nullptr);
    AppSettings::SetAutoStopRecordingEnable(false);

    // in the file (top left origin) the panel covers x 0..319 and y 200..359; its top 140 rows
    // show the bars, 40 pixels each, in the camera's order as in a webcam-only file
    const struct
    {
        const char *name;
        int x, y;
        uint32_t expected;
    } kProbes[] = {
        { "first bar: the camera's first", 20, 260, shownBar(20, 320) },
        { "second bar from the left", 60, 260, shownBar(60, 320) },
        { "last bar: the camera's last", 300, 260, shownBar(300, 320) },
        { "above the panel: the backdrop", 60, 100, grey },
        { "right of the panel: the backdrop", 400, 300, grey },
    };
    for (const auto &probe : kProbes) {
        SCOPED_TRACE(probe.name);
        const DecodedMedia media = decodeMedia(run->outputFilePath(), probe.x, probe.y);
        ASSERT_TRUE(media.opened);
        ASSERT_EQ(media.width, 480);
        ASSERT_EQ(media.height, 360);
        ASSERT_GE(media.frames.size(), 4u); // fewer while the screen does not change
        const Yuv expected = yuvOf(probe.expected);
        size_t matching = 0;
        for (const auto &frame : media.frames)
            matching += yuvNear(frame, expected, 16);
        const auto &last = media.frames.back();
        EXPECT_GE(matching * 10, media.frames.size() * 9)
            << "expected Y/U/V " << expected.y << "/" << expected.u << "/" << expected.v
            << ", the last frame has " << last.y << "/" << last.u << "/" << last.v;
    }
    panel->closeWindowWithoutNotification();
}

TEST_F(QZRecordCameraPanelE2ETest, AStillOfAWebcamOnlyRunFlashesThePanel)
{
    NoAlerts alerts;
    CompletionAlertPresenter::setDefaultPresenter(&alerts);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    AppSettings::SetFileSaveFolderPath(folder.path());
    AppSettings::SetAutoSplitRecordFileEnable(false);
    AppSettings::SetAutoStopRecordingEnable(false);
    AppSettings::SetCameraRecordOnlySelectAudioInputType(kRecordAudioInputTypeSystem);

    manager->showCameraPanel_withType(true, kCameraPanelTypeAloneWindow);
    RecordCameraPanelControl *panel = manager->cameraPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(pumpUntil([&] { return showsPicture(panel); }, 10s));
    const QRect onScreen = toQt(panel->frame());
    // the flash is a white and accent frame along the panel's edge, over the pattern's bars
    const auto edgeFlashes = [&] {
        const QImage grab = QGuiApplication::primaryScreen()
                                ->grabWindow(0, onScreen.x(), onScreen.y() + 150, 2, 1)
                                .toImage();
        if (grab.isNull())
            return false;
        const QRgb p = grab.pixel(1, 0);
        return rgbNear(p, 0xffffff, 30) || rgbNear(p, 0x3dd0ee, 30);
    };
    ASSERT_FALSE(edgeFlashes()) << "a flash before any still";

    AppSettings::SetCurrentSelectedRecordMode(kRecordActionTypeCamera);
    manager->setRecordActionType(kRecordActionTypeCamera);
    ASSERT_TRUE(manager->startRecord());
    ASSERT_TRUE(pumpUntil([&] { return manager->isRecording(); }, kRunTimeout));
    ASSERT_FALSE(manager->recordingPresset()->isRecordScreen());

    manager->actionForScreenshot();
    EXPECT_TRUE(pumpUntil(edgeFlashes, 5s)) << "the panel did not flash";
    EXPECT_TRUE(pumpUntil([&] { return !edgeFlashes(); }, 5s)) << "the flash did not end";
    // the still itself is the camera's picture
    EXPECT_TRUE(pumpUntil(
        [&] { return !QDir(folder.path()).entryList({ QStringLiteral("*.png") }).isEmpty(); },
        10s));

    manager->actionForStopRecording();
    EXPECT_TRUE(pumpUntil([&] { return !manager->isRecording(); }, kRunTimeout));
    pumpUntil([] { return false; }, 500ms);
    CompletionAlertPresenter::setDefaultPresenter(nullptr);
    AppSettings::SetCurrentSelectedRecordMode(kRecordActionTypeScreen);
}

