/*
 * Sums sources into one vector whose first element belongs to frame m_begin: add grows it at the
 * back, take cuts it at the front and moves m_begin on.
 */
#include "capture/SoundMixBuffer.h"

#include <algorithm>

SoundMixBuffer::SoundMixBuffer(int channelCount)
    : m_channelCount(std::max(channelCount, 1))
{ }

void SoundMixBuffer::add(qint64 position, const float *interleaved, qint64 frameCount)
{
    if (frameCount <= 0)
        return;
    if (position < m_begin) {
        const qint64 late = m_begin - position;
        if (late >= frameCount)
            return;
        interleaved += late * m_channelCount;
        frameCount -= late;
        position = m_begin;
    }
    const size_t first = size_t(position - m_begin) * size_t(m_channelCount);
    const size_t count = size_t(frameCount) * size_t(m_channelCount);
    if (m_samples.size() < first + count)
        m_samples.resize(first + count, 0.0f);
    float *target = m_samples.data() + first;
    for (size_t i = 0; i < count; ++i)
        target[i] += interleaved[i];
}

std::vector<float> SoundMixBuffer::take(qint64 frameCount)
{
    if (frameCount <= 0)
        return {};
    const size_t count = size_t(frameCount) * size_t(m_channelCount);
    std::vector<float> taken(count, 0.0f);
    const size_t available = std::min(count, m_samples.size());
    // Clamping here and not in add keeps the sum exact: 0.8 + 0.7 - 0.6 gives 0.9, not 0.4.
    for (size_t i = 0; i < available; ++i)
        taken[i] = std::clamp(m_samples[i], -1.0f, 1.0f);
    m_samples.erase(m_samples.begin(), m_samples.begin() + qptrdiff(available));
    // Advances by the full frameCount even when fewer frames waited, so sound added later for that
    // silence counts as late.
    m_begin += frameCount;
    return taken;
}
