/*
 * Tests the file helpers, the resource lookup, the WAV decoder and the log writer, mostly against
 * the real file system. Most tests run in a temporary folder that is built anew for each of them,
 * so they can change or delete its items freely. CapturedLog observes the system log, which shows
 * whether a failure was reported or refused quietly, and EnvironmentScope changes a variable for
 * one block. Small byte builders assemble WAV data in memory for the decoder. The log tests share
 * the process-wide log file, so the one that expects no open file has to run before the one that
 * opens it.
 */
#include "QZToolsKit/Tools/ToolFile.h"

#include "QZToolsKit/Tools/ToolLog.h"
#include "QZToolsKit/Tools/ToolString.h"
#include "platform/AppResources.h"
#include "platform/SystemLog.h"
#include "platform/WavPlayer.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Collects what reaches the system log while it lives.
class CapturedLog
{
public:
    // The observer keeps this object's address, so the object must not move while it is
    // registered. The mutex member already rules out copying.
    CapturedLog()
    {
        SystemLog::setObserverForTesting([this](const QString &line) {
            // The lock lets a line arrive from another thread while the test is reading the list.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines << line;
        });
    }
    // Clearing the observer keeps later log lines from reaching a destroyed object. It does not
    // put an earlier observer back, so two captures cannot be nested.
    ~CapturedLog() { SystemLog::setObserverForTesting(nullptr); }

    QStringList lines() const
    {
        // The copy is made under the lock, so a caller can walk through it while further lines
        // arrive.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

    bool anyContains(const QString &part) const
    {
        // One copy is kept in a local because begin and end must come from the same list; calling
        // lines() for each would give iterators into two separate temporaries.
        const QStringList all = lines();
        return std::any_of(
            all.begin(), all.end(), [&](const QString &line) { return line.contains(part); });
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// Sets (or, given nullopt, unsets) an environment variable for one scope and puts the old value
// back.
class EnvironmentScope
{
public:
    // The initialisers read the old state before the body changes it. qgetenv returns an empty
    // array both for an unset and for an empty variable, so m_had is recorded separately to
    // restore the right one of the two.
    EnvironmentScope(const char *name, const std::optional<QByteArray> &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_previous(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvironmentScope()
    {
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name has to outlive the scope, as a string literal does.
    const char *m_name;
    bool m_had;
    QByteArray m_previous;
};

// Returns void because the ASSERT macros leave the function with a plain return. A failure
// therefore ends this helper at once but not the test body that called it.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(data), data.size());
}

// A file that cannot be opened gives the same empty array as an empty file, so an empty result
// alone does not prove that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A folder of test items: a.txt (5 bytes), sub/ (a folder), and links to both and to nothing.
class ToolFileFolder : public ::testing::Test
{
protected:
    // GoogleTest does not run the test body after a fatal failure in here, so a test can rely on
    // all five items being present.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        writeFile(path("a.txt"), "hello");
        ASSERT_TRUE(QDir().mkpath(path("sub")));
        ASSERT_TRUE(QFile::link(path("a.txt"), path("link-to-file")));
        ASSERT_TRUE(QFile::link(path("sub"), path("link-to-folder")));
        // A symbolic link can be made to a name that does not exist, and no test creates an item
        // called gone, so this link stays dangling.
        ASSERT_TRUE(QFile::link(path("gone"), path("dangling")));
    }

    // The name is read as Latin-1, so it should be plain ASCII. It may hold slashes to reach
    // deeper items, such as sub/b.txt.
    QString path(const char *name) const
    {
        return m_folder.path() + QLatin1Char('/') + QLatin1String(name);
    }

    // GoogleTest builds a new fixture object for each test, so each gets its own folder, and the
    // destructor deletes it with its contents.
    QTemporaryDir m_folder;
};

// Gives the lowest byte first: littleEndian(8000, 4) is 40 1f 00 00 in hexadecimal. Higher bytes
// that do not fit are dropped, and bytes must not exceed 4, since shifting a 32-bit value by 32 or
// more is undefined.
QByteArray littleEndian(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
    return out;
}

// Joins a four-character id, a four-byte size and the body. An odd body gets a zero byte that the
// size does not count, as RIFF requires: "abc" is declared as 3 bytes but takes 12 with its header
// and padding. A nonzero declaredSize replaces the true size and also turns the padding off, which
// allows a chunk whose size does not match its body.
QByteArray chunk(const char *id, const QByteArray &body, quint32 declaredSize = 0)
{
    QByteArray out(id, 4);
    out += littleEndian(declaredSize ? declaredSize : quint32(body.size()), 4);
    out += body;
    if (body.size() % 2 && !declaredSize)
        out.append('\0');
    return out;
}

QByteArray formatBody(quint16 tag, quint16 channels, quint32 rate, quint16 bits, quint16 subTag = 0)
{
    // Block alignment is the size of one frame in bytes. Two channels of 16 bits give 4, and at
    // 48000 frames a second the byte rate becomes 192000.
    const quint16 blockAlign = quint16(channels * bits / 8);
    QByteArray body = littleEndian(tag, 2) + littleEndian(channels, 2) + littleEndian(rate, 4)
        + littleEndian(rate * blockAlign, 4) + littleEndian(blockAlign, 2) + littleEndian(bits, 2);
    if (tag == 0xFFFE) {
        // The extension size of 22 covers what follows it: 2 bytes of valid bits, 4 of channel
        // mask and 16 of GUID. The GUID starts with subTag, which holds the real sample format in
        // this layout.
        body += littleEndian(22, 2) + littleEndian(bits, 2) + littleEndian(0, 4);
        body += littleEndian(subTag, 2) + QByteArray(14, '\x01'); // the rest of the GUID
    }
    return body;
}

QByteArray wave(const QList<QByteArray> &chunks)
{
    QByteArray body("WAVE");
    for (const QByteArray &c : chunks)
        body += c;
    // The RIFF size leaves out its own 8 header bytes. The 16-bit mono case below has 4 bytes for
    // WAVE, 24 for the format chunk and 16 for the data chunk, so it declares 44 and is 52 bytes
    // long.
    return QByteArray("RIFF") + littleEndian(quint32(body.size()), 4) + body;
}

} // namespace

TEST_F(ToolFileFolder, ExistenceTellsFilesFromFolders)
{
    // A link counts as whatever it leads to. The dangling one is therefore neither a file nor a
    // folder, although the link itself is there.
    const struct
    {
        const char *name;
        bool file;
        bool folder;
    } kCases[] = {
        { "a.txt", true, false },
        { "sub", false, true },
        { "link-to-file", true, false },
        { "link-to-folder", false, true },
        { "dangling", false, false },
        { "missing", false, false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToolFile::isFileExistsAtPath(path(c.name)), c.file);
        EXPECT_EQ(ToolFile::isFolderExistsAtPath(path(c.name)), c.folder);
    }
    EXPECT_FALSE(ToolFile::isFileExistsAtPath(QString()));
    EXPECT_FALSE(ToolFile::isFolderExistsAtPath(QString()));
}

TEST_F(ToolFileFolder, CreateFileEmptiesAnExistingFile)
{
    // Creating over an existing file is a success that cuts it to zero bytes, so a caller who
    // wants to keep the contents has to check for the file first.
    EXPECT_TRUE(ToolFile::createFileAtPath(path("a.txt")));
    EXPECT_TRUE(readFile(path("a.txt")).isEmpty());
    EXPECT_EQ(QFileInfo(path("a.txt")).size(), 0);

    EXPECT_TRUE(ToolFile::createFileAtPath(path("new.txt")));
    EXPECT_TRUE(ToolFile::isFileExistsAtPath(path("new.txt")));

    // An empty path, a folder in the way and a missing parent all fail. Parents are not made here,
    // unlike in createFolderAtPath.
    EXPECT_FALSE(ToolFile::createFileAtPath(QString()));
    EXPECT_FALSE(ToolFile::createFileAtPath(path("sub")));
    EXPECT_TRUE(ToolFile::isFolderExistsAtPath(path("sub")));
    EXPECT_FALSE(ToolFile::createFileAtPath(path("missing/new.txt")));
}

TEST_F(ToolFileFolder, CreateFolderMakesParentsAndLogsFailures)
{
    CapturedLog log;
    EXPECT_TRUE(ToolFile::createFolderAtPath(path("x/y/z")));
    EXPECT_TRUE(ToolFile::isFolderExistsAtPath(path("x/y/z")));
    // A folder that already exists counts as success and an empty path is refused quietly, so the
    // log must still be empty after both.
    EXPECT_TRUE(ToolFile::createFolderAtPath(path("sub"))) << "already there";
    EXPECT_FALSE(ToolFile::createFolderAtPath(QString()));
    EXPECT_TRUE(log.lines().isEmpty());

    EXPECT_FALSE(ToolFile::createFolderAtPath(path("a.txt/inner"))) << "a file is in the way";
    // The size counts log entries, not text lines: the single entry checked here contains several
    // line feeds.
    ASSERT_EQ(log.lines().size(), 1);
    const QString line = log.lines().first();
    EXPECT_TRUE(line.contains(QStringLiteral("*NSError*\n  domain:NSPOSIXErrorDomain\n")));
    EXPECT_TRUE(line.contains(path("a.txt/inner"))) << line.toStdString();
}

TEST_F(ToolFileFolder, MoveAndCopyRefuseFoldersAndNeverReplace)
{
    const struct
    {
        const char *name;
        bool copy;
    } kOperations[] = { { "move", false }, { "copy", true } };
    for (const auto &op : kOperations) {
        SCOPED_TRACE(op.name);
        // Both operations have to follow the same rules, so one lambda picks the function and
        // every check below runs for each of them.
        const auto run = [&](const QString &from, const QString &to, PlatformError *error) {
            return op.copy ? ToolFile::copyFileFormPath_toPath_error(from, to, error)
                           : ToolFile::moveFileFromPath_toPath_error(from, to, error);
        };
        // Both files are written again in each round, because the move in the first round takes
        // source.bin away.
        writeFile(path("source.bin"), "payload");
        writeFile(path("taken.bin"), "keep me");
        CapturedLog log;

        // refused before the file system is asked: nothing logged, nothing stored
        PlatformError untouched;
        // The marker text shows whether the error place was written to: a quiet refusal must leave
        // it as it is.
        untouched.domain = QStringLiteral("untouched");
        EXPECT_FALSE(run(path("sub"), path("sub2"), &untouched));
        EXPECT_FALSE(run(path("missing"), path("other"), &untouched));
        EXPECT_TRUE(ToolFile::isFolderExistsAtPath(path("sub")));
        EXPECT_FALSE(ToolFile::isFolderExistsAtPath(path("sub2")));
        EXPECT_EQ(untouched.domain, QStringLiteral("untouched"));
        EXPECT_TRUE(log.lines().isEmpty());

        // an existing destination is kept, the failure stored and logged
        PlatformError error;
        EXPECT_FALSE(run(path("source.bin"), path("taken.bin"), &error));
        EXPECT_EQ(readFile(path("taken.bin")), QByteArray("keep me"));
        EXPECT_EQ(readFile(path("source.bin")), QByteArray("payload"));
        EXPECT_EQ(error.domain, QStringLiteral("NSPOSIXErrorDomain"));
        EXPECT_EQ(error.code, EEXIST);
        // The error carries the source path, even though it was the destination that stood in the
        // way.
        EXPECT_EQ(
            error.userInfo.value(QStringLiteral("NSFilePath")).toString(), path("source.bin"));
        EXPECT_FALSE(error.localizedFailureReason.isEmpty());
        EXPECT_EQ(log.lines().size(), 1);

        // without an error place the failure is still logged
        EXPECT_FALSE(run(path("source.bin"), path("missing/dest.bin"), nullptr));
        // This is the second entry because the log still holds the one for the taken destination.
        // The quiet refusals before it added none.
        EXPECT_EQ(log.lines().size(), 2);

        EXPECT_TRUE(run(path("source.bin"), path("dest.bin"), &error));
        EXPECT_EQ(readFile(path("dest.bin")), QByteArray("payload"));
        // A copy leaves the source in place and a move takes it away, so its presence must equal
        // op.copy.
        EXPECT_EQ(ToolFile::isFileExistsAtPath(path("source.bin")), op.copy);
        // The destination has to go before the next round, or the copy would find it there and
        // refuse to replace it.
        QFile::remove(path("dest.bin"));
    }
}

TEST_F(ToolFileFolder, RemoveTakesFilesOnly)
{
    CapturedLog log;
    // A missing item and a folder are refused without a log entry, unlike a removal that the file
    // system itself denies.
    EXPECT_FALSE(ToolFile::removeFileAtPath_error(path("missing")));
    EXPECT_FALSE(ToolFile::removeFileAtPath_error(path("sub")));
    EXPECT_TRUE(ToolFile::isFolderExistsAtPath(path("sub")));
    EXPECT_TRUE(log.lines().isEmpty());

    EXPECT_TRUE(ToolFile::removeFileAtPath_error(path("link-to-file")));
    // isSymLink asks about the link itself, so this checks that the link is gone without regard to
    // its target.
    EXPECT_FALSE(QFileInfo(path("link-to-file")).isSymLink());
    EXPECT_TRUE(ToolFile::isFileExistsAtPath(path("a.txt"))) << "the link goes, not its target";
    EXPECT_TRUE(ToolFile::removeFileAtPath_error(path("a.txt")));
    EXPECT_FALSE(QFileInfo::exists(path("a.txt")));
}

TEST_F(ToolFileFolder, FailedRemovalIsLoggedWithOrWithoutAnErrorPlace)
{
    // A file that cannot be removed: in a read-only folder, or for root (whom folder
    // permissions do not stop) a file of the kernel's.
    QString victim = QStringLiteral("/proc/version");
    if (::geteuid() != 0) {
        writeFile(path("sub/locked.txt"), "x");
        // Removing a file needs write permission on its folder, not on the file. The execute
        // permission stays so that the file inside can still be found, which the existence check
        // below depends on.
        ASSERT_TRUE(
            QFile::setPermissions(path("sub"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        victim = path("sub/locked.txt");
    }
    ASSERT_TRUE(ToolFile::isFileExistsAtPath(victim));
    CapturedLog log;
    EXPECT_FALSE(ToolFile::removeFileAtPath_error(victim));
    EXPECT_EQ(log.lines().size(), 1);
    PlatformError error;
    EXPECT_FALSE(ToolFile::removeFileAtPath_error(victim, &error));
    EXPECT_EQ(error.domain, QStringLiteral("NSPOSIXErrorDomain"));
    // The two kinds of victim need not fail with the same code, so only a nonzero one is required.
    EXPECT_NE(error.code, 0);
    EXPECT_TRUE(ToolFile::isFileExistsAtPath(victim));
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines().last().contains(
        QStringLiteral("userInfo:{\n    NSFilePath = \"") + victim + QStringLiteral("\";\n}")))
        << log.lines().last().toStdString();
    // Write permission has to come back before the fixture is destroyed, or the temporary folder
    // could not be emptied of locked.txt.
    QFile::setPermissions(
        path("sub"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(ToolFileFolder, ListingsGoDeepAndDoNotEnterLinks)
{
    writeFile(path("sub/b.txt"), "b");
    ASSERT_TRUE(QDir().mkpath(path("sub/deep")));
    writeFile(path("sub/deep/c.txt"), "c");
    writeFile(path(".hidden"), "h");
    // Names are relative to the folder and sorted, with hidden items and dangling links included.
    // link-to-folder is listed, but nothing beneath it, so b.txt appears only once, under sub.
    const QStringList expected { ".hidden", "a.txt", "dangling", "link-to-file", "link-to-folder",
        "sub", "sub/b.txt", "sub/deep", "sub/deep/c.txt" };
    EXPECT_EQ(ToolFile::subFileNamesWithFolderPath(m_folder.path()), expected);
    EXPECT_EQ(
        ToolFile::subFileNamesWithFolderPath(m_folder.path() + QStringLiteral("/")), expected);

    // The trailing slash must not be doubled when names are joined to the folder: the last path
    // has to equal the one built by path().
    const QStringList paths
        = ToolFile::subFilePathsWithFolderPath(m_folder.path() + QStringLiteral("/"));
    ASSERT_EQ(paths.size(), expected.size());
    EXPECT_EQ(paths.last(), path("sub/deep/c.txt"));

    // A missing folder, a file and an empty path each give an empty list, so the result alone does
    // not tell them from an empty folder.
    EXPECT_TRUE(ToolFile::subFileNamesWithFolderPath(path("missing")).isEmpty());
    EXPECT_TRUE(ToolFile::subFileNamesWithFolderPath(path("a.txt")).isEmpty());
    EXPECT_TRUE(ToolFile::subFilePathsWithFolderPath(QString()).isEmpty());
}

TEST_F(ToolFileFolder, AttributesDescribeTheItemItself)
{
    // The time has no fraction of a second, so it survives a file system that stores whole
    // seconds. QDateTime compares instants, so the reader may return it in another time zone.
    const QDateTime modified(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    {
        // setFileTime needs an open file. ReadWrite does not truncate, so the size stays at the 5
        // bytes checked below, and the block closes the file before its attributes are read.
        QFile file(path("a.txt"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    const auto attributes = ToolFile::getFileAttributesAtPath_error(path("a.txt"));
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->value(QStringLiteral("NSFileType")).toString(),
        QStringLiteral("NSFileTypeRegular"));
    EXPECT_EQ(attributes->value(QStringLiteral("NSFileSize")).toLongLong(), 5);
    EXPECT_EQ(ToolFile::fileSizeAtPath_error(path("a.txt")), 5);
    EXPECT_EQ(ToolFile::fileModificationDateAtPath_error(path("a.txt")), modified);

    // Here a link is described as a link, whereas the existence checks describe its target.
    const struct
    {
        const char *name;
        const char *type;
    } kTypes[] = {
        { "sub", "NSFileTypeDirectory" },
        { "link-to-file", "NSFileTypeSymbolicLink" },
    };
    for (const auto &c : kTypes) {
        SCOPED_TRACE(c.name);
        const auto other = ToolFile::getFileAttributesAtPath_error(path(c.name));
        ASSERT_TRUE(other.has_value());
        EXPECT_EQ(other->value(QStringLiteral("NSFileType")).toString(), QLatin1String(c.type));
    }

    // Nothing there: no attributes, and the error place is left alone.
    PlatformError error;
    error.domain = QStringLiteral("untouched");
    EXPECT_FALSE(ToolFile::getFileAttributesAtPath_error(path("missing"), &error).has_value());
    // A dangling link has no attributes although the link is there, so its target must exist
    // before the link itself is described.
    EXPECT_FALSE(ToolFile::getFileAttributesAtPath_error(path("dangling"), &error).has_value());
    EXPECT_EQ(error.domain, QStringLiteral("untouched"));
    // A size of 0 can mean a missing item as well as an empty file; callers who care have to check
    // existence too.
    EXPECT_EQ(ToolFile::fileSizeAtPath_error(path("missing")), 0);
    EXPECT_FALSE(ToolFile::fileModificationDateAtPath_error(path("missing")).isValid());
    // This call has to follow the check of the marker, since it replaces the marker with an empty
    // error.
    EXPECT_FALSE(ToolFile::fileCreateDateAtPath_error(path("missing"), &error).isValid());
    EXPECT_TRUE(error.domain.isEmpty())
        << "the date readers pass on the attributes' (absent) error";
}

TEST(ToolFile, NamesAndExtensionsComeFromTheLastComponent)
{
    // The last dot of the last component divides name from extension, so archive.tar.gz gives
    // archive.tar and gz. A trailing slash is ignored, a dot in a folder name does not count, and
    // a leading dot does: .profile has an empty name and the extension profile.
    const struct
    {
        const char *path;
        const char *extension;
        const char *name;
    } kCases[] = {
        { "/movies/clip.mp4", "mp4", "clip" },
        { "archive.tar.gz", "gz", "archive.tar" },
        { "/a/b.c/README", "", "README" },
        { "/movies/clip.mp4/", "mp4", "clip" },
        { "/home/u/.profile", "profile", "" },
        { "clip(1).mp4", "mp4", "clip(1)" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ToolFile::fileExtensionAtPath(QLatin1String(c.path)), QLatin1String(c.extension));
        EXPECT_EQ(ToolFile::fileNameAtPath(QLatin1String(c.path)), QLatin1String(c.name));
    }
    // QString treats null and empty as equal in comparisons, so the table cannot show that a
    // missing extension is empty rather than null.
    EXPECT_FALSE(ToolFile::fileExtensionAtPath(QStringLiteral("README")).isNull());
}

TEST(ToolFile, SizeFormatterUsesTwoDecimals)
{
    // Units are powers of 1000: 1234567 divided by 1000000 is 1.234567, shown as 1.23. With
    // 1048576 as the divisor it would be 1.18. Zero is shown in KB, with no smaller unit.
    EXPECT_EQ(ToolFile::fileSizeFormatterToString(1234567), QStringLiteral("1.23 MB"));
    EXPECT_EQ(ToolFile::fileSizeFormatterToString(0), QStringLiteral("0.00 KB"));
}

TEST_F(ToolFileFolder, WritingNeverCreatesAFile)
{
    // True adds to the end and false replaces the whole contents, which is why "new" stands alone
    // afterwards.
    EXPECT_TRUE(ToolFile::writeData_toFile_append(" world", path("a.txt"), true));
    EXPECT_EQ(readFile(path("a.txt")), QByteArray("hello world"));
    EXPECT_TRUE(ToolFile::writeData_toFile_append("new", path("a.txt"), false));
    EXPECT_EQ(readFile(path("a.txt")), QByteArray("new"));

    // Neither mode makes a missing file or touches a folder, so a new file has to be made with
    // createFileAtPath first.
    for (const bool append : { true, false }) {
        SCOPED_TRACE(append);
        EXPECT_FALSE(ToolFile::writeData_toFile_append("x", path("missing.txt"), append));
        EXPECT_FALSE(QFileInfo::exists(path("missing.txt")));
        EXPECT_FALSE(ToolFile::writeData_toFile_append("x", path("sub"), append));
        EXPECT_TRUE(ToolFile::isFolderExistsAtPath(path("sub")));
    }
}

TEST_F(ToolFileFolder, AppendsFromManyThreadsAreAllKept)
{
    // The file must exist before the threads start, because appending does not create it.
    ASSERT_TRUE(ToolFile::createFileAtPath(path("shared.log")));
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it while earlier threads
        // run. What is captured by reference outlives the threads, since they are joined below.
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                ToolFile::writeData_toFile_append(QStringLiteral("writer %1 line %2\n")
                                                      .arg(t)
                                                      .arg(i, 3, 10, QLatin1Char('0'))
                                                      .toUtf8(),
                    path("shared.log"), true);
        });
    }
    for (auto &writer : writers)
        writer.join();
    // Four writers with 200 lines each make 800 line feeds and so 801 pieces. A lost or
    // overwritten append would lower that number.
    const QList<QByteArray> lines = readFile(path("shared.log")).split('\n');
    EXPECT_EQ(lines.size(), kThreads * kLines + 1); // the last line feed leaves an empty tail
    // This counts list elements equal to the whole text, so a line mixed with another writer's
    // output would not match.
    EXPECT_EQ(lines.count(QByteArray("writer 3 line 199")), 1);
}

TEST_F(ToolFileFolder, ImagesAreWrittenAsPng)
{
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setPixel(0, 0, qRgba(255, 0, 0, 255));
    // A half-transparent pixel shows that the alpha channel is stored with its exact value and not
    // just as on or off.
    image.setPixel(2, 1, qRgba(0, 0, 255, 128));
    EXPECT_TRUE(ToolFile::writeImage_toFile(image, path("shot.png")));
    EXPECT_TRUE(readFile(path("shot.png")).startsWith("\x89PNG"));
    const QImage back(path("shot.png"));
    ASSERT_FALSE(back.isNull());
    // The PNG reader chooses its own pixel format, so the image is converted back before the
    // comparison.
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), image);
    EXPECT_EQ(ToolFile::fileTypeIdentifierAtURL(QUrl::fromLocalFile(path("shot.png"))),
        QStringLiteral("image/png"));

    EXPECT_FALSE(ToolFile::writeImage_toFile(QImage(), path("a.txt")));
    EXPECT_EQ(readFile(path("a.txt")), QByteArray("hello")) << "a null image leaves the file alone";
}

TEST_F(ToolFileFolder, TypeIdentifiersAreMimeTypesOfLocalItems)
{
    // The type is given only for local items that exist. The names missing.mp4 and the web address
    // ending in a.txt would suggest a type, yet both must give an empty string.
    const struct
    {
        QUrl url;
        const char *type;
    } kCases[] = {
        { QUrl::fromLocalFile(path("a.txt")), "text/plain" },
        { QUrl::fromLocalFile(path("sub")), "inode/directory" },
        { QUrl::fromLocalFile(path("missing.mp4")), "" },
        { QUrl(QStringLiteral("https://example.com/a.txt")), "" },
        { QUrl(), "" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        EXPECT_EQ(ToolFile::fileTypeIdentifierAtURL(c.url), QLatin1String(c.type));
    }
}

TEST_F(ToolFileFolder, OpeningWithAnApplicationPassesThePathUnchanged)
{
    // A stand-in application on PATH that writes how many arguments it got and the first one.
    ASSERT_TRUE(QDir().mkpath(path("bin")));
    const QString record = path("arguments.txt");
    // arg() puts the record path in all three places. The script writes a .part file and then
    // renames it, so the record appears only when complete and the wait below cannot read half of
    // it.
    writeFile(path("bin/fakeplayer"),
        QStringLiteral("#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > '%1.part'\nmv '%1.part' '%1'\n")
            .arg(record)
            .toUtf8());
    ASSERT_TRUE(QFile::setPermissions(path("bin/fakeplayer"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // The test's folder comes first so that fakeplayer is found, and the system folders stay
    // because the script needs mv.
    const EnvironmentScope pathScope("PATH", QFile::encodeName(path("bin")) + ":/usr/bin:/bin");

    EXPECT_FALSE(
        ToolFile::openFileAtURL_withApplication(path("a.txt"), QStringLiteral("no-such-player")));
    EXPECT_FALSE(ToolFile::openFileAtURL_withApplication(path("a.txt"), QString()));

    // A shell would split this name at the spaces, expand $HOME and run the part in backquotes, so
    // it arrives unchanged only if no shell interprets it.
    const QString awkward = path("it's a \"quoted\" name; $HOME & `ls` *.mp4");
    // A relative name that begins with a dash could be read as an option. It must arrive as an
    // absolute path, the current folder followed by /-rf.mp4.
    const struct
    {
        QString given;
        QString arrives;
    } kCases[] = {
        { awkward, awkward },
        { QStringLiteral("-rf.mp4"), QDir::currentPath() + QStringLiteral("/-rf.mp4") },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.given.toStdString());
        // The record of the previous round has to go, or the wait would end at once and the old
        // contents would be compared.
        QFile::remove(record);
        ASSERT_TRUE(ToolFile::openFileAtURL_withApplication(c.given, QStringLiteral("fakeplayer")));
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return QFileInfo::exists(record); }));
        // The first line is the argument count, so 1 proves that the path was not split.
        EXPECT_EQ(QString::fromUtf8(readFile(record)), QStringLiteral("1\n") + c.arrives);
    }
}

TEST_F(ToolFileFolder, DesktopRequestsForNothingAnswerNo)
{
    EXPECT_FALSE(ToolFile::showFileInFinder(path("missing.mp4")));
    EXPECT_FALSE(ToolFile::showFileInFinder(QString()));
    EXPECT_FALSE(ToolFile::openFileAtURL(QUrl()));
    // This call returns no result to compare; it only has to come back when the list holds no
    // local file.
    ToolFile::showMultipleFilesInFinder({ QUrl(QStringLiteral("https://example.com/")) });
}

TEST_F(ToolFileFolder, ResourcesAreLookedUpInOrder)
{
    const QString executable = QCoreApplication::applicationDirPath();
    {
        // The inner block ends this scope before the variable is unset for the last check.
        const EnvironmentScope scope("STILLCAST_RESOURCES_DIR", QFile::encodeName(path("res")));
        const QStringList folders = AppResources::searchFolders();
        ASSERT_EQ(folders.size(), 4);
        EXPECT_EQ(folders.at(0), path("res"));
        EXPECT_EQ(folders.at(1), QDir::cleanPath(executable + QStringLiteral("/../resources")));
        EXPECT_EQ(
            folders.at(2), QDir::cleanPath(executable + QStringLiteral("/../share/stillcast")));
        // Only the ending of the last folder is checked, so its location may differ between
        // builds.
        EXPECT_TRUE(folders.at(3).endsWith(QStringLiteral("/resources")));

        // The first folder holding the file wins; the build's own folder comes after it.
        const QString probe = QStringLiteral("probe-%1").arg(QCoreApplication::applicationPid());
        ASSERT_TRUE(QDir().mkpath(path("res")));
        writeFile(path("res/") + probe + QStringLiteral(".wav"), "first");
        // This folder lies outside the temporary one, so the fixture does not clean it up. The
        // process id in the probe name keeps the copy apart from real resources and from test runs
        // going on at the same time.
        const QString buildFolder = folders.at(1);
        // Recorded before mkpath, so that only a folder made by this test is removed again.
        const bool madeBuildFolder = !QFileInfo::exists(buildFolder);
        ASSERT_TRUE(QDir().mkpath(buildFolder));
        const QString buildCopy = buildFolder + QLatin1Char('/') + probe + QStringLiteral(".wav");
        writeFile(buildCopy, "second");

        EXPECT_EQ(AppResources::pathForResource(probe, QStringLiteral("wav")),
            path("res/") + probe + QStringLiteral(".wav"));
        // With the first copy gone, the same request has to fall through to the next folder that
        // holds the file.
        QFile::remove(path("res/") + probe + QStringLiteral(".wav"));
        EXPECT_EQ(AppResources::pathForResource(probe, QStringLiteral("wav")), buildCopy);
        QFile::remove(buildCopy);
        if (madeBuildFolder)
            QDir().rmdir(buildFolder);

        ASSERT_TRUE(QDir().mkpath(path("res/folder.wav")));
        EXPECT_TRUE(AppResources::pathForResource(QStringLiteral("folder"), QStringLiteral("wav"))
                        .isEmpty())
            << "a folder is no resource";
        // An empty extension adds no dot, so the file is looked up as plain and not as "plain.".
        writeFile(path("res/plain"), "x");
        EXPECT_EQ(
            AppResources::pathForResource(QStringLiteral("plain"), QString()), path("res/plain"));
        EXPECT_TRUE(
            AppResources::pathForResource(QStringLiteral("no-such-sound"), QStringLiteral("wav"))
                .isEmpty());
    }
    const EnvironmentScope unset("STILLCAST_RESOURCES_DIR", std::nullopt);
    EXPECT_EQ(AppResources::searchFolders().size(), 3) << "an unset variable adds no folder";
}

TEST_F(ToolFileFolder, SoundsThatCannotPlayAreLoggedNotFatal)
{
    // The resource folder is the temporary folder itself, so broken.wav is found by its name
    // without the extension.
    const EnvironmentScope scope("STILLCAST_RESOURCES_DIR", QFile::encodeName(m_folder.path()));
    CapturedLog log;
    ToolFile::playSoundWithName(QStringLiteral("no-such-sound"));
    EXPECT_TRUE(log.anyContains(QStringLiteral("[ToolFile::playSoundWithName] no sound named")));

    writeFile(path("broken.wav"), "this is not a sound");
    ToolFile::playSoundWithName(QStringLiteral("broken"));
    // The missing sound is logged before the call returns, but the decoding problem may come
    // later, so events are processed until its line appears.
    EXPECT_TRUE(TestSupport::pumpUntil([&] {
        return log.anyContains(QStringLiteral("[WavPlayer::play] ") + path("broken.wav")
            + QStringLiteral(": not a WAV file"));
    }));
}

TEST(WavPlayer, DecodesSixteenBitAndFloatSoundsOnly)
{
    // Eight bytes are four frames of 16-bit mono, but only two in the stereo case that reuses
    // them.
    const QByteArray fourFrames(8, '\x11');
    // The padded LIST chunk must be skipped whole, or the format chunk would be looked for one
    // byte too early. The unfinished recording declares far more data than it has: its 10 bytes
    // hold two stereo frames of 4 bytes each, so 8 are kept and the last 2 dropped. The extensible
    // case is accepted because its inner tag is 1, the same as in the plain 16-bit cases.
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool ok;
        WavPlayer::SampleFormat format;
        quint16 channels;
        // The expected number of bytes after decoding, not of samples or frames.
        qsizetype sampleBytes;
    } kCases[] = {
        { "16-bit mono",
            wave({ chunk("fmt ", formatBody(1, 1, 8000, 16)), chunk("data", fourFrames) }), true,
            WavPlayer::SampleFormat::Int16, 1, 8 },
        { "float stereo",
            wave({ chunk("fmt ", formatBody(3, 2, 44100, 32)),
                chunk("data", QByteArray(16, '\0')) }),
            true, WavPlayer::SampleFormat::Float32, 2, 16 },
        { "extensible 16-bit",
            wave({ chunk("fmt ", formatBody(0xFFFE, 2, 48000, 16, 1)), chunk("data", fourFrames) }),
            true, WavPlayer::SampleFormat::Int16, 2, 8 },
        { "odd-sized chunk before the format",
            wave({ chunk("LIST", "abc"), chunk("fmt ", formatBody(1, 1, 8000, 16)),
                chunk("data", fourFrames) }),
            true, WavPlayer::SampleFormat::Int16, 1, 8 },
        { "unfinished recording: data size too large, half a frame at the end",
            wave({ chunk("fmt ", formatBody(1, 2, 8000, 16)),
                chunk("data", QByteArray(10, '\x22'), 0xFFFFFFFF) }),
            true, WavPlayer::SampleFormat::Int16, 2, 8 },
        { "24-bit",
            wave({ chunk("fmt ", formatBody(1, 1, 8000, 24)), chunk("data", QByteArray(6, '\0')) }),
            false, {}, 0, 0 },
        { "no data", wave({ chunk("fmt ", formatBody(1, 1, 8000, 16)) }), false, {}, 0, 0 },
        { "no channels",
            wave({ chunk("fmt ", formatBody(1, 0, 8000, 16)), chunk("data", fourFrames) }), false,
            {}, 0, 0 },
        { "not RIFF", QByteArray("RIFX0000WAVE"), false, {}, 0, 0 },
        { "empty", QByteArray(), false, {}, 0, 0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QString problem;
        const auto sound = WavPlayer::decode(c.bytes, &problem);
        ASSERT_EQ(sound.has_value(), c.ok) << problem.toStdString();
        if (!c.ok) {
            // A rejected sound has to name its problem, and the loop moves on here because there
            // is no decoded value to read.
            EXPECT_FALSE(problem.isEmpty());
            continue;
        }
        EXPECT_EQ(sound->format, c.format);
        EXPECT_EQ(sound->channels, c.channels);
        EXPECT_EQ(sound->samples.size(), c.sampleBytes);
    }
}

TEST(ToolLog, WriteBeforeOpenReachesOnlyTheSystemLog)
{
    // Whether a log file is open is process-wide state, and this check means nothing once another
    // test has opened one.
    if (!LogGetFilePath().isEmpty())
        GTEST_SKIP() << "a log file was opened earlier in this process";
    CapturedLog log;
    // The text holds a place marker and a lone percent sign, so it shows that the message is not
    // treated as a format.
    LogWrite(QStringLiteral("saved %1 to 100%"));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(QRegularExpression(
        QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] saved %1 to 100%\n$"))
                    .match(log.lines().first())
                    .hasMatch())
        << log.lines().first().toStdString();
    // With no log file open the marker has nowhere to go, and it must not create a file in the
    // temporary folder either.
    LogWriteSessionMarker();
    EXPECT_TRUE(QDir(ToolString::getTempDir()).entryList(QDir::Files).isEmpty());
}

TEST(ToolLog, OpenKeepsUpToOneMebibyteAndThenAppends)
{
    const QString path = LogFilePathForName(QStringLiteral("session.txt"));
    // The extension given is replaced by .log, and a name without one gets it added.
    EXPECT_EQ(path, ToolString::getTempDir() + QStringLiteral("/session.log"));
    EXPECT_EQ(LogFilePathForName(QStringLiteral("plain")),
        ToolString::getTempDir() + QStringLiteral("/plain.log"));

    const struct
    {
        const char *name;
        // The size in bytes before opening. A value of -1 means that no file is made beforehand,
        // as 0 would stand for an empty one.
        qint64 size;
        qint64 after;
    } kCases[] = {
        { "no file", -1, 0 },
        { "small", 10, 10 },
        { "exactly 1 MiB", 1048576, 1048576 },
        { "one byte more", 1048577, 0 },
    };
    // The limit is inclusive: 1048576 bytes are kept, while one byte more empties the file instead
    // of trimming it.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        if (c.size >= 0)
            writeFile(path, QByteArray(c.size, 'x'));
        LogOpenFile(QStringLiteral("session.txt"));
        EXPECT_EQ(LogGetFilePath(), path);
        EXPECT_EQ(QFileInfo(path).size(), c.after);
    }

    // Starts from an empty file, since startsWith below needs the first message at its very
    // beginning. The name session leads to the same session.log as session.txt does.
    QFile::remove(path);
    LogOpenFile(QStringLiteral("session"));
    CapturedLog log;
    LogWrite(QStringLiteral("first"));
    LogWriteSessionMarker();
    const QString text = QString::fromUtf8(readFile(path));
    ASSERT_EQ(log.lines().size(), 1) << "the marker goes to the file only";
    // The file gets the same text as the system log, time stamp included.
    EXPECT_TRUE(text.startsWith(log.lines().first()));
    // The marker is the last thing in the file: a blank line, then a text ending in the time
    // between two runs of sixteen equals signs.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\n\n={16}[^=\n]+ \\d\\d:\\d\\d:\\d\\d={16}\n$"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();

    // With the file gone, lines still reach the system log and no file is made again.
    QFile::remove(path);
    LogWrite(QStringLiteral("second"));
    EXPECT_EQ(log.lines().size(), 2);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(ToolLog, ErrorsAndExceptionsHaveTheirFixedShape)
{
    CapturedLog log;
    PlatformError error;
    error.domain = QStringLiteral("NSPOSIXErrorDomain");
    error.code = 13;
    // The two entries cover both kinds of value, a string whose inner quotes need escaping and a
    // number that is printed bare. In the output the keys are sorted, so Count comes before
    // NSFilePath.
    error.userInfo = { { QStringLiteral("NSFilePath"), QStringLiteral("/x \"y\"") },
        { QStringLiteral("Count"), 2 } };
    error.localizedDescription = QStringLiteral("“y” couldn’t be removed.");
    LogError(error);
    LogException(std::runtime_error("disk %1 full"));
    ASSERT_EQ(log.lines().size(), 2);

    // Cuts off the time stamp, which changes from run to run. The 2 skips the closing bracket and
    // the space after it.
    const auto message
        = [](const QString &line) { return line.mid(line.indexOf(QStringLiteral("] ")) + 2); };
    // The whole message is compared, so each label, indent and line feed written by LogError must
    // match exactly. The failure reason was left unset above, which is why it appears as (null).
    EXPECT_EQ(message(log.lines().at(0)),
        QStringLiteral("*NSError*\n  domain:NSPOSIXErrorDomain\n  code:13\n"
                       "  userInfo:{\n    Count = 2;\n    NSFilePath = \"/x \\\"y\\\"\";\n}\n"
                       "  description:“y” couldn’t be removed.\n  resaon:(null)\n\n"));
    // The entry names the type of the exception as well as its message, and the %1 in the message
    // must come through unreplaced.
    EXPECT_EQ(message(log.lines().at(1)),
        QStringLiteral("*NSException*\n std::runtime_error -> disk %1 full\n"));
}
