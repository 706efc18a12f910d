#pragma once

#include "platform/PlatformError.h"

#include <QString>
#include <QStringList>

#include <optional>

// Runs the program's own scripts, the texts of ScriptSource. On this desktop each opens a
// settings program, started directly with its arguments (never through a shell), so no text
// from outside can run anything: a text that is not one of ScriptSource's is refused.
// Class-level; thread-safe (the settings tab calls it on the global queue).
class ToolScript
{
public:
    ToolScript() = delete;

    // true once the script's program has started; it is not waited for. false for a null or
    // empty text; false and logged for any other text than ScriptSource's, and when no
    // program for the script is installed or it cannot start. The error place is never
    // written: every failure is logged here already.
    static bool loadScriptWithSource_error(const QString &source, PlatformError *error = nullptr);

    struct Launch
    {
        QString program; // an absolute path
        QStringList arguments;
    };
    // What the script starts: the first program of its fixed list found on PATH, the ones made
    // for the running desktop ($XDG_CURRENT_DESKTOP) tried first. nullopt when none is
    // installed or the text is not one of ScriptSource's.
    static std::optional<Launch> launchForScript(const QString &source);
};
