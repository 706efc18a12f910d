/*
 * Passes the recording panel's requests on to the MainWindow that contains the panel. Each method
 * asks window() afresh and keeps no result, so a panel moved to another window is followed.
 * Without a MainWindow, actions do nothing and queries return nullptr or false.
 */
#include "app/RecordPanelMainWindowHost.h"

#include "app/MainWindow.h"

RecordPanelMainWindowHost::RecordPanelMainWindowHost(QWidget *panel)
    : m_panel(panel)
{ }

MainWindow *RecordPanelMainWindowHost::window() const
{
    // QPointer turns null once the panel is destroyed, which covers calls made after that.
    // QWidget::window() gives the top-level ancestor, or the panel itself when it has no parent
    // window, and the cast then yields nullptr for anything but a MainWindow.
    return m_panel ? dynamic_cast<MainWindow *>(m_panel->window()) : nullptr;
}

QWidget *RecordPanelMainWindowHost::mainWindow() const
{
    return window();
}

RecordManager *RecordPanelMainWindowHost::recordManager() const
{
    auto *main = window();
    return main ? main->recordManager() : nullptr;
}

void RecordPanelMainWindowHost::actionForStartRecord()
{
    // The main window's action takes a sender; nullptr is passed because the request carries none.
    if (auto *main = window())
        main->actionForStartRecord(nullptr);
}

void RecordPanelMainWindowHost::actionForPausedOrResumeRecord()
{
    if (auto *main = window())
        main->actionForPausedOrResumeRecord(nullptr);
}

void RecordPanelMainWindowHost::actionForStopRecording()
{
    if (auto *main = window())
        main->actionForStopRecording(nullptr);
}

void RecordPanelMainWindowHost::actionForScreenshot()
{
    if (auto *main = window())
        main->actionForScreenshot(nullptr);
}

void RecordPanelMainWindowHost::actionForShowOrHideDrawBoardPanel(QWidget *sender)
{
    if (auto *main = window())
        main->actionForShowOrHideDrawBoardPanel(sender);
}

bool RecordPanelMainWindowHost::isMiniBarMode() const
{
    auto *main = window();
    // No main window counts as not being in mini-bar mode.
    return main && main->isMiniBarMode();
}

void RecordPanelMainWindowHost::actionForShowCameraSettingsWindow()
{
    if (auto *main = window())
        main->actionForShowCameraSettingsWindow(nullptr);
}

void RecordPanelMainWindowHost::actionForShowOrHideCamerePanel()
{
    if (auto *main = window())
        main->actionForShowOrHideCamerePanel(nullptr);
}

void RecordPanelMainWindowHost::setMainWindowAlpha(double alpha)
{
    if (auto *main = window())
        main->setAlphaValue(alpha);
}

void RecordPanelMainWindowHost::makeMainWindowKeyAndOrderFront()
{
    if (auto *main = window())
        main->makeKeyAndOrderFront();
}
