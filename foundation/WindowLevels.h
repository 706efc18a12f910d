#pragma once

#include "libs/QZScreenshotService/ScreenshotServiceID.h"

// Window levels and the service id shared by the subsystems. Levels are those of the desktop
// the system was made for; QZWindowLevelRegistry stacks our windows by them.

// Dialogs, sub-windows and share windows while they run; the main window and the drawing
// board take kDialogWindowLevel + 1 during a recording.
inline constexpr int kDialogWindowLevel = 201;

// The base of the recording overlays: the full-screen frame at 99, the region frame at 102 and
// its drag handle at 103, the mini panel at 105, the countdown at 110.
inline constexpr int kRecordingWindowLevel = 100;

// The click rings, above everything else.
inline constexpr int kMouseClickWindowLevel = 1101;
