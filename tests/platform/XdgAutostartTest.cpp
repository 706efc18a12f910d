/*
 * Checks how XdgAutostart quotes a command line, and how it writes, recognises and removes an
 * autostart entry. Expected text covers the exact format, while a launch through gio shows that a
 * real reader gets the same arguments back. The tests that touch files share one id and one folder
 * below XDG_CONFIG_HOME, so each has to leave that entry absent for the others. Refusals are
 * checked by return value and by the number of log messages.
 */
#include "platform/XdgAutostart.h"
#include "platform/SystemLog.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include <sys/stat.h>

namespace {

// A file that cannot be opened reads as empty, the same as one with no content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed assertion returns from this helper only; the calling test is marked as failed but runs
// on. The file is closed on return, which matters for the script below, as Linux refuses to
// execute a file still open for writing.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

const QString kId = QStringLiteral("com.tarnwick.Stillcast");

} // namespace

TEST(XdgAutostart, ExecValuesAreQuotedAsTheFormatRequires)
{
    // Two layers of escaping are at work. For a"b the quoting gives a\"b, and doubling the
    // backslash gives a\\"b; a single backslash becomes two and then four. A percent sign is
    // doubled but needs no quotes by itself, and an empty argument must appear as "" or it would
    // vanish. Newline and tab become \n and \t with one backslash.
    const struct
    {
        QStringList arguments;
        const char *value; // as it stands in the file after "Exec="
    } kCases[] = {
        { { "/usr/bin/stillcast" }, "/usr/bin/stillcast" },
        { { "/opt/Still cast/stillcast", "--launch-type=1" },
            R"("/opt/Still cast/stillcast" --launch-type=1)" },
        // a quote, a backslash and a dollar take a backslash inside the quotes, and the
        // string escapes double every backslash once more
        { { R"(/home/a"b/stillcast)" }, R"("/home/a\\"b/stillcast")" },
        { { R"(/home/a\b/stillcast)" }, R"("/home/a\\\\b/stillcast")" },
        { { "/home/$HOME/stillcast" }, R"("/home/\\$HOME/stillcast")" },
        { { "/x", "`date`" }, R"(/x "\\`date\\`")" },
        { { "/x", "it's" }, R"(/x "it's")" },
        { { "/x", "50%" }, "/x 50%%" },
        { { "/x", "50% off" }, R"(/x "50%% off")" },
        { { "/x", "" }, R"(/x "")" },
        { { "/x", "a\nb" }, R"(/x "a\nb")" },
        { { "/x", "a\tb" }, R"(/x "a\tb")" },
        { { "/x", "a>b", "c|d", "e;f", "g&h", "*", "~", "#", "(", ")", "<" },
            R"x(/x "a>b" "c|d" "e;f" "g&h" "*" "~" "#" "(" ")" "<")x" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(XdgAutostart::execValue(c.arguments), QString::fromUtf8(c.value));
    }
}

// GLib's launcher reads the entry as the desktop does: the program, started by it, writes the
// arguments it got.
TEST(XdgAutostart, TheDesktopsLauncherStartsExactlyTheArguments)
{
    // Found by its full path first, so a machine without the tool fails with a clear message and
    // not at the launch.
    const QString gio = QStandardPaths::findExecutable("gio");
    ASSERT_FALSE(gio.isEmpty()) << "gio (libglib2.0-bin) is needed to read entries back";
    // GLib looks for the program before it undoes "%%", so "%" is tried in an argument only.
    const QString folder
        = TestSupport::processFolder() + QStringLiteral(R"(/Still "cast" \ $HOME it's `x`)");
    const QString program = folder + QStringLiteral("/stillcast");
    const QString output = TestSupport::processFolder() + QStringLiteral("/arguments");
    // The script writes $0 and each argument followed by a zero byte, which no argument can
    // contain, so spaces and quotes come through unchanged. It writes to a .part file and renames
    // it, so the output path appears only once the content is complete.
    writeFile(program,
        QStringLiteral("#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\000' \"$a\"; done > "
                       "'%1.part' && /bin/mv '%1.part' '%1'\n")
            .arg(output)
            .toUtf8());
    // writeFile creates a plain file, and without the execute bit the launcher could not start it.
    ASSERT_TRUE(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));

    const QStringList arguments { program, "--launch-type=1", "two words", R"(a"b)", R"(c\d)",
        "$HOME", "50%", "it's", "`date`", "" };
    ASSERT_TRUE(XdgAutostart::writeEntry(kId, "Stillcast", arguments));
    QProcess launcher;
    launcher.start(gio, { "launch", XdgAutostart::entryPath(kId) });
    ASSERT_TRUE(launcher.waitForFinished(10000));
    EXPECT_EQ(launcher.exitCode(), 0) << launcher.readAllStandardError().toStdString();
    // The launcher may exit before the program it started has finished, so its exit code alone
    // does not mean the output is there.
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return QFileInfo::exists(output); }, std::chrono::seconds(10)));
    // Ten arguments with ten terminators split into eleven pieces. Just the last is dropped, so
    // the real empty argument at the end of the list is still compared.
    QStringList got = QString::fromUtf8(readFile(output)).split(QLatin1Char('\0'));
    got.removeLast(); // after the last terminator
    EXPECT_EQ(got, arguments);
    EXPECT_TRUE(XdgAutostart::removeEntry(kId));
}

TEST(XdgAutostart, OurEntryIsWrittenAndRemovedAndNothingElse)
{
    const QString folder = XdgAutostart::folderPath();
    EXPECT_EQ(folder, qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart");
    const QString neighbour = folder + "/org.example.Other.desktop";
    // Besides providing a file that must survive, this creates the autostart folder.
    writeFile(neighbour, "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true\n");

    const QString path = XdgAutostart::entryPath(kId);
    EXPECT_EQ(path, folder + "/com.tarnwick.Stillcast.desktop");
    EXPECT_FALSE(XdgAutostart::hasEntry(kId));
    ASSERT_TRUE(XdgAutostart::writeEntry(kId, "Stillcast\nNew", { "/opt/Stillcast/stillcast" }));
    EXPECT_TRUE(XdgAutostart::hasEntry(kId));
    // The line break in the name has to be escaped; written raw, it would end the Name line and
    // start a broken one.
    EXPECT_EQ(readFile(path),
        "[Desktop Entry]\nType=Application\nName=Stillcast\\nNew\n"
        "Exec=/opt/Stillcast/stillcast\nX-GNOME-Autostart-enabled=true\n"
        "X-Stillcast-Autostart-Id=com.tarnwick.Stillcast\n");
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // st_mode also holds the file type, which the mask removes.
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    // written again: replaced
    ASSERT_TRUE(XdgAutostart::writeEntry(kId, "Stillcast", { "/usr/bin/stillcast" }));
    // The line breaks on both sides make this match a whole line.
    EXPECT_TRUE(readFile(path).contains("\nExec=/usr/bin/stillcast\n"));

    EXPECT_TRUE(XdgAutostart::removeEntry(kId));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(XdgAutostart::hasEntry(kId));
    // With the entry gone, a second removal has nothing to remove and reports false.
    EXPECT_FALSE(XdgAutostart::removeEntry(kId));
    EXPECT_TRUE(QFileInfo::exists(neighbour));
}

TEST(XdgAutostart, AnotherProgramsFileOfTheSameNameIsLeftAlone)
{
    const QString path = XdgAutostart::entryPath(kId);
    // The file has our name but another id in its marker line, so the name alone must not be taken
    // as proof of ownership.
    const QByteArray foreign = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/bin/true\n"
                               "X-Stillcast-Autostart-Id=com.tarnwick.Other\n";
    // An empty file for the link to point at; a write that followed the link would show up in it.
    const QString masked = TestSupport::processFolder() + "/null-entry";
    writeFile(masked, "");
    const struct
    {
        const char *name;
        bool link;
    } kCases[] = { { "a file of its own", false }, { "a link (a masked entry)", true } };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case, since a link cannot be created over an existing file. The
        // plain file has to come first: writeFile creates the folder, which QFile::link does not.
        QFile::remove(path);
        if (c.link)
            ASSERT_TRUE(QFile::link(masked, path));
        else
            writeFile(path, foreign);
        LogCapture log;
        EXPECT_FALSE(XdgAutostart::hasEntry(kId));
        EXPECT_FALSE(XdgAutostart::writeEntry(kId, "Stillcast", { "/usr/bin/stillcast" }));
        EXPECT_FALSE(XdgAutostart::removeEntry(kId));
        // Three calls were made, but only two messages are expected.
        EXPECT_EQ(log.count("belongs to another program"), 2);
        if (c.link) {
            // Replacing the link with a regular file would leave its target untouched, so the link
            // itself is checked too.
            EXPECT_TRUE(QFileInfo(path).isSymLink());
            EXPECT_EQ(readFile(masked), "");
        } else {
            EXPECT_EQ(readFile(path), foreign);
        }
    }
    // Removed directly, because removeEntry is expected to refuse a file that is not ours.
    QFile::remove(path);
}

TEST(XdgAutostart, BadNamesAndProgramsAreRefused)
{
    // The first five rows pair a bad id with a good program; the last three pair a good id with no
    // program, a relative one, and a path containing an equals sign.
    const struct
    {
        const char *id;
        QStringList arguments;
    } kCases[] = {
        { "", { "/usr/bin/stillcast" } },
        { ".hidden", { "/usr/bin/stillcast" } },
        { "../escape", { "/usr/bin/stillcast" } },
        { "a/b", { "/usr/bin/stillcast" } },
        { "two words", { "/usr/bin/stillcast" } },
        { "com.tarnwick.Stillcast", {} },
        { "com.tarnwick.Stillcast", { "stillcast" } }, // looked up on PATH
        { "com.tarnwick.Stillcast", { "/opt/a=b/stillcast" } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.id);
        LogCapture log;
        EXPECT_FALSE(XdgAutostart::writeEntry(QString::fromUtf8(c.id), "Stillcast", c.arguments));
        // Each refusal must be logged exactly once, under the name of the method.
        EXPECT_EQ(log.count("[XdgAutostart::writeEntry]"), 1);
    }
    // The last three rows use this id, so a file here would mean that a refused call had still
    // written one.
    EXPECT_FALSE(QFileInfo::exists(XdgAutostart::entryPath(kId)));
}
