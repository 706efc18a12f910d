#pragma once

#include <QString>

// Bookmarks of files the user chose, one entry in the user defaults per file: key = the path
// as given, value = the bookmark. This system grants no per-file access that would have to be
// kept, so a bookmark is the file's canonical path and "access" starts nothing: the answers
// tell whether the bookmark still leads to an existing file. Main thread.
class QZBookmark
{
public:
    // Made on the first call, never released.
    static QZBookmark &defaultShareBookmark();

    QZBookmark(const QZBookmark &) = delete;
    QZBookmark &operator=(const QZBookmark &) = delete;

    // Stores the file's bookmark under the path; false (nothing stored) when no file is there.
    bool saveOpenFileToBookmarkWithFilePath(const QString &path);
    // false when nothing is stored under the path or its bookmark leads to no file.
    bool BookmarkStartAccessingSecurityScopedResourceWithFilePath(const QString &path);
    bool BookmarkStopAccessingSecurityScopedResourceWithFilePath(const QString &path);
    // Removes the entry; false when none was stored.
    bool removeFileBookmarkInfoWithFilePath(const QString &path);

private:
    QZBookmark() = default;
    bool resolves(const QString &path) const;
};
