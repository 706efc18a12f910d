/*
 * Keeps one user-defaults entry per file path, holding the canonical path the file had when it was
 * saved. Saving writes the entry, the start and stop calls only read it back and test its target,
 * and removal clears it. The object holds no state, so start and stop need no pairing.
 */
#include "QZToolsKit/Tools/QZBookmark.h"

#include "QZToolsKit/Tools/UserDefaults.h"

#include <QFile>
#include <QFileInfo>

QZBookmark &QZBookmark::defaultShareBookmark()
{
    static QZBookmark *shared = new QZBookmark;
    return *shared;
}

bool QZBookmark::saveOpenFileToBookmarkWithFilePath(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString canonical = QFileInfo(path).canonicalFilePath(); // empty when nothing is there
    if (canonical.isEmpty() || QFileInfo(canonical).isDir())
        return false;
    // The value goes first and the key second. The key is the path as given, so later calls must
    // spell it the same way.
    return UserDefaultSaveObject(QFile::encodeName(canonical), path);
}

bool QZBookmark::resolves(const QString &path) const
{
    if (path.isEmpty())
        return false;
    const QByteArray bookmark = UserDefaultGetData(path, QByteArray());
    if (bookmark.isEmpty())
        return false;
    const QFileInfo target(QFile::decodeName(bookmark));
    return target.exists() && !target.isDir();
}

bool QZBookmark::BookmarkStartAccessingSecurityScopedResourceWithFilePath(const QString &path)
{
    return resolves(path);
}

bool QZBookmark::BookmarkStopAccessingSecurityScopedResourceWithFilePath(const QString &path)
{
    return resolves(path);
}

bool QZBookmark::removeFileBookmarkInfoWithFilePath(const QString &path)
{
    if (path.isEmpty() || !UserDefaultGetObject(path, QVariant()).isValid())
        return false;
    return UserDefaultSaveObject(QVariant(), path);
}
