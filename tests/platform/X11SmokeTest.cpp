/*
 * Talks to a real X server over XCB to check that a window's colour can be read back from the root
 * window, and that RandR lists two monitors with known names and geometry. The first test works
 * out the pixel value from the root visual, shows and fills a window, then copies the same screen
 * area once through the socket and once through shared memory, and judges both copies with one
 * helper. The second sorts the monitors of another display by x before comparing them. Helpers
 * report failure through a string or an empty result, which the tests check before going on.
 */
#include "platform/XcbHandles.h"

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A loaded CI machine may take a while to map a window; a healthy one needs milliseconds.
constexpr auto kEventTimeout = std::chrono::seconds(10);

// The three channels differ, so a copy with swapped channels or byte order does not match.
constexpr uint32_t kTestColourRgb = 0x20A0E0;

// Position and size in root coordinates; the right and bottom edges are exclusive.
struct Rect
{
    int x, y, width, height;
};

// Connects to the display a variable names; on failure says which variable and why.
XcbConnectionPtr connectTo(const char *variable, int *screenNumber, std::string *failure)
{
    // An unset or empty variable has to stop here: given a null or empty name, xcb_connect falls
    // back to DISPLAY, and a test meant for another display would run on the wrong one.
    const char *display = std::getenv(variable);
    if (!display || !*display) {
        *failure = std::string(variable)
            + " is not set: run under scripts/test, which starts Xvfb and sets it";
        return nullptr;
    }
    // xcb_connect returns a connection object even when it fails, so a null check would prove
    // nothing and the error state has to be asked for.
    XcbConnectionPtr connection(xcb_connect(display, screenNumber));
    if (const int error = xcb_connection_has_error(connection.get())) {
        *failure = std::string("cannot connect to the X server ") + variable + "=" + display
            + " (xcb error " + std::to_string(error) + "): is Xvfb running?";
        return nullptr;
    }
    return connection;
}

// Maps the screen number from xcb_connect to its record by counting down: 0 gives the first
// screen, and a number past the last gives null. The record lies in the connection's setup data,
// so it is valid only while the connection lives.
xcb_screen_t *screenOf(xcb_connection_t *connection, int screenNumber)
{
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (; screens.rem; xcb_screen_next(&screens)) {
        if (screenNumber-- == 0)
            return screens.data;
    }
    return nullptr;
}

// Visuals are listed per depth, so the search goes through each depth of the screen. Like the
// screen, the result points into data the connection owns.
xcb_visualtype_t *findVisual(xcb_screen_t *screen, xcb_visualid_t id)
{
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == id)
                return visuals.data;
        }
    }
    return nullptr;
}

// Places 8-bit channel values under a TrueColor visual's masks.
uint32_t pixelForRgb(const xcb_visualtype_t &visual, uint32_t rgb)
{
    // Scales 8 bits to the width of the mask, then moves them to its lowest set bit. Green 0xA0
    // under a 6-bit mask 0x07E0 becomes 0xA0 >> 2 = 0x28, shifted by 5 to 0x500; under an 8-bit
    // mask 0xFF00 it stays 0xA0 and becomes 0xA000.
    const auto place = [](uint32_t value8, uint32_t mask) -> uint32_t {
        if (!mask)
            return 0;
        // The count of trailing zeros is undefined for 0, hence the early return for an empty
        // mask.
        const int shift = __builtin_ctz(mask);
        const int bits = __builtin_popcount(mask);
        const uint32_t value = bits >= 8 ? value8 << (bits - 8) : value8 >> (8 - bits);
        return (value << shift) & mask;
    };
    return place((rgb >> 16) & 0xff, visual.red_mask) | place((rgb >> 8) & 0xff, visual.green_mask)
        | place(rgb & 0xff, visual.blue_mask);
}

// How a Z-pixmap image of one depth is laid out in memory.
struct PixelLayout
{
    // The server states this for each depth, and it can be more than the depth: depth 24 is often
    // stored in 32 bits.
    int bitsPerPixel = 0;
    int scanlinePad = 0;
    bool msbFirst = false;

    // Bytes from one row to the next, rounded up to whole pad units. A row of 217 pixels at 24
    // bits has 5208 bits; with a pad of 32 that becomes 163 units, 5216 bits or 652 bytes, one
    // more than the pixels fill.
    int stride(int width) const
    {
        const int bits = width * bitsPerPixel;
        return (bits + scanlinePad - 1) / scanlinePad * scanlinePad / 8;
    }
};

// Pixmap formats belong to the whole server, not to a screen, so the depth alone selects one.
// Empty means the server lists no format for that depth.
std::optional<PixelLayout> layoutForDepth(const xcb_setup_t *setup, uint8_t depth)
{
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats)) {
        if (formats.data->depth == depth)
            return PixelLayout { formats.data->bits_per_pixel, formats.data->scanline_pad,
                setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST };
    }
    return std::nullopt;
}

// Puts the value together byte by byte, so the host's own byte order does not matter. With the
// least significant byte first, E0 A0 20 00 gives 0x0020A0E0. It needs whole bytes per pixel and
// at most four of them, which the test asserts before any image is read.
uint32_t pixelAt(const uint8_t *data, const PixelLayout &layout, int width, int x, int y)
{
    const int bytes = layout.bitsPerPixel / 8;
    const uint8_t *p = data + y * layout.stride(width) + x * bytes;
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= uint32_t(p[layout.msbFirst ? bytes - 1 - i : i]) << (8 * i);
    return value;
}

// Checks an image of `area` that holds `window` with a margin around it: every pixel inside
// has the colour, none in the margin has it (so the window is where it was asked to be).
void expectWindowPixels(const uint8_t *data, const PixelLayout &layout, const Rect &area,
    const Rect &window, uint32_t pixel, uint32_t pixelMask)
{
    // Mismatches are counted and reported once per image; an expectation for each pixel could
    // print thousands of failures.
    int wrongInside = 0, colouredOutside = 0;
    uint32_t firstWrong = 0;
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            // The mask drops bits outside the three channels, such as the spare byte of a 32-bit
            // pixel, whose content says nothing about the colour.
            const uint32_t value = pixelAt(data, layout, area.width, x, y) & pixelMask;
            // Image positions become root positions: with area.x = 134 and window.x = 137, columns
            // 0 to 2 are margin and column 3 is the first inside.
            const int rootX = area.x + x, rootY = area.y + y;
            const bool inside = rootX >= window.x && rootX < window.x + window.width
                && rootY >= window.y && rootY < window.y + window.height;
            // The increment runs only for a wrong pixel inside the window, so firstWrong keeps the
            // first one in row order.
            if (inside && value != pixel && wrongInside++ == 0)
                firstWrong = value;
            if (!inside && value == pixel)
                ++colouredOutside;
        }
    }
    EXPECT_EQ(wrongInside, 0) << "pixels of the window that are not 0x" << std::hex << pixel
                              << "; the first was 0x" << firstWrong;
    EXPECT_EQ(colouredOutside, 0) << "pixels around the window that have its colour";
}

// Waits for events on the connection until `done` says enough or the time is up.
template <class Handler> bool waitForEvents(xcb_connection_t *connection, Handler done)
{
    // One deadline covers the whole wait, so a stream of unrelated events cannot extend it.
    const auto deadline = Clock::now() + kEventTimeout;
    for (;;) {
        // The queue is emptied before sleeping because poll() sees only unread bytes on the
        // socket; an event XCB has already read into its queue would not wake it.
        while (XcbReply<xcb_generic_event_t> event { xcb_poll_for_event(connection) }) {
            if (done(event.get()))
                return true;
        }
        // A broken connection also yields no events, so without this check the loop would run on
        // until the deadline.
        if (xcb_connection_has_error(connection))
            return false;
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        // The result of poll() is not needed: after data, a timeout or a signal, the loop looks at
        // the queue and the remaining time again.
        pollfd fd { xcb_get_file_descriptor(connection), POLLIN, 0 };
        poll(&fd, 1, int(left.count()));
    }
}

// A SysV shared memory segment attached here and to the X server.
class ShmSegment
{
public:
    // A constructor cannot return an error, so the caller must find *failure still empty before
    // using the segment. Members are set step by step, so the destructor undoes just the steps
    // that succeeded.
    ShmSegment(xcb_connection_t *connection, size_t size, std::string *failure)
        : m_connection(connection)
    {
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) {
            *failure = "shmget failed";
            return;
        }
        void *address = shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void *>(-1)) {
            // Nothing is attached yet, and a SysV segment outlives its process unless it is
            // removed.
            shmctl(id, IPC_RMID, nullptr);
            *failure = "shmat failed";
            return;
        }
        m_address = static_cast<uint8_t *>(address);
        m_segment = xcb_generate_id(connection);
        // The check waits for the server's answer, so on return the attach has either happened or
        // failed. The segment is not read-only for the server, which writes the image into it.
        XcbReply<xcb_generic_error_t> error { xcb_request_check(
            connection, xcb_shm_attach_checked(connection, m_segment, id, false)) };
        // Once the server holds it, marking it removed lets the kernel free it however we exit.
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            *failure = "xcb_shm_attach failed, X error " + std::to_string(error->error_code);
            return;
        }
        m_attached = true;
    }
    ~ShmSegment()
    {
        // m_segment has an id even when the attach failed, so this flag decides whether there is
        // anything to detach. The connection must still be open here; in the test it is declared
        // before the segment and so destroyed after it.
        if (m_attached)
            xcb_shm_detach(m_connection, m_segment);
        if (m_address)
            shmdt(m_address);
    }
    // A copy would detach and unmap the same segment a second time.
    ShmSegment(const ShmSegment &) = delete;
    ShmSegment &operator=(const ShmSegment &) = delete;

    xcb_shm_seg_t segment() const { return m_segment; }
    const uint8_t *data() const { return m_address; }

private:
    xcb_connection_t *m_connection;
    uint8_t *m_address = nullptr;
    xcb_shm_seg_t m_segment = 0;
    bool m_attached = false;
};

} // namespace

TEST(X11Smoke, WindowColourReadsBackFromRootWithGetImageAndShm)
{
    std::string failure;
    int screenNumber = 0;
    const XcbConnectionPtr connection = connectTo("DISPLAY", &screenNumber, &failure);
    ASSERT_TRUE(connection) << failure;
    xcb_connection_t *c = connection.get();
    xcb_screen_t *screen = screenOf(c, screenNumber);
    ASSERT_TRUE(screen);

    const xcb_visualtype_t *visual = findVisual(screen, screen->root_visual);
    ASSERT_TRUE(visual);
    // Only a TrueColor visual has fixed channel masks from which a pixel value can be calculated
    // without a colour map.
    ASSERT_EQ(visual->_class, XCB_VISUAL_CLASS_TRUE_COLOR) << "the root visual is not TrueColor";
    const auto layout = layoutForDepth(xcb_get_setup(c), screen->root_depth);
    ASSERT_TRUE(layout) << "no pixmap format for the root depth " << int(screen->root_depth);
    ASSERT_TRUE(layout->bitsPerPixel == 32 || layout->bitsPerPixel == 24)
        << "bits per pixel " << layout->bitsPerPixel;
    const uint32_t pixelMask = visual->red_mask | visual->green_mask | visual->blue_mask;
    const uint32_t pixel = pixelForRgb(*visual, kTestColourRgb);

    // Black until painted, so a fill that never reaches the screen shows.
    const Rect window { 137, 91, 211, 123 };
    const xcb_window_t id = xcb_generate_id(c);
    // Values must follow the order of the mask bits, lowest first: back pixel, override-redirect,
    // event mask. Override-redirect keeps a window manager from moving or framing the window, and
    // choosing the events at creation means none is missed when it is mapped.
    const uint32_t windowValues[]
        = { screen->black_pixel, 1, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, int16_t(window.x),
        int16_t(window.y), uint16_t(window.width), uint16_t(window.height), 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, windowValues);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const uint32_t gcValues[] = { pixel, 0 };
    xcb_create_gc(c, gc, id, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, gcValues);
    xcb_map_window(c, id);
    // Requests wait in a client-side buffer, and the wait below does not send them.
    xcb_flush(c);

    bool mapped = false, exposed = false;
    int xError = 0;
    const bool ready = waitForEvents(c, [&](xcb_generic_event_t *event) {
        // The top bit only marks events sent by another client. Type 0 is an error, which is how a
        // failure of the unchecked requests above arrives.
        switch (event->response_type & ~0x80) {
        case XCB_MAP_NOTIFY:
            mapped = mapped || reinterpret_cast<xcb_map_notify_event_t *>(event)->window == id;
            break;
        case XCB_EXPOSE:
            exposed = exposed || reinterpret_cast<xcb_expose_event_t *>(event)->window == id;
            break;
        case 0:
            xError = reinterpret_cast<xcb_generic_error_t *>(event)->error_code;
            return true;
        }
        // Both are remembered across calls, so the two events may come in either order and with
        // others between them.
        return mapped && exposed;
    });
    ASSERT_EQ(xError, 0) << "X error while creating or mapping the window";
    ASSERT_TRUE(ready && mapped && exposed)
        << "the window was not mapped and exposed within the timeout (mapped " << mapped
        << ", exposed " << exposed << ")";

    // Tests run side by side on this display: with the server grabbed, no other window can be
    // raised over ours between painting and reading back.
    xcb_grab_server(c);
    const uint32_t above[] = { XCB_STACK_MODE_ABOVE };
    // Raised before the fill, since drawing on covered parts of a window may be lost. The server
    // handles one connection's requests in order, so the images below already include the fill.
    xcb_configure_window(c, id, XCB_CONFIG_WINDOW_STACK_MODE, above);
    const xcb_rectangle_t fill { 0, 0, uint16_t(window.width), uint16_t(window.height) };
    xcb_poly_fill_rectangle(c, id, gc, 1, &fill);

    const int margin = 3;
    // The area is 217 by 129 pixels from (134, 88): three pixels more than the window on each
    // side.
    const Rect area { window.x - margin, window.y - margin, window.width + 2 * margin,
        window.height + 2 * margin };

    xcb_generic_error_t *rawError = nullptr;
    // Reading the root instead of the window also tests the position, because the root image
    // includes the windows shown on it.
    XcbReply<xcb_get_image_reply_t> image { xcb_get_image_reply(c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(area.x), int16_t(area.y),
            uint16_t(area.width), uint16_t(area.height), ~0u),
        &rawError) };
    XcbReply<xcb_generic_error_t> imageError { rawError };

    // MIT-SHM, the recorder's path.
    std::string shmFailure;
    // Optional because the segment can neither be copied nor moved, and is built in place only if
    // the server answers the version query.
    std::optional<ShmSegment> shm;
    XcbReply<xcb_shm_get_image_reply_t> shmImage;
    XcbReply<xcb_generic_error_t> shmError;
    XcbReply<xcb_shm_query_version_reply_t> shmVersion { xcb_shm_query_version_reply(
        c, xcb_shm_query_version(c), nullptr) };
    if (shmVersion) {
        // At 32 bits per pixel this is 868 * 129 = 111972 bytes.
        shm.emplace(c, size_t(layout->stride(area.width)) * area.height, &shmFailure);
        if (shmFailure.empty()) {
            // Any earlier error object now belongs to imageError, so the pointer starts again from
            // null.
            rawError = nullptr;
            shmImage.reset(xcb_shm_get_image_reply(c,
                xcb_shm_get_image(c, screen->root, int16_t(area.x), int16_t(area.y),
                    uint16_t(area.width), uint16_t(area.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                    shm->segment(), 0),
                &rawError));
            shmError.reset(rawError);
        }
    }
    // Results are judged only after this, so other clients are held up no longer than the two
    // reads take, and a failing assertion cannot leave the test with the grab in place.
    xcb_ungrab_server(c);
    xcb_flush(c);

    {
        SCOPED_TRACE("xcb_get_image");
        ASSERT_TRUE(image) << "xcb_get_image failed, X error "
                           << (imageError ? int(imageError->error_code) : -1);
        // Checked first so that reading the pixels cannot run past the end of the reply.
        ASSERT_GE(xcb_get_image_data_length(image.get()), layout->stride(area.width) * area.height);
        expectWindowPixels(
            xcb_get_image_data(image.get()), *layout, area, window, pixel, pixelMask);
    }
    {
        SCOPED_TRACE("xcb_shm_get_image");
        ASSERT_TRUE(shmVersion) << "the X server has no MIT-SHM extension";
        // These assertions also guard the use of shm and shmImage below, which are set only when
        // the earlier steps worked.
        ASSERT_TRUE(shmFailure.empty()) << shmFailure;
        ASSERT_TRUE(shmImage) << "xcb_shm_get_image failed, X error "
                              << (shmError ? int(shmError->error_code) : -1);
        ASSERT_GE(shmImage->size, uint32_t(layout->stride(area.width) * area.height));
        expectWindowPixels(shm->data(), *layout, area, window, pixel, pixelMask);
    }

    // An assertion that returns early skips this; the server then frees both when the connection
    // closes.
    xcb_free_gc(c, gc);
    xcb_destroy_window(c, id);
    xcb_flush(c);
}

TEST(X11Smoke, RandrReportsTheTwoTestMonitors)
{
    std::string failure;
    int screenNumber = 0;
    const XcbConnectionPtr connection
        = connectTo("STILLCAST_TEST_DISPLAY2", &screenNumber, &failure);
    ASSERT_TRUE(connection) << failure;
    xcb_connection_t *c = connection.get();
    const xcb_screen_t *screen = screenOf(c, screenNumber);
    ASSERT_TRUE(screen);

    // This record is cached by the connection and must not be freed, so it is held as a plain
    // pointer, unlike the replies.
    const xcb_query_extension_reply_t *randr = xcb_get_extension_data(c, &xcb_randr_id);
    ASSERT_TRUE(randr && randr->present) << "the X server has no RandR extension";
    // Monitors arrived in RandR 1.5.
    XcbReply<xcb_randr_query_version_reply_t> version { xcb_randr_query_version_reply(
        c, xcb_randr_query_version(c, 1, 6), nullptr) };
    ASSERT_TRUE(version);
    // The server answers with the version it will speak: 1.4 fails here, while 1.5 and 2.0 pass.
    ASSERT_TRUE(version->major_version > 1 || version->minor_version >= 5)
        << "RandR " << version->major_version << "." << version->minor_version;

    // The last argument asks for active monitors only.
    XcbReply<xcb_randr_get_monitors_reply_t> monitors { xcb_randr_get_monitors_reply(
        c, xcb_randr_get_monitors(c, screen->root, 1), nullptr) };
    ASSERT_TRUE(monitors) << "xcb_randr_get_monitors failed";

    struct Monitor
    {
        std::string name;
        int x, y, width, height;
    };
    std::vector<Monitor> found;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        // A monitor's name is an atom, so its text takes another request. The text has no
        // terminating zero, hence the explicit length.
        XcbReply<xcb_get_atom_name_reply_t> name { xcb_get_atom_name_reply(
            c, xcb_get_atom_name(c, it.data->name), nullptr) };
        ASSERT_TRUE(name) << "no name for monitor atom " << it.data->name;
        found.push_back({ std::string(xcb_get_atom_name_name(name.get()),
                              xcb_get_atom_name_name_length(name.get())),
            it.data->x, it.data->y, it.data->width, it.data->height });
    }
    // Sorting by x makes the comparison independent of the order in which the server lists
    // monitors.
    std::sort(
        found.begin(), found.end(), [](const Monitor &a, const Monitor &b) { return a.x < b.x; });

    const Monitor kExpected[] = {
        { "LEFT", 0, 0, 1920, 1080 },
        { "RIGHT", 1920, 0, 1280, 1024 },
    };
    // Must stop the test on a mismatch, or the loop could index past the end of kExpected.
    ASSERT_EQ(found.size(), std::size(kExpected));
    for (size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(kExpected[i].name);
        EXPECT_EQ(found[i].name, kExpected[i].name);
        EXPECT_EQ(found[i].x, kExpected[i].x);
        EXPECT_EQ(found[i].y, kExpected[i].y);
        EXPECT_EQ(found[i].width, kExpected[i].width);
        EXPECT_EQ(found[i].height, kExpected[i].height);
    }
}
