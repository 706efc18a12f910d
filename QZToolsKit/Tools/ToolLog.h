#pragma once

#include <QString>

#include <exception>

struct PlatformError;

// The tools library's log: each line goes to the system log and, once LogOpenFile has named a
// log file in the user's cache folder, is appended to that file too. Thread-safe.

// "<cache folder>/<name with its extension replaced by log>".
QString LogFilePathForName(const QString &name);
// Makes the file for the name the log file: created empty when missing, emptied when it has
// grown past 1 MiB.
void LogOpenFile(const QString &name);
// The log file's path; empty before LogOpenFile.
QString LogGetFilePath();
// "[yyyy-MM-dd HH:mm:ss] message\n". The message is taken as it is, never read as a format.
void LogWrite(const QString &message);
// Appends a line of "=" around the localised date, to the file only.
void LogWriteSessionMarker();
void LogException(const std::exception &exception);
void LogError(const PlatformError &error);
