/*
 * Runs the recorder's main window: it builds the title bar, the content and the RecordManager,
 * then shows, hides, places and raises itself as recordings, screenshots, region changes and
 * scheduled tasks come and go. User actions and hot keys lead to the RecordManager, and news
 * returns through NotificationCenter observers, which do most of their work on the main queue
 * behind a QPointer, so a block that outlives the window does nothing. Two pieces of state tie the
 * handlers together: m_alpha, the visibility the window is meant to have even while Qt reports it
 * hidden, and _isPrepareRecording, set from a start request until the next session notification.
 * The record manager has to exist before the observers are added, because the handlers use it
 * unchecked.
 */
#include "app/MainWindow.h"

#include "QZToolsKit/Tools/ToolHotKey.h"
#include "QZToolsKit/Tools/ToolScreen.h"
#include "app/HotKeyConflictNotice.h"
#include "app/MainRecordConfigView.h"
#include "app/MainWindowContent.h"
#include "app/QZCameraRecordView.h"
#include "files/MainFileManagerView.h"
#include "foundation/AppSettings.h"
#include "foundation/RecordRegionInfo.h"
#include "foundation/WindowLevels.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "libs/QZScreenshotService/QZScreenshotService.h"
#include "platform/DispatchQueue.h"
#include "platform/SystemLog.h"
#include "recording/QZCountDownWindow.h"
#include "recording/RecordDefines.h"
#include "recording/RecordManager.h"
#include "recording/RecordPresset.h"
#include "recording/RecordSchedulePresset.h"
#include "recording/RecordWindowsInterface.h"
#include "schedule/QZScheduleTaskManager.h"
#include "foundation/AppServiceMessage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QAction>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWindow>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// These names are spelled out here and handed to addObserver as they stand, so the text has to
// equal what the posting side uses; a changed letter would leave the handler uncalled.
const QString kNotificationExecuteScheduleTaskStatusUpdate
    = QStringLiteral("notification.executeScheduleTask.statusUpdate");
const QString kNotificationRecordMiniPanelRestoreToMainPanel
    = QStringLiteral("notification.recordMiniPanel.restoreToMainPanel");
const QString kNotificationRecordRegionWindowDragStateDidChange
    = QStringLiteral("notification.recordRegionWindow.dragStateDidChange");
const QString kRecordRegionWindowDragStateKey
    = QStringLiteral("define.recordRegionWindow.dragState");
const QString kNotificationActionScreenshotWillStart
    = QStringLiteral("notification.action.screenshotWillStart");
const QString kNotificationActionScreenshotDidEnd
    = QStringLiteral("notification.action.screenshotDidEnd");
const QString kNotificationLangAppLangDidChange
    = QStringLiteral("notification.lang.appLangDidChange");
const QString kNotificationHotkeyValueDidChange
    = QStringLiteral("notification.hotkey.hotkeyValueDidChange");
const QString kScheduleTaskCountDownKey
    = QStringLiteral("notification.executeScheduleTask.countDown");

// The same two names register a hot key, unregister it and check it for conflicts. Unregistering
// with another text would leave the old callback, and its raw window pointer, in place.
const QString kHotkeyStartRecordName = QStringLiteral("hotkey.startRecord");
const QString kHotkeyPauseResumeRecordName = QStringLiteral("hotkey.pauseResumeRecord");

// The platform's default for a window fade.
constexpr auto kFadeDuration = 250ms;
// The region-selection library's windows come up first; the main window then leaves.
constexpr auto kScreenshotServiceHideDelay = 100ms;
// The window is 30 points below the region it was placed under.
constexpr double kGapBelowRegion = 30;

// The first window constructed takes this slot and keeps it until it is destroyed; a second window
// made meanwhile does not replace it.
MainWindow *g_sharedMainWindow = nullptr;
// Both handlers are held per process, not per window, and are looked up at the moment of the
// request, so they may be set before or after the window is built.
std::function<void()> g_terminateRequestHandler;
std::function<void()> g_uninstallRequestHandler;

// Supplies the conversion between X11 pixels and the bottom-up coordinates used for placing
// windows. Without an X11 main screen it falls back to Qt's primary screen, and without that to a
// 1 by 1 rectangle, so callers get a usable object in each case.
ScreenGeometry mainGeometry()
{
    const X11ScreenPtr main = ToolScreen::mainScreen();
    return main ? ScreenGeometry(main->pixels, main->scaleFactor)
                : ScreenGeometry(QGuiApplication::primaryScreen()
                        ? QGuiApplication::primaryScreen()->geometry()
                        : QRect(0, 0, 1, 1));
}

// Formats a rectangle for the log as origin, then size: a 300 by 200 region at 10, 20 reads {{10,
// 20}, {300, 200}}.
QString rectText(const ScreenRect &rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(rect.minX())
        .arg(rect.minY())
        .arg(rect.width())
        .arg(rect.height());
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QZCustomWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Stillcast"));
    // the desktop tells it from the application's other windows, which share its class
    setWindowRole(QStringLiteral("main"));
    // The size is set before awakeFromNib because the title bar is laid out from width() there.
    resize(kWindowWidth, kWindowHeight);
    awakeFromNib();
    if (!g_sharedMainWindow)
        g_sharedMainWindow = this;
}

MainWindow::~MainWindow()
{
    // Observers go first so that no notification starts a handler on a window being torn down. The
    // hot keys follow, since their callbacks hold a plain pointer to this window rather than a
    // QPointer.
    removeNotification();
    ToolHotKey::unregisterHotKeyMonitorWithUserDefineName(kHotkeyStartRecordName);
    ToolHotKey::unregisterHotKeyMonitorWithUserDefineName(kHotkeyPauseResumeRecordName);
    if (g_sharedMainWindow == this)
        g_sharedMainWindow = nullptr;
    // Cleared just when it points here, so destroying one window does not take the setting away
    // from another.
    if (AppSettings::AppMainWindow() == this)
        AppSettings::SetAppMainWindow(nullptr);
}

MainWindow *MainWindow::shared()
{
    return g_sharedMainWindow;
}

// --- construction

void MainWindow::awakeFromNib()
{
    // Keeps the level the window starts with. A running recording raises the window above dialogs,
    // and the end of the session puts this value back.
    mWinLevel = level();
    setMovableByWindowBackground(true);
    _isMiniBarMode = false;
    _isPrepareRecording = false;
    mMainMenuAbout = new QMenu(this);
    // the application menu: no menu bar here, so it opens from the title bar's right button
    mMainMenuAbout->setObjectName(QStringLiteral("mMainMenuAbout"));
    QAction *uninstall = mMainMenuAbout->addAction(CommLang::GetAppLang(QStringLiteral("UninstallApp")));
    // The object name is how notificationLangDidChange finds this entry again; its text changes
    // with the language and cannot serve as a key.
    uninstall->setObjectName(QStringLiteral("uninstall"));
    connect(uninstall, &QAction::triggered, this, [] {
        if (g_uninstallRequestHandler)
            g_uninstallRequestHandler();
        else
            CommLog::E(QStringLiteral("[MainWindow] no uninstall in this process"));
    });
    // The order of these steps matters: the content is placed under the title bar and needs its
    // height, and the observers come last because their handlers use the content and the record
    // manager.
    customWindowTitleBar();
    if (mCustomTitleBar) {
        mCustomTitleBar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(mCustomTitleBar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { mMainMenuAbout->popup(mCustomTitleBar->mapToGlobal(at)); });
    }
    customWindowContentView();
    initRecordManager();
    addNotification();
}

// If the bar cannot be loaded the window goes on without one, and the layout code then counts its
// height as 0.
void MainWindow::customWindowTitleBar()
{
    mCustomTitleBar = MainWindowTitleBar::LoadFromNib(this);
    if (!mCustomTitleBar)
        return;
    // Prefers the height the bar asks for and falls back to the height it was loaded with when it
    // has no valid size hint.
    const int barHeight = mCustomTitleBar->sizeHint().isValid()
        ? mCustomTitleBar->sizeHint().height()
        : mCustomTitleBar->height();
    mCustomTitleBar->setGeometry(0, 0, width(), barHeight);
    mCustomTitleBar->show();
    mCustomTitleBar->initCustom();
}

// Loads the content and fits the window around it. With a 40 high bar and a content hint of 500 by
// 300, the window becomes 340 high and at least kWindowWidth wide, and the content sits at y 40.
void MainWindow::customWindowContentView()
{
    mCustomContent = MainWindowContent::LoadFromNib(this);
    if (!mCustomContent)
        return;
    mCustomContent->show();
    mCustomContent->initCustom();
    // the window takes the content's own size, measured from its fonts, where it needs more
    const int barHeight = mCustomTitleBar ? mCustomTitleBar->height() : 0;
    const QSize hint = mCustomContent->sizeHint();
    if (hint.isValid() && hint.width() > 0 && hint.height() > 0)
        resize(std::max(kWindowWidth, hint.width()), hint.height() + barHeight);
    // Placed by hand because Qt holds back the resize event of a window that is still hidden, so
    // resizeEvent cannot be counted on to have run by now.
    mCustomContent->setGeometry(0, barHeight, width(), height() - barHeight);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QZCustomWindow::resizeEvent(event);
    const int barHeight = mCustomTitleBar ? mCustomTitleBar->height() : 0;
    if (mCustomTitleBar)
        mCustomTitleBar->setGeometry(0, 0, width(), barHeight);
    // The clamp keeps the height from going negative: a window 30 high under a 40 high bar gives
    // the content 0, not -10.
    if (mCustomContent)
        mCustomContent->setGeometry(0, barHeight, width(), std::max(0, height() - barHeight));
}

void MainWindow::initRecordManager()
{
    // Created once per window and owned by it. The full-screen window gets the main screen's frame
    // up front, if there is such a screen.
    mRecordManager = std::make_unique<RecordManager>();
    if (RecordFullScreenWindowControl *fullScreen = mRecordManager->fullScreenWindow()) {
        if (const X11ScreenPtr main = ToolScreen::mainScreen())
            fullScreen->setFrame_display(main->frame, true);
    }
}

void MainWindow::addNotification()
{
    auto &center = NotificationCenter::defaultCenter();
    const struct
    {
        // A reference is enough here because the names are constants that outlive this local
        // table.
        const QString &name;
        void (MainWindow::*handler)(const Notification &);
    } kObservers[] = {
        { kNotificationRecordRegionDidChange, &MainWindow::notificationRecordRegionDidChanage },
        { kNotificationRecordUpdateSessionState,
            &MainWindow::notificationRecordSessionStateDidChange },
        { kNotificationExecuteScheduleTaskStatusUpdate,
            &MainWindow::notificationUpdateExecuteScheduleTaskStatus },
        { kNotificationRecordMiniPanelRestoreToMainPanel,
            &MainWindow::notificationRecordingMiniPanelActionForRestoreToMain },
        { kNotificationRecordRegionWindowDragStateDidChange,
            &MainWindow::notificationCustomAreaSquareDragStateDidChange },
        { kNotificationScreenshotServiceWillStartName,
            &MainWindow::notificationScreenShotServiceWillStart },
        { kNotificationScreenshotServiceDidCloseName,
            &MainWindow::notificationScreenShotServiceDidClose },
        { kNotificationActionScreenshotWillStart,
            &MainWindow::notificationActionScreenshotWillStart },
        { kNotificationActionScreenshotDidEnd, &MainWindow::notificationActionScreenshotDidEnd },
        { kNotificationActionWillStartRecord, &MainWindow::notificationActionWillStartRecord },
        { kNotificationLangAppLangDidChange, &MainWindow::notificationLangDidChange },
        { kNotificationHotkeyValueDidChange, &MainWindow::notificationHotkeyValueDidChange },
    };
    for (const auto &observer : kObservers) {
        // The member pointer is copied out of the table so that the lambda can capture it by
        // value; the table itself is gone once this function returns.
        const auto handler = observer.handler;
        center.addObserver(this, observer.name,
            [this, handler](const Notification &notification) { (this->*handler)(notification); });
    }
}

void MainWindow::removeNotification()
{
    // Drops all of this window's observers in one call, which works because addNotification
    // registered each of them under this.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void MainWindow::updateLastRecordState()
{
    if (mCustomContent)
        mCustomContent->updateLastRecordState();
}

void MainWindow::showFileManagerView(bool show)
{
    if (mCustomContent)
        mCustomContent->showFileManagerView(show);
}

// --- recording actions

void MainWindow::actionForStartRecord(QObject *)
{
    // the countdown already carries a start
    if (QZCountDownWindow::current())
        return;
    // Marks the span between the request and the first session notification. While it is set, the
    // start hot key is ignored, so a press during the countdown cannot start a second run.
    _isPrepareRecording = true;
    RecordWindowsRegistry::provider()->activateIgnoringOtherApps();
    _actionForStartRecord();
}

// Ends a modal run first and then calls itself again. With the camera-only window open the panel's
// checks are passed over and the start goes straight to actionForStartRecord.
void MainWindow::startRecordWithPanelChecks()
{
    if (endModalRunThen([this] { startRecordWithPanelChecks(); }))
        return;
    MainRecordConfigView *panel = mCustomContent ? mCustomContent->configView() : nullptr;
    if (panel && !AppSettings::isCameraRecordOnlyeWindowOpened())
        panel->actionForStartRecord(nullptr); // ends in actionForStartRecord
    else
        actionForStartRecord(nullptr);
}

// Starts the run, after a countdown if the setting asks for one. The start is a closure, so the
// countdown's completion and the direct path share the same code.
void MainWindow::_actionForStartRecord()
{
    const bool countDown = AppSettings::ShowCountDownEnable();
    showFileManagerView(false);
    QPointer<MainWindow> self(this);
    auto start = [self] {
        // Queued rather than called, so without a countdown the rest of this function, which hides
        // the window for a screen recording, finishes before recording begins.
        DispatchQueue::main().async([self] {
            if (self)
                self->recordManager()->startRecord();
        });
    };
    // Null both when the countdown is off and when its window fails to load; in either case the
    // recording starts without one.
    QZCountDownWindow *countDownWindow = countDown ? QZCountDownWindow::loadForNib() : nullptr;
    if (countDownWindow) {
        countDownWindow->showCountDownAnimationWithRecordActionType_completedBlock(
            mRecordManager->recordActionType(), start);
    } else {
        start();
    }
    // In screen mode the window leaves the picture while the region window is shown to mark what
    // will be recorded.
    if (AppSettings::CurrentSelectedRecordMode() == kRecordActionTypeScreen) {
        closeMainWindowWithAnimation(true);
        mRecordManager->showOrHiddenRegionAreaWindow(true);
    }
}

void MainWindow::actionForPausedOrResumeRecord(QObject *)
{
    mRecordManager->actionForPauseOrResumeRecording(nullptr);
}

void MainWindow::actionForStopRecording(QObject *)
{
    mRecordManager->actionForStopRecording(nullptr);
}

void MainWindow::actionForScreenshot(QObject *)
{
    mRecordManager->actionForScreenshot(nullptr);
}

void MainWindow::actionForShowOrHideCamerePanel(QObject *)
{
    // The second argument is 1 when the screen is being recorded too, and 0 otherwise.
    mRecordManager->showCameraPanel_withType(
        AppSettings::CameraDeviceRecordEnable(), AppSettings::RecordScreenEnable() ? 1 : 0);
}

void MainWindow::actionForShowOrHideDrawBoardPanel(QWidget *sender)
{
    // A button press passes the widget it came from. A call without a sender is treated as a hot
    // key and takes the mini bar's path.
    if (sender)
        mRecordManager->actionForOpenOrCloseDrawBoard(sender);
    else
        mRecordManager->hotkeyShowOrHiddenDrawboradFromMinBar();
}

void MainWindow::actionForShowScheduleTaskView(QObject *)
{
    if (mCustomContent)
        mCustomContent->showScheduleTaskView();
}

// --- hot keys

bool MainWindow::endModalRunThen(const std::function<void()> &action)
{
    // A return of false means nothing modal is up and the caller goes on. True means the caller
    // must return: the action has been queued to run again, or has been given up.
    if (!QZModalSession::hasModalWindow()) {
        // Each time the way is clear the count starts over, so runs ended for one press do not
        // count against the next.
        m_modalRunsEnded = 0;
        return false;
    }
    // A run that comes back each time it is ended (another waits behind it) is given up after
    // a few, so that a start never loops; the guide and an alert are one run each.
    constexpr int kMostRunsEnded = 4;
    // Calls one to four each end a run and queue the action again. The fifth makes the count 5,
    // which is over 4: it is set back to 0 and true is returned with nothing queued, which breaks
    // the chain.
    if (++m_modalRunsEnded > kMostRunsEnded) {
        m_modalRunsEnded = 0;
        CommLog::E(QStringLiteral("[MainWindow::endModalRunThen] a modal run stays up"));
        return true;
    }
    // stopModal is what the guide's last "Got it" does; the run's caller returns first, then
    // the action runs on the main queue
    QZModalSession::stopModal();
    // The action captures a bare window pointer, so it is called just when the QPointer shows the
    // window still exists.
    DispatchQueue::main().async([self = QPointer<MainWindow>(this), action] {
        if (self)
            action();
    });
    return true;
}

// One key both starts and stops. Stopping is tested before _isPrepareRecording, so a running
// recording can be stopped whatever that flag says.
void MainWindow::hotkeyActionForStartOrStopRecord()
{
    // one of our own modal runs (the first-use guide, an alert, the tip) ends first
    if (endModalRunThen([this] { hotkeyActionForStartOrStopRecord(); }))
        return;
    // This covers Qt's own modal widgets, which endModalRunThen does not end. The press is
    // dropped, not kept for later.
    if (QApplication::activeModalWidget())
        return;
    // Stays null unless the camera-only window is open and its view exists; when set, the view is
    // told of the start or stop so its status follows the hot key.
    QZCameraRecordView *cameraOnly = nullptr;
    if (AppSettings::isCameraRecordOnlyeWindowOpened() && mCustomContent
        && mCustomContent->configView())
        cameraOnly = mCustomContent->configView()->cameraRecordVeiw();
    if (mRecordManager->isRecording()) {
        actionForStopRecording(nullptr);
        if (cameraOnly)
            cameraOnly->setRecordStatus(false);
        return;
    }
    if (_isPrepareRecording) {
        // the countdown's end starts the run; a press during it neither starts nor stops one
        CommLog::I(QStringLiteral("[MainWindow::hotkeyActionForStartOrStopRecord] the start "
                                  "hot key is ignored: a recording is starting"));
        return;
    }
    startRecordWithPanelChecks();
    if (cameraOnly)
        cameraOnly->setRecordStatus(true);
}

void MainWindow::hotkeyActionForPauseOrResume()
{
    // The manager decides between pausing and resuming; the camera-only view, if open, is told
    // afterwards so that it switches as well.
    actionForPausedOrResumeRecord(nullptr);
    if (AppSettings::isCameraRecordOnlyeWindowOpened() && mCustomContent
        && mCustomContent->configView()) {
        if (QZCameraRecordView *cameraOnly = mCustomContent->configView()->cameraRecordVeiw())
            cameraOnly->setPausedOrResume();
    }
}

// --- visibility

void MainWindow::setAlphaValue(double alpha)
{
    // A fade still running would go on writing the window opacity and override the value set here.
    if (m_fade)
        m_fade->stop();
    // Records the visibility that is wanted. Other code may hide the window without touching this,
    // and handlers compare the two to decide whether it should come back.
    m_alpha = std::clamp(alpha, 0.0, 1.0);
    if (m_alpha <= 0) {
        // a real hide: without a compositor X would still show (and record) the window
        hide();
        return;
    }
    setWindowOpacity(m_alpha);
    if (!isVisible())
        show();
}

void MainWindow::showMainWindowWithAnimation(bool animated)
{
    // A window that is already up, or is still fading in, is left alone, so repeated calls do not
    // restart the fade.
    if (m_alpha >= 1 && isVisible() && !isMinimized())
        return;
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    if (!animated) {
        setAlphaValue(1);
        makeKeyAndOrderFront();
        return;
    }
    // Stops an earlier fade and hides the window, so each fade begins from nothing.
    setAlphaValue(0);
    // Set to the final value at once, though the opacity is still climbing: a handler that runs
    // during the fade must see the window as shown.
    m_alpha = 1;
    // The opacity is zeroed before the window is ordered front; otherwise it could flash at its
    // old opacity before the first step of the fade.
    setWindowOpacity(0);
    orderFront();
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(int(kFadeDuration.count()));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    m_fade = fade;
    // The animation deletes itself when it ends and also when setAlphaValue stops it early.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    QPointer<MainWindow> self(this);
    // Focus is taken after the fade's 250 ms. If setAlphaValue(0) hid the window in the meantime,
    // m_alpha is 0 and the window must not be raised again.
    DispatchQueue::main().after(kFadeDuration, [self] {
        if (!self || self->m_alpha <= 0)
            return;
        // An alert that came up during the fade stays in front and keeps the keyboard: taking
        // the focus here put the window over it, where a press meant for OK hit the window.
        if (QWidget *modal = QZModalSession::modalWindow()) {
            self->orderFront();
            QZWindowLevelRegistry::shared().orderFront(modal);
            modal->activateWindow();
            return;
        }
        self->makeKeyAndOrderFront();
    });
}

// Leaves m_alpha at 0, by which the region change and the screenshot service's close know not to
// bring the window forward.
void MainWindow::closeMainWindowWithAnimation(bool)
{
    // hidden at once, animated or not: a recording that starts on the next pass of the main
    // loop must not catch the window half faded
    setAlphaValue(0);
}

// Swaps the mini panel for the main window: the panel is hidden first, then the window fades in.
void MainWindow::DockTileMenuActionForShowMainWindow(QObject *)
{
    _isMiniBarMode = false;
    mRecordManager->actionForShowRecordMinPanel(false);
    showMainWindowWithAnimation(true);
}

void MainWindow::DockTileMenuActionForHideMainWindow(QObject *)
{
    closeMainWindowWithAnimation(true);
}

// When idle the window is minimized as usual. During a recording it is hidden instead and the mini
// panel takes its place, unless the setting asks for no floating window.
void MainWindow::actionForMiniaturize(QObject *)
{
    _isMiniBarMode = true;
    if (!mRecordManager->isRecording()) {
        showMinimized();
        return;
    }
    closeMainWindowWithAnimation(true);
    if (!AppSettings::GetFloatingWindowHiddenWhenMainPanelMinEnable())
        mRecordManager->actionForShowRecordMinPanel(true);
}

// Closing ends the program just when the setting says so; otherwise the window is minimized and
// the program keeps running. closeEvent comes here for the window manager's close as well.
void MainWindow::actionForExitApp(QObject *)
{
    if (AppSettings::GetCloseMainPanelToExitAPPEnable()) {
        requestTerminate();
        return;
    }
    showMinimized();
}

// The region window goes away with the minimized main window, and windowDidDeminiaturize brings it
// back. During a recording it is left as it is.
void MainWindow::windowDidMiniaturize()
{
    if (mRecordManager->isRecording())
        return;
    if (RecordRegionWindowControl *region = mRecordManager->regionWindow();
        region && region->isVisible())
        mRecordManager->showOrHiddenRegionAreaWindow(false);
}

void MainWindow::windowDidDeminiaturize()
{
    // With the camera-only window open no region is in use, so none is shown.
    if (AppSettings::isCameraRecordOnlyeWindowOpened() || mRecordManager->isRecording())
        return;
    mRecordManager->showOrHiddenRegionAreaWindow(true);
}

// Picks the content from the manager's present state rather than from a notification. A missing
// presset takes the audio-only branch and is passed on as null.
void MainWindow::updateMainWindowContentState()
{
    if (!mCustomContent)
        return;
    if (mRecordManager->isRecording()) {
        const std::shared_ptr<RecordPresset> presset = mRecordManager->recordingPresset();
        if (presset && (presset->isRecordScreen() || presset->isRecordCamera()))
            mCustomContent->showScreenRecordContentViewWithPresset(presset);
        else
            mCustomContent->showAudioOnlyRecordContentViewWithPresset(presset);
        mRecordManager->actionForShowRecordMinPanel(false);
        return;
    }
    mCustomContent->showContextWithType(MainWindowContent::ContextIdle);
}

// Centres the window under the region, in coordinates where y grows upwards and the region is
// relative to its screen. On a screen at 0, 0, an 800 wide region at 400, 500 and a 600 by 200
// window give x = 400 + (800 - 600) / 2 = 500 and y = 500 - 200 - 30 = 270.
void MainWindow::updateMainWindowFrameAfterNewRecordRegionDidChange()
{
    const std::shared_ptr<RecordRegionInfo> info = AppSettings::GetLastRegionInfo();
    ScreenRect region;
    ScreenRect screenFrame;
    ScreenRect visibleFrame;
    const ScreenGeometry geometry = mainGeometry();
    if (info) {
        region = info->recordRegion();
        if (const X11ScreenPtr screen = info->recordScreen()) {
            screenFrame = screen->frame;
            // Starts as the whole screen and stays so if no Qt screen has the same geometry, which
            // makes the lower limit the screen's bottom edge.
            visibleFrame = screenFrame;
            for (QScreen *qtScreen : QGuiApplication::screens()) {
                if (qtScreen->geometry() == screen->pixels) {
                    visibleFrame = geometry.fromX11(QRectF(qtScreen->availableGeometry()));
                    break;
                }
            }
        }
    }
    const ScreenRect window = geometry.fromX11(QRectF(frameGeometry()));
    const double x = screenFrame.minX() + region.minX() + (region.width() - window.width()) / 2;
    double y = screenFrame.minY() + region.minY() - window.height() - kGapBelowRegion;
    // not below the part of the screen the desktop's panels leave free
    const double lowest = screenFrame.minY() + (screenFrame.height() - visibleFrame.height());
    if (y < lowest)
        y = lowest;
    const QRect placed = geometry.toX11(ScreenRect(x, y, window.width(), window.height()));
    move(placed.topLeft());
    // A window that is hidden on purpose is moved but not shown.
    if (m_alpha > 0)
        makeKeyAndOrderFront();
}

// --- observers

void MainWindow::notificationRecordRegionDidChanage(const Notification &notification)
{
    const QVariantMap info = notification.object.toMap();
    if (!info.contains(kRecordRegionChangeInfoTypeKey))
        return;
    QPointer<MainWindow> self(this);
    // The map is copied into the block because the block may run later on the main queue, after
    // the notification is gone. On the main thread it runs at once.
    auto work = [self, info] {
        if (!self)
            return;
        self->showFileManagerView(false);
        const qint64 type = info.value(kRecordRegionChangeInfoTypeKey).toLongLong();
        const ScreenRect region = info.value(kRecordRegionChangeInfoValueKey).value<ScreenRect>();
        const X11ScreenPtr screen
            = info.value(kRecordRegionChangeInfoScreenKey).value<X11ScreenPtr>();
        CommLog::I(QStringLiteral("Custom Record Region Did Change:\n{\n  New Region : %1\n  "
                                  "Screen : %2\n}")
                       .arg(rectText(region),
                           screen ? rectText(screen->frame) : QStringLiteral("(null)")));
        // The manager takes every change of region, while the window follows just those of type 2.
        self->recordManager()->updateRegionType_region_screen(type, region, screen);
        if (type == 2)
            self->updateMainWindowFrameAfterNewRecordRegionDidChange();
    };
    if (DispatchQueue::isMainThread())
        work();
    else
        DispatchQueue::main().async(work);
}

// Queued even when posted from the main thread, so the sender's call finishes before the window
// reacts. The payload is copied for that reason.
void MainWindow::notificationRecordSessionStateDidChange(const Notification &notification)
{
    QPointer<MainWindow> self(this);
    const QVariant object = notification.object;
    DispatchQueue::main().async([self, object] {
        if (!self)
            return;
        // Cleared before the payload is checked, so any session notification ends the preparing
        // phase, even one that carries no state.
        self->_isPrepareRecording = false;
        const QVariantMap info = object.toMap();
        if (!info.contains(kRecordSessionInfoStateKey))
            return;
        const qint64 state = info.value(kRecordSessionInfoStateKey).toLongLong();
        if (state == kRecordSessionStateStopped || state == kRecordSessionStateCompleted) {
            if (self->mRecordManager && self->mRecordManager->hasRunningSession()) {
                // a late end of a run that a newer one replaced: the window stays out of its way
                CommLog::I(QStringLiteral(
                    "[MainWindow] the end of a replaced run leaves the window to the current one"));
                return;
            }
            // Undoes the raise done when recording began, before the window fades back in.
            self->setLevel(self->mWinLevel);
            if (self->mCustomContent)
                self->mCustomContent->showNormalContentView();
            self->showMainWindowWithAnimation(true);
        } else if (state == kRecordSessionStateRecording) {
            // One level above dialogs while recording, until the session ends.
            self->setLevel(kDialogWindowLevel + 1);
        }
    });
}

void MainWindow::notificationUpdateExecuteScheduleTaskStatus(const Notification &notification)
{
    const QVariantMap info = notification.userInfo;
    if (!info.contains(kScheduleTaskCountDownKey))
        return;
    const auto task = info.value(QZScheduleTaskManager::kTaskEntityKey)
                          .value<std::shared_ptr<QZScheduleTask>>();
    const int countDown = info.value(kScheduleTaskCountDownKey).toInt();
    QPointer<MainWindow> self(this);
    auto work = [self, task, countDown] {
        if (!self)
            return;
        // At 0 the task is started or marked missed before the display is updated. Without a task
        // nothing starts, and the content gets an empty name.
        if (countDown == 0 && task)
            self->startOrMissScheduleTask(task);
        if (self->mCustomContent)
            self->mCustomContent->updateScheduleTask_countDownLeft(
                task ? task->taskName() : QString(), countDown);
    };
    if (DispatchQueue::isMainThread())
        work();
    else
        DispatchQueue::main().async(work);
}

// Takes the task from due to running or missed and posts each change of status. A recording
// already in progress wins: the task is marked missed and is not queued behind it.
void MainWindow::startOrMissScheduleTask(const std::shared_ptr<QZScheduleTask> &task)
{
    auto &manager = QZScheduleTaskManager::defaultManager();
    if (mRecordManager->isRecording()) {
        CommLog::I(QStringLiteral("[MainWindow] task %1 is missed: a recording runs")
                       .arg(task->taskId()));
        task->setStatus(kScheduleTaskStatusMissed);
        manager.postTask_withMessageType(task, AppServiceMessageTypeUpdateScheduleTask);
        return;
    }
    // The window is hidden when the screen or the camera is recorded; with neither enabled it
    // stays in view.
    if (AppSettings::RecordScreenEnable() || AppSettings::CameraDeviceRecordEnable())
        closeMainWindowWithAnimation(true);
    showFileManagerView(false);
    // Posted as running before the start is tried; the queued block below turns it into missed if
    // the start returns false.
    task->setStatus(kScheduleTaskStatusRunning);
    manager.postTask_withMessageType(task, AppServiceMessageTypeUpdateScheduleTask);
    QPointer<MainWindow> self(this);
    // The start waits for the next pass of the main loop so that the hiding above comes first.
    DispatchQueue::main().async([self, task] {
        if (!self)
            return;
        if (self->mRecordManager->startRecordWithPresset(task->recordPreset()))
            return;
        // a run that could not start would otherwise hold every later task out as running
        CommLog::E(QStringLiteral("[MainWindow] task %1 could not start").arg(task->taskId()));
        task->setStatus(kScheduleTaskStatusMissed);
        QZScheduleTaskManager::defaultManager().postTask_withMessageType(
            task, AppServiceMessageTypeUpdateScheduleTask);
        // Brings back the window that may have been hidden for a run that never began.
        self->showMainWindowWithAnimation(true);
    });
}

void MainWindow::notificationRecordingMiniPanelActionForRestoreToMain(const Notification &)
{
    QPointer<MainWindow> self(this);
    DispatchQueue::main().async([self] {
        if (self)
            self->DockTileMenuActionForShowMainWindow(nullptr);
    });
}

void MainWindow::notificationCustomAreaSquareDragStateDidChange(const Notification &notification)
{
    const QVariant state = notification.userInfo.value(kRecordRegionWindowDragStateKey);
    if (!state.isValid())
        return;
    QPointer<MainWindow> self(this);
    const qint64 value = state.toLongLong();
    auto work = [self, value] {
        if (!self)
            return;
        // A value of 1 hides the window and 0 brings it back; other values change nothing.
        if (value == 1) {
            self->setAlphaValue(0);
            self->showFileManagerView(false);
        } else if (value == 0) {
            // The alpha comes first because the placement below raises the window just when
            // m_alpha is above 0.
            self->setAlphaValue(1);
            self->updateMainWindowFrameAfterNewRecordRegionDidChange();
        }
    };
    if (DispatchQueue::isMainThread())
        work();
    else
        DispatchQueue::main().async(work);
}

void MainWindow::notificationScreenShotServiceWillStart(const Notification &)
{
    QPointer<MainWindow> self(this);
    DispatchQueue::main().after(kScreenshotServiceHideDelay, [self] {
        if (!self)
            return;
        // orderOut is used and not setAlphaValue(0), which would zero m_alpha: the close handler
        // brings the window back just while m_alpha is above 0.
        if (self->isVisible())
            self->orderOut();
        if (RecordRegionWindowControl *region = self->recordManager()->regionWindow();
            region && region->isVisible())
            self->recordManager()->showOrHiddenRegionAreaWindow(false);
    });
}

void MainWindow::notificationScreenShotServiceDidClose(const Notification &)
{
    QPointer<MainWindow> self(this);
    auto work = [self] {
        // During a recording both the window and the region are left as they are.
        if (!self || self->recordManager()->isRecording())
            return;
        if (!self->isVisible() && self->m_alpha > 0)
            self->orderFront();
        RecordRegionWindowControl *region = self->recordManager()->regionWindow();
        // The region returns if one was chosen before and it is not on screen already.
        if (AppSettings::GetLastRegionInfo() && !(region && region->isVisible()))
            self->recordManager()->showOrHiddenRegionAreaWindow(true);
    };
    if (DispatchQueue::isMainThread())
        work();
    else
        DispatchQueue::main().async(work);
}

// Acts in the same call, with no hop to the main queue, so the window is hidden before this
// handler returns. It touches widgets and therefore has to be called on the main thread.
void MainWindow::notificationActionScreenshotWillStart(const Notification &)
{
    if (!AppSettings::GetHiddenMainPanelWhenScreenshotsEnable())
        return;
    RecordingMiniPanelControl *miniPanel = mRecordManager->recordingMiniPanel();
    // With the mini panel on screen the main window is left alone; the handler for the end of the
    // screenshot makes the same test.
    if (miniPanel && miniPanel->isVisible())
        return;
    if (isVisible())
        setAlphaValue(0);
}

void MainWindow::notificationActionScreenshotDidEnd(const Notification &)
{
    if (!AppSettings::GetHiddenMainPanelWhenScreenshotsEnable())
        return;
    RecordingMiniPanelControl *miniPanel = mRecordManager->recordingMiniPanel();
    if (miniPanel && miniPanel->isVisible())
        return;
    // The exact comparison holds because setAlphaValue clamps and stores a true 0.0 when it hides
    // the window.
    if (m_alpha == 0)
        setAlphaValue(1);
}

void MainWindow::notificationActionWillStartRecord(const Notification &)
{
    QPointer<MainWindow> self(this);
    DispatchQueue::main().async([self] {
        if (!self)
            return;
        const qint64 type = self->recordManager()->recordActionType();
        if (self->mCustomContent) {
            if (type == kRecordActionTypeScreen || type == kRecordActionTypeCamera)
                self->mCustomContent->showContextWithType(MainWindowContent::ContextRecording);
            else if (type == kRecordActionTypeAudio)
                self->mCustomContent->showContextWithType(
                    MainWindowContent::ContextAudioOnlyRecording);
        }
        // An audio recording has nothing on screen to keep clear, so the window is shown, without
        // a fade. For the screen and the camera just the content is switched.
        if (type == kRecordActionTypeAudio)
            self->showMainWindowWithAnimation(false);
    });
}

// Renames the menu, its uninstall entry and the window itself, with a fixed name when no localized
// one is found.
void MainWindow::notificationLangDidChange(const Notification &)
{
    QPointer<MainWindow> self(this);
    auto work = [self] {
        if (!self)
            return;
        QString name = QZCommonUtils::appInfo()->appLocalizedName();
        if (name.isEmpty())
            name = QStringLiteral("Stillcast");
        self->mMainMenuAbout->setTitle(name);
        for (QAction *action : self->mMainMenuAbout->actions())
            if (action->objectName() == QStringLiteral("uninstall"))
                action->setText(CommLang::GetAppLang(QStringLiteral("UninstallApp")));
        self->setWindowTitle(name);
    };
    if (DispatchQueue::isMainThread())
        work();
    else
        DispatchQueue::main().async(work);
}

void MainWindow::notificationHotkeyValueDidChange(const Notification &)
{
    QPointer<MainWindow> self(this);
    auto work = [self] {
        if (!self)
            return;
        // The old keys are released before the new ones are taken, so a changed combination does
        // not stay active next to its replacement. Nothing in the constructor registers keys; they
        // become active when this handler runs.
        ToolHotKey::unregisterHotKeyMonitorWithUserDefineName(kHotkeyStartRecordName);
        ToolHotKey::unregisterHotKeyMonitorWithUserDefineName(kHotkeyPauseResumeRecordName);
        MainWindow *window = self.data();
        // The callback holds a plain pointer, which is valid because the destructor unregisters
        // both names.
        ToolHotKey::registerHotKeyMonoitorWithName_userDefaultsKey_Action_target(
            AppSettings::GetHotkeyStartOrStopRecord(), kHotkeyStartRecordName,
            [window](const QString &) { window->hotkeyActionForStartOrStopRecord(); }, window);
        ToolHotKey::registerHotKeyMonoitorWithName_userDefaultsKey_Action_target(
            AppSettings::GetHotkeyPausedOrResumeRecord(), kHotkeyPauseResumeRecordName,
            [window](const QString &) { window->hotkeyActionForPauseOrResume(); }, window);
        HotKeyConflictNotice::checkSoon(
            { kHotkeyStartRecordName, kHotkeyPauseResumeRecordName }, window);
    };
    if (DispatchQueue::isMainThread())
        work();
    else
        DispatchQueue::main().async(work);
}

// --- termination

void MainWindow::setTerminateRequestHandler(std::function<void()> handler)
{
    // Passing an empty function restores the default, by which requestTerminate quits the
    // application itself.
    g_terminateRequestHandler = std::move(handler);
}

void MainWindow::setUninstallRequestHandler(std::function<void()> handler)
{
    // With an empty function the menu entry just writes an error to the log.
    g_uninstallRequestHandler = std::move(handler);
}

void MainWindow::requestTerminate()
{
    if (g_terminateRequestHandler)
        g_terminateRequestHandler();
    else
        QCoreApplication::quit();
}

// --- window events

bool MainWindow::event(QEvent *event)
{
    // A change of the stays-on-top hint makes the X platform build a new native window at the
    // next show; it sets the role again only from this property of the QWindow (a widget's role
    // reaches the first native window alone).
    if (event->type() == QEvent::WinIdChange && windowHandle())
        windowHandle()->setProperty("_q_xcb_wm_window_role", windowRole().toLatin1());
    return QZCustomWindow::event(event);
}

void MainWindow::changeEvent(QEvent *event)
{
    QZCustomWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // The cast is valid because the type was checked above: Qt sends WindowStateChange as a
    // QWindowStateChangeEvent.
    const auto *change = static_cast<QWindowStateChangeEvent *>(event);
    // Old and new state are compared so that just a real change counts; going from normal to
    // maximized, for example, calls neither handler.
    const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
    if (isMinimized() && !wasMinimized)
        windowDidMiniaturize();
    else if (!isMinimized() && wasMinimized)
        windowDidDeminiaturize();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // the window manager's close is the close button's
    if (event->spontaneous()) {
        // Ignoring the event keeps Qt from closing the window, so the setting read in
        // actionForExitApp decides what happens. A close made by the program itself is not
        // spontaneous and goes to the base class.
        event->ignore();
        actionForExitApp(nullptr);
        return;
    }
    QZCustomWindow::closeEvent(event);
}

void MainWindow::enterEvent(QEnterEvent *event)
{
    QZCustomWindow::enterEvent(event);
    mouseEntered(event->position().toPoint());
}

void MainWindow::leaveEvent(QEvent *event)
{
    QZCustomWindow::leaveEvent(event);
    // A leave event carries no position, so the cursor's global position is read and mapped into
    // the window; it may lie outside the window's bounds.
    mouseExited(mapFromGlobal(QCursor::pos()));
}
