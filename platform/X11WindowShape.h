#pragma once

#include <QRegion>

class QWindow;

// The input shape of a top-level window on X: where the pointer reaches the window; elsewhere
// presses and moves go to whatever lies beneath. The region is in the window's own pixels. Does
// nothing unless the application runs on the xcb platform. Main thread.
namespace X11WindowShape {

// The window takes the pointer only inside the region (an empty region: nowhere).
void setInputRegion(quintptr window, const QRegion &region);
// The same for the native window the QWindow has now, and for each one the toolkit builds for it
// later: a change of some window flags makes Qt build a new native window at the next show, after
// the widget's show event, and a widget's own winId() may still name the window it replaced.
void keepInputRegion(QWindow *window, const QRegion &region);

// The window takes the pointer everywhere again.
void clearInputRegion(quintptr window);

} // namespace X11WindowShape
