/*
 * Checks the shared bookmark store against real files in the process folder. Saving files an entry
 * under the path itself in the user defaults, and start and stop then succeed only while that path
 * still leads to a file. The store and the defaults outlive a single test, so the two tests use
 * different file names.
 */
#include "QZToolsKit/Tools/QZBookmark.h"
#include "QZToolsKit/Tools/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QString makeFile(const QString &name)
{
    // The QFile closes when it goes out of scope, so the contents are written out before the
    // caller uses the path.
    const QString path = TestSupport::processFolder() + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("recorded");
    return path;
}

} // namespace

TEST(QZBookmark, ABookmarkLeadsToItsFileWhileTheFileIsThere)
{
    QZBookmark &bookmarks = QZBookmark::defaultShareBookmark();
    EXPECT_EQ(&bookmarks, &QZBookmark::defaultShareBookmark());
    const QString path = makeFile("clip one.mp4");

    // never saved
    EXPECT_FALSE(bookmarks.BookmarkStartAccessingSecurityScopedResourceWithFilePath(path));
    EXPECT_FALSE(bookmarks.BookmarkStopAccessingSecurityScopedResourceWithFilePath(path));
    EXPECT_FALSE(bookmarks.removeFileBookmarkInfoWithFilePath(path));

    ASSERT_TRUE(bookmarks.saveOpenFileToBookmarkWithFilePath(path));
    EXPECT_TRUE(UserDefaultGetObject(path, QVariant()).isValid()); // filed under the path
    EXPECT_TRUE(bookmarks.BookmarkStartAccessingSecurityScopedResourceWithFilePath(path));
    EXPECT_TRUE(bookmarks.BookmarkStopAccessingSecurityScopedResourceWithFilePath(path));

    // the file goes: the bookmark leads nowhere, but is still there to remove
    QFile::remove(path);
    EXPECT_FALSE(bookmarks.BookmarkStartAccessingSecurityScopedResourceWithFilePath(path));
    EXPECT_FALSE(bookmarks.BookmarkStopAccessingSecurityScopedResourceWithFilePath(path));
    // Removal goes by the stored entry and not by the file, so it succeeds once after the file is
    // gone and fails the second time.
    EXPECT_TRUE(bookmarks.removeFileBookmarkInfoWithFilePath(path));
    EXPECT_FALSE(bookmarks.removeFileBookmarkInfoWithFilePath(path));
    EXPECT_FALSE(UserDefaultGetObject(path, QVariant()).isValid());
}

TEST(QZBookmark, OnlyFilesAreBookmarked)
{
    QZBookmark &bookmarks = QZBookmark::defaultShareBookmark();
    const QString folder = TestSupport::processFolder() + "/a folder";
    QDir().mkpath(folder);
    // A null path, an empty path, a folder and a missing file are all refused, and a refused save
    // must leave nothing that start could use.
    for (const QString &path : { QString(), QString(""), folder, folder + "/missing.mp4" }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(bookmarks.saveOpenFileToBookmarkWithFilePath(path));
        EXPECT_FALSE(bookmarks.BookmarkStartAccessingSecurityScopedResourceWithFilePath(path));
    }
    // a link to a file leads to the file
    const QString file = makeFile("clip two.mp4");
    const QString link = folder + "/link.mp4";
    // QFile::link takes the target first and does not replace an existing name, so link.mp4 must
    // not be there yet.
    ASSERT_TRUE(QFile::link(file, link));
    EXPECT_TRUE(bookmarks.saveOpenFileToBookmarkWithFilePath(link));
    EXPECT_TRUE(bookmarks.BookmarkStartAccessingSecurityScopedResourceWithFilePath(link));
}
