/*
 * Shows the exit-while-recording alert over a plain grey window on a real X screen and judges the
 * result by the pixels of screen grabs. Each test queues its checks on a zero timer and then
 * enters the modal run, which blocks; the checks run inside that modal loop and end it with code
 * 0, which the test expects back. Since drawing reaches the server with a delay, the checks poll
 * with new grabs for up to ten seconds rather than trusting the first one.
 */
#include "foundation/QZAlertManager.h"
#include "foundation/QZAlertView.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZSubWindow.h"
#include "foundation/QZSubWindowHeaderBar.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;

// The screen as the X server shows it: what a user (or a recording) sees.
QImage screenshot()
{
    // Window id 0 grabs the whole screen, other windows included. Callers index the image with
    // global positions, which fits a primary screen at (0, 0) with a scale of 1.
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// Compares channel by channel and ignores alpha. With a tolerance of 6, a wanted 69 accepts 63 to
// 75.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string rgb(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString();
}

// One flat, known grey everywhere, so the colour under the mask can be calculated and does not
// depend on the point sampled.
class Backdrop : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), QColor(230, 230, 230));
    }
};

TEST(QZAlertScreenshot, AlertOnScreenShowsTheDarkDialogLook)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "x11 tests run on the xcb platform (scripts/test sets QT_QPA_PLATFORM=xcb)";
    Backdrop main;
    main.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    main.setGeometry(300, 200, 900, 600);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    auto alert = QZAlertManager::GetExitAppWhenRecordingAlert();
    auto *view = dynamic_cast<QZAlertView *>(alert->documentView());
    const int header = QZSubWindowHeaderBar::kHeaderHeight;
    // Must be queued before runModalAlert, which does not return until the modal run is stopped.
    // Capturing by reference works because the locals outlive that call.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alert.get()));
        const QRect frame = alert->geometry();
        const QPoint ok = view->okButton()->mapTo(alert.get(), QPoint(0, 0));
        const QPoint cancel = view->cancelButton()->mapTo(alert.get(), QPoint(0, 0));
        // Positions are relative to the alert, and its top left corner is added when sampling.
        // Rows count from 0, so header - 1 is the header's last row. The Cancel border is read on
        // the button's top row, halfway along, and its inside 4 pixels in from the corner.
        const struct
        {
            const char *name;
            QPoint at; // in the alert
            QColor expected;
        } kPixels[] = {
            { "header", QPoint(frame.width() - 30, header / 2), QColor(51, 51, 51) },
            { "header's bottom line", QPoint(frame.width() - 30, header - 1), QColor(0, 0, 0) },
            { "content", QPoint(frame.width() - 12, header + 12), QColor(34, 34, 34) },
            { "OK button", ok + QPoint(4, 4), QColor(64, 64, 64) },
            { "Cancel border", cancel + QPoint(view->cancelButton()->width() / 2, 0),
                QColor(65, 65, 65) },
            { "Cancel inside", cancel + QPoint(4, 4), QColor(34, 34, 34) },
        };
        QImage shot;
        // the first frames may still be on their way to the server, the mask's (a window of
        // its own) among them
        const QPoint underMask = main.geometry().topLeft() + QPoint(40, 40);
        // Each try takes a new grab and needs every point to match. The last grab stays in shot,
        // so the checks below judge the same image that ended the wait.
        const bool painted = TestSupport::pumpUntil(
            [&] {
                shot = screenshot();
                for (const auto &p : kPixels) {
                    if (!near(shot.pixelColor(frame.topLeft() + p.at), p.expected))
                        return false;
                }
                return near(shot.pixelColor(underMask), QColor(69, 69, 69), 6);
            },
            10s);
        shot.save(QDir(TestSupport::processFolder()).filePath(QStringLiteral("alert.png")));
        // Goes through the points again one by one, so that a failure names the spot and its
        // colour; painted alone would only say that something did not match.
        for (const auto &p : kPixels) {
            SCOPED_TRACE(p.name);
            const QColor seen = shot.pixelColor(frame.topLeft() + p.at);
            EXPECT_TRUE(near(seen, p.expected))
                << "seen " << rgb(seen) << ", wanted " << rgb(p.expected);
        }
        EXPECT_TRUE(painted);
        // the rounded corner shows what lies beneath, not the header's grey
        const QColor corner = shot.pixelColor(frame.topLeft() + QPoint(1, 1));
        // The dimmed window's 69 is 18 away from the header's 51, well outside the tolerance of 8,
        // so the two cannot be confused.
        EXPECT_FALSE(near(corner, QColor(51, 51, 51), 8)) << "corner " << rgb(corner);
        // and the main window beneath is dimmed by the mask (black at 0.7 over grey 230: 69)
        const QColor dimmed = shot.pixelColor(underMask);
        EXPECT_TRUE(near(dimmed, QColor(69, 69, 69), 6)) << "masked main window " << rgb(dimmed);
        // a message of light text on the dark content
        const QRect message = view->noticeTypeMessageLabel()->geometry().translated(
            view->noticeTypeMessageLabel()->parentWidget()->mapTo(alert.get(), QPoint(0, 0)));
        // The content background is 34, so a red value above 100 counts as text. QRect's bottom
        // and right are the last row and column inside it, hence the inclusive loops.
        int light = 0;
        for (int y = message.top(); y <= message.bottom(); ++y) {
            for (int x = message.left(); x <= message.right(); ++x)
                light += shot.pixelColor(frame.topLeft() + QPoint(x, y)).red() > 100 ? 1 : 0;
        }
        EXPECT_GT(light, 10) << "message text is drawn";
        // Releases the blocked runModalAlert call, which returns this code.
        QZModalSession::stopModalWithCode(0);
    });
    EXPECT_EQ(QZDialogPresenter::runModalAlert(alert.get(), &main), 0);
}

TEST(QZAlertScreenshot, TheMaskFollowsTheWindowAsItGrowsAndShrinks)
{
    Backdrop main;
    main.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    main.setGeometry(300, 200, 900, 600);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    auto alert = QZAlertManager::GetExitAppWhenRecordingAlert();
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alert.get()));
        // The cases run in order on one window whose top is at y 200. At height 850 it reaches y
        // 1049, so 1010 lies in the part added to the first 600 rows. At height 400 it ends at y
        // 599, so 700, dimmed until then, must become clear.
        const struct
        {
            const char *name;
            QSize size;
            QPoint at; // on the screen
            bool dimmed;
        } kCases[] = {
            // as the file list opens below the panel
            { "grown: its new part is dimmed", QSize(900, 850), QPoint(340, 1010), true },
            { "grown: its old part stays dimmed", QSize(900, 850), QPoint(340, 240), true },
            { "shrunk: what it left is not", QSize(900, 400), QPoint(340, 700), false },
        };
        for (const auto &c : kCases) {
            SCOPED_TRACE(c.name);
            main.resize(c.size);
            QColor seen;
            // Waits for the wanted state either way: for the mask's grey to appear when dimmed is
            // true, and for it to go away when false.
            const bool shown = TestSupport::pumpUntil(
                [&] {
                    seen = screenshot().pixelColor(c.at);
                    return near(seen, QColor(69, 69, 69), 6) == c.dimmed;
                },
                10s);
            EXPECT_TRUE(shown) << "seen " << rgb(seen);
        }
        QZModalSession::stopModalWithCode(0);
    });
    EXPECT_EQ(QZDialogPresenter::runModalAlert(alert.get(), &main), 0);
}

} // namespace
