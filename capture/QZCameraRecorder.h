#pragma once

#include "capture/QZAVRecorder.h"
#include "capture/QZPauseTimeline.h"
#include "capture/QZSampleBuffer.h"
#include "capture/QZSoundStandIn.h"
#include "platform/CameraSource.h"
#include "platform/Guarded.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QUrl>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class PulseAudioCapture;
class QZAVVideoWritter;
class QZCameraPreviewLayer;
class SerialQueue;

// Records the webcam with the sound of one sound source into an MP4 file and feeds the live
// previews from the same camera session. One shared instance, from
// QZAVRecorderKit::getCameraRecorder; made with create(). A sound source that goes away during
// a recording is reported to the delegate, and the recording goes on with silence in its place.
//
// Threads: the owner's thread (the main thread) configures, switches the camera, starts and
// stops the session and the recordings; the thread "CameraCapture" reads the camera, converts
// each picture to I420, hands it mirrored to the previews on the main queue and, during a
// recording, to "CameraRecord.queue"; PulseAudio's thread hands the sound to that queue, which
// runs the per-buffer handler, owns the writer and the timing fields, and sends every report
// but the finish; the writer's worker sends the finish; a still is encoded on the global
// queue. Every public method is thread-safe.
class QZCameraRecorder : public QZAVRecorder
{
public:
    // The answer of a still: PNG data, or empty (none) when no picture came.
    using CameraScreenshotBlock = std::function<void(const QByteArray &pngData)>;

    // Pictures on their way to CameraRecord.queue; a report handled there may hold the queue.
    // A quarter of a second at 30 fps is absorbed; beyond that pictures are dropped and
    // counted instead of piling up (1.4 MB each at 720p).
    static constexpr int kMaxPendingVideoFrames = 8;
    // How long the capture thread waits for a picture before it looks again whether it should
    // stop; a camera starting up may take a second or two to deliver its first.
    static constexpr int kFrameWaitMs = 500;

    // The recorder with a session on the default camera, not yet running; nullptr when there
    // is no camera or it does not open.
    static std::shared_ptr<QZCameraRecorder> create();
    QZCameraRecorder(); // create() opens the camera
    // Stops the session; a writer still writing finishes its file by itself, without a report.
    ~QZCameraRecorder() override;

    // Opens the default camera as the session's input (the preset is High); false when there
    // is none or it does not open. The error is never written.
    bool initCaptureSession(PlatformError *error = nullptr) override;

    // Every usable camera: the V4L2 devices in the order of their numbers, then the test
    // pattern when STILLCAST_TEST_CAMERA=1. Empty, quietly, on a machine without any.
    static QList<CameraCaptureDevice> cameraDevices();
    // The first of cameraDevices().
    static std::optional<CameraCaptureDevice> defaultCameraDevice();
    static std::optional<CameraCaptureDevice> deviceWithUniqueID(const QString &uniqueID);

    // Switches the session's camera; nothing when the current one has the same name. None
    // leaves the session without a camera. A running session keeps running (on the new camera).
    void setCameraDevice(const std::optional<CameraCaptureDevice> &device);
    std::optional<CameraCaptureDevice> currentCameraDevice() const;

    // The single sound input, kept and answered; what is recorded is the list below.
    void setAudioDevice(const std::optional<AudioCaptureDevice> &device);
    std::optional<AudioCaptureDevice> currentAudioDevice() const;
    // Forwards to setCaptureAudioDevices.
    void setInputAudioDevices(const std::optional<QList<AudioCaptureDevice>> &devices) override;
    std::optional<QList<AudioCaptureDevice>> inputAudioDevices() const override;
    // None: recordings without sound. A list: with the sound of its first source (one track,
    // one source). During a recording the source is replaced at once.
    void setCaptureAudioDevices(const std::optional<QList<AudioCaptureDevice>> &devices);

    // A new preview on the session, held weakly by the recorder (see QZCameraPreviewLayer):
    // mirrored for the user's own view, not for a picture that lies on a recorded screen.
    std::shared_ptr<QZCameraPreviewLayer> getVideoPreviewLayerWithCameraRect(
        const QRectF &rect, bool mirrored = true);

    // A session preset: "AVCaptureSessionPresetHigh" (the largest size up to 1920 x 1080),
    // "...Medium" (up to 640 x 480), "...Low" (up to 320 x 240), each the smallest size when
    // none is that small, or a fixed size "AVCaptureSessionPreset1280x720" and the like, which
    // the camera must offer. An unsupported preset changes nothing.
    void setOutputVideoQuality(const QString &preset) override;
    // The session's preset.
    QString outputVideoQuality() const override;
    // The camera format a preset picks from those offered: at the chosen size YUYV where it
    // comes at 25 fps or more, else MJPEG; none for an unsupported preset.
    static std::optional<CameraFormat> cameraFormatForPreset(
        const std::vector<CameraFormat> &formats, const QString &preset);

    // Attaches the recording to the session; frames are written only while the session runs.
    // False (logged) while a recording runs, without a session, or when the sound source does
    // not start. The error is never written.
    bool startRecording_error(const QUrl &outputFileURL, PlatformError *error = nullptr) override;
    // Detaches the recording; on CameraRecord.queue after the last buffer sends status 4 and has
    // the file finished (the finish report follows from the writer's thread). Nothing is
    // reported when no writer was made. A pending still is answered with none.
    void stopRecording() override;
    // stopRecording's second half; on CameraRecord.queue.
    void stopWriting();
    // What is captured from now on is left out of the file, which has no gap for it.
    void pauseRecording() override;
    void resumeRecording() override;
    bool isRecording() const override;
    double recordingDuration() const override; // seconds written, pauses left out
    qint64 firstSampleTimeUs() const override;
    // The size of the recording's first picture; empty until then.
    QSize cameraVideoSize() const;

    // The next picture written to the file, as PNG data (not mirrored), to the block on the
    // global queue. Ignored while an earlier still is being encoded.
    void getCameraScreenshot(CameraScreenshotBlock block);
    // Encodes the frame for the pending still, unless one is being encoded; on CameraRecord.queue.
    void asyncGetImageDataFromCMSampleBuffer(const QZSampleBuffer &sampleBuffer);

    // The per-buffer handler; on CameraRecord.queue only.
    void captureOutput_didOutputSampleBuffer_fromConnection(
        const QZSampleBuffer &sampleBuffer, bool isVideo);
    static QZSampleBuffer adjustTime_by(const QZSampleBuffer &sampleBuffer, qint64 offsetUs);

    // The camera streams (the previews and recordings get pictures) from start to stop.
    void startCaptureRuning() override;
    void stopCaptureRuning() override;

    // Pictures taken by the camera since the session last started (tests).
    qint64 capturedVideoFrameCount() const;
    // Tests: hands a buffer to the handler on CameraRecord.queue and waits until it was handled.
    void handleSampleBufferForTesting(const QZSampleBuffer &sampleBuffer, bool isVideo);

protected:
    std::vector<float> audioChannelAveragePowerLevels() override;

private:
    struct Session;

    bool startStreamingLocked();
    void stopStreamingLocked();
    void captureLoop(CameraSource *source, std::shared_ptr<std::atomic<int>> pending);
    void deliverPreview(const QZVideoFrame &frame);
    bool startSound();
    void stopSound();
    void postSampleBuffer(QZSampleBuffer sampleBuffer, bool isVideo, quint64 runId,
        std::shared_ptr<std::atomic<int>> pending = nullptr);
    void handleOnQueue(const QZSampleBuffer &sampleBuffer, bool isVideo, quint64 runId);
    void resetRunOnQueue(quint64 runId);
    void handleAudio(const QZSampleBuffer &sampleBuffer);
    void handleVideo(QZSampleBuffer sampleBuffer);
    void releaseHeldVideo();
    void createWritter(int audioChannels, int sampleRate);
    void writeSampleBuffer(const QZSampleBuffer &sampleBuffer, bool isVideo);
    void failRun(const QString &text);
    void failRun(const AVRecorderErrorInfo &info, const QString &why);
    void loseSound(const QString &message);
    void reportStatus(AVRecorderStatus status, const AVRecorderErrorInfo &info);
    void answerPendingStill();
    std::shared_ptr<QZAVVideoWritter> writter() const;

    // The camera session: its source, the capture thread and the preset; the owner's thread only.
    mutable std::mutex m_sessionMutex;
    std::unique_ptr<Session> m_session;
    std::atomic<qint64> m_capturedFrames { 0 };
    std::atomic<int> m_streamedFrameRate { 0 }; // what the camera delivers; the encoder's rate

    // previews, held weakly; one picture at a time on its way to the main queue
    Guarded<std::vector<std::weak_ptr<QZCameraPreviewLayer>>> m_previewLayers;
    std::shared_ptr<std::atomic<bool>> m_previewPending
        = std::make_shared<std::atomic<bool>>(false);

    // sound
    mutable Guarded<std::optional<AudioCaptureDevice>> mAudioDeviceInput;
    std::atomic<bool> mIsNoAudio { true };
    std::mutex m_soundMutex; // start and stop of the sound never overlap
    std::unique_ptr<PulseAudioCapture> m_sound;

    // the recording
    std::atomic<bool> mIsRecording { false };
    std::atomic<quint64> m_runId { 0 };
    QZPauseTimeline m_pauses; // the owner adds and ends pauses; the queue closes their gaps
    std::unique_ptr<SerialQueue> mCaptureQueue; // made at the first start, kept for life

    // the still
    Guarded<CameraScreenshotBlock> _cameraScreenshotBlock;
    std::atomic<bool> _isCameraScreenshoting { false };

    // On CameraRecord.queue only.
    quint64 m_queueRunId = 0;
    bool mIsBeginRecording = false;
    bool m_runEnded = false; // stopped or failed: later buffers are dropped
    bool m_runFailed = false; // a failed run sends no finish report
    bool m_writterMade = false; // this run made a writer: its stop reports status 4
    std::deque<QZSampleBuffer> m_heldVideo; // after a resume, waiting for the sound's gap
    QZSoundStandIn m_soundStandIn; // silence once the sound source went away

    // read from any thread
    mutable Guarded<QSize> m_cameraVideoSize;
    mutable Guarded<std::shared_ptr<QZAVVideoWritter>> mAVVideoWritter;
    std::atomic<qint64> presentationTimeStamp { 0 };
    std::atomic<qint64> m_startTimeUs { 0 };
    std::atomic<qint64> m_firstSampleTimeUs { 0 };
    Guarded<std::vector<float>> m_audioLevels;
};
