#pragma once

#include <QRect>
#include <QRectF>

// The model's coordinates: points, origin at the bottom left of the primary monitor, y up.
// X11 and Qt use pixels from the top left of the root window, y down; the converters below are
// the one place where the two meet (at the window and grab boundary).

struct ScreenPoint
{
    double x = 0;
    double y = 0;
    bool operator==(const ScreenPoint &) const = default;
};

struct ScreenSize
{
    double width = 0;
    double height = 0;
    bool operator==(const ScreenSize &) const = default;
};

struct ScreenRect
{
    ScreenPoint origin;
    ScreenSize size;

    ScreenRect() = default;
    ScreenRect(double x, double y, double width, double height)
        : origin { x, y }
        , size { width, height }
    { }

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return size.width; }
    double height() const { return size.height; }

    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    // A point on the left or bottom edge is inside, one on the right or top edge is not.
    bool contains(const ScreenPoint &point) const;
    bool contains(const ScreenRect &other) const;
    bool intersects(const ScreenRect &other) const;
    ScreenRect intersected(const ScreenRect &other) const; // empty (all zero) when apart
    ScreenRect offsetBy(double dx, double dy) const;

    bool operator==(const ScreenRect &) const = default;
};

// Converts between the model's coordinates and X11's for one desktop layout.
class ScreenGeometry
{
public:
    // primaryPixels: the primary monitor in root-window pixels; scale: pixels per point.
    explicit ScreenGeometry(const QRect &primaryPixels, double scale = 1.0);

    ScreenRect fromX11(const QRectF &pixels) const;
    ScreenPoint fromX11(const QPointF &pixel) const;
    // Rounded outward to whole pixels, so that a grab never misses a row of the region.
    QRect toX11(const ScreenRect &rect) const;
    QRectF toX11F(const ScreenRect &rect) const;
    QPointF toX11(const ScreenPoint &point) const;

    double scale() const { return m_scale; }

private:
    QRect m_primary;
    double m_scale;
};
