/*
 * Checks the geometry of recording areas, their window frames, the countdown, the rings and the
 * drawing board with worked numbers. Apart from the drawing board test, each test walks a table of
 * cases, passes a row's inputs to the function and compares the result with the row's last fields.
 * Rectangles are given by their lower left corner with y growing upwards; only the still
 * rectangles come out as QRect, with y growing downwards. The tests share no state, so they can
 * run in any order.
 */
#include "recording/QZCountDownWindow.h"
#include "recording/RecordRegionGeometry.h"

#include <gtest/gtest.h>

using namespace RecordRegionGeometry;

namespace {

// Compares field by field with EXPECT, so one wrong edge doesn't hide the others. A failure is
// reported at these lines, not at the caller's, which is why the loops name their row with
// SCOPED_TRACE first.
void expectRect(const ScreenRect &actual, const ScreenRect &expected)
{
    EXPECT_DOUBLE_EQ(actual.minX(), expected.minX());
    EXPECT_DOUBLE_EQ(actual.minY(), expected.minY());
    EXPECT_DOUBLE_EQ(actual.width(), expected.width());
    EXPECT_DOUBLE_EQ(actual.height(), expected.height());
}

} // namespace

TEST(RecordRegionGeometry, FrameAndRegionConvertBothWays)
{
    // The region is relative to its screen, the frame is global and 5 pt larger on every side: x
    // is 100 + 1440 - 5 = 1535 and the width 640 + 10 = 650. A screen below the main one has a
    // negative origin: 20 - 1024 - 5 = -1009.
    const struct { const char *name; ScreenRect region; ScreenPoint origin; ScreenRect frame; } kCases[] = {
        { "right screen", { 100, 200, 640, 360 }, { 1440, 0 }, { 1535, 195, 650, 370 } },
        { "main screen", { 0, 0, 1920, 1080 }, { 0, 0 }, { -5, -5, 1930, 1090 } },
        { "screen below", { 10, 20, 300, 200 }, { 0, -1024 }, { 5, -1009, 310, 210 } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        expectRect(windowFrameForRegion(c.region, c.origin), c.frame);
        expectRect(regionForWindowFrame(c.frame, c.origin), c.region);
    }
}

TEST(RecordRegionGeometry, StoredRegionsAreEvenAndSnapToTheFullScreen)
{
    // Sizes drop to the even number below: 101.9 gives 100 and 51 gives 50, while 0.9 and -3 both
    // give 0. Type 1 is full screen, 2 custom. A region 10 pt short each way counts as full
    // screen, yet its rectangle is stored as it was, not widened to the screen.
    const struct { const char *name; ScreenRect region; ScreenSize screen; ScreenRect stored; qint64 type; } kCases[] = {
        { "odd width truncated", { 1, 2, 101.9, 51 }, { 1440, 900 }, { 1, 2, 100, 50 }, 2 },
        { "within 12 pt is full screen", { 5, 5, 1430, 890 }, { 1440, 900 }, { 5, 5, 1430, 890 }, 1 },
        { "14 pt short stays custom", { 5, 5, 1426, 890 }, { 1440, 900 }, { 5, 5, 1426, 890 }, 2 },
        { "nothing left", { 0, 0, 0.9, -3 }, { 1440, 900 }, { 0, 0, 0, 0 }, 2 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const StoredRegion stored = storedRegion(c.region, c.screen);
        expectRect(stored.rect, c.stored);
        EXPECT_EQ(stored.type, c.type);
    }
}

TEST(RecordRegionGeometry, AreasAreKeptOnTheirScreen)
{
    // An overhanging area is cut: 1920 - 1800 leaves a width of 120. One with no overlap becomes
    // the whole screen rather than an empty rectangle.
    const struct { const char *name; ScreenRect region; ScreenRect kept; } kCases[] = {
        { "larger than its screen", { -100, -50, 4000, 3000 }, { 0, 0, 1920, 1080 } },
        { "reaching past the right", { 1800, 100, 400, 300 }, { 1800, 100, 120, 300 } },
        { "off the screen altogether", { 5000, 5000, 10, 10 }, { 0, 0, 1920, 1080 } },
        { "inside", { 10, 10, 100, 100 }, { 10, 10, 100, 100 } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        expectRect(regionClampedToScreen(c.region, { 1920, 1080 }), c.kept);
    }
}

TEST(RecordRegionGeometry, EdgeBandAndResizeZones)
{
    const ScreenRect frame(100, 100, 400, 300);
    // The frame spans x 100 to 500 and y 100 to 400. Band and zone are separate answers: 6 pt
    // inside is past the band but still resizes, while y 380, 20 pt below the top, is in the band
    // but has no zone on the left edge. x = 500 is already outside.
    const struct { const char *name; ScreenPoint point; bool band; int zone; } kCases[] = {
        { "2 pt inside the left edge", { 102, 200 }, true, kResizeLeft },
        { "6 pt inside", { 106, 200 }, false, kResizeLeft },
        { "right edge", { 498, 200 }, true, kResizeRight },
        { "top edge", { 300, 398 }, true, kResizeTopOrBottom },
        { "bottom edge", { 300, 101 }, true, kResizeTopOrBottom },
        { "top 64 pt of the left edge", { 102, 380 }, true, kResizeNone },
        { "outside", { 99, 200 }, false, kResizeNone },
        { "right edge itself is outside", { 500, 200 }, false, kResizeNone },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isInEdgeBand(frame, c.point), c.band);
        EXPECT_EQ(liveResizePosition(frame, c.point), c.zone);
    }
}

TEST(RecordRegionGeometry, SizeLinkKeepsTheAspectAndTheMinimumWins)
{
    // The scale is width by height for the side edges and with no zone, but height by width for
    // top or bottom: 600 / 2.0 = 300, and 300 / 0.5 = 600. The minimum of 64 is applied after the
    // link: 100 / 2.0 = 50 is raised to 64 and the width stays 100, so the aspect is lost.
    const struct { const char *name; ScreenSize proposed; bool link; int position; double scale; ScreenSize result; } kCases[] = {
        { "right edge to 600 wide", { 600, 200 }, true, kResizeRight, 2.0, { 600, 300 } },
        { "top edge to 300 high", { 400, 300 }, true, kResizeTopOrBottom, 0.5, { 600, 300 } },
        { "no zone: height from width", { 500, 200 }, true, kResizeNone, 2.0, { 500, 250 } },
        { "link off", { 333, 111 }, false, kResizeRight, 2.0, { 333, 111 } },
        { "below the minimum", { 10, 5 }, false, kResizeLeft, 1.0, { 64, 64 } },
        { "aspect gives way at the minimum", { 100, 20 }, true, kResizeRight, 2.0, { 100, 64 } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const ScreenSize size = constrainedResizeSize(c.proposed, c.link, c.position, c.scale);
        EXPECT_DOUBLE_EQ(size.width, c.result.width);
        EXPECT_DOUBLE_EQ(size.height, c.result.height);
    }
    EXPECT_DOUBLE_EQ(resizeScaleFor({ 400, 200 }, kResizeRight), 2.0);
    EXPECT_DOUBLE_EQ(resizeScaleFor({ 400, 200 }, kResizeTopOrBottom), 0.5);
}

TEST(RecordRegionGeometry, ResizingHoldsTheOppositeEdges)
{
    const ScreenRect start(100, 100, 400, 200);
    // In the edge flags the first is left, the second right and the last bottom. The linked case
    // grows to 300 high and moves y from 100 to 0, so the top stays at 300. Dragging the left edge
    // 500 to the right stops at x = 500 - 64 = 436, with the right edge still at 500.
    const struct { const char *name; ResizeEdges edges; ScreenPoint delta; bool link; int position; ScreenRect result; } kCases[] = {
        { "right edge wider", { false, true, false, false }, { 200, 0 }, false, kResizeRight, { 100, 100, 600, 200 } },
        { "left edge wider", { true, false, false, false }, { -100, 0 }, false, kResizeLeft, { 0, 100, 500, 200 } },
        { "bottom edge lower", { false, false, false, true }, { 0, -50 }, false, kResizeTopOrBottom, { 100, 50, 400, 250 } },
        { "linked right edge keeps the top", { false, true, false, false }, { 200, 0 }, true, kResizeRight, { 100, 0, 600, 300 } },
        { "left edge past the right stops at 64", { true, false, false, false }, { 500, 0 }, false, kResizeLeft, { 436, 100, 64, 200 } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The scale comes from the starting size, so a linked drag keeps the 2:1 shape of the
        // start.
        expectRect(resizedFrame(start, c.edges, c.delta, c.link, c.position,
                       resizeScaleFor(start.size, c.position)),
            c.result);
    }
}

TEST(RecordRegionGeometry, StillRectanglesOnSideBySideAndStackedMonitors)
{
    // the main monitor is 1440 x 900 at the root's top left in every case
    const QRect main(0, 0, 1440, 900);
    // y is flipped against the main monitor's height: 900 - (200 + 360) = 340, and on the right
    // monitor 900 - (-124 + 100) = 924. Type 1 takes the screen's rectangle, so an empty region
    // does no harm there. An area wholly off its screen gives an empty QRect, unlike
    // regionClampedToScreen.
    const struct { const char *name; qint64 type; ScreenRect region; ScreenRect screen; QRect pixels; } kCases[] = {
        { "custom area on the main screen", 2, { 100, 200, 640, 360 }, { 0, 0, 1440, 900 }, { 100, 340, 640, 360 } },
        { "full screen", 1, { 0, 0, 1440, 900 }, { 0, 0, 1440, 900 }, { 0, 0, 1440, 900 } },
        // a 1280 x 1024 monitor to the right, top-aligned: its bottom lies 124 pt below the main one's
        { "right monitor, custom", 2, { 0, 0, 100, 100 }, { 1440, -124, 1280, 1024 }, { 1440, 924, 100, 100 } },
        { "right monitor, full", 1, {}, { 1440, -124, 1280, 1024 }, { 1440, 0, 1280, 1024 } },
        // a monitor stacked below the main one
        { "monitor below, custom", 2, { 10, 24, 200, 100 }, { 0, -1024, 1280, 1024 }, { 10, 1800, 200, 100 } },
        { "monitor above, full", 1, {}, { 0, 900, 1920, 1080 }, { 0, -1080, 1920, 1080 } },
        { "area reaching past its screen is cut", 2, { 1400, 0, 100, 100 }, { 0, 0, 1440, 900 }, { 1400, 800, 40, 100 } },
        { "area off its screen", 2, { 5000, 0, 100, 100 }, { 0, 0, 1440, 900 }, {} },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stillRectInPixels(c.type, c.region, c.screen, main), c.pixels);
    }
}

TEST(RecordRegionGeometry, CountdownIsCentredOnItsArea)
{
    // Half the window's 200 pt is taken from the area's centre: 1540 + 400 - 100 = 1840. An empty
    // area therefore gives -100, -100.
    const struct { const char *name; ScreenRect area; ScreenPoint origin; } kCases[] = {
        { "last region on the right screen", { 1540, 100, 800, 600 }, { 1840, 300 } },
        { "no region", {}, { -100, -100 } },
        { "main screen", { 0, 0, 1920, 1080 }, { 860, 440 } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const ScreenPoint origin = QZCountDownWindow::centredOrigin(c.area, { 200, 200 });
        EXPECT_DOUBLE_EQ(origin.x, c.origin.x);
        EXPECT_DOUBLE_EQ(origin.y, c.origin.y);
    }
}

TEST(RecordRegionGeometry, RingsGrowAndFade)
{
    // The radius starts at a quarter of the 32 pt side and grows by 0.5 per index, even beyond 16.
    // The alpha falls evenly to 0 at index 16 and is held there, so index 17 doesn't turn
    // negative.
    const struct { qint64 index; float radius; float alpha; } kCases[] = {
        { 0, 8.0f, 0.5f }, { 8, 12.0f, 0.25f }, { 16, 16.0f, 0.0f }, { 17, 16.5f, 0.0f },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.index);
        EXPECT_FLOAT_EQ(ringRadius(32, 32, c.index), c.radius);
        EXPECT_FLOAT_EQ(ringAlpha(0.5f, c.index), c.alpha);
    }
}

TEST(RecordRegionGeometry, DrawBoardGoesBesideThePanelOrWindow)
{
    const ScreenSize board { 300, 40 };
    // below the panel, overlapping it by 12 pt; above it near the screen's bottom
    expectRect(drawBoardFrameBesidePanel(board, { 1000, 500, 400, 60 }, 0), { 1084, 472, 300, 40 });
    // Below the panel the board would start at 10 + 12 - 40 = -18, under the limit of 0, so it
    // goes above: 70 - 12 = 58. Its right edge, 1384, stays 16 pt short of the panel's.
    expectRect(drawBoardFrameBesidePanel(board, { 1000, 10, 400, 60 }, 0), { 1084, 58, 300, 40 });
    // Beside a window the board lines up with the right edge at 700 and leaves a 2 pt gap instead
    // of overlapping: 500 - 2 - 40 = 458 below, 420 + 2 = 422 above.
    expectRect(drawBoardFrameBesideWindow(board, { 100, 500, 600, 400 }, 0), { 400, 458, 300, 40 });
    expectRect(drawBoardFrameBesideWindow(board, { 100, 20, 600, 400 }, 0), { 400, 422, 300, 40 });
}
