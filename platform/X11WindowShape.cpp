/*
 * Gives X windows an input shape through the Shape extension, on the connection that Qt itself
 * holds. One call shapes a native window once. The keeping call also stores the region as a
 * property of the QWindow and installs an event filter that applies it again whenever a native
 * surface is created. Off the xcb platform there is no connection, so no request is sent.
 */
#include "platform/X11WindowShape.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QVector>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace {

xcb_connection_t *connection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The region a QWindow keeps, put on each native window built for it.
constexpr char kKeptRegionProperty[] = "_stillcast_input_region";

class KeptRegionFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::PlatformSurface
            || static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType()
                != QPlatformSurfaceEvent::SurfaceCreated)
            return false;
        auto *window = static_cast<QWindow *>(watched);
        const QVariant region = window->property(kKeptRegionProperty);
        if (region.isValid())
            X11WindowShape::setInputRegion(window->winId(), region.value<QRegion>());
        return false;
    }
};

} // namespace

namespace X11WindowShape {

void setInputRegion(quintptr window, const QRegion &region)
{
    xcb_connection_t *c = connection();
    if (!c || !window)
        return;
    QVector<xcb_rectangle_t> rectangles;
    for (const QRect &r : region) {
        rectangles.append({ int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()),
            uint16_t(r.height()) });
    }
    // An empty region gives zero rectangles here, and X then sets an empty shape: the pointer
    // reaches the window nowhere.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
        xcb_window_t(window), 0, 0, uint32_t(rectangles.size()), rectangles.constData());
    xcb_flush(c);
}

void keepInputRegion(QWindow *window, const QRegion &region)
{
    if (!window)
        return;
    // The property doubles as the mark that the filter is installed, so a second call replaces the
    // region without adding another filter. The window is the filter's parent and deletes it.
    if (!window->property(kKeptRegionProperty).isValid())
        window->installEventFilter(new KeptRegionFilter(window));
    window->setProperty(kKeptRegionProperty, QVariant::fromValue(region));
    // Before a native window exists, winId() would force one; the filter does the work once it
    // appears.
    if (window->handle())
        setInputRegion(window->winId(), region);
}

void clearInputRegion(quintptr window)
{
    xcb_connection_t *c = connection();
    if (!c || !window)
        return;
    // a mask of None gives the window its default shape again
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, xcb_window_t(window), 0, 0, XCB_NONE);
    xcb_flush(c);
}

} // namespace X11WindowShape
