#pragma once

#include <QString>
#include <QStringList>

// The file list's Edit: hands a recording or a still to an editor program installed on this
// computer, the first found of a fixed list for the file's kind (video, sound, picture). The
// program is started without a shell, with the file's path as its one argument. Main thread.
namespace FileEditorLauncher {

// The programs looked for, in order, for a file of this name.
QStringList editorsFor(const QString &filePath);
// The first of them found on the search path; empty when none is.
QString editorFor(const QString &filePath);
// Starts that editor on the file; false when none is installed or it could not be started.
bool openInEditor(const QString &filePath);

} // namespace FileEditorLauncher
