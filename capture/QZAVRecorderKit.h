#pragma once

#include "platform/CameraSource.h"

#include <QList>
#include <QStringList>

#include <memory>

class QMenu;
class QZAVRecorder;
class QZAudioRecorder;
class QZAudioRecorder2;
class QZCameraRecorder;
class QZScreenRecorder;

// Where the rest of the application gets its recorders: a new screen or sound recorder for
// every run. The last recorder of each kind stays in a slot of the factory until the next one
// of its kind is made or it is released; a slot is one owner among others, so a recorder let go
// here lives on while a recording session still holds it. Thread-safe: the slots are used from
// the main thread and, when a session restarts a failed run, from the failed recorder's queue.
//
// The camera recorder is shared instead: its slot keeps the one recorder that the previews and
// camera-only runs use together, until it is released.
class QZAVRecorderKit
{
public:
    // Releases the recorder in the screen slot, puts a new one there and answers it.
    static std::shared_ptr<QZScreenRecorder> getScreenRecorder();
    // The same with the sound-only recorder and its slot; nullptr (and an empty slot) when the
    // new recorder could not make its capture session.
    static std::shared_ptr<QZAudioRecorder> getAudioRecorder();
    // A new two-source sound recorder in its own slot, which the release function leaves
    // alone. The one it replaces is cleared first, so the new one listens on the driver's
    // first port.
    static std::shared_ptr<QZAudioRecorder2> getAudioRecorder2();
    // The recorder in the camera slot; when the slot is empty, a new one on the default camera
    // is put there. nullptr (the slot left empty, to try again next time) when there is no
    // camera or it does not open.
    static std::shared_ptr<QZCameraRecorder> getCameraRecorder();
    // QZCameraRecorder::cameraDevices: empty when there is no camera.
    static QList<CameraCaptureDevice> usableCameraDevices();
    // The frame rates offered: "15", "20", "23", "25", "30", "50", "60".
    static QStringList FPSList();
    // A new untitled menu with one item per FPSList entry, in order, each without an action or
    // a shortcut. Main thread, with a desktop application.
    static std::unique_ptr<QMenu> FPSMenu();
    // A new instance on every call, kept in the shared slot in place of the previous one.
    static std::shared_ptr<QZAVRecorderKit> sharedInstance();
};

// Empties the first slot (screen, then camera, then sound) that holds this very recorder; a
// recorder in no slot, and nullptr, change nothing. Thread-safe.
void AVRecorderKitReleaseRecorder(const QZAVRecorder *recorder);
