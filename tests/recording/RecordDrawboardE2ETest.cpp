// The drawing board in a real run on a display of the test's own (no compositor there): a stroke drawn on
// an empty part of the area with XTest is caught over the area, drawn, and recorded.
#include "tests/recording/RecordScreenshotTestSupport.h"

#include "libs/QZScreenshotService/QZScreenshotService.h"
#include "platform/X11InputCatcher.h"
#include "platform/X11WindowStack.h"
#include "recording/RecordRegionWindow.h"
#include "recording/RecordScreenshot.h"
#include "tests/capture/DecodedMedia.h"

#include <QMouseEvent>

using namespace RecordScreenshotTest;
using TestSupport::pumpUntil;

namespace {

const QColor kBackground(40, 60, 90);

// A window beneath the area that counts the presses that fall through to it.
class CountingColourWindow : public ColourWindow
{
public:
    using ColourWindow::ColourWindow;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

bool isRed(const QColor &c)
{
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

// Red in the decoded picture, whichever YUV matrix the encoder used.
bool isRed(const DecodedMedia::Frame &f)
{
    return f.v > 200 && f.y < 110 && f.u < 135;
}

bool isMappedOnServer(quint32 window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    auto *attributes = xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, window), nullptr);
    const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return mapped;
}

struct DrawCase
{
    const char *name;
    qint64 type;
    ScreenRect area; // relative to the main screen; the whole screen for a full-screen run
    QSize video;
    bool areaShownWhileRecording = true;
};

TEST(RecordDrawboardE2ETest, StrokeOnTheEmptyAreaIsDrawnAndRecorded)
{
    STILLCAST_RUN_ON_PRIVATE_DISPLAY(false);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "runs on the xcb platform (scripts/test sets QT_QPA_PLATFORM=xcb)";
    ASSERT_FALSE(X11WindowStack::compositorRunning())
        << "the test display should have no compositor: this is the shaped-window case";
    FakePointer pointer;
    ASSERT_TRUE(pointer.ready());
    QZScreenCoordinates::invalidate();
    const X11ScreenPtr screen = QZScreenCoordinates::mainScreen();
    ASSERT_TRUE(screen);

    const DrawCase kCases[] = {
        { "custom area, on the region frame", kRecordRegionTypeCustom,
            ScreenRect(200, 400, 480, 320), QSize(480, 320) },
        { "full screen, on the full-screen frame", kRecordRegionTypeFullScreen,
            ScreenRect(0, 0, screen->frame.width(), screen->frame.height()),
            screen->pixels.size() },
        { "custom area whose frame is hidden during the run", kRecordRegionTypeCustom,
            ScreenRect(200, 400, 480, 320), QSize(480, 320), false },
    };
    for (const DrawCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // the stroke goes over a window of one colour at the same place of the screen
        const QRect pixels = QZScreenCoordinates::toWidget(ScreenRect(200, 400, 480, 320));
        const QRect recorded = QZScreenCoordinates::toWidget(c.area);
        CountingColourWindow beneath(kBackground, pixels.adjusted(-60, -60, 60, 60));
        ASSERT_TRUE(pumpUntil([&] { return isAllOf(screenPicture(pixels), kBackground); }));

        RealRun run;
        AppSettings::SetShowRecordAreaWhenRecordingEnable(c.areaShownWhileRecording);
        ASSERT_TRUE(run.start(c.type, c.area, screen));
        auto *frame = dynamic_cast<RecordRegionWindow *>(run.manager->regionWindow());
        if (frame) {
            EXPECT_EQ(frame->isVisible(), c.areaShownWhileRecording && c.type == kRecordRegionTypeCustom);
        }
        run.manager->actionForOpenOrCloseDrawBoard(nullptr);
        QZDrawBoard *board = QZDrawManager::defaultManager().drawBoard();
        ASSERT_TRUE(board);
        QZDrawView *surface = board->drawView();
        ASSERT_TRUE(surface);
        if (c.type == kRecordRegionTypeCustom) {
            ASSERT_TRUE(frame);
            EXPECT_TRUE(frame->isDrawMode());
            // the strokes show on the frame, so the frame shows while the board draws
            EXPECT_TRUE(frame->isVisible());
        }
        X11InputCatcher *catcher = RecordScreenshot::shared().inputCatcher();
        ASSERT_TRUE(catcher) << "nothing catches the pointer over the area";
        ASSERT_TRUE(pumpUntil([&] { return isMappedOnServer(catcher->windowId()); }));

        // a square from (100, 80) to (300, 220) of the coloured window, started where
        // nothing was drawn yet
        const QPoint from = pixels.topLeft() + QPoint(100, 80);
        const QPoint to = pixels.topLeft() + QPoint(300, 220);
        const QPoint onEdge = pixels.topLeft() + QPoint(200, 80);
        pumpUntil([] { return false; }, 500ms); // some frames without the stroke first
        pointer.moveTo(from);
        pumpUntil([] { return false; }, 50ms);
        pointer.press();
        pointer.dragTo(from, to);
        pointer.release();
        EXPECT_TRUE(pumpUntil([&] { return surface->strokeCount() == 1 && !surface->isDrawing(); }))
            << "the surface has " << surface->strokeCount() << " strokes";
        EXPECT_EQ(beneath.presses, 0) << "the press fell through to the window beneath";
        EXPECT_TRUE(pumpUntil([&] {
            const QImage picture = screenPicture(QRect(onEdge, QSize(1, 1)));
            return !picture.isNull() && isRed(picture.pixelColor(0, 0));
        })) << "the stroke does not show on the screen";
        pumpUntil([] { return false; }, 1000ms); // recorded for a while

        const QString path = run.stop();
        ASSERT_FALSE(path.isEmpty());
        // the end of the run closes the board and its catcher
        EXPECT_EQ(QZDrawManager::defaultManager().drawBoard(), nullptr);
        EXPECT_EQ(RecordScreenshot::shared().inputCatcher(), nullptr);
        if (frame) {
            EXPECT_FALSE(frame->isDrawMode());
        }
        if (frame && !c.areaShownWhileRecording) {
            EXPECT_FALSE(frame->isVisible()) << "the frame shown for the drawing stayed";
        }

        const QPoint probe = onEdge - recorded.topLeft();
        const DecodedMedia media = decodeMedia(path, probe.x(), probe.y());
        ASSERT_TRUE(media.opened) << path.toStdString();
        ASSERT_TRUE(media.hasVideo);
        EXPECT_EQ(QSize(media.width, media.height), c.video);
        ASSERT_GE(media.frames.size(), 4u); // fewer while the screen does not change
        EXPECT_FALSE(isRed(media.frames.front())) << "red before the stroke was drawn";
        const auto &last = media.frames.back();
        EXPECT_TRUE(isRed(last)) << "the recording's last frame at the stroke: Y " << last.y
                                 << " U " << last.u << " V " << last.v;
    }
}

} // namespace
