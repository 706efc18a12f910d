#pragma once

#include "platform/NotificationCenter.h"
#include "platform/ScreenGeometry.h"
#include "platform/X11Screens.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QTimer;
class QWidget;
class RecordAudioDevices;
class RecordCameraPanelControl;
class RecordFullScreenWindowControl;
class RecordPresset;
class RecordRegionInfo;
class RecordRegionWindowControl;
class RecordSessionControl;
class RecordWindowsProvider;
class RecordingMiniPanelControl;

// The single controller of recordings: builds a run's preset from the settings, starts the
// run's session and keeps it as the current run, pauses, resumes and stops it, and arranges
// the windows of a run. The main window makes one at start-up and keeps it for the
// application's life. The windows come from RecordWindowsRegistry's provider.
// Lives on the main thread.
class RecordManager : public QObject
{
    Q_OBJECT

public:
    using SessionFactory = std::function<std::shared_ptr<RecordSessionControl>(
        const std::shared_ptr<RecordPresset> &)>;

    // No current session, recordActionType 0, the observers registered.
    explicit RecordManager(QObject *parent = nullptr);
    ~RecordManager() override;

    void addNotification();
    void removeNotification();

    // A run built from the settings for the selected record mode; the answer of
    // startRecordWithPresset.
    bool startRecord();
    // Places the windows, copies the live settings into the preset, posts
    // "notification.action.willStartRecord", creates and starts the session. false when a run
    // is current (the start is refused), when a sound device the preset records is missing
    // (no session is made; the state 5 is posted), or when the session does not start.
    bool startRecordWithPresset(const std::shared_ptr<RecordPresset> &presset);

    // The sender is not read.
    void actionForPauseOrResumeRecording(QObject *sender = nullptr);
    // Stops the current run as a stop by hand, also while it is still starting, then drops it,
    // closes the drawing board and resets.
    void actionForStopRecording(QObject *sender = nullptr);
    // The end of a scheduled recording: repeat false stops the run as above; true ends this
    // recording and keeps the session current for the next one.
    void actionForScheduleTaskStopRecording(bool repeat);
    // The mini panel's reset and recordActionType 0.
    void reset();

    // Places the region frame (made on first use); type 0 hides it.
    void updateRegionType_region_screen(
        qint64 type, const ScreenRect &region, const X11ScreenPtr &screen);
    // Does nothing before the region frame exists.
    void showOrHiddenRegionAreaWindow(bool show);
    // Places and shows, or hides, the mini panel on the main queue.
    void showRecordMiniPanel_withPresset(bool show, const std::shared_ptr<RecordPresset> &presset);
    // Does nothing before the mini panel exists.
    void actionForShowRecordMinPanel(bool show);
    // Flashes the region frame for 0.5 s, then leaves it opaque.
    void startRegionWindowFlashingAniamtion();
    void regionWindowFlashingAnimation();
    void hotkeyShowOrHiddenDrawboradFromMinBar();
    void actionForAudioDeivce_volumeDidChange_isInput(
        const QString &deviceName, float volume, bool isInput);

    // The webcam panel. type is a CameraPanelType: 0 alone, 1 embedded in the region.
    void showCameraPanel_withType_withCameraId(bool show, qint64 type, const QString &cameraId);
    void showCameraPanel_withType(bool show, qint64 type);
    void updateEmbedCameranPanel_relativeFrame_withRelativeLocation(
        RecordCameraPanelControl *panel, const ScreenRect &frame, qint64 location);
    // The user's close of a visible panel; the panel is dropped in every case.
    void closeCameraPanel();
    // Restarts the panel's capture with the stored camera, on the main queue.
    void updateCameraDevice();

    // Click monitoring, stills and the drawing board, carried by the windows provider.
    void startMonitorMouseClick();
    void stopMonitorMouseClick();
    void actionForScreenshot(QObject *sender = nullptr);
    void takeScreenshot();
    void actionForOpenOrCloseDrawBoard(QWidget *sender);
    void closeDrawboard();

    // The observers; each may be called on any thread and does its window work on the main
    // queue.
    void notificationRecordSessionStateDidChange(const Notification &notification);
    void notificationRecordRegionDidChange(const Notification &notification);
    void notificationCameraPanelShouldClose(const Notification &notification);

    // Whether the current session's recorder is writing a file.
    bool isRecording() const;
    // Whether any session's run is under way or still finishing its files.
    bool hasUnfinishedRecordings() const;
    // The current session's preset; none without a current session.
    std::shared_ptr<RecordPresset> recordingPresset() const;
    // Made on first use (none while no window provider offers one).
    RecordingMiniPanelControl *recordingMiniPanel();
    RecordFullScreenWindowControl *fullScreenWindow();
    // None until first placed.
    RecordRegionWindowControl *regionWindow() const;
    RecordCameraPanelControl *cameraPanel() const;
    qint64 recordActionType() const { return m_recordActionType; }
    void setRecordActionType(qint64 type) { m_recordActionType = type; }

    // For the windows of a run (stills of a camera-only run reach the session through it).
    std::shared_ptr<RecordSessionControl> currentSession() const { return m_currentSession; }
    // The sessions started and not yet let go, in start order: the current one and those still
    // finishing their files.
    const std::vector<std::shared_ptr<RecordSessionControl>> &recordSessions() const
    {
        return m_recordSessions;
    }

    // A run is current while its session has not stopped or completed; the end of a run that
    // a newer one replaced comes while this is true.
    bool hasRunningSession() const;

    // Lets go of every session that has finished and is not the current one; main thread.
    void releaseFinishedSessions();

    // Tests make fake sessions and sound devices; none puts back the real ones.
    void setSessionFactoryForTesting(SessionFactory factory);
    void setAudioDevicesForTesting(std::shared_ptr<RecordAudioDevices> devices);

private:
    std::shared_ptr<RecordWindowsProvider> provider() const;
    RecordRegionWindowControl *loadRegionWindow();
    // Missing sound devices: the error text to log, or an empty text.
    QString missingSoundDevice(const RecordPresset &presset) const;
    void postStoppedState(const std::shared_ptr<RecordPresset> &presset);
    enum class CameraPlacement { Embedded, Alone, None };
    // Makes the panel of the type when there is none, titles, places and shows it, and starts
    // the camera when it is not running.
    void placeCameraPanel(qint64 type, const QString &cameraId,
        const std::shared_ptr<RecordRegionInfo> &region, CameraPlacement placement);
    void closeCameraPanelAtEndOfRun();
    void runDidStop();
    void runDidStart();
    void placeMiniPanel(const std::shared_ptr<RecordPresset> &presset);
    void onMainQueue(std::function<void()> work);

    std::shared_ptr<RecordRegionWindowControl> m_regionWindow;
    std::shared_ptr<RecordingMiniPanelControl> m_recordingMiniPanel;
    std::shared_ptr<RecordFullScreenWindowControl> m_fullScreenWindow;
    std::shared_ptr<RecordSessionControl> m_currentSession;
    std::vector<std::shared_ptr<RecordSessionControl>> m_recordSessions;
    std::shared_ptr<RecordCameraPanelControl> m_cameraPanel;
    qint64 m_recordActionType = 0;

    QPointer<QTimer> m_flashingTimer;
    SessionFactory m_sessionFactory;
    std::shared_ptr<RecordAudioDevices> m_audioDevices;
};
