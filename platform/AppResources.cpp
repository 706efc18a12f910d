/*
 * Turns the folder of the running executable into an ordered list of resource folders and answers
 * with the first one that holds the wanted file; the helper is searched for in much the same way.
 * The functions without a folder parameter only pass executableFolder() or searchFolders() on to
 * the variants that take folders, which therefore work for any folder given. No search result is
 * kept between calls, and a failed search gives an empty text.
 */
#include "platform/AppResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat looks at the name itself, so a symbolic link is refused even when it points to an
// executable.
bool isExecutableFile(const QString &path)
{
    struct stat info = {};
    const QByteArray name = QFile::encodeName(path);
    return ::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode)
        && ::access(name.constData(), X_OK) == 0;
}

// The added "/" keeps siblings out: for the folder "/a/build", "/a/build/bin" is inside and
// "/a/build2" is not. Only the texts are compared; links are not resolved.
bool isInsideFolder(const QString &path, const QString &folder)
{
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString cleanPath = QDir::cleanPath(path);
    return cleanPath == cleanFolder || cleanPath.startsWith(cleanFolder + QLatin1Char('/'));
}

} // namespace

QString AppResources::executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists (static set-up, some tests) the kernel still knows.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QStringList AppResources::searchFolders()
{
    return searchFoldersForExecutableFolder(executableFolder());
}

QStringList AppResources::searchFoldersForExecutableFolder(const QString &executable)
{
    QStringList folders;
    const QString overrideFolder = qEnvironmentVariable("STILLCAST_RESOURCES_DIR");
    if (!overrideFolder.isEmpty())
        folders << QDir::cleanPath(overrideFolder);
    if (!executable.isEmpty()) {
        // cleanPath folds the "..": "/opt/x/bin" gives "/opt/x/resources" here and
        // "/opt/x/share/stillcast" next, whether or not they exist.
        folders << QDir::cleanPath(executable + QStringLiteral("/../resources"));
        folders << QDir::cleanPath(executable + QStringLiteral("/../share/stillcast"));
    }
    if (isInsideFolder(executable, QStringLiteral(STILLCAST_BUILD_DIR)))
        folders << QDir::cleanPath(QStringLiteral(STILLCAST_SOURCE_RESOURCES));
    return folders;
}

QString AppResources::pathForResource(const QString &name, const QString &type)
{
    return pathForResourceInFolders(name, type, searchFolders());
}

QString AppResources::pathForResourceInFolders(
    const QString &name, const QString &type, const QStringList &folders)
{
    if (name.isEmpty())
        return QString();
    const QString fileName = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    for (const QString &folder : folders) {
        const QString candidate = folder + QLatin1Char('/') + fileName;
        // A folder that happens to have the wanted name is passed over, and the search goes on.
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}

QString AppResources::helperExecutablePath()
{
    return helperExecutablePathForExecutableFolder(executableFolder());
}

QString AppResources::helperExecutablePathForExecutableFolder(const QString &executable)
{
    if (executable.isEmpty())
        return QString();
    const QString candidates[] = {
        executable + QStringLiteral("/CorvellHelper"),
        executable + QStringLiteral("/../helper/CorvellHelper"),
    };
    for (const QString &candidate : candidates) {
        if (isExecutableFile(candidate))
            return QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    }
    return QString();
}
