// A recording session with recorders of the tests' own: names, state posts, limits, retries,
// the side file's mix and scheduled repeats.
#include "recording/RecordSession.h"

#include "foundation/AppSettings.h"
#include "foundation/RecordRegionInfo.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZFileManager/QZFileEntity.h"
#include "platform/DispatchQueue.h"
#include "recording/CompletionAlertPresenter.h"
#include "recording/DocktileBadgePresenter.h"
#include "recording/RecordDefines.h"
#include "recording/RecordFileNaming.h"
#include "recording/RecordLimits.h"
#include "recording/RecordManager.h"
#include "recording/RecordPresset.h"
#include "recording/RecordSchedulePresset.h"
#include "recording/ScheduleTaskCompletionReceiver.h"
#include "tests/recording/SessionTestWorld.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using SessionTest::FakeRecorder;
using SessionTest::LogLines;
using SessionTest::PostLog;
using SessionTest::World;
using TestSupport::pumpUntil;

namespace {

// 64 bits wide, so products such as 2048 * kMB, which is 2147483648, do not overflow.
constexpr qint64 kMB = 1048576;

// Keeps what would have been shown to the user, in order, so that tests can check both that an
// alert came and that it came once.
struct Alerts : CompletionAlertPresenter
{
    QStringList completed;
    QStringList failed;
    int soundLost = 0;
    void showCompletionAlert(const QString &path) override { completed.append(path); }
    void showRecordFailedAlert(const QString &path) override { failed.append(path); }
    void showSoundSourceLostAlert() override { ++soundLost; }
};

// Keeps each label in order, the empty ones too, since an empty label is how the badge is cleared.
struct Badge : DocktileBadgePresenter
{
    QStringList labels;
    void setDocktileBadgeLabel(const QString &label) override { labels.append(label); }
};

// Collects the ids of finished tasks; a second report of the same task shows as a second entry.
struct Tasks : ScheduleTaskCompletionReceiver
{
    QStringList ids;
    void scheduleTaskCompleted(const QString &taskId) override { ids.append(taskId); }
};

// The limits as plain values, both switched off by default. Designated initialisers let a case
// name only what it changes, as in `{ .stop = true, .stopSeconds = 2 }`.
struct LimitSettings
{
    bool stop = false;
    bool stopByDuration = true;
    int stopSeconds = 60;
    int stopMegabytes = 500;
    bool split = false;
    bool splitByDuration = true;
    int splitSeconds = 3600;
    int splitMegabytes = 500;

    // Writes all eight settings, so nothing of an earlier case is left. `LimitSettings().apply()`
    // therefore restores the starting point.
    void apply() const
    {
        AppSettings::SetAutoStopRecordingEnable(stop);
        AppSettings::SetAutoStopRecordTypeisDuration(stopByDuration);
        AppSettings::SetAutoStopRecordDuration(stopSeconds);
        AppSettings::SetAutoStopRecordFileSize(stopMegabytes);
        AppSettings::SetAutoSplitRecordFileEnable(split);
        AppSettings::SetAutoSplitRecordFileTypeIsDuration(splitByDuration);
        AppSettings::SetSplitRecordFileDuration(splitSeconds);
        AppSettings::SetSplitRecordFileSize(splitMegabytes);
    }
};

// The two sound flags decide the number of recorders: with both on, the session makes a side
// recorder for the microphone next to the main one.
std::shared_ptr<RecordPresset> makePresset(bool screen, bool system, bool microphone)
{
    auto presset = RecordPresset::init();
    presset->setIsRecordScreen(screen);
    // Tests of the webcam switch this on themselves afterwards.
    presset->setIsRecordCamera(false);
    presset->setIsRecordSystemAudio(system);
    presset->setIsRecordMicrophoneAudio(microphone);
    presset->setOutputFileType(QStringLiteral("mp4"));
    presset->setSystemAudioDeviceName(QStringLiteral("Stillcast System Sound"));
    return presset;
}

// The recorder begins writing and the session's timer is running for it.
[[nodiscard]] bool beganWriting(World &world, const std::shared_ptr<FakeRecorder> &recorder)
{
    // The count is taken first, because the timer may start as soon as writing begins.
    const int starts = world.timerStarts();
    recorder->beginWriting();
    // False after a timeout, so callers have to check it: a tick before the timer runs would not
    // test the session's own ticking.
    return pumpUntil([&] { return world.timerStarts() > starts; });
}

// Sorted, so an expected list has to be sorted too before it is compared.
QStringList listedPaths()
{
    QStringList paths;
    for (const auto &entry : AppSettings::GetRecordFileArray())
        paths.append(entry->filePath());
    paths.sort();
    return paths;
}

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

class RecordSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        AppSettings::SetFileSaveFolderPath(m_folder.path());
        AppSettings::SetRecordFileArray({});
        // Writes the defaults: both limits off, whatever a test before this one left in the global
        // settings.
        LimitSettings().apply();
        // The three receivers are installed by address and belong to the fixture, so TearDown must
        // remove them before it goes.
        CompletionAlertPresenter::setDefaultPresenter(&m_alerts);
        DocktileBadgePresenter::setDefaultPresenter(&m_badge);
        ScheduleTaskCompletionReceiver::setDefaultReceiver(&m_tasks);
    }
    void TearDown() override
    {
        // what is still queued for the main thread runs before the presenters go
        pumpUntil([] { return false; }, 50ms);
        CompletionAlertPresenter::setDefaultPresenter(nullptr);
        DocktileBadgePresenter::setDefaultPresenter(nullptr);
        ScheduleTaskCompletionReceiver::setDefaultReceiver(nullptr);
    }

    // Uses the fixture's world, whose recorders add up over the test. Tests with several cases
    // make a world for each one, so that their counts start from zero.
    std::shared_ptr<RecordSession> session(const std::shared_ptr<RecordPresset> &presset)
    {
        return RecordSession::initWithRecordPresset(presset, m_world.services());
    }
    QString folder() const { return m_folder.path(); }
    QString inFolder(const QString &name) const { return QDir(folder()).filePath(name); }

    void beginWriting(const std::shared_ptr<FakeRecorder> &recorder)
    {
        // A fatal assertion in a helper leaves only the helper: the test is marked as failed but
        // goes on with its next line.
        ASSERT_TRUE(beganWriting(m_world, recorder));
    }
    // Counts main recorders from 0 over the whole life of the world. It gives null when the
    // recorder does not come in time, so callers must check the result.
    std::shared_ptr<FakeRecorder> waitForMainRecorder(size_t index)
    {
        pumpUntil([&] { return m_world.mainRecorders().size() > index; });
        const auto made = m_world.mainRecorders();
        return index < made.size() ? made[index] : nullptr;
    }
    // The world holds delayed calls back instead of timing them. Running them here takes the place
    // of the wait, such as the 0.25 s between two split parts.
    void runMainDelayed()
    {
        for (auto &call : m_world.takeMainDelayed())
            call.task();
    }
    // Looks at the presset, not at the posts, because an ordinary run reaches the completed state
    // without posting it.
    bool waitForPressetState(const std::shared_ptr<RecordPresset> &presset, qint64 state)
    {
        return pumpUntil([&] { return presset->state() == state; });
    }

    QTemporaryDir m_folder;
    // Must stay declared above `m_world`, which refers to the object it holds.
    std::shared_ptr<World> m_worldHolder = std::make_shared<World>();
    World &m_world = *m_worldHolder;
    Alerts m_alerts;
    Badge m_badge;
    Tasks m_tasks;
};

// --- names

TEST(RecordFileNaming, DateTextUsesTheCalendarYear)
{
    const struct
    {
        const char *label;
        QDateTime date;
        // Date and time with each part padded by zeros: 9:30:05 on 15 March 2024 gives
        // 20240315_093005.
        const char *text;
    } kCases[] = {
        { "morning", QDateTime(QDate(2024, 3, 15), QTime(9, 30, 5)), "20240315_093005" },
        { "evening, 24 hours", QDateTime(QDate(2024, 3, 15), QTime(21, 7, 0)), "20240315_210700" },
        // the week of 30 December 2024 belongs to 2025, the day does not
        { "year end", QDateTime(QDate(2024, 12, 30), QTime(23, 59, 59)), "20241230_235959" },
        // 1 January 2021 lies in week 53 of 2020
        { "year start", QDateTime(QDate(2021, 1, 1), QTime(0, 0, 1)), "20210101_000001" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(RecordFileNaming::dateText(c.date), QString::fromLatin1(c.text));
    }
}

TEST_F(RecordSessionTest, NamesTheFileFromTheDateTypeAndTask)
{
    // `m_world.now` is copied into the table when it is built, so the loop can change the clock
    // without altering the cases. A scheduled run adds a space and the task's name to the date, so
    // an empty name leaves just the space before the dot.
    const struct
    {
        const char *label;
        bool screen;
        bool schedule;
        const char *taskName;
        QDateTime date;
        QStringList existing;
        const char *expected;
        const char *type;
    } kCases[] = {
        { "screen run", true, false, "", m_world.now, {}, "20240315_093005.mp4", "mp4" },
        { "same second as a file there", true, false, "", m_world.now, { "20240315_093005.mp4" },
            "20240315_093005(1).mp4", "mp4" },
        { "third in one second", true, false, "", m_world.now,
            { "20240315_093005.mp4", "20240315_093005(1).mp4" }, "20240315_093005(2).mp4", "mp4" },
        { "sound only", false, false, "", m_world.now, {}, "20240315_093005.m4a", "m4a" },
        { "scheduled", true, true, "Morning news", m_world.now, {},
            "20240315_093005 Morning news.mp4", "mp4" },
        { "scheduled without a name", true, true, "", m_world.now, {}, "20240315_093005 .mp4",
            "mp4" },
        { "a slash stays in the folder", true, true, "a/b", m_world.now, {},
            "20240315_093005 a-b.mp4", "mp4" },
        { "year end", true, false, "", QDateTime(QDate(2024, 12, 30), QTime(23, 59, 59)), {},
            "20241230_235959.mp4", "mp4" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        // Files of an earlier case would count as taken names and raise the number in brackets, so
        // each case starts with an empty folder.
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        for (const QString &name : c.existing) {
            // Opening for writing is enough to create the file; only its name matters here.
            QFile file(inFolder(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        std::shared_ptr<RecordPresset> presset;
        if (c.schedule) {
            auto schedule = RecordSchedulePresset::init();
            schedule->setTaskName(QString::fromUtf8(c.taskName));
            presset = schedule;
        } else {
            presset = RecordPresset::init();
        }
        presset->setIsRecordScreen(c.screen);
        presset->setIsRecordCamera(false);
        // Set to mp4 for the sound-only case as well: working out the path has to change the type
        // to m4a, not just the ending of the name.
        presset->setOutputFileType(QStringLiteral("mp4"));
        m_world.now = c.date;
        // Only the naming is called. No run is started, so no recorder can create a file.
        session(presset)->formatRecordPressetOutputFilePath(*presset);
        EXPECT_EQ(presset->outputFilePath(), inFolder(QString::fromUtf8(c.expected)));
        EXPECT_EQ(presset->outputFileType(), QString::fromLatin1(c.type));
    }
}

TEST_F(RecordSessionTest, VanishedOutputFolderIsMadeAgainOrFallsBack)
{
    // removed while the application ran: made again
    const QString gone = inFolder(QStringLiteral("gone"));
    // The folder does not exist at this point; working out the name has to create it.
    AppSettings::SetFileSaveFolderPath(gone);
    auto presset = makePresset(true, false, false);
    session(presset)->formatRecordPressetOutputFilePath(*presset);
    EXPECT_EQ(presset->outputFilePath(), QDir(gone).filePath("20240315_093005.mp4"));
    // A correct path alone would not do, since the recorder needs the folder to be there.
    EXPECT_TRUE(QFileInfo(gone).isDir());

    // cannot be made (a file is in the way): the default folder
    QFile blocker(inFolder(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // No folder can be made below a plain file, so creating this one must fail.
    AppSettings::SetFileSaveFolderPath(inFolder(QStringLiteral("blocker/sub")));
    session(presset)->formatRecordPressetOutputFilePath(*presset);
    // Only the folder is compared; the name in it depends on what the default folder already
    // holds.
    EXPECT_EQ(
        QFileInfo(presset->outputFilePath()).path(), AppSettings::defaultFileSaveFolderPath());
}

TEST_F(RecordSessionTest, TwoRunsInOneSecondWriteTwoFiles)
{
    QStringList paths;
    // The world's clock stands still, so both runs start in the same second and would get the same
    // name.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto presset = makePresset(true, true, false);
        auto s = session(presset);
        ASSERT_TRUE(s->startRecord());
        // Both runs share the fixture's world, so the second run's recorder has index 1.
        auto recorder = waitForMainRecorder(size_t(run));
        ASSERT_TRUE(recorder);
        beginWriting(recorder);
        s->stopRecordingByManual(true);
        // The first run has to be finished before the next one begins.
        ASSERT_TRUE(waitForPressetState(presset, kRecordSessionStateCompleted));
        paths.append(recorder->path());
    }
    EXPECT_EQ(fileName(paths[0]), "20240315_093005.mp4");
    EXPECT_EQ(fileName(paths[1]), "20240315_093005(1).mp4");
    paths.sort();
    EXPECT_EQ(listedPaths(), paths);
}

TEST_F(RecordSessionTest, SideFileNeverTakesTheNameOfAFileAlreadyThere)
{
    // someone else's file where the side file would go
    QFile other(inFolder(QStringLiteral("20240315_093005(1).m4a")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // The contents are compared at the end, to show that the file was neither overwritten nor
    // removed.
    other.write("not ours");
    other.close();

    auto presset = makePresset(true, true, true);
    auto s = session(presset);
    ASSERT_TRUE(s->startRecord());
    ASSERT_EQ(m_world.sideRecorders().size(), 1u);
    const auto side = m_world.sideRecorders().front();
    // The main file takes 20240315_093005.mp4 and the foreign file holds (1).m4a, so the next free
    // number is 2.
    EXPECT_EQ(fileName(side->path()), "20240315_093005(2).m4a");
    EXPECT_TRUE(side->wasStarted());
    // the microphone goes to the side recorder, the system sound to the main one
    ASSERT_TRUE(side->inputAudioDevices());
    // The devices are compared one by one: if the two were swapped, the mix would still yield a
    // file with both sounds, and only this check would notice.
    EXPECT_EQ(side->inputAudioDevices()->front(), *m_world.microphoneDevice);
    const auto main = m_world.mainRecorders().front();
    ASSERT_TRUE(main->inputAudioDevices());
    EXPECT_EQ(*main->inputAudioDevices(), QList<AudioCaptureDevice> { *m_world.systemDevice });

    side->beginWriting();
    // The helper waits for the session's timer, which runs once the main recorder writes, so only
    // this recorder goes through it.
    beginWriting(main);
    s->stopRecordingByManual(true);
    // The run completes after the mix, when the session has removed its own side file. Checking
    // earlier would miss a removal of the wrong one.
    ASSERT_TRUE(waitForPressetState(presset, kRecordSessionStateCompleted));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("not ours"));
}

// --- state posts

TEST_F(RecordSessionTest, OrdinaryRunPostsItsStatesInOrder)
{
    PostLog posts;
    auto presset = makePresset(true, true, false);
    auto s = session(presset);
    ASSERT_TRUE(s->startRecord());
    ASSERT_TRUE(posts.waitForState(kRecordSessionStateStarting));
    // A start posts a duration of zero, not an empty text.
    EXPECT_EQ(posts.posts().front().duration, "00:00:00");

    const auto recorder = m_world.recorder(0);
    beginWriting(recorder);
    // The tick decides how exactly a limit is met: it is noticed up to 250 ms late.
    EXPECT_EQ(m_world.timerInterval(), 250ms);
    // 2 is posted once and then reads as 3
    EXPECT_EQ(presset->state(), kRecordSessionStateRecording);

    // 3725.6 s are 1 h, 2 min and 5.6 s. The text drops the fraction instead of rounding, which
    // gives 01:02:05.
    recorder->setDuration(3725.6);
    m_world.tick();
    s->pausedRecording();
    EXPECT_TRUE(s->isPaused());
    m_world.tick();
    s->resumeRecording();
    m_world.tick();
    s->stopRecordingByManual(true);
    // The posts leave from a queue of their own, so neither wait stands in for the other.
    ASSERT_TRUE(posts.waitForState(kRecordSessionStateStopped));
    ASSERT_TRUE(waitForPressetState(presset, kRecordSessionStateCompleted));

    // Pausing gives 4, and resuming goes back to 3 without another 1 or 2.
    EXPECT_EQ(posts.collapsedStates(), (std::vector<qint64> { 1, 2, 3, 4, 3, 5 }));
    EXPECT_EQ(posts.count(kRecordSessionStateStarted), 1);
    EXPECT_EQ(posts.count(kRecordSessionStateCompleted), 0); // the manager let the run go
    for (const auto &post : posts.posts())
        EXPECT_TRUE(post.objectIsMap); // the payload is the object, not the user info
    // Index 2 is the first post of state 3, after 1 and 2; the tick above sent it with the
    // duration just set.
    EXPECT_EQ(posts.posts()[2].duration, "01:02:05");
    EXPECT_FALSE(m_world.timerRunning());

    // the tray's tool tip: the duration while recording, "Paused", then nothing
    const size_t postCount = posts.posts().size();
    // The labels can trail behind the posts, so the checks wait until there are at least as many
    // labels as posts.
    ASSERT_TRUE(pumpUntil([&] { return size_t(m_badge.labels.size()) >= postCount; }));
    // Looked up through the application's own translation, so the test holds in each language.
    EXPECT_TRUE(m_badge.labels.contains(CommLang::GetAppLang(QStringLiteral("Paused"))));
    EXPECT_TRUE(m_badge.labels.contains(QStringLiteral("01:02:05")));
    EXPECT_EQ(m_badge.labels.front(), QString()); // state 1: not shown yet
    EXPECT_EQ(m_badge.labels.back(), QString());

    // one entry, ready; the session let go of its recorder
    EXPECT_EQ(listedPaths(), QStringList { recorder->path() });
    EXPECT_EQ(AppSettings::GetRecordFileArray().front()->entityState(), 0);
    // The recorder is let go only after the run has ended, hence the wait.
    EXPECT_TRUE(pumpUntil([&] { return m_world.releasedCount() == 1; }));
    EXPECT_FALSE(s->isRecording());
}

TEST_F(RecordSessionTest, AFailureAtTheStopStillFinishesListsAndEndsTheRun)
{
    auto presset = makePresset(true, true, false);
    auto s = session(presset);
    EXPECT_FALSE(s->hasUnfinishedFiles());
    ASSERT_TRUE(s->startRecord());
    // True from the start on, even before anything is written, until the last file is dealt with.
    EXPECT_TRUE(s->hasUnfinishedFiles());
    const auto recorder = m_world.recorder(0);
    beginWriting(recorder);
    // Makes the recorder answer the coming stop with a failure instead of its finish report.
    recorder->failWhenStopped();
    s->stopRecordingByManual(true);
    // no finish report comes; the failure stands in for it
    ASSERT_TRUE(waitForPressetState(presset, kRecordSessionStateCompleted));
    EXPECT_TRUE(pumpUntil([&] { return !s->hasUnfinishedFiles(); }));
    // What was written up to the failure still counts as a recording.
    EXPECT_EQ(listedPaths(), QStringList { recorder->path() });
    EXPECT_TRUE(pumpUntil([&] { return m_world.releasedCount() == 1; }));
    // no retry: the run was stopped
    EXPECT_EQ(m_world.recorders().size(), 1u);
}

TEST_F(RecordSessionTest, StopWhileStartingStopsTheRecorders)
{
    const struct
    {
        const char *label;
        bool screen;
        bool camera;
        // Two each: the main recorder and the side recorder for the microphone.
        size_t recorders;
    } kCases[] = {
        { "screen with both sources", true, false, 2 },
        // the webcam recorder reports nothing when it never began a file
        { "webcam with both sources", false, true, 2 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        // A world for each case, so the counts of recorders and releases belong to this case
        // alone.
        const auto worldHolder = std::make_shared<World>();
        World &world = *worldHolder;
        PostLog posts;
        auto presset = makePresset(c.screen, true, true);
        presset->setIsRecordCamera(c.camera);
        auto s = RecordSession::initWithRecordPresset(presset, world.services());
        ASSERT_TRUE(s->startRecord());
        // While starting, the two questions differ: nothing is being recorded yet, but there is a
        // run that can be stopped.
        EXPECT_FALSE(s->isRecording());
        EXPECT_TRUE(s->isRunActive());
        s->stopRecordingByManual(true);
        ASSERT_EQ(world.recorders().size(), c.recorders);
        for (const auto &recorder : world.recorders())
            EXPECT_TRUE(recorder->wasStopped()) << int(recorder->kind);
        ASSERT_TRUE(posts.waitForState(kRecordSessionStateStopped));
        // the run is over: its recorders are let go
        EXPECT_TRUE(pumpUntil([&] { return world.releasedCount() == int(c.recorders); }))
            << world.releasedCount();
        // States 2 and 3 are missing because no recorder began to write.
        EXPECT_EQ(posts.collapsedStates(), (std::vector<qint64> { 1, 5 }));
        EXPECT_EQ(presset->state(), kRecordSessionStateStopped); // nothing was written
        EXPECT_TRUE(listedPaths().isEmpty());
        EXPECT_FALSE(s->isRunActive());
        EXPECT_TRUE(s->startRecord()); // the session may run again
        s->stopRecordingByManual(true);
        // The log already holds the first run's stop, so this waits for the second one.
        ASSERT_TRUE(posts.waitForState(kRecordSessionStateStopped, 2));
        // The count goes on over both runs: two recorders each make four releases.
        EXPECT_TRUE(pumpUntil([&] { return world.releasedCount() == 2 * int(c.recorders); }));
    }
}

TEST_F(RecordSessionTest, SecondStartWhileRecordingIsRefused)
{
    PostLog posts;
    auto presset = makePresset(true, false, false);
    auto s = session(presset);
    ASSERT_TRUE(s->startRecord());
    beginWriting(m_world.recorder(0));
    // The refusal must leave the running recording alone, which the next lines check: no second
    // recorder, and still recording.
    EXPECT_FALSE(s->startRecord());
    EXPECT_EQ(m_world.recorders().size(), 1u);
    EXPECT_TRUE(s->isRecording());
    s->stopRecordingByManual(true);
    ASSERT_TRUE(posts.waitForState(kRecordSessionStateStopped));
    // A refused start may not post state 1 either, or observers would take it for a new run.
    EXPECT_EQ(posts.count(kRecordSessionStateStarting), 1);
}

TEST_F(RecordSessionTest, MissingSoundDeviceStopsTheRunBeforeAnyRecorderStarts)
{
    const struct
    {
        const char *label;
        bool system;
        bool microphone;
        bool systemMissing;
        bool microphoneMissing;
        // The session's log texts as they are written. The first says that no virtual sound card
        // was found, the second that no microphone was found.
        const char *logged;
    } kCases[] = {
        { "system sound", true, false, true, false, "开启录制失败,未获取到虚拟声卡!" },
        { "system sound of both", true, true, true, false, "开启录制失败,未获取到虚拟声卡!" },
        { "microphone of both", true, true, false, true, "开启录制失败,未获取到麦克风设备" },
        { "microphone", false, true, false, true, "开启录制失败,未获取到麦克风设备" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        const auto worldHolder = std::make_shared<World>();
        World &world = *worldHolder;
        // Taken away before the session starts, so the lookup at the start finds nothing.
        if (c.systemMissing)
            world.systemDevice.reset();
        if (c.microphoneMissing)
            world.microphoneDevice.reset();
        PostLog posts;
        LogLines log;
        auto presset = makePresset(true, c.system, c.microphone);
        auto s = RecordSession::initWithRecordPresset(presset, world.services());
        EXPECT_FALSE(s->startRecord());
        ASSERT_TRUE(posts.waitForState(kRecordSessionStateStopped));
        // State 1 is posted although the run cannot go ahead, and 5 follows so that observers do
        // not stay at starting.
        EXPECT_EQ(posts.collapsedStates(), (std::vector<qint64> { 1, 5 }));
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged)));
        EXPECT_TRUE(world.sideRecorders().empty());
        // A main recorder may already exist when the device turns out to be missing, but it must
        // not have been started.
        for (const auto &recorder : world.recorders())
            EXPECT_FALSE(recorder->wasStarted());
        EXPECT_FALSE(s->isRunActive());
        // A missing device shows no failure alert, unlike a recorder that does not start, as the
        // next test checks.
        EXPECT_TRUE(m_alerts.failed.isEmpty());
    }
}

TEST_F(RecordSessionTest, RecorderThatCannotStartEndsTheRunWithTheFailureAlert)
{
    const struct
    {
        const char *label;
        bool camera;
        bool noRecorder;
    } kCases[] = {
        { "no webcam recorder", true, true },
        { "start refused", false, false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        // The alerts belong to the fixture, so those of the case before are dropped before
        // counting to one.
        m_alerts.failed.clear();
        const auto worldHolder = std::make_shared<World>();
        World &world = *worldHolder;
        // Two ways to fail: the world hands out no recorder at all, or it hands out one that
        // refuses to start.
        world.makeNoRecorder = c.noRecorder;
        world.recordersStart = false;
        PostLog posts;
        auto presset = makePresset(!c.camera, false, false);
        presset->setIsRecordCamera(c.camera);
        auto s = RecordSession::initWithRecordPresset(presset, world.services());
        EXPECT_FALSE(s->startRecord());
        ASSERT_TRUE(posts.waitForState(kRecordSessionStateStopped));
        EXPECT_EQ(posts.collapsedStates(), (std::vector<qint64> { 1, 5 }));
        // The alert can arrive after `startRecord()` has returned, so it is waited for.
        EXPECT_TRUE(pumpUntil([&] { return m_alerts.failed.size() == 1; }));
        EXPECT_FALSE(s->isRunActive());
    }
}

// --- limits

TEST(RecordLimits, SizesAreMegabytesOf1048576BytesIn64Bits)
{
    // Checked while compiling. 2048 megabytes are exactly one byte more than a signed 32-bit
    // number can hold.
    static_assert(RecordLimits::bytesFromMegabytes(2048) == 2147483648LL);
    static_assert(RecordLimits::bytesFromMegabytes(102400) == 107374182400LL);
}

TEST_F(RecordSessionTest, LimitsActAtTheirExactValue)
{
    // What a single tick does to the run: it goes on, ends by itself, or moves to a new file.
    enum Outcome { Goes, Stops, Splits };
    const struct
    {
        const char *label;
        // Holds only what differs from the defaults. With both limits on, the stop alone acts: at
        // 3.0 s, a split set for 2 s does nothing.
        LimitSettings settings;
        double seconds;
        qint64 bytes;
        Outcome outcome;
    } kCases[] = {
        { "stop by duration, just before", { .stop = true, .stopSeconds = 2 }, 1.99, 0, Goes },
        { "stop by duration, at it", { .stop = true, .stopSeconds = 2 }, 2.0, 0, Stops },
        { "stop by size, a byte short",
            { .stop = true, .stopByDuration = false, .stopMegabytes = 2048 }, 99, 2048 * kMB - 1,
            Goes },
        { "stop by size, at it", { .stop = true, .stopByDuration = false, .stopMegabytes = 2048 },
            0, 2048 * kMB, Stops },
        { "split by duration", { .split = true, .splitSeconds = 2 }, 2.0, 0, Splits },
        { "split by size, a byte short",
            { .split = true, .splitByDuration = false, .splitMegabytes = 3000 }, 0, 3000 * kMB - 1,
            Goes },
        { "split by size, at it",
            { .split = true, .splitByDuration = false, .splitMegabytes = 3000 }, 0, 3000 * kMB,
            Splits },
        { "stop and split on: the stop acts",
            { .stop = true, .stopSeconds = 5, .split = true, .splitSeconds = 2 }, 3.0, 0, Goes },
        { "stop and split on, stop reached",
            { .stop = true, .stopSeconds = 5, .split = true, .splitSeconds = 2 }, 5.0, 0, Stops },
        { "split of 0 seconds is none", { .split = true, .splitSeconds = 0 }, 9999, 0, Goes },
        { "split of 0 megabytes is none",
            { .split = true, .splitByDuration = false, .splitMegabytes = 0 }, 0, 5000 * kMB, Goes },
        // the stop's picker takes 1 s to 24 h: a stored 0 reads as the default of 60 s
        { "stop of 0 seconds is the default", { .stop = true, .stopSeconds = 0 }, 59.9, 0, Goes },
        { "stop of 0 seconds stops at 60", { .stop = true, .stopSeconds = 0 }, 60, 0, Stops },
        { "both off", {}, 99999, 99999 * kMB, Goes },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        const auto worldHolder = std::make_shared<World>();
        World &world = *worldHolder;
        c.settings.apply();
        PostLog posts;
        auto presset = makePresset(true, false, false);
        auto s = RecordSession::initWithRecordPresset(presset, world.services());
        ASSERT_TRUE(s->startRecord());
        const auto recorder = world.recorder(0);
        ASSERT_TRUE(beganWriting(world, recorder));
        // Duration and size are both set in each case, and the limit may look only at the one it
        // is measured by: 99 s do not matter to a stop by size.
        recorder->setDuration(c.seconds);
        recorder->setFileSize(c.bytes);
        world.tick();

        // A split stops the recorder just as an automatic stop does; the next line tells the two
        // apart.
        EXPECT_EQ(recorder->wasStopped(), c.outcome != Goes);
        EXPECT_EQ(presset->isStopByAuto(), c.outcome == Stops);
        // Takes the call for the next part without running it, so after a split no second recorder
        // appears and the stop below ends the run.
        const auto delayed = world.takeMainDelayed();
        if (c.outcome == Splits) {
            // 0.25 s later the next file, and the run still on
            ASSERT_EQ(delayed.size(), 1u);
            EXPECT_EQ(delayed.front().delay, 250ms);
            EXPECT_TRUE(s->isRunActive());
            // Between two parts the presset must not read as stopped, or the run would look
            // finished.
            EXPECT_NE(presset->state(), kRecordSessionStateStopped);
        } else {
            EXPECT_TRUE(delayed.empty());
        }
        if (c.outcome == Stops) {
            EXPECT_TRUE(posts.waitForState(kRecordSessionStateStopped));
        }
        // Ends the runs that went on or split. After an automatic stop the run is already over,
        // and the wait below is met by the earlier post.
        s->stopRecordingByManual(true);
        ASSERT_TRUE(posts.waitForState(kRecordSessionStateStopped));
        // Lets the run settle before its world is dropped. The result is ignored, as this is
        // tidying up and not a check.
        pumpUntil([&] { return !s->isRunActive() && world.releasedCount() > 0; });
    }
    LimitSettings().apply();
}

TEST_F(RecordSessionTest, CompletionAlertComesHalfASecondAfterAnAutomaticStop)
{
    const struct
    {
        const char *label;
        bool automatic;
    } kCases[] = { { "automatic stop", true }, { "stop by hand", false } };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        m_alerts.completed.clear();
        // The limit is on in both cases, so the difference lies only in who stopped the run.
        LimitSettings { .stop = true, .stopSeconds = 1 }.apply();
        const auto worldHolder = std::make_shared<World>();
        World &world = *worldHolder;
        auto presset = makePresset(true, false, false);
        auto s = RecordSession::initWithRecordPresset(presset, world.services());
        ASSERT_TRUE(s->startRecord());
        const auto recorder = world.recorder(0);
        ASSERT_TRUE(beganWriting(world, recorder));
        if (c.automatic) {
            recorder->setDuration(1.0);
            world.tick();
        } else {
            // Half the limit, so this tick does not set off the automatic stop.
            recorder->setDuration(0.5);
            world.tick();
            s->stopRecordingByManual(true);
        }
        ASSERT_TRUE(waitForPressetState(presset, kRecordSessionStateCompleted));
        auto delayed = world.takeGlobalDelayed();
        // A stop by hand asks for no alert at all, not merely for a later one.
        ASSERT_EQ(delayed.size(), c.automatic ? 1u : 0u);
        if (!c.automatic)
            continue;
        EXPECT_EQ(delayed.front().delay, 500ms);
        EXPECT_TRUE(m_alerts.completed.isEmpty());
        // Runs the held call at once instead of waiting half a second.
        delayed.front().task();
        // The call passes the alert on to the main thread, so the test still has to pump for it.
        ASSERT_TRUE(pumpUntil([&] { return !m_alerts.completed.isEmpty(); }));
        EXPECT_EQ(m_alerts.completed, QStringList { recorder->path() });
    }
    LimitSettings().apply();
}

TEST_F(RecordSessionTest, SplitWritesOneFilePerPartAndTheRunStaysOn)
{
    LimitSettings { .split = true, .splitSeconds = 2 }.apply();
    PostLog posts;
    auto presset = makePresset(true, true, false);
    auto s = session(presset);
    ASSERT_TRUE(s->startRecord());
    for (int part = 0; part < 3; ++part) {
        SCOPED_TRACE(part);
        // From the second part on, the recorder exists only once the delayed call of the part
        // before has run.
        const auto recorder = waitForMainRecorder(size_t(part));
        ASSERT_TRUE(recorder);
        beginWriting(recorder);
        // The first two parts reach the limit of 2 s. The last stays at 1 s and is ended by hand.
        recorder->setDuration(part < 2 ? 2.0 : 1.0);
        m_world.tick();
        if (part < 2) {
            EXPECT_TRUE(recorder->wasStopped());
            // Stands for the 0.25 s wait and starts the next part.
            runMainDelayed();
        }
    }
    s->stopRecordingByManual(true);
    ASSERT_TRUE(posts.waitForState(kRecordSessionStateStopped));
    ASSERT_TRUE(waitForPressetState(presset, kRecordSessionStateCompleted));

    const auto made = m_world.mainRecorders();
    ASSERT_EQ(made.size(), 3u);
    // The clock does not move, so all parts share one second and only the number in brackets keeps
    // them apart.
    EXPECT_EQ(fileName(made[0]->path()), "20240315_093005.mp4");
    EXPECT_EQ(fileName(made[1]->path()), "20240315_093005(1).mp4");
    EXPECT_EQ(fileName(made[2]->path()), "20240315_093005(2).mp4");
    EXPECT_EQ(listedPaths().size(), 3);
    // each part posts its own start; 5 only at the end
    EXPECT_EQ(posts.collapsedStates(), (std::vector<qint64> { 1, 2, 3, 1, 2, 3, 1, 2, 3, 5 }));
    LimitSettings().apply();
}

TEST_F(RecordSessionTest, StopBetweenTwoStartsCancelsTheNext)
{
    const struct
    {
        const char *label;
        bool split; // else a failure retry
    } kCases[] = { { "between split parts", true }, { "before a retry", false } };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        // Without the split, both limits are off and only the failure leads to a new start.
        LimitSettings { .split = c.split, .splitSeconds = 2 }.apply();
        const auto worldHolder = std::make_shared<World>();
        World &world = *worldHolder;
        PostLog posts;
        auto presset = makePresset(true, false, false);
        auto s = RecordSession::initWithRecordPresset(presset, world.services());
        ASSERT_TRUE(s->startRecord());
        const auto recorder = world.recorder(0);
        ASSERT_TRUE(beganWriting(world, recorder));
        if (c.split) {
            recorder->setDuration(2.0);
            world.tick();
        } else {
            recorder->fail();
        }
        // The moment under test: the old recorder is done and the next is not yet made, but the
        // run still counts as active and can be stopped.
        EXPECT_FALSE(s->isRecording());
        EXPECT_TRUE(s->isRunActive());
        s->stopRecordingByManual(true);
        // The stop came first, so a start that was already waiting must find the run over and do
        // nothing.
        for (auto &call : world.takeMainDelayed())
            call.task();
        ASSERT_TRUE(posts.waitForState(kRecordSessionStateStopped));
        // A retry does not come as a delayed call, so it is given 100 ms to show itself before the
        // recorders are counted.
        pumpUntil([] { return false; }, 100ms);
        EXPECT_EQ(world.recorders().size(), 1u);
        EXPECT_FALSE(s->isRunActive());
        // One stop for the run: neither the end of the file nor the cancelled start may post
        // another.
        EXPECT_EQ(posts.count(kRecordSessionStateStopped), 1);
    }
    LimitSettings().apply();
}

TEST_F(RecordSessionTest, AutomaticStopGoesThroughTheManager)
{
    LimitSettings { .stop = true, .stopSeconds = 2 }.apply();
    PostLog posts;
    RecordManager manager;
    // Keeps the session within the test's reach after the manager has let it go.
    std::shared_ptr<RecordSession> made;
    manager.setSessionFactoryForTesting([&](const std::shared_ptr<RecordPresset> &presset) {
        made = session(presset);
        return made;
    });
    auto presset = makePresset(true, false, false);
    ASSERT_TRUE(manager.startRecordWithPresset(presset));
    ASSERT_TRUE(made);
    // The manager makes itself known to the session, which needs it to pass on its automatic stop.
    EXPECT_EQ(made->recordManager(), &manager);
    const auto recorder = m_world.recorder(0);
    beginWriting(recorder);
    EXPECT_TRUE(manager.isRecording());
    // a second start while the run is current is refused by the manager
    EXPECT_FALSE(manager.startRecordWithPresset(makePresset(true, false, false)));
    recorder->setDuration(2.0);
    m_world.tick();
    EXPECT_TRUE(recorder->wasStopped());
    // Checked right after the tick and without pumping: the manager lets go at the stop, while the
    // file may still be being finished.
    EXPECT_FALSE(manager.currentSession()); // the manager let the run go
    ASSERT_TRUE(waitForPressetState(presset, kRecordSessionStateCompleted));
    // the posts leave from their own queue after the states are set
    ASSERT_TRUE(posts.waitForState(kRecordSessionStateStopped));
    EXPECT_EQ(posts.collapsedStates(), (std::vector<qint64> { 1, 2, 3, 5 }));
    EXPECT_EQ(m_world.takeGlobalDelayed().size(), 1u); // the completion alert's wait
    EXPECT_EQ(m_world.recorders().size(), 1u);
    LimitSettings().apply();
}

// --- failures

TEST_F(RecordSessionTest, FailedRecorderIsRetriedInANewFileAndTheOldOneKept)
{
    PostLog posts;
    LogLines log;
    auto presset = makePresset(true, true, false);
    auto s = session(presset);
    ASSERT_TRUE(s->startRecord());
    const auto first = m_world.recorder(0);
    beginWriting(first);
    m_world.tick();
    first->fail();
    // The retry comes by itself; no delayed call has to be run as it does between split parts.
    const auto second = waitForMainRecorder(1);
    ASSERT_TRUE(second);
    EXPECT_TRUE(first->wasStopped());
    EXPECT_TRUE(second->wasStarted());
    // the same second: the failed attempt's file keeps its name
    EXPECT_EQ(fileName(second->path()), "20240315_093005(1).mp4");
    EXPECT_TRUE(QFileInfo::exists(first->path())); // what was written is kept
    EXPECT_TRUE(log.contains(QStringLiteral("Start Record Failed. Retrying...")));
    EXPECT_TRUE(log.contains(QStringLiteral("Setup recorder is retry : YES")));

    beginWriting(second);
    s->stopRecordingByManual(true);
    ASSERT_TRUE(waitForPressetState(presset, kRecordSessionStateCompleted));
    QStringList paths { first->path(), second->path() };
    paths.sort();
    // The failed attempt's file is listed beside the new one, so the user loses nothing that was
    // written.
    EXPECT_EQ(listedPaths(), paths);
    // the retry posts no second start: the run goes on, and its new file posts 2 once more
    ASSERT_TRUE(posts.waitForState(kRecordSessionStateStopped));
    // The failed attempt gives 1, 2, 3 and the new file another 2. No tick follows before the
    // stop, so there is no second 3.
    EXPECT_EQ(posts.collapsedStates(), (std::vector<qint64> { 1, 2, 3, 2, 5 }));
    EXPECT_TRUE(m_alerts.failed.isEmpty());
}

TEST_F(RecordSessionTest, LostSoundSourceIsSaidOnceARunAndTheRunGoesOn)
{
    // what the main queue had before the marker has run once the marker has
    const auto mainQueueRan = [] {
        // Shared with the task, so a marker that runs after the wait has timed out still writes to
        // memory that exists.
        auto ran = std::make_shared<bool>(false);
        DispatchQueue::main().async([ran] { *ran = true; });
        return pumpUntil([ran] { return *ran; });
    };
    PostLog posts;
    auto presset = makePresset(true, true, false);
    auto s = session(presset);
    // The same session runs twice, to show that "once" is counted for each run and not for the
    // session's life.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(s->startRecord());
        const auto recorder = m_world.recorder(size_t(run - 1));
        beginWriting(recorder);
        // a report from no recorder of this run changes nothing
        s->AVRecorder_didLoseSoundSourceWithMessage(nullptr, QStringLiteral("elsewhere"));
        s->AVRecorder_didLoseSoundSourceWithMessage(recorder.get(), QStringLiteral("gone"));
        s->AVRecorder_didLoseSoundSourceWithMessage(recorder.get(), QStringLiteral("gone again"));
        ASSERT_TRUE(mainQueueRan());
        // Two valid reports in a run add one alert, so the total equals the run's number: 1, then
        // 2.
        EXPECT_EQ(m_alerts.soundLost, run);
        // the run goes on: no retry, no failure
        EXPECT_TRUE(s->isRecording());
        // Losing a sound source is no failure of the recorder: it is neither stopped nor replaced.
        EXPECT_FALSE(recorder->wasStopped());
        EXPECT_EQ(m_world.mainRecorders().size(), size_t(run));
        s->stopRecordingByManual(true);
        ASSERT_TRUE(waitForPressetState(presset, kRecordSessionStateCompleted));
    }
    EXPECT_TRUE(m_alerts.failed.isEmpty());
}

TEST_F(RecordSessionTest, ThreeFailuresInARowStopTheRun)
{
    const struct
    {
        const char *label;
        bool writesFirst; // each attempt writes before it fails
        // A recorder that stops without being asked has to count as a failure like a reported one.
        bool endsByItself; // the recorder ends without a stop instead of reporting status 0
    } kCases[] = {
        { "failing after writing", true, false },
        { "failing before writing", false, false },
        { "ending by itself", true, true },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        m_alerts.failed.clear();
        const auto worldHolder = std::make_shared<World>();
        World &world = *worldHolder;
        PostLog posts;
        LogLines log;
        // Emptied so that the listed files can be compared with this case's own.
        AppSettings::SetRecordFileArray({});
        auto presset = makePresset(true, false, false);
        auto s = RecordSession::initWithRecordPresset(presset, world.services());
        ASSERT_TRUE(s->startRecord());
        for (size_t attempt = 0; attempt < 3; ++attempt) {
            SCOPED_TRACE(attempt);
            // Each failure makes the next recorder appear, up to the third; the wait is needed
            // because the retry does not come at once.
            ASSERT_TRUE(pumpUntil([&] { return world.recorders().size() > attempt; }));
            const auto recorder = world.recorder(attempt);
            if (c.writesFirst)
                recorder->beginWriting();
            if (c.endsByItself)
                recorder->endByItself();
            else
                recorder->fail();
        }
        ASSERT_TRUE(posts.waitForState(kRecordSessionStateStopped));
        ASSERT_TRUE(pumpUntil([&] { return m_alerts.failed.size() == 1; }));
        // Time for a fourth attempt or a second stop to appear, if there were one, before the
        // counts are checked.
        pumpUntil([] { return false; }, 100ms);
        EXPECT_EQ(world.recorders().size(), 3u); // no fourth attempt
        EXPECT_EQ(posts.count(kRecordSessionStateStopped), 1);
        // The run ends as stopped and not as completed, even in the cases where files were
        // written.
        EXPECT_EQ(presset->state(), kRecordSessionStateStopped);
        EXPECT_FALSE(s->isRunActive());
        EXPECT_TRUE(log.contains(QStringLiteral("failed 3 times in a row")));
        QStringList paths;
        for (const auto &recorder : world.recorders())
            paths.append(recorder->path());
        paths.removeDuplicates();
        // Without writing, an attempt leaves no file behind to take up its name, so different
        // names are asked for only when each attempt wrote.
        if (c.writesFirst) {
            EXPECT_EQ(paths.size(), 3); // each attempt its own file
            paths.sort();
            EXPECT_EQ(listedPaths(), paths);
            for (const QString &path : paths)
                EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        }
    }
}

TEST_F(RecordSessionTest, LongRecordingEndsTheRowOfFailures)
{
    PostLog posts;
    auto presset = makePresset(true, false, false);
    auto s = session(presset);
    ASSERT_TRUE(s->startRecord());
    // Attempts 0 and 1 make two failures. Attempt 2 lasts ten seconds, which ends the row, so its
    // own failure counts as the first again and that of attempt 3 as the second.
    for (size_t attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        const auto recorder = waitForMainRecorder(attempt);
        ASSERT_TRUE(recorder);
        beginWriting(recorder);
        if (attempt == 2) {
            // ten seconds without a failure
            recorder->setDuration(10.0);
            m_world.tick();
        }
        recorder->fail();
    }
    // failures 1 and 2, then 1 and 2 again: never three in a row
    ASSERT_TRUE(waitForMainRecorder(4));
    // The fifth recorder exists and the run is still on; without the reset, the failure of attempt
    // 2 would have been the third in a row.
    EXPECT_TRUE(s->isRunActive());
    EXPECT_EQ(posts.count(kRecordSessionStateStopped), 0);
    s->stopRecordingByManual(true);
    ASSERT_TRUE(posts.waitForState(kRecordSessionStateStopped));
}

// --- the microphone side file

TEST_F(RecordSessionTest, SplitWithBothSoundSourcesMixesEachPartWithItsOwnSideFile)
{
    LimitSettings { .split = true, .splitSeconds = 2 }.apply();
    auto presset = makePresset(true, true, true);
    auto s = session(presset);
    ASSERT_TRUE(s->startRecord());
    for (size_t part = 0; part < 2; ++part) {
        SCOPED_TRACE(part);
        const auto recorder = waitForMainRecorder(part);
        ASSERT_TRUE(recorder);
        const auto side = m_world.sideRecorders().at(part);
        // Times in microseconds. In part 0 the microphone starts at 10,000,000 and the picture at
        // 10,250,000; part 1 lies 5,000,000 later, so a mix that used the wrong part's time would
        // be seconds off.
        side->setFirstSampleTimeUs(10'000'000 + qint64(part) * 5'000'000);
        recorder->setFirstSampleTimeUs(10'250'000 + qint64(part) * 5'000'000);
        side->beginWriting();
        beginWriting(recorder);
        recorder->setDuration(2.0);
        // Only part 0 is ticked and so meets the limit. Part 1 has the same duration but ends by
        // hand, which covers the mix after both kinds of ending.
        if (part == 0) {
            m_world.tick();
            // The side recorder has to stop with its main recorder, since each part gets a side
            // file of its own.
            EXPECT_TRUE(side->wasStopped());
            runMainDelayed();
        }
    }
    s->stopRecordingByManual(true);
    ASSERT_TRUE(waitForPressetState(presset, kRecordSessionStateCompleted));

    const auto mains = m_world.mainRecorders();
    const auto sides = m_world.sideRecorders();
    const auto mixes = m_world.mixes();
    ASSERT_EQ(mixes.size(), 2u);
    for (size_t part = 0; part < 2; ++part) {
        SCOPED_TRACE(part);
        EXPECT_EQ(mixes[part].recordFile, mains[part]->path());
        EXPECT_EQ(mixes[part].soundFile, sides[part]->path());
        // the microphone was heard 0.25 s before the picture began
        EXPECT_EQ(mixes[part].offsetUs, -250'000);
        // While the mix runs the entry reads 7, so the list can tell it from a finished one, which
        // reads 0 as checked below.
        EXPECT_EQ(mixes[part].entryStateDuring, 7);
        // Removed once it is mixed in; a leftover would lie beside the recording as a second file.
        EXPECT_FALSE(QFileInfo::exists(sides[part]->path()));
    }
    EXPECT_EQ(fileName(sides[0]->path()), "20240315_093005(1).m4a");
    // The side file builds on its main file's name. The second part is 20240315_093005(1).mp4, and
    // its side file adds another (1).
    EXPECT_EQ(fileName(sides[1]->path()), "20240315_093005(1)(1).m4a");
    QStringList paths { mains[0]->path(), mains[1]->path() };
    paths.sort();
    // Only the main files are listed; the side files never show up as recordings of their own.
    EXPECT_EQ(listedPaths(), paths);
    for (const auto &entry : AppSettings::GetRecordFileArray()) {
        EXPECT_EQ(entry->entityState(), 0);
        EXPECT_DOUBLE_EQ(entry->progress(), 1.0);
    }
    LimitSettings().apply();
}

TEST_F(RecordSessionTest, SideFilesThatCannotBeMixedAreKeptAndListed)
{
    const struct
    {
        const char *label;
        bool mixFails;
        bool mainFails; // status 0: the recording's end is never reported
        // When false, the microphone is heard but no picture is ever written, so there is nothing
        // to mix the side file into.
        bool mainWrites;
    } kCases[] = {
        { "mix fails", true, false, true },
        { "recorder fails", false, true, true },
        { "stopped before the picture began", false, false, false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        const auto worldHolder = std::make_shared<World>();
        World &world = *worldHolder;
        // Set before the session is made; it decides how the world's mixer answers.
        world.mixSucceeds = !c.mixFails;
        AppSettings::SetRecordFileArray({});
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        PostLog posts;
        auto presset = makePresset(true, true, true);
        auto s = RecordSession::initWithRecordPresset(presset, world.services());
        ASSERT_TRUE(s->startRecord());
        const auto main = world.mainRecorders().at(0);
        const auto side = world.sideRecorders().at(0);
        // The side file has contents in each case, so dropping it would lose sound that was
        // recorded.
        side->beginWriting();
        if (c.mainWrites) {
            ASSERT_TRUE(beganWriting(world, main));
        }
        if (c.mainFails) {
            main->fail();
            // The failure starts a new attempt. The side file checked below is that of the first
            // attempt, held in `side`.
            ASSERT_TRUE(pumpUntil([&] { return world.mainRecorders().size() == 2; }));
        }
        s->stopRecordingByManual(true);
        ASSERT_TRUE(posts.waitForState(kRecordSessionStateStopped));
        // The listing can come after the stop has been posted, so both conditions are awaited
        // together.
        ASSERT_TRUE(
            pumpUntil([&] { return !s->isRunActive() && listedPaths().contains(side->path()); }));
        EXPECT_TRUE(QFileInfo::exists(side->path()));
        // A side file that is kept must not push the recording itself out of the list.
        if (c.mainWrites) {
            EXPECT_TRUE(QFileInfo::exists(main->path()));
            EXPECT_TRUE(listedPaths().contains(main->path()));
        }
        // A failed mix does not make the run a failure: the main file is there, so the run still
        // completes.
        if (c.mixFails) {
            EXPECT_TRUE(waitForPressetState(presset, kRecordSessionStateCompleted));
        }
    }
}

// --- scheduled runs

TEST_F(RecordSessionTest, ScheduledRunRepeatsUntilItsTotalThenReportsTheTask)
{
    const struct
    {
        const char *label;
        bool repeat;
        int total;
        int stopByHandIn; // 0: never
        // The total counts all recordings, the first included, so a total of 3 means three and not
        // four. Without repeat, the total is ignored.
        int recordings;
        // With repeat on, the run goes from its last recording straight to 7. Without it, 5 is
        // posted before 7.
        std::vector<qint64> states;
    } kCases[] = {
        { "three repeats", true, 3, 0, 3, { 1, 2, 3, 1, 2, 3, 1, 2, 3, 7 } },
        { "stopped by hand in the second", true, 3, 2, 2, { 1, 2, 3, 1, 2, 3, 7 } },
        { "no repeat", false, 3, 0, 1, { 1, 2, 3, 5, 7 } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        m_tasks.ids.clear();
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        const auto worldHolder = std::make_shared<World>();
        World &world = *worldHolder;
        PostLog posts;
        auto presset = RecordSchedulePresset::init();
        presset->setTaskType(kRecordTaskTypeSchedule);
        presset->setIsRecordScreen(true);
        presset->setIsRecordCamera(false);
        presset->setIsRecordSystemAudio(true);
        presset->setIsRecordMicrophoneAudio(false);
        presset->setTaskId(QStringLiteral("task-7"));
        presset->setTaskName(QStringLiteral("Daily"));
        // The task's own length of 5 s; the general stop and split limits are off here, so nothing
        // else can end a recording.
        presset->setDuration(5);
        presset->setIsRepeatEnable(c.repeat);
        presset->setRepeatTotalCount(c.total);
        auto s = RecordSession::initWithRecordPresset(presset, world.services());
        ASSERT_TRUE(s->startRecord());
        for (int recording = 1; recording <= c.recordings; ++recording) {
            SCOPED_TRACE(recording);
            ASSERT_TRUE(
                pumpUntil([&] { return world.mainRecorders().size() >= size_t(recording); }));
            // The newest recorder belongs to the present repeat, since the wait above made sure it
            // exists.
            const auto recorder = world.mainRecorders().back();
            ASSERT_TRUE(beganWriting(world, recorder));
            if (recording == c.stopByHandIn) {
                // A stop by hand ends the whole task, not just this repeat, so no third recording
                // follows.
                s->stopRecordingByManual(true);
            } else {
                // Just short of the task's length, so the recording has to go on; at exactly 5.0 s
                // it has to stop.
                recorder->setDuration(4.9);
                world.tick();
                EXPECT_FALSE(recorder->wasStopped());
                recorder->setDuration(5.0);
                world.tick();
                EXPECT_TRUE(recorder->wasStopped());
            }
        }
        // A scheduled run does post the completed state, unlike an ordinary one.
        ASSERT_TRUE(posts.waitForState(kRecordSessionStateCompleted));
        pumpUntil([&] { return m_tasks.ids.size() == 1; });
        // Gives a surplus recording or a second report of the task time to appear before they are
        // counted.
        pumpUntil([] { return false; }, 100ms);
        EXPECT_EQ(world.mainRecorders().size(), size_t(c.recordings));
        // The task is reported once for the whole series, also when it was cut short by hand.
        EXPECT_EQ(m_tasks.ids, QStringList { QStringLiteral("task-7") });
        EXPECT_EQ(posts.collapsedStates(), c.states);
        // The task's name follows the date after a space; the first file of the series needs no
        // number.
        EXPECT_EQ(fileName(world.mainRecorders().front()->path()), "20240315_093005 Daily.mp4");
        EXPECT_FALSE(s->isRunActive());
    }
}

} // namespace
