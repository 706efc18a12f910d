#pragma once

#include <QRegion>

// The input shape of a top-level window on X: where the pointer reaches the window; elsewhere
// presses and moves go to whatever lies beneath. The region is in the window's own pixels. Does
// nothing unless the application runs on the xcb platform. Main thread.
namespace X11WindowShape {

// The window takes the pointer only inside the region (an empty region: nowhere).
void setInputRegion(quintptr window, const QRegion &region);
// The window takes the pointer everywhere again.
void clearInputRegion(quintptr window);

} // namespace X11WindowShape
