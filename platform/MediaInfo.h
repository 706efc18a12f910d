#pragma once

#include <QString>

#include <optional>

// What a media file holds, read with libavformat. Thread-safe.
namespace MediaInfo {

struct Summary
{
    double durationSeconds = 0;
    bool hasVideo = false;
    bool hasAudio = false;
};

// nullopt, with a log line, for a missing file or one libavformat cannot read.
std::optional<Summary> readMediaInfo(const QString &filePath);
// The duration in seconds; 0 when readMediaInfo fails or the file names no duration.
double durationSeconds(const QString &filePath);

} // namespace MediaInfo
