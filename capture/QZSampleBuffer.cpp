/*
 * Lays out the memory of I420 pictures, measures how loud sound is, and pairs either one with its
 * timing. The three planes of a picture share one aligned block, which the frame frees. Sample
 * buffers hold their media through shared pointers to const, so copying or retiming one copies a
 * reference and a few numbers, and the pixels or samples stay where they are.
 */
#include "capture/QZSampleBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Row alignment of the planes: libyuv's and x264's widest SIMD loads read 64 bytes at a time.
constexpr int kRowAlignment = 64;

int alignedRow(int bytes)
{
    // Rounds up to a multiple of the alignment: 1920 stays 1920, 1921 becomes 1984, and 0 stays 0.
    return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

// The quietest level reported, as the platform's meters do for digital silence.
constexpr float kSilenceDecibels = -160.0f;

} // namespace

QZVideoFrame::QZVideoFrame(int width, int height)
    : m_width(std::max(width, 0))
    , m_height(std::max(height, 0))
{
    size_t total = 0;
    for (int plane = 0; plane < 3; ++plane) {
        // For 1920 x 1080 the strides are 1920, 960 and 960, and the planes start at 0, 2073600
        // and 2592000.
        m_strides[plane] = alignedRow(planeWidth(plane));
        m_offsets[plane] = total;
        total += size_t(m_strides[plane]) * size_t(planeHeight(plane));
    }
    // aligned to the row alignment too, and never empty, so every plane pointer is valid
    const size_t bytes = std::max<size_t>(
        (total + kRowAlignment - 1) / kRowAlignment * kRowAlignment, kRowAlignment);
    m_pixels.reset(static_cast<uint8_t *>(std::aligned_alloc(kRowAlignment, bytes)));
    if (!m_pixels)
        throw std::bad_alloc();
}

void QZVideoFrame::FreeDeleter::operator()(uint8_t *pixels) const
{
    std::free(pixels);
}

void QZVideoFrame::fill(uint8_t y, uint8_t u, uint8_t v)
{
    const uint8_t values[3] = { y, u, v };
    for (int plane = 0; plane < 3; ++plane)
        std::memset(data(plane), values[plane], size_t(stride(plane)) * size_t(planeHeight(plane)));
}

std::vector<float> QZAudioBuffer::averagePowerLevels() const
{
    std::vector<float> levels;
    if (channelCount <= 0)
        return levels;
    // A sample vector shorter than frameCount promises limits the loop: 6 samples in 2 channels
    // give 3 frames, even if frameCount says 4.
    const int frames = std::min<qint64>(frameCount, qint64(samples.size()) / channelCount);
    levels.reserve(channelCount);
    for (int channel = 0; channel < channelCount; ++channel) {
        double sumOfSquares = 0;
        for (int frame = 0; frame < frames; ++frame) {
            const double value = samples[size_t(frame) * channelCount + channel];
            sumOfSquares += value * value;
        }
        const double rms = frames > 0 ? std::sqrt(sumOfSquares / frames) : 0.0;
        // The logarithm of 0 is minus infinity, so silence is handled apart; an rms of 0.5 gives
        // about -6 dB.
        const float decibels = rms > 0 ? float(20.0 * std::log10(rms)) : kSilenceDecibels;
        levels.push_back(std::max(decibels, kSilenceDecibels));
    }
    return levels;
}

QZSampleBuffer QZSampleBuffer::videoBuffer(
    std::shared_ptr<const QZVideoFrame> frame, qint64 presentationTimeUs, qint64 durationUs)
{
    QZSampleBuffer buffer;
    buffer.m_video = std::move(frame);
    buffer.m_presentationTimeUs = presentationTimeUs;
    // A negative duration becomes 0, so endTimeUs never lies before the presentation time.
    buffer.m_videoDurationUs = std::max<qint64>(durationUs, 0);
    return buffer;
}

QZSampleBuffer QZSampleBuffer::audioBuffer(
    std::shared_ptr<const QZAudioBuffer> audio, qint64 presentationTimeUs)
{
    QZSampleBuffer buffer;
    buffer.m_audio = std::move(audio);
    buffer.m_presentationTimeUs = presentationTimeUs;
    return buffer;
}

qint64 QZSampleBuffer::durationUs() const
{
    // Multiplied in 64 bits before the division, to keep the precision: 480 frames at 48000 Hz
    // last 10000 microseconds.
    if (m_audio)
        return m_audio->sampleRate > 0 ? qint64(m_audio->frameCount) * 1000000 / m_audio->sampleRate
                                       : 0;
    return m_videoDurationUs;
}

QZSampleBuffer QZSampleBuffer::adjustedBy(qint64 offsetUs) const
{
    QZSampleBuffer copy = *this;
    copy.m_presentationTimeUs -= offsetUs;
    return copy;
}
