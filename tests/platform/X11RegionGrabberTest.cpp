/*
 * Tests the region grabber, its cursor blending and the frame pacer. Most grabber tests run
 * against a real X server: a display named by an environment variable, or a private server that
 * the test starts and may kill. A QuarteredWindow or fillRoot draws known colours over one
 * connection, the grabber grabs over another, and the pixels are compared by their root
 * coordinates. X keeps the order of requests within one connection but not between two, so drawing
 * and pointer moves end in a round trip before the next grab. The blending test works on a plain
 * byte buffer and the pacer tests on the clock alone, so they need no server.
 */
#include "platform/X11RegionGrabber.h"
#include "platform/MonotonicClock.h"
#include "platform/SystemLog.h"
#include "platform/XcbHandles.h"
#include "tests/support/PrivateXServer.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <poll.h>

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A loaded CI machine may take a while to map a window or start a server; a healthy one needs
// milliseconds.
constexpr auto kEventTimeout = std::chrono::seconds(10);

// Colours no desktop background or window of another test is likely to have.
constexpr uint32_t kRed = 0xE01020;
constexpr uint32_t kGreen = 0x20C040;
constexpr uint32_t kBlue = 0x3050F0;
constexpr uint32_t kYellow = 0xF0D010;

std::string hex(uint32_t value)
{
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

// Rectangles are compared as text so that a failed expectation prints both of them readably:
// QRect(1601, 877, 319, 77) becomes "319x77+1601+877".
std::string rectText(const QRect &rect)
{
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + "+"
        + std::to_string(rect.x()) + "+" + std::to_string(rect.y());
}

// The display a variable names; on failure says which variable and why.
std::string displayFrom(const char *variable, std::string *failure)
{
    // An unset variable and an empty one count as the same failure. On success the failure text is
    // left as it was, so a caller may pass one string through several calls and check it once at
    // the end; if several fail, the last one's text remains.
    const char *display = std::getenv(variable);
    if (!display || !*display)
        *failure = std::string(variable)
            + " is not set: run under scripts/test, which starts Xvfb and sets it";
    return display ? display : "";
}

XcbConnectionPtr connectTo(const std::string &display, std::string *failure)
{
    // xcb_connect returns a connection object even when it fails, so a null check would tell
    // nothing and the error state has to be asked for. The object goes into its owner first, so
    // that the failing path releases it too.
    XcbConnectionPtr connection(xcb_connect(display.c_str(), nullptr));
    if (const int error = xcb_connection_has_error(connection.get())) {
        *failure = "cannot connect to the X server " + display + " (xcb error "
            + std::to_string(error) + "): is Xvfb running?";
        return nullptr;
    }
    return connection;
}

xcb_screen_t *firstScreen(xcb_connection_t *connection)
{
    // The screen lies inside the setup data that the connection owns, so the pointer must not be
    // used after the connection is closed.
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
}

// A round trip: every request sent before it has been carried out.
void sync(xcb_connection_t *connection)
{
    // Waiting for the reply also flushes the requests still buffered on the client side. The reply
    // itself is of no interest and is released at the end of the statement.
    XcbReply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// The colour of one pixel of a grab (BGRA in memory) as 0xRRGGBB.
uint32_t rgbAt(const X11GrabView &view, int x, int y)
{
    // Rows are found by the stride, not by the width, because a row may be padded. The bytes 0x20,
    // 0x10, 0xE0 come out as 0xE01020, which is kRed; the fourth byte is ignored. The casts to
    // size_t keep the offset from being computed in int.
    const uint8_t *pixel = view.data + size_t(y) * view.stride + size_t(x) * 4;
    return uint32_t(pixel[2]) << 16 | uint32_t(pixel[1]) << 8 | pixel[0];
}

// An override-redirect window in four coloured quarters: red top left, green top right, blue
// bottom left, yellow bottom right. No window manager moves it, and it is kept on top.
class QuarteredWindow
{
public:
    // Connects, creates and maps the window, waits until it is visible and then paints it. Each
    // early return leaves m_ready false and a text in m_failure, so a test must check ready()
    // before it uses the connection or paints.
    QuarteredWindow(const std::string &display, const QRect &rect)
        : m_rect(rect)
    {
        m_connection = connectTo(display, &m_failure);
        if (!m_connection)
            return;
        xcb_connection_t *c = m_connection.get();
        xcb_screen_t *screen = firstScreen(c);
        m_window = xcb_generate_id(c);
        // The values must stand in the order of their mask bits, lowest first, whatever the order
        // of the flags in the call: background pixel, override-redirect, event mask. The event
        // mask is what makes the server send the MapNotify and Expose events that
        // waitForMapAndExpose() needs.
        const uint32_t values[]
            = { screen->black_pixel, 1, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY };
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(rect.x()),
            int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c, m_window);
        xcb_flush(c);
        // The server keeps nothing that is drawn into a window not yet viewable, and it fills the
        // window with its background on mapping. Painting before the Expose event could therefore
        // be lost.
        if (!waitForMapAndExpose())
            return;
        paint();
        m_ready = true;
    }
    ~QuarteredWindow()
    {
        // m_window is still 0 when the connection failed, and then there is nothing to destroy.
        // The connection member outlives this body, so the requests can still be sent.
        if (m_connection && m_window) {
            xcb_destroy_window(m_connection.get(), m_window);
            xcb_flush(m_connection.get());
        }
    }

    bool ready() const { return m_ready; }
    const std::string &failure() const { return m_failure; }
    xcb_connection_t *connection() const { return m_connection.get(); }

    // The colour at a root pixel, or nullopt outside the window.
    std::optional<uint32_t> colourAt(int x, int y) const
    {
        // The arguments are root coordinates, and QRect::contains counts the edge pixels as
        // inside. For a 400x300 window at (1520, 780) the last pixel is (1919, 1079).
        if (!m_rect.contains(x, y))
            return std::nullopt;
        // The halves must be split as paint() splits them, or right grabs would be reported as
        // wrong. With the window at (1520, 780) and 400x300 in size, columns from 1720 are right
        // and rows from 930 are bottom, so (1720, 929) is green.
        const bool right = x - m_rect.x() >= m_rect.width() / 2;
        const bool bottom = y - m_rect.y() >= m_rect.height() / 2;
        return bottom ? (right ? kYellow : kBlue) : (right ? kGreen : kRed);
    }

    // Paints again and raises: other tests on the display may have covered it.
    void paint()
    {
        xcb_connection_t *c = m_connection.get();
        const uint32_t above[] = { XCB_STACK_MODE_ABOVE };
        xcb_configure_window(c, m_window, XCB_CONFIG_WINDOW_STACK_MODE, above);
        // Halves are rounded down and the right and bottom quarters take the rest, so an odd size
        // leaves no unpainted line: a width of 401 gives 200 and 201. The rectangles are relative
        // to the window, not to the root.
        const int halfWidth = m_rect.width() / 2, halfHeight = m_rect.height() / 2;
        const struct
        {
            uint32_t rgb;
            xcb_rectangle_t rect;
        } kQuarters[] = {
            { kRed, { 0, 0, uint16_t(halfWidth), uint16_t(halfHeight) } },
            { kGreen,
                { int16_t(halfWidth), 0, uint16_t(m_rect.width() - halfWidth),
                    uint16_t(halfHeight) } },
            { kBlue,
                { 0, int16_t(halfHeight), uint16_t(halfWidth),
                    uint16_t(m_rect.height() - halfHeight) } },
            { kYellow,
                { int16_t(halfWidth), int16_t(halfHeight), uint16_t(m_rect.width() - halfWidth),
                    uint16_t(m_rect.height() - halfHeight) } },
        };
        // The test displays have a 24-bit TrueColor root, where a pixel is its RGB value.
        const xcb_gcontext_t gc = xcb_generate_id(c);
        // Two values for two mask bits, foreground first. The foreground is a placeholder that the
        // loop replaces before each fill.
        const uint32_t gcValues[] = { 0, 0 };
        xcb_create_gc(c, gc, m_window, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, gcValues);
        for (const auto &quarter : kQuarters) {
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &quarter.rgb);
            xcb_poly_fill_rectangle(c, m_window, gc, 1, &quarter.rect);
        }
        xcb_free_gc(c, gc);
        // The grabbers use connections of their own, so without this round trip a grab could reach
        // the server before the fills do.
        sync(c);
    }

private:
    // Collects events until both MapNotify and Expose have come, in whichever order. Returns false
    // with m_failure set on an X error, a broken connection or the deadline.
    bool waitForMapAndExpose()
    {
        xcb_connection_t *c = m_connection.get();
        bool mapped = false, exposed = false;
        const auto deadline = Clock::now() + kEventTimeout;
        while (!(mapped && exposed)) {
            // The queue is emptied before the code sleeps on the socket: events that xcb has
            // already read into its queue no longer make the descriptor readable, so sleeping with
            // some left could last until the deadline. Each event is owned by the loop variable
            // and released after its turn.
            while (XcbReply<xcb_generic_event_t> event { xcb_poll_for_event(c) }) {
                // The top bit marks an event that another client sent with SendEvent. It is masked
                // off so that the type compares equal either way.
                const int type = event->response_type & ~0x80;
                if (type == XCB_MAP_NOTIFY)
                    mapped = true;
                else if (type == XCB_EXPOSE)
                    exposed = true;
                else if (type == 0) {
                    // The requests of the constructor are sent unchecked, so the server's errors
                    // arrive in the event queue, with type 0. The generic event is then really an
                    // error record, hence the cast.
                    m_failure = "X error "
                        + std::to_string(
                            reinterpret_cast<xcb_generic_error_t *>(event.get())->error_code)
                        + " while making the test window";
                    return false;
                }
            }
            // Both events may have come in the batch just read; sleeping now would wait for an
            // event that need not come.
            if (mapped && exposed)
                break;
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The remaining time is cut to whole milliseconds, so less than one millisecond left
            // already counts as run out. This also keeps a negative timeout, which means waiting
            // without limit, from reaching poll().
            if (left.count() <= 0 || xcb_connection_has_error(c)) {
                m_failure = "the test window was not mapped and exposed in time";
                return false;
            }
            pollfd fd { xcb_get_file_descriptor(c), POLLIN, 0 };
            // The result is not needed: after an event, a timeout or a signal the loop reads the
            // queue again and works out the remaining time anew.
            poll(&fd, 1, int(left.count()));
        }
        return true;
    }

    QRect m_rect;
    XcbConnectionPtr m_connection;
    // Stays 0 until an id is generated; the destructor relies on that.
    xcb_window_t m_window = 0;
    // True only once the window has been mapped, exposed and painted.
    bool m_ready = false;
    std::string m_failure;
};

// Counts the pixels of a grab that differ from the window (inside it) or that wrongly have one
// of its colours (outside it), and names the first.
std::string comparePixels(
    const X11GrabView &view, const QRect &region, const QuarteredWindow &window)
{
    // The result is empty when all is right, so a test compares it with "" and a failure prints
    // the count and the first bad pixel. The region gives the root position of the view's pixel
    // (0, 0), so it must be the clipped region that was really grabbed, not the one asked for.
    int wrong = 0;
    std::string first;
    const uint32_t kAll[] = { kRed, kGreen, kBlue, kYellow };
    for (int y = 0; y < view.height; ++y) {
        for (int x = 0; x < view.width; ++x) {
            const int rootX = region.x() + x, rootY = region.y() + y;
            const uint32_t actual = rgbAt(view, x, y);
            const std::optional<uint32_t> expected = window.colourAt(rootX, rootY);
            // What lies outside the window is not known, as it may be the background or another
            // window. There the check can only rule out the four window colours, which would mean
            // that the picture is shifted or scaled.
            const bool bad = expected
                ? actual != *expected
                : std::find(std::begin(kAll), std::end(kAll), actual) != std::end(kAll);
            // The increment runs for every bad pixel, but the comparison is true for the first
            // alone, so the text names the first in reading order, top row first.
            if (bad && wrong++ == 0)
                first = "root (" + std::to_string(rootX) + ", " + std::to_string(rootY) + ") is "
                    + hex(actual) + ", expected "
                    + (expected ? hex(*expected) : "no window colour");
        }
    }
    return wrong == 0 ? std::string()
                      : std::to_string(wrong) + " wrong pixels; the first: " + first;
}

// Watches the log for lines that hold a text.
class LogWatch
{
public:
    // Counts from construction on, so the watch has to exist before the code that may log. The
    // observer holds this object's address, and the needle is captured by value to outlive the
    // constructor call.
    explicit LogWatch(const QString &needle)
    {
        SystemLog::setObserverForTesting([this, needle](const QString &line) {
            if (line.contains(needle)) {
                // The mutex covers the count alone, since a line may be logged on a different
                // thread from the one that calls count().
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_count;
            }
        });
    }
    // The observer must go before the object does, or the next logged line would write into a dead
    // counter.
    ~LogWatch() { SystemLog::setObserverForTesting(nullptr); }
    int count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    int m_count = 0;
};

} // namespace

TEST(X11RegionGrabber, GrabsTheColoursOfTheRegionClippedToTheRoot)
{
    std::string failure;
    const std::string display = displayFrom("DISPLAY", &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    // In the bottom right corner, so that a region can reach past the root's edges.
    const QRect windowRect(1520, 780, 400, 300);
    // The window ends exactly at the corner of a 1920x1080 root: 1520 + 400 = 1920 and 780 + 300 =
    // 1080.
    QuarteredWindow window(display, windowRect);
    ASSERT_TRUE(window.ready()) << window.failure();

    const struct
    {
        const char *name;
        QRect requested;
        // The requested rectangle cut off at the root's edges. A region from 1601 with width 333
        // would end at 1934, 14 columns past 1920, so 319 remain. The one from (1420, 680) with
        // 700x600 keeps 1920 - 1420 = 500 columns and 1080 - 680 = 400 rows.
        QRect expected;
    } kCases[] = {
        { "inside the window", QRect(1560, 800, 320, 260), QRect(1560, 800, 320, 260) },
        { "odd size across the middle", QRect(1601, 877, 333, 77), QRect(1601, 877, 319, 77) },
        { "over the window's corner and past the root", QRect(1420, 680, 700, 600),
            QRect(1420, 680, 500, 400) },
        { "one pixel, the window's last", QRect(1919, 1079, 1, 1), QRect(1919, 1079, 1, 1) },
    };
    for (const auto &row : kCases) {
        SCOPED_TRACE(row.name);
        X11RegionGrabber grabber(QString::fromStdString(display));
        ASSERT_TRUE(grabber.open(row.requested)) << grabber.errorText().toStdString();
        EXPECT_EQ(rectText(grabber.region()), rectText(row.expected));
        EXPECT_TRUE(grabber.usesSharedMemory()) << "Xvfb has MIT-SHM";
        window.paint();
        // Taken just before the grab, so that the time in the view can be bounded from both sides
        // on the same clock.
        const qint64 beforeUs = MonotonicClock::nowUs();
        ASSERT_TRUE(grabber.grab(false)) << grabber.errorText().toStdString();
        const X11GrabView view = grabber.lastGrab();
        ASSERT_FALSE(view.isNull());
        EXPECT_EQ(view.width, row.expected.width());
        EXPECT_EQ(view.height, row.expected.height());
        EXPECT_EQ(view.stride, row.expected.width() * 4);
        EXPECT_GE(view.timeUs, beforeUs);
        EXPECT_LE(view.timeUs, MonotonicClock::nowUs());
        // Uses the grabber's own region, already checked against the expected one, so that pixels
        // are matched from the clipped origin.
        EXPECT_EQ(comparePixels(view, grabber.region(), window), "");
    }
}

TEST(X11RegionGrabber, RefusesARegionOffEveryScreenWithAText)
{
    std::string failure;
    const std::string display = displayFrom("DISPLAY", &failure);
    // Both lookups share one failure text, so one check below covers both displays.
    const std::string display2 = displayFrom("STILLCAST_TEST_DISPLAY2", &failure);
    ASSERT_TRUE(failure.empty()) << failure;

    // The second display is 3200x1080 with LEFT (1920x1080 at 0,0) and RIGHT (1280x1024 at
    // 1920,0): below RIGHT is root window but no screen.
    const struct
    {
        const char *name;
        // A reference to one of the two strings above, which live as long as the table.
        const std::string &display;
        // The off-screen cases sit close to the limits: column 1920 and row 1080 are the first
        // ones past a 1920x1080 root. On the second display row 1030 is within the root's 1080
        // rows but below RIGHT, whose last row is 1023. The region from 1800 with width 300
        // crosses the border between the monitors at 1920.
        QRect region;
        const char *expectedText; // empty: the region is taken
    } kCases[] = {
        { "right of the root", display, QRect(1920, 0, 100, 100), "outside" },
        { "above and left of the root", display, QRect(-300, -300, 200, 200), "outside" },
        { "below the root", display, QRect(0, 1080, 1920, 10), "outside" },
        { "empty", display, QRect(10, 10, 0, 50), "empty" },
        { "negative width", display, QRect(10, 10, -5, 50), "empty" },
        { "in the root, under no monitor", display2, QRect(2000, 1030, 100, 40), "no screen" },
        { "across both monitors", display2, QRect(1800, 500, 300, 100), "" },
    };
    for (const auto &row : kCases) {
        SCOPED_TRACE(row.name);
        X11RegionGrabber grabber(QString::fromStdString(row.display));
        const bool opened = grabber.open(row.region);
        const std::string text = grabber.errorText().toStdString();
        // A row without an expected text must open, and must also deliver a grab, which shows that
        // a region across two monitors is taken as one.
        if (!*row.expectedText) {
            EXPECT_TRUE(opened) << text;
            EXPECT_TRUE(grabber.grab(true)) << grabber.errorText().toStdString();
            continue;
        }
        EXPECT_FALSE(opened);
        EXPECT_NE(text.find(row.expectedText), std::string::npos) << text;
        // A refused region must leave nothing behind that looks like an open grabber: the region
        // is empty and a grab answers false.
        EXPECT_TRUE(grabber.region().isEmpty());
        EXPECT_FALSE(grabber.grab(false)) << "a grabber that did not open cannot grab";
    }
}

TEST(X11RegionGrabber, BlendsTheCursorOnlyWhenAsked)
{
    std::string failure;
    const std::string display = displayFrom("DISPLAY", &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    const QRect windowRect(1520, 780, 400, 300);
    QuarteredWindow window(display, windowRect);
    ASSERT_TRUE(window.ready()) << window.failure();
    xcb_connection_t *c = window.connection();
    xcb_screen_t *screen = firstScreen(c);
    // XFixes requires a client to negotiate its version before it sends other requests of the
    // extension. The answer is not used, but the cursor image requests below depend on the
    // exchange.
    XcbReply<xcb_xfixes_query_version_reply_t>(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));

    // Deep in the red quarter, so that the whole cursor lies on red.
    const int pointerX = 1600, pointerY = 850;
    // The region covers columns 1560 to 1659 and rows 810 to 899, all inside the red quarter,
    // which runs to column 1719 and row 929. The pointer lies 40 pixels from its left and top
    // edges, which leaves room for the cursor image around the hot spot.
    const QRect region(1560, 810, 100, 90);
    X11RegionGrabber grabber(QString::fromStdString(display));
    ASSERT_TRUE(grabber.open(region)) << grabber.errorText().toStdString();
    // A second region entirely in the yellow quarter, away from the pointer. It shows that asking
    // for the cursor is not enough to have it reported as blended.
    X11RegionGrabber elsewhere(QString::fromStdString(display));
    ASSERT_TRUE(elsewhere.open(QRect(1720, 940, 150, 100))) << elsewhere.errorText().toStdString();

    // Other tests on this display may move the pointer too: a round in which it moved is
    // tried again.
    bool checked = false;
    // At most five rounds. A round counts only if the cursor was the same before and after its
    // grabs; the expectations come after that check, so an outside pointer move cannot make them
    // fail.
    for (int attempt = 0; attempt < 5 && !checked; ++attempt) {
        window.paint();
        xcb_test_fake_input(
            c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, pointerX, pointerY, 0);
        // Makes sure that the motion has been carried out before the cursor image is read and the
        // grabbers, on other connections, start.
        sync(c);
        XcbReply<xcb_xfixes_get_cursor_image_reply_t> cursor(
            xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
        ASSERT_TRUE(cursor) << "XFixes gave no cursor image";

        ASSERT_TRUE(grabber.grab(false)) << grabber.errorText().toStdString();
        // The plain grab is judged before the same grabber grabs again, because lastGrab() then
        // tells of the newer picture.
        const std::string plain = comparePixels(grabber.lastGrab(), region, window);
        const bool plainBlended = grabber.lastGrab().cursorBlended;
        ASSERT_TRUE(grabber.grab(true)) << grabber.errorText().toStdString();
        const X11GrabView view = grabber.lastGrab();
        ASSERT_TRUE(elsewhere.grab(true)) << elsewhere.errorText().toStdString();

        XcbReply<xcb_xfixes_get_cursor_image_reply_t> after(
            xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
        ASSERT_TRUE(after);
        // An equal position alone would not do, as the cursor's shape may change in place; the
        // serial number changes with the shape.
        if (cursor->x != pointerX || cursor->y != pointerY || after->x != pointerX
            || after->y != pointerY || after->cursor_serial != cursor->cursor_serial)
            continue;
        checked = true;

        EXPECT_EQ(plain, "") << "without blending the grab is the window alone";
        EXPECT_FALSE(plainBlended);
        EXPECT_TRUE(view.cursorBlended);
        EXPECT_FALSE(elsewhere.lastGrab().cursorBlended) << "the cursor is not over that region";
        EXPECT_EQ(comparePixels(elsewhere.lastGrab(), elsewhere.region(), window), "");

        // Where the cursor is opaque the grab has the cursor's colour, where it is transparent
        // the window's red, and outside the cursor nothing changed.
        const QRect cursorRect(
            cursor->x - cursor->xhot, cursor->y - cursor->yhot, cursor->width, cursor->height);
        ASSERT_TRUE(region.contains(cursorRect)) << "cursor " << rectText(cursorRect);
        // The pixels lie inside the reply, so they are valid as long as the reply is held. They
        // are packed without padding, 32 bits each with alpha on top, so row and column are turned
        // into an index by the cursor's width alone.
        const uint32_t *argb = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
        int opaque = 0, differing = 0, wrong = 0;
        for (int y = 0; y < region.height(); ++y) {
            for (int x = 0; x < region.width(); ++x) {
                const int rootX = region.x() + x, rootY = region.y() + y;
                const uint32_t actual = rgbAt(view, x, y);
                // The comparison adds 1 or 0. This count includes partly covered pixels, which the
                // count of wrong ones leaves out.
                differing += actual != kRed;
                if (!cursorRect.contains(rootX, rootY)) {
                    wrong += actual != kRed;
                    continue;
                }
                const uint32_t source
                    = argb[(rootY - cursorRect.y()) * cursor->width + (rootX - cursorRect.x())];
                // Only fully opaque and fully clear pixels have an exact expected colour here.
                // Partly covered ones, such as a shadow or a smoothed edge, depend on rounding and
                // are passed over; the next test checks such blending with a tolerance.
                if (source >> 24 == 0xff) {
                    ++opaque;
                    wrong += actual != (source & 0xffffff);
                } else if (source >> 24 == 0) {
                    wrong += actual != kRed;
                }
            }
        }
        // These two counts keep the test from passing on an empty comparison, as it would with a
        // cursor image that is clear throughout.
        EXPECT_GT(opaque, 0) << "the cursor has no opaque pixel to check";
        EXPECT_GT(differing, 0) << "the blended cursor left the red untouched";
        EXPECT_EQ(wrong, 0) << "pixels that are neither the cursor's nor the window's";
    }
    ASSERT_TRUE(checked) << "the pointer kept moving while the test ran";
}

// Calls blendCursor directly on a buffer in memory, so the pixels, the position and the padding
// are under the test's control and the expected bytes can be worked out by hand.
TEST(X11RegionGrabber, BlendsPremultipliedCursorPixelsAndClipsAtTheRegion)
{
    // A grey 4x3 region at (10, 20) and a 3x3 cursor of opaque blue-violet, clear, and a
    // premultiplied half-covering red, so that a swapped channel or a straight-alpha blend shows.
    constexpr uint32_t kOpaque = 0xff2040c0; // R 0x20, G 0x40, B 0xc0
    constexpr uint32_t kClear = 0x00000000;
    constexpr uint32_t kHalfRed = 0x80400000; // alpha 128, red 64 (premultiplied)
    // Three rows of three, top to bottom. The pattern is not the same in all corners, so a clipped
    // cursor read from the wrong offset shows up.
    const uint32_t cursorPixels[] = {
        kOpaque, kClear, kHalfRed, //
        kClear, kOpaque, kClear, //
        kHalfRed, kClear, kOpaque, //
    };
    const QRect region(10, 20, 4, 3);
    constexpr uint8_t kGrey = 100;
    struct Bgr
    {
        int blue, green, red;
    };
    // The grey under a half cover keeps 127/255 of itself: 50, plus the red's 64.
    const auto blended = [](uint32_t argb) -> Bgr {
        switch (argb) {
        case kOpaque:
            return { 0xc0, 0x40, 0x20 };
        // Grey keeps 100 * 127 / 255, about 50, in each channel, and red adds its 64 to make 114.
        // Multiplying the red by its alpha once more would add only 32 and give 82; swapped
        // channels would put the 114 into blue.
        case kHalfRed:
            return { 50, 50, 114 };
        default:
            return { kGrey, kGrey, kGrey };
        }
    };

    const struct
    {
        const char *name;
        int cursorX, cursorY;
        // Whether cursor and region overlap at all, which is what blendCursor must return. The
        // region covers columns 10 to 13 and rows 20 to 22. A cursor at (9, 19) overlaps it in 2x2
        // pixels, and so does one at (12, 21). One at (6, 20) ends at column 8, and one at row 23
        // starts just below the last row.
        bool touches;
    } kCases[] = {
        { "inside", 11, 20, true },
        { "over the top left edge", 9, 19, true },
        { "over the bottom right edge", 12, 21, true },
        { "left of the region", 6, 20, false },
        { "below the region", 10, 23, false },
    };
    for (const auto &row : kCases) {
        SCOPED_TRACE(row.name);
        // Here 4 * 4 + 8 = 24 bytes a row, so code that stepped by the width would write into the
        // wrong place from the second row on.
        const int stride = region.width() * 4 + 8; // rows padded, as a stride may be
        std::vector<uint8_t> data(size_t(stride) * region.height(), kGrey);
        const X11CursorImage cursor { row.cursorX, row.cursorY, 3, 3, cursorPixels };
        EXPECT_EQ(X11RegionGrabber::blendCursor(data.data(), stride, region, cursor), row.touches);
        for (int y = 0; y < region.height(); ++y) {
            for (int x = 0; x < region.width(); ++x) {
                // Goes from the region to the root and on to the cursor image. With the cursor at
                // (9, 19), region pixel (0, 0) is root (10, 20) and so cursor pixel (1, 1), index
                // 4 in the table, the opaque one in the middle.
                const int cx = region.x() + x - row.cursorX, cy = region.y() + y - row.cursorY;
                const bool under = cx >= 0 && cx < 3 && cy >= 0 && cy < 3;
                const Bgr expected
                    = under ? blended(cursorPixels[cy * 3 + cx]) : Bgr { kGrey, kGrey, kGrey };
                const uint8_t *pixel = data.data() + y * stride + x * 4;
                SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
                // A difference of one is allowed because an implementation may round 49.8 up or
                // down.
                EXPECT_NEAR(pixel[0], expected.blue, 1);
                EXPECT_NEAR(pixel[1], expected.green, 1);
                EXPECT_NEAR(pixel[2], expected.red, 1);
                EXPECT_EQ(pixel[3], kGrey) << "the fourth byte is left alone";
            }
            // The padding after each row stays untouched.
            for (int i = region.width() * 4; i < stride; ++i)
                EXPECT_EQ(data[y * stride + i], kGrey);
        }
    }
}

TEST(X11RegionGrabber, GrabsAWholeMonitorAndReportsItsSpeed)
{
    std::string failure;
    const std::string display = displayFrom("DISPLAY", &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    X11RegionGrabber grabber(QString::fromStdString(display));
    ASSERT_TRUE(grabber.open(QRect(0, 0, 1920, 1080))) << grabber.errorText().toStdString();
    constexpr int kGrabs = 60;
    for (const bool cursor : { false, true }) {
        SCOPED_TRACE(cursor ? "with the cursor" : "without the cursor");
        // Made before the clock starts, so that the cost of the first use of the buffer stays out
        // of the average.
        ASSERT_TRUE(grabber.grab(cursor)) << "a first grab touches the pages of the buffer";
        const qint64 startUs = MonotonicClock::nowUs();
        for (int i = 0; i < kGrabs; ++i)
            ASSERT_TRUE(grabber.grab(cursor)) << grabber.errorText().toStdString();
        // Microseconds for all grabs, divided by their number and turned into milliseconds: 240000
        // us for 60 grabs would be 4 ms.
        const double averageMs = double(MonotonicClock::nowUs() - startUs) / kGrabs / 1000.0;
        EXPECT_EQ(grabber.lastGrab().width, 1920);
        EXPECT_EQ(grabber.lastGrab().height, 1080);
        // For the record only: timings on shared machines vary too much to judge here.
        std::cout << "1920x1080 grab " << (cursor ? "with" : "without")
                  << " the cursor: " << averageMs << " ms\n";
        ::testing::Test::RecordProperty(
            cursor ? "grabMsWithCursor" : "grabMsWithoutCursor", std::to_string(averageMs));
    }
}

// Fills a rectangle of the root window with one colour and waits until the server has done it.
static void fillRoot(xcb_connection_t *c, const QRect &rect, uint32_t rgb)
{
    // Draws on the root window itself, which shows because the tests that call this run private
    // servers on which they open no window. The final round trip also covers requests sent earlier
    // on the same connection, such as a pointer move.
    xcb_screen_t *screen = firstScreen(c);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, screen->root, XCB_GC_FOREGROUND, &rgb);
    const xcb_rectangle_t box { int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()),
        uint16_t(rect.height()) };
    xcb_poly_fill_rectangle(c, screen->root, gc, 1, &box);
    xcb_free_gc(c, gc);
    sync(c);
}

// A region nothing drew in is not fetched again where the server reports damage; a drawing in
// it, the cursor moving over it or off it, and a change of the cursor setting are fetched.
TEST(X11RegionGrabber, FetchesTheRegionOnlyWhenSomethingInItChanged)
{
    const struct
    {
        const char *name;
        QStringList arguments;
        bool damage;
    } kServers[] = {
        { "with DAMAGE", {}, true },
        { "without DAMAGE", { QStringLiteral("-extension"), QStringLiteral("DAMAGE") }, false },
    };
    const QRect region(100, 100, 200, 150);
    // What a step does before its grab. The steps run in the table's order on one grabber and
    // build on each other: the blue square, the pointer's place and the cursor setting carry over
    // to the rows that follow.
    enum class Step { Nothing, DrawOutside, DrawInside, PointerInside, PointerOut, PointerOutAgain,
        CursorOff };
    const struct
    {
        const char *name;
        Step step;
        // Moving the pointer in needs a fetch to draw the cursor, and moving it out needs one to
        // remove it, while a move from one outside place to another needs none. Turning the cursor
        // off counts as a change the first time, even with the pointer outside the region, but not
        // the second time.
        bool unchanged; // with DAMAGE
        uint32_t expectedAt150; // the colour at (150, 150) of the region's root pixels
    } kSteps[] = {
        { "again, nothing drawn", Step::Nothing, true, kRed },
        { "drawn outside the region", Step::DrawOutside, true, kRed },
        { "drawn inside the region", Step::DrawInside, false, kBlue },
        { "again after it", Step::Nothing, true, kBlue },
        { "the pointer moves in", Step::PointerInside, false, kBlue },
        { "it rests there", Step::Nothing, true, kBlue },
        { "it moves out", Step::PointerOut, false, kBlue },
        { "it moves elsewhere outside", Step::PointerOutAgain, true, kBlue },
        { "the cursor is no longer drawn", Step::CursorOff, false, kBlue },
        { "nor now, nothing drawn", Step::CursorOff, true, kBlue },
    };
    for (const auto &server : kServers) {
        SCOPED_TRACE(server.name);
        TestSupport::PrivateXServer xvfb;
        TestSupport::PrivateXServer::Options options;
        options.serverArguments = server.arguments;
        ASSERT_TRUE(xvfb.start(QStringLiteral("640x480x24"), options));
        const std::string display = xvfb.display().toStdString();
        std::string failure;
        XcbConnectionPtr connection = connectTo(display, &failure);
        ASSERT_TRUE(connection) << failure;
        xcb_connection_t *c = connection.get();
        const xcb_window_t root = firstScreen(c)->root;
        // Parks the pointer outside the region, which ends at column 299 and row 249, so the first
        // grab holds no cursor. No separate round trip is needed, as the one in fillRoot on this
        // connection comes after it.
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 600, 440, 0);
        fillRoot(c, QRect(0, 0, 640, 480), kRed);

        X11RegionGrabber grabber(xvfb.display());
        ASSERT_TRUE(grabber.open(region)) << grabber.errorText().toStdString();
        EXPECT_EQ(grabber.tracksDamage(), server.damage);
        // no check of the reports in between, however slow a step
        grabber.setReportCheckIntervalUs(std::numeric_limits<qint64>::max());
        ASSERT_TRUE(grabber.grab(true)) << grabber.errorText().toStdString();
        EXPECT_FALSE(grabber.lastGrab().unchanged) << "the first grab is always fetched";
        // Once turned off it stays off for the remaining steps, so the last row repeats the same
        // setting rather than changing it again.
        bool withCursor = true;
        for (const auto &row : kSteps) {
            SCOPED_TRACE(row.name);
            switch (row.step) {
            case Step::Nothing:
                break;
            case Step::DrawOutside:
                fillRoot(c, QRect(400, 300, 100, 100), kGreen);
                break;
            case Step::DrawInside:
                // Covers columns and rows 140 to 159, so it includes the probed pixel (150, 150)
                // and changes exactly 400 pixels of the region.
                fillRoot(c, QRect(140, 140, 20, 20), kBlue);
                break;
            case Step::PointerInside:
                xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 250, 200, 0);
                sync(c);
                break;
            case Step::PointerOut:
                xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 600, 440, 0);
                sync(c);
                break;
            case Step::PointerOutAgain:
                xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 500, 50, 0);
                sync(c);
                break;
            case Step::CursorOff:
                withCursor = false;
                break;
            }
            const qint64 beforeUs = MonotonicClock::nowUs();
            ASSERT_TRUE(grabber.grab(withCursor)) << grabber.errorText().toStdString();
            const X11GrabView view = grabber.lastGrab();
            // Without DAMAGE nothing tells the grabber that the region stayed the same, so each
            // grab must be fetched, whatever the row says.
            EXPECT_EQ(view.unchanged, server.damage && row.unchanged);
            EXPECT_GE(view.timeUs, beforeUs) << "an unchanged grab has its own time";
            // Root (150, 150) is pixel (50, 50) of the view. It is checked for unchanged grabs
            // too: they must still show the picture fetched last.
            EXPECT_EQ(hex(rgbAt(view, 150 - region.x(), 150 - region.y())), hex(row.expectedAt150));
            // the cursor is drawn in where it lies, and only there
            const bool pointerInside = row.step == Step::PointerInside
                || (row.step == Step::Nothing && std::string(row.name) == "it rests there");
            EXPECT_EQ(view.cursorBlended, withCursor && pointerInside);
            // Counts over the whole region, so leftovers show as well: a cursor not removed after
            // moving out would lift the count above the 400 pixels of the blue square.
            int notRed = 0;
            for (int y = 0; y < view.height; ++y)
                for (int x = 0; x < view.width; ++x)
                    notRed += rgbAt(view, x, y) != kRed;
            // the blue square, and the cursor when it is over the region
            if (withCursor && pointerInside)
                EXPECT_GT(notRed, 20 * 20);
            else
                EXPECT_EQ(notRed, row.expectedAt150 == kBlue ? 20 * 20 : 0);
        }
    }
}

// Drawing the reports do not tell of (as a compositor's may) is found by the check of the
// reports, after which every grab is fetched; a check that finds nothing changed keeps them.
TEST(X11RegionGrabber, AChangeTheReportsMissedEndsTheirTrust)
{
    TestSupport::PrivateXServer xvfb;
    ASSERT_TRUE(xvfb.start(QStringLiteral("640x480x24")));
    const std::string display = xvfb.display().toStdString();
    std::string failure;
    XcbConnectionPtr connection = connectTo(display, &failure);
    ASSERT_TRUE(connection) << failure;
    xcb_connection_t *c = connection.get();
    fillRoot(c, QRect(0, 0, 640, 480), kRed);
    const QRect region(100, 100, 200, 150);
    // Made before the grabbers and kept to the end, so its count covers both of them.
    LogWatch distrust(QStringLiteral("without a damage report"));

    X11RegionGrabber grabber(xvfb.display());
    ASSERT_TRUE(grabber.open(region)) << grabber.errorText().toStdString();
    ASSERT_TRUE(grabber.tracksDamage());
    // Stands in for drawing that the server does not report: the damage for the blue square below
    // is disregarded.
    grabber.setIgnoresDamageReportsForTesting(true);
    // With the longest interval no check comes due, so the next grab has to rely on the reports
    // alone.
    grabber.setReportCheckIntervalUs(std::numeric_limits<qint64>::max());
    ASSERT_TRUE(grabber.grab(false)) << grabber.errorText().toStdString();

    // unreported drawing: missed until the reports are checked
    fillRoot(c, QRect(140, 140, 20, 20), kBlue);
    ASSERT_TRUE(grabber.grab(false));
    EXPECT_TRUE(grabber.lastGrab().unchanged);
    // The picture is the old one, still red where the square now is. This proves that the region
    // was really not fetched, and not just labelled so.
    EXPECT_EQ(hex(rgbAt(grabber.lastGrab(), 50, 50)), hex(kRed));
    // An interval of 0 makes the next grab a check, which fetches the region and finds the blue
    // square that no report announced.
    grabber.setReportCheckIntervalUs(0);
    ASSERT_TRUE(grabber.grab(false));
    EXPECT_FALSE(grabber.lastGrab().unchanged);
    EXPECT_EQ(hex(rgbAt(grabber.lastGrab(), 50, 50)), hex(kBlue));
    EXPECT_EQ(distrust.count(), 1);
    // The grabber has given up the reports for good: this must hold even after the long interval
    // is set again below.
    EXPECT_FALSE(grabber.tracksDamage());

    // from now on every grab is fetched, whatever the interval
    grabber.setReportCheckIntervalUs(std::numeric_limits<qint64>::max());
    // A colour not yet used in this test, so that only a fresh fetch can show it.
    fillRoot(c, QRect(140, 140, 20, 20), kGreen);
    ASSERT_TRUE(grabber.grab(false));
    EXPECT_FALSE(grabber.lastGrab().unchanged);
    EXPECT_EQ(hex(rgbAt(grabber.lastGrab(), 50, 50)), hex(kGreen));
    EXPECT_EQ(distrust.count(), 1) << "said once";

    // a second grabber whose checks find nothing changed goes on trusting the reports
    X11RegionGrabber trusting(xvfb.display());
    ASSERT_TRUE(trusting.open(region)) << trusting.errorText().toStdString();
    // Set before the first grab, so that each of the three grabs is a check. The root is not drawn
    // on meanwhile, so no check can find a difference.
    trusting.setReportCheckIntervalUs(0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(trusting.grab(false));
        // A check has to fetch in order to compare, so the grab is not marked unchanged even
        // though its pixels are the same.
        EXPECT_FALSE(trusting.lastGrab().unchanged) << "each grab is a check at this interval";
    }
    EXPECT_TRUE(trusting.tracksDamage());
    // Still the one line from the first grabber, so the second has logged no distrust.
    EXPECT_EQ(distrust.count(), 1);
}

TEST(X11RegionGrabber, FallsBackWithoutSharedMemoryAndFailsOnALostServer)
{
    const struct
    {
        const char *name;
        QStringList arguments;
        bool sharedMemory;
    } kCases[] = {
        { "with MIT-SHM", {}, true },
        { "without MIT-SHM", { QStringLiteral("-extension"), QStringLiteral("MIT-SHM") }, false },
    };
    for (const auto &row : kCases) {
        SCOPED_TRACE(row.name);
        // an X server of the test's own, which it kills
        TestSupport::PrivateXServer xvfb;
        TestSupport::PrivateXServer::Options options;
        options.serverArguments = row.arguments;
        ASSERT_TRUE(xvfb.start(QStringLiteral("640x480x24"), options));
        const std::string display = xvfb.display().toStdString();
        // A fresh watch for each row, in place before the grabber opens so that a line logged on
        // opening is counted too.
        LogWatch fallbackLog(QStringLiteral("MIT-SHM"));
        QuarteredWindow window(display, QRect(100, 100, 200, 160));
        ASSERT_TRUE(window.ready()) << window.failure();
        // The pointer starts in the middle of the screen; out of the region it stays out of
        // the comparison.
        xcb_connection_t *c = window.connection();
        // The grabs below ask for the cursor, and the middle of a 640x480 screen, (320, 240), lies
        // inside the region, which runs from 50 to 349 both ways.
        xcb_test_fake_input(
            c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, firstScreen(c)->root, 600, 440, 0);
        sync(c);

        X11RegionGrabber grabber(xvfb.display());
        ASSERT_TRUE(grabber.open(QRect(50, 50, 300, 300))) << grabber.errorText().toStdString();
        EXPECT_EQ(grabber.usesSharedMemory(), row.sharedMemory);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(grabber.grab(true)) << grabber.errorText().toStdString();
            // The region reaches past the window on all sides, so both kinds of check in
            // comparePixels are used, for either way of fetching.
            EXPECT_EQ(comparePixels(grabber.lastGrab(), grabber.region(), window), "");
        }
        // Read after three grabs: the fallback must be logged once, not again with each grab.
        EXPECT_EQ(fallbackLog.count(), row.sharedMemory ? 0 : 1);

        // From here on the grabber's connection is dead, while the grabber still holds the picture
        // of its last successful grab.
        xvfb.kill();
        const auto start = Clock::now();
        EXPECT_FALSE(grabber.grab(true));
        EXPECT_LT(Clock::now() - start, kEventTimeout) << "a lost server must not hang the grab";
        const std::string text = grabber.errorText().toStdString();
        EXPECT_NE(text.find("lost"), std::string::npos) << text;
        // The earlier picture must not be handed out as if the failed grab had made it.
        EXPECT_TRUE(grabber.lastGrab().isNull());
        EXPECT_FALSE(grabber.grab(false)) << "the grabber stays failed";
    }
}

TEST(X11FramePacer, StopWakesAWaitingLoopAtOnce)
{
    // A frame every ten seconds: only the stop can end the second wait early.
    X11FramePacer pacer(0.1);
    // Frame 0 is due at the given time, so the wait below takes it at once, and the thread then
    // waits for frame 1, due ten seconds later.
    pacer.start(MonotonicClock::nowUs());
    ASSERT_TRUE(pacer.waitForNextFrame()) << "frame 0 is due at the start";
    std::promise<std::optional<X11FramePacer::Frame>> result;
    auto waited = result.get_future();
    // The thread refers to the pacer and the promise on this stack, so it must be joined before
    // the test returns. The answer comes back through the future because that can be waited for
    // with a limit.
    std::thread loop([&pacer, &result] { result.set_value(pacer.waitForNextFrame()); });
    // Gives the thread time to enter its wait. Should it be late, the test still holds, since a
    // pacer that is already stopped must answer no frame as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto stopped = Clock::now();
    pacer.stop();
    // Five seconds is well short of the ten until frame 1 is due, so an answer within that time
    // can only come from the stop.
    const bool woke = waited.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!woke)
        pacer.stop();
    // Comes before the assertion: ASSERT_TRUE returns from the test on failure, and destroying a
    // thread that is still joinable ends the whole program.
    loop.join();
    ASSERT_TRUE(woke) << "the stop did not wake the wait";
    EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(5));
    EXPECT_FALSE(waited.get()) << "a stopped pacer answers no frame";
    EXPECT_FALSE(pacer.waitForNextFrame()) << "and goes on answering none";
}

TEST(X11FramePacer, KeepsAbsoluteDeadlinesAndSkipsMissedOnes)
{
    X11FramePacer pacer(100); // 10 ms a frame
    EXPECT_EQ(pacer.periodUs(), 10000);
    const qint64 startUs = MonotonicClock::nowUs();
    pacer.start(startUs);

    // Starts one before frame 0, so that the formula for skipped frames gives 0 - (-1) - 1 = 0 in
    // the first round.
    qint64 previousIndex = -1;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto frame = pacer.waitForNextFrame();
        const qint64 returnedUs = MonotonicClock::nowUs();
        ASSERT_TRUE(frame);
        // Deadlines are counted from the start and not from the previous wake-up, so small delays
        // do not add up.
        EXPECT_EQ(frame->deadlineUs, startUs + frame->index * 10000) << "deadlines are absolute";
        EXPECT_GE(returnedUs, frame->deadlineUs) << "never woken before the deadline";
        // The frames between the last one returned and this one: after frame 1, a return of frame
        // 6 means 6 - 1 - 1 = 4 skipped.
        EXPECT_EQ(frame->skipped, frame->index - previousIndex - 1);
        if (round == 0) {
            EXPECT_EQ(frame->index, 0);
        }
        // Frame 1 returns at 10 ms or later, so the stall ends at 65 ms or later. Frames 2 to 5,
        // due at 20 to 50 ms, are then at least 15 ms late. Frame 6, due at 60 ms, may be just
        // half a period late, so the bound does not count on it.
        if (round == 2) {
            // After a 55 ms stall at least five deadlines are more than half a frame gone.
            EXPECT_GE(frame->skipped, 4);
        }
        previousIndex = frame->index;
        if (round == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(55));
    }
    // Frames 0 to previousIndex make previousIndex + 1 deadlines, of which four were returned.
    // With the indexes 0, 1, 6 and 7 that is 8 - 4 = 4 skipped.
    EXPECT_EQ(pacer.skippedFrames(), previousIndex + 1 - 4);

    // A new start clears the count.
    pacer.start(MonotonicClock::nowUs());
    EXPECT_EQ(pacer.skippedFrames(), 0);
    const auto frame = pacer.waitForNextFrame();
    ASSERT_TRUE(frame);
    // The numbering starts over as well, counted from the new start time.
    EXPECT_EQ(frame->index, 0);
}
