// Whole runs of a recording session with the real screen and sound recorders on the test
// display and sound server, the files decoded back.
#include "recording/RecordSession.h"

#include "foundation/AppSettings.h"
#include "foundation/RecordRegionInfo.h"
#include "libs/QZFileManager/QZFileEntity.h"
#include "platform/NotificationCenter.h"
#include "platform/X11Screens.h"
#include "recording/CompletionAlertPresenter.h"
#include "recording/RecordDefines.h"
#include "recording/RecordPresset.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/capture/SoundFeed.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;
using TestSupport::pumpUntil;

namespace {

// A loaded machine starts a recorder within a second or two; a healthy one in milliseconds.
constexpr auto kRunTimeout = 30s;

struct Alerts : CompletionAlertPresenter
{
    QStringList completed;
    QStringList failed;
    void showCompletionAlert(const QString &path) override { completed.append(path); }
    void showRecordFailedAlert(const QString &path) override { failed.append(path); }
};

// The state posts with the time each arrived.
class Posts
{
public:
    // One notification's payload, copied out on arrival. `atMs` counts from the construction of
    // the Posts object, not from the start of the run.
    struct Post
    {
        qint64 state;
        QString duration;
        qint64 atMs;
    };
    // The clock starts before the observer is registered, so a post that arrives at once already
    // has a valid time. The handler captures `this`, so the observer must be removed before the
    // object goes.
    Posts()
    {
        m_clock.start();
        NotificationCenter::defaultCenter().addObserver(
            this, kNotificationRecordUpdateSessionState, [this](const Notification &n) {
                const QVariantMap info = n.object.toMap();
                std::lock_guard<std::mutex> lock(m_mutex);
                // A payload that is no map, or lacks a key, is still stored: it reads as state 0
                // with an empty duration, so it shows up in the compared lists instead of
                // vanishing.
                m_posts.push_back({ info.value(kRecordSessionInfoStateKey).toLongLong(),
                    info.value(kRecordSessionInfoRecordingDurationKey).toString(),
                    m_clock.elapsed() });
            });
    }
    ~Posts() { NotificationCenter::defaultCenter().removeObserver(this); }
    // Returns a copy made under the lock, so callers can walk the posts while new ones are still
    // being added.
    std::vector<Post> all() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_posts;
    }
    // Drops a state that repeats the one before it, but keeps a later return to it: 1, 2, 3, 3, 3,
    // 1, 2 becomes 1, 2, 3, 1, 2. This makes the comparison independent of how many times state 3
    // was posted.
    std::vector<qint64> collapsed() const
    {
        std::vector<qint64> states;
        for (const Post &post : all())
            if (states.empty() || states.back() != post.state)
                states.push_back(post.state);
        return states;
    }
    // Counts each post, repeats included, which is what `collapsed()` hides.
    int count(qint64 state) const
    {
        int n = 0;
        for (const Post &post : all())
            n += post.state == state;
        return n;
    }
    // When the first post of the state arrived, in ms; -1 before.
    qint64 firstAt(qint64 state) const
    {
        for (const Post &post : all())
            if (post.state == state)
                return post.atMs;
        return -1;
    }

private:
    QElapsedTimer m_clock;
    // Guards `m_posts` between the notification handler and the readers; mutable because the
    // readers are const.
    mutable std::mutex m_mutex;
    std::vector<Post> m_posts;
};

class RecordSessionE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp skips the test body, so a test never runs without its sound
        // services, a display or a folder. TearDown still runs.
        m_sound = SoundFeedTest::services();
        ASSERT_EQ(m_sound.failure, "");
        ASSERT_FALSE(TestSupport::serviceVariable("DISPLAY").isEmpty())
            << "DISPLAY is not set: run under scripts/test, which starts Xvfb";
        m_screen = X11Screens().read().mainScreen;
        ASSERT_TRUE(m_screen) << "no screen on the test display";
        ASSERT_TRUE(m_folder.isValid());
        AppSettings::SetFileSaveFolderPath(m_folder.path());
        // The settings are global. An empty list means `listedPaths()` holds only what this test
        // recorded.
        AppSettings::SetRecordFileArray({});
        // Both limits start switched off; a test turns on just the one it needs.
        AppSettings::SetAutoStopRecordingEnable(false);
        AppSettings::SetAutoSplitRecordFileEnable(false);
        CompletionAlertPresenter::setDefaultPresenter(&m_alerts);
    }
    void TearDown() override
    {
        // The condition is never true, so this pumps for the full 100 ms and lets late alerts
        // reach `m_alerts` while it is still installed.
        pumpUntil([] { return false; }, 100ms);
        CompletionAlertPresenter::setDefaultPresenter(nullptr);
        // The settings outlive the fixture, so the limits a test switched on are switched off
        // again here.
        AppSettings::SetAutoStopRecordingEnable(false);
        AppSettings::SetAutoSplitRecordFileEnable(false);
    }

    // The system sound is recorded in each run. With the microphone as well, the session needs a
    // side file and a mix; without it, one recorder does the whole job.
    std::shared_ptr<RecordPresset> presset(bool microphone)
    {
        auto region = RecordRegionInfo::init();
        region->setRecordScreen(m_screen);
        // The size of this region, 320 by 240, is what the decoded recording is checked against.
        region->setRecordRegion(ScreenRect(40, 40, 320, 240));
        region->setRegionType(kRecordRegionTypeCustom);
        auto made = RecordPresset::init();
        made->setIsRecordScreen(true);
        made->setIsRecordCamera(false);
        made->setIsRecordSystemAudio(true);
        made->setIsRecordMicrophoneAudio(microphone);
        made->setRegionInfo(region);
        made->setFrameRate(30);
        return made;
    }
    // Gives bare names, not paths, in name order; join them with the folder before opening one.
    QStringList filesInFolder() const
    {
        return QDir(m_folder.path()).entryList(QDir::Files, QDir::Name);
    }
    // Sorted, so comparisons do not depend on the order in which the recordings were listed.
    static QStringList listedPaths()
    {
        QStringList paths;
        for (const auto &entry : AppSettings::GetRecordFileArray())
            paths.append(entry->filePath());
        paths.sort();
        return paths;
    }

    SoundFeedTest::Services m_sound;
    X11ScreenPtr m_screen;
    QTemporaryDir m_folder;
    // Installed as the default presenter by address, so TearDown has to uninstall it before the
    // fixture is destroyed.
    Alerts m_alerts;
};

TEST_F(RecordSessionE2ETest, AutomaticStopAfterTwoSecondsLeavesOneListedRecording)
{
    SoundFeedTest::SoundFeed system(m_sound.sink, 2);
    system.setSquare(0.3f, 109);
    system.keepQueueDeep();
    std::string error;
    ASSERT_TRUE(system.start(&error)) << error;
    // Automatic stop needs all three settings: switched on, measured by duration, and two seconds
    // long. They are set before the session is made.
    AppSettings::SetAutoStopRecordingEnable(true);
    AppSettings::SetAutoStopRecordTypeisDuration(true);
    AppSettings::SetAutoStopRecordDuration(2);

    // Made before the session, so that the first post, state 1, is not missed.
    Posts posts;
    auto run = presset(false);
    auto session = RecordSession::initWithRecordPresset(run);
    ASSERT_TRUE(session->startRecord());
    ASSERT_TRUE(
        pumpUntil([&] { return run->state() == kRecordSessionStateCompleted; }, kRunTimeout));

    // The list ends with 5 although the wait above was for the completed state: an ordinary run
    // sets that state on the presset without posting it.
    EXPECT_EQ(posts.collapsed(), (std::vector<qint64> { 1, 2, 3, 5 }));
    // Two posts of state 2 in a row would look like one in the collapsed list, so they are counted
    // here.
    EXPECT_EQ(posts.count(kRecordSessionStateStarted), 1);
    // Exactly one file may be left. This is an assertion because the file is decoded further down.
    ASSERT_EQ(filesInFolder(), QStringList { QFileInfo(run->outputFilePath()).fileName() });
    EXPECT_TRUE(run->outputFilePath().endsWith(QStringLiteral(".mp4")));
    EXPECT_EQ(listedPaths(), QStringList { run->outputFilePath() });
    EXPECT_EQ(AppSettings::GetRecordFileArray().front()->entityState(), 0);

    const DecodedMedia media = decodeMedia(run->outputFilePath());
    ASSERT_TRUE(media.opened);
    EXPECT_TRUE(media.hasVideo);
    EXPECT_TRUE(media.hasAudio);
    EXPECT_EQ(media.width, 320);
    EXPECT_EQ(media.height, 240);
    // stopped at the first tick at or after two seconds
    EXPECT_GE(media.durationSeconds, 1.9);
    // The session checks its limit every 250 ms, so the stop falls at about 2.25 s at the latest;
    // the rest of the range is leeway for starting and finishing the file.
    EXPECT_LE(media.durationSeconds, 2.8);

    // half a second later, on the main thread
    EXPECT_TRUE(pumpUntil([&] { return !m_alerts.completed.isEmpty(); }, 5s));
    EXPECT_EQ(m_alerts.completed, QStringList { run->outputFilePath() });
    EXPECT_TRUE(m_alerts.failed.isEmpty());
}

TEST_F(RecordSessionE2ETest, SplitEveryTwoSecondsOfAFiveSecondRunLosesNoSecond)
{
    SoundFeedTest::SoundFeed system(m_sound.sink, 2);
    system.setSquare(0.3f, 109);
    system.keepQueueDeep();
    std::string error;
    ASSERT_TRUE(system.start(&error)) << error;
    // Only the split limit is on, so the run would go on making parts of two seconds until it is
    // stopped by hand.
    AppSettings::SetAutoSplitRecordFileEnable(true);
    AppSettings::SetAutoSplitRecordFileTypeIsDuration(true);
    AppSettings::SetSplitRecordFileDuration(2);

    Posts posts;
    auto run = presset(false);
    auto session = RecordSession::initWithRecordPresset(run);
    ASSERT_TRUE(session->startRecord());
    // the third part has recorded its first second: five seconds in all
    ASSERT_TRUE(pumpUntil(
        [&] {
            // One copy serves the whole check, so the number of starts and the last post belong to
            // the same moment.
            const auto all = posts.all();
            int starts = 0;
            for (const auto &post : all)
                starts += post.state == kRecordSessionStateStarting;
            // Each part posts its own state 1 and counts its duration from zero. Three starts and
            // a last duration of 00:00:01 therefore mean 2 + 2 + 1 = 5 seconds.
            return starts == 3 && !all.empty() && all.back().state == kRecordSessionStateRecording
                && all.back().duration == QStringLiteral("00:00:01");
        },
        kRunTimeout));
    session->stopRecordingByManual(true);
    // Read before the wait below, since posts that arrive during it would move the time past the
    // stop.
    const qint64 stoppedAtMs = posts.all().back().atMs;
    ASSERT_TRUE(
        pumpUntil([&] { return run->state() == kRecordSessionStateCompleted; }, kRunTimeout));

    // State 5 appears once, at the very end: a split ends a file, not the run.
    EXPECT_EQ(posts.collapsed(), (std::vector<qint64> { 1, 2, 3, 1, 2, 3, 1, 2, 3, 5 }));
    const QStringList files = filesInFolder();
    // The loop below indexes this list from 0 to 2, so a wrong number must end the test here.
    ASSERT_EQ(files.size(), 3) << files.join(", ").toStdString();
    EXPECT_EQ(listedPaths().size(), 3);
    double recordedSeconds = 0;
    // The parts begin about two seconds apart and are named by date and time, so name order is
    // recording order and the last file is the short one.
    for (int part = 0; part < 3; ++part) {
        SCOPED_TRACE(part);
        const DecodedMedia media = decodeMedia(QDir(m_folder.path()).filePath(files[part]));
        ASSERT_TRUE(media.opened);
        EXPECT_TRUE(media.hasVideo);
        EXPECT_TRUE(media.hasAudio);
        // an unchanged screen is written less often; the last pictures end the part
        ASSERT_GE(media.frames.size(), 4u);
        // The pictures must reach to within 0.2 s of the end: a part of 2.1 s needs one at 1.9 s
        // or later.
        EXPECT_GE(media.frames.back().timeSeconds, media.durationSeconds - 0.2);
        // Only the first two parts end at the limit. The third is cut by hand after about a
        // second, so it has no bounds of its own.
        if (part < 2) {
            EXPECT_GE(media.durationSeconds, 1.9);
            EXPECT_LE(media.durationSeconds, 2.6);
        }
        recordedSeconds += media.durationSeconds;
    }
    // from the first picture to the stop, less than a second went unrecorded between parts
    const double wallSeconds = (stoppedAtMs - posts.firstAt(kRecordSessionStateStarted)) / 1000.0;
    // With 5.4 s between the first start and the stop, more than 4.4 s must be in the files; the
    // two changes of file share the missing second.
    EXPECT_GT(recordedSeconds, wallSeconds - 1.0)
        << "recorded " << recordedSeconds << " s of " << wallSeconds << " s";
    // A floor that does not depend on the measured times: about five seconds were recorded, less
    // some leeway.
    EXPECT_GE(recordedSeconds, 4.0);
}

TEST_F(RecordSessionE2ETest, SystemSoundAndMicrophoneEndInOneMixedFile)
{
    // the system sound is silent and the microphone hears a 440 Hz tone: the tone can only
    // reach the recording through the side file's mix
    SoundFeedTest::SoundFeed system(m_sound.sink, 2);
    system.setConstant(0);
    system.keepQueueDeep();
    SoundFeedTest::SoundFeed microphone(m_sound.micFeed, 1);
    // A period of 109 samples at 48,000 samples a second gives 48000 / 109, about 440.4 Hz.
    microphone.setSquare(0.4f, 109);
    microphone.keepQueueDeep();
    std::string error;
    ASSERT_TRUE(system.start(&error)) << error;
    ASSERT_TRUE(microphone.start(&error)) << error;
    AppSettings::SetAutoStopRecordingEnable(true);
    AppSettings::SetAutoStopRecordTypeisDuration(true);
    // Three seconds leave room for the stretch from 1.0 to 2.5 s in which the tone is measured.
    AppSettings::SetAutoStopRecordDuration(3);

    Posts posts;
    auto run = presset(true);
    auto session = RecordSession::initWithRecordPresset(run);
    ASSERT_TRUE(session->startRecord());
    ASSERT_TRUE(
        pumpUntil([&] { return run->state() == kRecordSessionStateCompleted; }, kRunTimeout));

    // The mix adds no state of its own to the posts.
    EXPECT_EQ(posts.collapsed(), (std::vector<qint64> { 1, 2, 3, 5 }));
    // one file: the side file was mixed in and removed
    EXPECT_EQ(filesInFolder(), QStringList { QFileInfo(run->outputFilePath()).fileName() });
    EXPECT_EQ(listedPaths(), QStringList { run->outputFilePath() });
    const auto entry = AppSettings::GetRecordFileArray().front();
    EXPECT_EQ(entry->entityState(), 0);
    // A progress of 1.0 shows that the mix ran to its end before the run counted as completed.
    EXPECT_DOUBLE_EQ(entry->progress(), 1.0);

    const DecodedMedia media = decodeMedia(run->outputFilePath());
    ASSERT_TRUE(media.opened);
    EXPECT_TRUE(media.hasVideo);
    // Without sound there is no tone to measure, so the test ends here.
    ASSERT_TRUE(media.hasAudio);
    EXPECT_GE(media.durationSeconds, 2.9);
    EXPECT_LE(media.durationSeconds, 3.8);
    const double tone = media.toneFrequency(1.0, 2.5);
    // Accepts 420.4 to 460.4 Hz around the expected 440.4 Hz. The silent system sound has no tone
    // that could meet this.
    EXPECT_NEAR(tone, 48000.0 / 109, 20.0);
}

} // namespace
