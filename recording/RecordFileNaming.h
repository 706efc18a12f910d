#pragma once

#include <QDateTime>
#include <QString>

// The names of a run's files. No state; safe from any thread.
class RecordFileNaming
{
public:
    RecordFileNaming() = delete;

    // "yyyyMMdd_HHmmss" of the local time: the calendar year, never the week-based one.
    static QString dateText(const QDateTime &date);
    // The date text, and for a scheduled run one blank and the task's name (which may be
    // empty: the blank stays).
    static QString baseName(const QDateTime &date, bool isScheduleTask, const QString &taskName);
    // folder/baseName.extension, made unique with a numbered suffix "(1)", "(2)", ...
    static QString outputFilePath(
        const QString &folder, const QString &baseName, const QString &extension);
    // The microphone side file of a recording: its path without the extension, "(1)", ".m4a";
    // made unique like a recording, so that it never takes the place of a file already there.
    static QString sideFilePath(const QString &outputFilePath);
};
