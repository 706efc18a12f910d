/*
 * Does the arithmetic on rectangles in points and converts them to and from X11 pixels. Each
 * conversion measures from the left and bottom edges of the primary monitor, flips the y axis
 * there and applies m_scale, so the fromX11 and toX11 functions must keep the same formula to undo
 * each other.
 */
#include "platform/ScreenGeometry.h"

#include <algorithm>
#include <cmath>

bool ScreenRect::contains(const ScreenPoint &point) const
{
    return !isEmpty() && point.x >= minX() && point.x < maxX() && point.y >= minY()
        && point.y < maxY();
}

// Shared edges are allowed, so a rectangle contains itself unless it is empty.
bool ScreenRect::contains(const ScreenRect &other) const
{
    return !isEmpty() && !other.isEmpty() && other.minX() >= minX() && other.maxX() <= maxX()
        && other.minY() >= minY() && other.maxY() <= maxY();
}

bool ScreenRect::intersects(const ScreenRect &other) const
{
    return !intersected(other).isEmpty();
}

ScreenRect ScreenRect::intersected(const ScreenRect &other) const
{
    if (isEmpty() || other.isEmpty())
        return {};
    const double x0 = std::max(minX(), other.minX());
    const double y0 = std::max(minY(), other.minY());
    const double x1 = std::min(maxX(), other.maxX());
    const double y1 = std::min(maxY(), other.maxY());
    // Rectangles that only touch along an edge count as apart.
    if (x1 <= x0 || y1 <= y0)
        return {};
    return { x0, y0, x1 - x0, y1 - y0 };
}

ScreenRect ScreenRect::offsetBy(double dx, double dy) const
{
    return { origin.x + dx, origin.y + dy, size.width, size.height };
}

// A scale of zero or less becomes 1.0, which keeps the divisions below valid.
ScreenGeometry::ScreenGeometry(const QRect &primaryPixels, double scale)
    : m_primary(primaryPixels)
    , m_scale(scale > 0 ? scale : 1.0)
{ }

ScreenRect ScreenGeometry::fromX11(const QRectF &pixels) const
{
    // The primary monitor's bottom edge is y = 0; points grow upward.
    const double bottom = m_primary.y() + m_primary.height();
    // The lower pixel edge becomes the origin. With a 1920x1080 primary at 0,0 and scale 2, pixels
    // 100,200 sized 300x400 give x 50, y (1080 - 600) / 2 = 240 and size 150x200.
    return { (pixels.x() - m_primary.x()) / m_scale,
        (bottom - (pixels.y() + pixels.height())) / m_scale, pixels.width() / m_scale,
        pixels.height() / m_scale };
}

ScreenPoint ScreenGeometry::fromX11(const QPointF &pixel) const
{
    const double bottom = m_primary.y() + m_primary.height();
    return { (pixel.x() - m_primary.x()) / m_scale, (bottom - pixel.y()) / m_scale };
}

QRectF ScreenGeometry::toX11F(const ScreenRect &rect) const
{
    const double bottom = m_primary.y() + m_primary.height();
    const double width = rect.width() * m_scale;
    const double height = rect.height() * m_scale;
    return { m_primary.x() + rect.minX() * m_scale, bottom - rect.minY() * m_scale - height, width,
        height };
}

QRect ScreenGeometry::toX11(const ScreenRect &rect) const
{
    const QRectF exact = toX11F(rect);
    // The 1e-9 absorbs floating-point noise: a right edge of 20.0000000001 stays 20, while 20.1
    // still grows to 21. Without it, noise could add a whole row or column.
    const int left = int(std::floor(exact.left() + 1e-9));
    const int top = int(std::floor(exact.top() + 1e-9));
    const int right = int(std::ceil(exact.left() + exact.width() - 1e-9));
    const int bottom = int(std::ceil(exact.top() + exact.height() - 1e-9));
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

QPointF ScreenGeometry::toX11(const ScreenPoint &point) const
{
    const double bottom = m_primary.y() + m_primary.height();
    return { m_primary.x() + point.x * m_scale, bottom - point.y * m_scale };
}
