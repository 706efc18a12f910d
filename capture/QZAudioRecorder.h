#pragma once

#include "capture/QZAVRecorder.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class PulseAudioCapture;
class SerialQueue;

// Records the sound of one or more sound sources into an M4A file: AAC at 44100 Hz in two
// channels, whatever the sources give (the sound server converts each stream), the sources
// summed on one time line. Configured, started, paused and stopped from the owner's thread; every
// method is thread-safe. Sound arrives on the sound server's threads and is mixed, encoded and
// written on the recorder's queue "audioRecord.queue", which also sends every report. Made with
// create(): reports and the level timer need a shared recorder.
//
// The file's zero is its first sample, heard at firstSampleTimeUs() on MonotonicClock; that is
// what lines a microphone side file up with the video of the same run. A pause drops what is
// heard until the resume, and the sound after it continues the file with no gap.
class QZAudioRecorder : public QZAVRecorder
{
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannelCount = 2;
    static constexpr qint64 kAudioQualityHigh = 96; // AVAudioQualityHigh
    static constexpr qint32 kAudioFormatMPEG4AAC = 1633772320; // 'aac '

    // init: a recorder with its capture session; none when the session cannot be made.
    static std::shared_ptr<QZAudioRecorder> create();
    QZAudioRecorder();
    // Finishes a file still being written (without reports) and never waits for it.
    ~QZAudioRecorder() override;

    bool initCaptureSession(PlatformError *error = nullptr) override;

    void setAudioBitRate(qint32 bitsPerSecond); // 0: the quality applies instead
    void setAudioQuality(qint64 quality);
    // The settings written by the starts so far (AVFormatIDKey, AVSampleRateKey, ...). Kept
    // between starts, so a key written once stays.
    QVariantMap audioSettings() const;

    // Adds an input for each device beside those held (one already held is not added twice)
    // and drops the kept input; none or an empty list changes nothing. Inputs apply from the
    // next start.
    void setInputAudioDevices(const std::optional<QList<AudioCaptureDevice>> &devices) override;
    // Every input held: the added ones, then the kept one; none while there is none.
    std::optional<QList<AudioCaptureDevice>> inputAudioDevices() const override;
    // The one kept input: replaced unless the device has the kept one's localized name; none
    // removes it.
    void setAudioDevice(const std::optional<AudioCaptureDevice> &device);
    std::optional<AudioCaptureDevice> currentAudioDevice() const;

    // Starts a run into the file at the URL. False when the URL is not a local file, a run is
    // on, there is no input, or no input could be opened (each waits on the sound server at
    // most about two seconds). A file already at the path is replaced once sound arrives; a
    // run that never hears any leaves no file. The error is never written.
    bool startRecording_error(const QUrl &outputFileURL, PlatformError *error = nullptr) override;
    // Ends the run: the file is finished on the queue, and is complete when this returns (it
    // waits at most about two seconds); the queue then sends status 4 and the finish report.
    // Also switches the level timer off and stops the capture session.
    void stopRecording() override;
    void pauseRecording() override;
    void resumeRecording() override;
    bool isPaused() const override;
    // From the start until the stop, or until the run ended by itself (a source went away, the
    // disk filled up).
    bool isRecording() const override;
    double recordingDuration() const override; // whole seconds of sound in the last run's file
    qint64 recordedFileSize() const override; // 0 until the last run's file holds sound

    // MonotonicClock time, in microseconds, at which the first sample of the last run's file
    // was heard; 0 until the file holds sound.
    qint64 firstSampleTimeUs() const override;

    struct Run;

protected:
    // Every input's channels, as last heard, while a run is on.
    std::vector<float> audioChannelAveragePowerLevels() override;

private:
    struct Inputs
    {
        QList<AudioCaptureDevice> added;
        std::optional<AudioCaptureDevice> kept;
    };
    struct AudioSettings
    {
        QVariantMap dictionary; // made at the first start
        qint32 bitRate = 0;
        qint64 quality = kAudioQualityHigh;
    };
    // The current (or last) run and the captures feeding it; the captures are started and
    // stopped on the owner's thread, never under this lock.
    struct Slot
    {
        std::shared_ptr<Run> run;
        std::vector<std::unique_ptr<PulseAudioCapture>> captures;
    };

    qint32 writeAudioSettings(); // answers the bit rate for the encoder (0: its own)
    std::shared_ptr<Run> currentRun() const;

    mutable Guarded<Inputs> m_inputs;
    mutable Guarded<AudioSettings> m_audioSettings;
    std::shared_ptr<SerialQueue> m_queue;
    mutable Guarded<Slot> m_slot;
};
