#pragma once

#include <QString>

#include <functional>

// Installs the virtual sound device for this user alone: starts the user's sound server when none
// answers. Nothing is installed for the system and no privilege is asked for.
class AudioPlugInInstaller
{
public:
    AudioPlugInInstaller() = delete;

    // Returns at once; the work runs on a worker thread, which also makes the calls: progress
    // (percent, 0 to 100, never falling) while it runs, then exactly one of failed (a message)
    // or completed. Any callback may be empty.
    static void AsyncInstallPlugInSilentWithInstallProgressBlock_failedBlock_completedBlock(
        std::function<void(int)> progressBlock, std::function<void(const QString &)> failedBlock,
        std::function<void()> completedBlock);
};
