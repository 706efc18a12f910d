/*
 * Keeps lists of file entries by key in one process-wide map and mirrors them in the defaults
 * store. A key's list is read from the store when it is first needed and then answered from memory
 * until the map is cleared. A write puts the list without its nulls into the map, encodes it into
 * the store under the same lock, and posts the change notification once the lock is released.
 * Writing the store to disk is a separate step, left to Sync.
 */
#include "libs/QZFileManager/QZFileManager.h"

#include "libs/QZFileManager/QZImageFileEntity.h"
#include "libs/QZFileManager/QZMediaFileEntity.h"
#include "platform/DefaultsStore.h"
#include "platform/KeyedArchive.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"

#include <QCborArray>
#include <QHash>

namespace {

// The lists read so far, by key; nullopt for a key that holds no readable list.
using LoadedLists = QHash<QString, std::optional<QZFileEntityArray>>;

Guarded<LoadedLists> &loadedLists()
{
    static Guarded<LoadedLists> lists;
    return lists;
}

// Tries the media type first and then the image type; the result is null when neither decodes the
// value, and readStoredList drops such an entry.
std::shared_ptr<QZFileEntity> decodeEntity(const QCborValue &value)
{
    if (auto media = KeyedArchive::decode<QZMediaFileEntity>(value))
        return media;
    return KeyedArchive::decode<QZImageFileEntity>(value);
}

std::optional<QZFileEntityArray> readStoredList(const QString &key)
{
    const QCborValue value = DefaultsStore::standard().value(key);
    // An absent key is an ordinary case and is not logged; a value that is there but does not
    // unarchive is.
    if (value.isUndefined())
        return std::nullopt;
    const auto items
        = value.isByteArray() ? KeyedArchive::unarchiveArray(value.toByteArray()) : std::nullopt;
    if (!items) {
        SystemLog::write(
            QStringLiteral("[QZFileManager::GetFileArrayWithKey] the list under %1 cannot be "
                           "read; it reads as none")
                .arg(key));
        return std::nullopt;
    }
    QZFileEntityArray array;
    array.reserve(items->size());
    for (const QCborValue &item : *items) {
        // A bad entry costs only itself: a list of three with one unreadable entry comes back with
        // two, and the next store of the key writes those two.
        if (auto entity = decodeEntity(item))
            array.append(entity);
        else
            SystemLog::write(QStringLiteral("[QZFileManager::GetFileArrayWithKey] dropped an "
                                            "unreadable entry of the list under %1")
                                 .arg(key));
    }
    return array;
}

// Called under the lists' lock, which keeps the store's copy in the order of the changes.
void storeList(const QString &key, const QZFileEntityArray &array)
{
    QCborArray items;
    // Entries are dereferenced here, so the array must hold no nulls: setters pass it through
    // withoutNulls, and readStoredList appends none.
    for (const auto &entity : array)
        items.append(
            KeyedArchive::encodeObject(entity->entityClassName(), entity->encodeWithCoder()));
    DefaultsStore::standard().setValue(key, QCborValue(KeyedArchive::archiveArray(items)));
}

// The reference points into the map, so use it under the lock and before the map changes. A failed
// read is remembered as nullopt too, which is why a broken list is logged once and not at each
// call.
std::optional<QZFileEntityArray> &listLocked(LoadedLists &lists, const QString &key)
{
    auto found = lists.find(key);
    if (found == lists.end())
        found = lists.insert(key, readStoredList(key));
    return *found;
}

QZFileEntityArray withoutNulls(const QZFileEntityArray &array)
{
    QZFileEntityArray kept;
    kept.reserve(array.size());
    for (const auto &entity : array) {
        if (entity)
            kept.append(entity);
    }
    return kept;
}

} // namespace

std::optional<QZFileEntityArray> QZFileManager::GetFileArrayWithKey(const QString &key)
{
    auto lists = loadedLists().lock();
    return listLocked(*lists, key);
}

void QZFileManager::SetFileArray_toKey(const QZFileEntityArray &array, const QString &key)
{
    {
        const QZFileEntityArray kept = withoutNulls(array);
        auto lists = loadedLists().lock();
        lists->insert(key, kept);
        storeList(key, kept);
    }
    // The lock is released by now, so an observer may call back into this class.
    NotificationCenter::defaultCenter().post(kNotificationFileDidChangeName, key);
}

QZFileEntityArray QZFileManager::updateFileArrayWithKey(
    const QString &key, const std::function<void(QZFileEntityArray &)> &change)
{
    QZFileEntityArray stored;
    {
        auto lists = loadedLists().lock();
        // An absent list and an unreadable one both start empty, so storing the result replaces
        // whatever could not be read.
        QZFileEntityArray array = listLocked(*lists, key).value_or(QZFileEntityArray());
        change(array);
        stored = withoutNulls(array);
        lists->insert(key, stored);
        storeList(key, stored);
    }
    NotificationCenter::defaultCenter().post(kNotificationFileDidChangeName, key);
    return stored;
}

void QZFileManager::Sync()
{
    {
        auto lists = loadedLists().lock();
        for (auto it = lists->cbegin(); it != lists->cend(); ++it) {
            // a list that could not be read stays as it is on disk until it is set
            if (it.value())
                storeList(it.key(), *it.value());
        }
    }
    if (!DefaultsStore::standard().synchronize())
        SystemLog::write(QStringLiteral("[QZFileManager::Sync] the file lists were not written"));
}

void QZFileManager::reloadFromDefaults()
{
    loadedLists().lock()->clear();
}
