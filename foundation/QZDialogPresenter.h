#pragma once

class QWidget;
class QZSubWindow;

// The modal pattern every dialog of the application is shown with, in its three variants.
// Each lays a dimming mask (corner radius 12, black at alpha 0.7) over the parent as its child
// window, centres the window over the parent, shows it as the parent's child window above it,
// runs it modally and answers the run's code (1 for OK, 0 for Cancel or the close button).
// Without a parent the window is centred on the main screen and no mask is laid. A run asked for
// while another is up waits behind it (QZModalSession). Main thread only.
class QZDialogPresenter
{
public:
    QZDialogPresenter() = delete;

    // Dialogs: raised to kDialogWindowLevel 0.1 s after showing; the mask goes after the run.
    static int runModalDialog(QZSubWindow *dialog, QWidget *parent);
    // Alerts: raised to the parent's own level 10 ms after showing; after the run the mask is
    // ordered out and both windows leave the parent's children.
    static int runModalAlert(QZSubWindow *alert, QWidget *parent);
    // The completion alert: no level change; the alert takes the keyboard from the parent for
    // the run, and the parent takes it back afterwards.
    static int runCompletionAlert(QZSubWindow *alert, QWidget *parent);

    // origin = parent origin + (parent size - window size) / 2; the main screen without a parent.
    static void centreOverParent(QWidget *window, QWidget *parent);
};
