/*
 * Keeps a small note file for each recording being written, so that a later start can find and
 * finish what a crash left behind. noteWriting records the path both in memory and on disk, and
 * noteFinished takes both away again, so a note that outlives its process marks an unfinished
 * recording. recoverAll reads the notes back through notedPaths, skips the paths this process is
 * writing, and lets the file's layout decide whether it is finished, handed on or left alone. The
 * folder and the set of own paths share one lock.
 */
#include "capture/UnfinishedRecordings.h"

#include "capture/FFmpegHandles.h"
#include "capture/FragmentedMp4.h"
#include "platform/Guarded.h"
#include "platform/SystemLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <set>

namespace {

struct Notes
{
    QString folder;
    // written by this process: never finished from under a live writer by the recovery
    std::set<QString> ownPaths;
};

Guarded<Notes> &notes()
{
    static Guarded<Notes> shared;
    return shared;
}

// The SHA-1 hex gives a flat name of fixed length, 40 digits plus .note, whatever slashes or
// length the path has. The same path gives the same name, so noting it twice replaces one note.
QString noteName(const QString &path)
{
    return QString::fromLatin1(
               QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex())
        + QStringLiteral(".note");
}

QString notePathFor(const QString &folder, const QString &path)
{
    return folder + QLatin1Char('/') + noteName(path);
}

void log(const QString &line)
{
    SystemLog::write(QStringLiteral("[UnfinishedRecordings::recoverAll] ") + line);
}

} // namespace

void UnfinishedRecordings::setFolder(const QString &folder)
{
    notes().lock()->folder = folder;
}

QString UnfinishedRecordings::folder()
{
    return notes().lock()->folder;
}

void UnfinishedRecordings::noteWriting(const QString &path)
{
    QString folder;
    {
        // The path goes into ownPaths before its note reaches the disk, so a recoverAll running
        // meanwhile does not take the new file for a left-over.
        auto held = notes().lock();
        held->ownPaths.insert(path);
        folder = held->folder;
    }
    if (folder.isEmpty() || path.isEmpty())
        return;
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // QSaveFile writes to a temporary file and renames it on commit, so a crash here leaves no
    // half-written note.
    QSaveFile note(notePathFor(folder, path));
    if (!note.open(QIODevice::WriteOnly) || note.write(path.toUtf8()) < 0 || !note.commit())
        SystemLog::write(QStringLiteral("[UnfinishedRecordings::noteWriting] cannot note %1 in %2")
                             .arg(path, folder));
}

void UnfinishedRecordings::noteFinished(const QString &path)
{
    QString folder;
    {
        auto held = notes().lock();
        held->ownPaths.erase(path);
        folder = held->folder;
    }
    if (!folder.isEmpty() && !path.isEmpty())
        QFile::remove(notePathFor(folder, path));
}

QStringList UnfinishedRecordings::notedPaths()
{
    const QString folder = UnfinishedRecordings::folder();
    QStringList paths;
    if (folder.isEmpty())
        return paths;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({ QStringLiteral("*.note") }, QDir::Files)) {
        QFile note(dir.filePath(name));
        // a note is a path, far below this; anything larger was not written by us
        if (note.size() > 64 * 1024 || !note.open(QIODevice::ReadOnly))
            continue;
        const QString path = QString::fromUtf8(note.readAll());
        // a note must be named after what it holds; a stray file in the folder is not a note
        if (!path.isEmpty() && noteName(path) == name)
            paths.append(path);
    }
    return paths;
}

int UnfinishedRecordings::recoverAll(const std::function<void(const QString &path)> &keep)
{
    const QString folder = UnfinishedRecordings::folder();
    int finished = 0;
    // notedPaths returns a complete list, so removing notes inside the loop does not disturb it.
    for (const QString &path : notedPaths()) {
        if (notes().lock()->ownPaths.count(path))
            continue; // a recording of this process, being written now
        bool clearNote = true;
        switch (FragmentedMp4::layoutOf(path)) {
        case FragmentedMp4::Layout::Missing:
            break;
        case FragmentedMp4::Layout::NotMp4:
            log(QStringLiteral("%1 was left unfinished but is not a recording any more; it is "
                               "left as it is")
                    .arg(path));
            break;
        case FragmentedMp4::Layout::Finished:
            // finished, but the process ended before it was listed
            if (keep)
                keep(path);
            break;
        case FragmentedMp4::Layout::Fragmented: {
            const FragmentedMp4::Result result = FragmentedMp4::finishFile(path);
            if (result.finished) {
                log(QStringLiteral("%1 was left unfinished by an earlier run; it was finished "
                                   "and added to the list")
                        .arg(path));
                // Counts only files finished here; one found finished already reaches keep without
                // being counted.
                ++finished;
                if (keep)
                    keep(path);
            } else if (result.code == AVERROR(ENOSPC) || result.code == AVERROR(EDQUOT)) {
                log(QStringLiteral("%1 was left unfinished by an earlier run and cannot be "
                                   "finished for want of room (%2); it still plays as it is, "
                                   "and is tried again at the next start")
                        .arg(path, result.error));
                // The note stays, so a later start may hand the same path to keep again.
                clearNote = false;
                if (keep)
                    keep(path);
            } else {
                // clearNote is still true, so this file's note goes and it is not tried again;
                // keep is not called for it.
                log(QStringLiteral("%1 was left unfinished by an earlier run and cannot be "
                                   "finished (%2); it is left as it is")
                        .arg(path, result.error));
            }
            break;
        }
        }
        if (clearNote && !folder.isEmpty())
            QFile::remove(notePathFor(folder, path));
    }
    return finished;
}
