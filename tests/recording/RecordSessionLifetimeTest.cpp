// A recording session's archive, the rates it hands its recorder and its release by the
// manager once its run has finished, with recorders of the tests' own.
#include "recording/RecordSession.h"

#include "foundation/AppSettings.h"
#include "platform/KeyedArchive.h"
#include "recording/CompletionAlertPresenter.h"
#include "recording/RecordDefines.h"
#include "recording/RecordManager.h"
#include "recording/RecordPresset.h"
#include "recording/RecordSchedulePresset.h"
#include "tests/recording/SessionTestWorld.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using SessionTest::PostLog;
using SessionTest::World;
using TestSupport::pumpUntil;

namespace {

// The class name and the key are spelled out here, so a session that changes either one no longer
// matches the archives these tests build and inspect.
const QString kSessionClass = QStringLiteral("RecordSession");
const QString kPressetKey = QStringLiteral("record.session.presset");

// Collects the failure alerts so that a test can check that none came.
struct Alerts : CompletionAlertPresenter
{
    QStringList failed;
    void showRecordFailedAlert(const QString &path) override { failed.append(path); }
};

// With both sound sources off, a run needs no sound device and no side recorder; the other choices
// stay as `init` leaves them.
std::shared_ptr<RecordPresset> screenOnly()
{
    auto presset = RecordPresset::init();
    presset->setIsRecordSystemAudio(false);
    presset->setIsRecordMicrophoneAudio(false);
    return presset;
}

class RecordSessionLifetime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        AppSettings::SetFileSaveFolderPath(m_folder.path());
        AppSettings::SetRecordFileArray({});
        AppSettings::SetAutoStopRecordingEnable(false);
        AppSettings::SetAutoSplitRecordFileEnable(false);
        // Installed by address; TearDown removes it before `m_alerts` is destroyed.
        CompletionAlertPresenter::setDefaultPresenter(&m_alerts);
    }
    void TearDown() override
    {
        // what is still queued for the main thread runs before the presenter goes
        pumpUntil([] { return false; }, 50ms);
        CompletionAlertPresenter::setDefaultPresenter(nullptr);
    }

    QTemporaryDir m_folder;
    // Must stay declared above `m_world`, which is initialised from it.
    std::shared_ptr<World> m_worldHolder = std::make_shared<World>();
    World &m_world = *m_worldHolder;
    Alerts m_alerts;
};

} // namespace

TEST_F(RecordSessionLifetime, ArchiveHoldsThePressetAloneAndReadsBackAsASessionOfItsOwn)
{
    auto ordinary = screenOnly();
    ordinary->setFrameRate(60);
    ordinary->setBitRate(12000);
    ordinary->setOutputFilePath(QStringLiteral("/tmp/out/20241219_101010.mp4"));
    // The archived run claims to be recording, which makes the check further down worth something:
    // the session read back must still be inactive.
    ordinary->setState(kRecordSessionStateRecording);
    auto scheduled = RecordSchedulePresset::init();
    scheduled->setTaskId(QStringLiteral("task-1"));
    scheduled->setIsRecordCamera(true);
    scheduled->setTaskType(kRecordTaskTypeSchedule);
    const struct
    {
        const char *name;
        std::shared_ptr<RecordPresset> presset;
        bool schedule;
    } kCases[] = {
        { "ordinary run", ordinary, false },
        { "scheduled run", scheduled, true },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const auto session = RecordSession::initWithRecordPresset(c.presset, m_world.services());
        // Taken before archiving, as the reference both for the original presset afterwards and
        // for the one read back.
        const QCborMap before = c.presset->encodeWithCoder();
        const QByteArray data = KeyedArchive::archivedDataWithRootObject(*session);

        const auto fields = KeyedArchive::unarchive(data, kSessionClass);
        ASSERT_TRUE(fields);
        // Compares the whole list of keys, so a further field in the archive fails the test just
        // as a missing one does.
        EXPECT_EQ(fields->keys(), (QList<QCborValue> { kPressetKey }));
        // archiving changes nothing
        EXPECT_EQ(session->presset(), c.presset);
        // The line above checks that it is the same object, this one that its contents are
        // unchanged.
        EXPECT_EQ(c.presset->encodeWithCoder(), before);

        const auto back = KeyedArchive::unarchiveObjectWithData<RecordSession>(data);
        ASSERT_TRUE(back);
        // Another object with equal contents: changing the presset of the session read back cannot
        // touch the original.
        EXPECT_NE(back->presset(), c.presset);
        EXPECT_EQ(back->presset()->encodeWithCoder(), before);
        // The kind of run survives the archive: the scheduled presset must come back as a
        // scheduled one.
        EXPECT_EQ(back->isScheduleTask(), c.schedule);
        EXPECT_FALSE(back->isRunActive());
        // with a queue of its own for its posts
        PostLog posts;
        // Paused differs from the archived state, so the awaited post can only come from the
        // presset as it is now.
        back->presset()->setState(kRecordSessionStatePaused);
        back->postRecordSessionState();
        EXPECT_TRUE(posts.waitForState(kRecordSessionStatePaused));
    }
}

TEST_F(RecordSessionLifetime, ArchivesWithoutAPressetReadAsNoSession)
{
    const RecordPresset presset;
    // The cases move from a missing key over a value of the wrong type and an object of the wrong
    // class to a wrong root and plain garbage. The garbage is given its length of 9, because it
    // contains a zero byte that would otherwise end it.
    const struct
    {
        const char *name;
        QByteArray data;
    } kCases[] = {
        { "no preset", KeyedArchive::archive(kSessionClass, QCborMap()) },
        { "a preset in text",
            KeyedArchive::archive(
                kSessionClass, QCborMap { { kPressetKey, QStringLiteral("preset") } }) },
        { "an object of another class",
            KeyedArchive::archive(kSessionClass,
                QCborMap { { kPressetKey,
                    KeyedArchive::encodeObject(
                        QStringLiteral("RecordRegionInfo"), presset.encodeWithCoder()) } }) },
        { "a preset, not a session", KeyedArchive::archivedDataWithRootObject(presset) },
        { "bytes that are no archive", QByteArray("\xff\x00garbage", 9) },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Each damaged archive must give a null session, not one without a presset.
        EXPECT_EQ(KeyedArchive::unarchiveObjectWithData<RecordSession>(c.data), nullptr);
    }
}

TEST_F(RecordSessionLifetime, RatesOutOfRangeLeaveTheRecorderAtItsOwn)
{
    // the preset's frame rate and bit rate (kbit/s), and what the screen recorder gets
    const struct
    {
        const char *name;
        qint32 frameRate, bitRate;
        // The recorder counts in bit/s, a thousand times the presset's kbit/s: 512 becomes 512000.
        // A value out of range is not passed on, so the recorder keeps 30 and 8000000.
        qint32 recorderFrameRate, recorderBitRate;
    } kCases[] = {
        { "the defaults", 30, 8000, 30, 8000000 },
        { "the highest choices", 60, 20000, 60, 20000000 },
        { "the lowest choices", 5, 512, 5, 512000 },
        // 3,000,000 kbit/s overflowed 32 bits as bit/s, and every start failed
        { "3,000,000 kbit/s and 100,000 fps", 100000, 3000000, 30, 8000000 },
        { "none, as read from an archive", 0, 0, 30, 8000000 },
        { "below the range", 4, 511, 30, 8000000 },
        { "negative", -30, -8000, 30, 8000000 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        PostLog posts;
        auto presset = screenOnly();
        presset->setFrameRate(c.frameRate);
        presset->setBitRate(c.bitRate);
        const auto session = RecordSession::initWithRecordPresset(presset, m_world.services());
        ASSERT_TRUE(session->startRecord());
        // All cases share one world, so the newest recorder is the one this case made.
        const auto recorder = m_world.mainRecorders().back();
        EXPECT_TRUE(recorder->wasStarted());
        EXPECT_EQ(recorder->outputFrameRate(), c.recorderFrameRate);
        EXPECT_EQ(recorder->outputBitRate(), c.recorderBitRate);
        session->stopRecordingByManual(true);
        // Waiting for the stop keeps one case's run from reaching into the next.
        ASSERT_TRUE(posts.waitForState(kRecordSessionStateStopped));
    }
    // None of the rates, however odd, may turn into a failed start.
    EXPECT_TRUE(m_alerts.failed.isEmpty());
}

TEST_F(RecordSessionLifetime, FinishedRunIsLetGoByItsManagerAfterItsLastPost)
{
    RecordManager manager;
    // Gives the manager sessions that work with the test world's recorders instead of real ones.
    manager.setSessionFactoryForTesting([this](const std::shared_ptr<RecordPresset> &presset) {
        return RecordSession::initWithRecordPresset(presset, m_world.services());
    });
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        PostLog posts;
        ASSERT_TRUE(manager.startRecordWithPresset(screenOnly()));
        // A weak pointer, because a shared one would keep the session alive and the wait below
        // could not succeed.
        const std::weak_ptr<RecordSessionControl> session = manager.currentSession();
        const auto recorder = m_world.mainRecorders().back();
        // Read before writing begins; read later, the count might already include the start being
        // waited for.
        const int timerStarts = m_world.timerStarts();
        recorder->beginWriting();
        ASSERT_TRUE(pumpUntil([&] { return m_world.timerStarts() > timerStarts; }));

        manager.actionForStopRecording();
        // Expires only when the last owner has let go, be it the manager or a task still in a
        // queue.
        EXPECT_TRUE(pumpUntil([&] { return session.expired(); }))
            << "the finished session is still held";
        EXPECT_TRUE(manager.recordSessions().empty());
        // it went once its stop had been posted and its file listed
        ASSERT_FALSE(posts.posts().empty());
        EXPECT_EQ(posts.posts().back().state, kRecordSessionStateStopped);
        // The list is not cleared between runs, so it holds one entry more after each: 1, 2, 3.
        EXPECT_EQ(AppSettings::GetRecordFileArray().size(), run);
    }
}
