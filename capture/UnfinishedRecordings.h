#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The files being written, noted in a folder of the application's own (one small file each,
// named by the recording's path), so that a start after a crash finds the recordings that were
// never finished. Without a folder set nothing is noted. Thread-safe.
namespace UnfinishedRecordings {

// Where the notes are kept; empty: none are. Set once at start-up, before any recording.
void setFolder(const QString &folder);
QString folder();

// A writer opened the file / finished it into a plain MP4 (or it vanished).
void noteWriting(const QString &path);
void noteFinished(const QString &path);
QStringList notedPaths();

// At start-up, on a global queue: every noted file that still holds fragments is finished in
// its place and handed to `keep` (the file list), with one log line each; a noted file that is
// finished already is handed to `keep` too. A file that is not an MP4 of ours any more, or
// that holds nothing playable, is left as it is and logged. The notes are cleared either way,
// except for a file that could not be finished for want of room, which is tried again at the
// next start. Answers how many files were finished.
int recoverAll(const std::function<void(const QString &path)> &keep);

} // namespace UnfinishedRecordings
