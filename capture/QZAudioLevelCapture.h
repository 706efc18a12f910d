#pragma once

#include "libs/CorvellAudioPlugIn/AudioCaptureDevice.h"
#include "platform/DispatchQueue.h"
#include "platform/Guarded.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class PulseAudioCapture;
struct PulseAudioBuffer;

// The input level meter of one sound device: records the device (32-bit float, its own rate
// and channels) and reports a level from 0 to 100 from the first buffer and every sixth one
// after it. Configured from the main thread; every method is thread-safe, and opening a device
// waits on the sound server at most about two seconds. Levels are reported on the serial queue
// "queue.audioLevelCapture.outputQueue"; the receiver hops to the main queue before touching a
// view. A device that goes away stops the meter with a line in the system log.
class QZAudioLevelCapture
{
public:
    inline static const QString kOutputQueueLabel
        = QStringLiteral("queue.audioLevelCapture.outputQueue");
    // The start sets the buffer counter here, so that the very first buffer yields a level;
    // below it a buffer only counts.
    static constexpr quint64 kUpdateLevelInterval = 5;

    // The level (0 to 100) and the device it was measured on.
    using LevelBlock = std::function<void(float level, const AudioCaptureDevice &device)>;

    QZAudioLevelCapture();
    ~QZAudioLevelCapture(); // stops; no level is reported after it returns
    QZAudioLevelCapture(const QZAudioLevelCapture &) = delete;
    QZAudioLevelCapture &operator=(const QZAudioLevelCapture &) = delete;

    // Keeps the device and the block and starts measuring; false (with a log line) when there
    // is no device or it cannot be recorded: the meter then has no session and reports nothing.
    bool startAudioLevelWithDevice_withBlock(
        const std::optional<AudioCaptureDevice> &device, LevelBlock block);
    // Moves the meter to another device and runs it again. When that device cannot be recorded
    // the meter stays stopped and keeps its previous device. The buffer counter goes on.
    void updateDevice(const std::optional<AudioCaptureDevice> &device);
    // Stops measuring; block, device and session stay, so that updateDevice runs it again.
    void stop();
    // A new session in place of the previous one, without input; always true.
    bool initCaptureSession();

    bool isRunning() const;
    // The device the levels are reported with; none before a start.
    std::optional<AudioCaptureDevice> captureDevice() const;

    // The level of the samples: data read as length / 4 floats (whatever the device's format),
    // m the mean of their squares, d = 10 log10(m) (their RMS in dBFS); 0 for silence (and
    // for data that is no number), otherwise 100 - |d| raised to 0. So +/-1.0 reads 100,
    // +/-0.1 reads 80, and sound louder than full scale reads lower again.
    static float getVolumeFromAudioData(const QByteArray &data);
    // The same over every sample of a buffer, all channels together.
    static float getVolumeFromAudioSampleBuffer(const PulseAudioBuffer &sampleBuffer);

    // One buffer of the stream (its own thread calls it; tests may too): the every-sixth-buffer
    // rule, then the level, reported on the output queue with the current device.
    void captureOutput_didOutputSampleBuffer_fromConnection(const PulseAudioBuffer &sampleBuffer);
    // Where the stream reports that it ended: logged, nothing else.
    void notificationCaptureSessionError(const QString &message);

    SerialQueue &captureOutputQueue() { return m_captureOutputQueue; }

private:
    // What the queue's tasks reach; outlives the meter when a task still holds it.
    struct Shared
    {
        Guarded<LevelBlock> captureBlock;
        Guarded<std::optional<AudioCaptureDevice>> captureDevice;
        // Reports carry the run they were measured in; a stop or a switch starts a new one,
        // so a level measured before never arrives after.
        std::atomic<quint64> run { 0 };
    };
    struct Session
    {
        bool exists = false;
        std::unique_ptr<PulseAudioCapture> input;
    };

    void handleBuffer(
        const PulseAudioBuffer &sampleBuffer, const AudioCaptureDevice &device, quint64 run);
    // The helpers below expect m_session locked.
    void initCaptureSessionLocked(Session &session);
    bool addInputLocked(
        Session &session, const std::optional<AudioCaptureDevice> &device, const char *where);

    const std::shared_ptr<Shared> m_shared;
    std::atomic<quint64> m_updateLevelIntervalCount { 0 };
    // Held while a stream opens (at most the server's timeout); never while calling out.
    mutable Guarded<Session> m_session;
    // Last, so destroyed first: a task still running finishes while every member is alive.
    SerialQueue m_captureOutputQueue;
};
