/*
 * Converts rectangles and points between the model's coordinates and root pixels, and picks the
 * screen for a point or rectangle, all from one cached screen list. Each query passes through
 * list(), which first hooks up Qt's screen signals and then fills the cache if it is empty. A
 * signal or invalidate() just empties the cache, so the cost of reading falls on the next query.
 * The conversions rest on the main screen's pixels and scale factor alone.
 */
#include "libs/QZScreenshotService/QZScreenCoordinates.h"

#include <QGuiApplication>
#include <QScreen>

#include <optional>

namespace {

struct Cache
{
    std::optional<X11ScreenList> list;
    bool watching = false;
};

Cache &cache()
{
    static Cache c;
    return c;
}

void watchScreens()
{
    Cache &c = cache();
    // Before the application object exists there is nothing to connect to; watching stays false,
    // so a later query tries again.
    if (c.watching || !qGuiApp)
        return;
    c.watching = true;
    auto forget = [] { cache().list.reset(); };
    // A screen added later needs its own geometry connection, because the loop below reaches just
    // those present now.
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp, [forget](QScreen *screen) {
        forget();
        QObject::connect(screen, &QScreen::geometryChanged, qGuiApp, forget);
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, qGuiApp, forget);
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, qGuiApp, forget);
    for (QScreen *screen : QGuiApplication::screens())
        QObject::connect(screen, &QScreen::geometryChanged, qGuiApp, forget);
}

const X11ScreenList &list()
{
    watchScreens();
    Cache &c = cache();
    if (!c.list)
        c.list = X11Screens().read();
    // The reference points into the cache and must not be kept past the next reset.
    return *c.list;
}

ScreenGeometry geometry()
{
    const X11ScreenPtr main = list().mainScreen;
    return main ? ScreenGeometry(main->pixels, main->scaleFactor) : ScreenGeometry(QRect());
}

} // namespace

QRect QZScreenCoordinates::toWidget(const ScreenRect &frame)
{
    return geometry().toX11(frame);
}

ScreenRect QZScreenCoordinates::fromWidget(const QRect &geometryRect)
{
    return geometry().fromX11(QRectF(geometryRect));
}

ScreenPoint QZScreenCoordinates::fromWidget(const QPointF &point)
{
    return geometry().fromX11(point);
}

QPointF QZScreenCoordinates::toWidget(const ScreenPoint &point)
{
    return geometry().toX11(point);
}

std::vector<X11ScreenPtr> QZScreenCoordinates::screens()
{
    return list().screens;
}

X11ScreenPtr QZScreenCoordinates::mainScreen()
{
    return list().mainScreen;
}

X11ScreenPtr QZScreenCoordinates::screenAt(const ScreenPoint &point)
{
    for (const X11ScreenPtr &screen : list().screens) {
        if (screen->frame.contains(point))
            return screen;
    }
    return list().mainScreen;
}

X11ScreenPtr QZScreenCoordinates::screenForRect(const ScreenRect &rect)
{
    X11ScreenPtr best;
    double bestArea = 0;
    for (const X11ScreenPtr &screen : list().screens) {
        const ScreenRect common = screen->frame.intersected(rect);
        const double area = common.width() * common.height();
        // Strictly greater, so of two screens with equal overlap the earlier in the list wins.
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    return best ? best : screenAt({ rect.midX(), rect.midY() });
}

X11ScreenPtr QZScreenCoordinates::currentScreen(const X11ScreenPtr &screen)
{
    if (!screen)
        return nullptr;
    for (const X11ScreenPtr &present : list().screens) {
        if (present->displayId == screen->displayId)
            return present;
    }
    return nullptr;
}

void QZScreenCoordinates::invalidate()
{
    cache().list.reset();
}
