#pragma once

#include <memory>

class QZSubWindow;

// Builds the volume dialog: a QZAudioControlView in a QZSubWindow titled "Volume". The caller
// centres the window, raises it and runs it modally; the run ends with 1 (OK) or 0 (Cancel or
// the close button). Lives on the main thread.
class QZAudioControlManager
{
public:
    static QZAudioControlManager &defaultManager();

    QZAudioControlManager();
    ~QZAudioControlManager();
    QZAudioControlManager(const QZAudioControlManager &) = delete;
    QZAudioControlManager &operator=(const QZAudioControlManager &) = delete;

    // Closes a dialog that is still shown, then builds a new one and keeps it; nullptr without a
    // desktop application.
    QZSubWindow *getAudioControlWindow();
    // A kept window that is shown ends its modal run with 0 and is closed; the kept window is
    // dropped in any case.
    void closeVisibleShareWindow();

    QZSubWindow *audioControlWindow() const { return _audioControlWindow.get(); }

private:
    std::unique_ptr<QZSubWindow> _audioControlWindow;
};
