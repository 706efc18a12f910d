/*
 * Checks the conversion between X11 pixels, measured downwards from the top left, and model
 * points, measured upwards from the primary monitor's bottom left. The layout table runs each pair
 * in both directions, so the two conversions must undo each other. The later tests cover scale,
 * rounding to whole pixels and the rules for edges.
 */
#include "platform/ScreenGeometry.h"

#include <gtest/gtest.h>

// Pixel rectangles (top left, y down) and their model rectangles (bottom left of the primary
// monitor, y up) for side-by-side and stacked layouts.
TEST(ScreenGeometry, ConvertsBothWaysForSeveralLayouts)
{
    const struct
    {
        const char *name;
        QRect primary;
        QRect pixels;
        ScreenRect points;
    } kCases[] = {
        { "the primary monitor itself", { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1080 },
            { 0, 0, 1920, 1080 } },
        { "a region at the primary's top left", { 0, 0, 1920, 1080 }, { 0, 0, 100, 50 },
            { 0, 1030, 100, 50 } },
        { "a monitor to the right, shorter", { 0, 0, 1920, 1080 }, { 1920, 0, 1280, 1024 },
            { 1920, 56, 1280, 1024 } },
        { "a monitor stacked below the primary", { 0, 0, 1920, 1080 }, { 0, 1080, 1920, 1080 },
            { 0, -1080, 1920, 1080 } },
        { "a monitor stacked above the primary", { 0, 1080, 1920, 1080 }, { 0, 0, 1920, 1080 },
            { 0, 1080, 1920, 1080 } },
        { "primary on the right", { 1280, 0, 1920, 1080 }, { 0, 0, 1280, 1024 },
            { -1280, 56, 1280, 1024 } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const ScreenGeometry geometry(c.primary);
        // The flip measures from the primary's bottom edge: for the shorter monitor on the right,
        // 1080 - (0 + 1024) = 56. With the primary at x 1280, a left edge at 0 becomes -1280.
        EXPECT_EQ(geometry.fromX11(QRectF(c.pixels)), c.points);
        EXPECT_EQ(geometry.toX11(c.points), c.pixels);
    }
}

TEST(ScreenGeometry, ScaleTurnsPixelsIntoPoints)
{
    const ScreenGeometry geometry(QRect(0, 0, 3840, 2160), 2.0);
    EXPECT_EQ(geometry.fromX11(QRectF(0, 0, 3840, 2160)), ScreenRect(0, 0, 1920, 1080));
    // At scale 2 the 40 is y 20 and the 100 is height 50, so the top edge is pixel 2020.
    EXPECT_EQ(geometry.toX11(ScreenRect(10, 20, 100, 50)), QRect(20, 2160 - 40 - 100, 200, 100));
    EXPECT_EQ(geometry.fromX11(QPointF(0, 2160)), (ScreenPoint { 0, 0 }));
}

TEST(ScreenGeometry, FractionalRectanglesRoundOutward)
{
    const ScreenGeometry geometry(QRect(0, 0, 100, 100));
    // y 10.5..30.25 up is pixels 69.75..89.5 down
    EXPECT_EQ(geometry.toX11(ScreenRect(1.5, 10.5, 10, 19.75)), QRect(1, 69, 11, 21));
}

TEST(ScreenRect, ContainmentAndIntersection)
{
    const ScreenRect screen(0, 0, 100, 100);
    EXPECT_TRUE(screen.contains(ScreenPoint { 0, 0 }));
    EXPECT_FALSE(screen.contains(ScreenPoint { 100, 50 })); // the right edge belongs to the next
    EXPECT_TRUE(screen.contains(ScreenRect(10, 10, 90, 90)));
    EXPECT_FALSE(screen.contains(ScreenRect(10, 10, 91, 90)));
    EXPECT_EQ(screen.intersected(ScreenRect(50, -20, 100, 40)), ScreenRect(50, 0, 50, 20));
    // The two touch at x 100 but share no area.
    EXPECT_FALSE(screen.intersects(ScreenRect(100, 0, 10, 10)));
    EXPECT_TRUE(ScreenRect(0, 0, 0, 10).isEmpty());
}
