/*
 * Checks on a live X server, with a window manager running, how window levels and parent links
 * turn into stacking order and position. The tests set levels and children on windows of this
 * process, then read the outcome through a probe that has its own connection and can also play a
 * second application. The window manager answers in its own time, so expected states are polled
 * for up to ten seconds instead of being read once. Stacking lists run from bottom to top.
 */
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "libs/QZCustomUI/QZCustomWindow.h"
#include "tests/libs/QZCustomUI/X11Probe.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QPainter>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A plain window of ours, filled so that it is visibly there.
class TestWindow : public QZCustomWindow
{
public:
    TestWindow(const QString &name, const QRect &geometry)
    {
        setWindowTitle(name);
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), QColor(80, 90, 100));
    }
};

// winId() creates the native window when there is none yet, so asking for an id has a side effect
// on a window that was not shown before.
quint32 id(const QWidget &window)
{
    return quint32(window.winId());
}

// Where the X server has the window's top left, on the root window.
QPoint serverPosition(const QWidget &window)
{
    // Opens a connection of its own for each call, using DISPLAY. The window's origin is
    // translated to root coordinates, so the answer holds even when the window manager has put the
    // window inside a frame. A failed connection or request leaves (-1, -1), which no test here
    // expects.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    QPoint at(-1, -1);
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, id(window), root, 0, 0), nullptr)) {
            at = QPoint(reply->dst_x, reply->dst_y);
            std::free(reply);
        }
    }
    // Also needed after a failed connect, because xcb hands back an object to be released in that
    // case too.
    xcb_disconnect(c);
    return at;
}

// Builds the text for failure messages, such as "normal < foreign < frame99". An id that matches
// neither a known window nor the foreign one stays a hexadecimal number.
QString describe(
    const QList<quint32> &order, const std::vector<const QWidget *> &known, quint32 foreign = 0)
{
    QStringList names;
    for (const quint32 window : order) {
        QString name = QString::number(window, 16);
        for (const QWidget *w : known) {
            if (id(*w) == window)
                name = w->windowTitle();
        }
        if (window == foreign)
            name = QStringLiteral("foreign");
        names << name;
    }
    return names.join(QStringLiteral(" < "));
}

class QZWindowLevelRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // probe without checking it again.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "x11 tests run on the xcb platform (scripts/test sets QT_QPA_PLATFORM=xcb)";
        ASSERT_TRUE(probe.failure().isEmpty()) << probe.failure().toStdString();
    }

    // Made anew for each test. When its connection closes, the server destroys the windows created
    // on it, so a foreign window does not outlive a test that ended early.
    X11Probe probe;
};

TEST_F(QZWindowLevelRegistryTest, OurWindowsStackByLevelAndAboveNormalOnesStayOverOtherApplications)
{
    auto &registry = QZWindowLevelRegistry::shared();
    TestWindow normal(QStringLiteral("normal"), QRect(100, 100, 300, 200));
    TestWindow frame(QStringLiteral("frame99"), QRect(140, 120, 300, 200));
    TestWindow panel(QStringLiteral("panel105"), QRect(180, 140, 300, 200));
    TestWindow dialog(QStringLiteral("dialog201"), QRect(220, 160, 300, 200));
    TestWindow rings(QStringLiteral("rings1101"), QRect(260, 180, 300, 200));

    normal.show();
    // shown out of order: the level decides, not the order of showing
    rings.setLevel(1101);
    rings.show();
    dialog.setLevel(201);
    dialog.show();
    frame.setLevel(99);
    frame.show();
    panel.setLevel(105);
    panel.show();
    // another application's window, mapped last, lands on top of the normal windows only
    const quint32 foreign
        = probe.createForeignWindow(QRect(120, 110, 400, 300), QStringLiteral("other"));

    const std::vector<const QWidget *> known { &normal, &frame, &panel, &dialog, &rings };
    // The normal window is lowest, the foreign one mapped after it comes next, then levels 99,
    // 105, 201 and 1101, although those were shown in the order 1101, 201, 99, 105.
    const QList<quint32> expected { id(normal), foreign, id(frame), id(panel), id(dialog),
        id(rings) };
    // Serves as a filter only: the result comes in the server's order, whatever the order of this
    // list.
    const QList<quint32> watched = expected;
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return probe.stackingOf(watched) == expected; }, 10s))
        << "stacking: " << describe(probe.stackingOf(watched), known, foreign).toStdString();
    // The above state is what keeps a window over those of other applications, and level 99 is
    // already high enough to get it.
    for (const QWidget *w : { static_cast<QWidget *>(&frame), static_cast<QWidget *>(&panel),
             static_cast<QWidget *>(&dialog), static_cast<QWidget *>(&rings) })
        EXPECT_TRUE(probe.hasAboveState(id(*w))) << w->windowTitle().toStdString();
    EXPECT_FALSE(probe.hasAboveState(id(normal)));

    // a click on a lower overlay activates it without lifting it over the higher levels
    probe.activate(id(frame));
    // Wait for the activation first. The stacking is already as expected before the request is
    // handled, so the next check alone would pass without testing anything.
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return probe.activeWindow() == id(frame); }, 10s));
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return probe.stackingOf(watched) == expected; }, 10s))
        << "after activating the frame: "
        << describe(probe.stackingOf(watched), known, foreign).toStdString();

    // back at the normal level the dialog no longer floats above other applications
    dialog.setLevel(QZWindowLevelRegistry::kNormalWindowLevel);
    EXPECT_TRUE(TestSupport::pumpUntil(
        [&] {
            // Where the dialog lands relative to the normal and foreign windows is left open. It
            // must have lost the above state and lie under the frame, the lowest of the remaining
            // overlays.
            const auto order = probe.stackingOf(watched);
            return !probe.hasAboveState(id(dialog))
                && order.indexOf(id(dialog)) < order.indexOf(id(frame));
        },
        10s))
        << describe(probe.stackingOf(watched), known, foreign).toStdString();
    // Two windows now have the normal level: the one shown first at index 0 and the dialog at 1.
    // The registry is shared by the process, so the index also relies on no normal window being
    // left over from an earlier test.
    EXPECT_EQ(registry.orderedWindows().indexOf(&dialog), 1)
        << "normal windows first, in the order shown";
    probe.destroyWindow(foreign);
}

TEST_F(QZWindowLevelRegistryTest, ChildWindowStaysDirectlyAboveItsParentAndMovesWithIt)
{
    TestWindow parent(QStringLiteral("parent"), QRect(200, 200, 400, 300));
    TestWindow child(QStringLiteral("child"), QRect(250, 250, 200, 120));
    TestWindow other(QStringLiteral("other"), QRect(300, 230, 300, 200));
    parent.show();
    child.show();
    parent.addChildWindow(&child);
    other.show();
    const std::vector<const QWidget *> known { &parent, &child, &other };
    const QList<quint32> watched { id(parent), id(child), id(other) };
    // The activation below needs a parent that the window manager already manages, so wait until
    // it lists all three.
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return probe.stackingOf(watched).size() == 3; }, 10s));

    // the user brings the parent forward: the child comes with it, directly above
    probe.activate(id(parent));
    // The other window was shown last and so began on top; raising the parent must carry the child
    // past it too.
    const QList<quint32> expected { id(other), id(parent), id(child) };
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return probe.stackingOf(watched) == expected; }, 10s))
        << describe(probe.stackingOf(watched), known).toStdString();

    // Read back instead of taken from the constructor, since the window manager may have placed
    // the window elsewhere.
    const QPoint before = child.pos();
    parent.move(parent.pos() + QPoint(30, 20));
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return child.pos() == before + QPoint(30, 20); }, 10s))
        << "child at " << child.pos().x() << "," << child.pos().y();
}

TEST_F(QZWindowLevelRegistryTest, ChildEndsWhereItHangsAfterItsParentMovedInManyQuickSteps)
{
    // a geometry animation on a busy machine: many moves asked for before the server has
    // reported the first; the reports of the older ones come in among later steps
    TestWindow parent(QStringLiteral("parent"), QRect(200, 300, 400, 300));
    TestWindow child(QStringLiteral("child"), QRect(280, 328, 200, 120));
    parent.show();
    child.show();
    parent.addChildWindow(&child);
    // The offset is taken only once the server has the child in place; here it is (80, 28).
    ASSERT_TRUE(
        TestSupport::pumpUntil([&] { return serverPosition(child) == QPoint(280, 328); }, 10s));
    const QPoint offset = child.pos() - parent.pos();
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        for (int step = 1; step <= 16; ++step) {
            // Even rounds go from y 292 up the screen to 172. Odd rounds are shifted by 128, so
            // they jump to 420 and end at 300. Each round thus starts with a large jump away from
            // where the last one ended.
            parent.move(200, 300 - step * 8 + (round % 2) * 128);
            // Events are handled after every fourth move only, so reports about older positions
            // arrive when newer moves have already been asked for.
            if (step % 4 == 0)
                QCoreApplication::processEvents();
        }
        const QPoint end(200, 300 - 128 + (round % 2) * 128);
        // Asks the server, because pos() can already hold a position that was requested but not
        // yet carried out. Even rounds must end with the child at y 200, odd ones at 328.
        EXPECT_TRUE(TestSupport::pumpUntil(
            [&] { return serverPosition(parent) == end && serverPosition(child) == end + offset; },
            10s))
            << "parent at " << serverPosition(parent).y() << ", child at "
            << serverPosition(child).y() << " (hangs at " << (end + offset).y() << ")";
    }
}

TEST_F(QZWindowLevelRegistryTest, ChildOfARecordingMainWindowIsStackedAtLeastAtItsParentsLevel)
{
    TestWindow main(QStringLiteral("main202"), QRect(300, 300, 400, 300));
    TestWindow mask(QStringLiteral("mask"), QRect(300, 300, 400, 300));
    TestWindow dialog(QStringLiteral("dialog201"), QRect(350, 350, 200, 120));
    main.setLevel(202);
    main.show();
    dialog.setLevel(201);
    dialog.show();
    mask.show();
    main.addChildWindow(&mask);
    // The mask was given no level itself, so the 202 comes from its parent. At its own level it
    // would lie under the dialog at 201.
    EXPECT_EQ(QZWindowLevelRegistry::shared().effectiveLevel(&mask), 202);

    const std::vector<const QWidget *> known { &main, &mask, &dialog };
    const QList<quint32> watched { id(main), id(mask), id(dialog) };
    const QList<quint32> expected { id(dialog), id(main), id(mask) };
    // Order and state are tested in one condition, since the window manager may update them at
    // different moments.
    EXPECT_TRUE(TestSupport::pumpUntil(
        [&] { return probe.stackingOf(watched) == expected && probe.hasAboveState(id(mask)); },
        10s))
        << describe(probe.stackingOf(watched), known).toStdString();
}

} // namespace
