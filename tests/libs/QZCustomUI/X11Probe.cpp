/*
 * Reads window manager state and plays a second client over raw xcb. Queries send a request and
 * block for its reply, while changes are only queued and flushed, so their effect has to be polled
 * for. A failed setup is recorded in m_failure; the queries and changes test it first and answer
 * empty, false or 0, which keeps them from using a connection or screen that was not set up.
 */
#include "tests/libs/QZCustomUI/X11Probe.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

struct X11Probe::Connection
{
    xcb_connection_t *c = nullptr;
    xcb_screen_t *screen = nullptr;

    ~Connection()
    {
        // A connection that failed to open is not null either and still has to be released.
        if (c)
            xcb_disconnect(c);
    }

    xcb_atom_t atom(const char *name) const
    {
        // The 0 asks the server to create the atom if it does not exist. Without a reply the
        // result is XCB_ATOM_NONE, and free() accepts the null pointer.
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    QList<quint32> property(xcb_window_t window, const char *name, xcb_atom_t type) const
    {
        QList<quint32> values;
        // The limit of 4096 counts 32-bit units, so a longer property is cut there. A property
        // that is absent or has another type or format gives an empty list.
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, atom(name), type, 0, 4096), nullptr);
        if (reply && reply->type == type && reply->format == 32) {
            const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
            // The length is in bytes: 20 bytes make 5 values.
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                values.append(data[i]);
        }
        std::free(reply);
        return values;
    }
};

X11Probe::X11Probe()
    : m_connection(std::make_unique<Connection>())
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) {
        m_failure = QStringLiteral("DISPLAY is not set: run under scripts/test, which starts Xvfb");
        return;
    }
    int screenNumber = 0;
    m_connection->c = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(m_connection->c)) {
        m_failure = QStringLiteral("cannot connect to the X server DISPLAY=%1")
                        .arg(QLatin1String(display));
        return;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection->c));
    for (; screens.rem; xcb_screen_next(&screens)) {
        // Counts down to the screen named in DISPLAY. With number 1 the first screen is passed
        // over and the second is taken.
        if (screenNumber-- == 0) {
            m_connection->screen = screens.data;
            break;
        }
    }
    if (!m_connection->screen)
        m_failure = QStringLiteral("no X screen");
}

// Defined here, where Connection is complete, because unique_ptr needs the full type to delete it.
X11Probe::~X11Probe() = default;

QList<quint32> X11Probe::stacking() const
{
    if (!m_failure.isEmpty())
        return {};
    return m_connection->property(
        m_connection->screen->root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
}

QList<quint32> X11Probe::stackingOf(const QList<quint32> &windows) const
{
    QList<quint32> result;
    // Walking the server's list keeps its order; a window the server does not list is missing from
    // the result, which can then be shorter than the input.
    for (const quint32 window : stacking()) {
        if (windows.contains(window))
            result.append(window);
    }
    return result;
}

bool X11Probe::hasAboveState(quint32 window) const
{
    if (!m_failure.isEmpty())
        return false;
    return m_connection->property(window, "_NET_WM_STATE", XCB_ATOM_ATOM)
        .contains(m_connection->atom("_NET_WM_STATE_ABOVE"));
}

quint32 X11Probe::activeWindow() const
{
    if (!m_failure.isEmpty())
        return 0;
    const auto active
        = m_connection->property(m_connection->screen->root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    return active.isEmpty() ? 0 : active.first();
}

quint32 X11Probe::createForeignWindow(const QRect &geometry, const QString &title)
{
    if (!m_failure.isEmpty())
        return 0;
    xcb_connection_t *c = m_connection->c;
    // The id is chosen on the client side, so it can be returned without waiting for the server.
    const xcb_window_t window = xcb_generate_id(c);
    // A white background lets the server fill the window, so this client never has to draw.
    const uint32_t values[] = { m_connection->screen->white_pixel };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, m_connection->screen->root,
        int16_t(geometry.x()), int16_t(geometry.y()), uint16_t(geometry.width()),
        uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        m_connection->screen->root_visual, XCB_CW_BACK_PIXEL, values);
    const QByteArray name = title.toUtf8();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
        uint32_t(name.size()), name.constData());
    xcb_map_window(c, window);
    xcb_flush(c);
    return window;
}

void X11Probe::destroyWindow(quint32 window)
{
    // 0 is what createForeignWindow answers on failure, so its result can be passed on unchecked.
    if (!m_failure.isEmpty() || !window)
        return;
    xcb_destroy_window(m_connection->c, window);
    xcb_flush(m_connection->c);
}

void X11Probe::activate(quint32 window)
{
    if (!m_failure.isEmpty())
        return;
    xcb_client_message_event_t event;
    // Zeroing also leaves the field for the requester's own active window at none.
    std::memset(&event, 0, sizeof(event));
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = m_connection->atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2; // a pager: no focus-stealing rule applies
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Sent to the root window with both substructure masks, which is how a window manager receives
    // such requests. It may take its time, so callers poll activeWindow().
    xcb_send_event(m_connection->c, 0, m_connection->screen->root,
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char *>(&event));
    xcb_flush(m_connection->c);
}
