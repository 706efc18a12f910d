#pragma once

#include <QString>

// The alerts at the end of a run (and the one of a run that lost its sound), which the main window
// shows; app/ implements this and registers it at start-up. Main thread only, registration
// included.
class CompletionAlertPresenter
{
public:
    virtual ~CompletionAlertPresenter() = default;
    // The run was stopped automatically and its file is complete (the completion action's
    // 30-second alert, MainWindow::actionForShowRecordCompletionAlert).
    virtual void showCompletionAlert(const QString &filePath) { }
    // The run was stopped because its recorder kept failing; what was written is kept.
    virtual void showRecordFailedAlert(const QString &filePath) { }
    // The run's sound source went away; the run goes on with the picture and no sound.
    virtual void showSoundSourceLostAlert() { }

    // The window that shows them; nullptr before start-up and after it has gone (the window
    // unregisters itself when it is destroyed).
    static void setDefaultPresenter(CompletionAlertPresenter *presenter);
    static CompletionAlertPresenter *defaultPresenter();
};
