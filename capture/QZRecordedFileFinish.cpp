#include "capture/QZRecordedFileFinish.h"

#include "capture/AVRecorderDelegate.h"
#include "capture/QZAVRecorder.h"
#include "capture/QZAVWritter.h"
#include "platform/SystemLog.h"

namespace QZRecordedFileFinish {

void keepAfterFailure(const std::shared_ptr<QZAVWritter> &writter, const QString &path,
    const QString &who, std::function<void()> then)
{
    if (!writter) {
        if (then)
            then();
        return;
    }
    const bool writing = writter->isRecording();
    writter->stopWritingWithFinishWrittingWithBlock(
        [path, who](bool success, const AVRecorderErrorInfo &) {
            SystemLog::write(QStringLiteral("[%1::stopWriting] what was written before the "
                                            "failure is kept in %2%3")
                                 .arg(who, path,
                                     success ? QString()
                                             : QStringLiteral(" (its end could not be written)")));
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
    writter->stopWritingWithFinishWrittingWithBlock(
        [recorder = std::move(recorder), path](bool, const AVRecorderErrorInfo &info) {
            if (!recorder)
                return;
            if (auto receiver = recorder->delegate())
                receiver->AVRecorder_didFinishRecorderWithOutputFilePath_error(
                    recorder.get(), path, info);
        });
}

} // namespace QZRecordedFileFinish
