/*
 * Checks the frames and offsets that planIndent computes for a panel hanging over a screen edge,
 * using rectangles alone, with no window made. A table of panel frames on one or two monitors
 * gives the expected direction, the window frame and view offset of the first step, and both again
 * after the settle step. A helper then works out from the settled values how much of the view is
 * still on the screen. A second test covers frames that must get no direction.
 */
#include "recording/RecordingMiniPanel.h"

#include <gtest/gtest.h>

namespace {

// The part of the background view on the screen along the tuck's axis, after the settle step.
double visibleStrip(const RecordingMiniPanel::IndentPlan &plan, const ScreenRect &screen)
{
    // The view is as large as its window and shifted inside it, so its place on the screen is the
    // window's corner plus the view's offset: 1596 + 304 = 1900 in the right edge case.
    const ScreenRect view(plan.settledWindowFrame.minX() + plan.settledViewOrigin.x,
        plan.settledWindowFrame.minY() + plan.settledViewOrigin.y,
        plan.settledWindowFrame.width(), plan.settledWindowFrame.height());
    // Cutting the view to the screen leaves just the strip: 1900 to 2230 cut at 1920 is 20 wide.
    const ScreenRect common = view.intersected(screen);
    switch (plan.direction) {
    case kPanelIndentDirectionRight:
    case kPanelIndentDirectionLeft:
        return common.width();
    default:
        return common.height();
    }
}

} // namespace

TEST(RecordingMiniPanel, TucksIntoTheEdgeItCrossesOnOneOrTwoMonitors)
{
    // model coordinates: the main monitor 1920 x 1080 at the origin; a second one of
    // 1280 x 1024 to its right (top edges aligned), or one 1920 x 1080 below it
    const ScreenRect mainScreen(0, 0, 1920, 1080);
    // The y of 56 aligns the tops, since 56 + 1024 = 1080 and y grows upwards; its bottom edge
    // therefore lies 56 above the main one's.
    const ScreenRect rightScreen(1920, 56, 1280, 1024);
    const ScreenRect lowerScreen(0, -1080, 1920, 1080);
    const struct
    {
        const char *name;
        ScreenRect screen;
        ScreenRect frame;
        quint64 direction;
        // The first step keeps the dropped position along the tuck's axis and shifts only the
        // view; across that axis the window is pulled back onto the screen, as 1050 becomes 1080 -
        // 70 = 1010.
        ScreenRect windowFrame;
        ScreenPoint viewOrigin;
        // Settling leaves 6 points of the window beyond the edge: 1920 - 330 + 6 = 1596 on the
        // right, and -6 on the left.
        ScreenRect settledFrame;
        ScreenPoint settledView;
    } kCases[] = {
        { "right edge", mainScreen, { 1700, 500, 330, 70 }, kPanelIndentDirectionRight,
            { 1700, 500, 330, 70 }, { 194, 0 }, { 1596, 500, 330, 70 }, { 304, 0 } },
        { "right and top: pulled down, tucked right", mainScreen, { 1700, 1050, 330, 70 },
            kPanelIndentDirectionRight, { 1700, 1010, 330, 70 }, { 194, 0 },
            { 1596, 1010, 330, 70 }, { 304, 0 } },
        { "left edge", mainScreen, { -100, 300, 330, 70 }, kPanelIndentDirectionLeft,
            { -100, 300, 330, 70 }, { -204, 0 }, { -6, 300, 330, 70 }, { -304, 0 } },
        { "left and bottom: pulled up, tucked left", mainScreen, { -50, -20, 330, 70 },
            kPanelIndentDirectionLeft, { -50, 0, 330, 70 }, { -254, 0 }, { -6, 0, 330, 70 },
            { -304, 0 } },
        { "bottom edge", mainScreen, { 500, -30, 330, 70 }, kPanelIndentDirectionBottom,
            { 500, -30, 330, 70 }, { 0, -20 }, { 500, -6, 330, 70 }, { 0, -44 } },
        { "top edge", mainScreen, { 500, 1040, 330, 70 }, kPanelIndentDirectionTop,
            { 500, 1040, 330, 70 }, { 0, 20 }, { 500, 1016, 330, 70 }, { 0, 44 } },
        { "side by side: the right monitor's right edge", rightScreen, { 3000, 600, 330, 70 },
            kPanelIndentDirectionRight, { 3000, 600, 330, 70 }, { 174, 0 },
            { 2876, 600, 330, 70 }, { 304, 0 } },
        { "side by side: the right monitor's bottom edge, above the main one's", rightScreen,
            { 2500, 30, 330, 70 }, kPanelIndentDirectionBottom, { 2500, 30, 330, 70 },
            { 0, -24 }, { 2500, 50, 330, 70 }, { 0, -44 } },
        { "stacked: the lower monitor's bottom edge", lowerScreen, { 800, -1100, 330, 70 },
            kPanelIndentDirectionBottom, { 800, -1100, 330, 70 }, { 0, -30 },
            { 800, -1086, 330, 70 }, { 0, -44 } },
        { "stacked: the lower monitor's right edge", lowerScreen, { 1800, -600, 330, 70 },
            kPanelIndentDirectionRight, { 1800, -600, 330, 70 }, { 94, 0 },
            { 1596, -600, 330, 70 }, { 304, 0 } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const auto plan = RecordingMiniPanel::planIndent(c.frame, c.screen);
        EXPECT_EQ(plan.direction, c.direction);
        EXPECT_EQ(plan.windowFrame, c.windowFrame);
        EXPECT_EQ(plan.viewOrigin, c.viewOrigin);
        EXPECT_EQ(plan.settledWindowFrame, c.settledFrame);
        EXPECT_EQ(plan.settledViewOrigin, c.settledView);
        EXPECT_EQ(visibleStrip(plan, c.screen), 20) << "a 20-point strip stays in sight";
    }
}

// Touching an edge does not count as crossing it: the second frame lies in the bottom left corner,
// and the third ends exactly at 1590 + 330 = 1920 and 1010 + 70 = 1080.
TEST(RecordingMiniPanel, APanelInsideItsScreenNeverTucks)
{
    const ScreenRect screen(0, 0, 1920, 1080);
    for (const ScreenRect &frame :
        { ScreenRect(500, 500, 330, 70), ScreenRect(0, 0, 330, 70), ScreenRect(1590, 1010, 330, 70) }) {
        SCOPED_TRACE(frame.minX());
        EXPECT_EQ(RecordingMiniPanel::planIndent(frame, screen).direction, kPanelIndentDirectionNone);
    }
}
