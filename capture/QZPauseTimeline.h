#pragma once

#include "capture/QZSampleBuffer.h"
#include "platform/Guarded.h"

#include <QtGlobal>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

// The pauses of one recording as windows of capture time, and the offset that closes their
// gaps on the file's time line. A buffer is left out by when it was captured, not by when it
// reaches the queue, so that picture and sound (which comes 20 to 40 ms later) are cut at the
// same moments.
//
// pause, resume, clear and isPausedAt may be called from any thread; the rest only from the
// recorder's serial queue, which owns the timing.
class QZPauseTimeline
{
public:
    // What to do with a picture, by when it was taken.
    enum class PictureStep {
        Write, // outside every pause, or its gap is closed
        Drop, // taken during a pause
        Hold, // taken after a resume: the sound that closes the gap comes first
    };

    // Opens a window now; false when one is open already.
    bool pause();
    // Ends the open window now; false when none is open.
    bool resume();
    // Forgets every window, for a new run.
    void clear();
    // Whether a buffer captured at this moment falls in a pause.
    bool isPausedAt(qint64 captureUs);

    // Queue side: a new run starts with no offset.
    void resetRun();
    // The total length of the pauses so far.
    qint64 offsetUs() const { return _timeOffset; }
    // The end of a buffer just written (on the shifted time line), by kind.
    void noteWritten(bool isVideo, qint64 endUs);

    // Cuts a sound buffer where it meets the pauses: write gets each part from before a pause
    // and from after its end; afterGap runs once a part after a pause has closed its gap.
    // Stops as soon as ended says so.
    void cutSound(const QZSampleBuffer &sampleBuffer, const std::function<bool()> &ended,
        const std::function<void(const QZSampleBuffer &)> &write,
        const std::function<void()> &afterGap);
    // The step for a picture; when no sound closes the gaps, the picture closes them itself.
    PictureStep stepForPicture(qint64 captureUs, bool soundClosesGaps);

private:
    struct PauseWindow
    {
        qint64 startUs = 0;
        qint64 endUs = 0; // kOpenEnd while paused
    };

    std::vector<PauseWindow> windows();
    void dropFirstWindow();
    void closeGap(qint64 capturedPtsUs, bool isVideo);

    // The owner adds and ends windows; the queue drops a window once its gap is closed.
    Guarded<std::deque<PauseWindow>> m_windows;

    // on the queue only
    bool _discont = false; // a pause window is open or its gap not yet closed
    qint64 _timeOffset = 0; // total length of the pauses so far
    std::optional<qint64> _lastVideo; // end of the last picture since the last closed gap
    std::optional<qint64> _lastAudio; // end of the last sound since the last closed gap
};
