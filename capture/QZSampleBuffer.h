#pragma once

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// One I420 picture: a full-size Y plane and U and V planes at half width and half height
// (rounded up). The pixels are written by whoever makes the frame and never change once it is
// put into a sample buffer, since every copy of that buffer shares them.
class QZVideoFrame
{
public:
    // Allocates the planes, uninitialised; rows are padded to 64 bytes for the SIMD converters.
    QZVideoFrame(int width, int height);
    QZVideoFrame(const QZVideoFrame &) = delete;
    QZVideoFrame &operator=(const QZVideoFrame &) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }

    // plane 0 is Y, 1 is U, 2 is V
    uint8_t *data(int plane) { return m_pixels.get() + m_offsets[plane]; }
    const uint8_t *data(int plane) const { return m_pixels.get() + m_offsets[plane]; }
    int stride(int plane) const { return m_strides[plane]; }
    int planeWidth(int plane) const { return plane == 0 ? m_width : (m_width + 1) / 2; }
    int planeHeight(int plane) const { return plane == 0 ? m_height : (m_height + 1) / 2; }

    // Paints the whole picture one colour (tests, blank frames).
    void fill(uint8_t y, uint8_t u, uint8_t v);

private:
    int m_width;
    int m_height;
    std::array<int, 3> m_strides {};
    std::array<size_t, 3> m_offsets {};
    struct FreeDeleter
    {
        void operator()(uint8_t *pixels) const;
    };
    std::unique_ptr<uint8_t, FreeDeleter> m_pixels;
};

// Sound as captured: interleaved 32-bit float samples, frameCount frames of channelCount each.
struct QZAudioBuffer
{
    int sampleRate = 0;
    int channelCount = 0;
    int frameCount = 0;
    std::vector<float> samples; // frameCount * channelCount values

    // Each channel's average power in decibels (0 at full scale, -160 for silence), the level a
    // level meter shows.
    std::vector<float> averagePowerLevels() const;
};

// The stand-in for the platform's sample buffers: one video frame or one audio buffer with its
// timing, in microseconds on MonotonicClock. Copies share the media data (like a retained buffer);
// retiming makes a copy with other timestamps and the same data. A default buffer holds nothing
// and is not ready; a writer drops a buffer that is not ready without fault.
class QZSampleBuffer
{
public:
    QZSampleBuffer() = default;

    // durationUs may be 0 when the producer does not know it.
    static QZSampleBuffer videoBuffer(
        std::shared_ptr<const QZVideoFrame> frame, qint64 presentationTimeUs, qint64 durationUs);
    // The duration follows from the frame count and the sample rate.
    static QZSampleBuffer audioBuffer(
        std::shared_ptr<const QZAudioBuffer> audio, qint64 presentationTimeUs);

    bool isVideo() const { return bool(m_video); }
    bool isAudio() const { return bool(m_audio); }

    // Holds data and was not marked otherwise.
    bool dataIsReady() const { return m_ready && (m_video || m_audio); }
    void setDataReady(bool ready) { m_ready = ready; }

    qint64 presentationTimeUs() const { return m_presentationTimeUs; }
    qint64 durationUs() const;
    // presentation time plus duration; the presentation time alone when the duration is unknown
    qint64 endTimeUs() const { return m_presentationTimeUs + durationUs(); }

    // A copy whose timestamps are earlier by offsetUs, sharing the data (pause retiming).
    QZSampleBuffer adjustedBy(qint64 offsetUs) const;

    const std::shared_ptr<const QZVideoFrame> &videoFrame() const { return m_video; }
    const std::shared_ptr<const QZAudioBuffer> &audio() const { return m_audio; }

private:
    std::shared_ptr<const QZVideoFrame> m_video;
    std::shared_ptr<const QZAudioBuffer> m_audio;
    qint64 m_presentationTimeUs = 0;
    qint64 m_videoDurationUs = 0;
    bool m_ready = true;
};
