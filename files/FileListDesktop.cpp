/*
 * Opens files through xdg-open and asks the file manager to show items, with opening their folder
 * as the way out when that is not possible.
 */
#include "files/FileListDesktop.h"

#include "QZToolsKit/Tools/ToolFile.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "platform/FileManagerService.h"

#include <QFileInfo>
#include <QList>
#include <QUrl>

namespace {

const QString kOpener = QStringLiteral("xdg-open");

bool runOpener(const QString &path, const char *operation)
{
    if (ToolFile::openFileAtURL_withApplication(path, kOpener))
        return true;
    CommLog::E(QStringLiteral("[FileListDesktop::%1] %2 could not be started for %3")
                   .arg(QLatin1String(operation), kOpener, path));
    return false;
}

} // namespace

bool FileListDesktop::openFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    return runOpener(path, "openFile");
}

void FileListDesktop::revealItems(
    const QStringList &paths, const QString &fallbackFolder, std::function<void(QString)> failed)
{
    if (paths.isEmpty())
        return;
    QList<QUrl> items;
    // A file URL needs an absolute path, so relative ones are resolved against the working
    // directory first.
    for (const QString &path : paths)
        items << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    const QString folder = fallbackFolder.isEmpty() ? QFileInfo(paths.first()).absolutePath()
                                                    : QFileInfo(fallbackFolder).absoluteFilePath();
    // Captures by value because showItems may call this after revealItems has returned; when
    // showItems answers false it is called directly below.
    const auto openFolder = [folder, failed] {
        if (!runOpener(folder, "revealItems") && failed)
            failed(folder);
    };
    if (!FileManagerService::showItems(items, openFolder))
        openFolder();
}
