// The drawing board's own buttons in a real run, pressed with XTest on a display of the test's
// own: the pen, undo, the eraser and close; after close the area lets presses through again.
#include "tests/recording/RecordScreenshotTestSupport.h"

#include "libs/QZScreenshotService/QZScreenshotService.h"
#include "platform/X11InputCatcher.h"
#include "recording/RecordRegionWindow.h"
#include "recording/RecordScreenshot.h"

#include <QMouseEvent>
#include <QWindow>

using namespace RecordScreenshotTest;
using TestSupport::pumpUntil;

namespace {

// A plain window that counts the mouse presses reaching it. It lies beneath the recorded area, so
// a count that stays at 0 means the board's side took the press, and a count that goes up means
// the press fell through.
class CountingColourWindow : public ColourWindow
{
public:
    using ColourWindow::ColourWindow;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

TEST(RecordDrawboardTest, BoardButtonsDrawUndoEraseAndClose)
{
    STILLCAST_RUN_ON_PRIVATE_DISPLAY(false);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    FakePointer pointer;
    ASSERT_TRUE(pointer.ready());
    QZScreenCoordinates::invalidate();
    const X11ScreenPtr screen = QZScreenCoordinates::mainScreen();
    ASSERT_TRUE(screen);
    const ScreenRect area(200, 400, 480, 320);
    const QRect pixels = QZScreenCoordinates::toWidget(area);
    // 60 pixels wider than the area on each side, so a press anywhere in the area that nothing
    // above takes lands on this window.
    CountingColourWindow beneath(QColor(40, 60, 90), pixels.adjusted(-60, -60, 60, 60));
    ASSERT_TRUE(pumpUntil([&] { return beneath.windowHandle() && beneath.windowHandle()->isExposed(); }));

    RealRun run;
    ASSERT_TRUE(run.start(kRecordRegionTypeCustom, area, screen));
    run.manager->actionForOpenOrCloseDrawBoard(nullptr);
    QZDrawBoard *board = QZDrawManager::defaultManager().drawBoard();
    ASSERT_TRUE(board);
    QZDrawView *surface = board->drawView();
    ASSERT_TRUE(surface);
    ASSERT_TRUE(pumpUntil([&] { return board->isVisible() && board->windowHandle()
                                    && board->windowHandle()->isExposed(); }));
    X11InputCatcher *catcher = RecordScreenshot::shared().inputCatcher();
    ASSERT_TRUE(catcher);
    // The condition is never true, so this is a fixed wait of 300 ms during which events are still
    // handled. Its result is meant to be ignored.
    pumpUntil([] { return false; }, 300ms);

    // Looks the button up anew for each press and clicks its centre in global coordinates. A
    // missing button is recorded as a failure and the click is left out, so the test goes on
    // without using a null pointer.
    auto press = [&](const QString &itemId) {
        QWidget *button = board->buttonWithId(itemId);
        EXPECT_TRUE(button) << itemId.toStdString();
        if (button)
            pointer.clickAt(button->mapToGlobal(button->rect().center()));
    };
    // Takes both points relative to the area's top left corner and draws with a real press, drag
    // and release.
    auto stroke = [&](const QPoint &from, const QPoint &to) {
        pointer.moveTo(pixels.topLeft() + from);
        pumpUntil([] { return false; }, 30ms);
        pointer.press();
        pointer.dragTo(pixels.topLeft() + from, pixels.topLeft() + to);
        pointer.release();
    };

    press(kDefineDrawerPenName);
    // The click comes back through the X server as an event, so the tool changes some time later.
    // Drawing before that would use the earlier tool.
    EXPECT_TRUE(pumpUntil([&] { return surface->drawId() == kDefineDrawerPenName; }))
        << "the pen did not become the surface's tool";
    stroke(QPoint(50, 50), QPoint(200, 100));
    press(kDefineDrawerSquareName);
    EXPECT_TRUE(pumpUntil([&] { return surface->drawId() == kDefineDrawerSquareName; }));
    stroke(QPoint(250, 150), QPoint(400, 280));
    EXPECT_TRUE(pumpUntil([&] { return surface->strokeCount() == 2; }))
        << surface->strokeCount() << " strokes";

    press(kDefineDrawOperationUndoName);
    EXPECT_TRUE(pumpUntil([&] { return surface->strokeCount() == 1; })) << "undo removed nothing";
    press(kDefineDrawOperationEraserName);
    // Pressing the eraser's button is enough to remove the stroke that undo left; no drag follows.
    EXPECT_TRUE(pumpUntil([&] { return surface->strokeCount() == 0; })) << "the eraser left strokes";
    // Has to be checked before the close, because the click after it is expected to raise this
    // count to 1.
    EXPECT_EQ(beneath.presses, 0) << "a press fell through while the board drew";

    // close: the board and its catcher go, the area lets presses through again
    press(kDefineDrawOperationCloseName);
    EXPECT_TRUE(pumpUntil([] { return QZDrawManager::defaultManager().drawBoard() == nullptr; }))
        << "the board did not close";
    EXPECT_EQ(RecordScreenshot::shared().inputCatcher(), nullptr);
    auto *frame = dynamic_cast<RecordRegionWindow *>(run.manager->regionWindow());
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->isDrawMode());
    pointer.clickAt(pixels.center());
    EXPECT_TRUE(pumpUntil([&] { return beneath.presses == 1; }))
        << "after the board closed, the area still takes the pointer";
}

} // namespace
