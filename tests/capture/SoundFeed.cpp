/*
 * Plays known signals into the sound server, records a source back and measures what arrived.
 * services() finds the test server and resets its defaults and volumes, SoundFeed writes a signal
 * from its own thread, and SourceRecorder collects the first channel of what the capture delivers.
 * loudPart() and toneFrequency() then work on those plain samples. NullSink and LogWatcher add a
 * temporary sink and a view of the log, and the pactl commands go through run().
 */
#include "tests/capture/SoundFeed.h"

#include "platform/SystemLog.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace SoundFeedTest {

namespace {

// Lets the smart pointers close the stream on every way out.
struct PaSimpleDeleter
{
    void operator()(pa_simple *stream) const { pa_simple_free(stream); }
};
using PaSimplePtr = std::unique_ptr<pa_simple, PaSimpleDeleter>;

// Written 10 ms at a time with 40 ms queued in the server: a change of the signal is heard
// within a few buffers of the capture.
constexpr int kChunkMs = 10;
constexpr int kQueuedMs = 40;
constexpr int kDeepQueuedMs = 250;

// An empty value counts as unset. Only the first missing variable is reported, since a failure
// already noted is not overwritten.
std::string variable(const char *name, std::string *failure)
{
    const char *value = std::getenv(name);
    if ((!value || !*value) && failure->empty())
        *failure = std::string(name)
            + " is not set: run under scripts/test, which starts PulseAudio and sets it";
    return value ? value : "";
}

} // namespace

Services services()
{
    Services found;
    variable("PULSE_SERVER", &found.failure);
    found.sink = variable("STILLCAST_TEST_SINK", &found.failure);
    found.micFeed = variable("STILLCAST_TEST_MIC_FEED", &found.failure);
    if (found.failure.empty()) {
        // An earlier test may have moved the defaults or the volumes; the levels measured here
        // assume the server's normal volume everywhere.
        int status = 0;
        // The commands are chained, so the first that fails skips the rest and makes the status
        // nonzero.
        run("pactl set-default-sink " + found.sink + " && pactl set-default-source " + found.mic
                + " && pactl set-sink-volume " + found.sink + " 100% && pactl set-sink-mute "
                + found.sink + " 0 && pactl set-sink-volume " + found.micFeed
                + " 100% && pactl set-source-volume " + found.mic + " 100% && pactl "
                + "set-source-mute " + found.mic + " 0 2>&1",
            &status);
        if (status != 0)
            found.failure = "pactl could not reset the test server's defaults and volumes";
    }
    return found;
}

SoundFeed::SoundFeed(const std::string &sink, int channels, int rate)
    : m_sink(sink)
    , m_channels(channels)
    , m_rate(rate)
    , m_queuedMs(kQueuedMs)
{ }

void SoundFeed::keepQueueDeep()
{
    // Read when start() opens the stream, so a call after that changes nothing until the next
    // start.
    m_queuedMs = kDeepQueuedMs;
}

SoundFeed::~SoundFeed()
{
    // Destroying a thread that is still joinable would end the program.
    stop();
}

void SoundFeed::setConstant(float value)
{
    // Value and period change under one lock, so the writing thread never pairs a new value with
    // an old period.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_value = value;
    m_periodFrames = 0;
}

void SoundFeed::setSquare(float amplitude, int periodFrames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_value = amplitude;
    // With a period of 1, half of it would be 0 and every frame would be negated; 2 gives one
    // frame up and one down.
    m_periodFrames = std::max(periodFrames, 2);
}

bool SoundFeed::start(std::string *error)
{
    const pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, uint32_t(m_rate), uint8_t(m_channels) };
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    // The queue length in bytes: 40 ms of mono float at 48000 Hz is 1920 frames, or 7680 bytes.
    // The fields set to uint32_t(-1) are left to the server.
    attributes.tlength = uint32_t(pa_usec_to_bytes(m_queuedMs * PA_USEC_PER_MSEC, &spec));
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    attributes.fragsize = uint32_t(-1);
    int code = 0;
    PaSimplePtr stream(pa_simple_new(nullptr, "Stillcast tests", PA_STREAM_PLAYBACK, m_sink.c_str(),
        "test signal", &spec, nullptr, &attributes, &code));
    if (!stream) {
        *error = "cannot play into " + m_sink + ": " + pa_strerror(code);
        return false;
    }
    m_stop = false;
    // The stream now belongs to the thread's function and is freed along with it, so stop() only
    // has to join.
    m_thread = std::thread(
        [this, stream = std::shared_ptr<pa_simple>(stream.release(), PaSimpleDeleter())]() mutable {
            const int frames = m_rate * kChunkMs / 1000;
            std::vector<float> chunk(size_t(frames) * m_channels);
            while (!m_stop) {
                {
                    // Held only while the chunk is filled, not during the write, so a change of
                    // signal need not wait for the server. m_frame runs on from chunk to chunk,
                    // which keeps the square wave unbroken at their borders.
                    std::lock_guard<std::mutex> lock(m_mutex);
                    for (int frame = 0; frame < frames; ++frame, ++m_frame) {
                        float value = m_value;
                        // With a period of 48, frames 0 to 23 are positive and 24 to 47 negative,
                        // a 1000 Hz tone at 48000 Hz.
                        if (m_periodFrames > 0 && (m_frame % m_periodFrames) >= m_periodFrames / 2)
                            value = -value;
                        std::fill_n(chunk.begin() + frame * m_channels, m_channels, value);
                    }
                }
                int writeError = 0;
                // The write blocks while the queue is full, and that alone paces this loop.
                if (pa_simple_write(
                        stream.get(), chunk.data(), chunk.size() * sizeof(float), &writeError)
                    < 0) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_error = pa_strerror(writeError);
                    return;
                }
            }
        });
    return true;
}

void SoundFeed::stop()
{
    // The thread sees the flag once its current write returns. A second call finds nothing to
    // join.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

SourceRecorder::SourceRecorder(const std::string &source)
    : m_capture(QString::fromStdString(source))
{
    m_capture.setBufferCallback([this](const PulseAudioBuffer &buffer) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_buffers;
        // Samples are interleaved, so frame 3 of a stereo buffer starts at index 6.
        for (int frame = 0; frame < buffer.frameCount; ++frame)
            m_samples.push_back(buffer.samples[size_t(frame) * buffer.channels]);
        m_changed.notify_all();
    });
}

SourceRecorder::~SourceRecorder()
{
    stop();
}

bool SourceRecorder::start(std::string *error)
{
    if (m_capture.start())
        return true;
    *error = m_capture.errorText().toStdString();
    return false;
}

void SourceRecorder::stop()
{
    m_capture.stop();
}

bool SourceRecorder::waitForBuffers(size_t count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts from the moment of the call: with 7 buffers in and a count of 3, it waits for the
    // tenth.
    const size_t target = m_buffers + count;
    return m_changed.wait_for(lock, kTimeout, [&] { return m_buffers >= target; });
}

size_t SourceRecorder::bufferCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_buffers;
}

std::vector<float> SourceRecorder::firstChannel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
}

// Keeps the blocks of 10 ms whose highest and lowest samples differ by more than swing, joined
// without the gaps between them. A steady offset therefore counts as silence, while a square of
// amplitude 0.5 swings by 1. An incomplete last block is dropped.
std::vector<float> loudPart(const std::vector<float> &samples, int rate, float swing)
{
    std::vector<float> loud;
    const size_t block = size_t(rate / 100);
    for (size_t start = 0; start + block <= samples.size(); start += block) {
        const auto [low, high]
            = std::minmax_element(samples.begin() + start, samples.begin() + start + block);
        if (*high - *low > swing)
            loud.insert(loud.end(), samples.begin() + start, samples.begin() + start + block);
    }
    return loud;
}

double toneFrequency(const std::vector<float> &samples, int rate)
{
    if (samples.size() < 2)
        return 0;
    int upward = 0;
    // Zero counts as positive, so a rise through an exact 0 is one crossing, not two.
    for (size_t i = 1; i < samples.size(); ++i)
        upward += samples[i - 1] < 0.0f && samples[i] >= 0.0f;
    // Each cycle rises once: 500 crossings in 24000 samples at 48000 Hz give 1000 Hz.
    return upward * double(rate) / double(samples.size());
}

std::string run(const std::string &command, int *status)
{
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return output;
    }
    char chunk[256];
    // Reads to the end before pclose(), so the command cannot block on a full pipe. Longer lines
    // simply arrive in pieces.
    while (fgets(chunk, sizeof chunk, pipe))
        output += chunk;
    *status = pclose(pipe);
    return output;
}

NullSink::NullSink(const std::string &name, int channels)
    : m_name(name)
{
    int status = 0;
    const std::string output = run("pactl load-module module-null-sink sink_name=" + name
            + " rate=48000 channels=" + std::to_string(channels) + " 2>&1",
        &status);
    if (status != 0)
        m_failure = "pactl could not load a null sink: " + output;
    else
        m_module = std::atoi(output.c_str());
}

NullSink::~NullSink()
{
    unload();
}

bool NullSink::unload()
{
    if (m_module < 0)
        return false;
    int status = 0;
    run("pactl unload-module " + std::to_string(m_module), &status);
    // Forgotten even when unloading failed, so the destructor does not try again after a test has
    // unloaded the sink itself.
    m_module = -1;
    return status == 0;
}

bool NullSink::suspend(bool suspended)
{
    int status = 0;
    run("pactl suspend-sink " + m_name + (suspended ? " 1" : " 0"), &status);
    return status == 0;
}

LogWatcher::LogWatcher()
{
    SystemLog::setObserverForTesting([this](const QString &line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
        m_changed.notify_all();
    });
}

LogWatcher::~LogWatcher()
{
    // The observer holds a pointer to this object, so it must be gone before the object is.
    SystemLog::setObserverForTesting(nullptr);
}

QStringList LogWatcher::lines()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

bool LogWatcher::waitForLineContaining(const QString &text, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Searches every line kept so far, so one logged before the call is found at once.
    return m_changed.wait_for(lock, timeout, [&] {
        return std::any_of(m_lines.begin(), m_lines.end(),
            [&](const QString &line) { return line.contains(text); });
    });
}

} // namespace SoundFeedTest
