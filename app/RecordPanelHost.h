#pragma once

class QWidget;
class RecordManager;

// What the recording panel asks of the main window. The application's host is the MainWindow
// the panel sits in (RecordPanelMainWindowHost); each request is made only when that window
// is there to answer it. Main thread only.
class RecordPanelHost
{
public:
    virtual ~RecordPanelHost() = default;

    // The window the panel's dialogs, masks and the file-list slide act on; nullptr when none.
    virtual QWidget *mainWindow() const = 0;
    // The application's one RecordManager; nullptr when the main window is not there.
    virtual RecordManager *recordManager() const = 0;

    // The start path with its countdown; pause or resume; stop; a still of the recorded area.
    virtual void actionForStartRecord() { }
    virtual void actionForPausedOrResumeRecord() { }
    virtual void actionForStopRecording() { }
    virtual void actionForScreenshot() { }
    // sender: the panel's drawing button, or nullptr in mini-bar mode.
    virtual void actionForShowOrHideDrawBoardPanel(QWidget *sender) { }
    virtual bool isMiniBarMode() const { return false; }
    virtual void actionForShowCameraSettingsWindow() { }
    virtual void actionForShowOrHideCamerePanel() { }
    // 0 hides the main window (a real hide: X without a compositor would record it), 1 shows
    // it again.
    virtual void setMainWindowAlpha(double alpha) { }
    // Brings the main window to the front as the key window.
    virtual void makeMainWindowKeyAndOrderFront() { }
};
