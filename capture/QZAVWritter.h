#pragma once

#include "capture/AVRecorderDelegate.h"
#include "capture/QZSampleBuffer.h"
#include "platform/PlatformError.h"

#include <QString>

#include <functional>
#include <memory>

// The answer of writeWithSampleBuffer_isVideo.
enum QZAVWritterResult : qint64 {
    // appended, or dropped without fault: data not ready, no matching track, or not ready for
    // more (before the first video sample, after the finish began, or the encoder is behind)
    QZAVWritterResultOK = 0,
    // the first video sample could not start the file; writterError tells why
    QZAVWritterResultStartFailed = 1,
    // writing failed and is cancelled, or something was thrown; writterError tells why
    QZAVWritterResultWriteFailed = 2,
};

class Mp4Encoder;

// An MP4 file with one H.264 video track and, when the recorder has sound, one AAC track.
// Samples are written from the recorder's capture queue and the finish is asked for from the
// thread that stops the recorder; encoding and file writing run on the writer's own worker
// thread, which calls the finish callback. Every method is thread-safe.
//
// The file starts at the first video sample (its presentation time is the file's zero) and is
// opened then; sound before it is dropped. A failure while writing finishes what was written into
// a playable file and keeps it; a writer that never started leaves no file.
class QZAVWritter
{
public:
    using FinishBlock = std::function<void(bool success, const AVRecorderErrorInfo &errorInfo)>;

    // A writer with no file behind it (QZAVVideoWritter builds the real one).
    QZAVWritter();
    // Never waits: a writer still writing is finished on its worker, without a callback.
    virtual ~QZAVWritter();
    QZAVWritter(const QZAVWritter &) = delete;
    QZAVWritter &operator=(const QZAVWritter &) = delete;

    // Does not consume the buffer. Encoding happens later on the worker; a failure there is
    // answered (2) by the next call.
    QZAVWritterResult writeWithSampleBuffer_isVideo(
        const QZSampleBuffer &sampleBuffer, bool isVideo);

    // stopWritingWithFinishWrittingWithBlock with no callback.
    void stopWriting();
    // Stores the callback (replacing an earlier one). When the file is being written, finishes
    // it on the worker after every sample already accepted, then calls the stored callback
    // there once: (true, none) or (false, {"AVRecorderErrorDomain": description}). When the
    // writer never started, failed, or already finished, nothing happens and no callback comes.
    void stopWritingWithFinishWrittingWithBlock(FinishBlock block);
    // Calls the block once the worker is done with the file: after the finish or the ending of
    // a failed file, on the worker; at once, on the calling thread, when no worker runs. A
    // failed file is only ended there, so this is when it can be judged.
    void afterFileIsDoneWithBlock(std::function<void()> block);

    // Writing: started by a video sample, not yet completed, failed or cancelled.
    bool isRecording() const;
    QString outputFilePath() const;
    // Microseconds on MonotonicClock; 0 until the recorder sets it (the base of its duration).
    qint64 startTime() const;
    void setStartTime(qint64 startTimeUs);
    FinishBlock finishBlock() const;
    void setFinishBlock(FinishBlock block);
    // The last error (an empty domain is none): of the creation, of a failed start or write,
    // or of something thrown. Cleared by every sample accepted. Its user info is the
    // AVRecorderErrorInfo a recorder reports: {"NSLocalizedDescription", "NSFilePath"} for a
    // failure of the file or an encoder, {"error": description} for something thrown.
    PlatformError writterError() const;

    // Video frames dropped because the encoder was behind.
    qint64 droppedVideoFrameCount() const;

    // Tests: how many video frames may wait for the encoder, and a task run on the worker in
    // turn with the samples (it may hold the worker back).
    void setMaxQueuedVideoFramesForTesting(int count);
    void runOnWorkerForTesting(std::function<void()> task);

    struct Core;

protected:
    // Used by QZAVVideoWritter's initialiser.
    void setOutputFilePath(const QString &path);
    void setWritterError(const PlatformError &error);
    void setEncoder(std::unique_ptr<Mp4Encoder> encoder);

private:
    std::shared_ptr<Core> m_core; // shared with the worker, which may outlive this object
};
