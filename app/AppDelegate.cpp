/*
 * Runs the application from start to exit and links the main window, the tray menu, the recorder
 * and the background services. awakeFromNib must come before applicationDidFinishLaunching: it
 * sets the handlers, the window provider and the recovery folder that the later start-up uses.
 * Quitting with or without a question ends in finishRunsAndQuit, which waits for recordings,
 * cleans up and exits; m_terminating and m_terminated keep a second request from starting over.
 * The sound device is probed through a shared state that can outlive the delegate, with a limited
 * number of retries and at most one install sheet on the main thread.
 */
#include "app/AppDelegate.h"

#include "QZToolsKit/Tools/ToolScreen.h"
#include "app/AppService.h"
#include "schedule/QZScheduleTaskManager.h"
#include "app/AppWindowServices.h"
#include "app/DockMenu.h"
#include "app/MainWindow.h"
#include "capture/QZRecordedFileFinish.h"
#include "capture/UnfinishedRecordings.h"
#include "foundation/AppSettings.h"
#include "foundation/QZRecordCompletionAlertView.h"
#include "foundation/QZSubWindow.h"
#include "foundation/RecordRegionInfo.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommPassport.h"
#include "libs/QZCommonUtils/CommUninstall.h"
#include "libs/QZCommonUtils/CommUpdate.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZFileManager/QZFileManager.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "recording/QZInstallAudioDeviceAlert.h"
#include "recording/RecordDefines.h"
#include "recording/RecordManager.h"
#include "recording/RecordPresset.h"
#include "recording/RecordRunWindows.h"
#include "recording/RecordSessionControl.h"
#include "recording/RecordSessionFiles.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QThread>

#include <mutex>

using namespace std::chrono_literals;

namespace {

const QString kNotificationLangAppLangDidChange
    = QStringLiteral("notification.lang.appLangDidChange");
const QString kNotificationHotkeyValueDidChange
    = QStringLiteral("notification.hotkey.hotkeyValueDidChange");

// A quit confirmed during a run stops it first and waits this long for the run to end, so
// that its file is finished and playable rather than cut off without its index.
constexpr auto kQuitStopWait = 10s;

AppDelegate *g_sharedDelegate = nullptr;

// A run is under way, a file is still being finished (a failure is reported before its file's
// end is written), listed or mixed.
bool stillWriting(const RecordManager &manager)
{
    return manager.hasUnfinishedRecordings() || QZRecordedFileFinish::filesBeingFinished() > 0;
}

std::mutex g_testHooksMutex;
std::function<bool()> g_soundDeviceProbe; // under g_testHooksMutex
std::function<void(QWidget *)> g_installSheet; // main thread
std::function<void(int)> g_exit; // main thread

bool probeSoundDevice()
{
    std::function<bool()> probe;
    {
        // The probe is copied under the lock and called after its release, so a slow probe does
        // not block setSoundDeviceProbeForTesting, and a hook replaced meanwhile stays alive until
        // its call ends.
        const std::lock_guard<std::mutex> lock(g_testHooksMutex);
        probe = g_soundDeviceProbe;
    }
    return probe ? probe() : AudioPlugInTool::activateAudioDriver();
}

// The text id doubles as the object name, so an item can be found whatever language its label is
// in. The menu is the context of the connection, which therefore ends with it.
QAction *addItem(QMenu *menu, const QString &textId, std::function<void()> action)
{
    QAction *item = menu->addAction(CommLang::GetAppLang(textId));
    item->setObjectName(textId);
    QObject::connect(item, &QAction::triggered, menu, [action = std::move(action)] { action(); });
    return item;
}

} // namespace

// The sound-device check's state. Its jobs (the retries on the global queue, the sheet on the
// main queue) outlive any delegate that is destroyed before they come due, as a test's delegate
// is: they hold this, never the delegate, and a retry that finds it released does nothing.
struct AppDelegate::SoundDeviceCheck
{
    // Atomic because checks may run at the same time on the global queue and on the thread that
    // calls checkCorvellAudioDevice; they all draw on this one budget.
    std::atomic<int> retries { kSoundDeviceRetryBudget };
    std::atomic<bool> found { false };
    // Main thread: the delegate while it lives; its destructor clears it.
    AppDelegate *owner = nullptr;
    bool sheetShown = false; // main thread
};

AppDelegate::AppDelegate()
    : m_soundCheck(std::make_shared<SoundDeviceCheck>())
{
    m_soundCheck->owner = this;
    // The first delegate becomes the shared one. A second made beside it does not replace it, nor
    // take over when the first is destroyed.
    if (!g_sharedDelegate)
        g_sharedDelegate = this;
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
        &AppDelegate::onApplicationStateChanged);
}

AppDelegate::~AppDelegate()
{
    // The handlers set in awakeFromNib capture this, so they are emptied before anything is torn
    // down. The services go before the dock menu because they were given a raw pointer to it.
    QZRecordCompletionAlertView::setTerminateApplicationHandler(nullptr);
    MainWindow::setTerminateRequestHandler(nullptr);
    MainWindow::setUninstallRequestHandler(nullptr);
    QZScheduleTaskManager::setCompletionAlertHandler(nullptr);
    m_services.reset();
    m_dockMenu.reset();
    m_soundCheck->owner = nullptr; // a check running now may still hold the state
    if (g_sharedDelegate == this)
        g_sharedDelegate = nullptr;
}

AppDelegate *AppDelegate::shared()
{
    return g_sharedDelegate;
}

void AppDelegate::setWindow(MainWindow *window)
{
    m_window = window;
}

// --- start-up

void AppDelegate::awakeFromNib()
{
    QZCommonUtils::initWithCommAppInfo_parentWindow(AppSettings::getCommAppInfo(), m_window);
    SystemLog::write(QStringLiteral("App type : %1").arg(AppSettings::AppType()));
    CommLog::I(QStringLiteral("App type : %1").arg(AppSettings::AppType()));
    AppService::defaultService();
    // Transparent until showMainWindow has placed the window and sets the opacity back to 1, so it
    // is not seen jumping.
    if (m_window)
        m_window->setAlphaValue(0);
    AppSettings::SetAppMainWindow(m_window);
    // before any recording: what is being written is noted, for a start after a crash
    UnfinishedRecordings::setFolder(
        AppSettings::ApplicationDirectory() + QStringLiteral("/unfinished"));

    // what the lower layers reach up for
    RecordWindowsRegistry::setProvider(std::make_shared<RecordRunWindows>());
    // The presset is fetched at each fill, not captured, so the items follow the run of that
    // moment. Without a window it stays null and the menu is that of an idle recorder.
    m_dockMenu = std::make_unique<DockMenu>(
        [this](QMenu *menu) {
            std::shared_ptr<RecordPresset> presset;
            if (m_window)
                presset = m_window->recordManager()->recordingPresset();
            fillDockTileMenu(menu, presset);
        },
        [this] {
            applicationShouldHandleReopen_hasVisibleWindows(m_window && m_window->isVisible());
        });
    m_services = std::make_unique<AppWindowServices>(m_window, m_dockMenu.get());
    QZRecordCompletionAlertView::setTerminateApplicationHandler([this] { terminate(); });
    MainWindow::setTerminateRequestHandler([this] { terminate(); });
    MainWindow::setUninstallRequestHandler([this] { mainMenuActionForUninstallApp(nullptr); });
    // the manager takes due tasks from the helper link and the ends of scheduled runs
    QZScheduleTaskManager::defaultManager();
    QZScheduleTaskManager::setCompletionAlertHandler([this](qint64 actionType) {
        if (m_window)
            m_window->actionForShowScheduleTaskCompletionAlert(actionType);
    });
}

void AppDelegate::applicationDidFinishLaunching()
{
    AppService::defaultService().checkUpdateService();
    if (AppSettings::isFirstLaunch())
        AppSettings::SetAppAutoLaunchEnable(true);
    DispatchQueue::global().async([] {
        AppSettings::CheckSavedFile();
        // recordings a crash or a kill left in fragments: finished and listed
        UnfinishedRecordings::recoverAll(
            [](const QString &path) { RecordSessionFiles::keepFile(path); });
    });
    NotificationCenter::defaultCenter().post(kNotificationLangAppLangDidChange);
    showMainWindow();
    // The queued job holds the state weakly and does nothing if the delegate is destroyed first.
    // The driver is started here only when this first check finds the device; a failed check
    // queues its own retry.
    DispatchQueue::global().async([check = std::weak_ptr<SoundDeviceCheck>(m_soundCheck)] {
        if (const auto held = check.lock(); held && runSoundDeviceCheck(held))
            AudioPlugInTool::runAudioDriver();
    });
    AppService::defaultService().checkAutoStart();
    AppService::defaultService().checkScheduleTaskStatus();
    QZScheduleTaskManager::defaultManager().checkEnableScheduleTask();
    CommPassport::setUpdateUserAvatarImageBlock([](const QImage &) {});
    NotificationCenter::defaultCenter().post(kNotificationHotkeyValueDidChange);
    RecordWindowsRegistry::provider()->activateIgnoringOtherApps();
    if (m_window) {
        m_window->makeKeyAndOrderFront();
        m_window->firstUseRegionFullScreenGuideAnimation();
    }
    CommUpdate::checkSilent();
}

bool AppDelegate::checkCorvellAudioDevice()
{
    return runSoundDeviceCheck(m_soundCheck);
}

int AppDelegate::soundDeviceRetryBudget() const
{
    return m_soundCheck->retries.load();
}

bool AppDelegate::runSoundDeviceCheck(const std::shared_ptr<SoundDeviceCheck> &check)
{
    CommLog::I(QStringLiteral("AudioPlugIn Version %1").arg(AudioPlugInTool::PluginVersion()));
    if (probeSoundDevice()) {
        check->found = true;
        return true;
    }
    int retries = check->retries.load();
    // Takes one retry without going below 0. A failed exchange reloads retries, so afterwards it
    // holds the count before this caller's own decrement, or 0 if none was left. With 1 left and
    // two checks failing together, one swaps 1 for 0 and retries; the other reads 0 and does not.
    while (retries > 0 && !check->retries.compare_exchange_weak(retries, retries - 1)) { }
    const std::weak_ptr<SoundDeviceCheck> weakCheck = check;
    if (retries > 0) {
        DispatchQueue::global().after(kSoundDeviceRetryDelay, [weakCheck] {
            // a device that turns up at a retry is started too, so that its changes are heard
            if (const auto held = weakCheck.lock(); held && runSoundDeviceCheck(held))
                AudioPlugInTool::runAudioDriver();
        });
    }
    // Queued at each failure, even while retries remain; a device found before the delay is over
    // makes scheduleInstallSheet return. The owner is read on the main thread, where the
    // destructor clears it.
    DispatchQueue::main().after(kSoundDeviceSheetDelay, [weakCheck] {
        if (const auto held = weakCheck.lock(); held && held->owner)
            held->owner->scheduleInstallSheet();
    });
    return false;
}

void AppDelegate::scheduleInstallSheet()
{
    // said once: a device found meanwhile needs no sheet, and one sheet is enough
    if (m_soundCheck->found || m_soundCheck->sheetShown)
        return;
    // Set before the sheet comes up, so another job that comes due while it is open finds the flag
    // and leaves.
    m_soundCheck->sheetShown = true;
    CommLog::E(QStringLiteral("未检测到虚拟声卡"));
    if (g_installSheet) {
        g_installSheet(m_window);
        return;
    }
    if (!m_window)
        return;
    QZInstallAudioDeviceAlert::init()->ShowInstallAudioDeviceAlertSheetWithParentWindow(m_window);
}

void AppDelegate::showMainWindow()
{
    if (!m_window)
        return;
    if (!AppSettings::isFirstLaunch())
        m_window->updateLastRecordState();
    const qint64 regionType = AppSettings::GetLastRecordRegionType();
    // Only these two region types move the window; for the others it stays where it is. The last
    // region's screen is preferred, then the main screen, then Qt's primary one.
    if (regionType == 0 || regionType == 1) {
        X11ScreenPtr screen;
        if (const std::shared_ptr<RecordRegionInfo> info = AppSettings::GetLastRegionInfo())
            screen = info->recordScreen();
        if (!screen)
            screen = ToolScreen::mainScreen();
        QRect area;
        if (screen)
            area = screen->pixels;
        else if (QScreen *primary = QGuiApplication::primaryScreen())
            area = primary->geometry(); // no X screens to read (another platform)
        if (!area.isEmpty()) {
            const QSize size = m_window->frameGeometry().size();
            // Centres the whole frame, decorations included: an area at (1920, 0) of 1920 by 1080
            // and a frame of 800 by 600 give x = 1920 + 560 = 2480 and y = 240.
            m_window->move(area.x() + (area.width() - size.width()) / 2,
                area.y() + (area.height() - size.height()) / 2);
        }
    }
    m_window->setAlphaValue(1);
    m_window->makeKeyAndOrderFront();
}

// --- quitting, reopen, activation

int AppDelegate::applicationShouldTerminate()
{
    // 1 lets the quit go on and 0 keeps the application running. The question is put only during a
    // recording.
    if (!m_window || !m_window->recordManager()->isRecording())
        return 1;
    return m_window->actionForShowExitWhenRecordingAlert(nullptr) != 0 ? 1 : 0;
}

void AppDelegate::applicationWillTerminate()
{
    AudioPlugInTool::stopAudioDriver();
    QZFileManager::Sync();
}

void AppDelegate::terminate(QObject *)
{
    if (m_terminating || m_terminated)
        return;
    // Set before the question, because events can still arrive while the alert is up and ask to
    // quit again; such a call returns above. A refusal clears the flag, so a later quit can ask
    // anew.
    m_terminating = true;
    m_askingToTerminate = true;
    const int answer = applicationShouldTerminate();
    m_askingToTerminate = false;
    if (answer == 0) {
        m_terminating = false;
        return;
    }
    finishRunsAndQuit(QStringLiteral("quitting"));
}

void AppDelegate::terminateWithoutAsking(const QString &reason)
{
    if (m_terminated)
        return;
    // A quit is under way: its question, when up, is answered as its quit button would be,
    // and that quit finishes the run.
    if (m_terminating) {
        SystemLog::write(
            QStringLiteral("[AppDelegate::terminateWithoutAsking] %1 during a quit").arg(reason));
        if (m_askingToTerminate)
            QZModalSession::stopModalWithCode(1);
        return;
    }
    // applicationShouldTerminate is not called on this path, so nothing can refuse. The flag also
    // turns away quits that arrive while finishRunsBeforeLeaving processes events.
    m_terminating = true;
    finishRunsAndQuit(reason);
}

bool AppDelegate::finishRunsBeforeLeaving()
{
    RecordManager *manager = m_window ? m_window->recordManager() : nullptr;
    if (!manager)
        return true;
    if (manager->currentSession())
        manager->actionForStopRecording(nullptr);
    // the run's files are finished, listed and mixed on the session's own queues
    QElapsedTimer waited;
    waited.start();
    while (stillWriting(*manager)
        && waited.elapsed() < qint64(std::chrono::milliseconds(kQuitStopWait).count())) {
        // Events keep running during the wait, so work that the stop hands to the main thread can
        // be carried out; the short sleep keeps the loop from spinning. The wait gives up once
        // 10000 ms have passed.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    const bool finished = !stillWriting(*manager);
    if (!finished)
        SystemLog::write(QStringLiteral("[AppDelegate] a recording was still being finished "
                                        "when the application left; what was written plays"));
    return finished;
}

// Does not call exit: it marks the delegate as terminated and returns, so ending the process is
// left to the caller. From then on terminate and terminateWithoutAsking return at once.
void AppDelegate::finishRunsAfterDisplayLoss()
{
    RecordManager *manager = m_window ? m_window->recordManager() : nullptr;
    if (!manager || !stillWriting(*manager)) {
        applicationWillTerminate();
        m_terminated = true;
        return;
    }
    // The session alone: the manager's stop would tidy windows on the broken connection, and
    // nothing may run the event loop here. The files are finished on the sessions' queues.
    if (const auto session = manager->currentSession())
        session->stopRecordingByManual(true);
    QElapsedTimer waited;
    waited.start();
    // This thread only sleeps, so finishing a file must not depend on the main queue during this
    // wait.
    while (stillWriting(*manager)
        && waited.elapsed() < qint64(std::chrono::milliseconds(kQuitStopWait).count()))
        QThread::msleep(10);
    SystemLog::write(stillWriting(*manager)
            ? QStringLiteral("[AppDelegate] the display went away; a recording was still being "
                             "finished, what was written plays")
            : QStringLiteral("[AppDelegate] the display went away; the recording was finished"));
    applicationWillTerminate();
    m_terminated = true;
}

// Goes on whether or not the recordings were finished in time. m_terminated is set before the
// exit, so requests that come while the event loop winds down do nothing. With a test hook the
// process lives on, but the delegate stays terminated.
void AppDelegate::finishRunsAndQuit(const QString &reason)
{
    finishRunsBeforeLeaving();
    SystemLog::write(QStringLiteral("[AppDelegate::terminate] %1").arg(reason));
    applicationWillTerminate();
    m_terminated = true;
    m_terminating = false;
    if (g_exit)
        g_exit(0);
    else
        QCoreApplication::exit(0);
}

// The argument is ignored: the main window is brought up whether or not it is visible. While the
// camera-only window is open it is left alone, and the answer is true in either case.
bool AppDelegate::applicationShouldHandleReopen_hasVisibleWindows(bool)
{
    if (AppSettings::isCameraRecordOnlyeWindowOpened() || !m_window)
        return true;
    m_window->DockTileMenuActionForShowMainWindow(nullptr);
    m_window->makeKeyAndOrderFront();
    RecordWindowsRegistry::provider()->activateIgnoringOtherApps();
    return true;
}

void AppDelegate::applicationWillResignActive()
{
    NotificationCenter::defaultCenter().post(
        QZSubWindow::kNotificationApplicationActivateStateDidChange, QVariant(),
        { { QZSubWindow::kApplicationActivateStateKey, qint64(0) } });
}

void AppDelegate::applicationWillBecomeActive()
{
    NotificationCenter::defaultCenter().post(
        QZSubWindow::kNotificationApplicationActivateStateDidChange, QVariant(),
        { { QZSubWindow::kApplicationActivateStateKey, qint64(1) } });
}

// Inactive, hidden and suspended all count as not active. The comparison lets only real changes
// through, so going from inactive to hidden posts nothing more.
void AppDelegate::onApplicationStateChanged(Qt::ApplicationState state)
{
    const bool active = state == Qt::ApplicationActive;
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        applicationWillBecomeActive();
    else
        applicationWillResignActive();
}

void AppDelegate::mainMenuActionForUninstallApp(QObject *)
{
    CommUninstall::shared().startUninstall();
}

// --- the tray menu

QMenu *AppDelegate::applicationDockMenu()
{
    // Needs m_dockMenu, so awakeFromNib must have run. Rebuilding at each request makes labels and
    // check marks match the current run and settings.
    m_dockMenu->rebuild();
    return m_dockMenu->menu();
}

QMenu *AppDelegate::dockTileMenuWithRecordState(const std::shared_ptr<RecordPresset> &presset)
{
    // Made without a parent, so the caller owns the menu and must delete it; its actions call back
    // into this delegate and need it alive.
    auto *menu = new QMenu;
    fillDockTileMenu(menu, presset);
    return menu;
}

void AppDelegate::fillDockTileMenu(QMenu *menu, const std::shared_ptr<RecordPresset> &presset)
{
    const qint64 state = presset ? presset->state() : kRecordSessionStateNotStarted;
    // A null presset counts as not started. Any state but recording and paused offers Record in
    // place of the pause and stop items.
    const bool running
        = state == kRecordSessionStateRecording || state == kRecordSessionStatePaused;
    if (!running) {
        addItem(menu, QStringLiteral("Record"), [this] { dockMenuActionForStartRecording(); });
    } else {
        QAction *pause = addItem(menu,
            state == kRecordSessionStateRecording ? QStringLiteral("Pause")
                                                  : QStringLiteral("Resume"),
            [this] { dockMenuActionForPauseOrResumeRecording(); });
        // Replaces the name given by addItem, so the item is found as "resume" whether its label
        // reads Pause or Resume.
        pause->setObjectName(QStringLiteral("resume"));
        addItem(menu, QStringLiteral("Stop"), [this] { dockMenuActionForStopRecording(); });
    }
    menu->addSeparator();
    QMenu *floatWindow = menu->addMenu(CommLang::GetAppLang(QStringLiteral("FloatWindowSettings")));
    floatWindow->menuAction()->setObjectName(QStringLiteral("FloatWindowSettings"));
    addItem(floatWindow, QStringLiteral("HideOneTime"),
        [this] { dockMenuActionForHiddenFloatWindowThisTime(); });
    QAction *whenRecording = addItem(floatWindow, QStringLiteral("HideWhenRecording"),
        [this] { dockMenuActionForHiddenFloatWindowWhenRecording(); });
    // The mark shows the setting at the time of the fill. A click makes Qt flip the mark while the
    // action flips the stored setting, so the two move together.
    whenRecording->setCheckable(true);
    whenRecording->setChecked(AppSettings::GetFloatingWindowHiddenWhenRecordingEnable());
    QAction *whenMinimized = addItem(floatWindow, QStringLiteral("HideWhenMinimized"),
        [this] { dockMenuActionForHiddenFloatWindowWhenMainWindowMini(); });
    whenMinimized->setCheckable(true);
    whenMinimized->setChecked(AppSettings::GetFloatingWindowHiddenWhenMainPanelMinEnable());
    menu->addSeparator();
    QPointer<QMenu> guard(menu);
    addItem(menu, QStringLiteral("ShowMainPanel"),
        [this, guard] { dockMenuActionForShowMainWindow(guard.data()); });
    // the desktop's tray has no quit of its own
    menu->addSeparator();
    QString appName = QZCommonUtils::appInfo()->appLocalizedName();
    if (appName.isEmpty())
        appName = QStringLiteral("Stillcast");
    QAction *quit = addItem(menu, QStringLiteral("QuitApp"), [this] { terminate(); });
    quit->setText(quit->text().replace(QStringLiteral("[#AppName#]"), appName));
}

void AppDelegate::dockMenuActionForStartRecording(QObject *)
{
    if (m_window)
        m_window->startRecordWithPanelChecks();
}

void AppDelegate::dockMenuActionForPauseOrResumeRecording(QObject *)
{
    if (m_window)
        m_window->actionForPausedOrResumeRecord(nullptr);
}

void AppDelegate::dockMenuActionForStopRecording(QObject *)
{
    if (m_window)
        m_window->actionForStopRecording(nullptr);
}

void AppDelegate::dockMenuActionForHiddenFloatWindowThisTime(QObject *)
{
    // Stored before hiding; the two toggles below read this flag and do not bring the panel back
    // while it is set.
    AppSettings::SetFloatingWindowHiddenThisTimeEnable(true);
    if (m_window)
        m_window->recordManager()->actionForShowRecordMinPanel(false);
}

void AppDelegate::dockMenuActionForHiddenFloatWindowWhenRecording(QObject *)
{
    const bool wasOn = AppSettings::GetFloatingWindowHiddenWhenRecordingEnable();
    AppSettings::SetFloatingWindowHiddenWhenRecordingEnable(!wasOn);
    // Switching the setting off during a recording brings the panel back at once, unless it is
    // hidden for this time. Switching it on only stores the setting here. wasOn has to be read
    // before the setting is inverted, since it decides both steps.
    if (wasOn && m_window && m_window->recordManager()->isRecording()
        && !AppSettings::GetFloatingWindowHiddenThisTimeEnable())
        m_window->recordManager()->actionForShowRecordMinPanel(true);
}

void AppDelegate::dockMenuActionForHiddenFloatWindowWhenMainWindowMini(QObject *)
{
    const bool wasOn = AppSettings::GetFloatingWindowHiddenWhenMainPanelMinEnable();
    AppSettings::SetFloatingWindowHiddenWhenMainPanelMinEnable(!wasOn);
    if (wasOn && m_window && m_window->recordManager()->isRecording()
        && !AppSettings::GetFloatingWindowHiddenThisTimeEnable())
        m_window->recordManager()->actionForShowRecordMinPanel(true);
}

void AppDelegate::dockMenuActionForShowMainWindow(QObject *sender)
{
    if (!m_window)
        return;
    m_window->DockTileMenuActionForShowMainWindow(sender);
    RecordWindowsRegistry::provider()->activateIgnoringOtherApps();
}

void AppDelegate::dockMenuActionForHideMainWindow(QObject *)
{
    if (m_window)
        m_window->DockTileMenuActionForHideMainWindow(nullptr);
}

void AppDelegate::dockMenuActionForScreenshot(QObject *)
{
    if (m_window)
        m_window->actionForScreenshot(nullptr);
}

// --- tests

void AppDelegate::setSoundDeviceProbeForTesting(std::function<bool()> probe)
{
    // The lock is needed because probeSoundDevice reads the hook on background queues as well. An
    // empty function brings back the real driver check.
    const std::lock_guard<std::mutex> lock(g_testHooksMutex);
    g_soundDeviceProbe = std::move(probe);
}

void AppDelegate::setInstallSheetForTesting(std::function<void(QWidget *)> show)
{
    g_installSheet = std::move(show);
}

void AppDelegate::setExitForTesting(std::function<void(int)> exit)
{
    // When set, this takes the place of QCoreApplication::exit and receives the code 0, so a test
    // goes on running after a quit.
    g_exit = std::move(exit);
}
