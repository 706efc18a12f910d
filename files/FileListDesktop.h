#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Handing the list's files to the desktop: a file opens in its default application through
// xdg-open, and files or a folder are revealed by the file manager over D-Bus, or else their
// folder opens. Every program is started with an argument list, never through a shell, so a
// file name reaches it exactly as it is. Main thread.
namespace FileListDesktop {

// Starts "xdg-open <path>"; false (logged) when no xdg-open is on PATH.
bool openFile(const QString &path);

// One file-manager window with the items selected, in the given order. When the file manager
// cannot be asked, refuses or does not answer, the fallback folder opens instead (the folder of
// the first item when none is given); when that cannot be opened either, failed is called with
// the folder (on the main thread, perhaps later). Nothing happens for an empty list.
void revealItems(const QStringList &paths, const QString &fallbackFolder = QString(),
    std::function<void(QString)> failed = nullptr);

} // namespace FileListDesktop
