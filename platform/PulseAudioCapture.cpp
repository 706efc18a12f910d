#include "platform/PulseAudioCapture.h"

#include "platform/MonotonicClock.h"
#include "platform/PulseAudioWait.h"
#include "platform/SystemLog.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace {

using PulseAudioWait::text;
using PulseAudioWait::waitLocked;

using Clock = std::chrono::steady_clock;

// Drift between the counted and the measured time of a buffer is smoothed over about 16 buffers
// (a third of a second): one late timing update must not move the anchor, a real drift of the
// source's clock (tens of parts per million, a few ms a minute) is followed long before it
// could be seen against the picture.
constexpr double kDriftSmoothing = 1.0 / 16;
// Slewing starts at 4 ms, well below what a viewer notices (about 20 ms of lip sync), well above
// the jitter of the latency measurement; it ends once the anchor is back within half a ms.
constexpr double kSlewStartUs = 4000;
constexpr double kSlewEndUs = 500;
// Each buffer's time moves by at most half a percent of its length, so the gaps between buffers
// still match their frame counts to a fraction of a millisecond (0.1 ms for 20 ms buffers).
constexpr double kMaxSlewPerBufferLength = 0.005;
// Sound lost in the server (an overrun while the receiver was too slow) shows as a jump of the
// measured time; past a tenth of a second it is followed at once, not slewed over a minute.
constexpr double kStepUs = 100000;
// A timing update comes a few tens of ms after the first sound. A source that sends nothing for
// a quarter of a second starts without one; its anchor is then slewed into place.
constexpr auto kFirstTimingWait = std::chrono::milliseconds(250);
// The source's real rate is a straight line through when its buffers were heard, over the last
// half minute: each half second of buffers gives one point, the median of their measurements, so
// a late wake-up or a stale latency among them moves nothing. A new rate is taken when it differs
// by more than 20 parts per million (the line's own noise is a few), from three seconds of points
// on; a source more than 1 % off is broken, and only the slew and the jumps follow it.
constexpr double kRateBinUs = 500000;
constexpr size_t kRateBins = 60;
constexpr size_t kMinRateBins = 6;
// A stream's first seconds say little of its rate: the server settles its buffering, and the
// latency it reports moves by tens of ms (seen on a remapped source: a 1.3 % "rate" in 3 s).
constexpr double kRateSettleUs = 2e6;
constexpr double kRateChange = 20e-6;
// ...and when the line is sure of it: the change is four times the slope's standard error.
constexpr double kRateSureness = 4;
// Ten seconds of points confirm the rate in use even when none was taken.
constexpr size_t kSureRateBins = 20;

// The rate last measured for each source, where the next recording of it starts (the parts of a
// split run, a new run): a card's clock keeps its error, and a part of a few seconds would
// otherwise drift before its own line is sure.
std::mutex g_measuredRatesMutex;
std::map<QString, double> g_measuredRates;

double measuredRateError(const QString &source)
{
    const std::lock_guard<std::mutex> lock(g_measuredRatesMutex);
    const auto found = g_measuredRates.find(source);
    return found == g_measuredRates.end() ? 0.0 : found->second;
}

void rememberRateError(const QString &source, double rateError)
{
    const std::lock_guard<std::mutex> lock(g_measuredRatesMutex);
    g_measuredRates[source] = rateError;
}
constexpr double kMaxRateError = 0.01;

struct SourceRequest
{
    pa_threaded_mainloop *mainloop = nullptr;
    bool done = false;
    bool found = false;
    pa_sample_spec spec {};
    pa_channel_map map {};
};

void sourceInfoReceived(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *request = static_cast<SourceRequest *>(userdata);
    if (eol == 0 && info) {
        request->found = true;
        request->spec = info->sample_spec;
        request->map = info->channel_map;
        return;
    }
    request->done = true;
    pa_threaded_mainloop_signal(request->mainloop, 0);
}

void contextStateChanged(pa_context *, void *userdata)
{
    static_cast<PulseAudioCapture *>(userdata)->onContextState();
}

void streamStateChanged(pa_stream *, void *userdata)
{
    static_cast<PulseAudioCapture *>(userdata)->onStreamState();
}

void streamReadable(pa_stream *, size_t bytes, void *userdata)
{
    static_cast<PulseAudioCapture *>(userdata)->onStreamRead(bytes);
}

void streamOverflowed(pa_stream *, void *userdata)
{
    static_cast<PulseAudioCapture *>(userdata)->onStreamOverflow();
}

void streamTimingUpdated(pa_stream *, void *userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(userdata), 0);
}

} // namespace

void PaStreamDeleter::operator()(pa_stream *stream) const
{
    PaMainloopLock lock(mainloop);
    // A stream that is going away reports nothing more to its owner.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_overflow_callback(stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

PulseAudioCapture::PulseAudioCapture(
    const QString &sourceName, int rate, int channels, const QString &server)
    : m_sourceName(sourceName)
    , m_requestedRate(std::max(rate, 0))
    , m_requestedChannels(std::max(channels, 0))
    , m_server(server.toUtf8())
    , m_mainloop(PulseAudioWait::startedMainloop())
{
    if (!m_mainloop) {
        m_errorText = QStringLiteral("the sound server's event loop could not be started");
        SystemLog::write(QStringLiteral("[PulseAudioCapture::PulseAudioCapture] ") + m_errorText);
    }
}

PulseAudioCapture::~PulseAudioCapture()
{
    stop();
    PaMainloopLock lock(m_mainloop.get());
    releaseLocked();
}

void PulseAudioCapture::setBufferCallback(BufferCallback callback)
{
    PaMainloopLock lock(m_mainloop.get());
    m_onBuffer = std::move(callback);
}

void PulseAudioCapture::setErrorCallback(ErrorCallback callback)
{
    PaMainloopLock lock(m_mainloop.get());
    m_onError = std::move(callback);
}

void PulseAudioCapture::releaseLocked()
{
    m_stream.reset();
    m_context.reset();
}

bool PulseAudioCapture::failStartLocked(const QString &message)
{
    m_errorText = message;
    SystemLog::write(QStringLiteral("[PulseAudioCapture::start] ") + message);
    releaseLocked();
    return false;
}

bool PulseAudioCapture::start(std::chrono::milliseconds timeout)
{
    if (!m_mainloop)
        return false;
    const auto deadline = Clock::now() + timeout;
    pa_threaded_mainloop *mainloop = m_mainloop.get();
    PaMainloopLock lock(mainloop);
    if (m_running)
        return true;
    releaseLocked();
    m_errorReported = false;
    m_errorText.clear();
    m_sourceSpec.reset();
    m_streamSpec.reset();
    m_partial.clear();
    m_timeline.reset();
    m_latencyUs = 0;
    m_timingRequested = false;
    const QString quotedSource = QLatin1Char('"') + m_sourceName + QLatin1Char('"');

    // connect
    const QString problem = PulseAudioWait::connectLocked(mainloop, m_server, contextStateChanged,
        this, m_context, deadline, timeout, [] { return false; });
    if (!problem.isEmpty())
        return failStartLocked(problem);
    pa_context *context = m_context.get();

    // find the source and its own format
    const QByteArray sourceName = m_sourceName.toUtf8();
    SourceRequest source { mainloop };
    pa_operation *operation = pa_context_get_source_info_by_name(
        context, sourceName.constData(), sourceInfoReceived, &source);
    if (!operation)
        return failStartLocked(QStringLiteral("the sound server could not look up the source ")
            + quotedSource + QStringLiteral(": ") + text(pa_strerror(pa_context_errno(context))));
    {
        PaOperationPtr owned(operation, PaOperationDeleter { mainloop });
        if (!waitLocked(
                mainloop, context, [&source] { return source.done; }, deadline)) {
            // Cancelled under the lock: its callback, which writes to this stack, never runs.
            pa_operation_cancel(operation);
            return failStartLocked(QStringLiteral("the sound server did not describe the source "
                                                  "%1 within %2 ms")
                                       .arg(quotedSource)
                                       .arg(timeout.count()));
        }
    }
    if (!source.found)
        return failStartLocked(
            QStringLiteral("the sound server has no source named ") + quotedSource);
    m_sourceSpec = PulseAudioSampleSpec { int(source.spec.rate), int(source.spec.channels) };

    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = m_requestedRate > 0 ? uint32_t(m_requestedRate) : source.spec.rate;
    spec.channels = m_requestedChannels > 0 ? uint8_t(std::min(m_requestedChannels, 255))
                                            : source.spec.channels;
    if (!pa_sample_spec_valid(&spec))
        return failStartLocked(QStringLiteral("%1 channels at %2 Hz cannot be recorded")
                                   .arg(spec.channels)
                                   .arg(spec.rate));
    // The source's own layout when the channel count is kept, so that nothing is remixed.
    pa_channel_map map = source.map;
    if (spec.channels != source.spec.channels || !pa_channel_map_valid(&map))
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);

    // the stream
    pa_stream *stream = pa_stream_new(context, "Stillcast recording", &spec, &map);
    if (!stream)
        return failStartLocked(QStringLiteral("the sound server could not make a stream: ")
            + text(pa_strerror(pa_context_errno(context))));
    m_stream = PaStreamPtr(stream, PaStreamDeleter { mainloop });
    pa_stream_set_state_callback(stream, streamStateChanged, this);
    pa_stream_set_read_callback(stream, streamReadable, this);
    pa_stream_set_overflow_callback(stream, streamOverflowed, this);
    pa_stream_set_latency_update_callback(stream, streamTimingUpdated, mainloop);
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(-1);
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    attributes.fragsize
        = uint32_t(pa_usec_to_bytes(pa_usec_t(kDefaultFragment.count()) * PA_USEC_PER_MSEC, &spec));
    // Timing kept by the server and interpolated here, for the latency of each buffer. The
    // source's latency is held near the fragment. A source that goes away ends the recording
    // instead of moving it silently to another device.
    const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE
        | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream, sourceName.constData(), &attributes, flags) < 0)
        return failStartLocked(
            QStringLiteral("could not record from the source %1: %2")
                .arg(quotedSource, text(pa_strerror(pa_context_errno(context)))));
    if (!PulseAudioWait::waitForStreamLocked(
            mainloop, context, stream, deadline, [] { return false; }))
        return failStartLocked(QStringLiteral("recording from the source %1 did not start within "
                                              "%2 ms")
                                   .arg(quotedSource)
                                   .arg(timeout.count()));
    if (pa_stream_get_state(stream) != PA_STREAM_READY)
        return failStartLocked(
            QStringLiteral("could not record from the source %1: %2")
                .arg(quotedSource, text(pa_strerror(pa_context_errno(context)))));
    const pa_sample_spec *actual = pa_stream_get_sample_spec(stream);
    m_streamSpec = PulseAudioSampleSpec { int(actual->rate), int(actual->channels) };
    m_timeline.emplace(int(actual->rate), measuredRateError(m_sourceName));
    m_loggedRateError = m_timeline->rateError();

    // The first buffer is stamped with the stream's latency, which needs a timing update from
    // after the sound began to flow: one from before it has the stream running since its
    // creation and overstates the latency by the start-up time (14 ms seen here). The sound
    // read meanwhile is not delivered.
    waitLocked(
        mainloop, context,
        [stream] {
            const pa_timing_info *info = pa_stream_get_timing_info(stream);
            return info && !info->write_index_corrupt && info->write_index > 0;
        },
        std::min(deadline, Clock::now() + kFirstTimingWait));
    m_running = true;
    return true;
}

void PulseAudioCapture::stop()
{
    if (!m_mainloop)
        return;
    PaMainloopLock lock(m_mainloop.get());
    m_running = false;
    if (m_timeline && m_timeline->rateMeasured())
        rememberRateError(m_sourceName, m_timeline->rateError());
    // On the loop's own thread (a callback calling stop) the stream cannot be freed under its
    // own callback; nothing more is delivered, and the next start or the destructor frees it.
    if (pa_threaded_mainloop_in_thread(m_mainloop.get()))
        return;
    releaseLocked();
}

bool PulseAudioCapture::isRunning() const
{
    PaMainloopLock lock(m_mainloop.get());
    return m_running;
}

std::optional<PulseAudioSampleSpec> PulseAudioCapture::sourceSpec() const
{
    PaMainloopLock lock(m_mainloop.get());
    return m_sourceSpec;
}

std::optional<PulseAudioSampleSpec> PulseAudioCapture::streamSpec() const
{
    PaMainloopLock lock(m_mainloop.get());
    return m_streamSpec;
}

QString PulseAudioCapture::errorText() const
{
    PaMainloopLock lock(m_mainloop.get());
    return m_errorText;
}

qint64 PulseAudioCapture::latencyUs() const
{
    PaMainloopLock lock(m_mainloop.get());
    return m_latencyUs;
}

int PulseAudioCapture::clockCorrections() const
{
    PaMainloopLock lock(m_mainloop.get());
    return m_timeline ? m_timeline->corrections() : 0;
}

void PulseAudioCapture::reportLocked(const QString &message)
{
    if (!m_running || m_errorReported)
        return;
    m_errorReported = true;
    m_running = false;
    m_errorText = message;
    SystemLog::write(QStringLiteral("[PulseAudioCapture::stream] ") + message);
    // Called with the loop's lock held, as every libpulse callback is: that lock is what keeps
    // a report from arriving after stop() returns.
    if (m_onError)
        m_onError(message);
}

void PulseAudioCapture::onContextState()
{
    pa_context *context = m_context.get();
    if (context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        reportLocked(QStringLiteral("the connection to the sound server was lost while recording "
                                    "from \"%1\": %2")
                         .arg(m_sourceName, text(pa_strerror(pa_context_errno(context)))));
    pa_threaded_mainloop_signal(m_mainloop.get(), 0);
}

void PulseAudioCapture::onStreamState()
{
    pa_stream *stream = m_stream.get();
    pa_context *context = m_context.get();
    if (stream && context && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        const int error = pa_context_errno(context);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            onContextState();
        else if (error == PA_ERR_KILLED || error == PA_ERR_NOENTITY)
            reportLocked(QStringLiteral("the sound source \"%1\" went away").arg(m_sourceName));
        else
            reportLocked(QStringLiteral("recording from the sound source \"%1\" stopped: %2")
                             .arg(m_sourceName, text(pa_strerror(error))));
    }
    pa_threaded_mainloop_signal(m_mainloop.get(), 0);
}

void PulseAudioCapture::onStreamOverflow()
{
    // Sound was lost in the server; the next buffer's measured time shows the jump.
    SystemLog::write(QStringLiteral("[PulseAudioCapture::stream] the receiver of \"%1\" fell "
                                    "behind; sound was lost")
                         .arg(m_sourceName));
}

void PulseAudioCapture::onStreamRead(size_t)
{
    pa_stream *stream = m_stream.get();
    if (!stream || !m_streamSpec)
        return;
    const size_t frameBytes = size_t(m_streamSpec->channels) * sizeof(float);
    if (!m_running && !m_timingRequested) {
        // The first sound during start: ask for the timing that start waits for.
        m_timingRequested = true;
        PaOperationPtr(pa_stream_update_timing_info(stream, nullptr, nullptr),
            PaOperationDeleter { m_mainloop.get() });
    }
    while (pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0) {
            SystemLog::write(
                QStringLiteral("[PulseAudioCapture::stream] reading \"%1\" failed: %2")
                    .arg(m_sourceName, text(pa_strerror(pa_context_errno(m_context.get())))));
            return;
        }
        if (bytes == 0)
            return;
        if (!data) {
            // A hole: time passed with no sound; the count keeps the later buffers in place.
            if (m_running)
                m_timeline->skip(qint64(bytes / frameBytes));
        } else if (m_partial.empty() && bytes % frameBytes == 0) {
            deliverLocked(static_cast<const float *>(data), int(bytes / frameBytes));
        } else {
            // The server hands out whole frames; this path only keeps a split one together.
            const auto *begin = static_cast<const uint8_t *>(data);
            m_partial.insert(m_partial.end(), begin, begin + bytes);
            const size_t whole = m_partial.size() / frameBytes;
            if (whole > 0) {
                std::vector<float> frames(whole * m_streamSpec->channels);
                std::memcpy(frames.data(), m_partial.data(), whole * frameBytes);
                m_partial.erase(m_partial.begin(), m_partial.begin() + whole * frameBytes);
                deliverLocked(frames.data(), int(whole));
            }
        }
        // deliverLocked read the latency before this drop moves the read index past the buffer.
        pa_stream_drop(stream);
    }
}

void PulseAudioCapture::deliverLocked(const float *samples, int frames)
{
    if (!m_running || frames <= 0)
        return;
    PulseAudioBuffer buffer;
    buffer.samples = samples;
    buffer.frameCount = frames;
    buffer.rate = m_streamSpec->rate;
    buffer.channels = m_streamSpec->channels;
    // How long ago the first sample was recorded: the read index still points at it.
    pa_usec_t latency = 0;
    int negative = 0;
    std::optional<qint64> latencyUs;
    if (pa_stream_get_latency(m_stream.get(), &latency, &negative) == 0) {
        // A monitor hands on what its sink renders a little ahead: the latency may be negative.
        latencyUs = negative ? -qint64(latency) : qint64(latency);
        m_latencyUs = *latencyUs;
    }
    buffer.ptsUs = m_timeline->stamp(frames, MonotonicClock::nowUs(), latencyUs);
    if (m_timeline->rateError() != m_loggedRateError) {
        // rare (a few times a run at most), and it tells a poor card's clock from a stall
        m_loggedRateError = m_timeline->rateError();
        SystemLog::write(QStringLiteral("[PulseAudioCapture::stream] \"%1\" is timed at its "
                                        "measured rate: %2 ppm off its nominal one")
                             .arg(m_sourceName)
                             .arg(std::lround(m_loggedRateError * 1e6)));
    }
    if (m_onBuffer)
        m_onBuffer(buffer);
}

PulseAudioTimeline::PulseAudioTimeline(int rate, double rateError)
    : m_rate(std::max(rate, 1))
    , m_rateError(std::clamp(rateError, -kMaxRateError, kMaxRateError))
{ }

void PulseAudioTimeline::skip(qint64 frames)
{
    if (m_anchored)
        m_frames += frames;
}

void PulseAudioTimeline::measureRate(double heardUs)
{
    // nominal time since the anchor, and how far the hearing runs from it
    const double countedUs = double(m_frames) * 1e6 / m_rate;
    if (countedUs < kRateSettleUs)
        return;
    const double offsetUs = heardUs - double(m_anchorUs) - countedUs;
    if (!m_bin.empty() && countedUs - m_binStartUs >= kRateBinUs) {
        std::vector<double> &values = m_bin;
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        m_rateBins.push_back({ m_binStartUs + kRateBinUs / 2, values[values.size() / 2] });
        if (m_rateBins.size() > kRateBins)
            m_rateBins.pop_front();
        m_bin.clear();
        if (m_rateBins.size() >= kMinRateBins) {
            // least squares through the points: the slope is how much faster the count runs
            double meanX = 0, meanY = 0;
            for (const RateBin &bin : m_rateBins) {
                meanX += bin.countedUs;
                meanY += bin.offsetUs;
            }
            meanX /= double(m_rateBins.size());
            meanY /= double(m_rateBins.size());
            double sxx = 0, sxy = 0;
            for (const RateBin &bin : m_rateBins) {
                sxx += (bin.countedUs - meanX) * (bin.countedUs - meanX);
                sxy += (bin.countedUs - meanX) * (bin.offsetUs - meanY);
            }
            const double slope = sxx > 0 ? sxy / sxx : 0;
            // the slope's own uncertainty, from how far the points lie off the line
            double residuals = 0;
            for (const RateBin &bin : m_rateBins) {
                const double off = bin.offsetUs - meanY - slope * (bin.countedUs - meanX);
                residuals += off * off;
            }
            const double slopeError = sxx > 0
                ? std::sqrt(residuals / double(m_rateBins.size() - 2) / sxx)
                : kMaxRateError;
            const double change = std::abs(slope - m_rateError);
            if (std::abs(slope) <= kMaxRateError && change > kRateChange
                && change > kRateSureness * slopeError) {
                m_rateError = slope;
                m_rateMeasured = true;
                ++m_corrections;
            }
            if (m_rateBins.size() >= kSureRateBins)
                m_rateMeasured = true;
        }
    }
    if (m_bin.empty())
        m_binStartUs = countedUs;
    m_bin.push_back(offsetUs);
}

qint64 PulseAudioTimeline::stamp(int frames, qint64 nowUs, std::optional<qint64> latencyUs)
{
    const double lengthUs = frames * 1e6 / m_rate;
    if (!m_anchored) {
        m_anchored = true;
        // Without a latency, the newest sample was recorded about now.
        m_anchorUs = latencyUs ? nowUs - *latencyUs : nowUs - qint64(std::llround(lengthUs));
        m_frames = 0;
    }
    // the count's time runs at the source's measured rate
    m_countedUs += double(m_frames - m_countedFrames) * 1e6 / m_rate * (1 + m_rateError);
    m_countedFrames = m_frames;
    double ptsUs = double(m_anchorUs) + m_countedUs + m_correctionUs;
    if (latencyUs) {
        const double errorUs = double(nowUs - *latencyUs) - ptsUs;
        if (errorUs > kStepUs) {
            // Sound lost in the server: the buffer is placed where it was really heard.
            m_correctionUs += errorUs;
            ptsUs += errorUs;
            m_driftUs = 0;
            m_slewing = false;
            ++m_corrections;
            // the measurements before the jump are on another line
            m_rateBins.clear();
            m_bin.clear();
            m_anchorUs += qint64(std::llround(errorUs));
            m_correctionUs -= double(qint64(std::llround(errorUs)));
        } else {
            measureRate(double(nowUs - *latencyUs));
            m_driftUs += (errorUs - m_driftUs) * kDriftSmoothing;
            if (!m_slewing && std::abs(m_driftUs) > kSlewStartUs) {
                m_slewing = true;
                ++m_corrections;
            }
            if (m_slewing) {
                const double limitUs = lengthUs * kMaxSlewPerBufferLength;
                const double stepUs = std::clamp(m_driftUs, -limitUs, limitUs);
                m_correctionUs += stepUs;
                m_driftUs -= stepUs;
                ptsUs += stepUs;
                if (std::abs(m_driftUs) < kSlewEndUs)
                    m_slewing = false;
            }
        }
    }
    qint64 pts = std::llround(ptsUs);
    if (pts <= m_lastPtsUs)
        pts = m_lastPtsUs + 1;
    m_lastPtsUs = pts;
    m_frames += frames;
    return pts;
}
