/*
 * Keeps a running end time of the sound and, once switched to standing in, extends it with
 * zero-filled buffers up to the time it is given. Real buffers set that end and the format, so
 * silence continues where they stopped.
 */
#include "capture/QZSoundStandIn.h"

#include <algorithm>
#include <memory>

namespace {

// The sound server's usual format, for a source that went away before it was heard.
constexpr int kDefaultRate = 48000;
constexpr int kDefaultChannels = 2;

} // namespace

void QZSoundStandIn::reset()
{
    *this = QZSoundStandIn();
}

void QZSoundStandIn::noteSound(const QZSampleBuffer &sampleBuffer)
{
    const std::shared_ptr<const QZAudioBuffer> &audio = sampleBuffer.audio();
    // An unusable buffer leaves the last format and end untouched, and a zero rate never reaches
    // the division below.
    if (!audio || audio->sampleRate <= 0 || audio->channelCount <= 0 || audio->frameCount <= 0)
        return;
    m_rate = audio->sampleRate;
    m_channels = audio->channelCount;
    m_soundEndUs = sampleBuffer.presentationTimeUs()
        + qint64(audio->frameCount) * 1000000 / audio->sampleRate;
}

bool QZSoundStandIn::standIn()
{
    if (m_standingIn)
        return false;
    m_standingIn = true;
    return true;
}

void QZSoundStandIn::fillUntil(qint64 captureEndUs, const std::function<bool()> &ended,
    const std::function<void(const QZSampleBuffer &)> &write)
{
    if (!m_standingIn)
        return;
    const int rate = m_rate > 0 ? m_rate : kDefaultRate;
    const int channels = m_channels > 0 ? m_channels : kDefaultChannels;
    // This first call therefore writes nothing; the next one fills from here.
    if (m_soundEndUs <= 0)
        m_soundEndUs = captureEndUs; // nothing heard: the silence starts with the pictures
    const qint64 maxFrames = rate / kBuffersPerSecond;
    while (!ended() && m_soundEndUs < captureEndUs) {
        // Rounded up so that a gap shorter than one frame still moves the end forward: at 48000
        // Hz, 33333 µs gives 1600 frames, and 1 µs gives one.
        const qint64 frames = std::min<qint64>(
            maxFrames, ((captureEndUs - m_soundEndUs) * rate + 999999) / 1000000);
        auto audio = std::make_shared<QZAudioBuffer>();
        audio->sampleRate = rate;
        audio->channelCount = channels;
        audio->frameCount = int(frames);
        audio->samples.assign(size_t(frames) * size_t(channels), 0.0f);
        const qint64 startUs = m_soundEndUs;
        // Moved on before the hand-over, so the end already counts this buffer while write runs.
        m_soundEndUs = startUs + frames * 1000000 / rate;
        write(QZSampleBuffer::audioBuffer(std::move(audio), startUs));
    }
}
