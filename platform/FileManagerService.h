#pragma once

#include <QList>
#include <QUrl>

#include <functional>

// The desktop's file manager over D-Bus (org.freedesktop.FileManager1). Thread-safe; the
// fallback runs on the main thread.
namespace FileManagerService {

// Asks the file manager to show the items selected in their folders. Answers at once whether
// the request went out; when the file manager then fails or does not answer in time, the
// failure is logged and the fallback runs.
bool showItems(const QList<QUrl> &items, std::function<void()> fallback);

} // namespace FileManagerService
