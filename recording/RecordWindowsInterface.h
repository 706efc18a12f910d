#pragma once

#include "platform/ScreenGeometry.h"
#include "platform/X11Screens.h"

#include <QString>

#include <chrono>
#include <memory>

class QWidget;
class RecordManager;
class RecordCameraPanelControl;

// The windows of a run as RecordManager drives them. The windows themselves are later work
// (they implement these interfaces); until one is registered, every window is absent and the
// manager skips the steps that would touch it. Every method is optional and runs on the main
// thread. Frames are in the model's coordinates (points, origin at the bottom left, y up).

// The region frame window (RecordRegionWindow).
class RecordRegionWindowControl
{
public:
    virtual ~RecordRegionWindowControl() = default;

    // YES installs the edge monitors that let the user move and resize the frame.
    virtual void mouseMonitorEnable(bool enable) { }
    // Places the frame for the type on the screen; the region is relative to that screen.
    virtual void updateRegionType_region_screen_animation(
        qint64 type, const ScreenRect &region, const X11ScreenPtr &screen, bool animation)
    { }
    // Switches between the recording and the idle look.
    virtual void setRecordingEnabel(bool enable) { }
    // The marching border.
    virtual void startAnimation(bool start) { }
    virtual bool isAnimationing() const { return false; }

    // The recorded rectangle, relative to recordScreen().
    virtual ScreenRect recordRegion() const { return {}; }
    virtual X11ScreenPtr recordScreen() const { return nullptr; }

    virtual ScreenRect frame() const { return {}; }
    virtual bool isVisible() const { return false; }
    virtual double alphaValue() const { return 1; }
    // Also ends an alpha animation in progress.
    virtual void setAlphaValue(double alpha) { }
    // Moves the alpha to the value over the duration, ease in and out.
    virtual void animateAlphaValue(double alpha, std::chrono::milliseconds duration) { }
    virtual void orderFront() { }
    virtual void orderOut() { }

    // The camera panel as a child window ordered below the frame, so that it moves with it.
    virtual void addChildCameraPanel(RecordCameraPanelControl *panel) { }
    virtual void removeChildCameraPanel(RecordCameraPanelControl *panel) { }
    virtual bool hasChildCameraPanel(const RecordCameraPanelControl *panel) const { return false; }
};

// The full-screen frame (QZFullScreenWindow).
class RecordFullScreenWindowControl
{
public:
    virtual ~RecordFullScreenWindowControl() = default;

    virtual ScreenRect frame() const { return {}; }
    virtual void setFrame_display(const ScreenRect &frame, bool display) { }
    virtual bool isVisible() const { return false; }
    virtual void orderOut() { }
};

// The mini panel (RecordingMiniPanel).
class RecordingMiniPanelControl
{
public:
    virtual ~RecordingMiniPanelControl() = default;

    virtual void setLevel(int level) { }
    // Zero duration, not paused, state 0.
    virtual void reset() { }
    // The receiver of the panel's buttons; none while the panel is hidden.
    virtual void setTarget(RecordManager *target) { }
    virtual void setIsPaused(bool paused) { }
    virtual void setDrawboardEnable(bool enable) { }
    virtual void setScreenshotEnable(bool enable) { }
    // The drawing-board button (mBtnDraw), the sender of the drawing-board hot key.
    virtual QWidget *drawButton() const { return nullptr; }

    virtual ScreenRect frame() const { return {}; }
    virtual void setFrame_display(const ScreenRect &frame, bool display) { }
    virtual bool isVisible() const { return false; }
    virtual void makeKeyAndOrderFront() { }
    virtual void orderOut() { }
    // The panel's opacity, 1 opaque.
    virtual double alphaValue() const { return 1; }
    virtual void setAlphaValue(double alpha) { }
};

// The webcam panel (QZRecordCameraPanel).
class RecordCameraPanelControl
{
public:
    virtual ~RecordCameraPanelControl() = default;

    virtual void setTitleBarString(const QString &title) { }
    virtual ScreenRect frame() const { return {}; }
    virtual void setFrame_display(const ScreenRect &frame, bool display) { }
    virtual bool isVisible() const { return false; }
    virtual void orderFront() { }
    // Shows the camera (or the default one when the id names none) shortly after.
    virtual void startCameraCaptureWtihCameraId(const QString &cameraId) { }
    // The same with the stored camera id.
    virtual void startCameraCapture() { }
    // The user's close: stops the camera, closes the panel and posts
    // "notification.camera.panelShouldClose", on which the main window switches webcam
    // recording off.
    virtual void actionForCloseWindow() { }
    // The close at the end of a run: stops the camera and closes the panel, posting nothing,
    // so that the user's webcam setting stays as it is.
    virtual void closeWindowWithoutNotification() { }
    // The half-second flash of its border that says a still was taken.
    virtual void startScreenshotAnimation() { }
};

// What the manager needs of later work besides the windows: it makes them, and carries the
// camera manager's calls, click monitoring, stills and the drawing board, and the
// application's activation. The application registers one at start-up.
class RecordWindowsProvider
{
public:
    virtual ~RecordWindowsProvider() = default;

    // Each is asked for on first need; the manager keeps what it gets for the application's
    // life. The mini panel is given its level by the manager.
    virtual std::shared_ptr<RecordRegionWindowControl> loadRegionWindow() { return nullptr; }
    virtual std::shared_ptr<RecordingMiniPanelControl> loadRecordingMiniPanel() { return nullptr; }
    virtual std::shared_ptr<RecordFullScreenWindowControl> makeFullScreenWindow()
    {
        return nullptr;
    }

    // The shared camera manager (QZRecordCameraManager): a new panel of a CameraPanelType
    // (0 alone, 1 embedded), whether the camera runs, and a camera's name ("None" for none).
    virtual std::shared_ptr<RecordCameraPanelControl> getCameraPanelWithType(qint64 type)
    {
        return nullptr;
    }
    virtual bool isCameraRuning() const { return false; }
    virtual QString getTheDeviceNameWithCameraId(const QString &cameraId) const
    {
        return QStringLiteral("None");
    }

    // Click monitoring and click rings during a screen run.
    virtual void startMonitorMouseClick(RecordManager &manager) { }
    virtual void stopMonitorMouseClick(RecordManager &manager) { }

    // Stills and the drawing board during a run.
    virtual void actionForScreenshot(RecordManager &manager) { }
    virtual void takeScreenshot(RecordManager &manager) { }
    // sender: the control that asked, beside which the board's tool window goes, or none.
    virtual void actionForOpenOrCloseDrawBoard(RecordManager &manager, QWidget *sender) { }
    virtual void closeDrawboard(RecordManager &manager) { }

    // The application, which a start brings to the front.
    virtual bool isApplicationActive() const { return true; }
    virtual void activateIgnoringOtherApps() { }
};

// Where the application registers its provider at start-up. Main thread only.
class RecordWindowsRegistry
{
public:
    RecordWindowsRegistry() = delete;

    // None puts back the provider that offers nothing.
    static void setProvider(std::shared_ptr<RecordWindowsProvider> provider);
    // Never none.
    static std::shared_ptr<RecordWindowsProvider> provider();
};
