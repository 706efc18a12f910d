#include "RecordManagerFakes.h"

#include "QZToolsKit/Tools/ToolScreen.h"
#include "libs/QZCustomUI/QZCustomWindow.h"
#include "platform/X11WindowStack.h"
#include "recording/RecordRunWindows.h"
#include "recording/RecordingMiniPanel.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include "platform/DispatchQueue.h"
#include "recording/QZRecordingDurationLabelView.h"
#include "libs/QZCustomUI/QZHoverButton2.h"

using namespace RecordManagerFakes;

namespace {

// The fake windows of the manager's tests, with the real mini panel.
class RealPanelProvider : public FakeProvider
{
public:
    using FakeProvider::FakeProvider;
    std::shared_ptr<RecordingMiniPanelControl> loadRecordingMiniPanel() override
    {
        return RecordRunWindows().loadRecordingMiniPanel();
    }
};

// Where the X server has the window, as xwininfo reads it (root coordinates).
QPoint serverPosition(quintptr window)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::number(window) });
    if (!info.waitForFinished(5000))
        return QPoint(-99999, -99999);
    const QString text = QString::fromLocal8Bit(info.readAllStandardOutput());
    const auto x = QRegularExpression(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)")).match(text);
    const auto y = QRegularExpression(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)")).match(text);
    if (!x.hasMatch() || !y.hasMatch())
        return QPoint(-99999, -99999);
    return QPoint(x.captured(1).toInt(), y.captured(1).toInt());
}

// Whether the X server's topmost window at the point, followed down from the root through the
// window manager's frame and the shapes on the way, is the given one: what the pointer reaches
// there.
bool reachesAt(quintptr target, const QPoint &global)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t *c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_window_t window = root;
    for (int depth = 0; depth < 16; ++depth) {
        xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(c,
            xcb_translate_coordinates(c, root, window, int16_t(global.x()), int16_t(global.y())),
            nullptr);
        if (!reply)
            return false;
        const xcb_window_t child = reply->child;
        free(reply);
        if (child == xcb_window_t(target))
            return true;
        if (child == XCB_WINDOW_NONE)
            return false;
        window = child;
    }
    return false;
}

void movePointer(int x, int y)
{
    QProcess::execute(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QString::number(x), QString::number(y) });
}

RecordingMiniPanel *findPanel()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *panel = dynamic_cast<RecordingMiniPanel *>(widget))
            return panel;
    return nullptr;
}

class RecordingMiniPanelScreenTest : public RecordManagerFixture
{
protected:
    void SetUp() override
    {
        RecordManagerFixture::SetUp();
        ASSERT_TRUE(X11WindowStack::available()) << "the x11 label runs on the test display";
        provider = std::make_shared<RealPanelProvider>(log);
        RecordWindowsRegistry::setProvider(provider);
        screen = ToolScreen::mainScreen();
        ASSERT_TRUE(screen);
    }

    X11ScreenPtr screen;
};

} // namespace

TEST_F(RecordingMiniPanelScreenTest, ARunPlacesStacksTucksAndHidesThePanel)
{
    // The pointer and the strip the panel leaves at the edge must be this test's alone: on the
    // shared display another program's window over the strip takes the pointer, and the panel
    // never sees it arrive.
    if (!TestSupport::inPrivateDisplayChild()) {
        TestSupport::PrivateXServer server;
        TestSupport::PrivateXServer::Options options;
        options.windowManager = true;
        ASSERT_TRUE(server.start(QStringLiteral("1920x1080x24"), options));
        EXPECT_TRUE(TestSupport::runCurrentTestOnDisplay(server.display()));
        return;
    }
    // a window of another kind at the normal level, where the panel will be
    QZCustomWindow other;
    other.setGeometry(screen->pixels.right() - 500, screen->pixels.bottom() - 300, 500, 300);
    other.orderFront();

    auto presset = silentPresset();
    presset->setRegionInfo(regionOf(kRecordRegionTypeFullScreen,
        ScreenRect(0, 0, screen->frame.width(), screen->frame.height()), screen));
    ASSERT_TRUE(startRun(presset));
    RecordingMiniPanel *panel = findPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return panel->isVisible() && panel->windowHandle()
                                                   && panel->windowHandle()->isExposed(); }));
    EXPECT_EQ(panel->target(), manager.get());
    EXPECT_EQ(panel->level(), 105);

    // at the right edge of the screen, 60 points above its bottom, as the server has it
    const QPoint expected(screen->pixels.right() + 1 - panel->width(),
        screen->pixels.bottom() + 1 - 60 - panel->height());
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return serverPosition(panel->winId()) == expected; }))
        << "server: " << serverPosition(panel->winId()).x() << "," << serverPosition(panel->winId()).y();

    // above the normal window
    EXPECT_TRUE(TestSupport::pumpUntil([&] {
        const auto order = X11WindowStack::stackingOrder();
        return order.indexOf(panel->winId()) > order.indexOf(other.winId())
            && order.indexOf(other.winId()) >= 0;
    }));

    // dropped across the right edge: the pointer leaves and the panel tucks in, 20 points left
    const int screenRight = screen->pixels.right() + 1;
    panel->move(screenRight - 200, screen->pixels.top() + 400);
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return serverPosition(panel->winId()) == QPoint(screenRight - 200, screen->pixels.top() + 400); }));
    movePointer(screenRight - 100, screen->pixels.top() + 435);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return panel->underMouse(); }));
    movePointer(screenRight - 600, screen->pixels.top() + 700);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return panel->isIndentMode(); }));
    EXPECT_EQ(panel->indentDirection(), quint64(kPanelIndentDirectionRight));
    EXPECT_TRUE(TestSupport::pumpUntil([&] {
        return serverPosition(panel->winId()).x() == screenRight - panel->width() + 6;
    }));
    EXPECT_EQ(panel->miniPanelView()->x(), panel->width() - 26);
    EXPECT_EQ(screenRight - (serverPosition(panel->winId()).x() + panel->miniPanelView()->x()), 20);

    // the pointer on the strip brings the whole panel out, the window staying where it is
    const QPoint strip(screenRight - 10, screen->pixels.top() + 435);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return reachesAt(panel->winId(), strip); }))
        << "the strip is not the panel's on the server";
    movePointer(strip.x(), strip.y());
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return panel->miniPanelView()->x() == 0; }));
    EXPECT_FALSE(panel->isIndentMode());
    EXPECT_EQ(serverPosition(panel->winId()).x(), screenRight - panel->width() + 6);
    movePointer(10, 10);

    // the run ends: the panel goes and reaches nobody
    manager->actionForStopRecording();
    postState(kRecordSessionStateStopped);
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return !panel->isVisible(); }));
    EXPECT_EQ(panel->target(), nullptr);
}

TEST_F(RecordingMiniPanelScreenTest, StatePostsDriveTheDurationAndThePausedBlink)
{
    auto presset = silentPresset();
    presset->setRegionInfo(regionOf(kRecordRegionTypeFullScreen,
        ScreenRect(0, 0, screen->frame.width(), screen->frame.height()), screen));
    ASSERT_TRUE(startRun(presset));
    RecordingMiniPanel *panel = findPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return panel->isVisible(); }));

    QVariantMap info { { kRecordSessionInfoStateKey, qint64(kRecordSessionStatePaused) },
        { kRecordSessionInfoRecordingDurationKey, QStringLiteral("01:02:03") } };
    // posted from the session's queue, as a run posts it
    SerialQueue queue(QStringLiteral("queue.recordInfoUpdate"));
    queue.sync([&] { NotificationCenter::defaultCenter().post(kNotificationRecordUpdateSessionState, info); });
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return panel->isPausedAnimationing(); }));
    EXPECT_EQ(panel->durationLabel()->digits().join(QString()), QStringLiteral("010203"));
    // the display fades out and back in
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return panel->durationAlpha() < 0.5; }));
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return panel->durationAlpha() > 0.9; }));

    info[kRecordSessionInfoStateKey] = qint64(kRecordSessionStateRecording);
    info.remove(kRecordSessionInfoRecordingDurationKey);
    NotificationCenter::defaultCenter().post(kNotificationRecordUpdateSessionState, info);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return !panel->isPausedAnimationing(); }));
    EXPECT_EQ(panel->durationAlpha(), 1.0);
    EXPECT_EQ(panel->durationLabel()->digits().join(QString()), QStringLiteral("000000"))
        << "a post without a duration shows zero";
    // a post without an object is ignored
    NotificationCenter::defaultCenter().post(kNotificationRecordUpdateSessionState);

    // the stop button reaches the manager on the next turn, which ends the run
    QTest::mouseClick(panel->stopButton(), Qt::LeftButton);
    EXPECT_FALSE(log.has("session.stop(1)"));
    sessions.back()->recording = true;
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return log.has("session.stop(1)"); }));
}
