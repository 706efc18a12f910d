// A whole recording made from the recording panel: its start and stop buttons clicked with
// XTest (xdotool) in a window on an X server of the test's own with a window manager (no other
// test's windows under the clicks), a tone playing into the test sink, the recording manager and
// its session real, the file decoded back.

#include "app/MainRecordConfigView.h"
#include "app/RecordPanelHost.h"
#include "files/MainFileManagerView.h"
#include "foundation/AppSettings.h"
#include "foundation/QZScheduleTaskDurationPickerView.h"
#include "foundation/QZSubWindow.h"
#include "foundation/QZSubWindowHeaderBar.h"
#include "foundation/RecordRegionInfo.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "libs/QZCustomUI/QZWinButton.h"
#include "platform/DefaultsStore.h"
#include "platform/X11Screens.h"
#include "recording/RecordDefines.h"
#include "recording/RecordManager.h"
#include "recording/RecordPresset.h"
#include "recording/RecordWindowsInterface.h"
#include "schedule/QZScheduleTaskManager.h"
#include "schedule/QZScheduleTaskTableView.h"
#include "schedule/QZScheduleTaskView.h"
#include "settings/QZAutoStopRecordSettingsView.h"
#include "tests/app/MainRecordConfigViewTestSupport.h"
#include "tests/app/WindowLayoutCheck.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/capture/SoundFeed.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using MainRecordConfigViewTests::TestHost;
using TestSupport::pumpUntil;
using WindowLayoutCheck::clickWithXTest;

namespace {

// Selects the focused field's text and types over it, through XTest.
::testing::AssertionResult typeWithXTest(const QString &text)
{
    if (auto ready = WindowLayoutCheck::waitForKeyboardFocus(); !ready)
        return ready;
    if (auto selected = WindowLayoutCheck::keyWithXTest(QStringLiteral("ctrl+a")); !selected)
        return selected;
    return WindowLayoutCheck::typeWithXTest(text);
}

} // namespace

TEST(MainRecordConfigViewE2E, StartAndStopButtonsMakeAnMp4WithPictureAndSound)
{
    // The widgets live in this process, whose QApplication connected to DISPLAY before the test
    // began: the test runs again in a child whose DISPLAY is the private server.
    if (!TestSupport::inPrivateDisplayChild()) {
        TestSupport::PrivateXServer server;
        TestSupport::PrivateXServer::Options options;
        options.windowManager = true;
        ASSERT_TRUE(server.start(QStringLiteral("1920x1080x24"), options));
        EXPECT_TRUE(TestSupport::runCurrentTestOnDisplay(server.display()));
        return;
    }
    const auto sound = SoundFeedTest::services();
    ASSERT_EQ(sound.failure, "");
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const X11ScreenPtr screen = X11Screens().read().mainScreen;
    ASSERT_TRUE(screen) << "no screen on the test display";

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile::remove(DefaultsStore::standard().filePath());
    DefaultsStore::standard().reload();
    AppSettings::resetRunValuesForTesting();
    AppSettings::SetFileSaveFolderPath(folder.path());
    AppSettings::SetRecordFileArray({});
    AppSettings::IsFirstRecord(); // the one-time tip is another test's matter
    AppSettings::SetPlaySoundBeforeRecordEnable(false);
    AppSettings::SetShowCountDownEnable(false);
    AppSettings::SetAutoStopRecordingEnable(false);
    AppSettings::SetAutoSplitRecordFileEnable(false);
    AppSettings::SetAudioRecordEnable(true);
    AppSettings::SetSystemAudioRecordEnable(true);
    AppSettings::SetMicrophoneAudioRecordEanble(false);
    AppSettings::SetSelectedFrameRate(QStringLiteral("30"));

    SoundFeedTest::SoundFeed tone(sound.sink, 2);
    tone.setSquare(0.3f, 109); // about 440 Hz at 48 kHz
    tone.keepQueueDeep();
    std::string error;
    ASSERT_TRUE(tone.start(&error)) << error;

    RecordWindowsRegistry::setProvider(nullptr); // no overlays over the recorded area
    RecordManager manager;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Recording panel"));
    auto host = std::make_shared<TestHost>(&window, &manager);
    auto *panel = MainRecordConfigView::LoadFromNib(&window);
    panel->setHost(host);
    window.resize(panel->size());
    window.move(600, 300);
    window.show();
    ASSERT_TRUE(pumpUntil(
        [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10s));

    // a small area of the main screen, so that the encoder keeps up on a loaded machine
    panel->updateNewRegion_withScreen_withRegionType_isFixedArea(
        ScreenRect(40, 40, 320, 240), screen, kRecordRegionTypeCustom, false);
    ASSERT_TRUE(panel->btnStartRecord()->isEnabled());
    ASSERT_TRUE(clickWithXTest(panel->btnStartRecord()));
    ASSERT_TRUE(pumpUntil([&] { return manager.isRecording(); }, 20s));
    EXPECT_TRUE(host->has("start"));
    const auto run = manager.recordingPresset();
    ASSERT_TRUE(run);
    // the main window asks for the recording layout when a run starts
    panel->showContextWithType(kRecordPanelContextRecording);
    ASSERT_TRUE(pumpUntil([&] { return !panel->btnRecordModes()->isEnabled(); }, 10s));
    ASSERT_TRUE(panel->btnStop()->isVisible());

    // record until the panel, which follows the recorded duration, shows three seconds: a fixed
    // wait from the start would come short on a loaded machine, where the first frame is late
    EXPECT_TRUE(pumpUntil(
        [&] { return panel->labelAudioOnlyDuration()->text() >= QStringLiteral("00:00:03"); },
        30s))
        << panel->labelAudioOnlyDuration()->text().toStdString();

    ASSERT_TRUE(clickWithXTest(panel->btnStop()));
    ASSERT_TRUE(pumpUntil(
        [&] {
            return run->state() == kRecordSessionStateCompleted
                || run->state() == kRecordSessionStateStopped;
        },
        20s));
    EXPECT_TRUE(host->has("stop"));
    // the ended state hands the controls back and opens the file list
    ASSERT_TRUE(pumpUntil([&] { return panel->btnRecordModes()->isEnabled(); }, 10s));
    ASSERT_TRUE(panel->fileManagerView());
    EXPECT_TRUE(panel->fileManagerView()->isOpen());

    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(QFileInfo(run->outputFilePath()).fileName(), files.front());
    EXPECT_TRUE(files.front().endsWith(QStringLiteral(".mp4")));
    DecodedMedia media;
    ASSERT_TRUE(pumpUntil(
        [&] {
            media = decodeMedia(run->outputFilePath());
            return media.finished;
        },
        10s));
    EXPECT_TRUE(media.hasVideo);
    EXPECT_EQ(media.width, 320);
    EXPECT_EQ(media.height, 240);
    EXPECT_GE(media.durationSeconds, 2.0);
    ASSERT_TRUE(media.hasAudio);
    const double frequency = media.toneFrequency(0.5, 2.0);
    EXPECT_NEAR(frequency, 48000.0 / 109, 20.0);

    tone.stop();
    window.hide();
}

TEST(MainRecordConfigViewE2E, RunSetToStopAfterThreeSecondsInTheDialogStopsByItself)
{
    if (!TestSupport::inPrivateDisplayChild()) {
        TestSupport::PrivateXServer server;
        TestSupport::PrivateXServer::Options options;
        options.windowManager = true;
        ASSERT_TRUE(server.start(QStringLiteral("1920x1080x24"), options));
        EXPECT_TRUE(TestSupport::runCurrentTestOnDisplay(server.display()));
        return;
    }
    const X11ScreenPtr screen = X11Screens().read().mainScreen;
    ASSERT_TRUE(screen) << "no screen on the test display";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile::remove(DefaultsStore::standard().filePath());
    DefaultsStore::standard().reload();
    AppSettings::resetRunValuesForTesting();
    AppSettings::SetFileSaveFolderPath(folder.path());
    AppSettings::SetRecordFileArray({});
    AppSettings::IsFirstRecord();
    AppSettings::SetPlaySoundBeforeRecordEnable(false);
    AppSettings::SetShowCountDownEnable(false);
    AppSettings::SetAutoSplitRecordFileEnable(false);
    AppSettings::SetAudioRecordEnable(false);
    AppSettings::SetSelectedFrameRate(QStringLiteral("30"));

    RecordWindowsRegistry::setProvider(nullptr);
    RecordManager manager;
    QWidget window;
    auto host = std::make_shared<TestHost>(&window, &manager);
    auto *panel = MainRecordConfigView::LoadFromNib(&window);
    panel->setHost(host);
    window.resize(panel->size());
    window.move(600, 300);
    window.show();
    ASSERT_TRUE(pumpUntil(
        [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10s));

    // the dialog runs modally: its steps run from a timer once it is on screen
    bool ran = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QZSubWindow *dialog = QZAutoStopRecordSettingsView::shownWindow();
        if (!dialog || !dialog->windowHandle() || !dialog->windowHandle()->isExposed())
            return;
        poll.stop();
        ran = true;
        QZAutoStopRecordSettingsView *view = QZAutoStopRecordSettingsView::shownView();
        auto finish = qScopeGuard([&] {
            if (QZAutoStopRecordSettingsView::shownView() && ::testing::Test::HasFailure())
                view->actionForCancelSet();
        });
        ASSERT_TRUE(clickWithXTest(view->checkAutoStop()));
        QZScheduleTaskDurationPickerView *picker = view->durationPicker();
        ASSERT_TRUE(pumpUntil([&] { return picker->enable(); }));
        // one minute becomes three seconds: the minutes cleared (the least is a second), then 3 s
        ASSERT_TRUE(clickWithXTest(picker->mTextMinute()));
        ASSERT_TRUE(pumpUntil([&] { return picker->mTextMinute()->hasFocus(); }));
        ASSERT_TRUE(typeWithXTest(QStringLiteral("0")));
        ASSERT_TRUE(pumpUntil([&] { return picker->duration() == 1.0; }));
        ASSERT_TRUE(clickWithXTest(picker->mTextSecond()));
        ASSERT_TRUE(pumpUntil([&] { return picker->mTextSecond()->hasFocus(); }));
        ASSERT_TRUE(typeWithXTest(QStringLiteral("3")));
        ASSERT_TRUE(pumpUntil([&] { return picker->duration() == 3.0; }));
        ASSERT_TRUE(clickWithXTest(view->btnOK()));
    });
    poll.start();
    ASSERT_TRUE(clickWithXTest(panel->btnAutoStopRecordSet()));
    ASSERT_TRUE(pumpUntil([&] { return ran && !QZAutoStopRecordSettingsView::shownWindow(); }, 20s));
    ASSERT_FALSE(::testing::Test::HasFailure());
    EXPECT_TRUE(AppSettings::GetAutoStopRecordingEnable());
    EXPECT_EQ(AppSettings::GetAutoStopRecordDuration(), 3);
    EXPECT_TRUE(panel->btnAutoStopRecordSet()->isChecked());

    // started with the button; nobody stops it
    panel->updateNewRegion_withScreen_withRegionType_isFixedArea(
        ScreenRect(40, 40, 320, 240), screen, kRecordRegionTypeCustom, false);
    ASSERT_TRUE(clickWithXTest(panel->btnStartRecord()));
    ASSERT_TRUE(pumpUntil([&] { return manager.isRecording(); }, 20s));
    const auto run = manager.recordingPresset();
    ASSERT_TRUE(run);
    ASSERT_TRUE(pumpUntil([&] { return !manager.isRecording(); }, 30s)) << "the run went on";
    DecodedMedia media;
    ASSERT_TRUE(pumpUntil(
        [&] {
            media = decodeMedia(run->outputFilePath());
            return media.finished;
        },
        10s));
    EXPECT_TRUE(media.hasVideo);
    EXPECT_NEAR(media.durationSeconds, 3.0, 0.5);
    window.hide();
}

TEST(MainRecordConfigViewE2E, ScheduleButtonOpensTheTaskListOverThePanel)
{
    if (!TestSupport::inPrivateDisplayChild()) {
        TestSupport::PrivateXServer server;
        TestSupport::PrivateXServer::Options options;
        options.windowManager = true;
        ASSERT_TRUE(server.start(QStringLiteral("1920x1080x24"), options));
        EXPECT_TRUE(TestSupport::runCurrentTestOnDisplay(server.display()));
        return;
    }
    QFile::remove(DefaultsStore::standard().filePath());
    DefaultsStore::standard().reload();
    AppSettings::resetRunValuesForTesting();
    RecordWindowsRegistry::setProvider(nullptr);
    RecordManager manager;
    QWidget window;
    auto host = std::make_shared<TestHost>(&window, &manager);
    auto *panel = MainRecordConfigView::LoadFromNib(&window);
    panel->setHost(host);
    window.resize(panel->size());
    window.move(600, 300);
    window.show();
    ASSERT_TRUE(pumpUntil(
        [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10s));
    ASSERT_TRUE(panel->btnScheduleTask()->isVisible());

    // the window runs modally: it is looked at, then closed with its close button
    auto &tasks = QZScheduleTaskManager::defaultManager();
    bool ran = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QZSubWindow *shown = tasks.taskWindow();
        if (!shown || !shown->windowHandle() || !shown->windowHandle()->isExposed())
            return;
        poll.stop();
        ran = true;
        auto finish = qScopeGuard([&] {
            if (tasks.taskWindow() && ::testing::Test::HasFailure())
                tasks.closeScheduleTaskWindow();
        });
        EXPECT_EQ(shown->titleValue(), CommLang::GetAppLang(QStringLiteral("TaskTitle")));
        auto *view = dynamic_cast<QZScheduleTaskView *>(shown->documentView());
        ASSERT_TRUE(view);
        // no helper here: an empty list, nothing to act on
        EXPECT_EQ(view->taskTable()->model()->rowCount(), 0);
        EXPECT_FALSE(view->btnDeleteTask()->isEnabled());
        ASSERT_TRUE(clickWithXTest(shown->headerBar()->closeButton()));
    });
    poll.start();
    ASSERT_TRUE(clickWithXTest(panel->btnScheduleTask()));
    ASSERT_TRUE(pumpUntil([&] { return ran && !tasks.taskWindow(); }, 20s));
}
