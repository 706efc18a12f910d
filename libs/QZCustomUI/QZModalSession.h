#pragma once

class QWidget;

// The application's modal run for one window, as the desktop the system was made for offers
// it: runModalForWindow returns when the run is stopped, with the code it was stopped with;
// meanwhile the other windows take no input and timers, sockets and queued work go on.
//
// One run is up at a time. A run asked for while another is up waits for it, its window out of
// sight, and then comes up: first asked, first shown. Because runs are nested calls, an earlier
// run's caller gets its answer when the later run's call has returned; no answer is lost.
// A window that is hidden or destroyed during its run ends the run with 0, as a close would; one
// destroyed while it waits ends with kModalResponseAbort. A run never outlives its window.
//
// Main thread only.
class QZModalSession
{
public:
    QZModalSession() = delete;

    // stopModal's code.
    static constexpr int kModalResponseStop = -1000;
    // The code of a run whose window was destroyed, or that was refused.
    static constexpr int kModalResponseAbort = -1001;

    // Shows the window when it is hidden, makes it the key window and runs until the run is
    // stopped. nullptr, or a window that already has a run, is refused (kModalResponseAbort).
    static int runModalForWindow(QWidget *window);

    // Stop the run that is up (none up: nothing happens).
    static void stopModalWithCode(int code);
    static void stopModal();

    // The window of the run that is up; nullptr when none is.
    static QWidget *modalWindow();
    static bool hasModalWindow();
};
