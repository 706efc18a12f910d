#pragma once

#include "capture/QZAVRecorder.h"
#include "capture/QZPauseTimeline.h"
#include "capture/QZSampleBuffer.h"
#include "capture/QZSoundStandIn.h"
#include "platform/Guarded.h"
#include "platform/ScreenGeometry.h"

#include <QSize>
#include <QString>
#include <QUrl>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QZAVVideoWritter;
class SerialQueue;

// Records a rectangle of one screen, with or without the cursor, and the sound of one sound
// source into an MP4 file. Made with std::make_shared (QZAVRecorderKit::getScreenRecorder).
// A sound source that goes away during a run is reported to the delegate, and the run goes on
// with silence in its place.
//
// Threads of a run: the owner's thread configures, starts, pauses, resumes and stops; the
// grab thread "videoRecord.grab" takes the region at absolute frame deadlines and converts it;
// PulseAudio's thread hands each sound buffer on; "videoRecord.queue" runs the per-buffer
// handler, which owns the writer and the timing fields, and every report but the finish; the
// writer's worker encodes and sends the finish report. Every public method is thread-safe.
class QZScreenRecorder : public QZAVRecorder
{
public:
    // Sound expected but none arrived by then: the source is stuck, and the run is reported
    // failed rather than left without a file. A source here starts within 50 ms; a busy sound
    // server takes up to about two seconds.
    static constexpr int kFirstSoundTimeoutMs = 5000;
    // Pictures taken but not yet handled on videoRecord.queue. A report handled there (the file
    // list written at the start, a retry after a failure) may hold the queue for a while; a
    // quarter of a second at 30 fps is absorbed, beyond that pictures are dropped and counted
    // instead of piling up at about 3 MB each (1080p).
    static constexpr int kMaxPendingVideoFrames = 8;
    // An unchanged screen still gets a frame this often. The encoder holds no picture back, but
    // the muxer does: sound waits for the next picture before it is written, and a picture for
    // the next one (its duration). A killed run so loses about two of these intervals plus a
    // fragment; a quarter of a second keeps that under the second a kill may lose (longer lost
    // more: 3 s at a frame a second). Shorter would leave less out of the encoder.
    static constexpr qint64 kMaxUnchangedUs = 250000;
    // The finished file's last picture lasts as long as the interval before it, so the latest
    // two pictures wait on the queue before each is written or left out; the stop writes both,
    // and a run ends on two pictures one period apart.
    static constexpr int kPicturesKeptAtEnd = 2;

    QZScreenRecorder();
    // Stops what still runs without waiting for the file: a writer still writing finishes it on
    // its own thread, without a report.
    ~QZScreenRecorder() override;

    // The crop rectangle in points, relative to the recorded screen (origin at its bottom left,
    // y up). Its size times the scale factor is the video size. Read at start.
    void setRecordRect(const ScreenRect &rect);
    ScreenRect recordRect() const;
    void setRecordScreenFrame(const ScreenRect &frame);
    ScreenRect recordScreenFrame() const;
    // 0: the display is looked up from the main screen at start.
    void setScreenDisplayId(quint32 displayId);
    quint32 screenDisplayId() const;
    void setScaleFactor(double scaleFactor);
    double scaleFactor() const;

    // Forwards to setCaptureAudioDevices.
    void setInputAudioDevices(const std::optional<QList<AudioCaptureDevice>> &devices) override;
    std::optional<QList<AudioCaptureDevice>> inputAudioDevices() const override;
    // None: a run without sound. A list: a run with sound (the first source is recorded; one
    // sound track takes one source). An empty list still means sound, and start refuses it.
    void setCaptureAudioDevices(const std::optional<QList<AudioCaptureDevice>> &devices);

    // Applies from the next picture, also during a run.
    void setCapturesCursor(bool capturesCursor) override;
    bool capturesCursor() const override;
    // The pictures' rate: 1 / (the rate truncated to a whole number, at least 1).
    void setMaximumScreenInputFramerate(float framesPerSecond);

    // Forwards to startRecording. The error is never written.
    bool startRecording_error(const QUrl &outputFileURL, PlatformError *error = nullptr) override;
    // False (logged) when there is no X display, the display or the region is on no screen,
    // the region is empty, or the sound source does not start. Nothing runs then.
    bool startRecording(const QUrl &outputFileURL);
    // Finds the screen and prepares the grab and the sound source for the next start.
    bool initCaptureSession(PlatformError *error = nullptr) override;

    // The per-buffer handler; on videoRecord.queue only. A picture handed on again (the same
    // frame as the last one encoded) is not encoded again: the frame before lasts longer, with a
    // frame at least every kMaxUnchangedUs, and the latest two are written at the stop.
    void captureOutput_didOutputSampleBuffer_fromConnection(
        const QZSampleBuffer &sampleBuffer, bool isVideo);
    // A copy whose timestamps are earlier by offsetUs, sharing the data.
    static QZSampleBuffer adjustTime_by(const QZSampleBuffer &sampleBuffer, qint64 offsetUs);

    // What is captured from now on is left out of the file, which has no gap for it.
    void pauseRecording() override;
    void resumeRecording() override;
    // Once per run: stops the sources, then on videoRecord.queue after the last buffer sends
    // status 4 and has the file finished (the finish report follows from the writer's thread).
    void stopRecording() override;
    // stopRecording's second half; on videoRecord.queue.
    void stopWriting();
    bool isRecording() const override;
    // Seconds from the first buffer written to the last, pauses left out.
    double recordingDuration() const override;
    // The first picture's time: the file's zero.
    qint64 firstSampleTimeUs() const override;

    // Sources of the capture session: the sound source, then the grab thread.
    void startCaptureRuning() override;
    void stopCaptureRuning() override;

    // Puts AVVideoWidthKey and AVVideoHeightKey into the video settings (kept, not applied).
    void setOutputSize(const ScreenSize &size);
    // The display's product name; a null text for an id no screen has.
    static QString displayNameFromDisplayID(quint32 displayId);

    // Video size of a region: its size times the scale factor, each truncated to a whole
    // number. The file's picture is this rounded down to even numbers.
    static QSize videoSizeForRecordRect(const ScreenRect &rect, double scaleFactor);

    // Pictures lost in this run: deadlines the grab missed, pictures the queue or the encoder
    // had no room for.
    qint64 droppedVideoFrameCount() const;
    // Pictures taken in this run, pauses left out.
    qint64 capturedVideoFrameCount() const;
    // Pictures of this run left out of the file because they showed what the one before showed:
    // that one lasts longer instead.
    qint64 unchangedVideoFrameCount() const;

    // Tests: another X display than $DISPLAY.
    void setDisplayNameForTesting(const QString &displayName);
    // Tests: starts a run on the file with no screen or sound source, so that buffers come only
    // from handleSampleBufferForTesting (timestamps on MonotonicClock).
    bool startRecordingWithoutSourcesForTesting(const QUrl &outputFileURL);
    // Tests: hands a buffer to the handler on videoRecord.queue and waits until it was handled.
    void handleSampleBufferForTesting(const QZSampleBuffer &sampleBuffer, bool isVideo);
    // Tests: how many pictures may wait for the encoder in the writers made from now on.
    void setMaxQueuedVideoFramesForTesting(int count);
    // Whether unchanged pictures are left out of the encoder (runs started from now on); on
    // unless switched off.
    void setSkipsUnchangedPictures(bool skips);

protected:
    std::vector<float> audioChannelAveragePowerLevels() override;

private:
    struct Sources;

    void resetRunOnQueue(quint64 runId);
    bool startSources();
    void grabLoop(Sources *sources, quint64 runId);
    void postSampleBuffer(QZSampleBuffer sampleBuffer, bool isVideo, quint64 runId,
        std::shared_ptr<std::atomic<int>> pending = nullptr);
    void handleOnQueue(const QZSampleBuffer &sampleBuffer, bool isVideo, quint64 runId);
    void handleAudio(const QZSampleBuffer &sampleBuffer);
    void handleVideo(const QZSampleBuffer &sampleBuffer);
    void releaseHeldVideo();
    void writeSampleBuffer(const QZSampleBuffer &sampleBuffer, bool isVideo);
    void sendToWritter(QZAVVideoWritter &current, const QZSampleBuffer &buffer, bool isVideo);
    void writePictureWindow(QZAVVideoWritter &current);
    bool createWritter(const QZSampleBuffer &sampleBuffer, bool isVideo);
    void failRun(const AVRecorderErrorInfo &info, const QString &why);
    void checkFirstSound(quint64 runId);
    void loseSound(const QString &message);
    void reportStatus(AVRecorderStatus status, const AVRecorderErrorInfo &info);
    std::shared_ptr<QZAVVideoWritter> writter() const;

    // configuration, from the owner's thread
    mutable Guarded<ScreenRect> mRecordScreenFrame;
    mutable Guarded<ScreenRect> mCaptureRegion;
    std::atomic<quint32> mCaptureScreenId { 0 };
    std::atomic<double> mCaptureScaleFactor { 1.0 };
    std::atomic<bool> mIsNoAudio { false };
    std::atomic<int> m_inputFrameRate { 30 }; // of setMaximumScreenInputFramerate
    mutable Guarded<QString> m_displayName; // empty: $DISPLAY

    // the owner adds and ends pauses; the queue closes their gaps
    QZPauseTimeline m_pauses;

    // the sources of the current run: made at start, stopped at stop
    std::mutex m_sourcesMutex; // start and stop of the sources never overlap
    std::unique_ptr<Sources> m_sources;
    std::atomic<quint64> m_runId { 0 };
    std::atomic<bool> m_stopRequested { false };

    std::unique_ptr<SerialQueue> mCaptureQueue; // made at the first start, kept for life

    // On videoRecord.queue only.
    quint64 m_queueRunId = 0;
    bool mIsBeginRecording = false;
    bool m_runEnded = false; // stopped or failed: later buffers are dropped
    bool m_runFailed = false; // a failed run never sends a finish report
    std::deque<QZSampleBuffer> m_heldVideo; // after a resume, waiting for the sound's gap
    qint64 m_audioBuffersArrived = 0;
    QZSoundStandIn m_soundStandIn; // silence once the sound source went away
    QSize m_videoSize; // as the writer is made: region times scale, truncated
    // the frame the writer took last, and when (on the file's time line)
    std::shared_ptr<const QZVideoFrame> m_lastEncodedFrame;
    qint64 m_lastEncodedUs = 0;
    std::deque<QZSampleBuffer> m_pictureWindow; // the latest pictures, retimed, not yet decided
    std::atomic<int> m_maxQueuedVideoFramesForTesting { 0 }; // 0: the writer's own
    std::atomic<bool> m_skipsUnchanged { true };

    // read from any thread
    mutable Guarded<std::shared_ptr<QZAVVideoWritter>> mAVVideoWritter;
    std::atomic<qint64> presentationTimeStamp { 0 }; // end of the last buffer handled, retimed
    std::atomic<qint64> m_startTimeUs { 0 }; // the writer's start time, kept after the stop
    std::atomic<qint64> m_firstSampleTimeUs { 0 };
    std::atomic<qint64> m_capturedFrames { 0 };
    std::atomic<qint64> m_unchangedFrames { 0 };
    std::atomic<qint64> m_droppedFrames { 0 }; // by the queue's bound and while waiting for sound
    std::atomic<qint64> m_pacerSkippedFrames { 0 };
    std::atomic<qint64> m_writterDroppedFrames { 0 };
    Guarded<std::vector<float>> m_audioLevels; // of the last sound buffer
};
