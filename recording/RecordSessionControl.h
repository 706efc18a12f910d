#pragma once

#include <memory>

class RecordManager;
class RecordPresset;

// What RecordManager asks of a run's session (RecordSession). Called on the main thread.
class RecordSessionControl
{
public:
    virtual ~RecordSessionControl() = default;

    // The run's preset, shared, never copied.
    virtual std::shared_ptr<RecordPresset> presset() const = 0;
    // Starts the run: false when it did not start (the run is then stopped, its state posted).
    virtual bool startRecord() = 0;
    virtual void pausedRecording() = 0;
    virtual void resumeRecording() = 0;
    // true for a stop by the user or through the manager, false for the end of one recording
    // of a repeating scheduled task. Also stops a run that is still starting.
    virtual void stopRecordingByManual(bool manual) = 0;
    // The main recorder's answers: false while it is not writing a file yet.
    virtual bool isRecording() const = 0;
    virtual bool isPaused() const = 0;
    // A run is under way or one of its files is still being finished, listed or mixed.
    virtual bool hasUnfinishedFiles() const { return false; }
    // The manager that runs the session, for stops that go through it; not owned.
    virtual void setRecordManager(RecordManager *manager) = 0;
    // No run is under way and every file of the last one is finished: nothing of the session
    // is at work any more, and the manager may let it go.
    virtual bool isFinished() const = 0;
};
