#pragma once

// Whether the first-use guide is still due: a one-shot flag in the user defaults.
// Thread-safe (the defaults store is).
class AppGuideSettings
{
public:
    AppGuideSettings() = delete;

    // The user-defaults key: absent or "1" while the guide is due, "0" once it was shown.
    static constexpr const char *kGuideKey = "userdefault.guide.1_3_4";

    // YES the first time it is asked on a user account, NO afterwards: stores "0" at once.
    static bool guideVersion1_3_4();
};
