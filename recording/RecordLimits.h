#pragma once

#include <QtGlobal>

// The automatic stop and split of a run, as the settings stand at one tick.
struct RecordLimits
{
    bool autoStopEnabled = false;
    bool autoStopByDuration = true; // else by size
    int autoStopSeconds = 0;
    int autoStopMegabytes = 0;
    bool autoSplitEnabled = false;
    bool autoSplitByDuration = true; // else by size
    int autoSplitSeconds = 0;
    int autoSplitMegabytes = 0;

    enum class Action { None, Stop, Split };

    // Read at every use, never cached: the settings window may change them during a run.
    static RecordLimits fromSettings();

    // A megabyte here is 1,048,576 bytes; 64-bit, so 2048 MB and more do not overflow.
    static constexpr qint64 bytesFromMegabytes(int megabytes)
    {
        return qint64(megabytes) * 1048576;
    }

    // What a run that has recorded this long and this much must do now. The stop wins: while
    // it is on, nothing is split. A limit is reached at the exact value (>=); a limit of 0 or
    // less is no limit of that kind, so that a cleared field never ends every run at once.
    Action actionFor(double recordedSeconds, qint64 recordedBytes) const;
};
