/*
 * Keeps the stored list of recordings in step with the files a run leaves behind, and folds a
 * microphone side file into its recording. Changes to the list go through
 * QZFileManager::updateFileArrayWithKey, and a Sync follows them. mixSideFile marks the entry,
 * checks that it is still listed and then runs the mix; when there is nothing to mix into or the
 * mix fails, keepFile lists the side file so that its sound stays reachable.
 */
#include "recording/RecordSessionFiles.h"

#include "foundation/AppSettingsKeys.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZFileManager/QZFileManager.h"
#include "libs/QZFileManager/QZMediaFileEntity.h"

#include <QFileInfo>

#include <algorithm>

namespace {

bool isListed(const QString &path)
{
    const auto list = QZFileManager::GetFileArrayWithKey(AppSettingsKeys::kRecordFileArray);
    if (!list)
        return false;
    return std::any_of(list->begin(), list->end(),
        [&path](const auto &entry) { return entry && entry->filePath() == path; });
}

} // namespace

std::shared_ptr<QZFileEntity> RecordSessionFiles::recordFileEntry(const QString &path)
{
    // Made before the update, so that the callback has just a search and an append to do; it is
    // dropped when the path is already listed.
    std::shared_ptr<QZFileEntity> made = QZMediaFileEntity::initWithMediaFilePath(path);
    std::shared_ptr<QZFileEntity> entry;
    // under the list's lock, so that the launch prune and this cannot lose each other's change
    QZFileManager::updateFileArrayWithKey(
        AppSettingsKeys::kRecordFileArray, [&](QZFileEntityArray &list) {
            for (const auto &existing : list) {
                if (existing && existing->filePath() == path) {
                    entry = existing;
                    return;
                }
            }
            entry = made;
            list.append(made);
        });
    QZFileManager::Sync();
    return entry;
}

void RecordSessionFiles::dropFileEntry(const QString &path)
{
    bool dropped = false;
    QZFileManager::updateFileArrayWithKey(
        AppSettingsKeys::kRecordFileArray, [&](QZFileEntityArray &list) {
            // Walks from the end because removeAt shifts the later entries down: with matches at 1
            // and 2, removing 2 first leaves 1 where it was. Duplicates of the path all go.
            for (qsizetype i = list.size() - 1; i >= 0; --i) {
                if (list.at(i) && list.at(i)->filePath() == path) {
                    list.removeAt(i);
                    dropped = true;
                }
            }
        });
    if (dropped)
        QZFileManager::Sync();
}

void RecordSessionFiles::keepFile(const QString &path)
{
    // An empty path, a missing file or a directory adds nothing to the list.
    if (!path.isEmpty() && QFileInfo(path).isFile())
        recordFileEntry(path);
}

bool RecordSessionFiles::mixSideFile(const RecordSessionServices &services,
    const std::shared_ptr<QZFileEntity> &entry, const QString &recordFile, const QString &sideFile,
    qint64 offsetUs)
{
    entry->setEntityState(kMediaFileEntityStateMixing);
    // Marked first, looked for second: the list's delete looks at the mark under the lists'
    // lock, so either it keeps the entry or the entry is gone here, and the mix never puts
    // back a file that is no longer listed.
    if (!isListed(recordFile)) {
        entry->setEntityState(kMediaFileEntityStateReady);
        CommLog::I(QStringLiteral("%1 was deleted before its mix; the microphone sound is kept "
                                  "in %2.")
                       .arg(recordFile, sideFile));
        keepFile(sideFile);
        return false;
    }
    entry->setProgress(0);
    // Blocks until the mix has ended. The callback holds the entry by value, so the entry outlives
    // any progress call from another thread.
    const bool mixed = services.mixSoundFile(
        recordFile, sideFile, offsetUs, [entry](float progress) { entry->setProgress(progress); });
    CommLog::I(QStringLiteral("Record file need merge:{\nVideo File : %1\nAudio File : %2\n}")
                   .arg(recordFile, sideFile));
    entry->setProgress(1.0);
    // Set after a failed mix too, or the entry would go on showing a mix that has ended.
    entry->setEntityState(kMediaFileEntityStateReady);
    QZFileManager::Sync();
    if (!mixed) {
        CommLog::E(QStringLiteral("The microphone sound could not be mixed into %1; the "
                                  "recording and %2 are both kept.")
                       .arg(recordFile, sideFile));
        keepFile(sideFile);
    }
    return mixed;
}
