#pragma once

#include "recording/RecordSessionServices.h"

#include <QString>

#include <memory>

class QZFileEntity;

// What a run does to the stored list of recordings and to its microphone side file. Any
// thread: the list's own lock is taken inside.
namespace RecordSessionFiles {

// The list entry of the file, added (state 0) when it is missing, and the list written to disk.
std::shared_ptr<QZFileEntity> recordFileEntry(const QString &path);
// The file's entry taken out of the list (a file that holds nothing, or is gone).
void dropFileEntry(const QString &path);
// An entry of its own for a file that is there (a side file that could not be mixed).
void keepFile(const QString &path);
// Mixes the side file into the recording, the entry showing state 7 and the progress while it
// runs and state 0 at 1.0 after. False when the recording was left as it was, or its entry was
// deleted before the mix began; the side file is then kept with an entry of its own.
bool mixSideFile(const RecordSessionServices &services, const std::shared_ptr<QZFileEntity> &entry,
    const QString &recordFile, const QString &sideFile, qint64 offsetUs);

} // namespace RecordSessionFiles
