#pragma once

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class QZInstallAudioDeviceAlertView;
class QZSubWindow;

// Puts the three-state sound-device view (not found, installing, finished) into a sub-window
// without title bar, shown as a sheet on the parent window, and drives the per-user installer.
// OK in the finished state relaunches the application. The sheet keeps the controller alive
// while it is up, so the caller may drop it right after showing. Lives on the main thread.
class QZInstallAudioDeviceAlert : public std::enable_shared_from_this<QZInstallAudioDeviceAlert>
{
public:
    // Starts a new instance of the application and quits this one.
    using RelaunchHandler = std::function<void()>;
    // Runs the installer: progress (percent), failed (message), completed; the calls may come
    // on any thread.
    using Installer = std::function<void(std::function<void(int)>,
        std::function<void(const QString &)>, std::function<void()>)>;

    static std::shared_ptr<QZInstallAudioDeviceAlert> init();

    QZInstallAudioDeviceAlert();
    ~QZInstallAudioDeviceAlert();

    // Loaded on first use and kept.
    QZInstallAudioDeviceAlertView *alertView();

    void ShowInstallAudioDeviceAlertSheetWithParentWindow(QWidget *parent);

    // The sheet's window while it is up.
    QZSubWindow *sheetWindow() const;

    // The delay between the finished state's OK and the relaunch.
    static constexpr int kRelaunchDelayMs = 3000;
    // The delay before a result is shown, so that the last progress step stays visible.
    static constexpr int kResultDelayMs = 1000;

    // The relaunch the finished state's OK asks for (after the delay); none puts back the real
    // one: this executable started again with its arguments, then the application quits.
    static void setRelaunchHandler(RelaunchHandler handler);
    static void relaunchApplication();
    // Tests give an installer of their own; none puts back the per-user installer.
    static void setInstallerForTesting(Installer installer);

private:
    void beginInstall();
    void endSheet();

    QPointer<QZInstallAudioDeviceAlertView> mAlertView;
    std::unique_ptr<QZSubWindow> m_sheet;
    std::shared_ptr<QZInstallAudioDeviceAlert> m_keepAlive;
    std::unique_ptr<class QZInputBlocker> m_parentBlocker;
    QPointer<QWidget> m_parent;
};
