#pragma once

#include <QString>

// The application's log: each entry is one time-stamped line in the system log and in the
// application's log file, $XDG_CACHE_HOME/Stillcast/Stillcast.log (kept under about 2 MiB by
// moving the full file aside to Stillcast.log.1). Callers never pass passwords or tokens.
// Thread-safe.
class CommLog
{
public:
    // An information entry.
    static void I(const QString &text);
    // An error entry.
    static void E(const QString &text);
    // An exception entry: something the code did not expect and recovered from.
    static void Ex(const QString &text);

    // Where the entries are appended (the folder is made on the first entry).
    static QString logFilePath();

    // Tests move the file aside sooner; 0 restores the usual limit.
    static void setFileSizeLimitForTesting(qint64 bytes);
};
