#include "recording/RecordRunWindows.h"

// Placeholder until the mini panel is built.
std::shared_ptr<RecordingMiniPanelControl> RecordRunWindows::loadRecordingMiniPanel() { return nullptr; }
