// The input-only catcher on an X server of the test's own (no other test's pointer there):
// where it lies in the stack, what it reports.
#include "platform/X11InputCatcher.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The test's own connection: a window to stay above, the stack, and XTest.
class Server
{
public:
    explicit Server(const QString &display)
        : c(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        if (!xcb_connection_has_error(c))
            root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~Server() { xcb_disconnect(c); }
    bool ok() const { return root != 0; }

    // An override-redirect window, so that the stack is ours to arrange.
    xcb_window_t makeWindow(const QRect &r)
    {
        const xcb_window_t w = xcb_generate_id(c);
        const uint32_t values[] = { 1 };
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, int16_t(r.x()), int16_t(r.y()),
            uint16_t(r.width()), uint16_t(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, w);
        xcb_flush(c);
        return w;
    }
    void raise(xcb_window_t w)
    {
        const uint32_t values[] = { XCB_STACK_MODE_ABOVE };
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, values);
        xcb_flush(c);
    }
    std::vector<xcb_window_t> stack() const
    {
        std::vector<xcb_window_t> order;
        auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            order.assign(children, children + xcb_query_tree_children_length(tree));
        }
        std::free(tree);
        return order;
    }
    // The catcher lies directly above the window.
    bool directlyAbove(xcb_window_t catcher, xcb_window_t below) const
    {
        const auto order = stack();
        for (size_t i = 0; i + 1 < order.size(); ++i)
            if (order[i] == below)
                return order[i + 1] == catcher;
        return false;
    }
    void fake(uint8_t type, uint8_t detail, const QPoint &at = {})
    {
        xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME,
            type == XCB_MOTION_NOTIFY ? root : XCB_NONE, int16_t(at.x()), int16_t(at.y()), 0);
        xcb_flush(c);
    }

    xcb_connection_t *c;
    xcb_window_t root = 0;
};

TEST(X11InputCatcherTest, StaysDirectlyAboveItsWindowAndReportsModelPoints)
{
    TestSupport::PrivateXServer xvfb;
    ASSERT_TRUE(xvfb.start(QStringLiteral("1920x1080x24")));
    const QString display = xvfb.display();
    Server server(display);
    ASSERT_TRUE(server.ok());
    const xcb_window_t below = server.makeWindow(QRect(100, 100, 600, 400));
    const xcb_window_t other = server.makeWindow(QRect(900, 100, 300, 300));

    X11InputCatcher catcher(display);
    // the primary monitor of the test display: 1080 pixels high, one pixel a point
    ASSERT_TRUE(catcher.start(QRect(110, 110, 580, 380), below, ScreenGeometry(QRect(0, 0, 1920, 1080))))
        << catcher.errorText().toStdString();
    ASSERT_NE(catcher.windowId(), 0u);
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return server.directlyAbove(catcher.windowId(), below); }));

    // another window raised on top leaves it in place; the window raised over it takes it along
    server.raise(other);
    server.raise(below);
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return server.directlyAbove(catcher.windowId(), below); }))
        << "the catcher stayed beneath its window after a raise";

    std::vector<ScreenPoint> presses, moves, releases;
    QObject::connect(&catcher, &X11InputCatcher::pressed, [&](const ScreenPoint &p) { presses.push_back(p); });
    QObject::connect(&catcher, &X11InputCatcher::moved, [&](const ScreenPoint &p) { moves.push_back(p); });
    QObject::connect(&catcher, &X11InputCatcher::released, [&](const ScreenPoint &p) { releases.push_back(p); });

    // moves without the button are not reported; a drag is, up to its release, also outside
    server.fake(XCB_MOTION_NOTIFY, 0, QPoint(200, 300));
    server.fake(XCB_BUTTON_PRESS, 1);
    server.fake(XCB_MOTION_NOTIFY, 0, QPoint(250, 320));
    server.fake(XCB_MOTION_NOTIFY, 0, QPoint(800, 700));
    server.fake(XCB_BUTTON_RELEASE, 1);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return releases.size() == 1; }));
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0], (ScreenPoint { 200, 780 }));
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0], (ScreenPoint { 250, 760 }));
    EXPECT_EQ(moves[1], (ScreenPoint { 800, 380 }));
    EXPECT_EQ(releases[0], (ScreenPoint { 800, 380 }));

    // a press outside its rectangle is not its own
    server.fake(XCB_MOTION_NOTIFY, 0, QPoint(1000, 200));
    server.fake(XCB_BUTTON_PRESS, 1);
    server.fake(XCB_BUTTON_RELEASE, 1);
    TestSupport::pumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(presses.size(), 1u);

    // stopped, it is gone from the server
    const quint32 window = catcher.windowId();
    catcher.stop();
    EXPECT_FALSE(catcher.isCatching());
    EXPECT_TRUE(TestSupport::pumpUntil([&] {
        const auto order = server.stack();
        return std::find(order.begin(), order.end(), window) == order.end();
    }));
    xcb_destroy_window(server.c, below);
    xcb_destroy_window(server.c, other);
    xcb_flush(server.c);
}

} // namespace
