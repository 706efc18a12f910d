#pragma once

#include <QString>

// A sound source that a recorder can capture from: one PulseAudio source, as it was when asked.
struct AudioCaptureDevice
{
    QString uniqueID; // the source's server name; what a recorder opens
    QString localizedName; // the source's description, for display
    bool isMonitor = false; // it carries what a sink plays (system sound), not a microphone

    bool operator==(const AudioCaptureDevice &) const = default;
};
