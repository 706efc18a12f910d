#include "recording/RecordRunWindows.h"

// Placeholder until the region frame, full-screen frame, click rings, stills and drawing board
// are built.
std::shared_ptr<RecordRegionWindowControl> RecordRunWindows::loadRegionWindow() { return nullptr; }
std::shared_ptr<RecordFullScreenWindowControl> RecordRunWindows::makeFullScreenWindow() { return nullptr; }
void RecordRunWindows::startMonitorMouseClick(RecordManager &) { }
void RecordRunWindows::stopMonitorMouseClick(RecordManager &) { }
void RecordRunWindows::actionForScreenshot(RecordManager &) { }
void RecordRunWindows::takeScreenshot(RecordManager &) { }
void RecordRunWindows::actionForOpenOrCloseDrawBoard(RecordManager &, QWidget *) { }
void RecordRunWindows::closeDrawboard(RecordManager &) { }
