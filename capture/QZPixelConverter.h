#pragma once

#include "capture/QZSampleBuffer.h"

#include <cstdint>
#include <memory>

// BGRA to I420: BT.601 in the limited range, each chroma sample the mean of its 2 x 2 block
// (sited at the block's centre). BGRA is the byte order in memory (blue first), which is what a
// 32-bit X11 image holds on a little-endian machine. The picture is cropped to even width and
// height (its last column or row left out), as 4:2:0 needs. Thread-safe.
class QZPixelConverter
{
public:
    QZPixelConverter() = delete;

    // A new frame of the even size; nullptr when the picture is smaller than 2 x 2.
    static std::shared_ptr<QZVideoFrame> convertBGRAToI420(
        const uint8_t *bgra, int strideBytes, int width, int height);
    // Into a frame made beforehand (to reuse its memory); false when its size is not the
    // picture's even size.
    static bool convertBGRAToI420(
        const uint8_t *bgra, int strideBytes, int width, int height, QZVideoFrame &frame);
};
