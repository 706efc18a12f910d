// The recording panel on the offscreen platform: its layouts and its reaction to the states
// of a run driven through a real RecordManager, the region rules on the test display's main
// screen, the schedule countdown texts and the drawing-board request.

#include "app/MainRecordConfigView.h"
#include "files/MainFileManagerView.h"
#include "foundation/AppSettings.h"
#include "foundation/QZMultImageButton.h"
#include "foundation/RecordRegionInfo.h"
#include "QZToolsKit/Tools/ToolScreen.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "capture/TestPatternCamera.h"
#include "platform/NotificationCenter.h"
#include "recording/RecordDefines.h"
#include "tests/app/MainRecordConfigViewTestSupport.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace MainRecordConfigViewTests;
using namespace RecordManagerFakes;

namespace {

// Searches depth first and returns the first match in menu order, or null when there is none. An
// identifier must therefore be unique across the menu and its sub-menus for the caller to get the
// item it means.
std::shared_ptr<QZMenuItem> itemWithIdentifier(const std::shared_ptr<QZMenu> &menu,
    const QString &identifier)
{
    for (const auto &item : menu->items()) {
        // An item's own identifier is compared before its sub-menu is entered, so a parent wins
        // over its children.
        if (item->itemIdentifier() == identifier)
            return item;
        if (item->subMenu())
            if (auto found = itemWithIdentifier(item->subMenu(), identifier))
                return found;
    }
    return nullptr;
}

} // namespace

class MainRecordConfigViewTest : public PanelFixture
{
};

TEST_F(MainRecordConfigViewTest, StatesOfARunDriveTheControls)
{
    AppSettings::SetFileSaveFolderPath(TestSupport::processFolder());
    auto session = startRun(silentPresset());
    ASSERT_TRUE(session);
    // The flag is set by hand because the session is a fake that captures nothing; the panel is
    // then put into its recording layout as for a real run.
    session->recording = true;
    panel->showContextWithType(kRecordPanelContextRecording);
    EXPECT_FALSE(panel->startRecordView()->isVisibleTo(panel));
    EXPECT_TRUE(panel->recordingView()->isVisibleTo(panel));

    // started: the mode and sound buttons are locked for the run
    postState(kRecordSessionStateStarted);
    // The panel reacts to a state post from the event loop, not within the post, so the test waits
    // for the change instead of checking at once.
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return !panel->btnRecordModes()->isEnabled(); }));
    EXPECT_FALSE(panel->btnAudioDevice()->isEnabled());

    // paused: resume look and blinking; repeated posts change nothing
    postState(kRecordSessionStatePaused);
    // The button's tag tells its look: 1 while it offers to resume, 0 while it offers to pause.
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return panel->btnPaused()->tag() == 1; }));
    EXPECT_TRUE(panel->isPausedAnimationRunning());
    postState(kRecordSessionStatePaused);
    // The tag is 1 already, so there is no change to wait for. Draining the queue makes sure the
    // second post was handled before the checks.
    drainMainQueue();
    EXPECT_EQ(panel->btnPaused()->tag(), 1);

    // recording again: pause look, no blinking
    postState(kRecordSessionStateRecording);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return panel->btnPaused()->tag() == 0; }));
    EXPECT_FALSE(panel->isPausedAnimationRunning());
    // The duration text is taken from the state post; a post without a duration gives 00:00:00, as
    // the next test shows.
    EXPECT_EQ(panel->labelAudioOnlyDuration()->text(), QStringLiteral("00:00:01"));

    // the pause button reaches the manager, which pauses the session
    panel->btnPaused()->click();
    // Both ends of the path are checked: the click calls the host, and the request arrives at the
    // session through the manager.
    EXPECT_TRUE(host->has("pauseOrResume"));
    EXPECT_TRUE(session->paused);

    // the first recording's one-time tip is a modal run over the list: the user clicks it away
    int tips = 0;
    // A modal run holds up the code that opened it, so the tip has to be closed from a timer that
    // fires inside the event loop. The timer must be running before the end is posted, or the wait
    // below would hang in the tip. It also counts the tips it closes.
    QTimer tipCloser;
    tipCloser.setInterval(20);
    QObject::connect(&tipCloser, &QTimer::timeout, [&tips] {
        if (QZModalSession::hasModalWindow()) {
            ++tips;
            QZModalSession::stopModalWithCode(0);
        }
    });
    tipCloser.start();

    // ended: the controls come back and the file list slides open once
    ASSERT_TRUE(panel->fileManagerView());
    // The list must be closed beforehand, or finding it open after the run would prove nothing.
    EXPECT_FALSE(panel->fileManagerView()->isOpen());
    // the stop button reaches the manager, which stops the session before it posts the end
    panel->btnStop()->click();
    EXPECT_TRUE(host->has("stop"));
    EXPECT_TRUE(log.has("session.stop(1)"));
    postState(kRecordSessionStateStopped);
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return panel->btnRecordModes()->isEnabled(); }));
    EXPECT_TRUE(panel->btnAudioDevice()->isEnabled());
    // The open flag is set together with the controls coming back, while the view becomes visible
    // only later, hence the separate wait of up to three seconds.
    EXPECT_TRUE(panel->fileManagerView()->isOpen()); // marked at once
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return panel->fileManagerView()->isVisibleTo(panel); }, std::chrono::seconds(3)));
    ASSERT_TRUE(TestSupport::pumpUntil([&tips] { return tips == 1; }, std::chrono::seconds(3)));
    // The height is read only after the slide has finished; a value taken during the growth would
    // differ from the later one even without a second slide.
    settle(600); // the window's own growth ends
    EXPECT_GT(window->height(), 240);
    const int heightAfterFirst = window->height();
    // a second end of the same run slides nothing and shows no tip
    postState(kRecordSessionStateCompleted);
    // Nothing is expected to happen, so there is no condition to poll for. The fixed wait is
    // longer than the 600 ms allowed for the first slide, so a second one would show in the
    // height. The tip timer still runs and would count a second tip.
    settle(800);
    EXPECT_EQ(window->height(), heightAfterFirst);
    EXPECT_EQ(tips, 1);
}

TEST_F(MainRecordConfigViewTest, StateWithoutObjectIsIgnoredAndMissingDurationReadsZero)
{
    // This post carries neither a state nor a duration. The mode button staying enabled shows that
    // it was not taken for the start of a run.
    NotificationCenter::defaultCenter().post(kNotificationRecordUpdateSessionState);
    drainMainQueue();
    EXPECT_TRUE(panel->btnRecordModes()->isEnabled());

    // A text the panel never writes itself, so the zero duration found later must come from this
    // post.
    panel->labelAudioOnlyDuration()->setText(QStringLiteral("x"));
    // Only the state is filled in, and the map travels as the object of the post, not as its
    // separate info argument.
    QVariantMap info;
    info.insert(kRecordSessionInfoStateKey, qint64(kRecordSessionStateRecording));
    NotificationCenter::defaultCenter().post(kNotificationRecordUpdateSessionState, info);
    ASSERT_TRUE(TestSupport::pumpUntil(
        [&] { return panel->labelAudioOnlyDuration()->text() == QStringLiteral("00:00:00"); }));
}

TEST_F(MainRecordConfigViewTest, ContextsShowTheirLayouts)
{
    // The rows pair the mode chosen before with a context: 0 is idle, 1 a screen run and 2 a sound
    // run. The five flags after running are the expected visibility of the start view, recording
    // view, crop view, sound info view and draw button.
    const struct
    {
        const char *name;
        qint64 lastType; // the record mode chosen before
        qint64 context;
        bool running;
        bool start, recording, crop, audioInfo, draw;
    } kCases[] = {
        { "idle screen", 0, 0, false, true, false, true, false, true },
        { "idle sound", 1, 0, false, true, false, false, true, true },
        { "screen run starting", 0, 1, false, false, true, false, false, true },
        { "screen run recording", 0, 1, true, false, true, true, false, true },
        { "sound run", 1, 2, true, false, true, false, true, false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto item = QZMenuItem::NewMenuItem();
        item->setTag(c.lastType);
        panel->actionForSelectRecordMode(item.get());
        EXPECT_EQ(panel->lastSelectedRecordType(), c.lastType);
        // The two screen run rows differ only here. With the same context 1, the crop view stays
        // hidden while no session is recording and appears once there is one.
        if (c.running) {
            auto session = startRun(silentPresset());
            ASSERT_TRUE(session);
            session->recording = true;
        }
        panel->showContextWithType(c.context);
        // Visibility is asked relative to the panel, which counts hidden parents up to the panel
        // but not whether the window itself is on screen.
        EXPECT_EQ(panel->startRecordView()->isVisibleTo(panel), c.start);
        EXPECT_EQ(panel->recordingView()->isVisibleTo(panel), c.recording);
        EXPECT_EQ(panel->cropSelectView()->isVisibleTo(panel), c.crop);
        EXPECT_EQ(panel->audioOnlyRecordingInfoView()->isVisibleTo(panel), c.audioInfo);
        // The draw button is asked for its own hidden flag instead, so a hidden parent does not
        // affect the result.
        EXPECT_EQ(!panel->btnDraw()->isHidden(), c.draw);
        // The run is ended and the idle layout restored before the next row, which would otherwise
        // start with a session left over.
        if (c.running)
            manager->actionForStopRecording();
        panel->showNormalConfigView();
    }
}

TEST_F(MainRecordConfigViewTest, RecordModeMenuOffersTheWebcamOnlyWithACamera)
{
    // The variable belongs to the whole process, so its absence is set up here and restored at the
    // end instead of relying on the tests that ran before.
    qunsetenv("STILLCAST_TEST_CAMERA");
    auto menu = panel->GetRecordActionListMenu();
    ASSERT_EQ(menu->items().size(), 3);
    EXPECT_TRUE(menu->items()[0]->isEnabled());
    EXPECT_TRUE(menu->items()[1]->isEnabled());
    EXPECT_FALSE(menu->items()[2]->isEnabled());
    // without a camera the webcam-only choice opens nothing and keeps the mode
    panel->actionForSelectRecordMode(menu->items()[2].get());
    // Screen is the mode in force before the choice, so finding it again shows that the webcam
    // mode was not stored.
    EXPECT_EQ(AppSettings::CurrentSelectedRecordMode(), kRecordActionTypeScreen);
    EXPECT_FALSE(panel->cameraRecordVeiw());

    qputenv("STILLCAST_TEST_CAMERA", "1");
    // The menu is fetched again after the camera has appeared, and the enabled state is read from
    // this new menu.
    menu = panel->GetRecordActionListMenu();
    EXPECT_TRUE(menu->items()[2]->isEnabled());
    qunsetenv("STILLCAST_TEST_CAMERA");
}

TEST_F(MainRecordConfigViewTest, FixedAndCustomSizesOnTheMainScreen)
{
    const auto main = ToolScreen::mainScreen();
    ASSERT_TRUE(main) << "no X screen: run under scripts/test";
    const double sw = main->frame.width();
    const double sh = main->frame.height();
    // The rectangles in the tables below are worked out for exactly this size, so another screen
    // stops the test here instead of failing row by row.
    ASSERT_EQ(sw, 1920);
    ASSERT_EQ(sh, 1080);

    // Sizes are cut to the screen and then centred: 640x480 starts at (1920 - 640) / 2 = 640 and
    // (1080 - 480) / 2 = 300. A result that fills the screen counts as full screen, even when it
    // came from a larger size; a smaller one is custom.
    const struct
    {
        const char *identifier;
        ScreenRect rect;
        qint64 type;
    } kCases[] = {
        { "0", ScreenRect(0, 0, 1920, 1080), kRecordRegionTypeFullScreen }, // 2560 cut to 1920
        { "1", ScreenRect(0, 0, 1920, 1080), kRecordRegionTypeFullScreen },
        { "2", ScreenRect(320, 180, 1280, 720), kRecordRegionTypeCustom },
        { "5", ScreenRect(640, 300, 640, 480), kRecordRegionTypeCustom },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.identifier);
        // Cleared for each row, so that the count of one below means exactly one post per choice.
        regionPosts.clear();
        auto item = QZMenuItem::NewMenuItem();
        item->setItemIdentifier(QString::fromLatin1(c.identifier));
        panel->actionForChangeScreenCropRegion(item.get());
        const auto stored = AppSettings::GetLastRegionInfo();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->recordRegion(), c.rect);
        EXPECT_EQ(stored->regionType(), c.type);
        // The fixed-area mark tells that the size came from the menu, and it is set for the
        // full-screen results too.
        EXPECT_TRUE(stored->isFixedArea());
        // The type is also kept as a setting of its own and must agree with the one inside the
        // stored region.
        EXPECT_EQ(AppSettings::GetLastRecordRegionType(), c.type);
        ASSERT_EQ(regionPosts.size(), 1u);
        EXPECT_EQ(regionPosts[0].value(kRecordRegionChangeInfoTypeKey).toLongLong(), c.type);
        EXPECT_EQ(regionPosts[0].value(kRecordRegionChangeInfoValueKey).value<ScreenRect>(), c.rect);
        EXPECT_EQ(regionPosts[0].value(kRecordRegionChangeInfoScreenKey).value<X11ScreenPtr>()
                      ->displayId,
            main->displayId);
    }

    // the size menu marks the stored size
    auto menu = panel->GetCropScreenRegionMenu();
    // The last row of the table chose identifier 5, so that size is the stored one. The lookup is
    // asserted first because it gives null for an unknown identifier.
    ASSERT_TRUE(itemWithIdentifier(menu, QStringLiteral("5")));
    EXPECT_TRUE(itemWithIdentifier(menu, QStringLiteral("5"))->isSelected());
    EXPECT_FALSE(itemWithIdentifier(menu, QStringLiteral("1"))->isSelected());

    // a typed size beyond the screen is cut to it; a bad one changes nothing
    const struct
    {
        const char *width;
        const char *height;
        ScreenRect expected;
    } kTyped[] = {
        { "400", "300", ScreenRect(760, 390, 400, 300) },
        { "5000", "5000", ScreenRect(0, 0, 1920, 1080) },
        { "-5", "300", ScreenRect(0, 0, 1920, 1080) },
        { "abc", "300", ScreenRect(0, 0, 1920, 1080) },
    };
    // The rows build on each other. 400x300 is centred at (1920 - 400) / 2 = 760 and (1080 - 300)
    // / 2 = 390, and 5000x5000 is cut to the whole screen. The two bad inputs expect that same
    // full screen because it is what the row before them left stored.
    for (const auto &c : kTyped) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        // Width and height travel as the typed text, so the panel has to parse and check them
        // itself.
        QVariantMap info;
        info.insert(QStringLiteral("width"), QString::fromLatin1(c.width));
        info.insert(QStringLiteral("height"), QString::fromLatin1(c.height));
        // Here the map is the third argument, the info of the post, and the object stays empty.
        NotificationCenter::defaultCenter().post(
            QStringLiteral("notification.customInputSizeValueDidChange"), QVariant(), info);
        drainMainQueue();
        EXPECT_EQ(AppSettings::GetLastRegionInfo()->recordRegion(), c.expected);
    }
}

TEST_F(MainRecordConfigViewTest, SelectionOutsideEveryScreenKeepsTheStoredRegion)
{
    const auto main = ToolScreen::mainScreen();
    ASSERT_TRUE(main) << "no X screen: run under scripts/test";
    // Stores a known custom region first, so the results below cannot stem from an earlier
    // setting.
    panel->updateNewRegion_withScreen_withRegionType_isFixedArea(
        ScreenRect(100, 100, 300, 200), main, kRecordRegionTypeCustom, false);

    // a region partly off its screen is cut to the screen
    panel->ScreenshotService_didChangeSelectedRegion_onScreen(
        nullptr, ScreenRect(1800, 1000, 400, 300), main);
    // The corner stays and only the size is cut: 1920 - 1800 leaves 120 of the width and 1080 -
    // 1000 leaves 80 of the height.
    EXPECT_EQ(AppSettings::GetLastRegionInfo()->recordRegion(), ScreenRect(1800, 1000, 120, 80));
    EXPECT_TRUE(host->has("alpha(1)"));

    // one wholly outside, or on a screen that is gone, is a cancel: the stored region again
    regionPosts.clear();
    panel->ScreenshotService_didChangeSelectedRegion_onScreen(
        nullptr, ScreenRect(5000, 5000, 100, 100), main);
    EXPECT_EQ(AppSettings::GetLastRegionInfo()->recordRegion(), ScreenRect(1800, 1000, 120, 80));
    // A cancel is not silent: the stored region is announced once more, so listeners return to it.
    ASSERT_EQ(regionPosts.size(), 1u);
    // The copy has the main screen's frame and differs only in its id. The rectangle used with it
    // would fit, so it is the unknown id alone that makes this a cancel.
    auto gone = std::make_shared<X11Screen>(*main);
    gone->displayId = 77;
    panel->ScreenshotService_didChangeSelectedRegion_onScreen(
        nullptr, ScreenRect(0, 0, 100, 100), gone);
    EXPECT_EQ(AppSettings::GetLastRegionInfo()->recordRegion(), ScreenRect(1800, 1000, 120, 80));
    EXPECT_EQ(AppSettings::GetLastRegionInfo()->screenDisplayID(), qint64(main->displayId));

    // a dragged region the size of its screen is a full-screen region
    panel->ScreenshotService_didChangeSelectedRegion_onScreen(
        nullptr, ScreenRect(0, 0, main->frame.width(), main->frame.height()), main);
    // The call passes no region type; the panel derives it by comparing the region with the
    // screen's size.
    EXPECT_EQ(AppSettings::GetLastRegionInfo()->regionType(), kRecordRegionTypeFullScreen);

    // full screen again only flashes the frame
    regionPosts.clear();
    // This relies on the step above having left a full-screen region stored. Nothing changes, so
    // nothing is posted.
    panel->changeRecordRegionToFullScreen(main);
    EXPECT_TRUE(regionPosts.empty());
}

TEST_F(MainRecordConfigViewTest, ScheduleCountDownTexts)
{
    // The unit is chosen from the seconds first and the amount is then rounded up. 61 s is just
    // over one minute and reads 2min; 3599 s is still below an hour and reads 60min, not 1h; 90000
    // s is 25 hours and reads 2d. Zero and negative values give an empty text.
    const struct
    {
        qint32 seconds;
        const char *text;
    } kCases[] = {
        { 0, "" },
        { -3, "" },
        { 1, "1s" },
        { 59, "59s" },
        { 60, "1min" },
        { 61, "2min" },
        { 3599, "60min" },
        { 3600, "1h" },
        { 3601, "2h" },
        { 86400, "1d" },
        { 90000, "2d" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(MainRecordConfigView::scheduleCountDownText(c.seconds).toStdString(), c.text);
    }
    // the button is shown: it opens the task list
    EXPECT_TRUE(panel->btnScheduleTask()->isVisibleTo(panel));
    // With no time left the button is unchecked but stays visible. A pending countdown checks it
    // and appends the text in brackets to its title, 61 s again reading 2min.
    panel->updateScheduleTask_countDownLeft(QString(), 0);
    drainMainQueue();
    EXPECT_FALSE(panel->btnScheduleTask()->isChecked());
    panel->updateScheduleTask_countDownLeft(QString(), 61);
    drainMainQueue();
    EXPECT_TRUE(panel->btnScheduleTask()->isChecked());
    EXPECT_TRUE(panel->btnScheduleTask()->title().endsWith(QStringLiteral("(2min)")));
}

TEST_F(MainRecordConfigViewTest, DrawingBoardRequestPassesTheButtonOutsideMiniBarMode)
{
    panel->actionForOpenOrCloseDrawBoard(nullptr);
    // The request reaches the host only from the main queue, so the queue is drained before the
    // host's calls are checked.
    drainMainQueue();
    EXPECT_TRUE(host->has("drawboard(button)"));
    host->miniBarMode = true;
    // In mini bar mode the host gets no button with the request. The two recorded calls differ in
    // text, so the earlier one cannot satisfy this check.
    panel->hotkeyActionForShowOrHiddenDrawboard();
    drainMainQueue();
    EXPECT_TRUE(host->has("drawboard(none)"));
}

TEST_F(MainRecordConfigViewTest, CameraChoiceFollowsTheCamerasThatExist)
{
    // no camera: the button is off and disabled, and nothing switches the webcam on
    qunsetenv("STILLCAST_TEST_CAMERA");
    // Switched on beforehand, so that finding it off afterwards shows the update turned it off for
    // want of a camera.
    AppSettings::SetCameraDeviceRecordEnable(true);
    panel->updateCameraState();
    EXPECT_FALSE(panel->btnCameraDevice()->isEnabled());
    EXPECT_FALSE(AppSettings::CameraDeviceRecordEnable());
    EXPECT_TRUE(AppSettings::GetLastSelectedCameraId().isEmpty());
    auto gone = QZMenuItem::NewMenuItem();
    // An id that no present camera has, as an item from an older menu could still carry. Choosing
    // it must neither enable the webcam nor ask for the camera panel.
    gone->setItemIdentifier(QStringLiteral("/dev/v4l/by-id/gone"));
    panel->actionForCameraDidChange(gone.get());
    EXPECT_FALSE(AppSettings::CameraDeviceRecordEnable());
    EXPECT_FALSE(host->has("cameraPanel"));

    // the test-pattern camera: chosen, it is switched on and the panel asked for
    qputenv("STILLCAST_TEST_CAMERA", "1");
    // Setting the variable alone does not tell the panel anything; this call makes it look for
    // cameras again.
    panel->updateCameraState();
    EXPECT_TRUE(panel->btnCameraDevice()->isEnabled());
    // The state image shows that a camera exists but is switched off. It disappears further down,
    // once the camera has been chosen.
    EXPECT_TRUE(panel->btnCameraDevice()->stateImageView()->isVisibleTo(panel));
    auto camera = QZMenuItem::NewMenuItem();
    camera->setItemIdentifier(TestPatternCamera::kUniqueID);
    panel->actionForCameraDidChange(camera.get());
    EXPECT_TRUE(AppSettings::CameraDeviceRecordEnable());
    // Choosing a camera stores its id along with the switch, and switching it off clears both, so
    // the two settings stay in step.
    EXPECT_EQ(AppSettings::GetLastSelectedCameraId(), TestPatternCamera::kUniqueID);
    EXPECT_TRUE(host->has("cameraPanel"));
    EXPECT_FALSE(panel->btnCameraDevice()->stateImageView()->isVisibleTo(panel));

    // the camera panel's own close switches it off again
    NotificationCenter::defaultCenter().post(kNotificationCameraPanelShouldClose);
    drainMainQueue();
    EXPECT_FALSE(AppSettings::CameraDeviceRecordEnable());
    EXPECT_TRUE(AppSettings::GetLastSelectedCameraId().isEmpty());

    // "NotRecordCamera" also asks the main window to hide the panel
    host->calls.clear();
    // The host's calls were cleared just before, because the earlier choice recorded cameraPanel
    // as well and would satisfy the check below. The webcam is already off at this point, yet the
    // host must still be called.
    auto off = QZMenuItem::NewMenuItem();
    off->setItemIdentifier(QStringLiteral("NotRecordCamera"));
    panel->actionForCameraDidChange(off.get());
    EXPECT_FALSE(AppSettings::CameraDeviceRecordEnable());
    EXPECT_TRUE(host->has("cameraPanel"));
    // Leaves the process without the test camera for the tests that follow.
    qunsetenv("STILLCAST_TEST_CAMERA");
}
