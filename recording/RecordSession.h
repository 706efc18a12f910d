#pragma once

#include "capture/AVRecorderDelegate.h"
#include "platform/Guarded.h"
#include "recording/CompletionAlertPresenter.h"
#include "recording/RecordSessionControl.h"
#include "recording/RecordSessionServices.h"

#include <QCborMap>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QImage;
class QZAVRecorder;
class QZFileEntity;
class RecordManager;
class RecordPresset;
class RecordSchedulePresset;
class SerialQueue;

// One recording run, from its start to the stop that ends it, through every automatic split
// part, failure retry and scheduled repeat; each of them records into a file of its own.
// Made with initWithRecordPresset: recorders and queued work hold the session weakly.
//
// Threads: starts, stops, pause, resume and the 0.25 s timer run on the main thread (a split
// part, a retry and a scheduled repeat are started there too). Recorders report on their own
// threads; their start and finish reports move to "queue.recordSession.finish", which adds and
// completes the list entries and mixes the microphone side file, one file after the other.
// Every state post leaves from "queue.recordInfoUpdate" in the order the states were set. The
// accessors are thread-safe.
class RecordSession final : public RecordSessionControl,
                            public AVRecorderDelegate,
                            public std::enable_shared_from_this<RecordSession>
{
public:
    // The duration check: four times a second keeps the shown seconds in step and stops a run
    // within a quarter of a second of its limit; each tick posts the state, so much more
    // often would only load the observers.
    static constexpr std::chrono::milliseconds kDurationTimerInterval { 250 };
    // Between the stop of a split part and the start of the next: the stopped recorder's last
    // buffers and trailer go first, so the two files do not compete for the sources.
    static constexpr std::chrono::milliseconds kNextPartDelay { 250 };
    // Before the completion alert, so that the list shows the finished file first.
    static constexpr std::chrono::milliseconds kCompletionAlertDelay { 500 };
    // Recorder failures in a row after which the run stops instead of starting yet another
    // file: one failure may be passing (a device that reset), three are not.
    static constexpr int kMaxFailuresInRow = 3;
    // A recorder that has recorded this long without failing ends the row of failures, so that
    // a long run survives a rare failure while one that fails at once stops after three files.
    static constexpr double kFailureRowResetSeconds = 10;

    // The preset is shared with the manager and the windows of the run; never null.
    static std::shared_ptr<RecordSession> initWithRecordPresset(
        const std::shared_ptr<RecordPresset> &presset,
        RecordSessionServices services = RecordSessionServices::standard());
    ~RecordSession() override;
    RecordSession(const RecordSession &) = delete;
    RecordSession &operator=(const RecordSession &) = delete;

    // --- start, naming, recorder set-up and state post

    // Main thread. Starts a run: names its file, posts state 1, sets up the recorders and
    // starts them. False, with state 5 posted and logged, when a sound device is missing, no
    // recorder can be made or it does not start. Refused (false, nothing posted) while a run
    // of this session is under way or its files are still being finished.
    bool startRecord() override;
    // Names the output file from the current local date and time in the output folder (made
    // again when it has gone), unique, and writes it and its type into the preset.
    void formatRecordPressetOutputFilePath(RecordPresset &presset) const;
    // Main thread; only while recording. Both recorders, state 4 (3) posted.
    void pausedRecording() override;
    void resumeRecording() override;
    // A still of the webcam recorder of a webcam-only run: the next picture written, or a null
    // image when none comes or the run records no webcam. Answered on a global-queue thread.
    void cameraScreenshotBlock(std::function<void(const QImage &)> block);
    // Queues one post of the current state and duration (thread-safe).
    void postRecordSessionState();
    // Main thread: the tray icon's tool tip, through DocktileBadgePresenter.
    void updateDocktileBadgeLabelWithRecordingState_duration(qint64 state, double seconds);
    // The current part's main recorder; false between parts and after the run.
    bool isRecording() const override;
    bool isPaused() const override;
    bool isScheduleTask() const;
    std::shared_ptr<RecordSchedulePresset> schedulePresset() const;
    std::shared_ptr<RecordPresset> presset() const override { return m_presset; }
    // Main thread; not owned. Automatic stops go through the manager when there is one.
    RecordManager *recordManager() const;
    void setRecordManager(RecordManager *manager) override;

    // --- timer, limits, stop, finish and repeat

    // Main thread.
    void startDurationTimer();
    // Any thread; the timer itself is dropped on the main thread.
    void closeDurationTimer();
    // One tick, main thread: posts the state, applies the automatic stop and split and the
    // scheduled duration.
    void durationTimer();
    // Main thread. true: a stop by the user or through the manager; false: the end of one
    // recording of a repeating scheduled task. Also stops a run that is still starting, and
    // one between two parts.
    void stopRecordingByManual(bool manual) override;
    // Main thread. Ends the current part: the run goes on when the split asked for the stop,
    // otherwise the run (or this recording of a repeating task) ends and its state is posted.
    void stopRecording();
    // State 7 posted and the task reported to ScheduleTaskCompletionReceiver.
    void scheduleTaskCompleted();

    // A run is under way: starting, recording, or between two parts or recordings.
    bool isRunActive() const;
    bool hasUnfinishedFiles() const override;
    // Thread-safe.
    bool isFinished() const override;

    // --- archive: the preset alone, under "record.session.presset"
    static QString archiveClassName() { return QStringLiteral("RecordSession"); }
    // Leaves the session as it is.
    QCborMap encodeWithCoder() const;
    // A session with queues of its own, like initWithRecordPresset; nullptr when the archive
    // holds no preset (a session always has one).
    static std::shared_ptr<RecordSession> initWithCoder(const QCborMap &fields);

    // --- AVRecorderDelegate, on the recorders' threads
    void AVRecorder_didStartRecordWithOutputFilePath(
        QZAVRecorder *recorder, const QString &path) override;
    void AVRecorder_updateRecorderStatus_withRecorderInfo(
        QZAVRecorder *recorder, AVRecorderStatus status, const AVRecorderErrorInfo &info) override;
    void AVRecorder_didFinishRecorderWithOutputFilePath_error(
        QZAVRecorder *recorder, const QString &path, const AVRecorderErrorInfo &error) override;
    // The run goes on with the picture; the user is told once per run.
    void AVRecorder_didLoseSoundSourceWithMessage(
        QZAVRecorder *recorder, const QString &message) override;

    struct Part;

private:
    struct Run
    {
        std::shared_ptr<Part> current; // starting or recording
        std::vector<std::shared_ptr<Part>> stopped; // waiting for their finish reports
        std::shared_ptr<QZAVRecorder> durationRecorder; // the last part's, for the posts
        double lastDurationSeconds = 0; // once the recorders are released
        int failuresInRow = 0;
        bool soundLossShown = false; // the sound-lost alert came up for this run
        RecordFailureReport::Cause failureCause = RecordFailureReport::Cause::Failed;
        QString keptPath; // the last file of a failed part that plays
        bool ended = true; // no run under way (none yet, or the last one ended)
        bool completes = false; // the run ended by a stop, not by a failure
        bool lastFileFound = false; // the last finished part left its file
        bool completed = false; // state 7 was set for this run
        quint64 nextPartToken = 0; // the next part or recording is due; 0 when none
        quint64 lastToken = 0;
        quint64 timerToken = 0; // ticks of older timers are ignored
    };

    RecordSession(const std::shared_ptr<RecordPresset> &presset, RecordSessionServices services);

    bool startPart(bool isRetry);
    // Makes and configures the recorders and starts the side recorder; the part, or none when
    // the run was ended (state 5 posted) because a device or recorder is missing.
    std::shared_ptr<Part> setupRecorderIsRetry(bool isRetry);
    // The next part, a retry or the next recording of a task, unless a stop cancelled it.
    void startNextPart(quint64 token, bool isRetry);
    void queueNextPart(quint64 token, bool isRetry);
    void handleFailure(QZAVRecorder *recorder, const AVRecorderErrorInfo &info);
    void failPart(const std::shared_ptr<Part> &part, bool giveUp, quint64 token);
    // The alert names the run's last file that plays (Run::keptPath), or says none does.
    void endRun(bool showFailedAlert);
    // After a failure, once the part's file is as it stays: a file that plays is the one the
    // alert names; one that holds nothing leaves the list.
    void judgeFailedFile(const QString &path);
    void logGiveUp();
    // The part's file went away while it was written (its folder was removed).
    void checkFileStillThere(const std::shared_ptr<Part> &part);
    void finishPart(QZAVRecorder *recorder, const QString &path, const AVRecorderErrorInfo &error);
    bool completePartFile(const Part &part, const QString &path);
    void mixSideFile(const Part &part, const std::shared_ptr<QZFileEntity> &entry);
    void keepSideFile(const Part &part);
    void afterScheduledRecording();
    void completeIfIdle();
    void releaseIfIdle();
    // Once the posts already queued are out, tells the manager on the main thread that this
    // session has finished, so that it lets the session go.
    void announceFinished();
    void releasePart(Part &part);
    void requestCompletionAlert(const QString &filePath);
    void announceSystemAudioDevice();
    void durationTimerTick(quint64 token);

    // A state change and the queueing of its post as one step, so that posts leave in the
    // order the states were set.
    void setStateAndPost(qint64 state);
    void queuePostLocked(); // m_postMutex held
    void sendStatePost(qint64 state, double seconds);

    const std::shared_ptr<RecordPresset> m_presset;
    const RecordSessionServices m_services;
    QPointer<RecordManager> m_recordManager; // main thread
    std::unique_ptr<RecordSessionTimer> m_durationTimer; // main thread
    bool m_badgeShown = false; // main thread
    // Taken before m_run where both are held; never while calling a recorder's stop.
    std::mutex m_postMutex;
    mutable Guarded<Run> m_run;
    std::unique_ptr<SerialQueue> m_finishQueue;
    std::unique_ptr<SerialQueue> m_infoQueue;
};
