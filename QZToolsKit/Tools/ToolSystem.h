#pragma once

#include <QDateTime>

#include <optional>

// Keeping the computer awake, the tool-tip delay, a local-time shift and launch at log-in.
// Class-level; thread-safe.
class ToolSystem
{
public:
    ToolSystem() = delete;

    // true holds a systemd-logind lock against sleep and idle (one for the process, asked for
    // once), false lets it go; false when none is held does nothing. Returns at once: the lock
    // is taken and dropped on the main queue and needs no run loop of the caller's.
    static void setAllowKeepSystemWakeEnable(bool enable);
    // Whether the keep-awake lock is held now. Main thread.
    static bool isKeepSystemWakeHeld();

    // Stores the delay before a tool tip shows, truncated to whole milliseconds, under
    // "NSInitialToolTipDelay" in the user defaults. A value that is not a finite number is
    // refused (logged); others are held to the 32-bit range.
    static void setSystemDefaultTooltipsShowTimeInterval(double milliseconds);
    // The stored delay in milliseconds, 0 for a negative one; nullopt while none is stored.
    static std::optional<int> systemDefaultTooltipsShowTimeInterval();

    // The date moved by the local time zone's offset from UTC at that date.
    static QDateTime getNowDateFromatAnyDate(const QDateTime &date);

    // An XDG autostart entry that starts this executable at log-in, under the application's
    // identity; failures are logged.
    static void registerAppLaunchWhenComputerPowerOn();
    // Removes that entry, and only that one.
    static void unregisterAppLaunchWhenComputerPowerOn();
};
