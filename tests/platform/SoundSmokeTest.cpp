#include <pulse/error.h>
#include <pulse/simple.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

struct PaSimpleDeleter
{
    void operator()(pa_simple *stream) const { pa_simple_free(stream); }
};
using PaSimplePtr = std::unique_ptr<pa_simple, PaSimpleDeleter>;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr double kToneHz = 440.0;
constexpr float kToneAmplitude = 0.5f;
constexpr int kToneFrames = kRate * 3 / 2; // 1.5 s

// Blocks of 10 ms decide where the tone is; fine enough to count lost audio to a few blocks.
constexpr int kBlockFrames = kRate / 100;
constexpr double kSilenceDbfs = -40.0;

// Audio kept after the player has drained, which returns once the sink has rendered the tone
// and so has handed it to the monitor. The cap ends a recorder whose player never finishes.
constexpr int kTailFrames = kRate / 2;
constexpr int kMaxRecordFrames = kRate * 20;
constexpr auto kRecorderStartTimeout = std::chrono::seconds(10);

const pa_sample_spec kSpec { PA_SAMPLE_FLOAT32NE, kRate, kChannels };

std::string paError(const char *what, int error)
{
    return std::string(what) + " failed: " + pa_strerror(error);
}

double dbfs(double amplitude)
{
    return 20.0 * std::log10(std::max(amplitude, 1e-12));
}

// Amplitude of one frequency in a mono signal (Goertzel).
double amplitudeAt(const std::vector<float> &mono, double hz)
{
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / kRate);
    double previous = 0.0, beforePrevious = 0.0;
    for (const float sample : mono) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious
        - coefficient * previous * beforePrevious;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / double(mono.size());
}

struct Recording
{
    std::vector<float> samples; // interleaved
    std::string error;
};

// Records from `source` until `playerDone` is set and the tail is in. `started` is kept until
// the first audio arrives, so the tone is not played into a monitor that is not yet flowing.
Recording record(const std::string &source, std::promise<std::string> started,
    const std::atomic<bool> &playerDone)
{
    Recording result;
    // Fragments of 20 ms, so the tail after the player's drain is many fragments long.
    pa_buffer_attr attr {};
    attr.maxlength = uint32_t(-1);
    attr.fragsize = uint32_t(pa_usec_to_bytes(20000, &kSpec));
    int error = 0;
    PaSimplePtr stream(pa_simple_new(nullptr, "Stillcast tests", PA_STREAM_RECORD, source.c_str(),
        "sound smoke record", &kSpec, nullptr, &attr, &error));
    if (!stream) {
        result.error = paError(("pa_simple_new(record from " + source + ")").c_str(), error);
        started.set_value(result.error);
        return result;
    }

    std::vector<float> chunk(size_t(kBlockFrames) * kChannels);
    int framesAfterDone = 0;
    bool flowing = false;
    while (result.samples.size() < size_t(kMaxRecordFrames) * kChannels
        && framesAfterDone < kTailFrames) {
        if (pa_simple_read(stream.get(), chunk.data(), chunk.size() * sizeof(float), &error) < 0) {
            result.error = paError("pa_simple_read", error);
            if (!flowing)
                started.set_value(result.error);
            break;
        }
        if (!flowing) {
            flowing = true;
            started.set_value({});
        }
        result.samples.insert(result.samples.end(), chunk.begin(), chunk.end());
        if (playerDone)
            framesAfterDone += kBlockFrames;
    }
    return result;
}

std::string play(const std::string &sink)
{
    std::vector<float> tone(size_t(kToneFrames) * kChannels);
    for (int frame = 0; frame < kToneFrames; ++frame) {
        const float value
            = kToneAmplitude * float(std::sin(2.0 * std::numbers::pi * kToneHz * frame / kRate));
        for (int channel = 0; channel < kChannels; ++channel)
            tone[size_t(frame) * kChannels + channel] = value;
    }
    // 100 ms in the server: the tone is paced by the sink, as a live source would be.
    pa_buffer_attr attr {};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(100000, &kSpec));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    int error = 0;
    PaSimplePtr stream(pa_simple_new(nullptr, "Stillcast tests", PA_STREAM_PLAYBACK, sink.c_str(),
        "sound smoke tone", &kSpec, nullptr, &attr, &error));
    if (!stream)
        return paError(("pa_simple_new(play to " + sink + ")").c_str(), error);
    if (pa_simple_write(stream.get(), tone.data(), tone.size() * sizeof(float), &error) < 0)
        return paError("pa_simple_write", error);
    // Freeing the stream unplayed would cut the tone short.
    if (pa_simple_drain(stream.get(), &error) < 0)
        return paError("pa_simple_drain", error);
    return {};
}

} // namespace

TEST(SoundSmoke, ToneOnTheSinkIsHeardOnItsMonitor)
{
    const char *server = std::getenv("PULSE_SERVER");
    ASSERT_TRUE(server && *server)
        << "PULSE_SERVER is not set: run under scripts/test, which starts PulseAudio";
    const char *sinkVariable = std::getenv("STILLCAST_TEST_SINK");
    ASSERT_TRUE(sinkVariable && *sinkVariable)
        << "STILLCAST_TEST_SINK is not set: run under scripts/test, which creates the sink";
    const std::string sink = sinkVariable;

    std::promise<std::string> started;
    std::future<std::string> startedResult = started.get_future();
    std::atomic<bool> playerDone = false;
    auto recorder = std::async(
        std::launch::async, record, sink + ".monitor", std::move(started), std::cref(playerDone));

    // Play only once the monitor delivers, so the recording can hold the whole tone.
    std::string playError;
    if (startedResult.wait_for(kRecorderStartTimeout) != std::future_status::ready)
        playError = "the recorder did not connect within the timeout";
    else if (const std::string recorderError = startedResult.get(); !recorderError.empty())
        playError = "not played: the recorder failed";
    else
        playError = play(sink);
    playerDone = true;
    const Recording recording = recorder.get();

    ASSERT_TRUE(recording.error.empty()) << recording.error << " (PULSE_SERVER=" << server << ")";
    ASSERT_TRUE(playError.empty()) << playError << " (PULSE_SERVER=" << server << ")";

    // Level of each channel, and the 10 ms blocks that carry sound.
    const size_t frames = recording.samples.size() / kChannels;
    double peak[kChannels] = {};
    for (size_t i = 0; i < recording.samples.size(); ++i)
        peak[i % kChannels] = std::max(peak[i % kChannels], double(std::abs(recording.samples[i])));
    for (int channel = 0; channel < kChannels; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        EXPECT_GT(dbfs(peak[channel]), -12.0) << "the tone was played at -6 dBFS";
        EXPECT_LT(dbfs(peak[channel]), 0.1);
    }

    std::vector<float> left; // the blocks with sound, joined
    int loudBlocks = 0;
    for (size_t start = 0; start + kBlockFrames <= frames; start += kBlockFrames) {
        double sum = 0.0;
        for (size_t frame = start; frame < start + kBlockFrames; ++frame)
            sum += double(recording.samples[frame * kChannels])
                * recording.samples[frame * kChannels];
        if (dbfs(std::sqrt(sum / kBlockFrames)) < kSilenceDbfs)
            continue;
        ++loudBlocks;
        for (size_t frame = start; frame < start + kBlockFrames; ++frame)
            left.push_back(recording.samples[frame * kChannels]);
    }
    // 150 blocks of tone: one may be lost to where the edges fall, not more. A sink that rewinds
    // loses the tone's first 15 ms on the monitor (148 blocks). Each underrun's gap may split
    // one more block.
    EXPECT_GE(loudBlocks, kToneFrames / kBlockFrames - 1)
        << "audio was lost between sink and monitor";
    EXPECT_LE(loudBlocks, kToneFrames / kBlockFrames + 6) << "more sound came back than was played";
    ASSERT_GT(left.size(), size_t(kRate)) << "less than a second of sound came back";

    // Frequency from zero crossings, upward only, so a noisy edge is not counted twice.
    int upward = 0;
    for (size_t i = 1; i < left.size(); ++i)
        upward += left[i - 1] < 0.0f && left[i] >= 0.0f;
    const double hz = upward * double(kRate) / double(left.size());
    EXPECT_NEAR(hz, kToneHz, kToneHz * 0.02) << "zero crossings give " << hz << " Hz";

    // A clean tone: its energy sits at 440 Hz, not at its octaves or a near neighbour.
    const struct
    {
        double hz;
        double minimum, maximum;
    } kBands[] = {
        { kToneHz, 0.35, 0.55 },
        { kToneHz / 2, 0.0, 0.03 },
        { kToneHz * 2, 0.0, 0.03 },
        { kToneHz + 40, 0.0, 0.03 },
    };
    for (const auto &band : kBands) {
        SCOPED_TRACE(std::to_string(band.hz) + " Hz");
        const double amplitude = amplitudeAt(left, band.hz);
        EXPECT_GE(amplitude, band.minimum);
        EXPECT_LE(amplitude, band.maximum);
    }
}
