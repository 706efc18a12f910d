#pragma once

#include <QtGlobal>

#include <vector>

// Sound of several sources laid on one time line of frames and summed where they overlap (at
// volume 1): the sound recorder's inputs, and the files of the post-recording mix. Interleaved
// 32-bit float. Not thread-safe: one thread uses it.
class SoundMixBuffer
{
public:
    explicit SoundMixBuffer(int channelCount);

    int channelCount() const { return m_channelCount; }
    // The first frame not taken yet.
    qint64 begin() const { return m_begin; }
    // One past the last frame any source reached (begin() while nothing waits).
    qint64 end() const { return m_begin + qint64(m_samples.size()) / m_channelCount; }

    // Adds frames at position; the part before begin() was taken already and is dropped.
    void add(qint64 position, const float *interleaved, qint64 frameCount);
    // Takes the frames from begin() on: what the sources added, silence where none did. The sum
    // is held within full scale, as a player would clip it.
    std::vector<float> take(qint64 frameCount);

private:
    const int m_channelCount;
    qint64 m_begin = 0;
    std::vector<float> m_samples; // from m_begin on
};
