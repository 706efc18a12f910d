/*
 * Plays sound through a libpulse stream whose callbacks run on the loop's own thread while the
 * caller's thread sleeps in timed waits. start() connects a context and then a stream; write() and
 * drain() then wait on conditions that look again at m_interrupted and the stream's state. The
 * callbacks signal the loop, which makes a sleeping wait test its condition again. The loop's lock
 * guards the shared state, and a positive m_rate marks a start that ran to its end.
 */
#include "platform/PulseAudioPlayback.h"

#include "platform/PulseAudioWait.h"
#include "platform/SystemLog.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>

namespace {

using PulseAudioWait::text;
using PulseAudioWait::waitLocked;

using Clock = std::chrono::steady_clock;

void contextStateChanged(pa_context *, void *userdata)
{
    static_cast<PulseAudioPlayback *>(userdata)->onStateChanged();
}

void streamStateChanged(pa_stream *, void *userdata)
{
    static_cast<PulseAudioPlayback *>(userdata)->onStateChanged();
}

// The size offered by the server is ignored, because write() asks for the writable size itself
// once it is awake.
void streamWritable(pa_stream *, size_t, void *userdata)
{
    static_cast<PulseAudioPlayback *>(userdata)->signalWaiters();
}

// Lives on the stack of drain() and is filled in on the loop's thread, so it must not be left to a
// callback that could run after drain() returns.
struct DrainRequest
{
    pa_threaded_mainloop *mainloop = nullptr;
    bool done = false;
    bool success = false;
};

void streamDrained(pa_stream *, int success, void *userdata)
{
    auto *request = static_cast<DrainRequest *>(userdata);
    request->done = true;
    request->success = success != 0;
    pa_threaded_mainloop_signal(request->mainloop, 0);
}

} // namespace

void PaPlaybackStreamDeleter::operator()(pa_stream *stream) const
{
    PaMainloopLock lock(mainloop);
    // A stream that is going away reports nothing more to its owner.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    // A stream that was never connected, has failed or has ended is not in a good state and is
    // only unreferenced.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

PulseAudioPlayback::PulseAudioPlayback(const QString &sinkName, const QString &server)
    : m_sinkName(sinkName.toUtf8())
    , m_server(server.toUtf8())
    , m_mainloop(PulseAudioWait::startedMainloop())
{
    if (!m_mainloop) {
        m_errorText = QStringLiteral("the sound server's event loop could not be started");
        SystemLog::write(QStringLiteral("[PulseAudioPlayback::PulseAudioPlayback] ") + m_errorText);
    }
}

PulseAudioPlayback::~PulseAudioPlayback()
{
    // This guard is gone before the members are destroyed, so the loop is stopped without its lock
    // held. Stopping it while holding the lock would deadlock with the loop's thread.
    PaMainloopLock lock(m_mainloop.get());
    releaseLocked();
}

void PulseAudioPlayback::releaseLocked()
{
    // The stream goes first because it belongs to the context.
    m_stream.reset();
    m_context.reset();
}

bool PulseAudioPlayback::failLocked(const char *where, const QString &message)
{
    m_errorText = message;
    SystemLog::write(
        QStringLiteral("[PulseAudioPlayback::%1] %2").arg(QLatin1String(where), message));
    return false;
}

bool PulseAudioPlayback::streamFailedLocked() const
{
    return m_lost || !m_stream || pa_stream_get_state(m_stream.get()) != PA_STREAM_READY;
}

bool PulseAudioPlayback::start(int rate, int channels, std::chrono::milliseconds timeout)
{
    // Returning before m_errorText is cleared keeps the constructor's message for the caller.
    if (!m_mainloop)
        return false;
    // One deadline covers both waits: with 2000 ms, a connection that takes 300 ms leaves 1700 ms
    // for the stream.
    const auto deadline = Clock::now() + timeout;
    pa_threaded_mainloop *mainloop = m_mainloop.get();
    PaMainloopLock lock(mainloop);
    releaseLocked();
    m_lost = false;
    m_errorText.clear();
    m_writtenFrames = 0;
    // A zero rate keeps onStateChanged() from reporting a loss while start() is still working or
    // after it has failed.
    m_rate = 0;
    if (m_interrupted) {
        m_errorText = QStringLiteral("interrupted");
        return false;
    }
    // The message is a finished string by the time it gets here, so releasing the context
    // afterwards cannot change the error it quotes.
    const auto fail = [this](const QString &message) {
        failLocked("start", message);
        releaseLocked();
        return false;
    };

    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = uint32_t(std::max(rate, 0));
    // Clamping comes before the narrowing: 258 channels would otherwise wrap to 2 and pass, while
    // 255 is refused by the check below. A negative rate becomes 0 and is refused as well.
    spec.channels = uint8_t(std::clamp(channels, 0, 255));
    if (!pa_sample_spec_valid(&spec))
        return fail(
            QStringLiteral("%1 channels at %2 Hz cannot be played").arg(channels).arg(rate));

    // connect
    const QString problem = PulseAudioWait::connectLocked(mainloop, m_server, contextStateChanged,
        this, m_context, deadline, timeout, [this] { return m_interrupted; });
    if (!problem.isEmpty())
        return fail(problem);
    // connectLocked() also returns an empty string when it was interrupted, so an empty answer
    // does not yet prove that the context is ready.
    if (m_interrupted) {
        releaseLocked();
        m_errorText = QStringLiteral("interrupted");
        return false;
    }
    pa_context *context = m_context.get();

    // the stream
    pa_channel_map map {};
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX);
    pa_stream *stream = pa_stream_new(context, "Stillcast playback", &spec, &map);
    if (!stream)
        return fail(QStringLiteral("the sound server could not make a stream: ")
            + text(pa_strerror(pa_context_errno(context))));
    m_stream = PaPlaybackStreamPtr(stream, PaPlaybackStreamDeleter { mainloop });
    pa_stream_set_state_callback(stream, streamStateChanged, this);
    pa_stream_set_write_callback(stream, streamWritable, this);
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    // At 48000 Hz in stereo a frame takes 8 bytes, so 200 ms is 9600 frames or 76800 bytes. The
    // fields set to uint32_t(-1) leave the choice to the server.
    attributes.tlength
        = uint32_t(pa_usec_to_bytes(pa_usec_t(kQueuedSound.count()) * PA_USEC_PER_MSEC, &spec));
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    attributes.fragsize = uint32_t(-1);
    // Timing kept by the server and interpolated here, for the position of what is heard.
    const auto flags = pa_stream_flags_t(
        PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream, m_sinkName.isEmpty() ? nullptr : m_sinkName.constData(),
            &attributes, flags, nullptr, nullptr)
        < 0)
        return fail(
            QStringLiteral("could not play into the sink \"%1\": %2")
                .arg(QString::fromUtf8(m_sinkName), text(pa_strerror(pa_context_errno(context)))));
    // A true result means ready, failed or interrupted; the two checks that follow tell these
    // apart.
    if (!PulseAudioWait::waitForStreamLocked(
            mainloop, context, stream, deadline, [this] { return m_interrupted; }))
        return fail(
            QStringLiteral("the playback stream did not start within %1 ms").arg(timeout.count()));
    if (m_interrupted) {
        releaseLocked();
        m_errorText = QStringLiteral("interrupted");
        return false;
    }
    if (pa_stream_get_state(stream) != PA_STREAM_READY)
        return fail(QStringLiteral("could not play into %1: %2")
                        .arg(m_sinkName.isEmpty() ? QStringLiteral("the default output")
                                                  : QString::fromUtf8(m_sinkName),
                            text(pa_strerror(pa_context_errno(context)))));
    // Set last: from here on onStateChanged() treats a bad state as a loss during playback.
    m_rate = int(spec.rate);
    return true;
}

bool PulseAudioPlayback::write(const float *samples, int frames, std::chrono::milliseconds timeout)
{
    if (!m_mainloop)
        return false;
    pa_threaded_mainloop *mainloop = m_mainloop.get();
    PaMainloopLock lock(mainloop);
    if (!m_stream)
        return false;
    pa_stream *stream = m_stream.get();
    const size_t frameBytes = pa_frame_size(pa_stream_get_sample_spec(stream));
    const auto *next = reinterpret_cast<const uint8_t *>(samples);
    // A negative frame count becomes 0, so the loop is skipped and the call succeeds.
    size_t left = size_t(std::max(frames, 0)) * frameBytes;
    while (left > 0) {
        // Room for less than one frame does not count, since it would round down to a write of 0
        // bytes and the loop would spin. size_t(-1) is libpulse's error value, not a size.
        const auto roomOrEnd = [this, stream, frameBytes] {
            if (m_interrupted || streamFailedLocked())
                return true;
            const size_t room = pa_stream_writable_size(stream);
            return room != size_t(-1) && room >= frameBytes;
        };
        // The deadline is renewed on each pass, so the timeout limits how long the server may take
        // nothing, not the length of the whole call.
        const bool woke = waitLocked(mainloop, m_context.get(), roomOrEnd, Clock::now() + timeout);
        if (m_interrupted || streamFailedLocked())
            return false;
        if (!woke)
            return failLocked("write",
                QStringLiteral("the sound server took no sound for %1 ms").arg(timeout.count()));
        const size_t room = pa_stream_writable_size(stream);
        // Only whole frames are written: with 8-byte frames, room for 1003 bytes and 4000 left,
        // this gives 1000. The lock has been held since the wait saw the room, so at least one
        // frame fits.
        const size_t bytes = std::min(room, left) / frameBytes * frameBytes;
        // Without a free callback libpulse copies the data, so the caller may reuse its samples
        // after the return.
        if (pa_stream_write(stream, next, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return failLocked("write",
                QStringLiteral("writing to the sound server failed: ")
                    + text(pa_strerror(pa_context_errno(m_context.get()))));
        next += bytes;
        left -= bytes;
        m_writtenFrames += qint64(bytes / frameBytes);
    }
    return true;
}

bool PulseAudioPlayback::drain(std::chrono::milliseconds timeout)
{
    if (!m_mainloop)
        return false;
    pa_threaded_mainloop *mainloop = m_mainloop.get();
    PaMainloopLock lock(mainloop);
    if (m_interrupted || streamFailedLocked())
        return false;
    DrainRequest request { mainloop };
    pa_operation *operation = pa_stream_drain(m_stream.get(), streamDrained, &request);
    if (!operation)
        return failLocked("drain",
            QStringLiteral("the sound server could not drain the stream: ")
                + text(pa_strerror(pa_context_errno(m_context.get()))));
    PaOperationPtr owned(operation, PaOperationDeleter { mainloop });
    // The wait may end for several reasons, so request.done is tested first below: a drain that
    // completed still counts when an interrupt arrives at the same moment.
    const bool settled = waitLocked(
        mainloop, m_context.get(),
        [this, &request] { return request.done || m_interrupted || streamFailedLocked(); },
        Clock::now() + timeout);
    if (!request.done) {
        // Cancelled under the lock: its callback, which writes to this stack, never runs.
        pa_operation_cancel(operation);
        // An interrupt or a lost stream ended the wait early. Returning here keeps the message
        // onStateChanged() may have stored, instead of replacing it with one about the timeout.
        if (settled || m_interrupted)
            return false;
        return failLocked("drain",
            QStringLiteral("the sound was not played out within %1 ms").arg(timeout.count()));
    }
    if (!request.success)
        return failLocked("drain",
            QStringLiteral("draining the stream failed: ")
                + text(pa_strerror(pa_context_errno(m_context.get()))));
    return true;
}

void PulseAudioPlayback::stop()
{
    PaMainloopLock lock(m_mainloop.get());
    releaseLocked();
    // With the rate at 0, writtenUs() answers 0 after a stop even though m_writtenFrames keeps its
    // count until the next start.
    m_rate = 0;
}

bool PulseAudioPlayback::isRunning() const
{
    PaMainloopLock lock(m_mainloop.get());
    return m_stream && !streamFailedLocked();
}

qint64 PulseAudioPlayback::playedUs() const
{
    PaMainloopLock lock(m_mainloop.get());
    if (!m_stream)
        return 0;
    pa_usec_t usec = 0;
    // This fails while no timing data has come from the server yet, and the position then reads as
    // 0.
    if (pa_stream_get_time(m_stream.get(), &usec) < 0)
        return 0;
    return qint64(usec);
}

qint64 PulseAudioPlayback::writtenUs() const
{
    PaMainloopLock lock(m_mainloop.get());
    // Multiplying first keeps the fraction of a second: 72000 frames at 48000 Hz give 1500000,
    // where dividing first would give 1000000.
    return m_rate > 0 ? m_writtenFrames * 1000000 / m_rate : 0;
}

void PulseAudioPlayback::interrupt()
{
    PaMainloopLock lock(m_mainloop.get());
    // Set under the lock, so a waiter either sees the flag before it sleeps or is already asleep
    // and gets the signal.
    m_interrupted = true;
    if (m_mainloop)
        pa_threaded_mainloop_signal(m_mainloop.get(), 0);
}

void PulseAudioPlayback::resetInterrupt()
{
    PaMainloopLock lock(m_mainloop.get());
    m_interrupted = false;
}

bool PulseAudioPlayback::isInterrupted() const
{
    PaMainloopLock lock(m_mainloop.get());
    return m_interrupted;
}

QString PulseAudioPlayback::errorText() const
{
    PaMainloopLock lock(m_mainloop.get());
    return m_errorText;
}

void PulseAudioPlayback::signalWaiters()
{
    pa_threaded_mainloop_signal(m_mainloop.get(), 0);
}

void PulseAudioPlayback::onStateChanged()
{
    // Failures during start are start's to answer; afterwards they end the playback once.
    if (m_rate > 0 && !m_lost && m_stream && m_context) {
        // The context is looked at before the stream, so a stream that fell with its connection is
        // reported as a lost connection. m_lost makes later state changes skip this report.
        const bool contextGood = PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get()));
        if (!contextGood || !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream.get()))) {
            m_lost = true;
            failLocked("stream",
                contextGood ? QStringLiteral("the output went away during playback: ")
                        + text(pa_strerror(pa_context_errno(m_context.get())))
                            : QStringLiteral("the connection to the sound server was lost during "
                                             "playback: ")
                        + text(pa_strerror(pa_context_errno(m_context.get()))));
        }
    }
    // Signalled on every state change, because the waits in start() depend on it too.
    pa_threaded_mainloop_signal(m_mainloop.get(), 0);
}
