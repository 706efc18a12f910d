#pragma once

#include <QList>

// Stacking of the application's own top-level windows on the X server. Where a window manager
// runs, requests go through it (EWMH), since it owns the frames the windows sit in; without
// one they go to the server directly. Windows are named by their X client window (QWidget's
// winId of a top-level window). Every call does nothing, and every query answers empty or
// false, unless the application runs on the xcb platform. Main thread.
namespace X11WindowStack {

// The application runs on X (the xcb platform).
bool available();

// A window manager announces itself (_NET_SUPPORTING_WM_CHECK).
bool windowManagerRunning();

// A compositing manager owns the screen's _NET_WM_CM_S selection: ARGB windows are blended.
bool compositorRunning();

// Puts the window directly above the sibling.
void restackAbove(quintptr window, quintptr sibling);

// Puts the window on top of the windows of its layer (all windows without a window manager).
void raise(quintptr window);

// The top-level client windows from bottom to top: the window manager's
// _NET_CLIENT_LIST_STACKING, or the root window's children where none runs.
QList<quintptr> stackingOrder();

// The window's _NET_WM_STATE holds _NET_WM_STATE_ABOVE (kept above normal windows).
bool hasAboveState(quintptr window);

} // namespace X11WindowStack
