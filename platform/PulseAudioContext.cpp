/*
 * Turns libpulse's asynchronous requests into blocking calls with a timeout, and keeps the
 * connection alive when asked to. A public call locks the main loop, takes the ready context,
 * starts an operation whose callback fills a Request on the caller's stack, and waits in
 * finishLocked() until the answer is there or time runs out. Broken connections, whether found by
 * a caller or by onStateChanged() on the loop's thread, pass through failLocked(), which queues a
 * retry and at most one report. User callbacks are handed to m_events and never called directly
 * from here. Where both are needed, m_connectMutex is taken before the loop lock.
 */
#include "platform/PulseAudioContext.h"

#include "platform/PulseAudioWait.h"
#include "platform/SystemLog.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <pulse/version.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cmath>

// The answer to one operation, written by a libpulse callback on the loop's thread and read by the
// waiting caller. It may live on the caller's stack only because finishLocked() does not return
// while the operation can still write to it. success starts false, so an answer that never came
// reads as a failure.
struct PulseAudioContext::Request
{
    bool success = false;
    std::optional<PulseAudioServerInfo> server;
    std::vector<PulseAudioDevice> devices;
    pa_cvolume volume {}; // of the last device received, for a write that keeps the balance
};

namespace {

using PulseAudioWait::text;
using PulseAudioWait::waitLocked;

using Clock = std::chrono::steady_clock;

// Shared by subscribe() and by the renewal in connectAttempt(). A facility added here also needs a
// case in onSubscriptionEvent(), whose default branch drops what it does not know.
constexpr auto kSubscriptionMask = pa_subscription_mask_t(
    PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);

// Divides as double, since integer division would turn every volume below normal into 0. With
// PA_VOLUME_NORM at 65536, a left channel at 32768 and a right one at 65536 give 1.0, as the
// loudest channel counts.
float volumeFraction(const pa_cvolume &volume)
{
    return float(double(pa_cvolume_max(&volume)) / PA_VOLUME_NORM);
}

// What is left of a time budget shared by several requests, never negative. With 2000 ms allowed
// and 300 ms used by the first request, the second gets 1700 ms.
std::chrono::milliseconds remaining(Clock::time_point deadline)
{
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
        std::chrono::milliseconds(0));
}

void contextStateChanged(pa_context *context, void *userdata)
{
    static_cast<PulseAudioContext *>(userdata)->onStateChanged(context);
}

void subscriptionEvent(
    pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *userdata)
{
    static_cast<PulseAudioContext *>(userdata)->onSubscriptionEvent(context, type, index);
}

// Wakes the thread waiting in finishLocked(), which then checks the operation's state again. The 0
// means that the loop does not wait for that thread to accept the signal.
void operationStateChanged(pa_operation *, void *userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(userdata), 0);
}

void serverInfoReceived(pa_context *, const pa_server_info *info, void *userdata)
{
    auto *request = static_cast<PulseAudioContext::Request *>(userdata);
    // A null info is the server's way to report an error; success stays false and serverInfo()
    // answers nullopt.
    if (!info)
        return;
    request->server = PulseAudioServerInfo { text(info->server_name), text(info->server_version),
        text(info->default_sink_name), text(info->default_source_name) };
    request->success = true;
}

// Called once for each sink with eol 0, then a last time without one: eol is positive at the end
// of the list and negative on an error. Only that last call sets success, so a list broken off
// halfway is not taken for a complete one.
void sinkInfoReceived(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    auto *request = static_cast<PulseAudioContext::Request *>(userdata);
    if (eol != 0) {
        request->success = eol > 0;
        return;
    }
    PulseAudioDevice device;
    device.index = info->index;
    device.name = text(info->name);
    device.description = text(info->description);
    device.monitorName = text(info->monitor_source_name);
    device.volume = volumeFraction(info->volume);
    device.muted = info->mute != 0;
    request->devices.push_back(device);
    request->volume = info->volume;
}

// Follows the same protocol as sinkInfoReceived(), for sources.
void sourceInfoReceived(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *request = static_cast<PulseAudioContext::Request *>(userdata);
    if (eol != 0) {
        request->success = eol > 0;
        return;
    }
    PulseAudioDevice device;
    device.index = info->index;
    device.name = text(info->name);
    device.description = text(info->description);
    // An ordinary input has no sink behind it and carries PA_INVALID_INDEX here; index 0 is a
    // valid sink.
    device.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    device.monitorName = device.isMonitor ? text(info->monitor_of_sink_name) : QString();
    device.volume = volumeFraction(info->volume);
    device.muted = info->mute != 0;
    request->devices.push_back(device);
    request->volume = info->volume;
}

void successReceived(pa_context *, int success, void *userdata)
{
    if (userdata)
        static_cast<PulseAudioContext::Request *>(userdata)->success = success != 0;
}

} // namespace

// Starts the loop's thread but contacts no server; that is left to connect() or
// setKeepsConnected(true).
PulseAudioContext::PulseAudioContext(const QString &applicationName, const QString &server)
    : m_events(QStringLiteral("queue.pulseAudio.events"))
    , m_applicationName(applicationName.toUtf8())
    , m_server(server.toUtf8())
    , m_mainloop(PulseAudioWait::startedMainloop())
    , m_reconnectQueue(std::make_unique<SerialQueue>(QStringLiteral("queue.pulseAudio.reconnect")))
{
    if (!m_mainloop) {
        m_lastError = QStringLiteral("the sound server's event loop could not be started");
        SystemLog::write(QStringLiteral("[PulseAudioContext::PulseAudioContext] ") + m_lastError);
    }
}

QString PulseAudioContext::libraryVersion()
{
    return text(pa_get_library_version());
}

PulseAudioContext::~PulseAudioContext()
{
    // Cleared first, so that an attempt which fails during the shutdown does not queue another.
    // The lock is given up again before the queue is destroyed, because a running retry needs it
    // to finish.
    if (m_mainloop) {
        PaMainloopLock lock(m_mainloop.get());
        m_keepConnected = false;
    }
    // an attempt under way ends within its timeout; those not yet due are dropped
    m_reconnectQueue.reset();
    m_context.reset();
}

bool PulseAudioContext::connect(std::chrono::milliseconds timeout)
{
    return connectAttempt(timeout, false);
}

bool PulseAudioContext::connectAttempt(std::chrono::milliseconds timeout, bool quiet)
{
    if (!m_mainloop)
        return false;
    // Held for the whole attempt, because waiting gives up the loop lock and a second caller could
    // otherwise replace the context being waited on. That caller then finds the state Ready and
    // shares the connection. Taking this mutex with the loop already locked could deadlock against
    // an attempt that wants the loop.
    std::lock_guard<std::mutex> attempt(m_connectMutex);
    pa_threaded_mainloop *mainloop = m_mainloop.get();
    PaMainloopLock lock(mainloop);
    if (m_state == State::Ready)
        return true;

    m_context.reset();
    // Stays away from Ready until the handshake is over, so onStateChanged() does not report a
    // failed handshake as a lost connection; the branches below report it instead.
    m_state = State::Disconnected;
    m_failureReported = false;
    m_quietFailure = quiet;
    pa_context *context
        = pa_context_new(pa_threaded_mainloop_get_api(mainloop), m_applicationName.constData());
    if (!context) {
        m_state = State::Failed;
        failLocked("connect", QStringLiteral("no connection to the sound server could be made"));
        return false;
    }
    // Stored before connecting, since onStateChanged() and onSubscriptionEvent() compare their
    // context with m_context.
    m_context = PaContextPtr(context, PaContextDeleter { mainloop });
    pa_context_set_state_callback(context, contextStateChanged, this);
    pa_context_set_subscribe_callback(context, subscriptionEvent, this);

    const QString where = m_server.isEmpty()
        ? QStringLiteral("the user's sound server")
        : QStringLiteral("the sound server at ") + QString::fromUtf8(m_server);
    // No autospawn: starting a server is the installer's decision, never a side effect.
    bool ready = pa_context_connect(context, m_server.isEmpty() ? nullptr : m_server.constData(),
                     PA_CONTEXT_NOAUTOSPAWN, nullptr)
        >= 0;
    if (ready) {
        // Also ends the wait when the context fails or terminates, so a refused connection is
        // noticed at once and does not use up the timeout.
        const auto settled = [context] {
            const pa_context_state_t state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        };
        if (!waitLocked(mainloop, context, settled, timeout)) {
            m_state = State::Failed;
            failLocked("connect", where + QStringLiteral(" did not answer in time"));
            m_context.reset();
            return false;
        }
        ready = pa_context_get_state(context) == PA_CONTEXT_READY;
    }
    if (!ready) {
        m_state = State::Failed;
        // The error text is read from the context, so this must come before the reset.
        failLocked("connect",
            QStringLiteral("could not reach ") + where + QStringLiteral(": ")
                + text(pa_strerror(pa_context_errno(context))));
        m_context.reset();
        return false;
    }
    m_state = State::Ready;
    // A later loss of this connection is reported normally, even if a quiet retry made it.
    m_quietFailure = false;
    m_lastError.clear();
    if (m_subscribed) {
        // Reports resume on the new connection; its answer needs no wait.
        PaOperationPtr(pa_context_subscribe(context, kSubscriptionMask, nullptr, nullptr),
            PaOperationDeleter { mainloop });
    }
    // A first connection that had no failure before it is not announced. m_wasDown is also set by
    // setKeepsConnected(), so a connection first made by a retry does count.
    if (m_wasDown && m_keepConnected) {
        SystemLog::write(
            QStringLiteral("[PulseAudioContext::connect] %1 answers again%2")
                .arg(where,
                    m_failedRetries > 0
                        ? QStringLiteral(" after %1 failed attempts").arg(m_failedRetries)
                        : QString()));
        if (ReconnectCallback callback = m_callbacks.lock()->reconnect)
            m_events.async(std::move(callback));
    }
    m_wasDown = false;
    m_failedRetries = 0;
    return true;
}

void PulseAudioContext::disconnect()
{
    // after an attempt under way (a retry among them), which waits on the context unlocked
    std::lock_guard<std::mutex> attempt(m_connectMutex);
    PaMainloopLock lock(m_mainloop.get());
    // reset() clears m_context before it destroys the old context, so a state change during the
    // teardown no longer matches in onStateChanged() and is not taken for a loss. m_subscribed
    // stays as it is, and a later connect() resumes the reports.
    m_context.reset();
    m_state = State::Disconnected;
}

void PulseAudioContext::setKeepsConnected(bool keep)
{
    if (!m_mainloop)
        return;
    PaMainloopLock lock(m_mainloop.get());
    // Switching this off does not cancel a retry already queued; retryConnection() finds the flag
    // cleared and returns.
    m_keepConnected = keep;
    if (keep && m_state != State::Ready) {
        m_wasDown = true;
        scheduleReconnectLocked();
    }
}

void PulseAudioContext::setReconnectCallback(ReconnectCallback callback)
{
    m_callbacks.lock()->reconnect = std::move(callback);
}

// Queues at most one retry at a time, however many failures ask for it. Callers must have moved
// m_state away from Ready first, or nothing is queued.
void PulseAudioContext::scheduleReconnectLocked()
{
    if (!m_keepConnected || m_retryQueued || m_state == State::Ready || !m_reconnectQueue)
        return;
    m_retryQueued = true;
    m_reconnectQueue->after(kReconnectInterval, [this] { retryConnection(); });
}

void PulseAudioContext::retryConnection()
{
    {
        PaMainloopLock lock(m_mainloop.get());
        // Cleared before the attempt, so that failLocked() can queue the next one from within it.
        // The interval runs from the failure: against a server that hangs, 2 s of timeout and 1 s
        // of pause make an attempt about every 3 s. The block ends before connectAttempt(), which
        // must take m_connectMutex ahead of the loop lock.
        m_retryQueued = false;
        if (!m_keepConnected || m_state == State::Ready)
            return;
    }
    if (connectAttempt(kDefaultTimeout, true))
        return;
    PaMainloopLock lock(m_mainloop.get());
    // Raised only after the attempt, so failLocked() still sees 0 during the first failed retry
    // and logs it; from the second on it stays silent.
    ++m_failedRetries;
    scheduleReconnectLocked(); // a failure queues the next one already; this covers the rest
}

PulseAudioContext::State PulseAudioContext::state() const
{
    PaMainloopLock lock(m_mainloop.get());
    return m_state;
}

QString PulseAudioContext::lastError() const
{
    PaMainloopLock lock(m_mainloop.get());
    return m_lastError;
}

void PulseAudioContext::setFailureCallback(FailureCallback callback)
{
    m_callbacks.lock()->failure = std::move(callback);
}

bool PulseAudioContext::subscribe(ChangeCallback callback, std::chrono::milliseconds timeout)
{
    m_callbacks.lock()->change = std::move(callback);
    PaMainloopLock lock(m_mainloop.get());
    // Set even without a connection: subscribe() then returns false, but the next successful
    // connection subscribes with the stored callback.
    m_subscribed = true;
    pa_context *context = readyContextLocked();
    if (!context)
        return false;
    Request request;
    return finishLocked(pa_context_subscribe(context, kSubscriptionMask, successReceived, &request),
               timeout, "subscribe")
        && request.success;
}

void PulseAudioContext::unsubscribe()
{
    // Removed first, so events that arrive before the server has handled the empty mask find no
    // callback. Reports already queued on m_events hold their own copy and may still run after
    // this returns.
    m_callbacks.lock()->change = nullptr;
    PaMainloopLock lock(m_mainloop.get());
    m_subscribed = false;
    if (pa_context *context = readyContextLocked())
        PaOperationPtr(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_NULL, nullptr, nullptr),
            PaOperationDeleter { m_mainloop.get() });
}

std::optional<PulseAudioServerInfo> PulseAudioContext::serverInfo(std::chrono::milliseconds timeout)
{
    PaMainloopLock lock(m_mainloop.get());
    pa_context *context = readyContextLocked();
    if (!context)
        return std::nullopt;
    Request request;
    if (!finishLocked(pa_context_get_server_info(context, serverInfoReceived, &request), timeout,
            "serverInfo")
        || !request.success)
        return std::nullopt;
    return request.server;
}

std::optional<std::vector<PulseAudioDevice>> PulseAudioContext::sinks(
    std::chrono::milliseconds timeout)
{
    return devices(true, timeout);
}

std::optional<std::vector<PulseAudioDevice>> PulseAudioContext::sources(
    std::chrono::milliseconds timeout)
{
    return devices(false, timeout);
}

std::optional<std::vector<PulseAudioDevice>> PulseAudioContext::devices(
    bool sinks, std::chrono::milliseconds timeout)
{
    PaMainloopLock lock(m_mainloop.get());
    pa_context *context = readyContextLocked();
    if (!context)
        return std::nullopt;
    Request request;
    pa_operation *operation = sinks
        ? pa_context_get_sink_info_list(context, sinkInfoReceived, &request)
        : pa_context_get_source_info_list(context, sourceInfoReceived, &request);
    if (!finishLocked(operation, timeout, sinks ? "sinks" : "sources") || !request.success)
        return std::nullopt;
    // An empty list is a valid answer, from a server without such devices; nullopt means that the
    // question failed.
    return std::move(request.devices);
}

bool PulseAudioContext::setSinkVolume(
    const QString &name, float volume, std::chrono::milliseconds timeout)
{
    return setVolume(true, name, volume, timeout);
}

bool PulseAudioContext::setSourceVolume(
    const QString &name, float volume, std::chrono::milliseconds timeout)
{
    return setVolume(false, name, volume, timeout);
}

bool PulseAudioContext::setVolume(
    bool sink, const QString &name, float volume, std::chrono::milliseconds timeout)
{
    // NaN and infinity are refused here because they have no meaningful conversion to the integer
    // volume below.
    if (!std::isfinite(volume) || volume < 0.0f || name.isEmpty())
        return false;
    // One deadline covers the wait for the lock, the read and the write, so the whole call keeps
    // to its timeout rather than twice that.
    const auto deadline = Clock::now() + timeout;
    const QByteArray deviceName = name.toUtf8();
    PaMainloopLock lock(m_mainloop.get());
    pa_context *context = readyContextLocked();
    if (!context)
        return false;

    // The channels' current volumes, so that the write keeps their balance.
    Request current;
    pa_operation *operation = sink ? pa_context_get_sink_info_by_name(
                                  context, deviceName.constData(), sinkInfoReceived, &current)
                                   : pa_context_get_source_info_by_name(context,
                                       deviceName.constData(), sourceInfoReceived, &current);
    // An unknown device name ends in a negative eol, which leaves success false, so nothing is
    // written.
    if (!finishLocked(operation, remaining(deadline), "setVolume") || !current.success
        || current.devices.empty() || !pa_cvolume_valid(&current.volume))
        return false;

    // Capped before the conversion, as a large float would not fit pa_volume_t.
    const double scaled = std::min(double(volume) * PA_VOLUME_NORM, double(PA_VOLUME_MAX));
    pa_cvolume target = current.volume;
    // Scales the loudest channel to the target and the others in proportion: at volume 0.5,
    // channels of 65536 and 32768 become 32768 and 16384. If all channels are at 0 there is no
    // balance to keep, and they are all set to the target.
    pa_cvolume_scale(&target, pa_volume_t(std::lround(scaled)));
    Request written;
    operation = sink ? pa_context_set_sink_volume_by_name(
                    context, deviceName.constData(), &target, successReceived, &written)
                     : pa_context_set_source_volume_by_name(
                         context, deviceName.constData(), &target, successReceived, &written);
    return finishLocked(operation, remaining(deadline), "setVolume") && written.success;
}

bool PulseAudioContext::setDefaultSink(const QString &name, std::chrono::milliseconds timeout)
{
    return setDefault(true, name, timeout);
}

bool PulseAudioContext::setDefaultSource(const QString &name, std::chrono::milliseconds timeout)
{
    return setDefault(false, name, timeout);
}

bool PulseAudioContext::setDefault(
    bool sink, const QString &name, std::chrono::milliseconds timeout)
{
    if (name.isEmpty())
        return false;
    const QByteArray deviceName = name.toUtf8();
    PaMainloopLock lock(m_mainloop.get());
    pa_context *context = readyContextLocked();
    if (!context)
        return false;
    Request request;
    pa_operation *operation = sink
        ? pa_context_set_default_sink(context, deviceName.constData(), successReceived, &request)
        : pa_context_set_default_source(context, deviceName.constData(), successReceived, &request);
    return finishLocked(operation, timeout, "setDefault") && request.success;
}

// Goes by the state, not the pointer: after a loss m_context still holds the dead context until
// the next attempt replaces it.
pa_context *PulseAudioContext::readyContextLocked() const
{
    return m_state == State::Ready ? m_context.get() : nullptr;
}

// Takes ownership of the operation and waits for its end. True means only that the server's answer
// arrived; whether it agreed is in the caller's Request::success, which has to be checked too.
bool PulseAudioContext::finishLocked(
    pa_operation *operation, std::chrono::milliseconds timeout, const char *what)
{
    pa_threaded_mainloop *mainloop = m_mainloop.get();
    // The library refused the request outright. This is logged and fails the one call, but leaves
    // the connection alone.
    if (!operation) {
        SystemLog::write(
            QStringLiteral("[PulseAudioContext::%1] %2")
                .arg(QLatin1String(what), text(pa_strerror(pa_context_errno(m_context.get())))));
        return false;
    }
    PaOperationPtr owned(operation, PaOperationDeleter { mainloop });
    pa_operation_set_state_callback(operation, operationStateChanged, mainloop);
    const auto finished
        = [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; };
    if (!waitLocked(mainloop, m_context.get(), finished, timeout)) {
        // Cancelled under the lock: its callback, which writes to the caller's stack, never runs.
        pa_operation_cancel(operation);
        // A server that stops answering is dropped like one that is gone, so that the next
        // caller does not wait for it too.
        if (m_state == State::Ready) {
            // Changed before failLocked(), which queues no retry while the state is Ready. If the
            // state had already left Ready during the wait, the failure has been handled and is
            // not reported again.
            m_state = State::Failed;
            failLocked(what, QStringLiteral("the sound server did not answer in time"));
            m_context.reset();
        }
        return false;
    }
    // An operation cancelled because the connection broke also ends the wait, but is not DONE and
    // counts as a failure.
    return pa_operation_get_state(operation) == PA_OPERATION_DONE;
}

// The common path for a connection that failed or was lost: records the error, queues a retry if
// the connection is kept, then logs and reports. The caller sets m_state first.
void PulseAudioContext::failLocked(const char *where, const QString &message)
{
    m_lastError = message;
    m_wasDown = true;
    scheduleReconnectLocked();
    if (m_quietFailure) {
        // a retry: its first failure is logged, none is reported
        if (m_failedRetries == 0)
            SystemLog::write(
                QStringLiteral("[PulseAudioContext::%1] %2").arg(QLatin1String(where), message));
        return;
    }
    SystemLog::write(
        QStringLiteral("[PulseAudioContext::%1] %2").arg(QLatin1String(where), message));
    if (m_failureReported)
        return;
    // Reset by the next connectAttempt(), which gives each connection one report at most.
    m_failureReported = true;
    FailureCallback callback = m_callbacks.lock()->failure;
    if (callback)
        m_events.async([callback = std::move(callback), message] { callback(message); });
}

void PulseAudioContext::onStateChanged(pa_context *context)
{
    // On the loop's thread, with the loop locked.
    if (context == m_context.get() && m_state == State::Ready
        && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        // Only the state changes here; the context is not destroyed inside its own callback but by
        // the next attempt or disconnect().
        m_state = State::Lost;
        failLocked("connection",
            QStringLiteral("the sound server connection was lost: ")
                + text(pa_strerror(pa_context_errno(context))));
    }
    // Signalled on each change, not just on a loss, as connectAttempt() waits for the handshake
    // through it.
    pa_threaded_mainloop_signal(m_mainloop.get(), 0);
}

void PulseAudioContext::onSubscriptionEvent(pa_context *context, unsigned eventBits, quint32 index)
{
    // On the loop's thread, with the loop locked: the report goes out through the queue.
    if (context != m_context.get())
        return;
    Facility facility;
    // One value packs the facility in its low bits and the kind of event above them: 0x21 is
    // facility 1, a source, with type 0x20, removed. A value of 0 is valid too and means a new
    // sink.
    switch (eventBits & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
    case PA_SUBSCRIPTION_EVENT_SINK:
        facility = Facility::Sink;
        break;
    case PA_SUBSCRIPTION_EVENT_SOURCE:
        facility = Facility::Source;
        break;
    case PA_SUBSCRIPTION_EVENT_SERVER:
        facility = Facility::Server;
        break;
    default:
        return;
    }
    Event event;
    switch (eventBits & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
    case PA_SUBSCRIPTION_EVENT_NEW:
        event = Event::New;
        break;
    case PA_SUBSCRIPTION_EVENT_REMOVE:
        event = Event::Remove;
        break;
    default:
        event = Event::Change;
        break;
    }
    // Copied when the event arrives, so replacing the callback later does not affect reports
    // already queued.
    ChangeCallback callback = m_callbacks.lock()->change;
    if (callback)
        m_events.async([callback = std::move(callback), facility, event, index] {
            callback(facility, event, index);
        });
}
