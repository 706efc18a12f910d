#pragma once

#include <QString>
#include <QStringList>

// The application's own files (sounds, images, language tables). Thread-safe.
namespace AppResources {

// The file "<name>.<type>" (just "<name>" when the type is empty) from the first folder of
// searchFolders() that holds it; an empty text when none does.
QString pathForResource(const QString &name, const QString &type);

// In order: $STILLCAST_RESOURCES_DIR (when set), <executable folder>/../resources,
// <executable folder>/../share/stillcast, then the source tree's resources folder, so that a
// build runs from its build folder as well as installed.
QStringList searchFolders();

} // namespace AppResources
