#pragma once

#include "platform/ScreenGeometry.h"
#include "platform/X11Screens.h"

#include <QPoint>
#include <QRect>

#include <vector>

// Between the model's coordinates and Qt's widget coordinates (the X root window's, top left,
// y down) for the desktop's present screens. The screens are read once and read again when Qt
// reports a change of screens. Main thread.
class QZScreenCoordinates
{
public:
    QZScreenCoordinates() = delete;

    static QRect toWidget(const ScreenRect &frame);
    static ScreenRect fromWidget(const QRect &geometry);
    static ScreenPoint fromWidget(const QPointF &point);
    static QPointF toWidget(const ScreenPoint &point);

    static std::vector<X11ScreenPtr> screens();
    static X11ScreenPtr mainScreen();
    // The screen holding the point, else the one the rectangle overlaps most, else the main one.
    static X11ScreenPtr screenAt(const ScreenPoint &point);
    static X11ScreenPtr screenForRect(const ScreenRect &rect);
    // The same screen in the present list (by display id), none when it has gone.
    static X11ScreenPtr currentScreen(const X11ScreenPtr &screen);

    // Reads the screens again at the next query.
    static void invalidate();
};
