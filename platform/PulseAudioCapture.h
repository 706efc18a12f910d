#pragma once

#include "platform/PulseAudioHandles.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

struct pa_stream;

struct PaStreamDeleter
{
    pa_threaded_mainloop *mainloop = nullptr;
    void operator()(pa_stream *stream) const; // drops the callbacks, disconnects, unrefs
};
using PaStreamPtr = std::unique_ptr<pa_stream, PaStreamDeleter>;

struct PulseAudioSampleSpec
{
    int rate = 0; // frames per second
    int channels = 0;
    bool operator==(const PulseAudioSampleSpec &) const = default;
};

// One buffer of recorded sound: 32-bit float samples, channels interleaved. The samples are
// the sound server's memory, valid only during the callback.
struct PulseAudioBuffer
{
    const float *samples = nullptr;
    int frameCount = 0;
    int rate = 0;
    int channels = 0;
    // MonotonicClock time at which the buffer's first sample was heard at the source, so that
    // sound and picture share one clock.
    qint64 ptsUs = 0;
};

// The time line of one stream's buffers. A buffer's time comes from the count of frames before
// it, anchored to MonotonicClock at the first buffer by the time its first sample was heard
// (the time it was read minus the stream's latency). The source's own clock runs slightly fast
// or slow against the monotonic one (tens of parts per million on a good card, tenths of a
// percent on a poor one), so each buffer also measures when it was heard: a line through those
// measurements over the last half minute (medians of half seconds, so scheduling jitter does not
// move it) gives the source's real rate, at which the count then runs. What is left (the start,
// a change of rate) is slewed: when the smoothed difference passes a few ms, the anchor moves by
// at most half a percent of each buffer's length until it is back. The gaps between buffers
// thus still match their lengths at the real rate to a fraction of a millisecond, and an hour
// of recording stays on the picture's clock. A new stream of the same source (a split part, the
// next run) starts at the rate last measured for it. Sound lost in the server (a jump of more than
// a tenth of a second) is followed at once. Not thread-safe: one stream's thread uses it.
class PulseAudioTimeline
{
public:
    // rateError: where the measured rate starts (see rateError()), as last measured.
    explicit PulseAudioTimeline(int rate, double rateError = 0);

    // The time of the first sample of a buffer of `frames` read at nowUs; latencyUs: how long
    // before nowUs that sample was recorded, nullopt when the stream cannot tell yet.
    qint64 stamp(int frames, qint64 nowUs, std::optional<qint64> latencyUs);
    // Frames that passed without sound (a hole in the stream): they keep their time.
    void skip(qint64 frames);

    int corrections() const { return m_corrections; } // slews begun, jumps, rates taken
    // How much faster (above 0) or slower the count runs than the nominal rate says, as measured.
    double rateError() const { return m_rateError; }
    // Whether rateError() comes from this stream's own measurements.
    bool rateMeasured() const { return m_rateMeasured; }

private:
    void measureRate(double heardUs);
    struct RateBin
    {
        double countedUs; // the middle of the half second, nominal time since the anchor
        double offsetUs; // the median of heard minus counted time in it
    };

    const double m_rate;
    bool m_anchored = false;
    qint64 m_anchorUs = 0; // time of frame 0
    qint64 m_frames = 0; // frames since the anchor, holes included
    double m_correctionUs = 0; // the slew applied so far
    double m_driftUs = 0; // heard minus counted time, smoothed
    bool m_slewing = false;
    qint64 m_lastPtsUs = -1;
    int m_corrections = 0;
    double m_rateError = 0; // the count's time is stretched by 1 + this
    bool m_rateMeasured = false;
    double m_countedUs = 0; // the count's time at the measured rates, up to m_countedFrames
    qint64 m_countedFrames = 0;
    std::deque<RateBin> m_rateBins;
    std::vector<double> m_bin; // the measurements of the half second being filled
    double m_binStartUs = 0;
};

// Records one PulseAudio source (a microphone, or the monitor of a sink for system sound) over
// its own connection and threaded main loop, stamping its buffers on a PulseAudioTimeline.
// start(), stop() and the destructor belong to one owner thread, never to the callbacks. Both
// callbacks run on the sound server's thread with its lock held: they must return quickly and
// must not call start() or stop(), nor wait for a thread that may.
//
// A pause is the recorder's business: the stream keeps running, so its time line stays unbroken.
class PulseAudioCapture
{
public:
    // A server on this machine answers in a few milliseconds; two seconds cover a busy one
    // without letting a hung server hold the caller for long.
    static constexpr std::chrono::milliseconds kDefaultTimeout { 2000 };
    // About 20 ms per buffer: short enough for the picture to find its sound at once, long
    // enough that the server's thread wakes only 50 times a second.
    static constexpr std::chrono::milliseconds kDefaultFragment { 20 };

    using BufferCallback = std::function<void(const PulseAudioBuffer &buffer)>;
    using ErrorCallback = std::function<void(const QString &message)>;

    // sourceName: the server's name of the source ("stillcast_sink.monitor"). rate and channels:
    // what to deliver, 0 for the source's own, so that nothing is resampled unless asked.
    // server: a PulseAudio server address, or empty for the usual lookup (PULSE_SERVER, ...).
    explicit PulseAudioCapture(const QString &sourceName, int rate = 0, int channels = 0,
        const QString &server = QString());
    ~PulseAudioCapture(); // stops
    PulseAudioCapture(const PulseAudioCapture &) = delete;
    PulseAudioCapture &operator=(const PulseAudioCapture &) = delete;

    // Set before start().
    void setBufferCallback(BufferCallback callback);
    // Called once for a run, when the source goes away or the server connection is lost.
    void setErrorCallback(ErrorCallback callback);

    // Connects, looks the source up and starts recording; false with errorText() when the
    // server cannot be reached, the source does not exist or the stream does not start.
    bool start(std::chrono::milliseconds timeout = kDefaultTimeout);
    // No callback runs after this returns. Does nothing when not started.
    void stop();
    bool isRunning() const;

    QString sourceName() const { return m_sourceName; }
    // The source's own rate and channels; nullopt until a start has found the source.
    std::optional<PulseAudioSampleSpec> sourceSpec() const;
    // What the buffers carry; nullopt before a successful start.
    std::optional<PulseAudioSampleSpec> streamSpec() const;
    QString errorText() const;
    // The stream latency at the last buffer, in microseconds.
    qint64 latencyUs() const;
    // How many times the anchor was moved to follow the source's clock.
    int clockCorrections() const;

    // Used by the libpulse callbacks in the source file.
    void onContextState();
    void onStreamState();
    void onStreamRead(size_t bytes);
    void onStreamOverflow();

private:
    // The helpers below expect the main loop locked.
    void releaseLocked();
    void reportLocked(const QString &message);
    bool failStartLocked(const QString &message);
    void deliverLocked(const float *samples, int frames);

    const QString m_sourceName;
    const int m_requestedRate;
    const int m_requestedChannels;
    const QByteArray m_server;
    // Built in this order, released in reverse: the stream before its context, both before the
    // loop that serves them.
    PaThreadedMainloopPtr m_mainloop;
    // Below: touched only with the main loop locked.
    PaContextPtr m_context;
    PaStreamPtr m_stream;
    BufferCallback m_onBuffer;
    ErrorCallback m_onError;
    bool m_running = false;
    bool m_errorReported = false;
    std::optional<PulseAudioSampleSpec> m_sourceSpec;
    std::optional<PulseAudioSampleSpec> m_streamSpec;
    std::vector<uint8_t> m_partial; // a frame split across two reads, rare
    std::optional<PulseAudioTimeline> m_timeline; // made at start, for the stream's rate
    double m_loggedRateError = 0; // the timeline's rate, as last said in the log
    qint64 m_latencyUs = 0; // at the last buffer
    bool m_timingRequested = false; // a timing update was asked for at the first sound
    QString m_errorText;
};
