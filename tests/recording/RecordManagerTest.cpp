/*
 * Drives RecordManager through whole runs with the fake windows, sessions and sound devices, and
 * checks the commands it gives and the state it keeps. A test usually stages settings and fields,
 * starts a run with startRun or startRecordWithPresset, sets the session's state by hand and then
 * reads the log. Work that the manager queues shows up after drainMainQueue. A run that is
 * starting or recording blocks the next start, so tests that loop over cases stop the run at the
 * end of each round. The last test uses real sessions instead of fakes.
 */
#include "recording/RecordManager.h"
#include "foundation/AppSettings.h"
#include "foundation/RecordRegionInfo.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "recording/RecordAudioDevices.h"
#include "recording/RecordDefines.h"
#include "recording/RecordPresset.h"
#include "recording/RecordSchedulePresset.h"
#include "recording/RecordSession.h"
#include "recording/RecordSessionControl.h"
#include "recording/RecordWindowsInterface.h"
#include "tests/recording/RecordManagerFakes.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace RecordManagerFakes;

// Adds nothing to the base class; it gives these tests a suite name of their own.
class RecordManagerTest : public RecordManagerFixture
{
};

// Stores one set of settings for each row, starts from them and compares the preset that the
// session received. Mode 0 follows the screen and webcam switches, mode 1 records sound alone, and
// mode 2 records the webcam with a sound choice of its own.
TEST_F(RecordManagerTest, PressetFromTheSettings)
{
    const struct
    {
        const char *name;
        qint64 recordMode;
        bool audio, systemAudio, microphone, screen, camera;
        // Counts in mode 2 alone: 1 gives the microphone, 2 gives both sounds, and the unknown 9
        // gives neither. The rows of modes 0 and 1 carry a 3, which must not change their result.
        int cameraOnlyInput;
        bool expectScreen, expectCamera, expectSystem, expectMicrophone, expectRegion;
    } kCases[] = {
        { "screen with both sounds", 0, true, true, true, true, false, 3, true, false, true, true,
            true },
        { "master sound switch off", 0, false, true, true, true, false, 3, true, false, false,
            false, true },
        { "screen and webcam, microphone only", 0, true, false, true, true, true, 3, true, true,
            false, true, true },
        { "screen switch off", 0, true, true, false, false, true, 3, false, true, true, false,
            false },
        { "sound only keeps the last region", 1, true, true, true, true, true, 3, false, false,
            true, true, true },
        { "webcam only takes its own sound choice", 2, true, true, true, true, false, 1, false,
            true, false, true, true },
        { "webcam only with both", 2, false, false, false, false, false, 2, false, true, true, true,
            false },
        { "webcam only with an unknown choice", 2, true, true, true, false, false, 9, false, true,
            false, false, false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        AppSettings::SetCurrentSelectedRecordMode(c.recordMode);
        AppSettings::SetAudioRecordEnable(c.audio);
        AppSettings::SetSystemAudioRecordEnable(c.systemAudio);
        AppSettings::SetMicrophoneAudioRecordEanble(c.microphone);
        AppSettings::SetRecordScreenEnable(c.screen);
        AppSettings::SetCameraDeviceRecordEnable(c.camera);
        AppSettings::SetCameraRecordOnlySelectAudioInputType(c.cameraOnlyInput);
        AppSettings::SetLastRegionInfo(regionOf(kRecordRegionTypeCustom,
            ScreenRect(10, 20, 300, 200), screenAt(ScreenRect(0, 0, 800, 600))));
        AppSettings::SetLastSelectedCameraId(QStringLiteral("/dev/video3"));
        AppSettings::SetLastSubCameraRelativeLocation(kCameraRelativeLocationTopRight);
        AppSettings::SetLastSubCameraResolution({ 480, 240 });
        // Emptied for each row, so the count of 1 below shows that this very start made one
        // session.
        sessions.clear();

        manager->startRecord();
        ASSERT_EQ(sessions.size(), 1u);
        const auto presset = sessions.back()->presset();
        EXPECT_EQ(presset->isRecordScreen(), c.expectScreen);
        EXPECT_EQ(presset->isRecordCamera(), c.expectCamera);
        EXPECT_EQ(presset->isRecordSystemAudio(), c.expectSystem);
        EXPECT_EQ(presset->isRecordMicrophoneAudio(), c.expectMicrophone);
        // The region follows the screen switch in every mode, not whether the screen is recorded.
        // In "sound only keeps the last region" the switch is on and the preset has a region,
        // although it records no screen.
        EXPECT_EQ(bool(presset->regionInfo()), c.expectRegion);
        EXPECT_EQ(presset->taskType(), kRecordTaskTypeNormal);
        EXPECT_EQ(presset->type(), kRecordActionTypeScreen);
        EXPECT_EQ(presset->outputFileType(), QStringLiteral("mp4"));
        EXPECT_EQ(presset->cameraId(), QStringLiteral("/dev/video3"));
        EXPECT_EQ(presset->cameraRelativeLocation(), kCameraRelativeLocationTopRight);
        EXPECT_EQ(presset->cameraResolution(), (ScreenSize { 480, 240 }));
        // the devices read for the main sound switches, whatever the webcam-only choice says
        const bool mainSystem = c.audio && c.systemAudio;
        const bool mainMicrophone = c.audio && c.microphone;
        EXPECT_EQ(presset->systemAudioDeviceName(),
            mainSystem ? QStringLiteral("System Sound") : QString());
        EXPECT_FLOAT_EQ(presset->systemAudioDeviceVolume(), mainSystem ? 0.4f : 0.0f);
        EXPECT_EQ(presset->microAudioDeviceName(),
            mainMicrophone ? QStringLiteral("USB Mic") : QString());
        EXPECT_FLOAT_EQ(presset->microAudioDeviceVolume(), mainMicrophone ? 0.6f : 0.0f);

        // The fake session is still in its starting state, and a current run in that state would
        // make the next row's start fail.
        manager->actionForStopRecording();
        drainMainQueue();
    }
}

// Starts once with each kind of region and counts the stored history: 0 entries after the
// full-screen run, 1 after the custom area.
TEST_F(RecordManagerTest, CustomAreaEntersTheRegionHistoryFullScreenDoesNot)
{
    AppSettings::SetRecordScreenEnable(true);
    AppSettings::SetAudioRecordEnable(false);
    const struct
    {
        qint64 type;
        size_t history;
    } kCases[] = { { kRecordRegionTypeFullScreen, 0 }, { kRecordRegionTypeCustom, 1 } };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.type);
        // Empties the settings for each row, so the history is counted from nothing. This also
        // drops the two switches, which is why they are set again below.
        QFile::remove(DefaultsStore::standard().filePath());
        DefaultsStore::standard().reload();
        AppSettings::SetRecordScreenEnable(true);
        AppSettings::SetAudioRecordEnable(false);
        AppSettings::SetLastRegionInfo(
            regionOf(c.type, ScreenRect(1, 2, 30, 40), screenAt(ScreenRect(0, 0, 800, 600))));
        manager->startRecord();
        EXPECT_EQ(sessions.back()->presset()->regionInfo()->regionType(), c.type);
        EXPECT_EQ(AppSettings::GetLastCustomRecordRegionHistorys().size(), c.history);
        manager->actionForStopRecording();
        drainMainQueue();
    }
}

// Runs both kinds of preset through the same start. The rates are stored as text and reach the
// preset as numbers: "60" becomes 60 and "5000" becomes 5000.
TEST_F(RecordManagerTest, StartCopiesTheLiveSettingsIntoEveryPresset)
{
    AppSettings::SetMouseRecordEnable(false);
    AppSettings::SetSelectedFrameRate(QStringLiteral("60"));
    AppSettings::SetSelectedBitRate(QStringLiteral("5000"));
    for (const bool schedule : { false, true }) {
        SCOPED_TRACE(schedule);
        std::shared_ptr<RecordPresset> presset
            = schedule ? RecordSchedulePresset::init() : RecordPresset::init();
        presset->setIsRecordSystemAudio(false);
        presset->setIsRecordMicrophoneAudio(false);
        startRun(presset);
        EXPECT_FALSE(presset->isRecordMouse());
        EXPECT_EQ(presset->frameRate(), 60);
        EXPECT_EQ(presset->bitRate(), 5000);
        manager->actionForStopRecording();
        drainMainQueue();
    }
}

// Compares the complete log, not a selection, so a step that is missing, added or moved makes the
// test fail. The first list holds what happens during the start itself, the second what the start
// has queued for later.
TEST_F(RecordManagerTest, ScheduledCustomAreaStartRunsItsStepsInOrder)
{
    const auto screen = screenAt(ScreenRect(0, 0, 1920, 1080));
    // An inactive application is what brings "app.activate" into the expected list.
    provider->applicationActive = false;
    // The frame is 5 points larger than the area of 640 by 360 on each side: 100 - 5 = 95, 200 - 5
    // = 195, 640 + 10 = 650 and 360 + 10 = 370. The webcam panel stands 5 points inside this
    // frame, so at 95 + 5 and 195 + 5.
    provider->regionWindow->windowFrame = ScreenRect(95, 195, 650, 370);
    AppSettings::SetLastSubCameraResolution({ 320, 160 });
    AppSettings::SetLastSubCameraRelativeLocation(kCameraRelativeLocationBottomLeft);
    // the frame exists from an earlier placement
    manager->updateRegionType_region_screen(kRecordRegionTypeCustom, ScreenRect(), screen);
    provider->regionWindow->visible = false;
    // Drops the entry of the placement above, which belongs to the preparation and not to the
    // start.
    log.calls.clear();

    auto presset = RecordSchedulePresset::init();
    presset->setIsRecordSystemAudio(false);
    presset->setIsRecordMicrophoneAudio(false);
    presset->setIsRecordCamera(true);
    presset->setCameraId(QStringLiteral("cam-1"));
    presset->setRegionInfo(
        regionOf(kRecordRegionTypeCustom, ScreenRect(100, 200, 640, 360), screen));

    ASSERT_TRUE(manager->startRecordWithPresset(presset));
    // The webcam panel is attached to the frame and detached again before the frame changes to its
    // recording look. It is attached anew once the session reports that it has started, which
    // StartedStateAttachesTheWebcamToTheFrame checks.
    const std::vector<std::string> expected = {
        "region.mouseMonitor(0)",
        "app.activate",
        "session.create",
        "region.place(2)",
        "camera.make(1)",
        "camera.title",
        "camera.setFrame",
        "camera.setFrame",
        "region.attachCamera",
        "camera.orderFront",
        "camera.start",
        "region.detachCamera",
        "region.recording(1)",
        "post.willStartRecord",
        "session.start",
        "session.manager",
        "click.start",
    };
    EXPECT_EQ(log.calls, expected);

    // the camera panel: the picture size at the bottom left of the frame, inside its margin
    EXPECT_EQ(provider->cameraPanel->panelFrame, ScreenRect(100, 200, 320, 160));
    EXPECT_EQ(provider->cameraPanel->title, QStringLiteral("Name of cam-1"));
    EXPECT_EQ(provider->cameraPanel->capturedId, QStringLiteral("cam-1"));
    ASSERT_EQ(willStartObjects.size(), 1u);
    // Compares the pointers: observers get the caller's own preset, not a copy of it.
    EXPECT_EQ(willStartObjects[0], presset);
    EXPECT_EQ(manager->recordingPresset(), presset);
    EXPECT_EQ(manager->recordActionType(), kRecordActionTypeScreen);
    EXPECT_EQ(sessions.back()->manager, manager.get());
    ASSERT_EQ(manager->recordSessions().size(), 1u);

    // then, on the main queue: the mini panel's buttons, its place and its showing
    log.calls.clear();
    // None of the mini panel's commands appears in the first list, because they wait on the main
    // queue until here. The panel is placed before it is shown.
    drainMainQueue();
    const std::vector<std::string> queued = {
        "mini.drawboard(1)",
        "mini.screenshot(1)",
        "mini.setFrame",
        "mini.reset",
        "mini.target",
        "mini.show",
    };
    EXPECT_EQ(log.calls, queued);
    EXPECT_EQ(provider->miniPanel->level, 105);
    EXPECT_EQ(provider->miniPanel->target, manager.get());
}

// Three kinds of run, each with a plain and a scheduled preset. The draw board button, the panel
// itself and the click monitoring belong to runs that record the screen; the screenshot button is
// also on for a run with just the webcam, and off for sound alone.
TEST_F(RecordManagerTest, RunKindDecidesTheMiniPanelAndClickMonitoring)
{
    const auto screen = screenAt(ScreenRect(0, 0, 1920, 1080));
    const struct
    {
        const char *name;
        bool screen, camera;
        bool drawboard, screenshot, shown, clicks;
        qint64 scheduledActionType;
    } kCases[] = {
        { "screen", true, false, true, true, true, true, kRecordActionTypeScreen },
        { "webcam only", false, true, false, true, false, false, kRecordActionTypeCamera },
        { "sound only", false, false, false, false, false, false, kRecordActionTypeAudio },
    };
    // Loads the region window beforehand. Without it, a missing "region.recording(1)" would prove
    // nothing for the runs that record no screen.
    manager->updateRegionType_region_screen(kRecordRegionTypeCustom, ScreenRect(), screen);
    for (const bool schedule : { false, true }) {
        for (const auto &c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (schedule ? " scheduled" : ""));
            log.calls.clear();
            std::shared_ptr<RecordPresset> presset
                = schedule ? RecordSchedulePresset::init() : RecordPresset::init();
            presset->setIsRecordSystemAudio(false);
            presset->setIsRecordMicrophoneAudio(false);
            presset->setIsRecordScreen(c.screen);
            presset->setIsRecordCamera(c.camera);
            // even a run that records no screen may carry the last region
            presset->setRegionInfo(
                regionOf(kRecordRegionTypeCustom, ScreenRect(10, 10, 300, 300), screen));
            startRun(presset);
            // The entry includes the value, so the manager has to switch the button off
            // explicitly; leaving out the call would fail as well.
            EXPECT_TRUE(log.has(flag("mini.drawboard", c.drawboard)));
            EXPECT_TRUE(log.has(flag("mini.screenshot", c.screenshot)));
            EXPECT_EQ(log.has("mini.show"), c.shown);
            EXPECT_EQ(log.has("click.start"), c.clicks);
            // an area that is not recorded is not framed
            EXPECT_EQ(log.has("region.recording(1)"), c.screen);
            // A scheduled start derives the action type from what its preset records. A plain
            // start leaves the manager's type alone, so it stays at the screen even for a webcam
            // or sound run.
            EXPECT_EQ(manager->recordActionType(),
                schedule ? c.scheduledActionType : kRecordActionTypeScreen);
            manager->actionForStopRecording();
            drainMainQueue();
        }
    }
}

// Areas are relative to their screen, while the panel's origin is in the coordinates of the whole
// desktop. For the last row that gives x = 1920 + 10 + 400 - 200 + 16 = 2146 and y = 500 - 40 =
// 460, with the fake panel's 200 by 40.
TEST_F(RecordManagerTest, MiniPanelPlacement)
{
    const auto right = screenAt(ScreenRect(1920, 0, 1280, 1024));
    const auto left = screenAt(ScreenRect(0, 0, 1920, 1080));
    const struct
    {
        const char *name;
        qint64 type;
        X11ScreenPtr screen;
        ScreenRect area;
        ScreenPoint origin;
    } kCases[] = {
        // at the right edge of the run's screen, 60 points above its bottom
        { "full screen", kRecordRegionTypeFullScreen, right, ScreenRect(0, 0, 1280, 1024),
            { 1920 + 1280 - 200, 60 } },
        // under the area, its right edge 16 points right of the area's
        { "custom area", kRecordRegionTypeCustom, left, ScreenRect(100, 200, 640, 360),
            { 100 + 640 - 200 + 16, 200 - 40 } },
        { "custom area on the right screen", kRecordRegionTypeCustom, right,
            ScreenRect(10, 500, 400, 300), { 1920 + 10 + 400 - 200 + 16, 500 - 40 } },
    };
    manager->updateRegionType_region_screen(kRecordRegionTypeCustom, ScreenRect(), left);
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Set by hand, because the fake window does not keep the screen it is placed on and would
        // go on answering with the one of the row before.
        provider->regionWindow->screen = c.screen;
        provider->regionWindow->placedRegion = c.area;
        auto presset = silentPresset();
        presset->setRegionInfo(regionOf(c.type, c.area, c.screen));
        startRun(presset);
        EXPECT_EQ(provider->miniPanel->panelFrame.origin, c.origin);
        EXPECT_TRUE(provider->miniPanel->visible);
        manager->actionForStopRecording();
        drainMainQueue();
    }
}

// Either of the two settings is enough to keep the panel hidden; it is shown when both are off.
TEST_F(RecordManagerTest, MiniPanelStaysHiddenWhenTheSettingsSaySo)
{
    const struct
    {
        bool whenRecording, thisTime;
        bool shown;
    } kCases[] = { { false, false, true }, { true, false, false }, { false, true, false } };
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.whenRecording << c.thisTime);
        AppSettings::SetFloatingWindowHiddenWhenRecordingEnable(c.whenRecording);
        AppSettings::SetFloatingWindowHiddenThisTimeEnable(c.thisTime);
        startRun(silentPresset());
        EXPECT_EQ(provider->miniPanel->visible, c.shown);
        manager->actionForStopRecording();
        drainMainQueue();
    }
}

// The preset's rectangle is empty on purpose: the full-screen window has to take its frame from
// the region's screen. The region frame is placed first, so that there is a visible frame to hide.
TEST_F(RecordManagerTest, FullScreenRunCoversItsScreenAndHidesTheRegionFrame)
{
    const auto screen = screenAt(ScreenRect(1920, 0, 1280, 1024));
    manager->updateRegionType_region_screen(kRecordRegionTypeCustom, ScreenRect(), screen);
    auto presset = silentPresset();
    presset->setRegionInfo(regionOf(kRecordRegionTypeFullScreen, ScreenRect(), screen));
    log.calls.clear();
    startRun(presset);
    EXPECT_EQ(provider->fullScreen->windowFrame, screen->frame);
    EXPECT_TRUE(log.has("region.orderOut"));
    EXPECT_FALSE(provider->regionWindow->visible);
}

TEST_F(RecordManagerTest, CustomAreaFrameFollowsTheShowAreaSetting)
{
    const auto screen = screenAt(ScreenRect(0, 0, 1920, 1080));
    for (const bool show : { true, false }) {
        SCOPED_TRACE(show);
        AppSettings::SetShowRecordAreaWhenRecordingEnable(show);
        // Placing makes the fake frame visible, so this has to come before the line that sets the
        // opposite of the expected result.
        manager->updateRegionType_region_screen(kRecordRegionTypeCustom, ScreenRect(), screen);
        provider->regionWindow->visible = !show; // to be changed either way
        auto presset = silentPresset();
        presset->setRegionInfo(regionOf(kRecordRegionTypeCustom, ScreenRect(5, 5, 50, 50), screen));
        startRun(presset);
        EXPECT_EQ(provider->regionWindow->visible, show);
        manager->actionForStopRecording();
        drainMainQueue();
    }
}

// One missing device is enough to refuse the start, even if the other source of the run is there.
// The refusal comes before a session is made and before the start is announced, and the preset is
// left in the stopped state.
TEST_F(RecordManagerTest, MissingSoundDeviceStopsTheRunBeforeAnyRecorderStarts)
{
    const struct
    {
        const char *name;
        bool system, microphone, driverPresent, microphonePresent;
    } kCases[] = {
        { "no system sound device", true, false, false, true },
        { "no system sound device, both sources", true, true, false, true },
        { "no microphone", false, true, true, false },
        { "no microphone, both sources", true, true, true, false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        audio->driverPresent = c.driverPresent;
        audio->microphonePresent = c.microphonePresent;
        log.calls.clear();
        // Emptied for each row, so that the size of 1 below counts the post of this refusal alone.
        statePosts.clear();
        auto presset = RecordPresset::init();
        presset->setIsRecordSystemAudio(c.system);
        presset->setIsRecordMicrophoneAudio(c.microphone);

        EXPECT_FALSE(manager->startRecordWithPresset(presset));
        EXPECT_FALSE(log.has("session.create"));
        EXPECT_FALSE(log.has("post.willStartRecord"));
        EXPECT_EQ(manager->recordingPresset(), nullptr);
        EXPECT_EQ(presset->state(), kRecordSessionStateStopped);
        // the stopped state goes out, so that whoever waits for the run tidies up
        ASSERT_EQ(statePosts.size(), 1u);
        EXPECT_EQ(statePosts[0].value(kRecordSessionInfoStateKey).toLongLong(),
            kRecordSessionStateStopped);
        EXPECT_EQ(statePosts[0].value(kRecordSessionInfoRecordingDurationKey).toString(),
            QStringLiteral("00:00:00"));
    }

    // with the devices back, the same preset starts
    audio->driverPresent = audio->microphonePresent = true;
    auto presset = RecordPresset::init();
    EXPECT_TRUE(manager->startRecordWithPresset(presset));
    // The list was not emptied in between, so this 1 also shows that the four refused starts made
    // no session.
    EXPECT_EQ(sessions.size(), 1u);
}

// The manager must not lose a run that is under way. A run counts as current while it is starting,
// started, recording or paused; one that has stopped or completed by itself is replaced by the
// next start.
TEST_F(RecordManagerTest, SecondStartWhileARunIsCurrentIsRefused)
{
    const struct
    {
        const char *name;
        qint64 firstState;
        bool firstRecording;
        bool refused;
    } kCases[] = {
        { "starting", kRecordSessionStateStarting, false, true },
        { "started", kRecordSessionStateStarted, true, true },
        { "recording", kRecordSessionStateRecording, true, true },
        { "paused", kRecordSessionStatePaused, true, true },
        { "stopped by itself", kRecordSessionStateStopped, false, false },
        { "scheduled task completed", kRecordSessionStateCompleted, false, false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        sessions.clear();
        willStartObjects.clear();
        const auto first = startRun(silentPresset());
        // Set after the start, because the fake session has put the preset into its starting state
        // there. The row "starting" has recording false and is still refused, so the recording
        // flag alone cannot decide.
        first->presset()->setState(c.firstState);
        first->recording = c.firstRecording;

        const auto second = silentPresset();
        EXPECT_EQ(manager->startRecordWithPresset(second), !c.refused);
        // 1 means that just the first run's session exists; 2 means that the second start made its
        // own.
        EXPECT_EQ(sessions.size(), c.refused ? 1u : 2u);
        EXPECT_EQ(willStartObjects.size(), c.refused ? 1u : 2u);
        EXPECT_EQ(manager->recordingPresset(), c.refused ? first->presset() : second);
        // the first run goes on untouched
        EXPECT_FALSE(log.has("session.stop(1)"));

        manager->actionForStopRecording();
        drainMainQueue();
        // The stop of this round has logged "session.stop(1)" itself. Without clearing, the next
        // row's check that nothing was stopped would fail.
        log.calls.clear();
    }
}

// The session's answer goes back to the caller as the result of the start, but the session was
// added to the list all the same and is not taken out again.
TEST_F(RecordManagerTest, SessionThatDoesNotStartIsAnsweredButStaysListed)
{
    nextStartAnswer = false;
    EXPECT_FALSE(manager->startRecordWithPresset(silentPresset()));
    EXPECT_EQ(manager->recordSessions().size(), 1u);
}

// One action serves both directions: it pauses a session that runs and resumes one that is paused.
// The session gets its command first, then the frame's border, then the mini panel.
TEST_F(RecordManagerTest, PauseAndResumeAreForwardedWhileRecording)
{
    const auto session = startRun(silentPresset());

    // not writing yet: nothing to pause
    log.calls.clear();
    manager->actionForPauseOrResumeRecording();
    EXPECT_TRUE(log.calls.empty());

    session->recording = true;
    manager->actionForPauseOrResumeRecording();
    // No region window has been loaded yet, so the border's command has to be missing here
    // although it is among the wanted ones.
    EXPECT_EQ(log.only({ "session.pause", "region.animation(0)", "mini.paused(1)" }),
        (std::vector<std::string> { "session.pause", "mini.paused(1)" }));

    // Loads the region window. From here on, pausing and resuming have a border to stop and start.
    manager->updateRegionType_region_screen(kRecordRegionTypeCustom, ScreenRect(), nullptr);
    log.calls.clear();
    manager->actionForPauseOrResumeRecording();
    EXPECT_EQ(log.calls,
        (std::vector<std::string> { "session.resume", "region.animation(1)", "mini.paused(0)" }));
    manager->actionForPauseOrResumeRecording();
    EXPECT_EQ(log.calls.back(), "mini.paused(1)");
    EXPECT_TRUE(session->paused);
}

// Stopping takes the run out of the manager in all five cases, but the session itself gets a stop
// just when it has something to end. The draw board and the mini panel are tidied up either way.
TEST_F(RecordManagerTest, StopStopsARunningSessionAndDropsIt)
{
    const struct
    {
        const char *name;
        qint64 state;
        bool recording;
        bool stopped;
    } kCases[] = {
        // a run still starting has recorders to stop too
        { "still starting", kRecordSessionStateStarting, false, true },
        { "recording", kRecordSessionStateRecording, true, true },
        { "paused", kRecordSessionStatePaused, true, true },
        // a finished run is not stopped again
        { "completed", kRecordSessionStateCompleted, false, false },
        { "stopped", kRecordSessionStateStopped, false, false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const auto session = startRun(silentPresset());
        session->presset()->setState(c.state);
        session->recording = c.recording;
        // Any type but the screen will do: the check below is about the stop putting the type
        // back.
        manager->setRecordActionType(kRecordActionTypeCamera);
        log.calls.clear();

        manager->actionForStopRecording();
        // The 1 in the entry is the flag for a stop by hand. A scheduled task that will repeat
        // logs "session.stop(0)" instead, as ScheduledStop shows.
        EXPECT_EQ(log.has("session.stop(1)"), c.stopped);
        EXPECT_TRUE(log.has("drawboard.close"));
        EXPECT_TRUE(log.has("mini.reset"));
        EXPECT_EQ(manager->recordingPresset(), nullptr);
        EXPECT_FALSE(manager->isRecording());
        EXPECT_EQ(manager->recordActionType(), kRecordActionTypeScreen);
        drainMainQueue();
    }
    // none of them said it had finished its files: all stay listed
    EXPECT_EQ(manager->recordSessions().size(), std::size(kCases));
}

// A session leaves the list when two things hold: it has finished its files, and it is no longer
// the current run. The test meets the two in either order and then lets a new start replace a run
// that ended by itself.
TEST_F(RecordManagerTest, FinishedSessionsAreLetGoOnceNoLongerCurrent)
{
    using List = std::vector<std::shared_ptr<RecordSessionControl>>;
    const auto listed = [this] { return manager->recordSessions(); };

    // stopped while its files are still being finished: it stays until it has finished
    const auto first = startRun(silentPresset());
    first->recording = true;
    manager->actionForStopRecording();
    drainMainQueue();
    EXPECT_EQ(listed(), (List { first }));
    first->finished = true;
    // Setting the flag on the fake tells the manager nothing, so the test asks for the clean-up
    // itself.
    manager->releaseFinishedSessions();
    EXPECT_TRUE(listed().empty());

    // finished before the stop: the stop lets it go
    const auto second = startRun(silentPresset());
    second->finished = true;
    EXPECT_EQ(listed(), (List { second })) << "the current session stays";
    manager->actionForStopRecording();
    drainMainQueue();
    EXPECT_TRUE(listed().empty());

    // a run that ended by itself stays current until the next start replaces it
    const auto third = startRun(silentPresset());
    third->presset()->setState(kRecordSessionStateStopped);
    third->finished = true;
    manager->releaseFinishedSessions();
    EXPECT_EQ(listed(), (List { third }));
    // The start makes the third session the earlier one, and as it has finished already, it is
    // dropped at the same time.
    const auto fourth = startRun(silentPresset());
    EXPECT_EQ(listed(), (List { fourth }));
    manager->actionForStopRecording();
    drainMainQueue();
}

TEST_F(RecordManagerTest, StopWithoutARunStillClosesAndResets)
{
    // Loads the mini panel so that there is one to reset; loading it leaves no entry in the log.
    manager->recordingMiniPanel();
    manager->setRecordActionType(kRecordActionTypeAudio);
    manager->actionForStopRecording();
    // The full list has no "session.stop", so without a run no session command is given.
    EXPECT_EQ(log.calls, (std::vector<std::string> { "drawboard.close", "mini.reset" }));
    EXPECT_EQ(manager->recordActionType(), kRecordActionTypeScreen);
}

// The argument tells whether the task will record again. With true the session is stopped but
// stays current for the next recording; with false the whole run ends as if stopped by hand.
TEST_F(RecordManagerTest, ScheduledStop)
{
    auto presset = RecordSchedulePresset::init();
    presset->setIsRecordSystemAudio(false);
    presset->setIsRecordMicrophoneAudio(false);
    presset->setIsRepeatEnable(true);

    // a repeating task ends this recording and keeps its session for the next one
    auto session = startRun(presset);
    // The fake starts with recording false, so the test sets it to play a session that is already
    // writing.
    session->recording = true;
    log.calls.clear();
    manager->actionForScheduleTaskStopRecording(true);
    EXPECT_EQ(log.calls, (std::vector<std::string> { "session.stop(0)" }));
    EXPECT_EQ(manager->recordingPresset(), presset);

    // the last recording ends the run like a stop by hand
    session->recording = true;
    // The first stop has put the fake into its stopped state, and a stopped run is not stopped
    // again. Flag and state are both set back to play the task's next recording.
    presset->setState(kRecordSessionStateRecording);
    log.calls.clear();
    manager->actionForScheduleTaskStopRecording(false);
    EXPECT_TRUE(log.has("session.stop(1)"));
    EXPECT_TRUE(log.has("drawboard.close"));
    EXPECT_EQ(manager->recordingPresset(), nullptr);
}

// Plays the end of a run for both final states, with everything switched on beforehand: the
// full-screen window visible, the border animating, the webcam panel open, the one-time hiding set
// and the action type changed. That way each check below sees a real change.
TEST_F(RecordManagerTest, EndOfRunTidiesTheWindows)
{
    const auto screen = screenAt(ScreenRect(0, 0, 1920, 1080));
    manager->updateRegionType_region_screen(kRecordRegionTypeCustom, ScreenRect(), screen);
    manager->fullScreenWindow();
    for (const qint64 endState : { kRecordSessionStateStopped, kRecordSessionStateCompleted }) {
        SCOPED_TRACE(endState);
        // The end of the run closes the webcam panel, so the second round has to open one again.
        if (!manager->cameraPanel())
            manager->showCameraPanel_withType(true, 1);
        auto presset = silentPresset();
        presset->setIsRecordCamera(true);
        presset->setRegionInfo(
            regionOf(kRecordRegionTypeCustom, ScreenRect(5, 5, 500, 500), screen));
        auto session = startRun(presset);
        provider->fullScreen->visible = true;
        provider->regionWindow->animating = true;
        AppSettings::SetFloatingWindowHiddenThisTimeEnable(true);
        manager->setRecordActionType(kRecordActionTypeCamera);
        // The preset has to be in its final state before the post goes out. A stop that does not
        // match the current run's own state is ignored, as
        // LateEndOfAReplacedRunLeavesTheNewRunAlone shows.
        session->presset()->setState(endState);
        log.calls.clear();

        // posted from the session's own queue
        std::thread poster([this, endState] { postState(endState); });
        // Joining first makes sure the post has been made; draining then runs the window work on
        // this thread.
        poster.join();
        drainMainQueue();

        EXPECT_TRUE(log.has("click.stop"));
        EXPECT_TRUE(log.has("mini.hide"));
        EXPECT_TRUE(log.has("mini.noTarget"));
        // closed for the end of the run, not as the user's close of the panel
        EXPECT_TRUE(log.has("camera.quietClose"));
        EXPECT_FALSE(log.has("post.panelShouldClose"));
        EXPECT_EQ(manager->cameraPanel(), nullptr);
        EXPECT_TRUE(log.has("region.mouseMonitor(1)"));
        // Hiding the mini panel "this time" holds for one run, so the end of the run switches it
        // off.
        EXPECT_FALSE(AppSettings::GetFloatingWindowHiddenThisTimeEnable());
        EXPECT_EQ(manager->recordActionType(), kRecordActionTypeScreen);
        EXPECT_FALSE(provider->regionWindow->animating);
        EXPECT_FALSE(provider->regionWindow->recording);
        EXPECT_FALSE(provider->regionWindow->visible);
        EXPECT_DOUBLE_EQ(provider->regionWindow->alpha, 0);
        EXPECT_FALSE(provider->fullScreen->visible);

        manager->actionForStopRecording();
        drainMainQueue();
    }
}

// A state post carries a state and a duration but nothing that names its run. The second run is
// still starting when the stopped state arrives, so the post cannot be its own and the windows
// must stay as they are.
TEST_F(RecordManagerTest, LateEndOfAReplacedRunLeavesTheNewRunAlone)
{
    const auto first = startRun(silentPresset());
    manager->actionForStopRecording();
    const auto second = startRun(silentPresset());
    log.calls.clear();
    postState(kRecordSessionStateStopped); // the first run's stop, arriving late
    drainMainQueue();
    EXPECT_FALSE(log.has("click.stop"));
    EXPECT_FALSE(log.has("mini.hide"));
    EXPECT_EQ(manager->recordingPresset(), second->presset());
}

// The border starts to move when the session reports that it has started, and just for a custom
// area whose frame can be seen: a hidden frame or one with alpha 0 is left still. For a
// full-screen region the frame is taken away instead.
TEST_F(RecordManagerTest, StartedStateStartsTheBorderOfACustomArea)
{
    const auto screen = screenAt(ScreenRect(0, 0, 1920, 1080));
    const struct
    {
        const char *name;
        qint64 type;
        bool visible;
        double alpha;
        bool animating, hidden;
    } kCases[] = {
        { "custom area in sight", kRecordRegionTypeCustom, true, 1, true, false },
        { "custom area kept out of sight", kRecordRegionTypeCustom, false, 1, false, false },
        { "custom area transparent", kRecordRegionTypeCustom, true, 0, false, false },
        { "full screen hides the frame", kRecordRegionTypeFullScreen, true, 1, false, true },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        manager->updateRegionType_region_screen(kRecordRegionTypeCustom, ScreenRect(), screen);
        auto presset = silentPresset();
        presset->setRegionInfo(regionOf(c.type, ScreenRect(5, 5, 50, 50), screen));
        startRun(presset);
        // These fields are set after startRun, because the start places the frame and decides its
        // visibility itself. Setting them earlier would lose the row's situation.
        provider->regionWindow->visible = c.visible;
        provider->regionWindow->alpha = c.alpha;
        provider->regionWindow->animating = false;
        log.calls.clear();
        postState(kRecordSessionStateStarted);
        drainMainQueue();
        EXPECT_EQ(provider->regionWindow->animating, c.animating);
        EXPECT_EQ(log.has("region.orderOut"), c.hidden);
        manager->actionForStopRecording();
        drainMainQueue();
    }
}

// Follows the webcam panel through a start: it is open beforehand, is off the frame once the start
// is done, and hangs on the frame again after the started state.
TEST_F(RecordManagerTest, StartedStateAttachesTheWebcamToTheFrame)
{
    const auto screen = screenAt(ScreenRect(0, 0, 1920, 1080));
    manager->updateRegionType_region_screen(kRecordRegionTypeCustom, ScreenRect(), screen);
    manager->showCameraPanel_withType(true, 1);
    auto presset = silentPresset();
    presset->setIsRecordCamera(true);
    presset->setRegionInfo(regionOf(kRecordRegionTypeCustom, ScreenRect(5, 5, 500, 500), screen));
    startRun(presset);
    // detached while the frame switched to its recording look
    EXPECT_EQ(provider->regionWindow->child, nullptr);
    postState(kRecordSessionStateStarted);
    drainMainQueue();
    EXPECT_EQ(provider->regionWindow->child, manager->cameraPanel());
}

// Sends the state as user info and leaves the object empty. The manager reads the object, so
// nothing may happen; sent as the object in EndOfRunTidiesTheWindows, the same state leads to
// "click.stop".
TEST_F(RecordManagerTest, StatePostReadsItsObjectNotItsUserInfo)
{
    startRun(silentPresset());
    manager->actionForStopRecording();
    drainMainQueue();
    log.calls.clear();
    QVariantMap info;
    info.insert(kRecordSessionInfoStateKey, qint64(kRecordSessionStateStopped));
    NotificationCenter::defaultCenter().post(kNotificationRecordUpdateSessionState, {}, info);
    drainMainQueue();
    EXPECT_FALSE(log.has("click.stop"));
}

// In a run that records just the webcam, closing the panel takes away the whole picture, so the
// run ends, scheduled or not. With the screen recorded as well, the run goes on without the panel.
TEST_F(RecordManagerTest, ClosingTheWebcamPanelStopsOnlyACameraOnlyRun)
{
    const struct
    {
        const char *name;
        bool schedule, screen;
        bool stopped;
    } kCases[] = {
        { "camera-only run", false, false, true },
        { "scheduled camera-only run", true, false, true },
        { "screen run with the webcam", false, true, false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<RecordPresset> presset
            = c.schedule ? RecordSchedulePresset::init() : RecordPresset::init();
        presset->setIsRecordSystemAudio(false);
        presset->setIsRecordMicrophoneAudio(false);
        presset->setIsRecordScreen(c.screen);
        presset->setIsRecordCamera(true);
        auto session = startRun(presset);
        session->recording = true;
        log.calls.clear();
        NotificationCenter::defaultCenter().post(kNotificationCameraPanelShouldClose);
        drainMainQueue();
        EXPECT_EQ(log.has("session.stop(1)"), c.stopped);
        EXPECT_EQ(manager->recordingPresset() == nullptr, c.stopped);
        // Ends the screen run, which is still current here. For the other two rows there is no run
        // left, and a stop without a run gives no session command.
        manager->actionForStopRecording();
        drainMainQueue();
    }
}

// The chosen size of 640 by 320 covers 204800. An area of 300 by 600 covers 180000, which is less,
// so the panel takes the area's size. An area of 500 by 500 covers 250000, so the panel keeps 640
// by 320 although it is wider than the area.
TEST_F(RecordManagerTest, EmbeddedWebcamPanelIsNoLargerThanTheArea)
{
    const auto screen = screenAt(ScreenRect(0, 0, 1920, 1080));
    const struct
    {
        ScreenRect area;
        ScreenSize expected;
    } kCases[] = {
        // areas are compared, not sides
        { ScreenRect(0, 0, 300, 600), { 300, 600 } },
        { ScreenRect(0, 0, 500, 500), { 640, 320 } },
    };
    AppSettings::SetLastSubCameraResolution({ 640, 320 });
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.area.width());
        AppSettings::SetLastRegionInfo(regionOf(kRecordRegionTypeFullScreen, c.area, screen));
        // the stored region decodes without its screen here; the preset path keeps it
        auto presset = RecordSchedulePresset::init();
        presset->setIsRecordSystemAudio(false);
        presset->setIsRecordMicrophoneAudio(false);
        presset->setIsRecordCamera(true);
        presset->setCameraId(QStringLiteral("cam"));
        presset->setRegionInfo(regionOf(kRecordRegionTypeFullScreen, c.area, screen));
        startRun(presset);
        ASSERT_TRUE(manager->cameraPanel());
        EXPECT_EQ(provider->cameraPanel->panelFrame.size, c.expected);
        manager->actionForStopRecording();
        // Stopping does not post the end of the run here, so the panel is closed by hand; the next
        // row then gets a new one, sized for its own area.
        manager->closeCameraPanel();
        drainMainQueue();
    }
}

// Positions a panel of 100 by 100 in a frame with a margin of 5. The y axis points up: the top row
// gives y = 200 + 400 - 100 - 5 = 495 and the bottom row 205. Centred, both coordinates come to
// 350.
TEST_F(RecordManagerTest, WebcamPanelPlacementInAFrame)
{
    const ScreenRect frame(100, 200, 600, 400);
    const struct
    {
        qint64 location;
        ScreenPoint origin;
    } kCases[] = {
        { kCameraRelativeLocationCenter, { 100 + 250, 200 + 150 } },
        { kCameraRelativeLocationTopLeft, { 105, 200 + 400 - 100 - 5 } },
        { kCameraRelativeLocationTopRight, { 100 + 600 - 100 - 5, 200 + 400 - 100 - 5 } },
        { kCameraRelativeLocationBottomLeft, { 105, 205 } },
        { kCameraRelativeLocationBottomRight, { 100 + 600 - 100 - 5, 205 } },
        { 9, { 1, 2 } },
    };
    FakeCameraPanel panel(log);
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.location);
        // Put back for each row, so that the unknown location 9 can show that the panel stays at
        // (1, 2) instead of keeping the place of the row before.
        panel.panelFrame = ScreenRect(1, 2, 100, 100);
        manager->updateEmbedCameranPanel_relativeFrame_withRelativeLocation(
            &panel, frame, c.location);
        EXPECT_EQ(panel.panelFrame.origin, c.origin);
        EXPECT_EQ(panel.panelFrame.size, (ScreenSize { 100, 100 }));
    }
}

// Showing a panel that is already open brings it to the front and reuses it. While the camera
// runs, the capture is not started a second time.
TEST_F(RecordManagerTest, ShowingTheWebcamPanelTwiceKeepsOnePanelAndOneCamera)
{
    manager->showCameraPanel_withType_withCameraId(true, 0, QStringLiteral("cam"));
    const auto *first = manager->cameraPanel();
    // The fake does not notice that the capture was started, so the test reports the running
    // camera itself.
    provider->cameraRunning = true;
    log.calls.clear();
    manager->showCameraPanel_withType_withCameraId(true, 0, QStringLiteral("cam"));
    EXPECT_EQ(manager->cameraPanel(), first);
    EXPECT_FALSE(log.has("camera.make(0)"));
    EXPECT_FALSE(log.has("camera.start"));
    EXPECT_TRUE(log.has("camera.orderFront"));

    // switched off by the user: the panel's own close, which tells the main window
    manager->showCameraPanel_withType(false, 0);
    EXPECT_TRUE(log.has("camera.userClose"));
    EXPECT_TRUE(log.has("post.panelShouldClose"));
    EXPECT_EQ(manager->cameraPanel(), nullptr);
}

// Hiding and showing act on an existing frame and do not load one. Hiding switches the mouse
// monitoring off, lets go of the webcam panel and sets alpha to 0; showing brings the frame back
// with alpha 1.
TEST_F(RecordManagerTest, RegionFrameVisibility)
{
    // nothing before the frame exists
    manager->showOrHiddenRegionAreaWindow(true);
    EXPECT_TRUE(log.calls.empty());

    manager->updateRegionType_region_screen(kRecordRegionTypeCustom, ScreenRect(), nullptr);
    manager->showCameraPanel_withType(true, 1);
    // Attached by hand, so that hiding has a panel to let go of.
    provider->regionWindow->addChildCameraPanel(provider->cameraPanel.get());
    log.calls.clear();
    manager->showOrHiddenRegionAreaWindow(false);
    EXPECT_EQ(log.calls,
        (std::vector<std::string> {
            "region.mouseMonitor(0)", "region.detachCamera", "region.orderOut" }));
    EXPECT_DOUBLE_EQ(provider->regionWindow->alpha, 0);
    log.calls.clear();
    manager->showOrHiddenRegionAreaWindow(true);
    // The list is complete: showing the frame again does not attach the webcam panel that hiding
    // has let go.
    EXPECT_EQ(
        log.calls, (std::vector<std::string> { "region.orderFront", "region.mouseMonitor(1)" }));
    EXPECT_DOUBLE_EQ(provider->regionWindow->alpha, 1);
}

// A visible webcam panel is taken off before the frame moves and attached again afterwards, so it
// ends up hanging on the frame at its new place. Placing the region with the type "none" hides the
// frame, so nothing is attached after it.
TEST_F(RecordManagerTest, RegionPlacementCarriesTheVisibleWebcamAlong)
{
    // the main window stores the region before it places the frame
    AppSettings::SetLastRegionInfo(regionOf(kRecordRegionTypeCustom, ScreenRect(10, 10, 400, 300),
        screenAt(ScreenRect(0, 0, 800, 600))));
    manager->updateRegionType_region_screen(kRecordRegionTypeCustom, ScreenRect(), nullptr);
    manager->showCameraPanel_withType(true, 1);
    log.calls.clear();
    manager->updateRegionType_region_screen(
        kRecordRegionTypeCustom, ScreenRect(10, 10, 400, 300), nullptr);
    EXPECT_EQ(log.only({ "region.detachCamera", "region.place(2)", "region.attachCamera" }),
        (std::vector<std::string> {
            "region.detachCamera", "region.place(2)", "region.attachCamera" }));

    log.calls.clear();
    manager->updateRegionType_region_screen(kRecordRegionTypeNone, ScreenRect(), nullptr);
    EXPECT_FALSE(log.has("region.attachCamera"));
}

// The flashing runs on timers, fading through animated steps and closing with a direct set of
// alpha. The fake keeps the two in separate lists, so the first entry in alphaSets marks the end.
TEST_F(RecordManagerTest, FlashingLeavesTheFrameOpaque)
{
    manager->updateRegionType_region_screen(kRecordRegionTypeCustom, ScreenRect(), nullptr);
    auto &frame = *provider->regionWindow;
    manager->startRegionWindowFlashingAniamtion();
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return !frame.alphaSets.empty(); }));
    drainMainQueue();
    EXPECT_FALSE(frame.alphaAnimations.empty());
    EXPECT_DOUBLE_EQ(frame.alphaAnimations.front(), 0);
    EXPECT_DOUBLE_EQ(frame.alpha, 1);
    // the flashing has ended: no further step changes the frame
    const size_t steps = frame.alphaAnimations.size();
    // The condition is never true, so this waits the full 600 ms with events handled. A step still
    // pending in that time would add to the count and fail the check.
    TestSupport::pumpUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(frame.alphaAnimations.size(), steps);
}

TEST_F(RecordManagerTest, WindowlessApplicationStillRecords)
{
    // no provider registered: every window is absent and the run goes on without them
    RecordWindowsRegistry::setProvider(nullptr);
    // The session comes from the factory given to the manager, not from the provider, so the fake
    // session works even with the windows gone.
    const auto session = startRun(silentPresset());
    ASSERT_TRUE(session);
    EXPECT_EQ(manager->recordingMiniPanel(), nullptr);
    EXPECT_EQ(manager->regionWindow(), nullptr);
    session->recording = true;
    manager->actionForPauseOrResumeRecording();
    EXPECT_TRUE(session->paused);
    manager->actionForStopRecording();
    // The stop reaches the session although there is no draw board, mini panel or region frame to
    // tidy up.
    EXPECT_TRUE(log.has("session.stop(1)"));
}

// Takes the factory of the fixture away, so the manager makes its own RecordSession. The test then
// follows that session from the list to its end.
TEST_F(RecordManagerTest, RealSessionsByDefault)
{
    manager->setSessionFactoryForTesting(nullptr);
    // a webcam-only run without sound on a machine without a camera: the session is made and
    // listed, and answers that it did not start
    qunsetenv("STILLCAST_TEST_CAMERA");
    auto presset = silentPresset();
    presset->setIsRecordScreen(false);
    presset->setIsRecordCamera(true);
    // The result is left unchecked; what counts is that the session was made and listed.
    manager->startRecordWithPresset(presset);
    ASSERT_EQ(manager->recordSessions().size(), 1u);
    auto session = std::dynamic_pointer_cast<RecordSession>(manager->recordSessions().back());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->presset(), presset);
    EXPECT_EQ(session->recordManager(), manager.get());
    manager->actionForStopRecording();
    drainMainQueue();

    // the finished session is let go, with its queues
    const std::weak_ptr<RecordSession> released = session;
    // Gives up the test's own share. The weak pointer holds none, so it expires as soon as the
    // manager and the session's own work have let go. That takes a while with real queues, hence
    // the wait of up to ten seconds.
    session.reset();
    EXPECT_TRUE(
        TestSupport::pumpUntil([&] { return released.expired(); }, std::chrono::seconds(10)))
        << "the finished session is still held";
    EXPECT_TRUE(manager->recordSessions().empty());
}
