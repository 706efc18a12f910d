#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace TestSupport {

// The private folder this test process runs in (HOME and the XDG folders point into it).
QString processFolder();

// Runs the main thread's event loop until the condition holds or the time is up.
bool pumpUntil(const std::function<bool()> &condition,
    std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The value of a variable that scripts/test sets; an empty text when it is missing, so that
// the caller fails (never skips) with a message that names it.
QString serviceVariable(const char *name);

} // namespace TestSupport
