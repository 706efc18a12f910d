#pragma once

#include "capture/QZAudioWaveCaptureDelegate.h"
#include "libs/CorvellAudioPlugIn/AudioCaptureDevice.h"
#include "platform/DispatchQueue.h"
#include "platform/Guarded.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>

class PulseAudioCapture;
struct PulseAudioBuffer;

// The sound source of the live wave displays: records the first of its devices that the sound
// server can open and hands each buffer, copied into a QZAudioFloatBuffer, to its delegate.
// (The system's session takes one input per device but hands on only the first one's buffers,
// so the others are not recorded at all.) The stream carries the device's own rate and channel
// count in 32-bit float, described by each buffer's ASBD.
//
// Configured from the main thread; every method is thread-safe. Opening a device waits on the
// sound server at most about two seconds. Buffers are handled, and the delegate called, one at
// a time on the serial queue "queue.session.audioDataCapture". A device that goes away ends
// the capture with a line in the system log; the next startRuning or device change opens the
// devices again.
class QZAuidoWaveCapture
{
public:
    inline static const QString kCaptureQueueLabel
        = QStringLiteral("queue.session.audioDataCapture");
    // A first sample below this (or one that is not a finite number) drops the whole buffer:
    // near-silence is not drawn. The comparison is signed, so a buffer that starts below zero
    // is dropped too, as on the system.
    static constexpr double kMinimumFirstSample = 0.002;
    // Buffers waiting for the queue: one second of the server's 20 ms buffers. A delegate that
    // falls further behind loses buffers instead of memory.
    static constexpr int kMaxPendingBuffers = 50;

    QZAuidoWaveCapture(); // init: outputNumPoint 3, waveMaxHeight 100, then initCaptureSession
    ~QZAuidoWaveCapture(); // stops; no delegate call starts after it returns
    QZAuidoWaveCapture(const QZAuidoWaveCapture &) = delete;
    QZAuidoWaveCapture &operator=(const QZAuidoWaveCapture &) = delete;

    // A new session in place of the current one: not running, no inputs.
    void initCaptureSession();
    // Replaces the session's inputs; while running, the first device that opens is recorded
    // from now on (one that does not open is left out with a log line). The remembered
    // connection changes with it, so buffers of the previous device never reach the delegate.
    void setCaptureAudioDevices(const QList<AudioCaptureDevice> &devices);
    QList<AudioCaptureDevice> captureAudioDevices() const;
    // Start or stop the session (spelled so). Running without inputs delivers nothing.
    void startRuning();
    void stopRuning();
    bool isRunning() const;

    // The connection whose buffers reach the delegate: a number of the stream recording the
    // first device that opened, 0 while none records.
    quint64 audioConnection() const;

    // One buffer of a stream (the stream's own thread calls it; tests may too): ignored unless
    // it comes from the remembered connection and holds samples; otherwise copied into a new
    // QZAudioFloatBuffer and handed on, on the capture queue, when its first sample passes
    // kMinimumFirstSample.
    void captureOutput_didOutputSampleBuffer_fromConnection(
        const PulseAudioBuffer &sampleBuffer, quint64 connection);

    // Held weakly: a delegate that is gone gets nothing.
    void setDelegate(std::weak_ptr<QZAudioWaveCaptureDelegate> delegate);
    std::shared_ptr<QZAudioWaveCaptureDelegate> delegate() const;

    // Stored only; nothing reads them.
    void setOutputNumPoint(qint32 value) { m_outputNumPoint = value; }
    qint32 outputNumPoint() const { return m_outputNumPoint; }
    void setWaveMaxHeight(qint32 value) { m_waveMaxHeight = value; }
    qint32 waveMaxHeight() const { return m_waveMaxHeight; }

    SerialQueue &captureQueue() { return m_captureQueue; }

private:
    // What the queue's tasks reach; outlives the capture when a task still holds it.
    struct Shared
    {
        std::atomic<quint64> audioConnection { 0 };
        std::atomic<int> pendingBuffers { 0 };
        std::atomic<bool> backlogReported { false };
        Guarded<std::weak_ptr<QZAudioWaveCaptureDelegate>> delegate;
        Guarded<QZAuidoWaveCapture *> owner { nullptr };
    };
    struct Session
    {
        bool running = false;
        QList<AudioCaptureDevice> inputs;
        std::unique_ptr<PulseAudioCapture> stream; // the first input that opened
    };

    static void handleOnQueue(const std::shared_ptr<Shared> &shared,
        const std::shared_ptr<QZAudioFloatBuffer> &copy, quint64 connection);
    // The helpers below expect m_session locked.
    void openLocked(Session &session);
    void closeLocked(Session &session);

    std::atomic<qint32> m_outputNumPoint { 3 };
    std::atomic<qint32> m_waveMaxHeight { 100 };
    const std::shared_ptr<Shared> m_shared;
    std::atomic<quint64> m_lastConnection { 0 };
    // Held while a stream opens (at most the server's timeout); never while calling out.
    mutable Guarded<Session> m_session;
    // Last, so destroyed first: a task still running finishes while every member is alive.
    SerialQueue m_captureQueue;
};
