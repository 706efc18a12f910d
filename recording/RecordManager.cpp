/*
 * Controls one recording run at a time and keeps the frame, mini panel, webcam panel and
 * full-screen window in step with it. startRecord builds a presset from the settings;
 * startRecordWithPresset checks it, makes a session, arranges the windows and starts the session.
 * The session reports back by state notifications, which end in runDidStart and runDidStop on the
 * main queue. m_currentSession is the run under control, while m_recordSessions also holds earlier
 * sessions until their files are finished. Windows come from the provider on first use and may be
 * null, so each use checks for that.
 */
#include "recording/RecordManager.h"

#include "QZToolsKit/Tools/ScreenInfo.h"
#include "QZToolsKit/Tools/ToolScreen.h"
#include "QZToolsKit/Tools/UserDefaults.h"
#include "foundation/AppSettings.h"
#include "foundation/RecordRegionInfo.h"
#include "foundation/WindowLevels.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "platform/AppResources.h"
#include "platform/DispatchQueue.h"
#include "platform/FreedMemory.h"
#include "platform/WavPlayer.h"
#include "recording/QZRecordCameraPanelPlacement.h"
#include "recording/RecordAudioDevices.h"
#include "recording/RecordDefines.h"
#include "recording/RecordPresset.h"
#include "recording/RecordSchedulePresset.h"
#include "recording/RecordSession.h"
#include "recording/RecordSessionControl.h"
#include "recording/RecordWindowsInterface.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {
// CameraPanelType
constexpr qint64 kCameraPanelTypeAlone = 0;
constexpr qint64 kCameraPanelTypeEmbedded = 1;

// The mini panel sits this far above the bottom of a full screen, clear of a bottom panel.
constexpr double kMiniPanelBottomOffset = 60;
// Under a custom area, the mini panel's right edge reaches this far past the area's.
constexpr double kMiniPanelRightOverhang = 16;

// One flash step; the flashing ends after two steps and leaves the frame opaque.
constexpr auto kFlashStep = 250ms;
constexpr auto kFlashLength = 500ms;
// The start sound is played just after the windows have moved.
constexpr auto kStartSoundDelay = 100ms;

const QString kStartSoundName = QStringLiteral("sound_record_start");

// The type of the object decides, not a flag in it; a null presset counts as not scheduled.
bool isSchedule(const std::shared_ptr<RecordPresset> &presset)
{
    return bool(std::dynamic_pointer_cast<RecordSchedulePresset>(presset));
}

// A missing presset or a presset without a region gives the "none" type, so callers can compare
// types without checking either pointer first.
qint64 regionTypeOf(const std::shared_ptr<RecordPresset> &presset)
{
    const auto region = presset ? presset->regionInfo() : nullptr;
    return region ? region->regionType() : kRecordRegionTypeNone;
}

ScreenRect frameOfScreen(const X11ScreenPtr &screen)
{
    return screen ? screen->frame : ScreenRect();
}

ScreenRect mainScreenFrame()
{
    return frameOfScreen(ToolScreen::mainScreen());
}

// The integer a settings text starts with ("30" from "30").
qint32 integerValue(const QString &text)
{
    return qint32(UserDefaultValue::integerValue(QCborValue(text)));
}

void playStartSound()
{
    // The delayed work captures nothing of the manager, so it stays valid if the manager goes
    // within the 100 ms. The sound is looked up with the "wav" extension first and then without
    // one; if neither is found, the run goes on silently with a log line.
    DispatchQueue::global().after(kStartSoundDelay, [] {
        QString path = AppResources::pathForResource(kStartSoundName, QStringLiteral("wav"));
        if (path.isEmpty())
            path = AppResources::pathForResource(kStartSoundName, QString());
        if (path.isEmpty()) {
            CommLog::E(QStringLiteral("播放开启录制音效失败"));
            return;
        }
        WavPlayer::play(path);
    });
}

std::shared_ptr<RecordSessionControl> makeRecordSession(
    const std::shared_ptr<RecordPresset> &presset)
{
    return RecordSession::initWithRecordPresset(presset);
}
} // namespace

RecordManager::RecordManager(QObject *parent)
    : QObject(parent)
    , m_sessionFactory(&makeRecordSession)
    , m_audioDevices(RecordAudioDevices::audioPlugInDevices())
{
    // Registered in the body, after the factory and the devices are set, so that no handler can
    // meet a half-built manager.
    addNotification();
}

RecordManager::~RecordManager()
{
    // The observers go first: whatever is posted while the sessions are torn down no longer calls
    // into this object. Resetting the current session may not destroy it yet, since
    // m_recordSessions can hold it until the members are destroyed.
    removeNotification();
    m_currentSession.reset();
}

void RecordManager::addNotification()
{
    auto &center = NotificationCenter::defaultCenter();
    center.addObserver(this, kNotificationRecordUpdateSessionState,
        [this](const Notification &n) { notificationRecordSessionStateDidChange(n); });
    center.addObserver(this, kNotificationRecordRegionDidChange,
        [this](const Notification &n) { notificationRecordRegionDidChange(n); });
    center.addObserver(this, kNotificationCameraPanelShouldClose,
        [this](const Notification &n) { notificationCameraPanelShouldClose(n); });
}

void RecordManager::removeNotification()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void RecordManager::setSessionFactoryForTesting(SessionFactory factory)
{
    // An empty factory brings back the real one, so m_sessionFactory can be called without a
    // check.
    m_sessionFactory = factory ? std::move(factory) : SessionFactory(&makeRecordSession);
}

void RecordManager::setAudioDevicesForTesting(std::shared_ptr<RecordAudioDevices> devices)
{
    m_audioDevices = devices ? std::move(devices) : RecordAudioDevices::audioPlugInDevices();
}

std::shared_ptr<RecordWindowsProvider> RecordManager::provider() const
{
    // Asked from the registry at every call and not kept here, so a provider registered later
    // serves the next call, while windows already made stay in use. Callers do not check for null:
    // a provider must be registered before a window is loaded or a run is started.
    return RecordWindowsRegistry::provider();
}

void RecordManager::onMainQueue(std::function<void()> work)
{
    // The work usually captures a bare "this". The QPointer is checked just before the work runs,
    // so work still queued when the manager is destroyed is dropped instead of touching a dead
    // object.
    DispatchQueue::main().async([self = QPointer<RecordManager>(this), work = std::move(work)] {
        if (self)
            work();
    });
}

// --- starting

bool RecordManager::startRecord()
{
    const qint64 recordMode = AppSettings::CurrentSelectedRecordMode();
    auto presset = RecordPresset::init();
    presset->setTaskType(kRecordTaskTypeNormal);
    presset->setIsRecordScreen(false);
    presset->setIsRecordCamera(false);

    const bool audio = AppSettings::AudioRecordEnable();
    // Each source needs two switches, the common audio one and its own: with the common one off,
    // neither is recorded, whatever the single switches say.
    presset->setIsRecordSystemAudio(audio && AppSettings::SystemAudioRecordEnable());
    presset->setIsRecordMicrophoneAudio(audio && AppSettings::MicrophoneAudioRecordEnable());

    if (m_recordActionType == kRecordActionTypeScreen) {
        presset->setIsRecordScreen(AppSettings::RecordScreenEnable());
        presset->setIsRecordCamera(AppSettings::CameraDeviceRecordEnable());
    } else if (m_recordActionType == kRecordActionTypeCamera) {
        presset->setIsRecordCamera(AppSettings::CameraDeviceRecordEnable());
    }

    presset->setState(kRecordSessionStateStarting);
    presset->setOutputFileType(QStringLiteral("mp4"));

    if (presset->isRecordSystemAudio()) {
        const QString name = m_audioDevices->getAudioDriverDeviceName();
        presset->setSystemAudioDeviceName(name);
        // The system sound's volume is asked for as an output (isInput false), the microphone's
        // below as an input (true).
        presset->setSystemAudioDeviceVolume(
            m_audioDevices->getAudioDeviceVolume_isInput(name, false));
    }
    if (presset->isRecordMicrophoneAudio()) {
        const QString name = m_audioDevices->getCurrentAudioInputDeviceName();
        presset->setMicroAudioDeviceName(name);
        presset->setMicroAudioDeviceVolume(
            m_audioDevices->getAudioDeviceVolume_isInput(name, true));
    }

    if (presset->isRecordScreen()) {
        const auto region = AppSettings::GetLastRegionInfo();
        presset->setRegionInfo(region);
        if (region && region->regionType() == kRecordRegionTypeCustom)
            AppSettings::addNewCustomRecordRegionHistorys(region);
    }

    presset->setCameraId(AppSettings::GetLastSelectedCameraId());
    presset->setCameraRelativeLocation(AppSettings::GetLastSubCameraRelativeLocation());
    presset->setCameraResolution(AppSettings::GetLastSubCameraResolution());

    // The stored mode has the last word over the flags set above from m_recordActionType. In
    // camera mode the two audio flags are replaced by the camera page's own input choice; in audio
    // mode only the pictures are switched off and the audio flags stand. In any other mode all
    // flags stay as built.
    if (recordMode == kRecordActionTypeCamera) {
        const qint64 input = AppSettings::LastSelectedCameraRecordOnlySelectAudioInputType();
        presset->setIsRecordScreen(false);
        presset->setIsRecordCamera(true);
        presset->setIsRecordSystemAudio(recordAudioInputTypeHasSystemAudio(input));
        presset->setIsRecordMicrophoneAudio(recordAudioInputTypeHasMicrophone(input));
    } else if (recordMode == kRecordActionTypeAudio) {
        presset->setIsRecordScreen(false);
        presset->setIsRecordCamera(false);
    }

    return startRecordWithPresset(presset);
}

bool RecordManager::hasRunningSession() const
{
    if (!m_currentSession)
        return false;
    // Wider than isRecording(): a run that is still starting counts too, so a second start in that
    // gap is refused.
    if (m_currentSession->isRecording())
        return true;
    const auto presset = m_currentSession->presset();
    const qint64 state = presset ? presset->state() : kRecordSessionStateNotStarted;
    // The range test relies on the numeric order of the state constants: a state that belongs to a
    // live run must lie between Starting and Paused.
    return state >= kRecordSessionStateStarting && state <= kRecordSessionStatePaused;
}

QString RecordManager::missingSoundDevice(const RecordPresset &presset) const
{
    // An empty result means nothing is missing; otherwise the text is the log line. The system
    // sound is checked first, so when both devices are missing only that one is reported.
    if (presset.isRecordSystemAudio() && !m_audioDevices->hasAudioDriverCaptureDevice())
        return QStringLiteral("开启录制失败,未获取到虚拟声卡!");
    if (presset.isRecordMicrophoneAudio()) {
        // The microphone is looked up anew and not taken from the presset, so a device unplugged
        // since the presset was made is noticed.
        const QString name = m_audioDevices->getCurrentAudioInputDeviceName();
        if (name.isEmpty() || !m_audioDevices->hasCaptureDeviceWithName_isInput(name, true))
            return QStringLiteral("开启录制失败,未获取到麦克风设备");
    }
    return {};
}

void RecordManager::postStoppedState(const std::shared_ptr<RecordPresset> &presset)
{
    // the same post a stopped session makes, so that every window of the run tidies up
    presset->setState(kRecordSessionStateStopped);
    QVariantMap info;
    info.insert(kRecordSessionInfoStateKey, qint64(kRecordSessionStateStopped));
    info.insert(kRecordSessionInfoRecordingDurationKey, QStringLiteral("00:00:00"));
    // This manager observes the same name, so a refused start also passes through runDidStop,
    // which puts the windows and the run's kind back to idle.
    NotificationCenter::defaultCenter().post(kNotificationRecordUpdateSessionState, info);
}

bool RecordManager::startRecordWithPresset(const std::shared_ptr<RecordPresset> &presset)
{
    if (!presset)
        return false;
    if (hasRunningSession()) {
        // the running session would be lost with its recorders still capturing
        CommLog::E(QStringLiteral("Start refused: a recording is already running."));
        // Nothing is posted here, unlike in the refusals below: a stopped state tells the windows
        // of a run to tidy up, and the running one still needs them.
        return false;
    }
    if (const QString missing = missingSoundDevice(*presset); !missing.isEmpty()) {
        CommLog::E(missing);
        postStoppedState(presset);
        return false;
    }

    const auto windows = provider();
    const auto region = presset->regionInfo();
    const qint64 regionType = regionTypeOf(presset);
    const bool schedule = isSchedule(presset);

    // 1. no dragging of the frame while a run starts
    if (m_regionWindow)
        m_regionWindow->mouseMonitorEnable(false);

    // 2. a scheduled run names its own kind
    if (schedule) {
        // The screen comes before the webcam: a scheduled run with both counts as a screen run.
        // Whatever is set here lasts until reset() puts the kind back to screen.
        if (presset->isRecordScreen())
            m_recordActionType = kRecordActionTypeScreen;
        else if (presset->isRecordCamera())
            m_recordActionType = kRecordActionTypeCamera;
        else
            m_recordActionType = kRecordActionTypeAudio;
    }

    // 3.
    if (!windows->isApplicationActive())
        windows->activateIgnoringOtherApps();

    // 4. the live settings
    presset->setIsRecordMouse(AppSettings::MouseRecordEnable());
    // Read at the moment of the start, so a scheduled presset takes the settings as they stand
    // when it runs and loses any values it carried before.
    presset->setFrameRate(integerValue(AppSettings::GetSelectedFrameRateString()));
    presset->setBitRate(integerValue(AppSettings::GetSelectedBitRateString()));

    // 5.
    const auto session = m_sessionFactory(presset);
    if (!session) {
        // By now dragging is off and a scheduled run has set its kind. The post queues runDidStop,
        // which resets the kind and leaves the frame idle and hidden.
        CommLog::E(QStringLiteral("Start refused: no recording session could be made."));
        postStoppedState(presset);
        return false;
    }

    // 6. the windows the main panel places for an ordinary run
    if (schedule) {
        // Without a region the frame is left alone, and the webcam panel, if wanted, is centred on
        // the main screen instead of being embedded.
        if (region) {
            if (auto *regionWindow = loadRegionWindow())
                regionWindow->updateRegionType_region_screen_animation(
                    region->regionType(), region->recordRegion(), region->recordScreen(), true);
        }
        const QString cameraId = presset->cameraId();
        if (presset->isRecordCamera() && !cameraId.isEmpty())
            placeCameraPanel(region ? kCameraPanelTypeEmbedded : kCameraPanelTypeAlone, cameraId,
                region, region ? CameraPlacement::Embedded : CameraPlacement::Alone);
    }

    // 7.
    if (!presset->isRecordScreen()) {
        // Also detaches the webcam panel from the frame, so that a camera-only run keeps its panel
        // in sight.
        showOrHiddenRegionAreaWindow(false);
    } else if (regionType == kRecordRegionTypeFullScreen) {
        // The region cannot be null here: regionTypeOf gives the full-screen type only when it has
        // read it from a region.
        if (auto *fullScreen = fullScreenWindow())
            fullScreen->setFrame_display(frameOfScreen(region->recordScreen()), true);
    }

    // 8.
    const bool recordScreen = presset->isRecordScreen();
    const bool cameraOnly = !recordScreen && presset->isRecordCamera();
    // The two flags are copied, so the queued work does not depend on the presset. Drawing needs a
    // recorded screen, a screenshot needs some picture, and an audio-only run therefore gets
    // neither. The panel is made here if it does not exist yet, ahead of the work of step 13 that
    // places and shows it.
    onMainQueue([this, recordScreen, cameraOnly] {
        if (auto *panel = recordingMiniPanel()) {
            panel->setDrawboardEnable(recordScreen);
            panel->setScreenshotEnable(recordScreen || cameraOnly);
        }
    });

    // 9. and 11. only a recorded area is framed
    if (recordScreen && regionType == kRecordRegionTypeCustom && m_regionWindow) {
        // Detached only for the start: runDidStart attaches the panel again once the session
        // reports that it has started.
        if (m_cameraPanel && m_cameraPanel->isVisible())
            m_regionWindow->removeChildCameraPanel(m_cameraPanel.get());
        m_regionWindow->setRecordingEnabel(true);
    }

    // 10.
    if (AppSettings::PlaySoundBeforeRecordEnable())
        playStartSound();

    // 11.
    if (recordScreen && m_regionWindow) {
        // A full-screen run hides the frame; a custom area keeps it, or brings it back, only while
        // the setting for showing the area is on. With no region type the frame is left as it is.
        if (regionType == kRecordRegionTypeFullScreen)
            m_regionWindow->orderOut();
        else if (regionType == kRecordRegionTypeCustom
            && !AppSettings::ShowRecordAreaWhenRecordingEnable())
            m_regionWindow->orderOut();
        else if (regionType == kRecordRegionTypeCustom && !m_regionWindow->isVisible())
            m_regionWindow->orderFront();
    }

    // 12.
    NotificationCenter::defaultCenter().post(
        kNotificationActionWillStartRecord, QVariant::fromValue(presset));

    // 13.
    showRecordMiniPanel_withPresset(recordScreen, presset);

    // 14. and 15.
    const bool started = session->startRecord();
    // Kept whatever startRecord returned: a failed session is also let go only when it is finished
    // and no longer current.
    m_recordSessions.push_back(session);
    // On the main thread this is set before any state posted from inside startRecord is acted on,
    // because the observers only queue their work. runDidStart then finds the new run's presset
    // and not the previous one's.
    m_currentSession = session;
    session->setRecordManager(this);
    // the session this one replaced, when it had finished
    releaseFinishedSessions();

    // 16.
    if (recordScreen)
        startMonitorMouseClick();
    return started;
}

// --- pause, resume, stop

void RecordManager::actionForPauseOrResumeRecording(QObject *)
{
    // isRecording() has to stay true during a pause, or a paused run could not be resumed from
    // here.
    if (!m_currentSession || !m_currentSession->isRecording())
        return;
    if (m_currentSession->isPaused()) {
        m_currentSession->resumeRecording();
        // Uses the members and not the loading methods, so a pause never creates a window that the
        // run did not have.
        if (m_regionWindow)
            m_regionWindow->startAnimation(true);
        if (m_recordingMiniPanel)
            m_recordingMiniPanel->setIsPaused(false);
    } else {
        m_currentSession->pausedRecording();
        if (m_regionWindow)
            m_regionWindow->startAnimation(false);
        if (m_recordingMiniPanel)
            m_recordingMiniPanel->setIsPaused(true);
    }
}

void RecordManager::actionForStopRecording(QObject *)
{
    // A run still starting is stopped too: its recorders would otherwise begin a file with
    // nobody left to stop them.
    if (hasRunningSession())
        m_currentSession->stopRecordingByManual(true);
    // Only after the stop, which needs the pointer. The session lives on in m_recordSessions while
    // it finishes its files. With no current session, hasRunningSession is false, so the queued
    // runDidStop does not take this for a replaced run and tidies up.
    m_currentSession.reset();
    closeDrawboard();
    reset();
    // Later, not here: the stop may come from inside the session (its timer). A session still
    // finishing its files is let go when it says it has finished.
    onMainQueue([this] { releaseFinishedSessions(); });
}

void RecordManager::releaseFinishedSessions()
{
    // each session's queues and recorders go with it
    const auto released = std::erase_if(
        m_recordSessions, [this](const std::shared_ptr<RecordSessionControl> &session) {
            // The current session stays even when finished, because recordingPresset still reads
            // it. If run A ends by itself, it remains current until run B takes its place; the
            // call after that assignment then lets A go.
            return session != m_currentSession && session->isFinished();
        });
    if (released == 0)
        return;
    CommLog::I(QStringLiteral("Finished recording sessions let go: %1; %2 kept.")
                   .arg(released)
                   .arg(m_recordSessions.size()));
    // what the run's recorders freed goes back to the system, not only to the allocator
    DispatchQueue::global().async([] { FreedMemory::releaseToSystem(); });
}

void RecordManager::actionForScheduleTaskStopRecording(bool repeat)
{
    // Without a repeat the whole run is ended, as by the stop button. With one, only the session
    // is stopped, with false for "by manual"; it stays current, and the tidying is left to the
    // stopped state it posts.
    if (!repeat) {
        actionForStopRecording(nullptr);
        return;
    }
    if (m_currentSession && m_currentSession->isRecording())
        m_currentSession->stopRecordingByManual(false);
}

void RecordManager::reset()
{
    if (m_recordingMiniPanel)
        m_recordingMiniPanel->reset();
    // Screen is the resting kind: a camera or audio run needs its kind set again after each reset,
    // before startRecord reads it.
    m_recordActionType = kRecordActionTypeScreen;
}

// --- windows

RecordRegionWindowControl *RecordManager::loadRegionWindow()
{
    // If the provider gives no window, the member stays null and the next call tries again, so
    // callers must check the result each time.
    if (!m_regionWindow)
        m_regionWindow = provider()->loadRegionWindow();
    return m_regionWindow.get();
}

RecordRegionWindowControl *RecordManager::regionWindow() const
{
    // Never makes the window: null until loadRegionWindow has succeeded once.
    return m_regionWindow.get();
}

RecordingMiniPanelControl *RecordManager::recordingMiniPanel()
{
    if (!m_recordingMiniPanel) {
        m_recordingMiniPanel = provider()->loadRecordingMiniPanel();
        // Set once, when the panel is made, to keep it five levels above the recording windows.
        if (m_recordingMiniPanel)
            m_recordingMiniPanel->setLevel(kRecordingWindowLevel + 5);
    }
    return m_recordingMiniPanel.get();
}

RecordFullScreenWindowControl *RecordManager::fullScreenWindow()
{
    if (!m_fullScreenWindow) {
        m_fullScreenWindow = provider()->makeFullScreenWindow();
        if (m_fullScreenWindow) {
            // Made out of sight on the main screen; callers then move it to the screen that is
            // recorded.
            m_fullScreenWindow->setFrame_display(mainScreenFrame(), false);
            m_fullScreenWindow->orderOut();
        }
    }
    return m_fullScreenWindow.get();
}

RecordCameraPanelControl *RecordManager::cameraPanel() const
{
    return m_cameraPanel.get();
}

void RecordManager::updateRegionType_region_screen(
    qint64 type, const ScreenRect &region, const X11ScreenPtr &screen)
{
    auto *regionWindow = loadRegionWindow();
    if (!regionWindow)
        return;
    // Noted before the frame changes. The panel is detached first, then embedded anew, because its
    // size and place follow from the area; with the "none" type it stays detached.
    const bool cameraVisible = m_cameraPanel && m_cameraPanel->isVisible();
    if (cameraVisible)
        regionWindow->removeChildCameraPanel(m_cameraPanel.get());
    regionWindow->updateRegionType_region_screen_animation(type, region, screen, true);
    // This places the panel by the last region in the settings, not by the region passed in, so
    // the settings must already hold the new region when this method is called.
    if (type != kRecordRegionTypeNone && cameraVisible)
        showCameraPanel_withType(true, kCameraPanelTypeEmbedded);
}

void RecordManager::showOrHiddenRegionAreaWindow(bool show)
{
    if (!m_regionWindow)
        return;
    if (show) {
        m_regionWindow->setAlphaValue(1);
        m_regionWindow->orderFront();
        m_regionWindow->mouseMonitorEnable(true);
        return;
    }
    m_regionWindow->setAlphaValue(0);
    m_regionWindow->mouseMonitorEnable(false);
    // Detached before the frame is ordered out, so that the webcam panel is not left as the child
    // of a hidden window.
    if (m_cameraPanel && m_cameraPanel->isVisible()
        && m_regionWindow->hasChildCameraPanel(m_cameraPanel.get()))
        m_regionWindow->removeChildCameraPanel(m_cameraPanel.get());
    m_regionWindow->orderOut();
}

void RecordManager::showRecordMiniPanel_withPresset(
    bool show, const std::shared_ptr<RecordPresset> &presset)
{
    // The presset is captured as a shared pointer, so it outlives the caller until the panel is
    // placed. Placing comes before showing, so that the panel does not appear at its old spot and
    // jump.
    onMainQueue([this, show, presset] {
        if (!show) {
            actionForShowRecordMinPanel(false);
            return;
        }
        placeMiniPanel(presset);
        // Either setting hides the panel. The "this time" one holds for a single run, since
        // runDidStop clears it; the panel is placed even when it stays hidden.
        const bool hidden = AppSettings::GetFloatingWindowHiddenThisTimeEnable()
            || AppSettings::GetFloatingWindowHiddenWhenRecordingEnable();
        actionForShowRecordMinPanel(!hidden);
    });
}

void RecordManager::placeMiniPanel(const std::shared_ptr<RecordPresset> &presset)
{
    auto *panel = recordingMiniPanel();
    if (!panel)
        return;
    ScreenRect frame = panel->frame();
    const auto region = presset ? presset->regionInfo() : nullptr;
    switch (regionTypeOf(presset)) {
    case kRecordRegionTypeNone:
    case kRecordRegionTypeFullScreen: {
        // at the right edge of the screen, above its bottom
        const ScreenRect screen
            = region ? frameOfScreen(region->recordScreen()) : mainScreenFrame();
        // On a 1920 wide screen that begins at x 1920, a panel 300 wide goes to 1920 + 1920 - 300
        // = 3540. The screen's own origin must be added, or the panel would land on another
        // screen.
        frame.origin.x = screen.minX() + screen.width() - frame.width();
        frame.origin.y = screen.minY() + kMiniPanelBottomOffset;
        break;
    }
    case kRecordRegionTypeCustom: {
        // under the area, its right edge a little past the area's
        const ScreenRect area = m_regionWindow ? m_regionWindow->recordRegion() : ScreenRect();
        const ScreenRect screen
            = m_regionWindow ? frameOfScreen(m_regionWindow->recordScreen()) : ScreenRect();
        // The area is relative to its screen and y grows upwards. On a screen at 0,0 with an area
        // at 100,200, 800 wide, a panel of 300 by 50 goes to x 100 + 800 - 300 + 16 = 616 and y
        // 200 - 50 = 150, right below the area.
        frame.origin.x
            = screen.minX() + area.minX() + area.width() - frame.width() + kMiniPanelRightOverhang;
        frame.origin.y = screen.minY() + area.minY() - frame.height();
        break;
    }
    default:
        break;
    }
    panel->setFrame_display(frame, true);
}

void RecordManager::actionForShowRecordMinPanel(bool show)
{
    if (!m_recordingMiniPanel)
        return;
    if (show) {
        m_recordingMiniPanel->reset();
        m_recordingMiniPanel->setTarget(this);
        m_recordingMiniPanel->makeKeyAndOrderFront();
    } else {
        m_recordingMiniPanel->orderOut();
        // The target is set on showing and dropped on hiding, so a panel out of sight holds no
        // pointer to this manager.
        m_recordingMiniPanel->setTarget(nullptr);
    }
}

void RecordManager::startRegionWindowFlashingAniamtion()
{
    // An earlier flashing still under way is ended first: two timers would turn the opacity back
    // and forth against each other.
    if (m_flashingTimer) {
        m_flashingTimer->stop();
        m_flashingTimer->deleteLater();
    }
    auto *timer = new QTimer(this);
    timer->setInterval(kFlashStep);
    connect(timer, &QTimer::timeout, this, &RecordManager::regionWindowFlashingAnimation);
    timer->start();
    m_flashingTimer = timer;
    // The ticks fall at 250 and 500 ms, and this shot is also due at 500 ms, so it may come before
    // or after the second tick. It holds its own timer by QPointer: the late shot of a replaced
    // flashing cannot stop the new timer.
    QTimer::singleShot(kFlashLength, this, [this, timer = QPointer<QTimer>(timer)] {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
        // the last step may still be animating: the opaque frame is set after it
        onMainQueue([this] {
            if (m_regionWindow)
                m_regionWindow->setAlphaValue(1);
        });
    });
}

void RecordManager::regionWindowFlashingAnimation()
{
    // Turns 1 into 0 and 0 into 1. A value caught halfway, such as 0.3, would aim at 0.7, so the
    // flashing needs its closing set to 1 to end opaque.
    if (m_regionWindow)
        m_regionWindow->animateAlphaValue(1 - m_regionWindow->alphaValue(), kFlashStep);
}

void RecordManager::hotkeyShowOrHiddenDrawboradFromMinBar()
{
    actionForOpenOrCloseDrawBoard(
        m_recordingMiniPanel ? m_recordingMiniPanel->drawButton() : nullptr);
}

void RecordManager::actionForAudioDeivce_volumeDidChange_isInput(
    const QString &deviceName, float volume, bool isInput)
{
    m_audioDevices->setAudioDevice_volumeValue_isInput(deviceName, volume, isInput);
}

// --- webcam panel

void RecordManager::showCameraPanel_withType_withCameraId(
    bool show, qint64 type, const QString &cameraId)
{
    if (!show) {
        closeCameraPanel();
        return;
    }
    // A type that is neither of the two leaves None: the panel is titled and shown, but neither
    // moved nor resized.
    CameraPlacement placement = CameraPlacement::None;
    if (type == kCameraPanelTypeEmbedded)
        placement = CameraPlacement::Embedded;
    else if (type == kCameraPanelTypeAlone)
        placement = CameraPlacement::Alone;
    placeCameraPanel(type, cameraId, AppSettings::GetLastRegionInfo(), placement);
}

void RecordManager::showCameraPanel_withType(bool show, qint64 type)
{
    showCameraPanel_withType_withCameraId(show, type, AppSettings::GetLastSelectedCameraId());
}

void RecordManager::placeCameraPanel(qint64 type, const QString &cameraId,
    const std::shared_ptr<RecordRegionInfo> &region, CameraPlacement placement)
{
    const auto windows = provider();
    // The type matters only when the panel is made; an existing panel is reused for either
    // placement until it is closed.
    if (!m_cameraPanel)
        m_cameraPanel = windows->getCameraPanelWithType(type);
    if (!m_cameraPanel)
        return;
    auto *panel = m_cameraPanel.get();
    panel->setTitleBarString(windows->getTheDeviceNameWithCameraId(cameraId));

    // an embedded panel with no area to sit in is shown alone rather than at zero size
    if (placement == CameraPlacement::Embedded && !region)
        placement = CameraPlacement::Alone;
    if (placement == CameraPlacement::Embedded) {
        const ScreenRect area = region->recordRegion();
        const ScreenSize size = QZRecordCameraPanelPlacement::embeddedSize(
            AppSettings::GetLastSubCameraResolution(), area.size);
        const ScreenRect current = panel->frame();
        // The size is set first and without display, because the place is worked out from the
        // panel's current size; the call that sets the origin then shows both changes at once.
        panel->setFrame_display(
            ScreenRect(current.minX(), current.minY(), size.width, size.height), false);
        const qint64 location = AppSettings::GetLastSubCameraRelativeLocation();
        // In a custom area the panel is placed within the frame window and attached to it as a
        // child. Otherwise it is placed within the screen's frame and stays a window of its own.
        if (region->regionType() == kRecordRegionTypeCustom) {
            auto *regionWindow = loadRegionWindow();
            updateEmbedCameranPanel_relativeFrame_withRelativeLocation(
                panel, regionWindow ? regionWindow->frame() : ScreenRect(), location);
            if (regionWindow)
                regionWindow->addChildCameraPanel(panel);
        } else {
            updateEmbedCameranPanel_relativeFrame_withRelativeLocation(
                panel, frameOfScreen(region->recordScreen()), location);
        }
    } else if (placement == CameraPlacement::Alone) {
        const ScreenRect screen = mainScreenFrame();
        ScreenRect frame = panel->frame();
        // Centred: on a screen 1920 wide at x 0, a panel 320 wide goes to (1920 - 320) * 0.5 =
        // 800.
        frame.origin.x = screen.minX() + (screen.width() - frame.width()) * 0.5;
        frame.origin.y = screen.minY() + (screen.height() - frame.height()) * 0.5;
        panel->setFrame_display(frame, true);
    }
    panel->orderFront();
    // The panel can be placed several times in a run, as when the region changes; a camera already
    // running is not started again.
    if (!windows->isCameraRuning())
        panel->startCameraCaptureWtihCameraId(cameraId);
}

void RecordManager::updateEmbedCameranPanel_relativeFrame_withRelativeLocation(
    RecordCameraPanelControl *panel, const ScreenRect &frame, qint64 location)
{
    if (!panel)
        return;
    ScreenRect placed = panel->frame();
    placed.origin
        = QZRecordCameraPanelPlacement::originInFrame(frame, placed.size, location, placed.origin);
    panel->setFrame_display(placed, true);
}

void RecordManager::closeCameraPanel()
{
    // Goes through the panel's own close action, whereas closeCameraPanelAtEndOfRun uses the close
    // without a notification. A hidden panel is only dropped.
    if (m_cameraPanel && m_cameraPanel->isVisible())
        m_cameraPanel->actionForCloseWindow();
    // Dropping the panel lets the next showing make a new one, with the type asked for then.
    m_cameraPanel.reset();
}

void RecordManager::closeCameraPanelAtEndOfRun()
{
    // not the user's close: the webcam setting stays as the user left it
    if (m_cameraPanel && m_cameraPanel->isVisible())
        m_cameraPanel->closeWindowWithoutNotification();
    m_cameraPanel.reset();
}

void RecordManager::updateCameraDevice()
{
    onMainQueue([this] {
        // Tested when the work runs and not when it is queued, since the panel may be closed in
        // between.
        if (m_cameraPanel)
            m_cameraPanel->startCameraCapture();
    });
}

// --- carried by the windows provider

void RecordManager::startMonitorMouseClick()
{
    provider()->startMonitorMouseClick(*this);
}

void RecordManager::stopMonitorMouseClick()
{
    provider()->stopMonitorMouseClick(*this);
}

void RecordManager::actionForScreenshot(QObject *)
{
    provider()->actionForScreenshot(*this);
}

void RecordManager::takeScreenshot()
{
    provider()->takeScreenshot(*this);
}

void RecordManager::actionForOpenOrCloseDrawBoard(QWidget *sender)
{
    provider()->actionForOpenOrCloseDrawBoard(*this, sender);
}

void RecordManager::closeDrawboard()
{
    provider()->closeDrawboard(*this);
}

// --- observers

void RecordManager::notificationRecordSessionStateDidChange(const Notification &notification)
{
    // the session writes its RecordSessionInfo as the object
    const QVariantMap info = notification.object.toMap();
    // A post without a state is ignored, and so are states other than stopped, completed and
    // started. The handler only reads the value; the windows are touched later on the main queue.
    if (!info.contains(kRecordSessionInfoStateKey))
        return;
    const qint64 state = info.value(kRecordSessionInfoStateKey).toLongLong();
    if (state == kRecordSessionStateStopped || state == kRecordSessionStateCompleted)
        onMainQueue([this] { runDidStop(); });
    else if (state == kRecordSessionStateStarted)
        onMainQueue([this] { runDidStart(); });
}

void RecordManager::runDidStop()
{
    // A late end of a run that was replaced does not tidy away the windows of its successor.
    if (hasRunningSession())
        return;
    stopMonitorMouseClick();
    // No presset is needed for hiding: it is read only when the panel is shown.
    showRecordMiniPanel_withPresset(false, nullptr);
    closeCameraPanelAtEndOfRun();
    if (m_regionWindow)
        m_regionWindow->mouseMonitorEnable(true);
    AppSettings::SetFloatingWindowHiddenThisTimeEnable(false);
    reset();
    if (m_regionWindow) {
        // also a frame that was kept out of sight during the run, so that it comes back idle
        m_regionWindow->startAnimation(false);
        m_regionWindow->setRecordingEnabel(false);
    }
    // Queued, so it runs after the steps here and has the last word: the frame ends hidden with
    // its mouse monitor off, until showOrHiddenRegionAreaWindow(true) turns both back.
    onMainQueue([this] { showOrHiddenRegionAreaWindow(false); });
    if (m_fullScreenWindow && m_fullScreenWindow->isVisible())
        m_fullScreenWindow->orderOut();
}

void RecordManager::runDidStart()
{
    // Null when the run was stopped before this queued work came up; then there is nothing to
    // show.
    const auto presset = recordingPresset();
    if (!presset || !presset->isRecordScreen())
        return;
    const qint64 regionType = regionTypeOf(presset);
    if (regionType == kRecordRegionTypeCustom && m_regionWindow) {
        if (!m_regionWindow->isAnimationing()) {
            CommLog::I(QStringLiteral("Start Record Succ"));
            // A frame hidden by the setting or by zero opacity is not animated, because nobody
            // would see it.
            if (m_regionWindow->isVisible() && m_regionWindow->alphaValue() > 0)
                m_regionWindow->startAnimation(true);
        }
    } else if (regionType == kRecordRegionTypeFullScreen) {
        showOrHiddenRegionAreaWindow(false);
    }
    // Undoes the detaching in step 9 of the start, so that the panel belongs to the area's frame
    // again during the run.
    if (presset->isRecordCamera() && regionType == kRecordRegionTypeCustom && m_regionWindow
        && m_cameraPanel && m_cameraPanel->isVisible())
        m_regionWindow->addChildCameraPanel(m_cameraPanel.get());
}

void RecordManager::notificationRecordRegionDidChange(const Notification &)
{
    onMainQueue([this] {
        // Read when the work runs and not taken from the notification, so several quick changes
        // all end at the latest region.
        const auto region = AppSettings::GetLastRegionInfo();
        // no region or no screen: nothing to cover, the frame stays where it is
        if (!region || !region->recordScreen())
            return;
        if (auto *fullScreen = fullScreenWindow())
            fullScreen->setFrame_display(region->recordScreen()->frame, true);
    });
}

void RecordManager::notificationCameraPanelShouldClose(const Notification &)
{
    onMainQueue([this] {
        // the webcam is all a camera-only run records: its panel's close ends the run
        const auto presset = recordingPresset();
        // A run that also records the screen goes on without the panel. hasRunningSession also
        // covers a run that is still starting.
        if (hasRunningSession() && presset && presset->isRecordCamera()
            && !presset->isRecordScreen())
            actionForStopRecording(nullptr);
    });
}

// --- current run

bool RecordManager::isRecording() const
{
    // Narrower than hasRunningSession, which also counts a run by its presset's state, such as one
    // still starting.
    return m_currentSession && m_currentSession->isRecording();
}

bool RecordManager::hasUnfinishedRecordings() const
{
    // The list is searched as well, because a session ended by actionForStopRecording is no longer
    // current while it may still be finishing its files.
    if (m_currentSession && m_currentSession->hasUnfinishedFiles())
        return true;
    return std::any_of(m_recordSessions.begin(), m_recordSessions.end(),
        [](const std::shared_ptr<RecordSessionControl> &session) {
            return session && session->hasUnfinishedFiles();
        });
}

std::shared_ptr<RecordPresset> RecordManager::recordingPresset() const
{
    // Null after actionForStopRecording, but a run that ended by itself keeps its presset here
    // until the next run replaces it, so a result does not prove that something is recording.
    return m_currentSession ? m_currentSession->presset() : nullptr;
}
