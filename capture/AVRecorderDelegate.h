#pragma once

#include "platform/PlatformError.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

class QZAVRecorder;

// The second argument of AVRecorder_updateRecorderStatus_withRecorderInfo. The engine sends no
// other value.
enum AVRecorderStatus : qint64 {
    // the writer could not be created, could not start, or a write failed; the info tells why
    AVRecorderStatusFailed = 0,
    // the recording has really begun: the first sample reached the output file
    AVRecorderStatusStarted = 2,
    // the recorder is stopping; a finish report follows unless the writer never began writing
    AVRecorderStatusStopping = 4,
};

// The error dictionary of a status 0 and of a finish report. An empty map is "none" (a
// successful finish); otherwise it holds the entries the recorder names, such as
// {"AVRecorderErrorDomain": text} or {"error": text}.
using AVRecorderErrorInfo = QVariantMap;

// Key of the one-entry error dictionaries, and the domain of the writer's caught failures.
inline const QString AVRecorderErrorDomain = QStringLiteral("AVRecorderErrorDomain");

// In a failure's info when the file itself could not be written, saying why in one word (one
// of the values below); absent for every other failure.
inline const QString AVRecorderErrorCauseKey = QStringLiteral("AVRecorderErrorCause");
inline const QString AVRecorderErrorCauseDiskFull = QStringLiteral("diskFull");
inline const QString AVRecorderErrorCauseFolderNotWritable = QStringLiteral("folderNotWritable");
inline const QString AVRecorderErrorCauseFolderMissing = QStringLiteral("folderMissing");

// What a recorder reports to its owner. Every method is optional; a recorder sends a report
// only while it has a delegate. Reports come on several threads (each method says which); the
// delegate moves to the main thread itself before touching widgets.
class AVRecorderDelegate
{
public:
    virtual ~AVRecorderDelegate() = default;

    // The base class's file output began writing (no recorder here has one, so never sent).
    virtual void capture_DidStartRecordingToOutputAtURL(QZAVRecorder *recorder, const QUrl &url) { }
    // The base class's file output finished; an empty error domain means no error (never sent,
    // as above).
    virtual void capture_DidFinishRecordingToOutputAtURL_error(
        QZAVRecorder *recorder, const QUrl &url, const PlatformError &error)
    { }
    // Every 0.1 s while the level timer runs, on the main thread.
    virtual void capture_updateAudioLevel(QZAVRecorder *recorder, float level) { }
    // Once per run, when data first reached the output file; on the recorder's capture queue.
    virtual void AVRecorder_didStartRecordWithOutputFilePath(
        QZAVRecorder *recorder, const QString &path)
    { }
    // Statuses 0 and 2 on the capture queue; status 4 on the thread that stops the recorder.
    virtual void AVRecorder_updateRecorderStatus_withRecorderInfo(
        QZAVRecorder *recorder, AVRecorderStatus status, const AVRecorderErrorInfo &info)
    { }
    // The run's sound source went away (its device, or the sound server); the run goes on with
    // the picture, and the file has silence from then on. Once per run, on the capture queue.
    virtual void AVRecorder_didLoseSoundSourceWithMessage(
        QZAVRecorder *recorder, const QString &message)
    { }
    // The output file is finished: on the writer's worker thread, or on the stopping thread
    // when the stop found no writer.
    virtual void AVRecorder_didFinishRecorderWithOutputFilePath_error(
        QZAVRecorder *recorder, const QString &path, const AVRecorderErrorInfo &error)
    { }
};
