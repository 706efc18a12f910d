#include "platform/AppResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists (static set-up, some tests) the kernel still knows.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

} // namespace

QStringList AppResources::searchFolders()
{
    QStringList folders;
    const QString overrideFolder = qEnvironmentVariable("STILLCAST_RESOURCES_DIR");
    if (!overrideFolder.isEmpty())
        folders << QDir::cleanPath(overrideFolder);
    const QString executable = executableFolder();
    if (!executable.isEmpty()) {
        folders << QDir::cleanPath(executable + QStringLiteral("/../resources"));
        folders << QDir::cleanPath(executable + QStringLiteral("/../share/stillcast"));
    }
    folders << QDir::cleanPath(QStringLiteral(STILLCAST_SOURCE_RESOURCES));
    return folders;
}

QString AppResources::pathForResource(const QString &name, const QString &type)
{
    if (name.isEmpty())
        return QString();
    const QString fileName = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    for (const QString &folder : searchFolders()) {
        const QString candidate = folder + QLatin1Char('/') + fileName;
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}
