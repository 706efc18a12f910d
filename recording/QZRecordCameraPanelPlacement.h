#pragma once

#include "platform/ScreenGeometry.h"

#include <QtGlobal>

// Where the webcam picture goes in a screen recording, as pure functions of the frames
// involved (the model's coordinates: points, origin at the bottom left, y up). RecordManager
// places the camera panel with them.
namespace QZRecordCameraPanelPlacement {

// Between the picture and the edges of the frame it is placed in.
inline constexpr double kMargin = 5;

// The panel's origin for a CameraRelativeLocation in the frame: 0 centred, 1 top left, 2 top
// right, 3 bottom left, 4 bottom right, each corner kMargin inside the frame's edges; any other
// location keeps the current origin.
ScreenPoint originInFrame(const ScreenRect &frame, const ScreenSize &panelSize, qint64 location,
    const ScreenPoint &currentOrigin);

// The panel's size in a recorded area: the chosen picture size, unless its area (width x
// height) is larger than the recorded area's, in which case the recorded area's size.
ScreenSize embeddedSize(const ScreenSize &pictureSize, const ScreenSize &areaSize);

} // namespace QZRecordCameraPanelPlacement
