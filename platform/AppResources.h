#pragma once

#include <QString>
#include <QStringList>

// The application's own files (sounds, images, language tables) and the helper executable that
// ships with it, found relative to the running executable so that a build runs from its build
// folder as well as installed under a prefix (bin/stillcast, share/stillcast/...). Thread-safe.
namespace AppResources {

// The file "<name>.<type>" (just "<name>" when the type is empty) from the first folder of
// searchFolders() that holds it; an empty text when none does.
QString pathForResource(const QString &name, const QString &type);
// The same from the given folders.
QString pathForResourceInFolders(
    const QString &name, const QString &type, const QStringList &folders);

// searchFoldersForExecutableFolder for the running executable.
QStringList searchFolders();
// In order: $STILLCAST_RESOURCES_DIR (when set), <executable folder>/../resources,
// <executable folder>/../share/stillcast, and, only for an executable inside the build folder,
// the source tree's resources folder: an installed copy never reads the sources.
QStringList searchFoldersForExecutableFolder(const QString &executableFolder);

// The helper executable to install from: CorvellHelper beside the running executable (both are
// installed in bin/), else the build folder's helper/CorvellHelper; an empty text when neither
// is an executable regular file.
QString helperExecutablePath();
QString helperExecutablePathForExecutableFolder(const QString &executableFolder);

// The folder of the running executable.
QString executableFolder();

} // namespace AppResources
