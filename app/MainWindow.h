#pragma once

#include "app/MainWindowTitleBar.h"
#include "libs/QZCustomUI/QZCustomWindow.h"
#include "platform/NotificationCenter.h"

#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class QZScheduleTask;

class MainWindowContent;
struct RecordFailureReport;
class QMenu;
class QPropertyAnimation;
class RecordManager;

// The application's one main window: a frameless window with its own title bar over the
// content view (recording panel, file list, webcam-only panel). It owns the one RecordManager,
// hides itself while a screen is recorded (a real hide: X without a compositor would record a
// transparent window), raises itself above the overlays while a run records and comes back
// when it ends, and passes the run's requests to the manager. Made once at start-up and kept
// for the process; reached by others through AppSettings::AppMainWindow or shared().
// Lives on the main thread.
class MainWindow : public QZCustomWindow, public MainWindowTitleBarTarget
{
public:
    // The window's size and level as a fresh window has them.
    static constexpr int kWindowWidth = 780;
    static constexpr int kWindowHeight = 300;
    static constexpr qint64 kNormalWindowLevel = 0;

    // Builds the window completely (awakeFromNib): title bar, content, the RecordManager and
    // the observers, in that order. The window is not shown.
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;
    MainWindow(const MainWindow &) = delete;
    MainWindow &operator=(const MainWindow &) = delete;

    // The window made at start-up; nullptr before and after it.
    static MainWindow *shared();

    // --- construction
    void awakeFromNib();
    void customWindowTitleBar();
    void customWindowContentView();
    void initRecordManager();
    void addNotification();
    void removeNotification();

    // Never nullptr after construction.
    RecordManager *recordManager() const { return mRecordManager.get(); }
    bool isMiniBarMode() const { return _isMiniBarMode; }
    bool isPrepareRecording() const { return _isPrepareRecording; }
    // The level the window had when it was built; restored when a run ends.
    qint64 savedWindowLevel() const { return mWinLevel; }
    // Asks the content view to restore the panel's last state.
    void updateLastRecordState();
    // The content view and the title bar; nullptr while their classes are not built.
    MainWindowContent *contentView() const { return mCustomContent; }
    MainWindowTitleBar *titleBar() const { return mCustomTitleBar; }
    // The application menu (uninstall, quit); its title is the localised application name.
    QMenu *mainMenu() const { return mMainMenuAbout; }

    // --- recording actions (the sender is not read unless said otherwise)
    // The user's start: panel, tray menu, hot key, webcam-only panel.
    void actionForStartRecord(QObject *sender = nullptr);
    // A start from outside the panel (hot key, tray menu) with the panel's checks first: a
    // chosen sound device that is gone is switched off, a run with nothing to record refused.
    // With the webcam-only panel open, actionForStartRecord at once.
    void startRecordWithPanelChecks();
    // Closes the file list, runs the countdown when it is on, then starts on a later pass of
    // the main loop; a screen run hides the window and shows the region frame at once.
    void _actionForStartRecord();
    void actionForPausedOrResumeRecord(QObject *sender = nullptr);
    void actionForStopRecording(QObject *sender = nullptr);
    void actionForScreenshot(QObject *sender = nullptr);
    void actionForShowOrHideCamerePanel(QObject *sender = nullptr);
    // With a sender the board opens beside it; nullptr is the hot key in mini-bar mode.
    void actionForShowOrHideDrawBoardPanel(QWidget *sender);
    void actionForShowScheduleTaskView(QObject *sender = nullptr);
    void actionForStartScreenRecord(QObject *sender = nullptr) { }
    void actionForStartAudioOnlyRecord(QObject *sender = nullptr) { }
    void actionForStartCameraOnlyRecord(QObject *sender = nullptr) { }

    // --- hot keys ("hotkey.startRecord", "hotkey.pauseResumeRecord")
    void hotkeyActionForStartOrStopRecord();
    // While one of the application's modal runs is up: ends it (as its confirming button
    // would), queues the action for when the run's caller has returned and answers true.
    bool endModalRunThen(const std::function<void()> &action);
    void hotkeyActionForPauseOrResume();

    // --- visibility; alpha 0 is a hidden window, anything above it a shown one
    double alphaValue() const { return m_alpha; }
    void setAlphaValue(double alpha);
    void showMainWindowWithAnimation(bool animated);
    void closeMainWindowWithAnimation(bool animated);
    void DockTileMenuActionForShowMainWindow(QObject *sender = nullptr);
    void DockTileMenuActionForHideMainWindow(QObject *sender = nullptr);
    // The minimise button.
    void actionForMiniaturize(QObject *sender = nullptr) override;
    // The close button: quits when closing the main panel exits the application, otherwise
    // minimises.
    void actionForExitApp(QObject *sender = nullptr) override;
    void windowDidMiniaturize();
    void windowDidDeminiaturize();
    void updateMainWindowContentState();
    void updateMainWindowFrameAfterNewRecordRegionDidChange();

    // --- observers (any thread; window work hops to the main queue)
    void notificationRecordRegionDidChanage(const Notification &notification);
    void notificationRecordSessionStateDidChange(const Notification &notification);
    void notificationUpdateExecuteScheduleTaskStatus(const Notification &notification);
    // The due task at zero: started, or missed while a recording runs; sent to the helper.
    void startOrMissScheduleTask(const std::shared_ptr<QZScheduleTask> &task);
    void notificationRecordingMiniPanelActionForRestoreToMain(const Notification &notification);
    void notificationCustomAreaSquareDragStateDidChange(const Notification &notification);
    void notificationScreenShotServiceWillStart(const Notification &notification);
    void notificationScreenShotServiceDidClose(const Notification &notification);
    void notificationActionScreenshotWillStart(const Notification &notification);
    void notificationActionScreenshotDidEnd(const Notification &notification);
    void notificationActionWillStartRecord(const Notification &notification);
    void notificationLangDidChange(const Notification &notification);
    void notificationHotkeyValueDidChange(const Notification &notification);

    // --- alerts, dialogs, help (MainWindowAlerts.cpp)
    // 1 for OK (quit), 0 for Cancel or close.
    int actionForShowExitWhenRecordingAlert(QObject *sender = nullptr);
    // The stored completion action's alert; returns when it has closed.
    void actionForShowRecordCompletionAlert();
    // RecordCompletionActionType: 0 shows nothing; returns when the alert has closed.
    void actionForShowRecordCompletionAlertWithActionType(qint64 actionType);
    void actionForShowScheduleTaskCompletionAlert(qint64 actionType);
    // A run stopped because its recorder kept failing; what was written is kept.
    void actionForShowRecordFailedAlert(const QString &filePath);
    // A run lost its sound source and goes on with the picture: an alert on top of the screen
    // that does not bring the main window back or hold the run; one at a time.
    void actionForShowSoundSourceLostAlert();
    // A run ended by a failure: what happened, and where what plays is kept (or that nothing
    // is). Returns when the alert has closed.
    void actionForShowRecordFailureAlert(const RecordFailureReport &report);
    // Returns when the dialog has closed.
    void actionForShowCameraSettingsWindow(QObject *sender = nullptr);
    void actionForShowAboutWindow(QObject *sender = nullptr) override;
    void actionForCheckUpdate(QObject *sender = nullptr) override;
    void actionForFeedback(QObject *sender = nullptr) override;
    void actionForShowSupport(QObject *sender = nullptr) override;
    void actionForShowTutorial(QObject *sender = nullptr) override;
    void actionForShowForum(QObject *sender = nullptr) override;
    void firstUseRegionFullScreenGuideAnimation();
    // The proposed rectangle lowered by the title bar's height (window coordinates).
    QRect window_willPositionSheet_usingRect(QWidget *window, QWidget *sheet, const QRect &rect);
    // locationInWindow: the pointer in window coordinates.
    void mouseEntered(const QPoint &locationInWindow);
    void mouseExited(const QPoint &locationInWindow);
    // The view's frame in window coordinates; the zero rectangle for none.
    QRect getViewLocationInWindow(QWidget *view) const;

    // What asking the application to terminate means (the delegate's quit, which asks first
    // while recording); without one the event loop quits.
    static void setTerminateRequestHandler(std::function<void()> handler);
    static void requestTerminate();
    // What the application menu's uninstall item does (the delegate's uninstall).
    static void setUninstallRequestHandler(std::function<void()> handler);

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    // The title bar and the content follow the window's size (the file list grows it).
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void showFileManagerView(bool show);
    void runModalOverMask(QWidget *dialog);

    MainWindowTitleBar *mCustomTitleBar = nullptr;
    MainWindowContent *mCustomContent = nullptr;
    std::unique_ptr<RecordManager> mRecordManager;
    qint64 mWinLevel = kNormalWindowLevel;
    QMenu *mMainMenuAbout = nullptr;
    bool _isMiniBarMode = false;
    bool _isPrepareRecording = false;
    int m_modalRunsEnded = 0; // in a row, by the start that is waiting for them to end
    double m_alpha = 1;
    QPointer<QPropertyAnimation> m_fade;
    QPointer<QWidget> m_soundLostAlert;
};
