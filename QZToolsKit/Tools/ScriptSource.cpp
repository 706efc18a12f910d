#include "QZToolsKit/Tools/ScriptSource.h"

// The texts keep the form of the scripts that name these pages ("pane id ...") so that each
// stays recognisable; ToolScript maps each one to the desktop's own program.

QString ScriptSource::SystemPreferencesScript()
{
    return QStringLiteral("tell application \"System Preferences\"\n"
                          "    activate\n"
                          "  end tell\n");
}

QString ScriptSource::SystemPreferencesSoundScript()
{
    return QStringLiteral("tell application \"System Preferences\"\n"
                          "    activate\n"
                          "    set the current pane to pane id \"com.apple.preference.sound\"\n"
                          "    end tell\n");
}

QString ScriptSource::SystemSharePreferencesScript()
{
    return QStringLiteral("tell application \"System Preferences\"\n"
                          "    activate\n"
                          "    set the current pane to pane id \"com.apple.preference.sharing\"\n"
                          "    end tell\n");
}
