#pragma once

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

// Tells the user, once per shortcut, that another program already holds one of the global hot
// keys, so that a key which does nothing is not a mystery. Lives on the main thread.
class HotKeyConflictNotice
{
public:
    HotKeyConflictNotice() = delete;

    // "cmd d" as the keyboard names it: "Super+D"; "shift cmd e": "Shift+Super+E".
    static QString displayText(const QString &shortcut);

    // Looks at the grabs of the named hot keys (as registered with ToolHotKey) and, for those
    // another program holds that were not told yet, shows one alert over the parent naming
    // them. Queued to the main queue, so that every registration of the same change is in.
    static void checkSoon(const QStringList &names, QWidget *parent);

    // The shortcuts already told in this process; for tests.
    static void resetForTesting();
};
