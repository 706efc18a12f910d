/*
 * Holds the stateless arithmetic for recording an area: converting between the area and its frame
 * window, resizing the frame, and placing stills, click rings and the drawing board. At a press,
 * liveResizePosition, resizeScaleFor and resizeEdgesAt fix what is held. Every pointer move then
 * passes those results with the total delta to resizedFrame, which gets its size from
 * constrainedResizeSize. At the end regionForWindowFrame, regionClampedToScreen and storedRegion
 * turn the frame back into an area to keep.
 */
#include "recording/RecordRegionGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace RecordRegionGeometry {

ScreenRect windowFrameForRegion(
    const ScreenRect &region, const ScreenPoint &screenOrigin, double margin)
{
    const double inset = margin + kBorderInset;
    return { region.minX() - inset + screenOrigin.x, region.minY() - inset + screenOrigin.y,
        region.width() + 2 * inset, region.height() + 2 * inset };
}

ScreenRect regionForWindowFrame(
    const ScreenRect &windowFrame, const ScreenPoint &screenOrigin, double margin)
{
    // signed offsets: a frame moved partly past its screen's left or bottom edge keeps its
    // place instead of being mirrored onto the screen
    const double inset = margin + kBorderInset;
    // Exact inverse of windowFrameForRegion. With the default margin the inset is 5: an area at
    // (10, 10) of 100 by 100 has a frame at (5, 5) of 110 by 110, and comes back unchanged. A
    // change to one function needs the same change in the other.
    return { windowFrame.minX() - screenOrigin.x + inset,
        windowFrame.minY() - screenOrigin.y + inset, windowFrame.width() - 2 * inset,
        windowFrame.height() - 2 * inset };
}

qint32 evenSize(double size)
{
    // NaN and infinity must go before the cast, because converting a double outside the integer's
    // range is undefined; the cap below serves the same purpose.
    if (!std::isfinite(size) || size <= 0)
        return 0;
    const double capped = std::min(size, double(std::numeric_limits<qint32>::max()));
    // Clearing the lowest bit rounds down, so a size of 1.9 becomes 1 and then 0.
    return qint32(capped) & ~qint32(1);
}

StoredRegion storedRegion(const ScreenRect &region, const ScreenSize &screenSize)
{
    StoredRegion stored;
    const qint32 width = evenSize(region.width());
    const qint32 height = evenSize(region.height());
    stored.rect = { region.minX(), region.minY(), double(width), double(height) };
    // Uses the even sizes, not the raw ones. On a 1920 by 1080 screen, 1908.9 by 1069 becomes 1908
    // by 1068, 12 short both ways, and gets type 1. The position plays no part, and rect keeps the
    // area's own values.
    if (screenSize.width - width <= kFullScreenSnap && screenSize.height - height <= kFullScreenSnap)
        stored.type = 1;
    return stored;
}

ScreenRect regionClampedToScreen(const ScreenRect &region, const ScreenSize &screenSize)
{
    const ScreenRect screen(0, 0, screenSize.width, screenSize.height);
    const ScreenRect inside = region.intersected(screen);
    return inside.isEmpty() ? screen : inside;
}

bool isInEdgeBand(const ScreenRect &windowFrame, const ScreenPoint &point)
{
    const ScreenRect inner(windowFrame.minX() + kEdgeBandWidth, windowFrame.minY() + kEdgeBandWidth,
        windowFrame.width() - 2 * kEdgeBandWidth, windowFrame.height() - 2 * kEdgeBandWidth);
    return windowFrame.contains(point) && !inner.contains(point);
}

int liveResizePosition(const ScreenRect &f, const ScreenPoint &point)
{
    const double x = f.minX(), y = f.minY(), w = f.width(), h = f.height();
    // A press in the band can miss all four zones, for instance near the top corners. It then
    // keeps kResizeNone, which the scale and size functions treat like a side edge.
    int position = kResizeNone;
    const ScreenRect left(x, y, kZoneDepth, h - kZoneCornerClearance);
    const ScreenRect right(x + w - kZoneDepth, y, kZoneDepth, h - kZoneCornerClearance);
    const ScreenRect top(x + kZoneCornerClearance, y + h - kZoneDepth,
        w - 2 * kZoneCornerClearance, kZoneDepth);
    const ScreenRect bottom(x + kZoneCornerClearance, y, w - 2 * kZoneCornerClearance, kZoneDepth);
    if (left.contains(point))
        position = kResizeLeft;
    if (right.contains(point))
        position = kResizeRight;
    if (top.contains(point))
        position = kResizeTopOrBottom;
    if (bottom.contains(point))
        position = kResizeTopOrBottom;
    return position;
}

double resizeScaleFor(const ScreenSize &size, int position)
{
    if (size.width <= 0 || size.height <= 0)
        return 1;
    return position == kResizeTopOrBottom ? size.height / size.width : size.width / size.height;
}

ScreenSize constrainedResizeSize(
    const ScreenSize &proposed, bool sizeLink, int position, double scale)
{
    ScreenSize size = proposed;
    // The scale has the held side as numerator, so both branches divide. A 400 by 200 frame held
    // at a side has scale 2, and a proposed width of 500 gives height 250.
    if (sizeLink && scale > 0) {
        if (position == kResizeTopOrBottom)
            size = { proposed.height / scale, proposed.height };
        else
            size = { proposed.width, proposed.width / scale };
    }
    // Applied after the link: width 100 at scale 2 gives height 50, raised to 64.
    size.width = std::max(size.width, kMinimumFrameSide);
    size.height = std::max(size.height, kMinimumFrameSide);
    return size;
}

ResizeEdges resizeEdgesAt(const ScreenRect &f, const ScreenPoint &point)
{
    ResizeEdges edges;
    if (!isInEdgeBand(f, point))
        return edges;
    // The tests are independent, so a press at a corner sets two edges.
    edges.left = point.x < f.minX() + kEdgeBandWidth;
    edges.right = point.x >= f.maxX() - kEdgeBandWidth;
    edges.bottom = point.y < f.minY() + kEdgeBandWidth;
    edges.top = point.y >= f.maxY() - kEdgeBandWidth;
    return edges;
}

ScreenRect resizedFrame(const ScreenRect &start, const ResizeEdges &edges,
    const ScreenPoint &delta, bool sizeLink, int position, double scale)
{
    ScreenSize proposed = start.size;
    if (edges.left)
        proposed.width -= delta.x;
    if (edges.right)
        proposed.width += delta.x;
    if (edges.bottom)
        proposed.height -= delta.y;
    if (edges.top)
        proposed.height += delta.y;
    // The origin is derived from this final size, not from the delta, so the opposite edge holds
    // even at the minimum. Start at x 100 with width 200 and drag the left edge by 180: 20 is
    // raised to 64, and x becomes 300 - 64 = 236.
    const ScreenSize size = constrainedResizeSize(proposed, sizeLink, position, scale);

    // the edges not held stay put
    double x = edges.left ? start.maxX() - size.width : start.minX();
    double y = edges.bottom ? start.maxY() - size.height : start.minY();
    if (sizeLink && (position == kResizeLeft || position == kResizeRight))
        y = start.maxY() - size.height;
    return { x, y, size.width, size.height };
}

QRect stillRectInPixels(qint64 regionType, const ScreenRect &region, const ScreenRect &screenFrame,
    const QRect &mainScreenPixels, double scale)
{
    ScreenRect global = screenFrame;
    if (regionType != 1) {
        global = region.offsetBy(screenFrame.minX(), screenFrame.minY()).intersected(screenFrame);
        if (global.isEmpty())
            return {};
    }
    return ScreenGeometry(mainScreenPixels, scale).toX11(global);
}

float ringRadius(float width, float height, qint64 index)
{
    const float base = std::min(width, height) * 0.25f;
    const float step = base * 0.0625f;
    return base + float(index) * step;
}

float ringAlpha(float alpha, qint64 index)
{
    // Falls by a sixteenth of the starting alpha per frame: 0.8 at index 4 gives 0.6.
    const float value = float(double(alpha) + double(index) * (double(alpha) * -0.0625));
    return std::max(0.0f, value);
}

ScreenRect drawBoardFrameBesidePanel(
    const ScreenSize &board, const ScreenRect &panel, double screenBottom)
{
    const double x = panel.minX() + panel.width() - board.width - 16;
    // With a panel at y 100, 200 high, and a board 80 high, y is 32. A screen bottom of 50 moves
    // the board up to 288.
    double y = panel.minY() - board.height + 12;
    if (screenBottom > y)
        y = panel.minY() + panel.height() - 12;
    return { x, y, board.width, board.height };
}

ScreenRect drawBoardFrameBesideWindow(
    const ScreenSize &board, const ScreenRect &window, double screenBottom)
{
    const double x = window.minX() + window.width() - board.width;
    double y = window.minY() - board.height - 2;
    if (screenBottom > y)
        y = window.minY() + window.height() + 2;
    return { x, y, board.width, board.height };
}

QRect localRectInWindow(const ScreenRect &local, double windowHeight)
{
    // The top edge in y-down terms is the distance from the window's top to maxY: in a window 100
    // high, a rectangle at y 10 with height 20 lands at 70.
    return QRect(int(std::lround(local.minX())),
        int(std::lround(windowHeight - local.maxY())), int(std::lround(local.width())),
        int(std::lround(local.height())));
}

} // namespace RecordRegionGeometry
