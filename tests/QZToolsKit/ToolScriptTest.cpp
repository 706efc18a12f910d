#include "QZToolsKit/Tools/ToolScript.h"
#include "QZToolsKit/Tools/ScriptSource.h"
#include "platform/SystemLog.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

// A PATH of stand-in programs, each writing the arguments it was started with to
// "<name>.args", NUL after each. The folder's name holds a blank and a "$": a shell between
// us and the program would split or expand it.
class FakePrograms
{
public:
    // Both variables are saved in the initialisers, before the body changes them. The counter
    // gives each object a folder of its own, ending in 1, then 2 and so on, so one case does not
    // find the programs or argument files of another.
    FakePrograms()
        : m_savedPath(qgetenv("PATH"))
        , m_savedDesktop(qgetenv("XDG_CURRENT_DESKTOP"))
        , m_folder(TestSupport::processFolder() + QStringLiteral("/bin dir $x %1").arg(++s_count))
    {
        QDir().mkpath(m_folder);
        qputenv("PATH", QFile::encodeName(m_folder));
        qunsetenv("XDG_CURRENT_DESKTOP");
    }
    ~FakePrograms()
    {
        qputenv("PATH", m_savedPath);
        qputenv("XDG_CURRENT_DESKTOP", m_savedDesktop);
    }
    void install(const QString &name)
    {
        const QString path = m_folder + QLatin1Char('/') + name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The arguments go to a .part file that is renamed when complete. arguments() waits for
        // the .args name, so it cannot read a half-written list.
        file.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\000' \"$a\"; done "
                                  "> \"$0.part\" && /bin/mv \"$0.part\" \"$0.args\"\n")
                       .toUtf8());
        file.close();
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }
    QString path(const QString &name) const { return m_folder + QLatin1Char('/') + name; }
    // The arguments the program got, once it has run.
    std::optional<QStringList> arguments(const QString &name) const
    {
        const QString args = path(name) + QStringLiteral(".args");
        if (!TestSupport::pumpUntil([&] { return QFileInfo::exists(args); }))
            return std::nullopt;
        QFile file(args);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        // A NUL ends each argument rather than separating two, so the split leaves an empty piece
        // last: "sound" and a NUL give { "sound", "" }. An empty file gives { "" }, which becomes
        // the empty list.
        QStringList list = QString::fromUtf8(file.readAll()).split(QLatin1Char('\0'));
        list.removeLast();
        return list;
    }

private:
    static inline int s_count = 0;
    QByteArray m_savedPath;
    QByteArray m_savedDesktop;
    QString m_folder;
};

enum class Script { Sound, Settings, Sharing };

QString sourceOf(Script script)
{
    switch (script) {
    case Script::Sound:
        return ScriptSource::SystemPreferencesSoundScript();
    case Script::Settings:
        return ScriptSource::SystemPreferencesScript();
    case Script::Sharing:
        return ScriptSource::SystemSharePreferencesScript();
    }
    return {};
}

} // namespace

// With both programs installed, an unset desktop gives pavucontrol, while "ubuntu:GNOME" gives
// gnome-control-center with "sound": the variable is a colon-separated list, and one matching name
// is enough.
TEST(ToolScript, EachScriptOpensTheFirstInstalledProgramTheDesktopsOwnFirst)
{
    const struct
    {
        const char *name;
        QStringList installed;
        const char *desktop; // XDG_CURRENT_DESKTOP; nullptr: unset
        Script script;
        const char *program; // nullptr: none
        QStringList arguments;
    } kCases[] = {
        { "a mixer", { "pavucontrol" }, nullptr, Script::Sound, "pavucontrol", {} },
        { "the mixer before a desktop's settings", { "gnome-control-center", "pavucontrol" },
            nullptr, Script::Sound, "pavucontrol", {} },
        { "GNOME's own on GNOME", { "gnome-control-center", "pavucontrol" }, "ubuntu:GNOME",
            Script::Sound, "gnome-control-center", { "sound" } },
        { "desktop names in any case", { "pavucontrol", "systemsettings" }, "kde", Script::Sound,
            "systemsettings", { "kcm_pulseaudio" } },
        { "another desktop's settings when nothing else is there", { "cinnamon-settings" }, "XFCE",
            Script::Sound, "cinnamon-settings", { "sound" } },
        { "nothing installed", {}, nullptr, Script::Sound, nullptr, {} },
        { "the settings", { "xfce4-settings-manager" }, "XFCE", Script::Settings,
            "xfce4-settings-manager", {} },
        { "sharing", { "gnome-control-center", "pavucontrol" }, nullptr, Script::Sharing,
            "gnome-control-center", { "sharing" } },
        { "no sharing settings", { "pavucontrol", "systemsettings" }, "KDE", Script::Sharing,
            nullptr, {} },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh object per row drops the previous row's desktop and programs. It is destroyed
        // before the next row saves the environment.
        FakePrograms programs;
        for (const QString &name : c.installed)
            programs.install(name);
        if (c.desktop)
            qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        const auto launch = ToolScript::launchForScript(sourceOf(c.script));
        // Rows without a program must give no launch. Stopping here on a mismatch keeps the lines
        // below from using a null program name.
        ASSERT_EQ(launch.has_value(), c.program != nullptr);
        if (launch) {
            EXPECT_EQ(launch->program, programs.path(QString::fromLatin1(c.program)));
            EXPECT_EQ(launch->arguments, c.arguments);
        }
    }
}

TEST(ToolScript, TheSoundScriptStartsTheSoundSettings)
{
    FakePrograms programs;
    programs.install("gnome-control-center");
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    PlatformError error;
    EXPECT_TRUE(ToolScript::loadScriptWithSource_error(
        ScriptSource::SystemPreferencesSoundScript(), &error));
    EXPECT_EQ(programs.arguments("gnome-control-center"), QStringList { "sound" });
    EXPECT_TRUE(error.domain.isEmpty());
}

TEST(ToolScript, WithoutASettingsProgramTheScriptFails)
{
    FakePrograms programs;
    LogCapture log;
    PlatformError error;
    EXPECT_FALSE(ToolScript::loadScriptWithSource_error(
        ScriptSource::SystemPreferencesSoundScript(), &error));
    EXPECT_EQ(log.count("no sound settings program is installed"), 1);
    EXPECT_TRUE(error.domain.isEmpty());
}

TEST(ToolScript, TextsOtherThanTheProgramsOwnAreRefused)
{
    const QString sound = ScriptSource::SystemPreferencesSoundScript();
    const struct
    {
        const char *name;
        QString text;
        int logged;
    } kCases[] = {
        { "nil", QString(), 0 },
        { "empty", QStringLiteral(""), 0 },
        { "a shell command", QStringLiteral("do shell script \"pavucontrol; rm -rf ~\""), 1 },
        { "a program's name", QStringLiteral("pavucontrol"), 1 },
        { "the sound script with more after it", sound + QStringLiteral("do shell script \"x\"\n"),
            1 },
        { "the sound script without its last line feed", sound.chopped(1), 1 },
        { "the sound script in other letter case", sound.toUpper(), 1 },
        { "the sound script with a blank before it", QLatin1Char(' ') + sound, 1 },
    };
    FakePrograms programs;
    programs.install("pavucontrol");
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(ToolScript::loadScriptWithSource_error(c.text, nullptr));
        EXPECT_FALSE(ToolScript::launchForScript(c.text).has_value());
        // One LogCapture covers both calls, so a refused text is logged once for the pair, and
        // null or empty text not at all.
        EXPECT_EQ(log.count("refused a script"), c.logged);
    }
    // the program is there: the refusals were of the texts
    EXPECT_TRUE(ToolScript::launchForScript(sound).has_value());
}
