// A real short recording on the test display: its entry reaches the list, which selects it as
// the newest when the run has ended, as the recording panel asks it to.
#include "tests/files/FileListTestSupport.h"

#include "foundation/RecordRegionInfo.h"
#include "platform/NotificationCenter.h"
#include "platform/X11Screens.h"
#include "recording/CompletionAlertPresenter.h"
#include "recording/RecordDefines.h"
#include "recording/RecordPresset.h"
#include "recording/RecordSession.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

using namespace std::chrono_literals;
using FileListTest::Fixture;
using TestSupport::pumpUntil;

namespace {

// A loaded machine starts a recorder within a second or two; a healthy one in milliseconds.
constexpr auto kRunTimeout = 30s;

class MainFileManagerViewE2ETest : public Fixture
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestSupport::serviceVariable("DISPLAY").isEmpty())
            << "DISPLAY is not set: run under scripts/test, which starts Xvfb";
        Fixture::SetUp();
        if (HasFatalFailure())
            return;
        m_screen = X11Screens().read().mainScreen;
        ASSERT_TRUE(m_screen) << "no screen on the test display";
        // With splitting off the run yields one file, so row 0 can be compared with the run's
        // single output path.
        AppSettings::SetAutoSplitRecordFileEnable(false);
        CompletionAlertPresenter::setDefaultPresenter(&m_alerts);
    }
    void TearDown() override
    {
        // Events still queued from the run are handled while the presenter is in place. It is a
        // member of this fixture, so the default is cleared before it is destroyed.
        pumpUntil([] { return false; }, 100ms);
        CompletionAlertPresenter::setDefaultPresenter(nullptr);
        // The setting is shared through AppSettings and would otherwise carry over into later
        // tests.
        AppSettings::SetAutoStopRecordingEnable(false);
    }

    CompletionAlertPresenter m_alerts;
    X11ScreenPtr m_screen;
};

TEST_F(MainFileManagerViewE2ETest, TheEndedRunsRecordingIsListedFirstAndSelected)
{
    // an earlier recording is listed and selected
    auto earlier = record(QStringLiteral("earlier.mp4"), 1000, 3600);
    AppSettings::SetRecordFileArray({ earlier });
    open();
    m_list->selectRowIndexes({ 0 });
    // The list has to count as closed here, or the observer below would return at its isOpen()
    // check and never select the new row.
    m_list->viewDidClose();

    // what the recording panel does when a run has ended with the list closed
    NotificationCenter::defaultCenter().addObserver(
        this, kNotificationRecordUpdateSessionState, [this](const Notification &n) {
            const qint64 state = n.object.toMap().value(kRecordSessionInfoStateKey).toLongLong();
            if (state != kRecordSessionStateStopped && state != kRecordSessionStateCompleted)
                return;
            // Queued onto the list's thread, so the widget is touched there whatever thread posts
            // the notification, and only after the notification has been delivered.
            QMetaObject::invokeMethod(
                m_list,
                [this] {
                    // A run may report both stopped and completed; the first opens the list and
                    // the second ends here.
                    if (m_list->isOpen())
                        return;
                    m_list->viewDidOpen();
                    // The list is the timer's context, so the call is dropped if the list is
                    // destroyed within the 250 ms.
                    QTimer::singleShot(250, m_list, [this] {
                        m_list->viewWillOpen();
                        m_list->selectRecordFileListIndexSet({ 0 });
                    });
                },
                Qt::QueuedConnection);
        });

    // Nothing in this test stops the session; this limit ends the run, and the duration column is
    // later expected to show one to three seconds.
    AppSettings::SetAutoStopRecordingEnable(true);
    AppSettings::SetAutoStopRecordTypeisDuration(true);
    AppSettings::SetAutoStopRecordDuration(1);
    auto region = RecordRegionInfo::init();
    region->setRecordScreen(m_screen);
    region->setRecordRegion(ScreenRect(40, 40, 320, 240));
    region->setRegionType(kRecordRegionTypeCustom);
    auto run = RecordPresset::init();
    run->setIsRecordScreen(true);
    // Camera and both sounds are off, so the run needs nothing but the test display.
    run->setIsRecordCamera(false);
    run->setIsRecordSystemAudio(false);
    run->setIsRecordMicrophoneAudio(false);
    run->setRegionInfo(region);
    run->setFrameRate(30);
    auto session = RecordSession::initWithRecordPresset(run);
    ASSERT_TRUE(session->startRecord());
    ASSERT_TRUE(pumpUntil(
        [&] {
            return run->state() == kRecordSessionStateStopped
                || run->state() == kRecordSessionStateCompleted;
        },
        kRunTimeout));

    ASSERT_TRUE(pumpUntil(
        [&] {
            // Row 0 was already selected for the earlier recording, so the index alone would pass
            // at once; the entry there must have changed too. This wait is separate because the
            // queued call and its 250 ms delay follow the end of the run.
            return m_list->selectedRowIndexes() == MainFileManagerView::IndexSet { 0 }
            && m_list->entityAtRow(0) != earlier;
        },
        5s));
    // The observer captures this fixture, so it is removed while the fixture still exists.
    NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_TRUE(m_list->isOpen());
    EXPECT_TRUE(m_list->isRecordFilesShow());
    EXPECT_EQ(m_list->selectedRowIndexes(), MainFileManagerView::IndexSet { 0 });
    EXPECT_EQ(m_list->entityAtRow(0)->filePath(), run->outputFilePath());
    EXPECT_EQ(m_list->entityAtRow(1), earlier);
    EXPECT_EQ(shownNames().at(0), QFileInfo(run->outputFilePath()).fileName());
    // its duration and size come from the finished file
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^00:00:0[1-3]$")).match(shownColumn(1).at(0)).hasMatch())
        << shownColumn(1).at(0).toStdString();
    // The size is polled because it may be filled in later than the row. The pattern rejects a
    // leading zero, so 0 KB does not pass while 12 KB does.
    EXPECT_TRUE(pumpUntil([&] {
        return QRegularExpression(QStringLiteral("^[1-9][0-9]* (KB|MB)$"))
            .match(shownColumn(2).at(0))
            .hasMatch();
    })) << shownColumn(2).at(0).toStdString();
    EXPECT_TRUE(m_list->btnView()->isEnabled());
}

} // namespace
