#pragma once

#include <QString>

// The script texts the program runs through ToolScript: each opens a page of the desktop's
// settings. They are constants, and ToolScript runs no other text. Class-level; thread-safe.
class ScriptSource
{
public:
    ScriptSource() = delete;

    // The desktop's settings program.
    static QString SystemPreferencesScript();
    // Its sound settings.
    static QString SystemPreferencesSoundScript();
    // Its sharing settings.
    static QString SystemSharePreferencesScript();
};
