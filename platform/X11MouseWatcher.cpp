/*
 * Reports button presses from the whole X display as Qt signals. start() sets everything up on a
 * local connection, checks for XInput 2 and selects raw presses on the root window, and the object
 * takes the connection over once that has worked. From then on a socket notifier calls
 * readEvents(), which empties the queue and emits buttonPressed(). A lost connection ends in
 * stop(), after which start() may be called again.
 */
#include "platform/X11MouseWatcher.h"

#include <QSocketNotifier>

#include <xcb/xinput.h>

X11MouseWatcher::X11MouseWatcher(const QString &displayName, QObject *parent)
    : QObject(parent)
    , m_displayName(displayName.toLocal8Bit())
{ }

X11MouseWatcher::~X11MouseWatcher()
{
    stop();
}

bool X11MouseWatcher::start()
{
    stop();
    XcbConnectionPtr connection(
        xcb_connect(m_displayName.isEmpty() ? nullptr : m_displayName.constData(), nullptr));
    if (!connection || xcb_connection_has_error(connection.get())) {
        m_errorText = QStringLiteral("cannot connect to the X display");
        return false;
    }
    xcb_connection_t *c = connection.get();
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_input_id);
    if (!extension || !extension->present) {
        m_errorText = QStringLiteral("the X server has no XInput extension");
        return false;
    }
    XcbReply<xcb_input_xi_query_version_reply_t> version(xcb_input_xi_query_version_reply(
        c, xcb_input_xi_query_version(c, 2, 0), nullptr));
    if (!version || version->major_version < 2) {
        m_errorText = QStringLiteral("the X server has no XInput 2");
        return false;
    }

    // raw events are delivered on the root window only
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The mask bits must lie directly behind the header, as the request reads on past head. The 1
    // is the mask's length in 4-byte units, matching the one uint32_t.
    struct
    {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection { { XCB_INPUT_DEVICE_ALL_MASTER, 1 }, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS };
    xcb_generic_error_t *error
        = xcb_request_check(c, xcb_input_xi_select_events_checked(c, root, 1, &selection.head));
    if (error) {
        m_errorText = QStringLiteral("XInput 2 refused the selection (error %1)")
                          .arg(int(error->error_code));
        std::free(error);
        return false;
    }

    m_connection = std::move(connection);
    m_xinputOpcode = extension->major_opcode;
    m_errorText.clear();
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11MouseWatcher::readEvents);
    return true;
}

void X11MouseWatcher::stop()
{
    // The notifier goes first: it must not outlive the descriptor it watches, which closes with
    // the connection.
    delete m_notifier;
    m_notifier = nullptr;
    m_connection.reset();
}

void X11MouseWatcher::readEvents()
{
    if (!m_connection)
        return;
    xcb_connection_t *c = m_connection.get();
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        const XcbReply<xcb_generic_event_t> owned(event);
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
            continue;
        const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
        // Extension events share one event type, so the opcode kept by start() tells XInput's from
        // another extension's before the cast.
        if (generic->extension != m_xinputOpcode
            || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
            continue;
        const auto *press = reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event);
        emit buttonPressed(int(press->detail));
    }
    // A dead socket stays readable, so without stop() the notifier would fire again and again.
    if (xcb_connection_has_error(c)) {
        m_errorText = QStringLiteral("the X connection was lost");
        stop();
    }
}
