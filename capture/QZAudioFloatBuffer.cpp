/*
 * Holds one captured block of sound in a heap array padded with zeros, and builds the matching
 * format description. The constructor copies the samples and then publishes the block through an
 * atomic pointer, which clear swaps for null before it frees the block; the destructor goes the
 * same way.
 */
#include "capture/QZAudioFloatBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

QZAudioStreamDescription QZAudioStreamDescription::float32Interleaved(int sampleRate, int channels)
{
    QZAudioStreamDescription description;
    const quint32 frameBytes = quint32(std::max(channels, 0)) * quint32(sizeof(float));
    description.sampleRate = sampleRate;
    description.formatID = kFormatLinearPCM;
    description.formatFlags = kFormatFlagIsFloat | kFormatFlagIsPacked;
    description.bytesPerPacket = frameBytes;
    description.framesPerPacket = 1;
    description.bytesPerFrame = frameBytes;
    description.channelsPerFrame = quint32(std::max(channels, 0));
    description.bitsPerChannel = 32;
    return description;
}

QZAudioFloatBuffer::QZAudioFloatBuffer(
    const void *samples, qint32 byteLength, const QZAudioStreamDescription &description)
    : m_numberFrames(samples ? std::max(byteLength, 0) : 0)
    , m_ASBD(description)
{
    if (m_numberFrames == 0)
        return;
    // numberFrames floats are four times numberFrames bytes.
    auto *block = new (std::nothrow) float[size_t(m_numberFrames)];
    // Without memory the buffer stays without a block though numberFrames keeps its length, so
    // readers have to test floatData for null.
    if (!block)
        return;
    auto *bytes = reinterpret_cast<unsigned char *>(block);
    std::memcpy(bytes, samples, size_t(m_numberFrames));
    // For 4096 bytes of sound the block has 16384 bytes, of which these are the last 12288.
    std::memset(bytes + m_numberFrames, 0, size_t(m_numberFrames) * 3);
    m_block.store(block);
}

QZAudioFloatBuffer::~QZAudioFloatBuffer()
{
    clear();
}

float *QZAudioFloatBuffer::floatData() const
{
    return m_block.load();
}

void QZAudioFloatBuffer::clear()
{
    // Taken once, so two users clearing at the same time free the block once.
    float *block = m_block.exchange(nullptr);
    if (!block)
        return;
    std::memset(block, 0, size_t(m_numberFrames));
    delete[] block;
}
