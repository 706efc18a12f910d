/*
 * Turns the automatic stop and split settings into one decision per check: fromSettings copies the
 * settings into a plain value, and actionFor weighs a run's recorded time and size against that
 * copy without reading the settings again.
 */
#include "recording/RecordLimits.h"

#include "foundation/AppSettings.h"

namespace {

bool reached(
    bool byDuration, int seconds, int megabytes, double recordedSeconds, qint64 recordedBytes)
{
    // Only the chosen kind counts: by duration, the megabyte limit is ignored however large the
    // file has grown.
    if (byDuration)
        return seconds > 0 && recordedSeconds >= double(seconds);
    return megabytes > 0 && recordedBytes >= RecordLimits::bytesFromMegabytes(megabytes);
}

} // namespace

RecordLimits RecordLimits::fromSettings()
{
    RecordLimits limits;
    limits.autoStopEnabled = AppSettings::GetAutoStopRecordingEnable();
    limits.autoStopByDuration = AppSettings::GetAutoStopRecordTypeIsDuration();
    limits.autoStopSeconds = AppSettings::GetAutoStopRecordDuration();
    limits.autoStopMegabytes = AppSettings::GetAutoStopRecordFileSize();
    limits.autoSplitEnabled = AppSettings::GetAutoSplitRecordFileEnable();
    limits.autoSplitByDuration = AppSettings::GetAutoSplitRecordFileTypeIsDuration();
    limits.autoSplitSeconds = AppSettings::GetSplitRecordFileDuration();
    limits.autoSplitMegabytes = AppSettings::GetSplitRecordFileSize();
    return limits;
}

RecordLimits::Action RecordLimits::actionFor(double recordedSeconds, qint64 recordedBytes) const
{
    if (autoStopEnabled) {
        // With a stop at 60 s and a split at 30 s, 45 s gives None, not Split.
        return reached(autoStopByDuration, autoStopSeconds, autoStopMegabytes, recordedSeconds,
                   recordedBytes)
            ? Action::Stop
            : Action::None;
    }
    if (autoSplitEnabled
        && reached(autoSplitByDuration, autoSplitSeconds, autoSplitMegabytes, recordedSeconds,
            recordedBytes))
        return Action::Split;
    return Action::None;
}
