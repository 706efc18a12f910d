#pragma once

#include <memory>

class QZAuidoWaveCapture;
class QZAudioFloatBuffer;

// The receiver of a wave capture's sound blocks.
class QZAudioWaveCaptureDelegate
{
public:
    virtual ~QZAudioWaveCaptureDelegate() = default;

    // Every accepted block, one at a time, on the capture's queue
    // "queue.session.audioDataCapture"; hop to the main queue before touching a view. The
    // receiver owns the block from here on and clears it when done (a block it drops is freed
    // as well).
    virtual void QZAudioWaveCapture_didUpdateAudioWave(
        QZAuidoWaveCapture *capture, const std::shared_ptr<QZAudioFloatBuffer> &buffer)
        = 0;
};
