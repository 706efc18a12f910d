#include "platform/X11WindowStack.h"

#include "platform/XcbHandles.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QHash>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace {

xcb_connection_t *connection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_screen_t *firstScreen(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    static QHash<QByteArray, xcb_atom_t> cache;
    const QByteArray key(name);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (value != XCB_ATOM_NONE)
        cache.insert(key, value);
    return value;
}

// The 32-bit values of a property; empty when it is absent or of another type.
QList<quint32> property(xcb_connection_t *c, xcb_window_t window, const char *name, xcb_atom_t type,
    uint32_t maxValues = 4096)
{
    QList<quint32> values;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom(c, name), type, 0, maxValues), nullptr));
    if (!reply || reply->type != type || reply->format != 32)
        return values;
    const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
        values.append(data[i]);
    return values;
}

xcb_window_t windowManagerCheck(xcb_connection_t *c)
{
    const xcb_window_t root = firstScreen(c)->root;
    const auto check = property(c, root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, 1);
    if (check.isEmpty() || check.first() == 0)
        return XCB_WINDOW_NONE;
    // a stale property left by a window manager that died names a window that is gone
    const auto self = property(c, check.first(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, 1);
    return !self.isEmpty() && self.first() == check.first() ? check.first()
                                                            : xcb_window_t(XCB_WINDOW_NONE);
}

// The window is shown and, where a window manager runs, taken under its control (it has
// WM_STATE). Requests about any other window are not sent: they would fail, and a window
// manager may not survive them (Openbox 3.6 crashes on a restack request naming a window it
// does not know, such as one Qt has just replaced).
bool isStackable(xcb_connection_t *c, xcb_window_t window, bool managed)
{
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return false;
    if (!managed)
        return true;
    const xcb_atom_t wmState = atom(c, "WM_STATE");
    XcbReply<xcb_get_property_reply_t> state(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmState, wmState, 0, 2), nullptr));
    return state && state->type == wmState;
}

} // namespace

bool X11WindowStack::available()
{
    return connection() != nullptr;
}

bool X11WindowStack::windowManagerRunning()
{
    xcb_connection_t *c = connection();
    return c && windowManagerCheck(c) != XCB_WINDOW_NONE;
}

bool X11WindowStack::compositorRunning()
{
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    XcbReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, atom(c, "_NET_WM_CM_S0")), nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

namespace {

void restack(quintptr window, uint32_t mode)
{
    xcb_connection_t *c = connection();
    if (!c || !window
        || !isStackable(c, xcb_window_t(window), windowManagerCheck(c) != XCB_WINDOW_NONE))
        return;
    // a window manager receives this as a configure request and moves the frame to the top or
    // the bottom of its layer
    const uint32_t values[] = { mode };
    xcb_configure_window(c, xcb_window_t(window), XCB_CONFIG_WINDOW_STACK_MODE, values);
    xcb_flush(c);
}

} // namespace

void X11WindowStack::raise(quintptr window)
{
    restack(window, XCB_STACK_MODE_ABOVE);
}

void X11WindowStack::lower(quintptr window)
{
    restack(window, XCB_STACK_MODE_BELOW);
}

QList<quintptr> X11WindowStack::stackingOrder()
{
    QList<quintptr> order;
    xcb_connection_t *c = connection();
    if (!c)
        return order;
    const xcb_window_t root = firstScreen(c)->root;
    if (windowManagerCheck(c) != XCB_WINDOW_NONE) {
        for (const quint32 window : property(c, root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW))
            order.append(window);
        return order;
    }
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return order;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        order.append(children[i]);
    return order;
}

bool X11WindowStack::hasAboveState(quintptr window)
{
    xcb_connection_t *c = connection();
    if (!c || !window)
        return false;
    return property(c, xcb_window_t(window), "_NET_WM_STATE", XCB_ATOM_ATOM)
        .contains(atom(c, "_NET_WM_STATE_ABOVE"));
}
