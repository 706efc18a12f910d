#pragma once

#include <QList>

// Stacking of the application's own top-level windows on the X server. Where a window manager
// runs, requests go through it (configure requests it redirects), since it owns the frames the
// windows sit in; without one they go to the server directly. Windows are named by their X client
// window (QWidget's winId of a top-level window). Every call does nothing, and every query answers
// empty or false, unless the application runs on the xcb platform. Main thread.
namespace X11WindowStack {

// The application runs on X (the xcb platform).
bool available();

// A window manager announces itself (_NET_SUPPORTING_WM_CHECK).
bool windowManagerRunning();

// A compositing manager owns the screen's _NET_WM_CM_S selection: ARGB windows are blended.
bool compositorRunning();

// Puts the window on top of the windows of its layer (of all windows without a window
// manager). Only raise and lower are offered: window managers differ in what they make of a
// request to stack a window next to a given sibling (Openbox 3.6 raises or lowers it anyway).
void raise(quintptr window);
// Puts the window at the bottom of its layer.
void lower(quintptr window);

// The top-level client windows from bottom to top: the window manager's
// _NET_CLIENT_LIST_STACKING, or the root window's children where none runs.
QList<quintptr> stackingOrder();

// The window's _NET_WM_STATE holds _NET_WM_STATE_ABOVE (kept above normal windows).
bool hasAboveState(quintptr window);

} // namespace X11WindowStack
