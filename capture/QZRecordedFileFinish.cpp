/*
 * Ends a recorder's file through its writer, after a failure or after a stop, and keeps a
 * process-wide count of the files still being ended. Both paths hand the writer a callback that
 * owns a shared count object. The number rises before the writer is asked to stop and falls once
 * the callback has done its work.
 */
#include "capture/QZRecordedFileFinish.h"

#include "capture/AVRecorderDelegate.h"
#include "capture/QZAVRecorder.h"
#include "capture/QZAVWritter.h"
#include "platform/SystemLog.h"

#include <atomic>

namespace QZRecordedFileFinish {

namespace {

std::atomic<int> g_filesBeingFinished { 0 };

// Counted from the hand-over until the callback has run, or the writer let go of it uncalled.
class FinishCount
{
public:
    FinishCount() { ++g_filesBeingFinished; }
    ~FinishCount() { done(); }
    FinishCount(const FinishCount &) = delete;
    FinishCount &operator=(const FinishCount &) = delete;
    void done()
    {
        // The exchange lets only the first call subtract: after done() in the callback, the
        // destructor's call finds true and leaves the number alone, so one file goes 0, 1, 0 and
        // not to -1.
        if (!m_done.exchange(true))
            --g_filesBeingFinished;
    }

private:
    std::atomic<bool> m_done { false };
};

} // namespace

int filesBeingFinished()
{
    return g_filesBeingFinished.load();
}

void keepAfterFailure(const std::shared_ptr<QZAVWritter> &writter, const QString &path,
    const QString &who, std::function<void()> then)
{
    if (!writter) {
        if (then)
            then();
        return;
    }
    // Asked before the stop below, so that the log tells the state the failure left and not one
    // the stop brought about.
    const bool writing = writter->isRecording();
    // The count sits behind a shared_ptr because std::function needs a copyable callable; copies
    // of the callback then share one count.
    writter->stopWritingWithFinishWrittingWithBlock(
        [path, who, count = std::make_shared<FinishCount>()](
            bool success, const AVRecorderErrorInfo &) {
            SystemLog::write(QStringLiteral("[%1::stopWriting] what was written before the "
                                            "failure is kept in %2%3")
                                 .arg(who, path,
                                     success ? QString()
                                             : QStringLiteral(" (its end could not be written)")));
            count->done();
        });
    if (!writing)
        SystemLog::write(QStringLiteral("[%1::stopWriting] the writer of %2 had failed; what it "
                                        "wrote is ended by the writer")
                             .arg(who, path));
    // queued after the finish, or after the failed write's own ending
    writter->afterFileIsDoneWithBlock(std::move(then));
}

void finishAndReport(const std::shared_ptr<QZAVWritter> &writter,
    std::shared_ptr<QZAVRecorder> recorder, const QString &path)
{
    // The writer must not be null here, unlike in keepAfterFailure.
    writter->stopWritingWithFinishWrittingWithBlock(
        [recorder = std::move(recorder), path, count = std::make_shared<FinishCount>()](
            bool, const AVRecorderErrorInfo &info) {
            // counted until the report is made: the list entry is written from it
            if (recorder) {
                if (auto receiver = recorder->delegate())
                    receiver->AVRecorder_didFinishRecorderWithOutputFilePath_error(
                        recorder.get(), path, info);
            }
            // Explicit, since the writer may hold the callback, and with it the count, for longer.
            count->done();
        });
}

} // namespace QZRecordedFileFinish
