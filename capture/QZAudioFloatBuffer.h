#pragma once

#include <QtGlobal>

#include <atomic>

// How a block of sound is laid out, field for field as the system's displays read it
// (AudioStreamBasicDescription). The sound captured here is always packed, interleaved 32-bit
// float in the machine's byte order, one frame per packet.
struct QZAudioStreamDescription
{
    // The system's codes, so that a description reads the same as on the platform.
    static constexpr quint32 kFormatLinearPCM = 0x6C70636D; // 'lpcm'
    static constexpr quint32 kFormatFlagIsFloat = 1u << 0;
    static constexpr quint32 kFormatFlagIsPacked = 1u << 3;

    double sampleRate = 0; // frames per second
    quint32 formatID = 0;
    quint32 formatFlags = 0;
    quint32 bytesPerPacket = 0;
    quint32 framesPerPacket = 0;
    quint32 bytesPerFrame = 0;
    quint32 channelsPerFrame = 0;
    quint32 bitsPerChannel = 0;
    quint32 reserved = 0;

    static QZAudioStreamDescription float32Interleaved(int sampleRate, int channels);

    bool operator==(const QZAudioStreamDescription &) const = default;
};

// One captured block of 32-bit float samples, handed from the wave capture to the displays and
// shared between them (std::shared_ptr). numberFrames is the byte length of the copied sound,
// not a count of frames: the displays read numberFrames / 4 floats, and the block is four times
// numberFrames bytes long with everything after the sound zero, so even a reader that takes
// numberFrames as a count of floats stays inside it.
//
// Written once by its maker before it is handed on, then only read. floatData and clear may be
// called from any thread; a reader must be done with the samples before the last user's clear.
// The block is also freed with the buffer, so a receiver that never clears leaks nothing.
class QZAudioFloatBuffer
{
public:
    // Copies byteLength bytes of samples into a new block; nothing to copy (a length of 0 or
    // less, or no samples) makes a buffer without samples.
    QZAudioFloatBuffer(
        const void *samples, qint32 byteLength, const QZAudioStreamDescription &description);
    ~QZAudioFloatBuffer();
    QZAudioFloatBuffer(const QZAudioFloatBuffer &) = delete;
    QZAudioFloatBuffer &operator=(const QZAudioFloatBuffer &) = delete;

    // The sample block; null without samples or once cleared.
    float *floatData() const;
    qint32 numberFrames() const { return m_numberFrames; } // bytes of sound in the block
    QZAudioStreamDescription ASBD() const { return m_ASBD; }

    // Zeroes the sound, frees the block and drops it; floatData answers null afterwards. A
    // second call does nothing.
    void clear();

private:
    const qint32 m_numberFrames;
    std::atomic<float *> m_block { nullptr };
    const QZAudioStreamDescription m_ASBD;
};
