#pragma once

#include "libs/QZFileManager/QZFileEntity.h"
#include "libs/QZFileManager/QZFileManagerDefines.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

using QZFileEntityArray = QList<std::shared_ptr<QZFileEntity>>;

// The stored file lists ("userdefault.record.recordFileArray",
// "userdefault.record.screenshotFileArray" or any other key). Each list is kept in memory as
// shared entries, read from the defaults store on first use, and stored there as a keyed
// archive of an array of entry archives. Thread-safe: the launch prune runs on a background
// queue while a run may add its entry.
class QZFileManager
{
public:
    // A copy of the list (the same shared entries) that the caller may sort and change; nullopt
    // when none is stored or the stored one cannot be read (logged once).
    static std::optional<QZFileEntityArray> GetFileArrayWithKey(const QString &key);
    // Stores the list in memory and in the defaults store (written to disk by Sync), then posts
    // kNotificationFileDidChangeName. Null entries are dropped.
    static void SetFileArray_toKey(const QZFileEntityArray &array, const QString &key);
    // Stores every list again, so that titles changed on the entries are kept, and writes the
    // defaults store to disk.
    static void Sync();

    // Read, change and store one list under the lists' lock, so that two such changes (the
    // launch prune and a run adding its entry) cannot lose each other as a Get and a Set from
    // two threads could. A missing list is handed over empty. change must not call
    // QZFileManager. Posts kNotificationFileDidChangeName after the lock is released and
    // answers the stored list.
    static QZFileEntityArray updateFileArrayWithKey(
        const QString &key, const std::function<void(QZFileEntityArray &)> &change);

    // Forgets the lists in memory; the next read takes them from the defaults store again
    // (after the store itself was reloaded, in tests).
    static void reloadFromDefaults();
};
