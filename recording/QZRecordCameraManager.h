#pragma once

#include "platform/CameraSource.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QZCameraPreviewView;
class QZCameraRecorder;
class QZMenu;
class QZMenuItem;
class QZRecordCameraPanel;
class QZRecordCameraSettingView;
class QZSubWindow;

// CameraPanelType: how a camera panel is used (the panel's panelType).
enum CameraPanelType : qint64 {
    kCameraPanelTypeAloneWindow = 0, // a free-standing preview, 854 x 480, centred by its owner
    kCameraPanelTypeEmbeddedWindow = 1, // placed inside the recorded area
};

// The one way to the webcam outside a recording's own logic: keeps the shared camera recorder
// and starts and stops its session for the live previews, lists the cameras, finds one by its
// unique id, builds the menu of cameras, makes the camera panels and owns the camera-settings
// sub-window with its view. A camera is named everywhere by its unique id (the setting
// AppSettings::GetLastSelectedCameraId); an id that names no camera falls back to the default.
// Lives on the main thread.
class QZRecordCameraManager
{
public:
    // What a camera menu item does when chosen; the item carries the camera's unique id as its
    // itemIdentifier and its name as its title.
    using CameraMenuAction = std::function<void(QZMenuItem *item)>;

    // The shared instance, made on the first call and kept for the application's life.
    static QZRecordCameraManager &defaultManager();

    QZRecordCameraManager(const QZRecordCameraManager &) = delete;
    QZRecordCameraManager &operator=(const QZRecordCameraManager &) = delete;

    // The shared recorder, fetched from QZAVRecorderKit on first use after each stop; nullptr
    // when none can be made (no camera), in which case the next call tries again.
    std::shared_ptr<QZCameraRecorder> cameraRecorder();
    // Starts the recorder's session; isCameraRuning becomes YES (also without a recorder).
    void startCameraCapturing();
    // Stops the session, clears isCameraRuning and releases the recorder through the kit, so
    // that the next cameraRecorder is a new one on the default camera.
    void stopCameraCapturing();
    bool isCameraRuning() const { return m_isCameraRuning; }
    // Points the shared recorder at the camera, starts capturing unless it runs already and shows
    // the recorder's picture in the preview, sized to it; mirrored unless the preview is itself
    // recorded.
    void showCameraInPreview(
        const CameraCaptureDevice &device, QZCameraPreviewView *preview, bool mirrored = true);
    void setIsCameraRuning(bool running) { m_isCameraRuning = running; }

    // A new panel of the type at the dialog level; nullptr for a type other than 0 and 1. The
    // caller owns it; dropping the last reference hides it and deletes it on the main loop's
    // next pass, so a panel may be dropped from inside its own handlers.
    std::shared_ptr<QZRecordCameraPanel> getCameraPanelWithType(qint64 type);

    // The camera-settings sub-window: the visible one brought to front, else a new one
    // (titled "WebCameraSettings", icon "cameraPopTop") holding a new settings view. The
    // caller places it, shows it, calls initCustom and runs it as a modal dialog; the view
    // ends it with OK (1) or Cancel (0). The manager keeps the window until the next request.
    QZSubWindow *GetCameraSettingsWindow();
    // Stops a modal run that is up with 0, closes the window and drops window and view.
    void closeCameraSettingsWindow();
    // Tells the settings view that its window is shown (its preview starts).
    void initCustom();
    QZRecordCameraSettingView *settingsView() const { return m_settingsView; }

    // A new menu with one item per usable camera, in the kit's order: title the camera's name,
    // identifier its unique id, selection marking as passed; an item is marked selected when
    // camera recording is on (AppSettings::CameraDeviceRecordEnable) and its id is the stored
    // one. Choosing an item calls the action with it, unless a target was given and is gone.
    // Empty without cameras.
    static std::shared_ptr<QZMenu> availableCamerasMenuWithTarget_action_itemSelectionEnable(
        QObject *target, CameraMenuAction action, bool itemSelectionEnable);
    // Every usable camera, in the kit's order (QZAVRecorderKit::usableCameraDevices).
    static QList<CameraCaptureDevice> avalibleCameraDevices();
    // The first usable camera; none without cameras.
    static std::optional<CameraCaptureDevice> defaultCameraDevice();
    // The usable camera with this unique id; none for an empty id or one that names none.
    static std::optional<CameraCaptureDevice> getTheDeviceWithDeviceId(const QString &uniqueID);
    // The camera's name; the literal "None" (not a text id) for an empty id or one that names
    // no usable camera.
    static QString getTheDeviceNameWithCameraId(const QString &uniqueID);
    // Does nothing (kept for its callers).
    static void updateCamera() { }

private:
    QZRecordCameraManager();
    ~QZRecordCameraManager();

    std::unique_ptr<QZSubWindow> m_cameraSettingsWindow;
    QZRecordCameraSettingView *m_settingsView = nullptr; // the window's document view
    std::shared_ptr<QZCameraRecorder> m_cameraRecorder;
    bool m_isCameraRuning = false;
};
