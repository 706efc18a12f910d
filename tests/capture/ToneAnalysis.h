#pragma once

#include "tests/capture/DecodedMedia.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

// The amplitude of one tone in a stretch of sound: a Hann-windowed DFT at that one frequency
// (a Goertzel filter), so that tones played together are told apart.
inline double toneAmplitude(
    const std::vector<float> &samples, int rate, double hz, double fromSeconds, double toSeconds)
{
    if (rate <= 0)
        return 0;
    const size_t from = size_t(std::max(0.0, fromSeconds) * rate);
    const size_t to = std::min(samples.size(), size_t(std::max(0.0, toSeconds) * rate));
    if (to <= from + 16)
        return 0;
    std::complex<double> sum;
    double weights = 0;
    const size_t count = to - from;
    for (size_t i = 0; i < count; ++i) {
        const double weight = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(count - 1));
        const double phase = -2 * M_PI * hz * double(i) / rate;
        sum += weight * double(samples[from + i]) * std::polar(1.0, phase);
        weights += weight;
    }
    return 2 * std::abs(sum) / weights;
}

inline double toneAmplitude(
    const DecodedMedia &media, double hz, double fromSeconds, double toSeconds)
{
    return toneAmplitude(media.firstChannel, media.sampleRate, hz, fromSeconds, toSeconds);
}

// The same amplitude as the median over 50 ms windows: sound that came through a path which
// may pad with silence when its sender is late (the system sound's mixing tick) shifts the
// tone's phase at each pad, which cancels a long window's sum though the tone is there.
inline double windowedToneAmplitude(
    const std::vector<float> &samples, int rate, double hz, double fromSeconds, double toSeconds)
{
    constexpr double kWindowSeconds = 0.05;
    std::vector<double> amplitudes;
    for (double from = fromSeconds; from + kWindowSeconds <= toSeconds + 1e-9;
         from += kWindowSeconds)
        amplitudes.push_back(toneAmplitude(samples, rate, hz, from, from + kWindowSeconds));
    if (amplitudes.empty())
        return 0;
    std::nth_element(amplitudes.begin(), amplitudes.begin() + std::ptrdiff_t(amplitudes.size() / 2),
        amplitudes.end());
    return amplitudes[amplitudes.size() / 2];
}

// The root mean square of a stretch of sound.
inline double rms(const std::vector<float> &samples, int rate, double fromSeconds, double toSeconds)
{
    const size_t from = size_t(std::max(0.0, fromSeconds) * rate);
    const size_t to = std::min(samples.size(), size_t(std::max(0.0, toSeconds) * rate));
    if (to <= from)
        return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

// The index of the first sample louder than threshold, or samples.size().
inline size_t firstLoudSample(const std::vector<float> &samples, float threshold)
{
    const auto found = std::find_if(samples.begin(), samples.end(),
        [threshold](float value) { return std::abs(value) > threshold; });
    return size_t(found - samples.begin());
}
