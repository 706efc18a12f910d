#pragma once

#include "libs/CorvellAudioPlugIn/AudioCaptureDevice.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QZAVRecorder;

// The kinds of recorder a run asks for.
enum class RecordSessionRecorderKind {
    Screen, // a new screen recorder
    Camera, // the shared webcam recorder
    Audio, // a new sound-only recorder: the main recorder of a sound-only run
    SideAudio, // a new sound-only recorder for the microphone side file
};

// A running repeating timer; destroying the handle stops it.
class RecordSessionTimer
{
public:
    virtual ~RecordSessionTimer() = default;
};

// What a session reaches outside itself: recorders, sound devices, timers, delayed calls, the
// sound mix and the clock. standard() gives the capture engine, the sound-device library, a
// QTimer on the main thread and the dispatch queues; tests replace any of them.
struct RecordSessionServices
{
    // A recorder of the kind, or nullptr when none can be made. Main thread.
    std::function<std::shared_ptr<QZAVRecorder>(RecordSessionRecorderKind)> makeRecorder;
    // The session no longer needs the recorder (the factory may let go of it too).
    std::function<void(const std::shared_ptr<QZAVRecorder> &)> releaseRecorder;

    // The system-sound capture device, or none when it is not available.
    std::function<std::optional<AudioCaptureDevice>()> systemAudioCaptureDevice;
    // The capture device of the desktop's current sound input, or none.
    std::function<std::optional<AudioCaptureDevice>()> microphoneCaptureDevice;

    // Calls tick on the main thread every interval until the handle is destroyed. Called on
    // the main thread.
    std::function<std::unique_ptr<RecordSessionTimer>(
        std::chrono::milliseconds interval, std::function<void()> tick)>
        startRepeatingTimer;
    // Runs the task on the main thread, or on a global-queue thread, after the delay.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> task)> afterOnMain;
    std::function<void(std::chrono::milliseconds delay, std::function<void()> task)> afterOnGlobal;

    // Mixes the sound file into the recording and puts the result in the recording's place;
    // offsetUs is when the sound file's first sample was heard after the recording's. Blocks
    // until the mix has ended; progress comes from 0 to 1 on any thread. False when the
    // recording was left as it was (and the sound file kept).
    std::function<bool(const QString &recordFile, const QString &soundFile, qint64 offsetUs,
        const std::function<void(float)> &progress)>
        mixSoundFile;

    // The local date and time that names a file.
    std::function<QDateTime()> now;
    // Whether a file left by a failure plays (holds a whole packet); when unset, any file with
    // data counts.
    std::function<bool(const QString &path)> holdsPlayableMedia;

    static RecordSessionServices standard();
};
