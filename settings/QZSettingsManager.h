#pragma once

#include <memory>

class QZSettingsView;
class QZSubWindow;

// Builds and keeps the one settings window. The caller positions it, shows it and runs it
// modally. Lives on the main thread.
class QZSettingsManager
{
public:
    static QZSettingsManager &defaultManager();

    QZSettingsManager();
    ~QZSettingsManager();
    QZSettingsManager(const QZSettingsManager &) = delete;
    QZSettingsManager &operator=(const QZSettingsManager &) = delete;

    // The shown window when there is one, else a new one; nullptr without a desktop
    // application.
    QZSubWindow *GetSettingsWindow();
    // A shown window ends its modal run with 0 and closes; the kept window is dropped anyway.
    void closeVisibleShareWindow();

    QZSubWindow *settingsWindow() const { return _settingsWindow.get(); }
    QZSettingsView *settingsView() const;

private:
    std::unique_ptr<QZSubWindow> _settingsWindow;
};
