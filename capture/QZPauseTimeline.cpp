#include "capture/QZPauseTimeline.h"

#include "platform/MonotonicClock.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr qint64 kOpenEnd = LLONG_MAX; // the end of a pause not yet resumed

// The part [from, to) of a sound buffer, as its own buffer.
QZSampleBuffer audioSlice(const QZSampleBuffer &buffer, int from, int to)
{
    const QZAudioBuffer &audio = *buffer.audio();
    if (from == 0 && to == audio.frameCount)
        return buffer;
    auto part = std::make_shared<QZAudioBuffer>();
    part->sampleRate = audio.sampleRate;
    part->channelCount = audio.channelCount;
    part->frameCount = to - from;
    part->samples.assign(audio.samples.begin() + qint64(from) * audio.channelCount,
        audio.samples.begin() + qint64(to) * audio.channelCount);
    return QZSampleBuffer::audioBuffer(
        std::move(part), buffer.presentationTimeUs() + qint64(from) * 1000000 / audio.sampleRate);
}

} // namespace

bool QZPauseTimeline::pause()
{
    auto windows = m_windows.lock();
    // read under the lock: a buffer captured from now on finds the window in place
    const qint64 nowUs = MonotonicClock::nowUs();
    if (!windows->empty() && windows->back().endUs == kOpenEnd)
        return false; // already paused
    windows->push_back(PauseWindow { nowUs, kOpenEnd });
    return true;
}

bool QZPauseTimeline::resume()
{
    auto windows = m_windows.lock();
    if (windows->empty() || windows->back().endUs != kOpenEnd)
        return false;
    windows->back().endUs = std::max(MonotonicClock::nowUs(), windows->back().startUs);
    return true;
}

void QZPauseTimeline::clear()
{
    m_windows.lock()->clear();
}

bool QZPauseTimeline::isPausedAt(qint64 captureUs)
{
    const auto windows = m_windows.lock();
    return std::any_of(windows->begin(), windows->end(), [captureUs](const PauseWindow &window) {
        return captureUs >= window.startUs && captureUs < window.endUs;
    });
}

void QZPauseTimeline::resetRun()
{
    _discont = false;
    _timeOffset = 0;
    _lastVideo.reset();
    _lastAudio.reset();
}

void QZPauseTimeline::noteWritten(bool isVideo, qint64 endUs)
{
    (isVideo ? _lastVideo : _lastAudio) = endUs;
}

std::vector<QZPauseTimeline::PauseWindow> QZPauseTimeline::windows()
{
    const auto windows = m_windows.lock();
    return std::vector<PauseWindow>(windows->begin(), windows->end());
}

void QZPauseTimeline::dropFirstWindow()
{
    auto windows = m_windows.lock();
    if (!windows->empty())
        windows->pop_front();
    _discont = !windows->empty();
}

void QZPauseTimeline::closeGap(qint64 capturedPtsUs, bool isVideo)
{
    const std::optional<qint64> &last = isVideo ? _lastVideo : _lastAudio;
    if (last) {
        // on the time line shifted so far, the gap reaches from the last buffer's end to here
        const qint64 gapUs = capturedPtsUs - _timeOffset - *last;
        if (gapUs > 0)
            _timeOffset += gapUs;
    }
    _lastVideo.reset();
    _lastAudio.reset();
}

void QZPauseTimeline::cutSound(const QZSampleBuffer &sampleBuffer,
    const std::function<bool()> &ended, const std::function<void(const QZSampleBuffer &)> &write,
    const std::function<void()> &afterGap)
{
    const QZAudioBuffer &audio = *sampleBuffer.audio();
    const qint64 ptsUs = sampleBuffer.presentationTimeUs();
    // the first sample heard at or after a moment
    const auto indexAt = [&](qint64 us) {
        const double index = std::ceil(double(us - ptsUs) * audio.sampleRate / 1e6 - 1e-9);
        return int(std::clamp(index, 0.0, double(audio.frameCount)));
    };

    // Sound from before a pause is kept, sound from within it is left out, and the first sound
    // after it closes its gap.
    int from = 0;
    while (from < audio.frameCount && !ended()) {
        const std::vector<PauseWindow> pauses = windows();
        _discont = !pauses.empty();
        if (pauses.empty()) {
            write(audioSlice(sampleBuffer, from, audio.frameCount));
            return;
        }
        const PauseWindow &window = pauses.front();
        const int startIndex = indexAt(window.startUs);
        if (from < startIndex) {
            write(audioSlice(sampleBuffer, from, startIndex));
            from = startIndex;
            continue;
        }
        if (window.endUs == kOpenEnd)
            return; // still paused
        const int endIndex = indexAt(window.endUs);
        if (endIndex >= audio.frameCount)
            return; // all of the rest was heard during the pause
        from = std::max(from, endIndex);
        closeGap(ptsUs + qint64(from) * 1000000 / audio.sampleRate, false);
        dropFirstWindow();
        afterGap();
    }
}

QZPauseTimeline::PictureStep QZPauseTimeline::stepForPicture(
    qint64 captureUs, bool soundClosesGaps)
{
    for (;;) {
        const std::vector<PauseWindow> pauses = windows();
        _discont = !pauses.empty();
        if (pauses.empty() || captureUs < pauses.front().startUs)
            return PictureStep::Write;
        if (captureUs < pauses.front().endUs)
            return PictureStep::Drop;
        if (soundClosesGaps)
            return PictureStep::Hold; // the sound measures the gap
        closeGap(captureUs, true);
        dropFirstWindow();
    }
}
