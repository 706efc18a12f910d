/*
 * Copies a rectangle of an X screen into memory frame by frame, and paces such frames. open()
 * connects, checks the pixel layout, clips the region and sets up what the server offers: shared
 * memory, damage reports, cursor images. grab() then either declares the last picture still good,
 * when no report touched the region, or fetches it anew and blends the cursor in. Waits for
 * replies go through waitForReply(), which limits them, and failures through fail(), which keeps
 * the text. The view points into memory the grabber owns and holds until the next grab() or
 * close(). X11FramePacer works independently and hands out frame slots on a fixed time grid.
 */
#include "platform/X11RegionGrabber.h"

#include "platform/MonotonicClock.h"
#include "platform/SystemLog.h"

#include <xcb/randr.h>
// xcb_poll_for_reply: waiting for one reply with a time limit
#include <xcb/xcbext.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QString rectText(const QRect &rect)
{
    return QStringLiteral("%1x%2 at (%3, %4)")
        .arg(rect.width())
        .arg(rect.height())
        .arg(rect.x())
        .arg(rect.y());
}

QString connectionErrorText(int code)
{
    switch (code) {
    case XCB_CONN_ERROR:
        return QStringLiteral("the socket failed");
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
        return QStringLiteral("an extension is not supported");
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return QStringLiteral("out of memory");
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
        return QStringLiteral("a request was too long");
    case XCB_CONN_CLOSED_PARSE_ERR:
        return QStringLiteral("the display name could not be parsed");
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return QStringLiteral("the display has no such screen");
    default:
        return QStringLiteral("xcb error %1").arg(code);
    }
}

// Counts screenNumber down while walking the screens: for 1, the first screen sees 1 and leaves 0,
// the second matches. Null when the display has fewer screens. The result points into the
// connection's setup data and dies with the connection.
xcb_screen_t *screenOf(xcb_connection_t *connection, int screenNumber)
{
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection)); screens.rem;
         xcb_screen_next(&screens)) {
        if (screenNumber-- == 0)
            return screens.data;
    }
    return nullptr;
}

const xcb_visualtype_t *findVisual(const xcb_screen_t *screen, xcb_visualid_t id)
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

int bitsPerPixelForDepth(const xcb_setup_t *setup, uint8_t depth)
{
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats)) {
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel;
    }
    return 0;
}

// Takes over the reply that waitForReply() left in a void pointer. A failed wait leaves null
// there, so the holder is then empty and can be tested.
template <class ReplyType> XcbReply<ReplyType> takeReply(void *reply)
{
    return XcbReply<ReplyType>(static_cast<ReplyType *>(reply));
}

// Premultiplied source over the destination, one 8-bit channel.
inline uint8_t over(uint32_t source, uint32_t destination, uint32_t inverseAlpha)
{
    // Adding 127 before the division rounds to nearest. With source 100, destination 200 and alpha
    // 128 the inverse is 127: (25400 + 127) / 255 = 100, so the result is 200. The cap catches
    // colours larger than their alpha, which could wrap in 8 bits.
    return uint8_t(std::min<uint32_t>(255, source + (destination * inverseAlpha + 127) / 255));
}

} // namespace

X11RegionGrabber::X11RegionGrabber(const QString &displayName)
    : m_displayName(displayName.toLocal8Bit())
{ }

X11RegionGrabber::~X11RegionGrabber()
{
    close();
}

// Also the clean-up after a failed open(), so it copes with parts that were not set up. The view
// goes first because it points into the shared memory or the plain image freed below. Server-side
// objects are released while the connection still works. m_errorText stays, so the reason for a
// failure outlives the close.
void X11RegionGrabber::close()
{
    m_view = {};
    m_plainImage.reset();
    m_lastGrabValid = false;
    if (m_damage) {
        if (m_connection && !xcb_connection_has_error(m_connection.get()))
            xcb_damage_destroy(m_connection.get(), m_damage);
        m_damage = 0;
    }
    if (m_shmAddress) {
        munmap(m_shmAddress, m_shmSize);
        m_shmAddress = nullptr;
        m_shmSize = 0;
        if (m_connection && !xcb_connection_has_error(m_connection.get()))
            xcb_shm_detach(m_connection.get(), m_shmSegment);
    }
    if (m_connection)
        xcb_flush(m_connection.get());
    m_connection.reset();
    m_root = 0;
    m_hasXfixes = false;
    m_region = {};
}

// Returns false every time, so callers can return its result directly. A successful grab() clears
// m_errorText, so the same trouble is logged again when it comes back later.
bool X11RegionGrabber::fail(const char *where, const QString &text)
{
    // A dead server would otherwise fill the log at the frame rate.
    if (text != m_errorText)
        SystemLog::write(
            QStringLiteral("[X11RegionGrabber::%1] %2").arg(QLatin1String(where), text));
    m_errorText = text;
    return false;
}

bool X11RegionGrabber::checkConnection(const char *where)
{
    if (!m_connection)
        return fail(where, QStringLiteral("the grabber is not open"));
    if (const int code = xcb_connection_has_error(m_connection.get()))
        return fail(where,
            QStringLiteral("the connection to the X display %1 was lost (%2)")
                .arg(displayText(), connectionErrorText(code)));
    return true;
}

QString X11RegionGrabber::displayText() const
{
    if (!m_displayName.isEmpty())
        return QString::fromLocal8Bit(m_displayName);
    return QString::fromLocal8Bit(qgetenv("DISPLAY"));
}

// On true the caller owns *reply; on false both pointers are null and the reason is in
// m_errorText. A timeout of 0 still looks once for an answer that is already here.
bool X11RegionGrabber::waitForReply(unsigned sequence, std::chrono::milliseconds timeout,
    void **reply, xcb_generic_error_t **error, const char *where, const char *what)
{
    xcb_connection_t *connection = m_connection.get();
    *reply = nullptr;
    *error = nullptr;
    const auto deadline = Clock::now() + timeout;
    // A request still in the output buffer would not reach the server, and the wait would run to
    // its limit.
    xcb_flush(connection);
    for (;;) {
        if (xcb_poll_for_reply(connection, sequence, reply, error))
            break;
        if (!checkConnection(where))
            return false;
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            // A late answer is thrown away when it comes, not kept for ever.
            xcb_discard_reply(connection, sequence);
            return fail(where,
                QStringLiteral("the X display %1 did not answer %2 within %3 ms")
                    .arg(displayText(), QLatin1String(what))
                    .arg(timeout.count()));
        }
        // The connection is ours alone, so the reply can only come through this descriptor.
        pollfd descriptor { xcb_get_file_descriptor(connection), POLLIN, 0 };
        // The cast above cuts fractions off, so 4.7 ms left counts as 4; the added 1 sleeps past
        // the deadline instead of waking just before it. The cap keeps the value within int, and a
        // longer wait goes round again, as it does when a signal interrupts poll().
        poll(&descriptor, 1, int(std::min<qint64>(left.count() + 1, 60000)));
    }
    if (*error) {
        const int code = (*error)->error_code;
        std::free(*error);
        *error = nullptr;
        std::free(*reply);
        *reply = nullptr;
        return fail(where,
            QStringLiteral("the X display %1 refused %2 (X error %3)")
                .arg(displayText(), QLatin1String(what))
                .arg(code));
    }
    if (!*reply)
        return checkConnection(where)
            && fail(where,
                QStringLiteral("the X display %1 sent no answer to %2")
                    .arg(displayText(), QLatin1String(what)));
    return true;
}

// Starts by closing, so it can be called again to change the region. The timeout applies to each
// reply on its own, and the whole call may take several times as long. A missing extension only
// turns its feature off; a lost connection, an unsuitable pixel layout or a region off the screens
// ends in false with nothing left open.
bool X11RegionGrabber::open(const QRect &requested, std::chrono::milliseconds timeout)
{
    close();
    m_errorText.clear();

    // connect
    int screenNumber = 0;
    m_connection.reset(
        xcb_connect(m_displayName.isEmpty() ? nullptr : m_displayName.constData(), &screenNumber));
    if (const int code = xcb_connection_has_error(m_connection.get())) {
        m_connection.reset();
        return fail("open",
            QStringLiteral("cannot connect to the X display %1 (%2)")
                .arg(displayText(), connectionErrorText(code)));
    }
    xcb_connection_t *c = m_connection.get();
    const xcb_setup_t *setup = xcb_get_setup(c);
    const xcb_screen_t *screen = screenOf(c, screenNumber);
    if (!screen) {
        close();
        return fail("open",
            QStringLiteral("the X display %1 has no screen %2")
                .arg(displayText())
                .arg(screenNumber));
    }
    m_root = screen->root;

    // The picture is handed on as BGRA: the root must hold 8-bit channels in 32-bit pixels,
    // blue in the lowest byte. Other layouts (16-bit, 30-bit, big-endian) are not converted.
    const xcb_visualtype_t *visual = findVisual(screen, screen->root_visual);
    const int bitsPerPixel = bitsPerPixelForDepth(setup, screen->root_depth);
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || bitsPerPixel != 32
        || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 || visual->blue_mask != 0xff
        || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        // Copied out first, because screen points into the connection's setup data, which close()
        // frees.
        const int depth = screen->root_depth;
        close();
        return fail("open",
            QStringLiteral("the X display %1 has a pixel layout that cannot be recorded (depth %2, "
                           "%3 bits a pixel); a 24-bit colour display is needed")
                .arg(displayText())
                .arg(depth)
                .arg(bitsPerPixel));
    }

    // One round trip for everything open needs: the extension queries go out first, and since
    // the server answers in order, the root's geometry arriving means they have arrived too.
    xcb_prefetch_extension_data(c, &xcb_shm_id);
    xcb_prefetch_extension_data(c, &xcb_xfixes_id);
    xcb_prefetch_extension_data(c, &xcb_randr_id);
    xcb_prefetch_extension_data(c, &xcb_damage_id);
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(c, m_root);
    void *reply = nullptr;
    xcb_generic_error_t *error = nullptr;
    if (!waitForReply(
            geometryCookie.sequence, timeout, &reply, &error, "open", "the root window's size")) {
        close();
        return false;
    }
    // The setup's size is the size at connection time; RandR may have changed it since.
    const auto geometry = takeReply<xcb_get_geometry_reply_t>(reply);
    const QRect root(0, 0, geometry->width, geometry->height);

    // xcb_get_extension_data() would wait without a limit for an answer still on its way. After
    // the geometry reply it finds the prefetched ones already here.
    const auto present = [c](xcb_extension_t *extension) {
        const xcb_query_extension_reply_t *data = xcb_get_extension_data(c, extension);
        return data && data->present;
    };
    const bool hasShm = present(&xcb_shm_id);
    const bool hasXfixes = present(&xcb_xfixes_id);
    const bool hasRandr = present(&xcb_randr_id);
    const bool hasDamage = hasXfixes && present(&xcb_damage_id);
    xcb_shm_query_version_cookie_t shmCookie {};
    xcb_damage_query_version_cookie_t damageCookie {};
    xcb_xfixes_query_version_cookie_t xfixesCookie {};
    xcb_randr_query_version_cookie_t randrCookie {};
    xcb_randr_get_monitors_cookie_t monitorsCookie {};
    if (hasShm)
        shmCookie = xcb_shm_query_version(c);
    // XFixes answers cursor requests only to a client that has told it its version.
    if (hasXfixes)
        xfixesCookie = xcb_xfixes_query_version(c, 4, 0);
    // DAMAGE, too, serves only a client that has told it its version.
    if (hasDamage)
        damageCookie = xcb_damage_query_version(c, 1, 1);
    // The monitor list is asked for before the version is known, to save a round trip. A server
    // older than RandR 1.5 answers it with an error, and the root window then serves as the one
    // screen.
    if (hasRandr) {
        randrCookie = xcb_randr_query_version(c, 1, 5);
        monitorsCookie = xcb_randr_get_monitors(c, m_root, 1);
    }

    int shmMajor = 0, shmMinor = 0;
    // A refused or late version leaves 0.0, so shared memory is passed over; only a lost
    // connection gives up. The XFixes and DAMAGE answers below are treated alike.
    if (hasShm) {
        if (!waitForReply(
                shmCookie.sequence, timeout, &reply, &error, "open", "the MIT-SHM version")
            && !checkConnection("open")) {
            close();
            return false;
        }
        if (const auto version = takeReply<xcb_shm_query_version_reply_t>(reply)) {
            shmMajor = version->major_version;
            shmMinor = version->minor_version;
        }
    }
    if (hasXfixes) {
        if (!waitForReply(
                xfixesCookie.sequence, timeout, &reply, &error, "open", "the XFixes version")
            && !checkConnection("open")) {
            close();
            return false;
        }
        const auto version = takeReply<xcb_xfixes_query_version_reply_t>(reply);
        // Cursor images came with XFixes 2.
        m_hasXfixes = version && version->major_version >= 2;
    }
    bool damageReady = false;
    if (hasDamage) {
        if (!waitForReply(
                damageCookie.sequence, timeout, &reply, &error, "open", "the DAMAGE version")
            && !checkConnection("open")) {
            close();
            return false;
        }
        damageReady = bool(takeReply<xcb_damage_query_version_reply_t>(reply));
    }
    std::vector<QRect> screens;
    if (hasRandr) {
        bool ok = waitForReply(
            randrCookie.sequence, timeout, &reply, &error, "open", "the RandR version");
        const auto version = takeReply<xcb_randr_query_version_reply_t>(reply);
        // The wait stands before "&& ok" so that it runs even when the version failed; otherwise
        // the monitor reply would stay unread in the connection.
        ok = waitForReply(
                 monitorsCookie.sequence, timeout, &reply, &error, "open", "the list of monitors")
            && ok;
        const auto monitors = takeReply<xcb_randr_get_monitors_reply_t>(reply);
        if (!ok && !checkConnection("open")) {
            close();
            return false;
        }
        if (version && (version->major_version > 1 || version->minor_version >= 5) && monitors) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                 xcb_randr_monitor_info_next(&it))
                screens.emplace_back(it.data->x, it.data->y, it.data->width, it.data->height);
        }
    }
    // Without monitors to go by, the root window is the one screen.
    if (screens.empty())
        screens.push_back(root);
    m_errorText.clear();

    // check the region
    if (requested.width() <= 0 || requested.height() <= 0) {
        close();
        return fail("open", QStringLiteral("the region %1 is empty").arg(rectText(requested)));
    }
    // Later sizes follow this clipped rectangle, not the request: 800x600 at (-100, 500) on a
    // 1920x1080 root becomes 700x580 at (0, 500).
    const QRect clipped = requested.intersected(root);
    if (clipped.isEmpty()) {
        close();
        return fail("open",
            QStringLiteral("the region %1 lies outside the %2x%3 root window of the X display %4")
                .arg(rectText(requested))
                .arg(root.width())
                .arg(root.height())
                .arg(displayText()));
    }
    // With monitors of different sizes the root window can have corners that no monitor shows; a
    // region wholly inside one is refused.
    if (std::none_of(screens.begin(), screens.end(),
            [&clipped](const QRect &screenRect) { return screenRect.intersects(clipped); })) {
        close();
        return fail("open",
            QStringLiteral("the region %1 lies on no screen of the X display %2")
                .arg(rectText(requested), displayText()));
    }
    m_region = clipped;

    // Raw rectangles, not the lighter levels: those report an area once until it is taken
    // back, and an area drawn just before a grab and again just after would go unreported.
    if (damageReady) {
        m_damage = xcb_generate_id(c);
        xcb_damage_create(c, m_damage, m_root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        m_damageEventBase = xcb_get_extension_data(c, &xcb_damage_id)->first_event;
    }

    // Segments created by the server and passed as a descriptor (MIT-SHM 1.2) need no SysV
    // limits and leave nothing behind when the process dies.
    if (shmMajor > 1 || (shmMajor == 1 && shmMinor >= 2))
        prepareSharedMemory(timeout);
    // Doing without shared memory is no failure, as grab() chooses its way by m_shmAddress. The
    // note is logged once per grabber, however often it is reopened.
    if (!m_shmAddress) {
        if (!checkConnection("open")) {
            close();
            return false;
        }
        if (!m_plainLogged) {
            m_plainLogged = true;
            SystemLog::write(QStringLiteral("[X11RegionGrabber::open] no MIT-SHM on the X display "
                                            "%1: every frame is copied through the socket")
                                 .arg(displayText()));
        }
    }
    m_errorText.clear();
    return true;
}

// The members are set only at the end, so after a false return m_shmAddress is still null and
// grab() uses the socket. The segment holds one picture of the region at 4 bytes a pixel: 8294400
// bytes for 1920x1080.
bool X11RegionGrabber::prepareSharedMemory(std::chrono::milliseconds timeout)
{
    xcb_connection_t *c = m_connection.get();
    const size_t size = size_t(m_region.width()) * size_t(m_region.height()) * 4;
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    const xcb_shm_create_segment_cookie_t cookie = xcb_shm_create_segment(c, segment, size, 0);
    void *reply = nullptr;
    xcb_generic_error_t *error = nullptr;
    if (!waitForReply(cookie.sequence, timeout, &reply, &error, "open",
            "the request for a shared memory segment"))
        return false;
    const auto created = takeReply<xcb_shm_create_segment_reply_t>(reply);
    if (created->nfd != 1) {
        xcb_shm_detach(c, segment);
        return fail("open", QStringLiteral("the X server sent no shared memory descriptor"));
    }
    const int descriptor = xcb_shm_create_segment_reply_fds(c, created.get())[0];
    // Writable on this side too, as blendCursor() draws into it. The mapping survives the closing
    // of the descriptor, which is therefore not kept.
    void *address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    ::close(descriptor);
    if (address == MAP_FAILED) {
        xcb_shm_detach(c, segment);
        return fail("open", QStringLiteral("the shared memory segment could not be mapped"));
    }
    m_shmSegment = segment;
    m_shmAddress = static_cast<uint8_t *>(address);
    m_shmSize = size;
    return true;
}

bool X11RegionGrabber::takeDamageInRegion()
{
    xcb_connection_t *c = m_connection.get();
    bool touched = false;
    // Empties the whole queue even after a hit, so that no old report is left for the next grab.
    // Errors from unchecked requests turn up here too and are freed unread; with m_ignoresReports
    // set, so are the reports.
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        if (!m_ignoresReports
            && (event->response_type & 0x7f) == m_damageEventBase + XCB_DAMAGE_NOTIFY) {
            const auto *notify = reinterpret_cast<const xcb_damage_notify_event_t *>(event);
            // An event carries the low 16 bits of the last request of ours the server had
            // processed; a drawing before the last fetch is in that fetch.
            const auto since = int16_t(uint16_t(notify->sequence - uint16_t(m_damageFromSequence)));
            // The signed 16-bit difference survives the counter's wrap: with the fetch at 65534,
            // an event numbered 3 gives 5 and counts, one numbered 65530 gives -4 and is ignored.
            // 0 counts as well, since the server had already processed the fetch when that drawing
            // came.
            if (since >= 0
                && QRect(notify->area.x, notify->area.y, notify->area.width, notify->area.height)
                       .intersects(m_region))
                touched = true;
        }
        std::free(event);
    }
    return touched;
}

// Succeeds in one of two ways. If the damage reports show nothing new, the last picture stays and
// only its time moves on; otherwise the region is fetched. m_lastGrabValid is set once picture and
// cursor are complete, so an unfinished grab does not become the base of the next one.
bool X11RegionGrabber::grab(bool withCursor, std::chrono::milliseconds timeout)
{
    if (!checkConnection("grab"))
        return false;
    xcb_connection_t *c = m_connection.get();
    const int width = m_region.width(), height = m_region.height();
    const auto x = int16_t(m_region.x()), y = int16_t(m_region.y());
    const int stride = width * 4;
    const bool askCursor = withCursor && m_hasXfixes;
    void *reply = nullptr;
    xcb_generic_error_t *error = nullptr;

    // With DAMAGE, one round trip tells whether anything was drawn in the region: the reports
    // the server sent before its answer have come by then. The cursor's picture is that round
    // trip's request when it is drawn in, and it is kept for the fetch.
    XcbReply<xcb_xfixes_get_cursor_image_reply_t> cursor;
    bool checkingReports = false;
    // The kept picture may have the cursor blended in, so it can stand for this grab only when
    // withCursor is the same as last time. Failing any of these conditions means a full fetch.
    if (m_damage && m_damageTrusted && m_lastGrabValid && withCursor == m_lastWithCursor) {
        const qint64 askedUs = MonotonicClock::nowUs();
        const unsigned sequence = askCursor ? xcb_xfixes_get_cursor_image(c).sequence
                                            : xcb_get_input_focus(c).sequence;
        if (!waitForReply(sequence, timeout, &reply, &error, "grab",
                askCursor ? "the cursor image" : "a round trip")) {
            if (!checkConnection("grab")) {
                m_view = {};
                m_plainImage.reset();
                m_lastGrabValid = false;
                return false;
            }
            // refused or late: this grab is fetched as without the reports, where a cursor that
            // cannot be read only leaves the cursor out
        } else {
            bool changed = takeDamageInRegion();
            // Moves on even when nothing changed: measured from an old fetch, the 16-bit
            // difference in takeDamageInRegion() could pass 32767 and turn negative.
            m_damageFromSequence = sequence;
            if (askCursor) {
                cursor = takeReply<xcb_xfixes_get_cursor_image_reply_t>(reply);
                // The reported position is the hotspot's, so a pointer at (500, 300) with hotspot
                // (4, 4) covers from (496, 296). The old rectangle counts as well as the new one:
                // a cursor that left the region has to vanish from the picture, while one moving
                // wholly outside does not matter.
                const QRect before(m_cursorX, m_cursorY, m_cursorWidth, m_cursorHeight);
                const QRect now(cursor->x - cursor->xhot, cursor->y - cursor->yhot, cursor->width,
                    cursor->height);
                if ((now != before || cursor->cursor_serial != m_cursorSerial)
                    && (now.intersects(m_region) || before.intersects(m_region)))
                    changed = true;
            } else {
                std::free(reply);
            }
            if (!changed && askedUs - m_lastFetchUs >= m_reportCheckUs) {
                // fetched anyway now and then, and held against the picture before
                checkingReports = true;
                // A copy is needed: the coming fetch overwrites the shared segment that m_view
                // points into, or replaces the plain image.
                m_checkPixels.assign(
                    m_view.data, m_view.data + size_t(m_view.stride) * size_t(m_view.height));
            } else if (!changed) {
                if (cursor) { // it may have moved outside the region
                    m_cursorX = int16_t(cursor->x - cursor->xhot);
                    m_cursorY = int16_t(cursor->y - cursor->yhot);
                    m_cursorWidth = cursor->width;
                    m_cursorHeight = cursor->height;
                    m_cursorSerial = cursor->cursor_serial;
                }
                m_view.timeUs = askedUs;
                m_view.unchanged = true;
                m_errorText.clear();
                return true;
            }
        }
    }
    // From here until the fetch is complete there is no picture, so a failure below leaves no view
    // of half-replaced bytes and makes the next grab fetch in full.
    m_view = {};
    m_plainImage.reset();
    m_lastGrabValid = false;

    // Both requests go out together, so the cursor costs no round trip of its own.
    const qint64 timeUs = MonotonicClock::nowUs();
    unsigned imageSequence;
    // With shared memory the server writes the pixels into the segment and the reply carries just
    // their size; without it they come in the reply itself, which m_plainImage then keeps alive
    // for the view. ~0u selects every bit plane.
    if (m_shmAddress)
        imageSequence = xcb_shm_get_image(c, m_root, x, y, uint16_t(width), uint16_t(height), ~0u,
            XCB_IMAGE_FORMAT_Z_PIXMAP, m_shmSegment, 0)
                            .sequence;
    else
        imageSequence = xcb_get_image(
            c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, x, y, uint16_t(width), uint16_t(height), ~0u)
                            .sequence;
    m_damageFromSequence = imageSequence;
    const unsigned cursorSequence
        = askCursor && !cursor ? xcb_xfixes_get_cursor_image(c).sequence : 0;

    if (!waitForReply(imageSequence, timeout, &reply, &error, "grab", "the grab of the region")) {
        if (cursorSequence && !xcb_connection_has_error(c))
            xcb_discard_reply(c, cursorSequence);
        return false;
    }
    uint8_t *data = nullptr;
    size_t length = 0;
    if (m_shmAddress) {
        const auto image = takeReply<xcb_shm_get_image_reply_t>(reply);
        data = m_shmAddress;
        length = image->size;
    } else {
        m_plainImage = takeReply<xcb_get_image_reply_t>(reply);
        data = xcb_get_image_data(m_plainImage.get());
        length = size_t(xcb_get_image_data_length(m_plainImage.get()));
    }
    // Rows of 32-bit pixels carry no padding, so 1366 pixels take exactly 5464 bytes. With less
    // data than the rows need, blendCursor() and the view's reader would run past the end.
    if (length < size_t(stride) * size_t(height)) {
        if (cursorSequence)
            xcb_discard_reply(c, cursorSequence);
        m_plainImage.reset();
        return fail("grab",
            QStringLiteral("the X display %1 sent %2 bytes for a region of %3")
                .arg(displayText())
                .arg(length)
                .arg(rectText(m_region)));
    }
    m_view.data = data;
    m_view.stride = stride;
    m_view.width = width;
    m_view.height = height;
    m_view.timeUs = timeUs;

    if (askCursor) {
        // A cursor that cannot be read leaves the frame without it rather than losing the frame.
        if (!cursor) {
            // With the connection alive this returns true and the frame goes out without its
            // cursor. m_lastGrabValid is still false then, so the next grab does not build on this
            // picture.
            if (!waitForReply(cursorSequence, timeout, &reply, &error, "grab", "the cursor image"))
                return checkConnection("grab");
            cursor = takeReply<xcb_xfixes_get_cursor_image_reply_t>(reply);
        }
        const X11CursorImage image { cursor->x - cursor->xhot, cursor->y - cursor->yhot,
            cursor->width, cursor->height, xcb_xfixes_get_cursor_image_cursor_image(cursor.get()) };
        if (xcb_xfixes_get_cursor_image_cursor_image_length(cursor.get())
            >= int(image.width) * int(image.height))
            m_view.cursorBlended = blendCursor(data, stride, m_region, image);
        // Remembered even when the cursor lay outside the region and nothing was blended, so that
        // its later entry is noticed.
        m_cursorX = int16_t(image.x);
        m_cursorY = int16_t(image.y);
        m_cursorWidth = cursor->width;
        m_cursorHeight = cursor->height;
        m_cursorSerial = cursor->cursor_serial;
    }
    m_lastGrabValid = true;
    m_lastWithCursor = withCursor;
    m_lastFetchUs = timeUs;
    if (checkingReports) {
        // the cursor is drawn in as before (it neither moved nor changed), so equal bytes mean
        // an unchanged region
        if (std::memcmp(m_checkPixels.data(), data, m_checkPixels.size()) != 0) {
            m_damageTrusted = false;
            m_checkPixels = {};
            SystemLog::write(QStringLiteral("[X11RegionGrabber::grab] the X display %1 drew in "
                                            "the region without a damage report: every grab "
                                            "is fetched from now on")
                                 .arg(displayText()));
        }
    }
    m_errorText.clear();
    return true;
}

// Draws in place, with region and cursor both in root coordinates. False when they do not overlap
// or the input is empty; true also for a cursor whose overlapping part is fully transparent.
bool X11RegionGrabber::blendCursor(
    uint8_t *data, int stride, const QRect &region, const X11CursorImage &cursor)
{
    if (!data || !cursor.argb || cursor.width <= 0 || cursor.height <= 0)
        return false;
    const QRect area = QRect(cursor.x, cursor.y, cursor.width, cursor.height).intersected(region);
    if (area.isEmpty())
        return false;
    for (int rootY = area.top(); rootY <= area.bottom(); ++rootY) {
        // For a 24x24 cursor at (90, 40) over a region at (100, 50) the overlap is 14x14 from
        // (100, 50): reading starts at row 10, column 10, which is index 250, and writing at the
        // region's first byte.
        const uint32_t *source = cursor.argb + size_t(rootY - cursor.y) * size_t(cursor.width)
            + (area.left() - cursor.x);
        uint8_t *pixel = data + size_t(rootY - region.y()) * size_t(stride)
            + size_t(area.left() - region.x()) * 4;
        for (int column = 0; column < area.width(); ++column, ++source, pixel += 4) {
            const uint32_t argb = *source;
            const uint32_t alpha = argb >> 24;
            if (alpha == 0)
                continue;
            const uint32_t inverse = 255 - alpha;
            // The low byte of argb is blue, as is the first byte in memory. The fourth byte stays
            // as the server sent it.
            pixel[0] = over(argb & 0xff, pixel[0], inverse);
            pixel[1] = over((argb >> 8) & 0xff, pixel[1], inverse);
            pixel[2] = over((argb >> 16) & 0xff, pixel[2], inverse);
        }
    }
    return true;
}

// Zero, negative, infinite or NaN rates become 30. m_periodUs is computed from m_framesPerSecond,
// which therefore has to be declared before it. It serves the lateness tolerance, not the
// deadlines.
X11FramePacer::X11FramePacer(double framesPerSecond)
    : m_framesPerSecond(
        std::isfinite(framesPerSecond) && framesPerSecond > 0 ? framesPerSecond : 30)
    , m_periodUs(std::llround(1e6 / m_framesPerSecond))
{ }

// At 30 frames a second index 3000 falls 100000000 microseconds after the start; adding the
// rounded period of 33333 each time would give 99999000, a millisecond early.
qint64 X11FramePacer::deadlineUs(qint64 index) const
{
    // From the start each time, so that 29.97 fps does not gather rounding errors.
    return m_startUs + std::llround(double(index) * 1e6 / m_framesPerSecond);
}

// startUs is a MonotonicClock time, as it is compared with nowUs(). Clearing m_stopped makes a
// stopped pacer usable again, with indexes from 0.
void X11FramePacer::start(qint64 startUs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_startUs = startUs;
    m_nextIndex = 0;
    m_skipped = 0;
    m_stopped = false;
}

// Sleeps until the next slot is due and returns it; empty once stopped. The mutex is released
// while sleeping, so stop() can get in. A slot reached up to half a period late is returned at
// once.
std::optional<X11FramePacer::Frame> X11FramePacer::waitForNextFrame()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stopped)
        return std::nullopt;
    Frame frame;
    frame.index = m_nextIndex;
    // A frame reached within half a period of its deadline is still nearer its own slot than
    // the next one's, so it is taken late; past that it is skipped, with every deadline up to
    // the first that is not yet half a period gone.
    const qint64 nowUs = MonotonicClock::nowUs();
    const qint64 toleranceUs = m_periodUs / 2;
    // At 30 frames a second from 0, slot 5 is due at 166667. At 240000 it is 73333 late against a
    // tolerance of 16666. (240000 - 16666) * 30 / 1e6 is about 6.7, rounded up to 7: slot 7, due
    // at 233333, is taken at once, and slots 5 and 6 count as skipped.
    if (nowUs - deadlineUs(frame.index) > toleranceUs) {
        auto target
            = qint64(std::ceil(double(nowUs - toleranceUs - m_startUs) * m_framesPerSecond / 1e6));
        while (deadlineUs(target) < nowUs - toleranceUs) // rounding of the line above
            ++target;
        target = std::max(target, frame.index + 1);
        frame.skipped = int(std::min<qint64>(target - frame.index, INT32_MAX));
        frame.index = target;
    }
    frame.deadlineUs = deadlineUs(frame.index);
    // libstdc++'s steady_clock is CLOCK_MONOTONIC, the clock of MonotonicClock, and its waits
    // are measured on that clock, so the deadline converts without an offset.
    const std::chrono::steady_clock::time_point due { std::chrono::microseconds(frame.deadlineUs) };
    while (!m_stopped && MonotonicClock::nowUs() < frame.deadlineUs)
        m_wake.wait_until(lock, due);
    // Stopped while waiting: the slot is not handed out, so neither m_nextIndex nor m_skipped
    // moves.
    if (m_stopped)
        return std::nullopt;
    m_nextIndex = frame.index + 1;
    m_skipped += frame.skipped;
    return frame;
}

void X11FramePacer::stop()
{
    {
        // The flag changes under the mutex, so a waiter cannot check it, miss the wake-up and then
        // sleep on to its deadline. Notifying after the release lets the woken thread take the
        // mutex without waiting for this one. The pacer stays stopped until start().
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    m_wake.notify_all();
}
