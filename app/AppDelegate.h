#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class AppWindowServices;
class DockMenu;
class MainWindow;
class QMenu;
class RecordPresset;

// The application's delegate: brings the application up in its fixed order (helper link,
// settings, file lists, texts, main window, sound device, helper messages, hot keys, guides,
// update check), answers quit requests (asking first while a recording runs), reopen and
// activation, and builds the tray menu. One for the process, made by main().
// Lives on the main thread; the sound-device check runs on the global queue.
class AppDelegate : public QObject
{
public:
    // Retries of the sound-device check after the first one fails.
    static constexpr int kSoundDeviceRetryBudget = 3;
    // The check is tried again this long after a failure, and the install sheet comes up this
    // long after it.
    static constexpr std::chrono::milliseconds kSoundDeviceRetryDelay { 1000 };
    static constexpr std::chrono::milliseconds kSoundDeviceSheetDelay { 2000 };

    AppDelegate();
    ~AppDelegate() override;
    AppDelegate(const AppDelegate &) = delete;
    AppDelegate &operator=(const AppDelegate &) = delete;

    // The delegate main() made; nullptr before and after it.
    static AppDelegate *shared();

    MainWindow *window() const { return m_window.data(); }
    void setWindow(MainWindow *window);

    // First step of start-up: the utilities library, the helper link, the window registered
    // with the settings and kept hidden, the interfaces of the lower layers.
    void awakeFromNib();
    // Second step of start-up.
    void applicationDidFinishLaunching();
    // Background job: whether the system-sound device is there; schedules the retries and the
    // install sheet when it is not.
    bool checkCorvellAudioDevice();
    void showMainWindow();

    // 1: terminate now; 0: keep running (the user kept a recording going).
    int applicationShouldTerminate();
    void applicationWillTerminate();
    // The desktop asked to show the application again (the tray icon, a second instance).
    bool applicationShouldHandleReopen_hasVisibleWindows(bool hasVisibleWindows);
    void applicationWillResignActive();
    void applicationWillBecomeActive();
    void mainMenuActionForUninstallApp(QObject *sender = nullptr);

    // The quit: asks applicationShouldTerminate, then cleans up and leaves the event loop with
    // exit code 0. Also what the completion alert's quit and the close button do.
    void terminate(QObject *sender = nullptr);
    bool hasTerminated() const { return m_terminated; }
    // A quit nobody is asked about (a signal, the session's end, a lost display): a run stops
    // as with the stop button, its files are finished and listed, then the event loop is left.
    void terminateWithoutAsking(const QString &reason);
    // Stops a run and waits (a while at most) until every run's files are finished, listed
    // and mixed. False when one was still being finished when the wait ended.
    bool finishRunsBeforeLeaving();
    // The X server went away and the toolkit is about to end the process: stops a run and
    // waits until its files are finished, without the event loop.
    void finishRunsAfterDisplayLoss();

    // --- the tray menu
    // The menu for the current run, built anew.
    QMenu *applicationDockMenu();
    // A new menu (the caller owns it) for the run's preset, nullptr outside a run.
    QMenu *dockTileMenuWithRecordState(const std::shared_ptr<RecordPresset> &presset);
    // Adds the items for the run's preset to the menu.
    void fillDockTileMenu(QMenu *menu, const std::shared_ptr<RecordPresset> &presset);
    void dockMenuActionForStartRecording(QObject *sender = nullptr);
    void dockMenuActionForPauseOrResumeRecording(QObject *sender = nullptr);
    void dockMenuActionForStopRecording(QObject *sender = nullptr);
    void dockMenuActionForHiddenFloatWindowThisTime(QObject *sender = nullptr);
    void dockMenuActionForHiddenFloatWindowWhenRecording(QObject *sender = nullptr);
    void dockMenuActionForHiddenFloatWindowWhenMainWindowMini(QObject *sender = nullptr);
    void dockMenuActionForShowMainWindow(QObject *sender = nullptr);
    void dockMenuActionForHideMainWindow(QObject *sender = nullptr);
    void dockMenuActionForScreenshot(QObject *sender = nullptr);

    // The tray icon and its menu; its icon is absent where the desktop has no tray.
    DockMenu *dockMenu() const { return m_dockMenu.get(); }
    int soundDeviceRetryBudget() const;

    // The sound-device check's probe and the install sheet (tests stand in for a missing
    // device and count the sheets); none puts back the real ones.
    static void setSoundDeviceProbeForTesting(std::function<bool()> probe);
    static void setInstallSheetForTesting(std::function<void(QWidget *parent)> show);
    // What leaving the event loop with the exit code means (tests have no loop to leave); none
    // puts back QCoreApplication::exit.
    static void setExitForTesting(std::function<void(int code)> exit);

    struct SoundDeviceCheck;

private:
    static bool runSoundDeviceCheck(const std::shared_ptr<SoundDeviceCheck> &check);
    void onApplicationStateChanged(Qt::ApplicationState state);
    void scheduleInstallSheet();
    void finishRunsAndQuit(const QString &reason);

    QPointer<MainWindow> m_window;
    std::unique_ptr<AppWindowServices> m_services;
    std::unique_ptr<DockMenu> m_dockMenu;
    // Held by the check's jobs, so that none of them reaches a delegate that is gone.
    std::shared_ptr<SoundDeviceCheck> m_soundCheck;
    bool m_active = false;
    bool m_terminated = false;
    bool m_terminating = false;
    bool m_askingToTerminate = false; // the quit's question is up
};
