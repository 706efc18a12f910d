/*
 * Replaces the windows, the recording session and the sound devices that RecordManager drives with
 * objects that note what they are told. Many commands go as short strings into one shared CallLog,
 * so a test can compare their order across several objects, while frames, alpha and visibility
 * stay in public fields that a test may read or set beforehand. RecordManagerFixture joins the
 * parts: it empties the settings, registers the FakeProvider, builds a manager and gives it the
 * sound devices and a factory of FakeSession objects. Part of the manager's window work is queued,
 * so tests call drainMainQueue before they look at its result.
 */
#pragma once

#include "foundation/RecordRegionInfo.h"
#include "platform/NotificationCenter.h"
#include "recording/RecordAudioDevices.h"
#include "recording/RecordDefines.h"
#include "recording/RecordPresset.h"
#include "recording/RecordSessionControl.h"
#include "recording/RecordWindowsInterface.h"

#include "foundation/AppSettings.h"
#include "platform/DefaultsStore.h"
#include "recording/RecordManager.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Fakes of the windows, the session and the sound devices that RecordManager drives.
namespace RecordManagerFakes {

// Every command a fake receives, in order; queries are not logged.
struct CallLog
{
    // Tests clear this directly between two steps, so that an expectation covers just the commands
    // given since then.
    std::vector<std::string> calls;
    void add(const std::string &call) { calls.push_back(call); }
    // Compares whole entries, arguments included: an entry "region.recording(0)" does not answer a
    // question for "region.recording(1)".
    bool has(const std::string &call) const
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // The logged calls that are among the wanted ones, in their order.
    std::vector<std::string> only(const std::vector<std::string> &wanted) const
    {
        std::vector<std::string> out;
        for (const auto &call : calls)
            if (std::find(wanted.begin(), wanted.end(), call) != wanted.end())
                out.push_back(call);
        return out;
    }
};

// Builds the entry for a command with one switch: flag("mini.paused", true) gives
// "mini.paused(1)". Expectations have to spell the argument in the same way.
inline std::string flag(const char *name, bool value)
{
    return std::string(name) + (value ? "(1)" : "(0)");
}

// Stands in for the frame around the recorded area. Commands change the public fields at once, and
// tests also write those fields to stage a situation, such as a hidden or transparent frame. The
// log is held by reference and has to outlive the window.
class FakeRegionWindow : public RecordRegionWindowControl
{
public:
    explicit FakeRegionWindow(CallLog &log)
        : m_log(log)
    { }
    void mouseMonitorEnable(bool enable) override
    {
        m_log.add(flag("region.mouseMonitor", enable));
    }
    void updateRegionType_region_screen_animation(
        qint64 type, const ScreenRect &region, const X11ScreenPtr &screen, bool animation) override
    {
        // The entry carries just the type; the rectangle is kept in placedRegion. The screen
        // argument is not stored, so recordScreen() goes on answering with the field that a test
        // has set itself.
        m_log.add("region.place(" + std::to_string(type) + ")");
        placedRegion = region;
        // Placing makes the frame visible for every type but kRecordRegionTypeNone, even with an
        // empty rectangle. A test that needs a hidden frame has to hide it after the placement.
        visible = type != kRecordRegionTypeNone;
    }
    void setRecordingEnabel(bool enable) override
    {
        recording = enable;
        m_log.add(flag("region.recording", enable));
    }
    void startAnimation(bool start) override
    {
        animating = start;
        m_log.add(flag("region.animation", start));
    }
    bool isAnimationing() const override { return animating; }
    ScreenRect recordRegion() const override { return placedRegion; }
    X11ScreenPtr recordScreen() const override { return screen; }
    ScreenRect frame() const override { return windowFrame; }
    bool isVisible() const override { return visible; }
    double alphaValue() const override { return alpha; }
    void setAlphaValue(double value) override
    {
        alpha = value;
        alphaSets.push_back(value);
    }
    // Jumps to the end value at once and ignores the duration. Animated and direct changes are
    // kept in separate lists, so a test can tell the steps of the flashing from the plain set.
    void animateAlphaValue(double value, std::chrono::milliseconds) override
    {
        alpha = value;
        alphaAnimations.push_back(value);
    }
    void orderFront() override
    {
        visible = true;
        m_log.add("region.orderFront");
    }
    void orderOut() override
    {
        visible = false;
        m_log.add("region.orderOut");
    }
    void addChildCameraPanel(RecordCameraPanelControl *panel) override
    {
        child = panel;
        m_log.add("region.attachCamera");
    }
    // Clears the child whichever panel is passed in, and logs the call even when no panel was
    // attached.
    void removeChildCameraPanel(RecordCameraPanelControl *) override
    {
        child = nullptr;
        m_log.add("region.detachCamera");
    }
    bool hasChildCameraPanel(const RecordCameraPanelControl *panel) const override
    {
        // Without the check for null, a null panel would equal the empty child of a window that
        // has no panel, and the answer would be true.
        return panel && child == panel;
    }

    ScreenRect placedRegion;
    X11ScreenPtr screen;
    ScreenRect windowFrame;
    bool visible = false;
    bool animating = false;
    bool recording = false;
    double alpha = 1;
    std::vector<double> alphaSets;
    std::vector<double> alphaAnimations;
    // Kept for comparing addresses; the window does not own the panel and does not use it through
    // this pointer.
    const RecordCameraPanelControl *child = nullptr;

private:
    CallLog &m_log;
};

class FakeMiniPanel : public RecordingMiniPanelControl
{
public:
    explicit FakeMiniPanel(CallLog &log)
        : m_log(log)
    { }
    // Not written to the log, unlike the other setters of this panel; a test reads the level field
    // instead.
    void setLevel(int value) override { level = value; }
    void reset() override { m_log.add("mini.reset"); }
    void setTarget(RecordManager *value) override
    {
        target = value;
        m_log.add(value ? "mini.target" : "mini.noTarget");
    }
    void setIsPaused(bool paused) override { m_log.add(flag("mini.paused", paused)); }
    void setDrawboardEnable(bool enable) override { m_log.add(flag("mini.drawboard", enable)); }
    void setScreenshotEnable(bool enable) override { m_log.add(flag("mini.screenshot", enable)); }
    ScreenRect frame() const override { return panelFrame; }
    void setFrame_display(const ScreenRect &value, bool) override
    {
        panelFrame = value;
        m_log.add("mini.setFrame");
    }
    bool isVisible() const override { return visible; }
    void makeKeyAndOrderFront() override
    {
        visible = true;
        m_log.add("mini.show");
    }
    void orderOut() override
    {
        visible = false;
        m_log.add("mini.hide");
    }

    int level = 0;
    RecordManager *target = nullptr;
    // The expected positions in the tests build on this size: a panel at the right edge starts 200
    // to the left of it, and one below an area starts 40 under the area's lower edge.
    ScreenRect panelFrame { 0, 0, 200, 40 };
    bool visible = false;

private:
    CallLog &m_log;
};

class FakeFullScreenWindow : public RecordFullScreenWindowControl
{
public:
    explicit FakeFullScreenWindow(CallLog &log)
        : m_log(log)
    { }
    ScreenRect frame() const override { return windowFrame; }
    // Leaves no entry in the log. Tests that check where the window went compare windowFrame.
    void setFrame_display(const ScreenRect &value, bool) override { windowFrame = value; }
    bool isVisible() const override { return visible; }
    void orderOut() override
    {
        visible = false;
        m_log.add("fullScreen.orderOut");
    }

    ScreenRect windowFrame;
    bool visible = false;

private:
    CallLog &m_log;
};

// Has two ways to close, which the tests tell apart by their entries: the user's close posts a
// notification, the quiet one does not.
class FakeCameraPanel : public RecordCameraPanelControl
{
public:
    explicit FakeCameraPanel(CallLog &log)
        : m_log(log)
    { }
    void setTitleBarString(const QString &value) override
    {
        title = value;
        m_log.add("camera.title");
    }
    ScreenRect frame() const override { return panelFrame; }
    void setFrame_display(const ScreenRect &value, bool) override
    {
        panelFrame = value;
        m_log.add("camera.setFrame");
    }
    bool isVisible() const override { return visible; }
    void orderFront() override
    {
        visible = true;
        m_log.add("camera.orderFront");
    }
    void startCameraCaptureWtihCameraId(const QString &id) override
    {
        capturedId = id;
        m_log.add("camera.start");
    }
    // Hides the panel and logs the close before it posts, so an observer that runs during the post
    // finds the panel already out of sight and its own entry comes after "camera.userClose".
    void actionForCloseWindow() override
    {
        visible = false;
        m_log.add("camera.userClose");
        NotificationCenter::defaultCenter().post(kNotificationCameraPanelShouldClose);
    }
    void closeWindowWithoutNotification() override
    {
        visible = false;
        m_log.add("camera.quietClose");
    }

    QString title;
    QString capturedId;
    // The webcam placement tests count on these 100 by 100 points, for instance in (width - 100) /
    // 2 for a centred panel.
    ScreenRect panelFrame { 0, 0, 100, 100 };
    bool visible = false;

private:
    CallLog &m_log;
};

// Hands out the same region window, mini panel and full-screen window on every request, so a test
// can prepare them before the manager first asks. A webcam panel, by contrast, is made new for
// each request, and cameraPanel points to the latest.
class FakeProvider : public RecordWindowsProvider
{
public:
    // The windows are built from the parameter, not from m_log: members are initialised in the
    // order of their declaration, and m_log comes last, so it is not yet bound at that point.
    explicit FakeProvider(CallLog &log)
        : regionWindow(std::make_shared<FakeRegionWindow>(log))
        , miniPanel(std::make_shared<FakeMiniPanel>(log))
        , fullScreen(std::make_shared<FakeFullScreenWindow>(log))
        , m_log(log)
    { }

    std::shared_ptr<RecordRegionWindowControl> loadRegionWindow() override { return regionWindow; }
    std::shared_ptr<RecordingMiniPanelControl> loadRecordingMiniPanel() override
    {
        return miniPanel;
    }
    std::shared_ptr<RecordFullScreenWindowControl> makeFullScreenWindow() override
    {
        return fullScreen;
    }
    std::shared_ptr<RecordCameraPanelControl> getCameraPanelWithType(qint64 type) override
    {
        m_log.add("camera.make(" + std::to_string(type) + ")");
        // The provider keeps a share of the panel, so a test can still read its frame and title
        // after the manager has closed it and let it go.
        cameraPanel = std::make_shared<FakeCameraPanel>(m_log);
        return cameraPanel;
    }
    bool isCameraRuning() const override { return cameraRunning; }
    QString getTheDeviceNameWithCameraId(const QString &id) const override
    {
        return QStringLiteral("Name of ") + id;
    }
    void startMonitorMouseClick(RecordManager &) override { m_log.add("click.start"); }
    void stopMonitorMouseClick(RecordManager &) override { m_log.add("click.stop"); }
    void closeDrawboard(RecordManager &) override { m_log.add("drawboard.close"); }
    void actionForOpenOrCloseDrawBoard(RecordManager &, QWidget *) override
    {
        m_log.add("drawboard.toggle");
    }
    bool isApplicationActive() const override { return applicationActive; }
    void activateIgnoringOtherApps() override { m_log.add("app.activate"); }

    std::shared_ptr<FakeRegionWindow> regionWindow;
    std::shared_ptr<FakeMiniPanel> miniPanel;
    std::shared_ptr<FakeFullScreenWindow> fullScreen;
    std::shared_ptr<FakeCameraPanel> cameraPanel;
    // Starting a capture on a panel does not change this. A test that needs a running camera sets
    // it by hand.
    bool cameraRunning = false;
    bool applicationActive = true;

private:
    CallLog &m_log;
};

// Plays the part of a recorder without recording. Starting and stopping move the state of the
// preset it shares with the manager, but no state notification is posted; tests send that with
// postState when they need it.
class FakeSession : public RecordSessionControl
{
public:
    FakeSession(std::shared_ptr<RecordPresset> presset, CallLog &log)
        : m_presset(std::move(presset))
        , m_log(log)
    { }
    std::shared_ptr<RecordPresset> presset() const override { return m_presset; }
    bool startRecord() override
    {
        m_log.add("session.start");
        // The state becomes "starting" even when startAnswer is false, and recording stays false.
        // A test that wants a session already writing sets recording itself.
        m_presset->setState(kRecordSessionStateStarting);
        return startAnswer;
    }
    void pausedRecording() override
    {
        paused = true;
        m_log.add("session.pause");
    }
    void resumeRecording() override
    {
        paused = false;
        m_log.add("session.resume");
    }
    // Leaves finished as it was. A stopped session therefore counts as still busy with its files
    // until the test sets finished, and that decides whether the manager may drop it.
    void stopRecordingByManual(bool manual) override
    {
        m_log.add(flag("session.stop", manual));
        recording = false;
        m_presset->setState(kRecordSessionStateStopped);
    }
    bool isRecording() const override { return recording; }
    bool isPaused() const override { return paused; }
    bool isFinished() const override { return finished; }
    void setRecordManager(RecordManager *value) override
    {
        manager = value;
        m_log.add("session.manager");
    }

    bool startAnswer = true;
    bool recording = false;
    bool paused = false;
    bool finished = false;
    RecordManager *manager = nullptr;

private:
    std::shared_ptr<RecordPresset> m_presset;
    CallLog &m_log;
};

// One system sound device and one microphone with fixed volumes, 0.4 for output and 0.6 for input,
// so that a mix-up of the two shows in a preset. The two flags take the devices away.
class FakeAudioDevices : public RecordAudioDevices
{
public:
    QString getAudioDriverDeviceName() const override { return QStringLiteral("System Sound"); }
    QString getCurrentAudioInputDeviceName() const override { return QStringLiteral("USB Mic"); }
    float getAudioDeviceVolume_isInput(const QString &, bool isInput) const override
    {
        return isInput ? 0.6f : 0.4f;
    }
    bool hasAudioDriverCaptureDevice() const override { return driverPresent; }
    // Answers true just for the microphone that getCurrentAudioInputDeviceName names, asked for as
    // an input, and while it is present. Any other name or an output gives false.
    bool hasCaptureDeviceWithName_isInput(const QString &name, bool isInput) const override
    {
        return isInput && name == QStringLiteral("USB Mic") && microphonePresent;
    }

    bool driverPresent = true;
    bool microphonePresent = true;
};

// Makes a screen by hand instead of asking the display, so a test can choose its frame freely.
inline X11ScreenPtr screenAt(const ScreenRect &frame)
{
    auto screen = std::make_shared<X11Screen>();
    screen->displayId = 4242;
    screen->monitorName = QStringLiteral("TEST-1");
    screen->frame = frame;
    return screen;
}

inline std::shared_ptr<RecordRegionInfo> regionOf(
    qint64 type, const ScreenRect &rect, const X11ScreenPtr &screen)
{
    auto region = RecordRegionInfo::init();
    region->setRecordScreen(screen);
    region->setRecordRegion(rect);
    region->setRegionType(type);
    return region;
}

// Lets every job queued on the main queue so far run.
inline void drainMainQueue()
{
    // Several rounds, because a job that runs may queue another one. There is no waiting here: a
    // timer that is not yet due does not fire, so timed work needs pumpUntil.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A manager with fake windows, sessions and sound devices, on settings of its own.
class RecordManagerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The file goes first and the reload follows, so the reload finds no values that an
        // earlier test has stored.
        QFile::remove(DefaultsStore::standard().filePath());
        DefaultsStore::standard().reload();
        AppSettings::resetRunValuesForTesting();
        AppSettings::SetPlaySoundBeforeRecordEnable(false);

        provider = std::make_shared<FakeProvider>(log);
        // Registered before the manager is made, so the manager finds the fakes from its first
        // request on.
        RecordWindowsRegistry::setProvider(provider);
        audio = std::make_shared<FakeAudioDevices>();
        manager = std::make_unique<RecordManager>();
        manager->setAudioDevicesForTesting(audio);
        manager->setSessionFactoryForTesting([this](const std::shared_ptr<RecordPresset> &p) {
            log.add("session.create");
            auto session = std::make_shared<FakeSession>(p, log);
            // Read when the session is made, so a test has to set nextStartAnswer before the
            // start; a later change reaches just later sessions.
            session->startAnswer = nextStartAnswer;
            sessions.push_back(session);
            return session;
        });

        auto &center = NotificationCenter::defaultCenter();
        center.addObserver(this, kNotificationActionWillStartRecord, [this](const Notification &n) {
            log.add("post.willStartRecord");
            willStartObjects.push_back(n.object.value<std::shared_ptr<RecordPresset>>());
        });
        // The state travels in the notification's object, as postState sends it, not in its user
        // info.
        center.addObserver(this, kNotificationRecordUpdateSessionState,
            [this](const Notification &n) { statePosts.push_back(n.object.toMap()); });
        center.addObserver(this, kNotificationCameraPanelShouldClose,
            [this](const Notification &) { log.add("post.panelShouldClose"); });
    }

    void TearDown() override
    {
        // The order matters: the observers go first, so that nothing posted while the manager ends
        // reaches the test's lists. Then the manager goes and the jobs still queued run, all with
        // the provider registered; it is withdrawn last.
        NotificationCenter::defaultCenter().removeObserver(this);
        manager.reset();
        drainMainQueue();
        RecordWindowsRegistry::setProvider(nullptr);
    }

    // A preset as the start path would get it, with no sound so that devices do not matter.
    static std::shared_ptr<RecordPresset> silentPresset()
    {
        auto presset = RecordPresset::init();
        presset->setIsRecordSystemAudio(false);
        presset->setIsRecordMicrophoneAudio(false);
        return presset;
    }

    // Starts a run and lets its queued window work happen.
    std::shared_ptr<FakeSession> startRun(const std::shared_ptr<RecordPresset> &presset)
    {
        // A refused start is recorded as a failure but does not end the helper. The result is then
        // an older session if there is one, and null if none was ever made.
        EXPECT_TRUE(manager->startRecordWithPresset(presset));
        drainMainQueue();
        return sessions.empty() ? nullptr : sessions.back();
    }

    // Posts the state as a session would, but leaves the preset's own state alone. To play the end
    // of the current run, a test first sets that state on the preset too, as
    // EndOfRunTidiesTheWindows does.
    void postState(qint64 state)
    {
        QVariantMap info;
        info.insert(kRecordSessionInfoStateKey, state);
        info.insert(kRecordSessionInfoRecordingDurationKey, QStringLiteral("00:00:01"));
        NotificationCenter::defaultCenter().post(kNotificationRecordUpdateSessionState, info);
    }

    // Declared first and so destroyed last, since the provider, the windows and the sessions below
    // hold references to it.
    CallLog log;
    std::shared_ptr<FakeProvider> provider;
    std::shared_ptr<FakeAudioDevices> audio;
    std::unique_ptr<RecordManager> manager;
    std::vector<std::shared_ptr<FakeSession>> sessions;
    std::vector<std::shared_ptr<RecordPresset>> willStartObjects;
    std::vector<QVariantMap> statePosts;
    bool nextStartAnswer = true;
};

} // namespace RecordManagerFakes
