/*
 * Makes the two frame windows and passes clicks, stills and the drawing board on to the one shared
 * RecordScreenshot, with the manager of the run handed along in each call.
 */
#include "recording/RecordRunWindows.h"

#include "recording/QZFullScreenWindow.h"
#include "recording/RecordRegionWindow.h"
#include "recording/RecordScreenshot.h"

// The region frame, the full-screen frame, click rings, stills and the drawing board; their
// state lives with RecordScreenshot and the windows themselves.
std::shared_ptr<RecordRegionWindowControl> RecordRunWindows::loadRegionWindow()
{
    return RecordRegionWindow::LoadFromNib();
}

std::shared_ptr<RecordFullScreenWindowControl> RecordRunWindows::makeFullScreenWindow()
{
    return QZFullScreenWindow::make();
}

void RecordRunWindows::startMonitorMouseClick(RecordManager &manager)
{
    // Starting twice is allowed: the shared object first stops the watch it already has, so one
    // watcher remains.
    RecordScreenshot::shared().startMonitorMouseClick(manager);
}

void RecordRunWindows::stopMonitorMouseClick(RecordManager &manager)
{
    RecordScreenshot::shared().stopMonitorMouseClick(manager);
}

void RecordRunWindows::actionForScreenshot(RecordManager &manager)
{
    RecordScreenshot::shared().actionForScreenshot(manager);
}

void RecordRunWindows::takeScreenshot(RecordManager &manager)
{
    RecordScreenshot::shared().takeScreenshot(manager);
}

void RecordRunWindows::actionForOpenOrCloseDrawBoard(RecordManager &manager, QWidget *sender)
{
    RecordScreenshot::shared().actionForOpenOrCloseDrawBoard(manager, sender);
}

void RecordRunWindows::closeDrawboard(RecordManager &manager)
{
    // This also has an effect without an open board: input catching stops and a visible
    // full-screen frame is hidden.
    RecordScreenshot::shared().closeDrawboard(manager);
}
