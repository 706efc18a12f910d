#pragma once

#include "capture/QZSampleBuffer.h"

#include <QtGlobal>

#include <functional>

// Silence in the place of a sound source that went away during a run. From the end of the
// last sound heard it makes silent buffers up to each picture's end, on the capture time line
// and in the source's format, so that the sound track keeps the picture's length, a pause's gap
// is closed by the silence as it was by the source, and the file's times stay in order. Not
// thread-safe: the recorder's capture queue owns it.
class QZSoundStandIn
{
public:
    // The most a silent buffer covers, as a source delivers it, so that a pause cuts the
    // silence where it cuts the picture: a tenth of a second.
    static constexpr int kBuffersPerSecond = 10;

    // For a new run: the source is there, nothing heard yet.
    void reset();
    // A buffer from the source: where its sound ends, and its format.
    void noteSound(const QZSampleBuffer &sampleBuffer);
    // The source went away; false when it had already.
    bool standIn();
    bool isStandingIn() const { return m_standingIn; }

    // Silent buffers from the end of the last sound up to captureEndUs, each handed to write,
    // until ended() holds. Nothing while the source is there.
    void fillUntil(qint64 captureEndUs, const std::function<bool()> &ended,
        const std::function<void(const QZSampleBuffer &)> &write);

private:
    bool m_standingIn = false;
    qint64 m_soundEndUs = 0; // capture time of the end of the last sound, 0 before any
    int m_rate = 0; // of the last sound
    int m_channels = 0;
};
