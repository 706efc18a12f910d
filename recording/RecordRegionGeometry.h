#pragma once

#include "platform/ScreenGeometry.h"

#include <QRect>
#include <QtGlobal>

// The arithmetic of the windows of a run, apart from the windows so that it can be checked
// case by case. Model coordinates throughout (points, origin at the bottom left, y up) unless a
// name says pixels.
namespace RecordRegionGeometry {

// The border view sits this far inside the frame window's content on every side; the recorded
// area starts 2 pt further in, so that none of the border is recorded.
inline constexpr double kBorderViewMargin = 3;
inline constexpr double kBorderInset = 2;
// The band along the frame's outer edge where a press resizes the frame.
inline constexpr double kEdgeBandWidth = 4;
// Neither side of a frame shrinks below this.
inline constexpr double kMinimumFrameSide = 64;
// Resize zones: 20 pt deep along an edge, keeping 64 pt clear of the corners.
inline constexpr double kZoneDepth = 20;
inline constexpr double kZoneCornerClearance = 64;
// An area this close to its screen's size counts as the full screen.
inline constexpr double kFullScreenSnap = 12;

// The edge a resize holds (_liveResizePosition).
enum LiveResizePosition : int { kResizeNone = -1, kResizeLeft = 0, kResizeRight = 1, kResizeTopOrBottom = 2 };

// The frame window of an area: the area grown by the margin plus 2 pt, moved by the screen's
// origin.
ScreenRect windowFrameForRegion(
    const ScreenRect &region, const ScreenPoint &screenOrigin, double margin = kBorderViewMargin);
// The area a frame window shows, relative to its screen.
ScreenRect regionForWindowFrame(
    const ScreenRect &windowFrame, const ScreenPoint &screenOrigin, double margin = kBorderViewMargin);

// A stored size: truncated to a whole number and then to an even one (101.7 gives 100).
qint32 evenSize(double size);

// What the frame stores at the end of a move or resize: even sizes, and the full-screen type
// when the area is within 12 pt of its screen's size in both directions.
struct StoredRegion
{
    ScreenRect rect;
    qint64 type = 2;
};
StoredRegion storedRegion(const ScreenRect &region, const ScreenSize &screenSize);

// An area kept on its screen: the part of it that lies on the screen (relative coordinates),
// or the whole screen when nothing of it does.
ScreenRect regionClampedToScreen(const ScreenRect &region, const ScreenSize &screenSize);

// The point lies in the frame but not in the frame inset by the band.
bool isInEdgeBand(const ScreenRect &windowFrame, const ScreenPoint &point);
// The zone a press starts a resize from; a later zone wins where two overlap.
int liveResizePosition(const ScreenRect &windowFrame, const ScreenPoint &point);
// The aspect taken at the start of a linked resize: h / w for the top or bottom edge, w / h
// otherwise.
double resizeScaleFor(const ScreenSize &size, int position);
// The size a resize may take: with the link on, the other side follows the held one; never
// below the minimum (which wins over the aspect).
ScreenSize constrainedResizeSize(const ScreenSize &proposed, bool sizeLink, int position, double scale);

// Which edges a press in the band moves.
struct ResizeEdges
{
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
    bool any() const { return left || right || top || bottom; }
};
ResizeEdges resizeEdgesAt(const ScreenRect &windowFrame, const ScreenPoint &point);
// The frame after the pointer moved by delta from the press, holding the opposite edges;
// with the size link on and a side edge held, the top edge stays where it was.
ScreenRect resizedFrame(const ScreenRect &startFrame, const ResizeEdges &edges,
    const ScreenPoint &delta, bool sizeLink, int position, double scale);

// Where a still is grabbed, in root-window pixels: the screen for a full-screen run, else the
// area on its screen (the part that lies on it).
QRect stillRectInPixels(qint64 regionType, const ScreenRect &region, const ScreenRect &screenFrame,
    const QRect &mainScreenPixels, double scale = 1.0);

// Click rings: the radius of frame index (8 pt growing by 0.5 pt a frame for a 32-pt view) and
// the colour's alpha at that frame (falling to 0 at frame 16, never below).
float ringRadius(float width, float height, qint64 index);
float ringAlpha(float alpha, qint64 index);
inline constexpr qint64 kRingLastFrame = 17;
inline constexpr double kRingViewSide = 32;

// The drawing board's tool window beside the mini panel: right-aligned 16 pt inside the panel,
// overlapping its bottom by 12 pt, or its top when the bottom one would leave the screen.
ScreenRect drawBoardFrameBesidePanel(
    const ScreenSize &board, const ScreenRect &panel, double screenBottom);
// Beside another window: right-aligned, 2 pt below it, or above when below leaves the screen.
ScreenRect drawBoardFrameBesideWindow(
    const ScreenSize &board, const ScreenRect &window, double screenBottom);

// The model rectangle as a Qt widget's geometry in a window of the given height (y down).
QRect localRectInWindow(const ScreenRect &local, double windowHeight);

} // namespace RecordRegionGeometry
