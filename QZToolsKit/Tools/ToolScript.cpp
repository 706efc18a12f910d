/*
 * Opens the desktop's settings programs in answer to known script texts. The text is never
 * executed: it serves as a key, compared whole with the table's entries, each of which lists
 * programs to try. Loading finds the entry, picks the first installed program with the running
 * desktop's own ahead of the rest, and starts it detached. launchForScript makes the same choice
 * but starts nothing.
 */
#include "QZToolsKit/Tools/ToolScript.h"

#include "QZToolsKit/Tools/ScriptSource.h"
#include "platform/SystemLog.h"

#include <QProcess>
#include <QStandardPaths>

#include <vector>

namespace {

struct Candidate
{
    // A bare name, searched for on the PATH when a launch is chosen.
    const char *program;
    QStringList arguments;
    QStringList desktops; // the XDG_CURRENT_DESKTOP names it belongs to; empty: any desktop
};

struct Script
{
    QString source;
    // Completes the message "no ... program is installed", so it has to read well there.
    const char *what; // for the log
    std::vector<Candidate> candidates; // in the order they are tried
};

const std::vector<Script> &scripts()
{
    // The mixer programs that work on any desktop come before the desktops' own settings,
    // which may not start outside their desktop; the running desktop's own come first of all.
    static const std::vector<Script> kScripts = {
        { ScriptSource::SystemPreferencesSoundScript(), "sound settings",
            {
                { "pavucontrol", {}, { "XFCE" } },
                { "pwvucontrol", {}, {} },
                { "gnome-control-center", { "sound" }, { "GNOME", "Unity" } },
                { "budgie-control-center", { "sound" }, { "Budgie" } },
                { "cinnamon-settings", { "sound" }, { "X-Cinnamon" } },
                { "systemsettings", { "kcm_pulseaudio" }, { "KDE" } },
                { "mate-volume-control", {}, { "MATE" } },
                { "pavucontrol-qt", {}, { "LXQt" } },
            } },
        { ScriptSource::SystemPreferencesScript(), "settings",
            {
                { "gnome-control-center", {}, { "GNOME", "Unity" } },
                { "budgie-control-center", {}, { "Budgie" } },
                { "cinnamon-settings", {}, { "X-Cinnamon" } },
                { "systemsettings", {}, { "KDE" } },
                { "xfce4-settings-manager", {}, { "XFCE" } },
                { "mate-control-center", {}, { "MATE" } },
                { "lxqt-config", {}, { "LXQt" } },
            } },
        { ScriptSource::SystemSharePreferencesScript(), "sharing settings",
            {
                { "gnome-control-center", { "sharing" }, { "GNOME", "Unity" } },
                { "budgie-control-center", { "sharing" }, { "Budgie" } },
            } },
    };
    // Built once on first use and not changed afterwards, so pointers to its scripts and
    // candidates stay valid.
    return kScripts;
}

const Script *scriptFor(const QString &source)
{
    for (const Script &script : scripts()) {
        // The whole text must match; one extra blank makes the script unknown.
        if (script.source == source)
            return &script;
    }
    return nullptr;
}

bool isRunningDesktop(const Candidate &candidate)
{
    // The variable can hold several names: "ubuntu:GNOME" matches a candidate for GNOME. When it
    // is unset the list is empty and no candidate counts as the running desktop's.
    const QStringList running
        = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &desktop : candidate.desktops) {
        if (running.contains(desktop, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Two passes put the running desktop's candidates first and keep the table's order within each
// group. For the sound script under KDE, systemsettings is tried first, then pavucontrol,
// pwvucontrol and the others.
std::optional<ToolScript::Launch> firstInstalled(const Script &script)
{
    std::vector<const Candidate *> order;
    for (const Candidate &c : script.candidates) {
        if (isRunningDesktop(c))
            order.push_back(&c);
    }
    // Programs of other desktops stay in as a last resort, so a desktop the table does not name
    // can still get a window.
    for (const Candidate &c : script.candidates) {
        if (!isRunningDesktop(c))
            order.push_back(&c);
    }
    for (const Candidate *c : order) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(c->program));
        if (!path.isEmpty())
            return ToolScript::Launch { path, c->arguments };
    }
    return std::nullopt;
}

} // namespace

// The environment and the PATH are looked at on each call, so the answer can change while the
// program runs.
std::optional<ToolScript::Launch> ToolScript::launchForScript(const QString &source)
{
    const Script *script = scriptFor(source);
    return script ? firstInstalled(*script) : std::nullopt;
}

bool ToolScript::loadScriptWithSource_error(const QString &source, PlatformError *error)
{
    // An empty text fails without a log line, unlike the other failures below.
    if (source.isEmpty())
        return false;
    const Script *script = scriptFor(source);
    if (!script) {
        // Only the length of the refused text is logged, not its content.
        SystemLog::write(QStringLiteral("[ToolScript::loadScriptWithSource] refused a script "
                                        "that is not one of the program's own (%1 characters)")
                             .arg(source.size()));
        return false;
    }
    const auto launch = firstInstalled(*script);
    if (!launch) {
        SystemLog::write(QStringLiteral("[ToolScript::loadScriptWithSource] no %1 program is "
                                        "installed")
                             .arg(QLatin1String(script->what)));
        return false;
    }
    // Detached, the program outlives this one. Success means that it was started, not that its
    // window has opened.
    if (!QProcess::startDetached(launch->program, launch->arguments)) {
        SystemLog::write(QStringLiteral("[ToolScript::loadScriptWithSource] cannot start %1")
                             .arg(launch->program));
        return false;
    }
    return true;
}
