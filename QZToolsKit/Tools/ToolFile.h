#pragma once

#include "platform/PlatformError.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <optional>

class QImage;

// Files and folders: existence, create, move, copy, remove, listings, attributes, names, writing,
// and handing files to the desktop. No state, never instantiated; safe from any thread, except
// that the desktop operations belong on the main thread.
//
// "File" means any item that is not a folder. An error place may be nullptr; where one is given
// and the operation fails, the error is stored there.
class ToolFile
{
public:
    ToolFile() = delete;

    static bool isFileExistsAtPath(const QString &path);
    static bool isFolderExistsAtPath(const QString &path);

    // An empty file at the path, replacing any file there.
    static bool createFileAtPath(const QString &path);
    // The folder with every missing parent; true when it is there already.
    static bool createFolderAtPath(const QString &path);
    // Refused (false, nothing logged) when no file is at the source. An item already at the
    // destination is never replaced.
    static bool moveFileFromPath_toPath_error(
        const QString &from, const QString &to, PlatformError *error = nullptr);
    static bool copyFileFormPath_toPath_error(
        const QString &from, const QString &to, PlatformError *error = nullptr);
    // Refused (false, nothing logged) when no file is at the path.
    static bool removeFileAtPath_error(const QString &path, PlatformError *error = nullptr);

    // Every item below the folder at any depth, relative to it, sorted; empty when the folder
    // is missing. Links to folders are listed, not entered.
    static QStringList subFileNamesWithFolderPath(const QString &folder);
    static QStringList subFilePathsWithFolderPath(const QString &folder);

    // The system's attribute keys (NSFileType, NSFileSize, NSFileModificationDate,
    // NSFileCreationDate where the file system keeps it, NSFilePosixPermissions, ...), of the
    // item itself (a link is not followed). nullopt when nothing is there, which leaves the
    // error place alone.
    static std::optional<QVariantMap> getFileAttributesAtPath_error(
        const QString &path, PlatformError *error = nullptr);
    // These store the attributes' error in a given place, an empty one when there was none.
    static QDateTime fileCreateDateAtPath_error(
        const QString &path, PlatformError *error = nullptr);
    static QDateTime fileModificationDateAtPath_error(
        const QString &path, PlatformError *error = nullptr);
    static qint64 fileSizeAtPath_error(const QString &path, PlatformError *error = nullptr);
    // "%4.2f <unit>", 1000-based.
    static QString fileSizeFormatterToString(qint64 bytes);

    // The text after the last "." of the last path component; empty when it has none.
    static QString fileExtensionAtPath(const QString &path);
    // The last path component without its extension.
    static QString fileNameAtPath(const QString &path);
    // The MIME type name ("video/mp4"); empty for a URL that is not an existing local item.
    static QString fileTypeIdentifierAtURL(const QUrl &url);

    // Never creates a file: false when no file is at the path. Appending adds to the end even
    // when other writers append at the same time; replacing writes a new file and renames it
    // over the old one.
    static bool writeData_toFile_append(const QByteArray &data, const QString &path, bool append);
    // The image as PNG; false for a null image, without touching the file.
    static bool writeImage_toFile(const QImage &image, const QString &path);

    // Shows the item selected in the file manager, or else opens its folder.
    static bool showFileInFinder(const QString &path);
    static void showMultipleFilesInFinder(const QList<QUrl> &urls);
    // Opens the URL in its default application.
    static bool openFileAtURL(const QUrl &url);
    // Starts the named program (found on PATH) with the path as its one argument, no shell in
    // between; false when there is no such program.
    static bool openFileAtURL_withApplication(const QString &path, const QString &application);
    // Plays "<name>.wav" from the application's resources without waiting for it.
    static void playSoundWithName(const QString &name);
};
