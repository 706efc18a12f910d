#pragma once

#include <QString>

#include <functional>
#include <memory>

class QZAVRecorder;
class QZAVWritter;

// The two ways a recorder that writes through its own writer ends the file.
namespace QZRecordedFileFinish {

// After a failure: what was written is finished into a playable file and kept, and the log says
// where; no finish report follows. `who` names the recorder in the log. `then` is called once
// the file is as it will stay (on the writer's worker, or at once when none runs), so that the
// failure is reported with the file already judged by what it holds.
void keepAfterFailure(const std::shared_ptr<QZAVWritter> &writter, const QString &path,
    const QString &who, std::function<void()> then = {});

// After a stop: the file is finished and the recorder's delegate told, from the writer's worker.
// The callback keeps the recorder until the report is made, even when its owner lets go first;
// the worker frees the callback when it ends.
void finishAndReport(const std::shared_ptr<QZAVWritter> &writter,
    std::shared_ptr<QZAVRecorder> recorder, const QString &path);

// Files handed to one of the two above whose end is still being written, so that a process
// about to leave can wait for them (a failure is reported before its file is finished).
// Thread-safe.
int filesBeingFinished();

} // namespace QZRecordedFileFinish
