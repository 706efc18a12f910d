#pragma once

#include <QtGlobal>

#include <time.h>

// The one clock that picture and sound are stamped on: CLOCK_MONOTONIC in microseconds, so
// that timestamps from the grab loop and from the sound server's thread can be compared.
namespace MonotonicClock {

inline qint64 nowUs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace MonotonicClock
