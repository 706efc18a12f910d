#pragma once

#include <QString>

// The value sets the recording control shares. Fields that hold them are signed 64-bit, so a
// stored or decoded value outside a set survives as it is; each reader says how it treats one.

// RecordSessionState: where a run stands (the preset's state, "session.info.state"). 6 is not
// used.
enum RecordSessionState : qint64 {
    kRecordSessionStateNotStarted = 0,
    kRecordSessionStateStarting = 1,
    // the recorder has begun writing; posted once, then the run reads as recording
    kRecordSessionStateStarted = 2,
    kRecordSessionStateRecording = 3,
    kRecordSessionStatePaused = 4,
    kRecordSessionStateStopped = 5,
    kRecordSessionStateCompleted = 7,
};

// RecordActionType: the kind of a run; also the main panel's record mode in the settings.
enum RecordActionType : qint64 {
    kRecordActionTypeScreen = 0, // video, with or without the webcam picture
    kRecordActionTypeAudio = 1, // sound only
    kRecordActionTypeCamera = 2, // webcam only
};

// RecordTaskType
enum RecordTaskType : qint64 {
    kRecordTaskTypeNormal = 0,
    kRecordTaskTypeSchedule = 1,
};

// RecordAudioInputType: the sound sources of a webcam-only run or a scheduled task; any other
// value means none.
enum RecordAudioInputType : qint64 {
    kRecordAudioInputTypeSystem = 0,
    kRecordAudioInputTypeMicrophone = 1,
    kRecordAudioInputTypeBoth = 2,
    kRecordAudioInputTypeNone = 3,
};

// Whether an audio input choice includes system sound, or the microphone.
constexpr bool recordAudioInputTypeHasSystemAudio(qint64 type)
{
    return type == kRecordAudioInputTypeSystem || type == kRecordAudioInputTypeBoth;
}
constexpr bool recordAudioInputTypeHasMicrophone(qint64 type)
{
    return type == kRecordAudioInputTypeMicrophone || type == kRecordAudioInputTypeBoth;
}

// CameraRelativeLocation: where the webcam picture sits in the recorded area.
enum CameraRelativeLocation : qint64 {
    kCameraRelativeLocationCenter = 0,
    kCameraRelativeLocationTopLeft = 1,
    kCameraRelativeLocationTopRight = 2,
    kCameraRelativeLocationBottomLeft = 3,
    kCameraRelativeLocationBottomRight = 4,
};

// The run's state post: its object (not its user info) is a RecordSessionInfo map.
inline const QString kNotificationRecordUpdateSessionState
    = QStringLiteral("notification.record.updateSessionState");
// RecordSessionInfo keys: the state as an integer, the duration as "hh:mm:ss".
inline const QString kRecordSessionInfoStateKey = QStringLiteral("session.info.state");
inline const QString kRecordSessionInfoRecordingDurationKey
    = QStringLiteral("session.info.recordingDuration");

// Posted by the manager just before a run's session starts; the object is the run's preset
// (a std::shared_ptr<RecordPresset> in the QVariant).
inline const QString kNotificationActionWillStartRecord
    = QStringLiteral("notification.action.willStartRecord");

// Posted by the webcam panel when it closes; no payload is read.
inline const QString kNotificationCameraPanelShouldClose
    = QStringLiteral("notification.camera.panelShouldClose");
