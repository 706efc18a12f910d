#pragma once

// A tone played into a sound server sink, for the recorders' end-to-end tests.

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace TonePlayback {

struct PaSimpleDeleter
{
    void operator()(pa_simple *stream) const { pa_simple_free(stream); }
};

// Plays a 440 Hz tone at half scale into the sink; returns once it was played. An error text
// on failure.
inline std::string playTone(const std::string &sink, double seconds)
{
    constexpr int kRate = 48000, kChannels = 2;
    const pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, kRate, kChannels };
    const int frames = int(kRate * seconds);
    std::vector<float> tone(size_t(frames) * kChannels);
    for (int frame = 0; frame < frames; ++frame)
        tone[size_t(frame) * kChannels] = tone[size_t(frame) * kChannels + 1]
            = float(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * frame / kRate));
    int error = 0;
    std::unique_ptr<pa_simple, PaSimpleDeleter> stream(pa_simple_new(nullptr, "Stillcast tests",
        PA_STREAM_PLAYBACK, sink.c_str(), "tone", &spec, nullptr, nullptr, &error));
    if (!stream)
        return std::string("cannot play into ") + sink + ": " + pa_strerror(error);
    if (pa_simple_write(stream.get(), tone.data(), tone.size() * sizeof(float), &error) < 0
        || pa_simple_drain(stream.get(), &error) < 0)
        return std::string("playing the tone failed: ") + pa_strerror(error);
    return {};
}

} // namespace TonePlayback
