// cmake --install into a temporary prefix: the tree it lays out, the installed executables, and
// the resources and the helper as the application finds them from an installed executable and
// from the build folder.
#include "platform/AppResources.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>

namespace {

// Installs the build once for the whole suite and examines the result in three ways: by its files
// and their bytes, by running the installed programs, and by asking AppResources which paths it
// would use. The suite's set-up keeps the outcome of the install, and every test's set-up turns a
// bad one into a failure that shows the output. The path lookups take the executable's folder as
// an argument, so one process can test both the installed and the build layout. The tree is
// shared, so a test that renames a file or changes its permissions has to put it back.
const QString kBuildDir = QStringLiteral(STILLCAST_TEST_BUILD_DIR);
const QString kSourceResources = QStringLiteral(STILLCAST_TEST_SOURCE_DIR "/resources");

struct ProcessResult
{
    // Remains -1 when the program could not be started and is also -1 after a crash, so a
    // comparison with 0 covers both.
    int exitCode = -1;
    QString output;
};

// The output is what the program wrote to its standard output.
ProcessResult run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // What the program writes to standard error goes to the test's own, so a warning there cannot
    // get in front of the text that the version checks expect at the start of the output.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForStarted(10000)) {
        // With no output to show, the reason for the failed start takes its place in the failure
        // message.
        result.output = process.errorString();
        return result;
    }
    process.waitForFinished(120000);
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// The source resources as paths relative to their folder, without what is installed elsewhere.
QStringList sourceResourceFiles()
{
    QStringList files;
    QDirIterator it(kSourceResources, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // For example, lang/English.json below the resources folder becomes "lang/English.json",
        // which can then be appended to the source folder and to share/stillcast alike.
        const QString relative = QDir(kSourceResources).relativeFilePath(it.next());
        if (relative.startsWith(QLatin1String("icons/"))
            || relative.endsWith(QLatin1String(".desktop")))
            continue;
        files << relative;
    }
    return files;
}

class InstallTree : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Held by pointer so that TearDownTestSuite can destroy it, which deletes the folder,
        // instead of leaving that to the end of the process.
        s_prefix = std::make_unique<QTemporaryDir>(
            TestSupport::processFolder() + QStringLiteral("/prefix-XXXXXX"));
        ASSERT_TRUE(s_prefix->isValid());
        // the build folder's lock: no executable is half linked while it is copied
        const int lockFd = ::open(QFile::encodeName(kBuildDir + QStringLiteral("/.build.lock")),
            O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(lockFd, 0);
        // Waits until the current holder lets go. flock is advisory: it keeps out only those who
        // take the same lock on the same file.
        ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);
        // The result is stored, not asserted, so that the lock is released on the lines below
        // whatever the install returned.
        s_install = run(QStringLiteral(STILLCAST_TEST_CMAKE_COMMAND),
            { QStringLiteral("--install"), kBuildDir, QStringLiteral("--prefix"),
                s_prefix->path() });
        ::flock(lockFd, LOCK_UN);
        ::close(lockFd);
    }
    static void TearDownTestSuite() { s_prefix.reset(); }

    void SetUp() override
    {
        ASSERT_EQ(s_install.exitCode, 0) << qPrintable(s_install.output);
        // An inherited value would reach the lookups in this process and the programs started by
        // run(), which get a copy of its environment.
        qunsetenv("STILLCAST_RESOURCES_DIR");
    }

    static QString prefixPath(const QString &relative)
    {
        return s_prefix->path() + QLatin1Char('/') + relative;
    }

    static std::unique_ptr<QTemporaryDir> s_prefix;
    static ProcessResult s_install;
};

std::unique_ptr<QTemporaryDir> InstallTree::s_prefix;
ProcessResult InstallTree::s_install;

TEST_F(InstallTree, LaysOutExecutablesResourcesEntryAndIcon)
{
    const struct
    {
        const char *path;
        // Checked in both directions: the programs must have the execute permission and the data
        // files must not.
        bool executable;
    } kCases[] = {
        { "bin/stillcast", true },
        { "bin/CorvellHelper", true },
        { "share/applications/stillcast.desktop", false },
        { "share/icons/hicolor/48x48/apps/stillcast.png", false },
        { "share/icons/hicolor/128x128/apps/stillcast.png", false },
        { "share/icons/hicolor/256x256/apps/stillcast.png", false },
        { "share/stillcast/lang/English.json", false },
        { "share/stillcast/images/tarnwickLogo.png", false },
        { "share/stillcast/sound_record_start.wav", false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.path);
        const QFileInfo info(prefixPath(QString::fromLatin1(c.path)));
        EXPECT_TRUE(info.isFile());
        EXPECT_EQ(info.isExecutable(), c.executable);
    }

    // every resource of the sources, byte for byte; the icons and the entry go elsewhere
    const QStringList sources = sourceResourceFiles();
    // An empty list, for instance from a wrong source path, would let the loop pass without
    // comparing anything.
    ASSERT_FALSE(sources.isEmpty());
    for (const QString &relative : sources) {
        SCOPED_TRACE(qPrintable(relative));
        QFile source(kSourceResources + QLatin1Char('/') + relative);
        QFile installed(prefixPath(QStringLiteral("share/stillcast/") + relative));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
        // Compared as a plain boolean, so a mismatch does not print whole images or sounds into
        // the log.
        EXPECT_TRUE(source.readAll() == installed.readAll());
    }
    EXPECT_FALSE(QFileInfo::exists(prefixPath(QStringLiteral("share/stillcast/icons"))));
    EXPECT_FALSE(
        QFileInfo::exists(prefixPath(QStringLiteral("share/stillcast/stillcast.desktop"))));

    // the entry starts the installed program by name and names the installed icon
    QFile entry(prefixPath(QStringLiteral("share/applications/stillcast.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // Split into lines because contains() on the list matches entire entries: "Exec=stillcast"
    // with anything after it would not count.
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
    for (const char *line : { "Type=Application", "Exec=stillcast", "Icon=stillcast" }) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(lines.contains(QString::fromLatin1(line)));
    }
}

TEST_F(InstallTree, InstalledExecutablesRun)
{
    const ProcessResult app
        = run(prefixPath(QStringLiteral("bin/stillcast")), { QStringLiteral("--version") });
    EXPECT_EQ(app.exitCode, 0) << qPrintable(app.output);
    // Only the beginning is compared, so further text after the version is allowed.
    EXPECT_TRUE(app.output.startsWith(QStringLiteral("Stillcast " STILLCAST_TEST_VERSION)))
        << qPrintable(app.output);
    const ProcessResult helper
        = run(prefixPath(QStringLiteral("bin/CorvellHelper")), { QStringLiteral("--version") });
    EXPECT_EQ(helper.exitCode, 0) << qPrintable(helper.output);
    EXPECT_TRUE(helper.output.startsWith(QStringLiteral("CorvellHelper ")))
        << qPrintable(helper.output);
}

TEST_F(InstallTree, InstalledExecutableFindsItsOwnResourcesAndHelper)
{
    const QString bin = prefixPath(QStringLiteral("bin"));
    // The folder is passed in, so the place this test program runs from does not matter here.
    const QStringList folders = AppResources::searchFoldersForExecutableFolder(bin);
    EXPECT_FALSE(folders.contains(QDir::cleanPath(kSourceResources)))
        << "an installed copy never reads the sources";

    const struct
    {
        const char *name;
        const char *type;
        const char *installed;
    } kCases[] = {
        { "lang/English", "json", "share/stillcast/lang/English.json" },
        { "lang/ChineseSimplified", "json", "share/stillcast/lang/ChineseSimplified.json" },
        { "images/tarnwickLogo", "png", "share/stillcast/images/tarnwickLogo.png" },
        { "sound_record_start", "wav", "share/stillcast/sound_record_start.wav" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The expected path is cleaned because the two are compared as text, where a doubled slash
        // would already make a difference.
        EXPECT_EQ(AppResources::pathForResourceInFolders(
                      QString::fromLatin1(c.name), QString::fromLatin1(c.type), folders),
            QDir::cleanPath(prefixPath(QString::fromLatin1(c.installed))));
    }
    EXPECT_EQ(AppResources::helperExecutablePathForExecutableFolder(bin),
        QDir::cleanPath(prefixPath(QStringLiteral("bin/CorvellHelper"))));

    // a file missing from the installed tree is missing, not taken from the sources
    ASSERT_TRUE(QFile::rename(prefixPath(QStringLiteral("share/stillcast/lang/English.json")),
        prefixPath(QStringLiteral("share/stillcast/lang/English.json.away"))));
    // A non-fatal check, so that the file gets its name back below even when this fails.
    EXPECT_TRUE(AppResources::pathForResourceInFolders(
        QStringLiteral("lang/English"), QStringLiteral("json"), folders)
                    .isEmpty());
    // The other tests read the same installed tree and expect the file under its own name.
    ASSERT_TRUE(QFile::rename(prefixPath(QStringLiteral("share/stillcast/lang/English.json.away")),
        prefixPath(QStringLiteral("share/stillcast/lang/English.json"))));

    // a helper that is not an executable file is not offered
    const QString helper = prefixPath(QStringLiteral("bin/CorvellHelper"));
    // Takes the execute permission away and leaves the file in place, so existence alone must not
    // be enough for the helper to be offered.
    ASSERT_TRUE(QFile::setPermissions(helper, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_TRUE(AppResources::helperExecutablePathForExecutableFolder(bin).isEmpty());
    // Restored for the test that runs the helper, which may come later in the same process.
    ASSERT_TRUE(QFile::setPermissions(
        helper, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

TEST_F(InstallTree, BuildFolderExecutableFindsSourceResourcesAndBuiltHelper)
{
    const QString appFolder = kBuildDir + QStringLiteral("/app");
    const QStringList folders = AppResources::searchFoldersForExecutableFolder(appFolder);
    // value() returns an empty string for an index out of range, so an empty list fails the
    // comparison and does not crash.
    EXPECT_EQ(folders.value(folders.size() - 1), QDir::cleanPath(kSourceResources));
    EXPECT_EQ(AppResources::pathForResourceInFolders(
                  QStringLiteral("lang/English"), QStringLiteral("json"), folders),
        QDir::cleanPath(kSourceResources + QStringLiteral("/lang/English.json")));
    // In the build folder the helper lies in a folder beside the application's, build/helper next
    // to build/app, whereas the installed one shares bin with the application.
    EXPECT_EQ(AppResources::helperExecutablePathForExecutableFolder(appFolder),
        QDir::cleanPath(kBuildDir + QStringLiteral("/helper/CorvellHelper")));
    // this test runs from the build folder too
    EXPECT_EQ(AppResources::searchFolders().value(AppResources::searchFolders().size() - 1),
        QDir::cleanPath(kSourceResources));
}

} // namespace
