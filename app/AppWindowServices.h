#pragma once

#include "recording/CompletionAlertPresenter.h"
#include "recording/DocktileBadgePresenter.h"

#include <QPointer>

class DockMenu;
class MainWindow;

// What the recording control asks of the application's windows: the alerts at the end of a run
// (on the main window) and the running duration beside the application's icon (the tray icon's
// tool tip). Registers itself as both presenters while it lives. Main thread.
class AppWindowServices : public CompletionAlertPresenter, public DocktileBadgePresenter
{
public:
    AppWindowServices(MainWindow *window, DockMenu *dockMenu);
    ~AppWindowServices() override;
    AppWindowServices(const AppWindowServices &) = delete;
    AppWindowServices &operator=(const AppWindowServices &) = delete;

    void showCompletionAlert(const QString &filePath) override;
    void showRecordFailedAlert(const QString &filePath) override;
    void showSoundSourceLostAlert() override;
    void showRecordFailureAlert(const RecordFailureReport &report) override;
    void setDocktileBadgeLabel(const QString &label) override;

private:
    QPointer<MainWindow> m_window;
    DockMenu *m_dockMenu;
};
