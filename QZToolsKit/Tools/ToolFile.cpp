/*
 * Carries out file and folder operations through Linux system calls, std::filesystem and Qt, and
 * hands files to the desktop. Most operations first ask itemIsFolder what is at the path and stop
 * quietly if it is not what they need. Failures of create-folder, move, copy, remove and attribute
 * reading become a PlatformError built by posixError, which fail logs and stores in the caller's
 * error place. The date and size getters all go through one attribute map, read afresh on each
 * call. Nothing is kept between calls, so an answer about a path can be outdated by the time it is
 * used.
 */
#include "QZToolsKit/Tools/ToolFile.h"

#include "QZToolsKit/Tools/ToolLog.h"
#include "QZToolsKit/Tools/ToolString.h"
#include "platform/AppResources.h"
#include "platform/FileManagerService.h"
#include "platform/SystemLog.h"
#include "platform/WavPlayer.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <unistd.h>

namespace {

QByteArray nativePath(const QString &path)
{
    // The result is a temporary for most callers, so a constData() pointer taken from it is valid
    // only within the same full expression. moveItem keeps named copies because it uses the
    // pointers several times.
    return QFile::encodeName(path);
}

std::filesystem::path filesystemPath(const QString &path)
{
    // Built from the same bytes the system calls get, so both ways of access name the same file.
    return std::filesystem::path(nativePath(path).toStdString());
}

// Whether something is at the path (links followed, as the system's existence test does), and
// whether it is a folder.
std::optional<bool> itemIsFolder(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    struct stat status;
    // Any failure counts as nothing there: a missing item, a link whose target is gone, or a
    // parent folder that may not be searched.
    if (::stat(nativePath(path).constData(), &status) != 0)
        return std::nullopt;
    return S_ISDIR(status.st_mode);
}

QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    // Trailing slashes are dropped first, so "/a/b/" gives "b" and not an empty name. The size
    // test stops at one character, which leaves "/" as the name of the root.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

PlatformError posixError(int code, const QString &description, const QVariantMap &userInfo)
{
    PlatformError error;
    error.domain = QStringLiteral("NSPOSIXErrorDomain");
    error.code = code;
    error.userInfo = userInfo;
    error.localizedDescription = description;
    // The reason is the system's own text for the errno, while the description is the sentence
    // supplied by the caller.
    error.localizedFailureReason
        = QString::fromStdString(std::error_code(code, std::generic_category()).message());
    return error;
}

bool fail(PlatformError *place, const PlatformError &error)
{
    // Logged even when the caller passes no error place. The constant false result lets callers
    // report and return in one statement.
    LogError(error);
    if (place)
        *place = error;
    return false;
}

QString folderPathOf(const QString &path)
{
    // A bare name such as "b.txt" gives ".", the current folder.
    return QFileInfo(path).path();
}

QString quotedName(const QString &path)
{
    return QStringLiteral("“%1”").arg(lastPathComponent(path));
}

// 0 or the errno of the failure.
int copyItem(const QString &from, const QString &to)
{
    // Callers read 0 as success, so a refusal that comes without an error code is turned into EIO.
    std::error_code code;
    // copy_options::none refuses an existing destination, as the system's copy does.
    if (!std::filesystem::copy_file(
            filesystemPath(from), filesystemPath(to), std::filesystem::copy_options::none, code))
        return code ? code.value() : EIO;
    return 0;
}

int moveItem(const QString &from, const QString &to)
{
    const QByteArray source = nativePath(from);
    const QByteArray destination = nativePath(to);
    // The destination test and the rename are one step, so an item that appears in between is
    // not replaced either.
    if (::renameat2(
            AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE)
        == 0)
        return 0;
    // errno is saved at once, as the calls that follow may overwrite it.
    int code = errno;
    if (code == EINVAL || code == ENOSYS) { // a file system without no-replace renames
        struct stat status;
        // lstat does not follow links, so a destination that is a link with a missing target still
        // counts as taken.
        if (::lstat(destination.constData(), &status) == 0)
            return EEXIST;
        if (::rename(source.constData(), destination.constData()) == 0)
            return 0;
        // The plain rename can itself report EXDEV, and the test below must see that new code
        // rather than the earlier EINVAL or ENOSYS.
        code = errno;
    }
    if (code == EXDEV) {
        // Another file system: copy, then remove the source. Should the removal fail, both are
        // kept rather than losing either.
        if (const int copyCode = copyItem(from, to))
            return copyCode;
        return ::unlink(source.constData()) == 0 ? 0 : errno;
    }
    return code;
}

QString fileTypeName(mode_t mode)
{
    if (S_ISREG(mode))
        return QStringLiteral("NSFileTypeRegular");
    if (S_ISDIR(mode))
        return QStringLiteral("NSFileTypeDirectory");
    if (S_ISLNK(mode))
        return QStringLiteral("NSFileTypeSymbolicLink");
    if (S_ISCHR(mode))
        return QStringLiteral("NSFileTypeCharacterSpecial");
    if (S_ISBLK(mode))
        return QStringLiteral("NSFileTypeBlockSpecial");
    if (S_ISSOCK(mode))
        return QStringLiteral("NSFileTypeSocket");
    // Reached by types without a branch above, such as a FIFO.
    return QStringLiteral("NSFileTypeUnknown");
}

QDateTime dateOf(const struct statx_timestamp &stamp)
{
    // Seconds are widened before the multiplication so that it is done in 64 bits. The nanoseconds
    // count forward even before 1970: -1 s and 500000000 ns give -1000 + 500 = -500 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1000000);
}

QVariant attribute(const QString &path, const char *key, PlatformError *error)
{
    PlatformError attributeError;
    const auto attributes = ToolFile::getFileAttributesAtPath_error(path, &attributeError);
    // The local error is copied on success too, so an error left in the caller's place by an
    // earlier call is cleared.
    if (error)
        *error = attributeError;
    // The variant is invalid both when the attributes could not be read and when the key is
    // absent, for instance a creation date the file system does not keep. The getters below turn
    // it into an invalid date or 0.
    return attributes ? attributes->value(QLatin1String(key)) : QVariant();
}

bool appendToFile(const QByteArray &data, const QString &path)
{
    // O_APPEND makes every write land at the end, however many writers there are; without
    // O_CREAT a file removed meanwhile is not made again.
    const int fd = ::open(nativePath(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    const char *next = data.constData();
    qsizetype left = data.size();
    bool ok = true;
    // A write may take only part of the data: with 10 bytes left and 4 written, the next round
    // starts 4 bytes further on with 6 left. An interrupted write is repeated; any other error
    // ends the loop, and the bytes already appended stay in the file. Empty data skips the loop
    // and succeeds if the file can be opened and closed.
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        next += written;
        left -= written;
    }
    // close comes first in the condition so that the descriptor is released after a failed write
    // as well; its own failure also makes the result false.
    return ::close(fd) == 0 && ok;
}

QUrl parentFolderUrl(const QString &absolutePath)
{
    return QUrl::fromLocalFile(QFileInfo(absolutePath).absolutePath());
}

} // namespace

bool ToolFile::isFileExistsAtPath(const QString &path)
{
    const auto folder = itemIsFolder(path);
    // With nothing at the path both this test and isFolderExistsAtPath are false, so one being
    // false does not mean the other is true.
    return folder && !*folder;
}

bool ToolFile::isFolderExistsAtPath(const QString &path)
{
    const auto folder = itemIsFolder(path);
    return folder && *folder;
}

bool ToolFile::createFileAtPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place on commit, so an existing file
    // stays as it was if either step fails.
    return file.open(QIODevice::WriteOnly) && file.commit();
}

bool ToolFile::createFolderAtPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    std::error_code code;
    // The return value is not used because it is false for a folder that exists already; only the
    // error code tells failure.
    std::filesystem::create_directories(filesystemPath(path), code);
    if (!code)
        return true;
    fail(nullptr,
        posixError(code.value(),
            QStringLiteral("The folder %1 couldn’t be created.").arg(quotedName(path)),
            { { QStringLiteral("NSFilePath"), path } }));
    return false;
}

bool ToolFile::moveFileFromPath_toPath_error(
    const QString &from, const QString &to, PlatformError *error)
{
    // This early return bypasses fail, so the error place keeps whatever it held. Folders are
    // turned away here as well.
    if (!isFileExistsAtPath(from))
        return false;
    if (const int code = moveItem(from, to)) {
        // The two-argument form of arg fills both places in one pass, so a "%2" inside a file name
        // is left as it is.
        return fail(error,
            posixError(code,
                QStringLiteral("%1 couldn’t be moved to %2.")
                    .arg(quotedName(from), quotedName(folderPathOf(to))),
                { { QStringLiteral("NSFilePath"), from },
                    { QStringLiteral("NSDestinationFilePath"), to } }));
    }
    return true;
}

bool ToolFile::copyFileFormPath_toPath_error(
    const QString &from, const QString &to, PlatformError *error)
{
    if (!isFileExistsAtPath(from))
        return false;
    if (const int code = copyItem(from, to)) {
        return fail(error,
            posixError(code,
                QStringLiteral("%1 couldn’t be copied to %2.")
                    .arg(quotedName(from), quotedName(folderPathOf(to))),
                { { QStringLiteral("NSFilePath"), from },
                    { QStringLiteral("NSDestinationFilePath"), to } }));
    }
    return true;
}

bool ToolFile::removeFileAtPath_error(const QString &path, PlatformError *error)
{
    if (!isFileExistsAtPath(path))
        return false;
    // For a link to a file, the check above looks at the target, but unlink removes the link and
    // leaves the target alone.
    if (::unlink(nativePath(path).constData()) != 0) {
        // errno is taken before the message is built and logged, since that work may change it.
        const int code = errno;
        return fail(error,
            posixError(code, QStringLiteral("%1 couldn’t be removed.").arg(quotedName(path)),
                { { QStringLiteral("NSFilePath"), path } }));
    }
    return true;
}

QStringList ToolFile::subFileNamesWithFolderPath(const QString &folder)
{
    if (!isFolderExistsAtPath(folder))
        return {};
    const QString root = QDir::cleanPath(folder);
    // Length to cut from each found path, including the separator. Root "/a/b" gives 5, so
    // "/a/b/c/d.txt" becomes "c/d.txt"; root "/" already ends in the separator and gives 1.
    const qsizetype prefix = root.endsWith(QLatin1Char('/')) ? root.size() : root.size() + 1;
    QStringList names;
    // Hidden brings in dot files, and System brings in items such as sockets and broken links.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next().mid(prefix);
    // The iterator promises no order. The sort compares character codes, so "B" comes before "a",
    // and "a.txt" before "a/b".
    std::sort(names.begin(), names.end());
    return names;
}

QStringList ToolFile::subFilePathsWithFolderPath(const QString &folder)
{
    QStringList paths = subFileNamesWithFolderPath(folder);
    // The folder is used as the caller wrote it, not in its cleaned form, so the results begin
    // with the same text that was passed in.
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (QString &path : paths)
        path.prepend(base);
    return paths;
}

std::optional<QVariantMap> ToolFile::getFileAttributesAtPath_error(
    const QString &path, PlatformError *error)
{
    // Tests whether the optional is empty, not whether the item is a folder, so folders pass. As
    // the test follows links, a link with a missing target ends here although the link itself
    // exists.
    if (!itemIsFolder(path))
        return std::nullopt;
    struct statx status;
    if (::statx(AT_FDCWD, nativePath(path).constData(), AT_SYMLINK_NOFOLLOW,
            STATX_BASIC_STATS | STATX_BTIME, &status)
        != 0) {
        const int code = errno;
        fail(error,
            posixError(code,
                QStringLiteral("The attributes of %1 couldn’t be read.").arg(quotedName(path)),
                { { QStringLiteral("NSFilePath"), path } }));
        return std::nullopt;
    }
    // The mode holds type and permissions together: 0100644 gives NSFileTypeRegular and, masked
    // with 07777, the permissions 0644, which is 420 in decimal.
    QVariantMap attributes {
        { QStringLiteral("NSFileType"), fileTypeName(status.stx_mode) },
        { QStringLiteral("NSFileSize"), qint64(status.stx_size) },
        { QStringLiteral("NSFileModificationDate"), dateOf(status.stx_mtime) },
        { QStringLiteral("NSFilePosixPermissions"), int(status.stx_mode & 07777) },
        { QStringLiteral("NSFileReferenceCount"), qint64(status.stx_nlink) },
        { QStringLiteral("NSFileOwnerAccountID"), qint64(status.stx_uid) },
        { QStringLiteral("NSFileGroupOwnerAccountID"), qint64(status.stx_gid) },
        { QStringLiteral("NSFileSystemNumber"),
            qint64(makedev(status.stx_dev_major, status.stx_dev_minor)) },
        { QStringLiteral("NSFileSystemFileNumber"), qint64(status.stx_ino) },
    };
    // Older file systems keep no creation time; the key is then absent, never made up.
    if (status.stx_mask & STATX_BTIME)
        attributes.insert(QStringLiteral("NSFileCreationDate"), dateOf(status.stx_btime));
    return attributes;
}

QDateTime ToolFile::fileCreateDateAtPath_error(const QString &path, PlatformError *error)
{
    return attribute(path, "NSFileCreationDate", error).toDateTime();
}

QDateTime ToolFile::fileModificationDateAtPath_error(const QString &path, PlatformError *error)
{
    return attribute(path, "NSFileModificationDate", error).toDateTime();
}

qint64 ToolFile::fileSizeAtPath_error(const QString &path, PlatformError *error)
{
    // An empty file and a missing one both give 0; isFileExistsAtPath tells them apart.
    return attribute(path, "NSFileSize", error).toLongLong();
}

QString ToolFile::fileSizeFormatterToString(qint64 bytes)
{
    return ToolString::formatSizeFromByte_withDecimalCount(bytes, 2);
}

QString ToolFile::fileExtensionAtPath(const QString &path)
{
    const QString name = lastPathComponent(path);
    // Searching only the last component keeps dots in folder names out of it. "archive.tar.gz"
    // gives "gz", and fileNameAtPath then gives "archive.tar"; ".profile" gives "profile" and an
    // empty name.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString(QLatin1String("")) : name.mid(dot + 1);
}

QString ToolFile::fileNameAtPath(const QString &path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString ToolFile::fileTypeIdentifierAtURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return QString();
    const QString path = url.toLocalFile();
    if (!itemIsFolder(path))
        return QString();
    // Folders are accepted too and give "inode/directory".
    return QMimeDatabase().mimeTypeForFile(path).name();
}

bool ToolFile::writeData_toFile_append(const QByteArray &data, const QString &path, bool append)
{
    if (!isFileExistsAtPath(path))
        return false;
    if (append)
        return appendToFile(data, path);
    QSaveFile file(path);
    // If a step fails, commit is not reached and the QSaveFile drops its temporary file, leaving
    // the old contents in place.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

bool ToolFile::writeImage_toFile(const QImage &image, const QString &path)
{
    if (image.isNull() || path.isEmpty())
        return false;
    // Encode first, so that an image that cannot be encoded leaves the file as it was.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return false;
    QFile file(path);
    // Unlike writeData_toFile_append, this creates a missing file. The flush pushes out buffered
    // bytes so that a late write error still shows in the result.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(png) == png.size()
        && file.flush();
}

bool ToolFile::showFileInFinder(const QString &path)
{
    if (!itemIsFolder(path))
        return false;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Captured by value below, so the action has its own copy of the URL and does not depend on
    // this call still running.
    const QUrl folder = parentFolderUrl(absolute);
    if (FileManagerService::showItems(
            { QUrl::fromLocalFile(absolute) }, [folder] { QDesktopServices::openUrl(folder); }))
        return true;
    return QDesktopServices::openUrl(folder);
}

void ToolFile::showMultipleFilesInFinder(const QList<QUrl> &urls)
{
    QList<QUrl> files;
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            files << url;
    }
    if (files.isEmpty())
        return;
    // The list is not empty here, so first() is valid. The fallback opens just the first file's
    // folder, even if the others lie elsewhere.
    const QUrl folder = parentFolderUrl(files.first().toLocalFile());
    if (!FileManagerService::showItems(files, [folder] { QDesktopServices::openUrl(folder); }))
        QDesktopServices::openUrl(folder);
}

bool ToolFile::openFileAtURL(const QUrl &url)
{
    if (url.isEmpty() || !url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}

bool ToolFile::openFileAtURL_withApplication(const QString &path, const QString &application)
{
    if (path.isEmpty() || application.isEmpty())
        return false;
    const QString program = QStandardPaths::findExecutable(application);
    if (program.isEmpty())
        return false;
    // A relative path that starts with "-" would read as an option; its absolute form names
    // the same file.
    const QString argument
        = path.startsWith(QLatin1Char('-')) ? QFileInfo(path).absoluteFilePath() : path;
    // The path travels as a single argument, so spaces and quotes in it need no escaping. True
    // means the program was started; how it ends is not observed.
    return QProcess::startDetached(program, { argument });
}

void ToolFile::playSoundWithName(const QString &name)
{
    const QString path = AppResources::pathForResource(name, QStringLiteral("wav"));
    if (path.isEmpty()) {
        SystemLog::write(
            QStringLiteral("[ToolFile::playSoundWithName] no sound named “%1”").arg(name));
        return;
    }
    WavPlayer::play(path);
}
