#pragma once

#include "platform/PulseAudioHandles.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <memory>

struct pa_stream;

struct PaPlaybackStreamDeleter
{
    pa_threaded_mainloop *mainloop = nullptr;
    void operator()(pa_stream *stream) const; // drops the callbacks, disconnects, unrefs
};
using PaPlaybackStreamPtr = std::unique_ptr<pa_stream, PaPlaybackStreamDeleter>;

// Plays 32-bit float sound, channels interleaved, into a sink over its own connection and
// threaded main loop. start, write, drain and stop belong to one thread (a player's worker);
// playedUs, interrupt and the getters are thread-safe. Every wait ends at its timeout, when the
// stream is lost, or at once after interrupt(), so a worker blocked here can always be woken.
class PulseAudioPlayback
{
public:
    // A server on this machine answers in a few milliseconds; two seconds cover a busy one
    // without letting a hung server hold its caller for long.
    static constexpr std::chrono::milliseconds kDefaultTimeout { 2000 };
    // Sound queued in the server ahead of what is heard. A pause or a seek throws it away, so
    // more would only delay them; much less and a busy machine hears gaps.
    static constexpr std::chrono::milliseconds kQueuedSound { 200 };

    // sinkName: the server's name of a sink, or empty for the default output (a stream to it
    // follows the desktop when the user switches speakers). server: as for PulseAudioCapture.
    explicit PulseAudioPlayback(
        const QString &sinkName = QString(), const QString &server = QString());
    ~PulseAudioPlayback(); // stops without draining
    PulseAudioPlayback(const PulseAudioPlayback &) = delete;
    PulseAudioPlayback &operator=(const PulseAudioPlayback &) = delete;

    // Connects and opens a playback stream of `channels` at `rate` (1 or 2 channels map to mono
    // and front left/right); false with errorText() when the server, the sink or the stream
    // fails, or when interrupted. A running stream is closed first.
    bool start(int rate, int channels, std::chrono::milliseconds timeout = kDefaultTimeout);
    // Queues every frame, waiting for room as the server plays; false when interrupted, when the
    // stream is lost, or when the server takes nothing for `timeout` (errorText() says which).
    bool write(
        const float *samples, int frames, std::chrono::milliseconds timeout = kDefaultTimeout);
    // Waits until everything written has been heard; false as for write.
    bool drain(std::chrono::milliseconds timeout);
    // Closes the stream at once; what was queued is not heard.
    void stop();
    bool isRunning() const;

    // How much of the stream has been heard, in microseconds since start; 0 without a stream.
    qint64 playedUs() const;
    // How much was written since start, in microseconds.
    qint64 writtenUs() const;

    // Wakes a wait in start, write or drain, which answers false; stays set until
    // resetInterrupt, so that an interrupt just before a wait is not lost.
    void interrupt();
    void resetInterrupt();
    bool isInterrupted() const;

    QString errorText() const;

    // Used by the libpulse callbacks in the source file.
    void onStateChanged();
    void signalWaiters();

private:
    // The helpers below expect the main loop locked.
    void releaseLocked();
    bool failLocked(const char *where, const QString &message);
    bool streamFailedLocked() const;

    const QByteArray m_sinkName;
    const QByteArray m_server;
    PaThreadedMainloopPtr m_mainloop;
    // Below: touched only with the main loop locked.
    PaContextPtr m_context;
    PaPlaybackStreamPtr m_stream;
    bool m_interrupted = false;
    bool m_lost = false; // the stream or its connection failed after start
    qint64 m_writtenFrames = 0;
    int m_rate = 0;
    QString m_errorText;
};
