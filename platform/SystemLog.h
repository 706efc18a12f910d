#pragma once

#include <QString>

#include <functional>

// The system log: one line per call to standard error (which the desktop session's journal
// keeps). Thread-safe.
namespace SystemLog {

void write(const QString &line);

// Tests watch what reaches the log; nullptr stops watching. The sink is called under the log's
// lock, so it must not write to the log itself.
void setObserverForTesting(std::function<void(const QString &line)> observer);

} // namespace SystemLog
