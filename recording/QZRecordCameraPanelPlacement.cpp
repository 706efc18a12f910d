/*
 * Works out by plain arithmetic where the camera panel sits in a frame and which size it takes,
 * with no state kept between calls.
 */
#include "recording/QZRecordCameraPanelPlacement.h"

#include "recording/RecordDefines.h"

ScreenPoint QZRecordCameraPanelPlacement::originInFrame(const ScreenRect &frame,
    const ScreenSize &panelSize, qint64 location, const ScreenPoint &currentOrigin)
{
    const double w = panelSize.width;
    const double h = panelSize.height;
    switch (location) {
    case kCameraRelativeLocationCenter:
        return { frame.minX() + (frame.width() - w) / 2, frame.minY() + (frame.height() - h) / 2 };
    case kCameraRelativeLocationTopLeft:
        // With y pointing up, the top edge is maxY. A 320 x 160 panel in a 1920 x 1080 frame at 0,
        // 0 gets x = 5 and y = 1080 - 160 - 5 = 915.
        return { frame.minX() + kMargin, frame.maxY() - h - kMargin };
    case kCameraRelativeLocationTopRight:
        return { frame.maxX() - w - kMargin, frame.maxY() - h - kMargin };
    case kCameraRelativeLocationBottomLeft:
        return { frame.minX() + kMargin, frame.minY() + kMargin };
    case kCameraRelativeLocationBottomRight:
        return { frame.maxX() - w - kMargin, frame.minY() + kMargin };
    default:
        return currentOrigin;
    }
}

// A 320 x 160 picture (51200) keeps its size in a 100 x 600 area (60000).
ScreenSize QZRecordCameraPanelPlacement::embeddedSize(
    const ScreenSize &pictureSize, const ScreenSize &areaSize)
{
    // areas are compared, not sides: a wide picture may reach past a tall area's edges
    if (pictureSize.width * pictureSize.height > areaSize.width * areaSize.height)
        return areaSize;
    return pictureSize;
}
