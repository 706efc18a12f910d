#pragma once

#include "capture/AVRecorderDelegate.h"
#include "libs/CorvellAudioPlugIn/AudioCaptureDevice.h"
#include "platform/Guarded.h"
#include "platform/PlatformError.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QImage;
class QTimer;

// The base of every recorder. Configured, started, paused and stopped from the owner's thread;
// subclasses handle samples on their own capture queue; the level timer and its reports run on
// the main thread. Every method is thread-safe. Recorders are made with std::make_shared: the
// level timer reaches its recorder through a weak reference, so it never ticks on a recorder
// being destroyed.
//
// There is no capture session or movie file output here. A "capture session" is a flag pair
// (made, running) that subclasses attach their sources to by overriding startCaptureRuning and
// stopCaptureRuning; no recorder has a movie file output, so the base operations that would
// use one do nothing (start answers NO, isRecording NO, duration 0, no level channels).
class QZAVRecorder : public std::enable_shared_from_this<QZAVRecorder>
{
public:
    // Average video bit rate while none was set: bits per second.
    static constexpr qint32 kDefaultOutputBitRate = 8000000;
    // What outputVideoQuality answers where the recorder keeps no preset.
    inline static const QString kDefaultVideoQuality = QStringLiteral("AVCaptureSessionPresetHigh");

    QZAVRecorder();
    virtual ~QZAVRecorder();
    QZAVRecorder(const QZAVRecorder &) = delete;
    QZAVRecorder &operator=(const QZAVRecorder &) = delete;

    // Makes a new capture session in place of any previous one (released, not stopped). There
    // are no presets to choose from here; always answers true. The error is never written.
    virtual bool initCaptureSession(PlatformError *error = nullptr);
    // Base: answers false and does nothing else. The error is never written.
    virtual bool startRecording_error(const QUrl &outputFileURL, PlatformError *error = nullptr);
    virtual void stopRecording(); // base: nothing to stop
    virtual void pauseRecording(); // base: acts only while a file output records (never)
    virtual void resumeRecording();
    virtual bool isRecording() const; // base: false
    virtual bool isPaused() const;
    virtual double recordingDuration() const; // seconds; base: 0
    // Size of the file at outputFileURL; 0 while no file is there.
    virtual qint64 recordedFileSize() const;
    // MonotonicClock time of the sample at the start of the file (its zero), so that two files
    // recorded side by side can be lined up; 0 until that sample is written. Base: 0.
    virtual qint64 firstSampleTimeUs() const;

    // Start and stop the capture session when one exists (spelled so). Subclasses start and stop
    // their sources here and call the base; they stop them in their own destructors too, which
    // the base's destructor cannot reach.
    virtual void startCaptureRuning();
    virtual void stopCaptureRuning();
    bool isCaptureSessionRunning() const;

    // Starts (true) or stops the 0.1 s level timer; the work runs on the main queue, so the
    // getter reflects a change once the main thread has run it.
    virtual void setIsShowAudioLevel(bool show);
    virtual bool isShowAudioLevel() const;
    // One level tick, on the main thread: the level of audioChannelAveragePowerLevels() sent
    // through capture_updateAudioLevel. No report when there are no channels.
    virtual void updateAudioLevelTimer();

    // No list (nullopt) means a run without sound; an empty list still means a run with sound.
    virtual void setInputAudioDevices(const std::optional<QList<AudioCaptureDevice>> &devices);
    virtual std::optional<QList<AudioCaptureDevice>> inputAudioDevices() const; // base: none
    virtual void setCapturesCursor(bool capturesCursor); // base: nothing
    virtual bool capturesCursor() const; // base: false
    virtual void setOutputVideoQuality(const QString &preset); // base: nothing
    virtual QString outputVideoQuality() const; // base: kDefaultVideoQuality

    // The "AVVideoCodecKey" entry of the video settings.
    void setVideoEncodeName(const QString &codecName);
    QString videoEncodeName() const;
    // Every sound source of the sound server (waits on it at most about two seconds).
    QList<AudioCaptureDevice> audioDevices() const;

    void setOutputFrameRate(qint32 framesPerSecond);
    qint32 outputFrameRate() const;
    // Bits per second. While the stored value is 0, a read stores and answers the default.
    void setOutputBitRate(qint32 bitsPerSecond);
    qint32 outputBitRate() const;
    // Held weakly: the recorder never keeps its owner alive, and a report to a delegate that is
    // gone is dropped.
    void setDelegate(std::weak_ptr<AVRecorderDelegate> delegate);
    std::shared_ptr<AVRecorderDelegate> delegate() const;
    QUrl outputFileURL() const;

    // The level of a tick: 20 * 10^(0.05 * mean of the channels' decibels), the mean and its
    // product with 0.05 in single precision. None for no channels.
    static std::optional<float> audioLevelWithAveragePowerLevels(
        const std::vector<float> &decibels);

    // Level timers alive in the process (tests).
    static int levelTimerCountForTesting();

    using CompositionProgress = std::function<void(float progress)>;
    using CompositionCompleted = std::function<void(bool success, const QUrl &fileURL)>;
    // The post-recording sound mix (QZAVRecorderMix): mixes the sound files into the recording
    // and, when the result is as long as the recording, puts it in the recording's place and
    // removes the sound files. The watermark is ignored. A sound file's offset (microseconds,
    // one per file, 0 where missing) is when its first sample was heard after the recording's
    // first sample. Blocks until the mix has ended; progress and completion come on the mix's
    // own thread, the completion once: (true, the recording's URL) or (false, none), and the
    // call returns after it.
    static void addWatermark_andMixAudioFiles_toRecordFile_compositionProgress_compositionCompleted(
        const QImage &watermark, const QStringList &audioFiles, const QString &recordFile,
        CompositionProgress compositionProgress, CompositionCompleted compositionCompleted,
        const QList<qint64> &audioFileOffsetsUs = {});

protected:
    // Forwarded from a file output's callbacks to the delegate.
    virtual void captureOutput_didStartRecordingToOutputFileAtURL_fromConnections(
        const QUrl &outputFileURL);
    virtual void captureOutput_didFinishRecordingToOutputFileAtURL_fromConnections_error(
        const QUrl &outputFileURL, const PlatformError &error);

    // The decibels of every audio channel the level sums; called on the main thread, so a
    // subclass guards what its capture queue updates. Base: none (no file output).
    virtual std::vector<float> audioChannelAveragePowerLevels();

    void setOutputFileURL(const QUrl &url); // a copy, taken when a run starts
    void setPaused(bool paused);
    bool hasCaptureSession() const;

    // output settings for the video side, e.g. "AVVideoCodecKey"
    mutable Guarded<QVariantMap> mCaptureVideoSettings;
    // audio devices to capture; none means a run without sound
    mutable Guarded<std::optional<QList<AudioCaptureDevice>>> mCaptureAudioDevices;
    // whether the screen input draws the cursor (read through capturesCursor by subclasses)
    std::atomic<bool> bIsCaptureCursor { true };
    // the quality preset name; only the camera recorder keeps one
    mutable Guarded<QString> mVideoQuality;

private:
    void startLevelTimerOnMain();
    void stopLevelTimerOnMain();

    std::atomic<bool> m_hasCaptureSession { false };
    std::atomic<bool> m_captureSessionRunning { false };
    mutable Guarded<QUrl> mOuputFileURL;
    std::atomic<qint32> m_outputFrameRate { 30 };
    std::atomic<bool> bIsPaused { false };
    QTimer *mAudioLevelTimer = nullptr; // main thread only
    std::atomic<bool> m_levelTimerValid { false };
    mutable Guarded<std::weak_ptr<AVRecorderDelegate>> m_delegate;
    mutable std::atomic<qint32> m_outputBitRate { 0 };
};
