/*
 * Checks how media files are read, how file entries describe them and how lists of entries are
 * stored, changed and announced. Real samples are made once by ffmpeg in a folder of this process,
 * and broken ones are written by hand or cut from them. The fixture empties the defaults store and
 * then makes QZFileManager reload, and tests repeat such a reload to imitate a restart. Log lines
 * and notifications are caught by watcher objects that register for the length of a scope.
 */
#include "libs/QZFileManager/QZFileManager.h"
#include "libs/QZFileManager/QZImageFileEntity.h"
#include "libs/QZFileManager/QZMediaFileEntity.h"
#include "platform/DefaultsStore.h"
#include "platform/KeyedArchive.h"
#include "platform/MediaInfo.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "tests/support/TestSupport.h"

#include <QCborArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <limits>
#include <mutex>
#include <thread>

namespace {

const QString kRecordKey = QStringLiteral("userdefault.record.recordFileArray");
const QString kScreenshotKey = QStringLiteral("userdefault.record.screenshotFileArray");

QString mediaFolder()
{
    const QString folder = TestSupport::processFolder() + QStringLiteral("/media");
    QDir().mkpath(folder);
    return folder;
}

// Small real files made by the ffmpeg program, once per process.
QString makeWithFfmpeg(const QString &name, const QStringList &arguments)
{
    const QString path = mediaFolder() + QLatin1Char('/') + name;
    // The name alone decides about reuse: a second call with the same name but other arguments
    // gets the file made first.
    if (QFileInfo::exists(path))
        return path;
    QProcess ffmpeg;
    // With -y ffmpeg overwrites without asking, so it cannot hang on a question. Limiting its
    // output to errors keeps the failure message below short.
    ffmpeg.start(QStringLiteral("ffmpeg"),
        QStringList { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y") }
            + arguments + QStringList { path });
    // waitForFinished is also false when the program could not be started. The failure is recorded
    // without leaving the function, since a gtest ASSERT cannot be used where a value is returned.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        ADD_FAILURE() << "ffmpeg failed for " << name.toStdString() << ": "
                      << ffmpeg.readAllStandardError().toStdString();
    return path;
}

// 2.5 seconds with both picture and sound. The extra dot in the name tests that only the last part
// counts as the extension.
QString videoFile()
{
    return makeWithFfmpeg(QStringLiteral("clip.one.mp4"),
        { "-f", "lavfi", "-i", "testsrc=d=2.5:s=64x48", "-f", "lavfi", "-i", "sine=d=2.5",
            "-shortest", "-pix_fmt", "yuv420p" });
}

// Sound only, 1.5 seconds. The capitals in the extension show whether its case is kept.
QString soundFile()
{
    return makeWithFfmpeg(
        QStringLiteral("Voice.M4A"), { "-f", "lavfi", "-i", "sine=d=1.5", "-c:a", "aac" });
}

QString pictureFile()
{
    return makeWithFfmpeg(QStringLiteral("shot.png"),
        { "-f", "lavfi", "-i", "testsrc=s=32x24", "-frames:v", "1", "-update", "1" });
}

// Replaces a file of the same name. The QFile closes on return and so flushes its data, which lets
// callers read the file at once.
QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = mediaFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

// The helpers here never create the "missing" folder, so these paths point to nothing.
QString missingPath(const QString &name)
{
    return mediaFolder() + QStringLiteral("/missing/") + name;
}

// What reaches the system log while it lives.
class LogWatch
{
public:
    LogWatch()
    {
        // The list is guarded by a mutex, since a log line may be written on another thread than
        // the one that asks contains().
        SystemLog::setObserverForTesting([this](const QString &line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.append(line);
        });
    }
    // The observer captures this, so it has to be gone before the members are. No earlier observer
    // is put back, so two watches must not overlap.
    ~LogWatch() { SystemLog::setObserverForTesting(nullptr); }
    // Prefix and text have to be found in the same line.
    bool contains(const QString &prefix, const QString &text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const QString &line : m_lines) {
            if (line.startsWith(prefix) && line.contains(text))
                return true;
        }
        return false;
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_lines.size());
    }

private:
    std::mutex m_mutex;
    QStringList m_lines;
};

// The notifications of one name posted while it lives.
class PostWatch
{
public:
    explicit PostWatch(const QString &name)
    {
        // Registered under this object's address, which the destructor uses to remove it again.
        // The posts are kept without a lock, so the watch suits notifications posted on the test's
        // own thread.
        NotificationCenter::defaultCenter().addObserver(this, name,
            [this](const Notification &notification) { m_posts.push_back(notification); });
    }
    ~PostWatch() { NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<Notification> m_posts;
};

QStringList pathsOf(const QZFileEntityArray &array)
{
    QStringList paths;
    for (const auto &entity : array)
        paths.append(entity->filePath());
    return paths;
}

class QZFileManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // every test starts from a store and a library that hold no lists
        for (const QString &key : DefaultsStore::standard().keys())
            DefaultsStore::standard().removeValue(key);
        // Has to follow the removals: reloading earlier would bring back the lists of the test
        // before.
        QZFileManager::reloadFromDefaults();
    }
};

} // namespace

TEST(MediaInfo, ReadsDurationAndStreamsOfRealFiles)
{
    const struct
    {
        QString path;
        double durationSeconds;
        bool hasVideo;
        bool hasAudio;
    } kCases[] = {
        { videoFile(), 2.5, true, true },
        { soundFile(), 1.5, false, true },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto summary = MediaInfo::readMediaInfo(c.path);
        ASSERT_TRUE(summary);
        // Encoders work in whole frames, so the real length can differ a little from the one asked
        // for.
        EXPECT_NEAR(summary->durationSeconds, c.durationSeconds, 0.1);
        EXPECT_EQ(summary->hasVideo, c.hasVideo);
        EXPECT_EQ(summary->hasAudio, c.hasAudio);
    }
}

TEST_F(QZFileManagerTest, MediaEntryTakesTitleExtensionSizeAndDurationFromItsFile)
{
    // The title ends at the last dot, so "clip.one.mp4" gives "clip.one" and "mp4", while
    // "Voice.M4A" keeps its capital letters.
    const struct
    {
        QString path;
        const char *title;
        const char *extension;
        double durationSeconds;
    } kCases[] = {
        { videoFile(), "clip.one", "mp4", 2.5 },
        { soundFile(), "Voice", "M4A", 1.5 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto entity = QZMediaFileEntity::initWithMediaFilePath(c.path);
        const QFileInfo info(c.path);
        EXPECT_EQ(entity->filePath(), c.path);
        EXPECT_EQ(entity->fileTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(entity->fileExtension(), QString::fromUtf8(c.extension));
        // Without this the next check would also pass with 0 on both sides, as QFileInfo reports 0
        // for a missing file.
        EXPECT_GT(entity->fileSize(), 0);
        EXPECT_EQ(entity->fileSize(), info.size());
        EXPECT_EQ(entity->fileModifyDate(), info.lastModified());
        EXPECT_TRUE(entity->isFileExist());
        EXPECT_NEAR(entity->duration(), c.durationSeconds, 0.1);
        EXPECT_EQ(entity->entityState(), kMediaFileEntityStateReady);
        EXPECT_EQ(entity->progress(), 0.0);
    }
}

TEST_F(QZFileManagerTest, UnreadableMediaHasNoDurationAndIsLogged)
{
    // A folder with a media file's name: it is there on disk, yet the entry must report that no
    // file exists.
    QDir().mkpath(mediaFolder() + QStringLiteral("/folder.mp4"));
    const struct
    {
        const char *name;
        QString path;
        bool exists;
        qint64 size;
    } kCases[] = {
        { "missing", missingPath(QStringLiteral("gone.mp4")), false, 0 },
        { "folder", mediaFolder() + QStringLiteral("/folder.mp4"), false, 0 },
        { "empty", writeFile(QStringLiteral("empty.mp4"), QByteArray()), true, 0 },
        { "not media", writeFile(QStringLiteral("noise.mp4"), QByteArray(4000, 'x')), true, 4000 },
        { "cut short",
            writeFile(QStringLiteral("cut.mp4"),
                [] {
                    // The first 600 bytes of a real video, so the start looks right but the rest
                    // is missing. If the video cannot be opened the result is empty, and the
                    // expected size of 600 exposes that.
                    QFile whole(videoFile());
                    return whole.open(QIODevice::ReadOnly) ? whole.read(600) : QByteArray();
                }()),
            true, 600 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // One watch per case and in place before the entry is made, so a line logged for an
        // earlier case cannot satisfy the check at the end.
        LogWatch log;
        const auto entity = QZMediaFileEntity::initWithMediaFilePath(c.path);
        EXPECT_EQ(entity->isFileExist(), c.exists);
        EXPECT_EQ(entity->fileSize(), c.size);
        // The title comes from the path alone, so even a missing file has one.
        EXPECT_EQ(entity->fileTitle(), QFileInfo(c.path).completeBaseName());
        EXPECT_EQ(entity->duration(), 0.0);
        EXPECT_FALSE(MediaInfo::readMediaInfo(c.path));
        EXPECT_TRUE(log.contains(QStringLiteral("[MediaInfo::readMediaInfo]"), c.path));
    }
}

TEST_F(QZFileManagerTest, EntryOfAFileStillBeingWrittenReadsItAgainOnceItChanged)
{
    // a run's entry is made as soon as its file is opened
    const QString path = writeFile(QStringLiteral("growing.mp4"), QByteArray(100, '\0'));
    // A hundred zero bytes are no media file, so the entry starts with a size but no duration.
    const auto entity = QZMediaFileEntity::initWithMediaFilePath(path);
    EXPECT_EQ(entity->duration(), 0.0);
    EXPECT_EQ(entity->fileSize(), 100);

    // QFile::copy does not overwrite, so the old file has to go first.
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(videoFile(), path));
    // The same entry object is asked again: it must notice by itself that the file changed, and go
    // from 0 to 2.5 seconds.
    EXPECT_NEAR(entity->duration(), 2.5, 0.1);
    EXPECT_EQ(entity->fileSize(), QFileInfo(videoFile()).size());

    // once the file is gone, the entry keeps what it last saw
    QFile::remove(path);
    EXPECT_FALSE(entity->isFileExist());
    EXPECT_NEAR(entity->duration(), 2.5, 0.1);
    EXPECT_EQ(entity->fileSize(), QFileInfo(videoFile()).size());
}

TEST_F(QZFileManagerTest, ListsAreKeptAcrossARestart)
{
    const auto video = QZMediaFileEntity::initWithMediaFilePath(videoFile());
    const auto gone = QZMediaFileEntity::initWithMediaFilePath(missingPath("old.mp4"));
    const auto still = QZImageFileEntity::initWithImageFilePath(pictureFile());
    // The result is dropped; what matters is that the duration has been asked for before the lists
    // are stored.
    video->duration();
    QZFileManager::SetFileArray_toKey({ video, gone }, kRecordKey);
    QZFileManager::SetFileArray_toKey({ still }, kScreenshotKey);
    // renamed after the list was set: only Sync keeps the new title
    video->setFileTitle(QStringLiteral("Renamed"));
    // Both values differ from those of a fresh entry, so the checks after the reload can tell a
    // reset from a value that was never changed.
    video->setEntityState(kMediaFileEntityStateMixing);
    video->setProgress(0.5);
    QZFileManager::Sync();

    // Two layers hold the lists. The store is read again first and the manager after it, so the
    // lists below come from what was written and not from memory.
    DefaultsStore::standard().reload();
    QZFileManager::reloadFromDefaults();

    const auto records = QZFileManager::GetFileArrayWithKey(kRecordKey);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2);
    // Lists hold pointers to the base class; the cast shows that each entry came back as its own
    // class.
    const auto readVideo = std::dynamic_pointer_cast<QZMediaFileEntity>(records->at(0));
    const auto readGone = std::dynamic_pointer_cast<QZMediaFileEntity>(records->at(1));
    ASSERT_TRUE(readVideo && readGone);
    // A different object proves that the entry was decoded anew and not handed out from memory.
    EXPECT_NE(readVideo, video);
    EXPECT_EQ(readVideo->filePath(), videoFile());
    EXPECT_EQ(readVideo->fileTitle(), QStringLiteral("Renamed"));
    EXPECT_EQ(readVideo->fileExtension(), QStringLiteral("mp4"));
    EXPECT_EQ(readVideo->fileSize(), video->fileSize());
    EXPECT_EQ(readVideo->fileModifyDate(), video->fileModifyDate());
    EXPECT_NEAR(readVideo->duration(), 2.5, 0.1);
    // a job does not survive a restart
    EXPECT_EQ(readVideo->entityState(), kMediaFileEntityStateReady);
    EXPECT_EQ(readVideo->progress(), 0.0);
    // An entry whose file is missing is still loaded with its path, title and date; loading does
    // not prune the list.
    EXPECT_EQ(readGone->filePath(), gone->filePath());
    EXPECT_EQ(readGone->fileTitle(), QStringLiteral("old"));
    EXPECT_EQ(readGone->fileModifyDate(), gone->fileModifyDate());
    EXPECT_FALSE(readGone->isFileExist());

    const auto screenshots = QZFileManager::GetFileArrayWithKey(kScreenshotKey);
    ASSERT_TRUE(screenshots);
    ASSERT_EQ(screenshots->size(), 1);
    const auto readStill = std::dynamic_pointer_cast<QZImageFileEntity>(screenshots->at(0));
    ASSERT_TRUE(readStill);
    EXPECT_EQ(readStill->filePath(), pictureFile());
    EXPECT_EQ(readStill->fileExtension(), QStringLiteral("png"));
    EXPECT_EQ(readStill->fileSize(), QFileInfo(pictureFile()).size());

    // the stored form: a keyed archive of an array of entry archives
    const QCborValue stored = DefaultsStore::standard().value(kRecordKey);
    ASSERT_TRUE(stored.isByteArray());
    // Unpacks the bytes step by step without the manager: first the array, then one entry under
    // its class name.
    const auto items = KeyedArchive::unarchiveArray(stored.toByteArray());
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2);
    EXPECT_TRUE(KeyedArchive::decodeObject(items->at(0), QZMediaFileEntity::archiveClassName()));
}

TEST_F(QZFileManagerTest, ReadingAnswersTheSameEntriesInACopyTheCallerMayChange)
{
    // A key that was never set answers none, which is not the same as the empty list at the end of
    // this test.
    EXPECT_FALSE(QZFileManager::GetFileArrayWithKey(kRecordKey));

    const auto a = QZMediaFileEntity::initWithMediaFilePath(missingPath("a.mp4"));
    const auto b = QZMediaFileEntity::initWithMediaFilePath(missingPath("b.mp4"));
    // The null entry is dropped on setting: three go in, two come out.
    QZFileManager::SetFileArray_toKey({ a, nullptr, b }, kRecordKey);

    auto first = QZFileManager::GetFileArrayWithKey(kRecordKey);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 2);
    // Compares pointers: the list is a copy, but its entries are shared with the caller.
    EXPECT_EQ(first->at(0), a);
    EXPECT_EQ(first->at(1), b);

    // a sort or removal by the caller stays the caller's until it sets the list
    std::swap((*first)[0], (*first)[1]);
    first->removeLast();
    const auto second = QZFileManager::GetFileArrayWithKey(kRecordKey);
    ASSERT_TRUE(second);
    // The caller's copy went from a, b to b, a and then to b alone, while the manager's list still
    // holds both in their old order.
    EXPECT_EQ(*second, (QZFileEntityArray { a, b }));

    // an empty list is a list, not none
    QZFileManager::SetFileArray_toKey({}, kRecordKey);
    const auto empty = QZFileManager::GetFileArrayWithKey(kRecordKey);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

TEST_F(QZFileManagerTest, SettingOrUpdatingAListPostsItsChangeWithTheNewListInPlace)
{
    // the file list re-reads both lists in its observer, and a deletion relies on finding the
    // shortened list there
    std::vector<std::pair<QString, qsizetype>> seen;
    // The observer calls back into QZFileManager while the post is being delivered, so a post sent
    // under a lock that reading also needs would hang here.
    NotificationCenter::defaultCenter().addObserver(
        &seen, kNotificationFileDidChangeName, [&](const Notification &notification) {
            const QString key = notification.object.toString();
            const auto array = QZFileManager::GetFileArrayWithKey(key);
            // -1 records that no list was found, to keep that apart from an empty one with size 0.
            seen.emplace_back(key, array ? array->size() : -1);
        });
    const auto a = QZImageFileEntity::initWithImageFilePath(missingPath("a.png"));
    const auto b = QZImageFileEntity::initWithImageFilePath(missingPath("b.png"));

    QZFileManager::SetFileArray_toKey({ a, b }, kScreenshotKey);
    QZFileManager::SetFileArray_toKey({ b }, kScreenshotKey);
    // The function changes nothing, yet the update still posts and leaves an empty list where
    // there was none, hence the size 0 expected for this key.
    QZFileManager::updateFileArrayWithKey(kRecordKey, [](QZFileEntityArray &array) {
        EXPECT_TRUE(array.isEmpty()); // a missing list comes in empty
    });
    // The lambda refers to locals of this test, so it must be removed before they go out of scope.
    NotificationCenter::defaultCenter().removeObserver(&seen);

    const std::vector<std::pair<QString, qsizetype>> expected {
        { kScreenshotKey, 2 },
        { kScreenshotKey, 1 },
        { kRecordKey, 0 },
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(QZFileManagerTest, StateAndProgressChangesArePostedWithTheEntry)
{
    const auto entity = QZMediaFileEntity::initWithMediaFilePath(missingPath("mix.mp4"));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        // The steps run in order on one entry, and each builds on what the last one left: setting
        // state 7 posts the first time but not the second. Progress is brought into range before
        // it is posted, so 1.5 becomes 1.0 and NaN becomes 0.0.
        const char *step;
        std::function<void()> change;
        QString name; // of the expected post; empty for none
        QString key;
        QVariant value;
    } kSteps[] = {
        { "mix starts", [&] { entity->setEntityState(7); },
            kNotificationFileEntityStateDidChangeName, kFileEntityStateKey, qint64(7) },
        { "same state again", [&] { entity->setEntityState(7); }, QString(), QString(), {} },
        { "progress", [&] { entity->setProgress(0.427); },
            kNotificationFileEntityProgressDidChangeName, kFileEntityProgressKey, 0.427 },
        { "same progress", [&] { entity->setProgress(0.427); }, QString(), QString(), {} },
        { "past the end", [&] { entity->setProgress(1.5); },
            kNotificationFileEntityProgressDidChangeName, kFileEntityProgressKey, 1.0 },
        { "not a number", [&] { entity->setProgress(nan); },
            kNotificationFileEntityProgressDidChangeName, kFileEntityProgressKey, 0.0 },
        { "mix done", [&] { entity->setEntityState(0); }, kNotificationFileEntityStateDidChangeName,
            kFileEntityStateKey, qint64(0) },
    };
    for (const auto &s : kSteps) {
        SCOPED_TRACE(s.step);
        // New watches for each step, so the counts start at zero. Both kinds are watched each time
        // to catch a post of the wrong kind as well.
        PostWatch states(kNotificationFileEntityStateDidChangeName);
        PostWatch progresses(kNotificationFileEntityProgressDidChangeName);
        s.change();
        const bool isState = s.name == kNotificationFileEntityStateDidChangeName;
        const bool isProgress = s.name == kNotificationFileEntityProgressDidChangeName;
        ASSERT_EQ(states.m_posts.size(), isState ? 1u : 0u);
        ASSERT_EQ(progresses.m_posts.size(), isProgress ? 1u : 0u);
        if (s.name.isEmpty())
            continue;
        const Notification &post = isState ? states.m_posts[0] : progresses.m_posts[0];
        // The variant must hold a shared_ptr to the base class exactly; value() gives a null
        // pointer for a type it cannot convert.
        EXPECT_EQ(post.object.value<std::shared_ptr<QZFileEntity>>(), entity);
        EXPECT_EQ(post.sender, entity.get());
        EXPECT_EQ(post.userInfo.value(kFileEntityFilePathKey).toString(), entity->filePath());
        EXPECT_EQ(post.userInfo.value(s.key), s.value);
        // The entry itself must hold the value that was posted, so for 1.5 it answers 1.0 as well.
        if (isState)
            EXPECT_EQ(entity->entityState(), s.value.toLongLong());
        else
            EXPECT_EQ(entity->progress(), s.value.toDouble());
    }
}

TEST_F(QZFileManagerTest, UnreadableStoredListReadsAsNoneAndIsKeptUntilSet)
{
    const QCborMap goodEntry = KeyedArchive::encode(
        *QZMediaFileEntity::initWithMediaFilePath(missingPath(QStringLiteral("kept.mp4"))));
    const struct
    {
        // The byte string is given its length of 9 because the zero byte inside would otherwise
        // end it. In the last case the list holds three items, a good entry, a number and an entry
        // archive with no fields, and only the first is expected back.
        const char *name;
        QCborValue stored;
        int entries; // -1: reads as none
    } kCases[] = {
        { "not CBOR", QCborValue(QByteArray("\xff\x00garbage", 9)), -1 },
        { "archive of another class",
            QCborValue(KeyedArchive::archive(QStringLiteral("Rect"), QCborMap())), -1 },
        { "text, not an archive", QCborValue(QStringLiteral("list")), -1 },
        { "one unreadable entry",
            QCborValue(KeyedArchive::archiveArray(QCborArray { goodEntry, QCborValue(12),
                KeyedArchive::encodeObject(QStringLiteral("QZMediaFileEntity"), QCborMap()) })),
            1 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Written to the store behind the manager's back, so the manager has to reload before it
        // can see the value.
        DefaultsStore::standard().setValue(kRecordKey, c.stored);
        QZFileManager::reloadFromDefaults();
        // Starts after the reload, so the expected line has to come from the read below.
        LogWatch log;
        const auto array = QZFileManager::GetFileArrayWithKey(kRecordKey);
        EXPECT_TRUE(
            log.contains(QStringLiteral("[QZFileManager::GetFileArrayWithKey]"), kRecordKey));
        if (c.entries < 0) {
            EXPECT_FALSE(array);
            // Sync leaves what it could not read as it was
            QZFileManager::Sync();
            // Compares the raw stored value: writing an empty list here would destroy data that
            // could not be read.
            EXPECT_EQ(DefaultsStore::standard().value(kRecordKey), c.stored);
        } else {
            ASSERT_TRUE(array);
            ASSERT_EQ(array->size(), c.entries);
            EXPECT_EQ(array->at(0)->fileTitle(), QStringLiteral("kept"));
        }
    }
}

TEST_F(QZFileManagerTest, LaunchPruneAndAConcurrentAddLoseNeitherChange)
{
    const QString kept = videoFile();
    // How the two threads interleave is up to chance, so the race is repeated many times.
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        QZFileEntityArray stored;
        for (int i = 0; i < 20; ++i)
            stored.append(QZMediaFileEntity::initWithMediaFilePath(
                missingPath(QStringLiteral("gone-%1.mp4").arg(i))));
        // The existing file goes in at index 10, amid the twenty missing ones, so the prune has to
        // remove entries on both sides of it.
        const auto keptEntity = QZMediaFileEntity::initWithMediaFilePath(kept);
        stored.insert(10, keptEntity);
        QZFileManager::SetFileArray_toKey(stored, kRecordKey);
        // Names the same file as the kept entry but is a separate object, and the pointers
        // compared at the end tell the two apart.
        const auto added = QZMediaFileEntity::initWithMediaFilePath(kept);

        // Holds each thread until both have arrived, so that the two updates start as close
        // together as possible.
        std::latch start(2);
        std::thread prune([&] {
            start.arrive_and_wait();
            // Reading, changing and storing happen within one call. With a separate get and set,
            // one thread could store a list that lacks the other's change.
            QZFileManager::updateFileArrayWithKey(kRecordKey, [](QZFileEntityArray &array) {
                array.removeIf([](const auto &entity) { return !entity->isFileExist(); });
            });
        });
        std::thread add([&] {
            start.arrive_and_wait();
            QZFileManager::updateFileArrayWithKey(
                kRecordKey, [&](QZFileEntityArray &array) { array.append(added); });
        });
        prune.join();
        add.join();

        const auto result = QZFileManager::GetFileArrayWithKey(kRecordKey);
        ASSERT_TRUE(result);
        // Either order gives the same two entries: prune first leaves one and the add makes two,
        // while add first makes 22, of which the prune removes 20.
        ASSERT_EQ(*result, (QZFileEntityArray { keptEntity, added }))
            << pathsOf(*result).join(", ").toStdString();
    }
}
