#include "platform/X11InputCatcher.h"

#include <QSocketNotifier>

namespace {

// The cross of the standard cursor font.
constexpr uint16_t kCrosshairGlyph = 34;

// The child of the root that holds the window: the window itself, or the frame a window
// manager put it in. 0 when the window is gone.
xcb_window_t topLevelOf(xcb_connection_t *c, xcb_window_t window)
{
    xcb_window_t current = window;
    for (int depth = 0; depth < 16 && current; ++depth) {
        XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        if (!tree)
            return 0;
        if (tree->parent == tree->root)
            return current;
        current = tree->parent;
    }
    return 0;
}

} // namespace

X11InputCatcher::X11InputCatcher(const QString &displayName, QObject *parent)
    : QObject(parent)
    , m_displayName(displayName.toLocal8Bit())
{ }

X11InputCatcher::~X11InputCatcher()
{
    stop();
}

bool X11InputCatcher::start(const QRect &rootRect, quintptr above, const ScreenGeometry &geometry)
{
    stop();
    if (rootRect.isEmpty()) {
        m_errorText = QStringLiteral("nothing to cover");
        return false;
    }
    XcbConnectionPtr connection(
        xcb_connect(m_displayName.isEmpty() ? nullptr : m_displayName.constData(), nullptr));
    if (!connection || xcb_connection_has_error(connection.get())) {
        m_errorText = QStringLiteral("cannot connect to the X display");
        return false;
    }
    xcb_connection_t *c = connection.get();
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

    // a cross over the area, as over the drawing surface itself
    m_cursor = 0;
    const xcb_font_t font = xcb_generate_id(c);
    if (!xcb_request_check(c, xcb_open_font_checked(c, font, 6, "cursor"))) {
        m_cursor = xcb_generate_id(c);
        xcb_create_glyph_cursor(c, m_cursor, font, font, kCrosshairGlyph, kCrosshairGlyph + 1, 0,
            0, 0, 0xffff, 0xffff, 0xffff);
        xcb_close_font(c, font);
    }

    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | (m_cursor ? XCB_CW_CURSOR : 0);
    const uint32_t values[] = { 1,
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
        m_cursor };
    xcb_generic_error_t *error = xcb_request_check(c,
        xcb_create_window_checked(c, 0, window, screen->root, int16_t(rootRect.x()),
            int16_t(rootRect.y()), uint16_t(rootRect.width()), uint16_t(rootRect.height()), 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, mask, values));
    if (error) {
        m_errorText = QStringLiteral("the X server refused the window (error %1)")
                          .arg(int(error->error_code));
        std::free(error);
        return false;
    }
    // told when the window to stay above is restacked
    const uint32_t rootMask[] = { XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY };
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, rootMask);

    m_connection = std::move(connection);
    m_window = window;
    m_geometry = geometry;
    m_aboveTop = above ? topLevelOf(c, xcb_window_t(above)) : 0;
    m_buttonDown = false;
    restack();
    xcb_map_window(c, window);
    xcb_flush(c);
    m_errorText.clear();
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11InputCatcher::readEvents);
    // what the set-up's answers brought along waits in the queue
    QMetaObject::invokeMethod(this, &X11InputCatcher::readEvents, Qt::QueuedConnection);
    return true;
}

void X11InputCatcher::stop()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_connection && m_window) {
        xcb_destroy_window(m_connection.get(), m_window);
        if (m_cursor)
            xcb_free_cursor(m_connection.get(), m_cursor);
        xcb_flush(m_connection.get());
    }
    m_window = 0;
    m_cursor = 0;
    m_aboveTop = 0;
    m_buttonDown = false;
    m_connection.reset();
}

void X11InputCatcher::restack()
{
    if (!m_connection || !m_window)
        return;
    xcb_connection_t *c = m_connection.get();
    if (m_aboveTop) {
        const uint32_t values[] = { m_aboveTop, XCB_STACK_MODE_ABOVE };
        // a frame that has gone answers an error, which leaves the window where it is
        xcb_generic_error_t *error = xcb_request_check(c,
            xcb_configure_window_checked(c, m_window,
                XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values));
        if (!error)
            return;
        std::free(error);
    }
    const uint32_t top[] = { XCB_STACK_MODE_ABOVE };
    xcb_configure_window(c, m_window, XCB_CONFIG_WINDOW_STACK_MODE, top);
    xcb_flush(c);
}

void X11InputCatcher::readEvents()
{
    if (!m_connection)
        return;
    xcb_connection_t *c = m_connection.get();
    bool restackNeeded = false;
    // A restack waits for the server's answer, and the events read meanwhile wait in the
    // connection's queue: they are taken from there before the descriptor is watched again.
    for (bool fromSocket = true;; fromSocket = false) {
        while (xcb_generic_event_t *event
            = fromSocket ? xcb_poll_for_event(c) : xcb_poll_for_queued_event(c)) {
            const XcbReply<xcb_generic_event_t> owned(event);
            handleEvent(event, &restackNeeded);
            // a signal's receiver may have stopped the catcher
            if (!m_connection)
                return;
        }
        if (!restackNeeded)
            break;
        restackNeeded = false;
        restack();
    }
    if (xcb_connection_has_error(c)) {
        m_errorText = QStringLiteral("the X connection was lost");
        stop();
    }
}

void X11InputCatcher::handleEvent(const xcb_generic_event_t *event, bool *restackNeeded)
{
    switch (event->response_type & 0x7f) {
    case XCB_BUTTON_PRESS: {
        const auto *press = reinterpret_cast<const xcb_button_press_event_t *>(event);
        if (press->detail != 1 || press->event != m_window)
            break;
        m_buttonDown = true;
        emit pressed(m_geometry.fromX11(QPointF(press->root_x, press->root_y)));
        break;
    }
    case XCB_MOTION_NOTIFY: {
        const auto *motion = reinterpret_cast<const xcb_motion_notify_event_t *>(event);
        if (!m_buttonDown || motion->event != m_window)
            break;
        emit moved(m_geometry.fromX11(QPointF(motion->root_x, motion->root_y)));
        break;
    }
    case XCB_BUTTON_RELEASE: {
        const auto *release = reinterpret_cast<const xcb_button_release_event_t *>(event);
        if (release->detail != 1 || !m_buttonDown || release->event != m_window)
            break;
        m_buttonDown = false;
        emit released(m_geometry.fromX11(QPointF(release->root_x, release->root_y)));
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        // the window to stay above moved in the stack, or a window now lies directly on it
        if (configure->window == m_aboveTop
            || (configure->above_sibling == m_aboveTop && configure->window != m_window))
            *restackNeeded = true;
        break;
    }
    default:
        break;
    }
}
