#pragma once

// Private to the PulseAudio files of platform/: the set-up and the timed waits they share.

#include "platform/PulseAudioHandles.h"

#include <QByteArray>
#include <QString>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <chrono>

namespace PulseAudioWait {

using Clock = std::chrono::steady_clock;

inline QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

struct Timer
{
    pa_threaded_mainloop *mainloop;
    bool fired = false;
};

inline void timerFired(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
{
    auto *timer = static_cast<Timer *>(userdata);
    timer->fired = true;
    pa_threaded_mainloop_signal(timer->mainloop, 0);
}

// Waits, with the main loop locked by the caller, until done() holds or the deadline passes.
// libpulse's own wait has no time limit, so a timer on the loop wakes it.
template <class Done>
bool waitLocked(
    pa_threaded_mainloop *mainloop, pa_context *context, Done &&done, Clock::time_point deadline)
{
    if (done())
        return true;
    if (pa_threaded_mainloop_in_thread(mainloop))
        return false; // the loop's own thread would wait for itself
    const auto left
        = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return false;
    Timer timer { mainloop };
    pa_time_event *event = pa_context_rttime_new(
        context, pa_rtclock_now() + pa_usec_t(left.count()), timerFired, &timer);
    if (!event)
        return false;
    while (!done() && !timer.fired)
        pa_threaded_mainloop_wait(mainloop);
    pa_threaded_mainloop_get_api(mainloop)->time_free(event);
    return done();
}

template <class Done>
bool waitLocked(pa_threaded_mainloop *mainloop, pa_context *context, Done &&done,
    std::chrono::milliseconds timeout)
{
    return waitLocked(mainloop, context, std::forward<Done>(done), Clock::now() + timeout);
}

// A threaded main loop with its thread running; null when either could not be made.
inline PaThreadedMainloopPtr startedMainloop()
{
    PaThreadedMainloopPtr mainloop(pa_threaded_mainloop_new());
    if (mainloop && pa_threaded_mainloop_start(mainloop.get()) < 0) {
        // Never started, so nothing to stop: free it directly.
        pa_threaded_mainloop_free(mainloop.release());
    }
    return mainloop;
}

// Makes a context on the loop (kept in owner) and connects it to the server, then waits until
// it is ready or has failed, or until stop() holds. Returns why it could not connect; empty
// when it is ready or was stopped.
template <class Stop>
QString connectLocked(pa_threaded_mainloop *mainloop, const QByteArray &server,
    pa_context_notify_cb_t onState, void *userdata, PaContextPtr &owner,
    Clock::time_point deadline, std::chrono::milliseconds timeout, Stop &&stop)
{
    pa_context *context = pa_context_new(pa_threaded_mainloop_get_api(mainloop), "Stillcast");
    if (!context)
        return QStringLiteral("no connection to the sound server could be made");
    owner = PaContextPtr(context, PaContextDeleter { mainloop });
    pa_context_set_state_callback(context, onState, userdata);
    // No autospawn: starting a server is the installer's decision, never a side effect.
    if (pa_context_connect(
            context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
        < 0)
        return QStringLiteral("could not reach the sound server: ")
            + text(pa_strerror(pa_context_errno(context)));
    const auto settled = [&stop, context] {
        const pa_context_state_t state = pa_context_get_state(context);
        return stop() || state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    if (!waitLocked(mainloop, context, settled, deadline))
        return QStringLiteral("the sound server did not answer within %1 ms").arg(timeout.count());
    if (stop())
        return QString();
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        return QStringLiteral("could not reach the sound server: ")
            + text(pa_strerror(pa_context_errno(context)));
    return QString();
}

// Waits until the stream is ready or has failed, or until stop() holds; false when the deadline
// passed first.
template <class Stop>
bool waitForStreamLocked(pa_threaded_mainloop *mainloop, pa_context *context, pa_stream *stream,
    Clock::time_point deadline, Stop &&stop)
{
    const auto settled = [&stop, stream] {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        return stop() || state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    return waitLocked(mainloop, context, settled, deadline);
}

} // namespace PulseAudioWait
