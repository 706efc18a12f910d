#pragma once

#include <functional>

// Lets the application finish its work when the X server goes away, before the toolkit ends
// the process. Qt's xcb platform, on finding its connection broken, writes a warning and
// calls exit(1) from the main thread's event dispatch, with no hook in between; the warning
// passes through the message handler installed here, which checks Qt's own connection and, the
// first time it is broken, calls the handler right there. The handler runs on the main thread
// inside Qt's event dispatch: it must not run the event loop (Qt would end the process from
// within it) and it must not return before its work is done; it may end the process itself.
// Messages go on to the handler that was installed before, first. Without an xcb display it
// watches nothing.
// Install and remove on the main thread; one for the process.
namespace X11DisplayLossWatch {

void install(std::function<void()> onDisplayLost);
void remove();
// Whether the main display's connection is broken.
bool isDisplayLost();

} // namespace X11DisplayLossWatch
