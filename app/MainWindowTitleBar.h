#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QZHoverButton;
class QZLangBinding;
class QZMenu;

// What the bar's window buttons and help menu ask of the main window; MainWindow implements
// it, and the bar finds it as its top-level window.
class MainWindowTitleBarTarget
{
public:
    virtual ~MainWindowTitleBarTarget() = default;
    virtual void actionForExitApp(QObject *sender) = 0;
    virtual void actionForMiniaturize(QObject *sender) = 0;
    virtual void actionForShowTutorial(QObject *sender) = 0;
    virtual void actionForShowSupport(QObject *sender) = 0;
    virtual void actionForShowForum(QObject *sender) = 0;
    virtual void actionForFeedback(QObject *sender) = 0;
    virtual void actionForCheckUpdate(QObject *sender) = 0;
    virtual void actionForShowAboutWindow(QObject *sender) = 0;
};

// The main window's own title bar: the close and minimise buttons, the logo, the account, help
// and settings buttons and the help menu. Lives on the main thread.
class MainWindowTitleBar : public QWidget
{
public:
    // A new bar with its buttons and texts, or nullptr without a desktop application.
    static MainWindowTitleBar *LoadFromNib(QWidget *parent = nullptr);

    explicit MainWindowTitleBar(QWidget *parent = nullptr);
    ~MainWindowTitleBar() override;

    // Installs the window buttons on the bar's window; call once the bar is in place.
    void initCustom();
    void cutomWindowButton();

    void notificationLangDidChange();
    void notificationCommPassportDidChange();

    // The help menu, built anew for each pop-up.
    std::shared_ptr<QZMenu> GetSettingsMenu();
    void actionForShowHelp(QWidget *sender);
    void actionForShowSettingsWindow(QObject *sender);
    void actionForShowAccount(QObject *sender);
    void actionForShowMessage(QObject *sender);
    void actionForShowSettings(QObject *sender);
    void actionForClearCaches(QObject *sender);
    void actionForTestAudioDeviceInstall(QObject *sender);

    QZHoverButton *accountButton() const { return m_btnAccount; }
    QZHoverButton *helpButton() const { return m_btnHelp; }
    QZHoverButton *settingsButton() const { return m_btnSettings; }
    QZHoverButton *toolsButton() const { return m_btnTools; }
    QLabel *appLogoImageView() const { return m_appLogoImageView; }
    // The container of the window buttons; nullptr before cutomWindowButton.
    QWidget *windowButtonsView() const { return m_windowButtons.data(); }
    // The help menu last popped up; nullptr before the first.
    std::shared_ptr<QZMenu> shownHelpMenu() const { return m_helpMenu; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void customLeftButton();
    void customRightButton();
    void layoutControls();
    MainWindowTitleBarTarget *windowTarget() const;

    QLabel *m_appLogoImageView = nullptr;
    QZHoverButton *m_btnAccount = nullptr;
    QZHoverButton *m_btnHelp = nullptr;
    QZHoverButton *m_btnSettings = nullptr;
    QZHoverButton *m_btnTools = nullptr;
    QPointer<QWidget> m_windowButtons;
    std::shared_ptr<QZMenu> m_helpMenu;
};
