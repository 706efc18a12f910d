#pragma once

// Uninstalling. Stillcast is installed by the desktop's package manager, so the library
// explains how to remove it there and removes nothing itself. Main thread.
class CommUninstall
{
public:
    static CommUninstall &shared();
    void startUninstall();

private:
    CommUninstall() = default;
};
