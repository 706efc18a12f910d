#pragma once

// What the recordings' converter makes of an RGB colour (BT.601, limited range) and whether a
// decoded frame's probe pixel shows it.

#include "tests/capture/DecodedMedia.h"

#include <cstdint>
#include <cstdlib>

namespace DecodedColours {

struct Yuv
{
    int y, u, v;
};

inline Yuv yuvOf(uint32_t rgb)
{
    const int r = int(rgb >> 16 & 0xff), g = int(rgb >> 8 & 0xff), b = int(rgb & 0xff);
    return { ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16,
        ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128,
        ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128 };
}

inline bool yuvNear(const DecodedMedia::Frame &frame, const Yuv &expected, int tolerance)
{
    return std::abs(frame.y - expected.y) <= tolerance
        && std::abs(frame.u - expected.u) <= tolerance
        && std::abs(frame.v - expected.v) <= tolerance;
}

inline bool shows(const DecodedMedia::Frame &frame, uint32_t rgb, int tolerance = 8)
{
    return yuvNear(frame, yuvOf(rgb), tolerance);
}

} // namespace DecodedColours
