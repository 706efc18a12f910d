#pragma once

// Private to the PulseAudio files of platform/: the timed wait they all need.

#include <QString>

#include <pulse/context.h>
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

} // namespace PulseAudioWait
