#pragma once

#include "capture/QZAVRecorder.h"
#include "capture/QZSystemAudioDataCapture.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class Mp4Encoder;
class PulseAudioCapture;
class SerialQueue;

// Records two sources into one M4A file, each on a sound track of its own (AAC, 128 kbit/s, the
// receiver's 44100 Hz stereo): system sound from the driver's stream (QZSystemAudioDataCapture,
// listening from construction until clear()) as the first track, the microphone as the second.
// Configured, started, paused and stopped from the owner's thread; every method is
// thread-safe. System sound is written on the receiver's send thread, the microphone on
// "queue.audio.inputCapture"; the writer is used by one of them at a time. Made with create().
//
// The file begins at the start time: the first microphone buffer's time, or at once without a
// microphone. A pause drops what is heard until the resume, and each track continues after it
// with no gap.
class QZAudioRecorder2 : public QZAVRecorder, public QZSystemAudioDataCaptureDelegate
{
public:
    static constexpr qint32 kAudioFormatMPEG4AAC = 1633772320; // 'aac '
    static constexpr qint32 kEncoderBitRate = 128000;

    // init: a recorder whose receiver listens for the driver at once, with itself as delegate.
    static std::shared_ptr<QZAudioRecorder2> create();
    QZAudioRecorder2();
    // Finishes a file still being written (without reports) and closes the receiver.
    ~QZAudioRecorder2() override;

    void setInputDevice(const std::optional<AudioCaptureDevice> &device); // none: system alone
    std::optional<AudioCaptureDevice> inputDevice() const;
    void setIsRecordSystem(bool recordSystem);
    bool isRecordSystem() const;
    // Only stores the flag: prepareToRecord starts the level timer.
    void setIsShowAudioLevel(bool show) override;
    bool isShowAudioLevel() const override;
    std::shared_ptr<QZSystemAudioDataCapture> sysAudioDataCapture() const;
    void setSysAudioDataCapture(std::shared_ptr<QZSystemAudioDataCapture> capture);

    // Invalid start time, levels 0, and the level timer when asked for.
    void prepareToRecord();
    // Starts a run into the file (replaced once the first buffer is written). Answers whether
    // the writer could be made; the run is on either way and reports its start. The error is
    // never written.
    bool startRecording_error(const QUrl &outputFileURL, PlatformError *error = nullptr) override;
    void pauseRecording() override;
    void resumeRecording() override;
    // Ends the run; the file is finished on "queue.audio.inputCapture" and the finish report
    // follows on the main queue. A run that wrote nothing sends none.
    void stopRecording() override;
    bool isRecording() const override;
    double recordingDuration() const override; // whole seconds written on the duration track
    qint64 recordedFileSize() const override;
    qint64 firstSampleTimeUs() const override; // the start time once written; 0 before
    // Microseconds on MonotonicClock (0 without a microphone), or none: not valid yet.
    void setStartTime(std::optional<qint64> startTimeUs);
    std::optional<qint64> startTime() const;
    // Closes the receiver: the driver's port is free for the next recorder.
    void clear();

    // One microphone buffer (on "queue.audio.inputCapture").
    void captureOutput_didOutputSampleBuffer(const QZSampleBuffer &buffer);
    void SysAudioDataCapture_didOutputSampleBuffer(
        QZSystemAudioDataCapture *capture, const QZSampleBuffer &buffer) override;
    // The level tick: the louder of the two last levels / 100 (0 when both are 0), then both
    // are reset.
    void updateAudioLevelTimer() override;

    // 100 - |10 log10(mean square)| of the float samples; 0 for silence; may be negative.
    static float getVolumeFromAudioData(const QByteArray &data);
    static float getVolumeFromAudioSampleBuffer(const QZSampleBuffer &buffer);

    using MixCompletion = std::function<void(bool success, const QString &path)>;
    // Mixes every sound track of the files into one, over the first file's length, in the
    // first file's place; the other files are removed. Fewer than two paths: (true, the first
    // or an empty path) at once. Otherwise the work runs on the global queue and calls back
    // there; on failure (false, the first path) and every file stays.
    static void mixAudioTrackWithMultipleAudioFiles_block(
        const QStringList &paths, MixCompletion block);
    // The sound tracks of one file mixed into one, in its place; a file of one sound track or
    // none calls back (true, path) at once.
    static void mixAudioTrackWithAudioFile_block(const QString &path, MixCompletion block);

    struct Run;

private:
    enum class Source { System, Microphone };
    bool initWriterWithOuputFilePath(Run &run);
    void writeAudioSampleBuffer_withWriterInput(const QZSampleBuffer &buffer, Source source);
    void postLog(const QString &text) const;
    std::shared_ptr<Run> currentRun() const;

    struct Config
    {
        std::optional<AudioCaptureDevice> inputDevice;
        bool recordSystem = true;
        bool showAudioLevel = false;
        std::optional<qint64> startTimeUs;
    };
    mutable Guarded<Config> m_config;
    std::shared_ptr<SerialQueue> m_inputQueue; // "queue.audio.inputCapture"
    mutable Guarded<std::shared_ptr<QZSystemAudioDataCapture>> m_sysAudioDataCapture;
    mutable Guarded<std::shared_ptr<Run>> m_run;
    std::unique_ptr<PulseAudioCapture> m_microphone; // the owner's thread only
    std::atomic<float> m_curSysAudioVolume { 0 };
    std::atomic<float> m_curInputAudioVolume { 0 };
};
