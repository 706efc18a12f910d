#pragma once

#include "capture/QZAudioWaveCaptureDelegate.h"
#include "libs/QZScreenshotService/QZScreenshotService.h"
#include "platform/ScreenGeometry.h"
#include "platform/X11Screens.h"

#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class MainFileManagerView;
class QLabel;
class QTimer;
class QZAudioWavePlot;
class QZAuidoWaveCapture;
class QZCameraRecordView;
class QZColorView;
class QZHoverButton;
class QZHoverButton2;
class QZLangBinding;
class QZMenu;
class QZMenuItem;
class QZMultImageButton;
class QZRecordingDurationLabelView;
class QZSubWindow;
class RecordManager;
class RecordPanelHost;
class RecordRegionInfo;
class ScreenInfo;
struct Notification;

// RecordPanelContextType: the layout the main window asks the panel for.
enum RecordPanelContextType : qint64 {
    kRecordPanelContextIdle = 0,
    kRecordPanelContextRecording = 1, // a screen or webcam run
    kRecordPanelContextAudioRecording = 2, // a sound-only run
};

// RecordRegionChangeInfo: the keys of the object of "notification.record.recordRegionDidChange"
// posted by the panel (the full form holds all three, the selection's start only the type).
inline const QString kRecordRegionChangeInfoTypeKey
    = QStringLiteral("dictionary.key.recordRegionType");
inline const QString kRecordRegionChangeInfoValueKey
    = QStringLiteral("dictionary.key.recordRegionValue"); // a ScreenRect in the QVariant
inline const QString kRecordRegionChangeInfoScreenKey
    = QStringLiteral("dictionary.key.recordRegionScreen"); // an X11ScreenPtr in the QVariant
Q_DECLARE_METATYPE(ScreenRect)
Q_DECLARE_METATYPE(X11ScreenPtr)

// The recording panel: the main window's content below its title bar. Before a run it offers
// the record mode, the region, the sound sources and the webcam, and the start button; during
// a run the duration, the file size against the free space, and the run's controls; after a
// run it slides the list of recorded files open. It reaches the main window and the one
// RecordManager through its host (by default the MainWindow it sits in, looked up at each
// call, so a request made while the panel is in no such window is not delivered).
//
// Lives on the main thread. The observers and the wave delegate may be called on any thread;
// each hops to the main queue before touching a view.
class MainRecordConfigView : public QWidget,
                             public QZScreenshotServiceDelegate,
                             public QZAudioWaveCaptureDelegate
{
public:
    // The panel with every control made and set up; the run-time record mode is 0 again.
    static MainRecordConfigView *LoadFromNib(QWidget *parent = nullptr);
    ~MainRecordConfigView() override;

    // Who answers for the main window; none goes back to the MainWindow the panel sits in.
    void setHost(std::shared_ptr<RecordPanelHost> host);
    RecordPanelHost *host() const;

    // --- structure, record modes and states
    void showContextWithType(qint64 type);
    void showNormalConfigView();
    // YES opens, NO closes the file list, without animation.
    void showFileManagerView(bool open);
    QZCameraRecordView *cameraRecordVeiw() const;
    void showRecordModelListGuideView();

    void actionForShowRecordList(QObject *sender);
    std::shared_ptr<QZMenu> GetRecordActionListMenu();
    std::shared_ptr<QZMenu> showRecordModelListMenu();
    void actionForSelectRecordMode(QZMenuItem *item);
    void updateBtnRecordModesText();
    void updateStartRecordButtonEnable();
    void switchContentViewWithCurrentRecordMode();
    void notificationRecordSessionStateDidChange(const Notification &notification);
    void updateCurrentRecordFileInfoWithDurationString(const QString &duration);
    void startPausedAnimation(bool start);
    void pausedAnimation();
    void closePausedAnimationTimer();
    void actionForOpenOrHiddenFileManagerView(QObject *sender);
    void showFileManagerViewWithAnimation_ignoreCenterWindow(bool animate, bool ignoreCenterWindow);
    void hideFileManagerViewWithAnimation(bool animate);

    // --- region
    void updateNewRegion_withScreen_withRegionType_isFixedArea(
        const ScreenRect &region, const X11ScreenPtr &screen, qint64 regionType, bool isFixedArea);
    void syncNewRegionWithScreen_newRegion_regionType_isFixedArea(
        const X11ScreenPtr &screen, const ScreenRect &region, qint64 regionType, bool isFixedArea);
    void updateRecordRegionType(qint64 regionType);
    void updateBtnScreenImageWithScreenRecordMode();
    void updateLastRecordState();
    void customCropSelect();
    void actionForShowScreenCropRegionMenu(QObject *sender);
    void actionForStartSelectCustomScreenRegion(QObject *sender);
    std::shared_ptr<QZMenu> GetCropScreenRegionMenu();
    void actionForChangeRecordScreen(QZMenuItem *item);
    void actionForChangeScreenCropRegion(QZMenuItem *item);
    void actionForChangeCustomRecordRegion(QZMenuItem *item);
    void actionForSelectMainScreenFullScreenRegion(QObject *sender);
    void changeRecordRegionToFullScreen(const X11ScreenPtr &screen);
    void actionForStartRecordRegionSelect(QObject *sender);
    void startCustomCropScreenRegionWithDelayTime(double delaySeconds);
    void ScreenshotService_didChangeSelectedRegion_onScreen(ScreenshotServiceManager *service,
        const ScreenRect &region, const X11ScreenPtr &screen) override;
    void ScreenshotServiceDidCancelSelectedRegion(ScreenshotServiceManager *service) override;
    void showCustomInputWindow(QWidget *parentWindow);
    void notificationInputSizeValueDidChange(const Notification &notification);
    void notificationNeedReselectRegion(const Notification &notification);
    void notificationRegionChangeToFullScreen(const Notification &notification);
    void CustomAreaSquareDragStateDidChange(const Notification &notification);
    void firstUseRegionFullScreenGuideAnimation();
    QList<std::shared_ptr<ScreenInfo>> getScreenInfos() const;
    void actionForCropSizeLinkStateDidChange(QObject *sender);
    // The panel shows no size fields: these take their argument and change nothing.
    void updateInputSizeTextFiled(const ScreenSize &size) { }
    void updateCropSizeEnable(bool enable) { }
    void updateCropSizeLinkEnable(bool enable) { }

    // --- sound, camera and level plots
    qint64 getCurrentAudioRecordType() const;
    void changeAudioDeviceImageWithAudioType(qint64 audioType);
    void customAudioAndCameraDeviceSelect();
    void updateAudioRecordEnable();
    void updateAudioDeviceState();
    void actionForShowRecordAudioTypePopMenu(QObject *sender);
    std::shared_ptr<QZMenu> GetRecordAudioTypePopMenu();
    void menuActionForChangeRecordAudioType(QZMenuItem *item);
    void actionForShowVolumeSettingsWindow(QObject *sender);
    void updateShowAudioWave();
    // On the capture's queue.
    void QZAudioWaveCapture_didUpdateAudioWave(
        QZAuidoWaveCapture *capture, const std::shared_ptr<QZAudioFloatBuffer> &buffer) override;
    void updateCameraState();
    void actionForShowAvailableCamerasMenu(QObject *sender);
    void actionForCameraDidChange(QZMenuItem *item);
    void actionForShowCameraSettingsWindow(QObject *sender);
    void notificationCameraPanelShouldClose(const Notification &notification);
    void showCameraRecordWindow(QWidget *parentWindow);

    // --- controls, schedule and hot keys
    void actionForStartRecord(QObject *sender);
    void actionForPausedOrResumeRecording(QObject *sender);
    void actionForStopRecording(QObject *sender);
    void actionForScreenshot(QObject *sender);
    void actionForOpenOrCloseDrawBoard(QObject *sender);
    void updatePausedOrResumeButtonToolTips();
    void actionForShowAutoStopRecordingSetWindow(QObject *sender);
    void updateBtnAutoStopRecordHoverState();
    void showScheduleTaskView(QObject *sender);
    void updateScheduleTask_countDownLeft(const QString &taskName, qint32 secondsLeft);
    void updateBtnScheduleTaskEnable_hasCountDown(bool enable, const QString &countDown);
    void notificationHasEnableTask(const Notification &notification);
    void notificationLangDidChange(const Notification &notification);
    void notificationHotkeyValueDidChange(const Notification &notification);
    void hotkeyActionForCustomRecordArea();
    void hotkeyActionForShowOrHiddenDrawboard();
    // The countdown in brackets behind the schedule title: "59s", "2min", "1h", "2d", always
    // rounded up; empty for 0 or less.
    static QString scheduleCountDownText(qint32 secondsLeft);

    // --- the controls, for the main window's content view and for tests
    QZHoverButton *btnRecordModes() const { return mBtnRecordModes; }
    QZMultImageButton *btnScreen() const { return mBtnScreen; }
    QZMultImageButton *btnAudioDevice() const { return mBtnAudioDevice; }
    QZMultImageButton *btnCameraDevice() const { return mBtnCameraDevice; }
    QZMultImageButton *btnPopCameraList() const { return mBtnPopCameraList; }
    QZHoverButton *btnStartRecord() const { return mBtnStartRecord; }
    QZHoverButton *btnScheduleTask() const { return mBtnScheduleTask; }
    QZHoverButton *btnFileList() const { return mBtnFileList; }
    QZHoverButton *btnAutoStopRecordSet() const { return mBtnAutoStopRecordSet; }
    QZHoverButton2 *btnPaused() const { return mBtnPaused; }
    QZHoverButton2 *btnStop() const { return mBtnStop; }
    QZHoverButton *btnScreenshot() const { return mBtnScreenshot; }
    QZHoverButton *btnDraw() const { return mBtnDraw; }
    QWidget *cropSelectView() const { return mCropSelectView; }
    QWidget *startRecordView() const { return mStartRecordView; }
    QWidget *recordingView() const { return mRecordingView; }
    QWidget *recordingInfoView() const { return mRecordingInfoView; }
    QWidget *audioOnlyRecordingInfoView() const { return mAudioOnlyRecordingInfoView; }
    QWidget *unRecordingBottomBarView() const;
    QWidget *recordingBottomBarView() const;
    QLabel *labelRecordingFileSize() const { return mLabelRecordingFileSize; }
    QLabel *labelAudioOnlyDuration() const { return mlabelAudioOnlyDuration; }
    QLabel *labelAudioOnlyRecordingFileSize() const { return mLabelAudioOnlyRecordingFileSize; }
    QZRecordingDurationLabelView *durationLabel() const { return mDurationLabel; }
    QZAudioWavePlot *shortAudioWavePlot() const { return mShortAudioWavePlot; }
    QZAudioWavePlot *fullAudioWavePlot() const { return mFullAudioWavePlot; }
    MainFileManagerView *fileManagerView() const;
    QZAuidoWaveCapture *audioWaveCapture() const { return mAudioWaveCapture.get(); }
    std::shared_ptr<RecordRegionInfo> lastRegionInfo() const { return mLastRegionInfo; }
    qint64 lastSelectedRecordType() const { return mLastSelectedRecordType; }
    bool isPausedAnimationRunning() const;
    // Whether the schedule subsystem is there to open; without it the button stays hidden.
    static bool scheduleTaskWindowAvailable();
    static bool autoStopSettingsWindowAvailable();
    // The height of the controls above the file list, measured from their fonts and images.
    int controlsHeight() const;
    // The height the open file list is given below the controls; 0 while it is closed.
    int fileListShownHeight() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    explicit MainRecordConfigView(QWidget *parent = nullptr);
    void resizeEvent(QResizeEvent *event) override;

private:
    class WaveDelegate;
    int m_fileListShownHeight = 0;
    bool m_fileTipsOnceListOpens = false; // the first run's tip waits for the list to open
    bool m_closeFileListOnceOpen = false; // a close asked for while the list slid open
    bool m_fileListOpening = false; // from the slide's start (or its being due) to its end

    // The nib: every control made and placed.
    void buildViews();
    void awakeFromNib();
    void addNotification();
    void customTopAreaViews();
    void customStartRecord();
    void customRecording();
    void customRecordingInfoView();
    void customAudioOnlyRecordingInfoView();
    void customFileManagerView();
    void buildLayouts();
    // Places the file list below the controls when the panel holds it.
    void layoutAreas();
    // The main window as the host sees it, at the moment of the call; nullptr when none.
    QWidget *mainWindow() const;
    RecordManager *recordManager() const;
    void onMainQueue(std::function<void()> work);
    void onMainQueueAfter(int delayMs, std::function<void()> work);
    void postRegionChange(qint64 type, const ScreenRect *region, const X11ScreenPtr &screen);
    void applyRegionInfo(const std::shared_ptr<RecordRegionInfo> &info);
    void setAudioButtonTitleFromSettings();
    void setCameraButtonTitleFromSettings();
    void showInSharedPopover(const std::shared_ptr<QZMenu> &menu, QWidget *anchor);
    // An empty menu in the look of the region and sound menus (selection mark "selectedMenu").
    static std::shared_ptr<QZMenu> newChoiceMenu();
    void runWithMask(const std::function<void()> &dialog);
    void stateDidChangeOnMain(qint64 state, const QVariantMap &info);
    void fileListDidEnd();

    // the nib's outlets, in the panel's order
    QWidget *mContentTopAreaView = nullptr;
    QZHoverButton *mBtnRecordModes = nullptr;
    QWidget *mCropSelectView = nullptr;
    QZMultImageButton *mBtnScreen = nullptr;
    QZMultImageButton *mBtnRecordTypePop = nullptr;
    QWidget *mAudioAndCameraDeviceSelectView = nullptr;
    QZMultImageButton *mBtnAudioDevice = nullptr;
    QZMultImageButton *mBtnPopAudioDeviceList = nullptr;
    QZMultImageButton *mBtnCameraDevice = nullptr;
    QZMultImageButton *mBtnPopCameraList = nullptr;
    QZAudioWavePlot *mShortAudioWavePlot = nullptr;
    QWidget *mStartRecordView = nullptr;
    QZHoverButton *mBtnStartRecord = nullptr;
    QZHoverButton *mBtnScheduleTask = nullptr;
    QZHoverButton *mBtnFileList = nullptr;
    QZHoverButton *mBtnAutoStopRecordSet = nullptr;
    QZColorView *mUnRecordingBottomBarView = nullptr;
    QZColorView *mBottomBarTopLine = nullptr;
    QWidget *mRecordingView = nullptr;
    QZHoverButton2 *mBtnPaused = nullptr;
    QZHoverButton2 *mBtnStop = nullptr;
    QZRecordingDurationLabelView *mDurationLabel = nullptr;
    QZHoverButton *mBtnScreenshot = nullptr;
    QZHoverButton *mBtnDraw = nullptr;
    QZColorView *mRecordingBottomBarView = nullptr;
    QWidget *mRecordingInfoView = nullptr;
    QLabel *mLabelRecordingFileSize = nullptr;
    QWidget *mAudioOnlyRecordingInfoView = nullptr;
    QLabel *mlabelAudioOnlyDuration = nullptr;
    QLabel *mLabelAudioOnlyRecordingFileSize = nullptr;
    QZAudioWavePlot *mFullAudioWavePlot = nullptr;
    QPointer<MainFileManagerView> mFileManagerView;
    std::shared_ptr<RecordRegionInfo> mLastRegionInfo;
    QPointer<QTimer> mPausedAnimationTimer;
    quint64 _systemFreeSize = 0;
    std::unique_ptr<QZAuidoWaveCapture> mAudioWaveCapture;
    QPointer<QZCameraRecordView> mCameraRecordView;
    qint64 mLastSelectedRecordType = 0;

    std::shared_ptr<QZAudioWaveCaptureDelegate> m_waveDelegate;
    std::shared_ptr<RecordPanelHost> m_host;
    std::unique_ptr<QZSubWindow> m_cameraRecordWindow;
    QLabel *m_btnAudioTitle = nullptr;
    bool m_waveCaptureMade = false;
};
