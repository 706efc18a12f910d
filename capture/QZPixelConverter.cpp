#include "capture/QZPixelConverter.h"

#include <libyuv/convert.h>

std::shared_ptr<QZVideoFrame> QZPixelConverter::convertBGRAToI420(
    const uint8_t *bgra, int strideBytes, int width, int height)
{
    if (!bgra || width < 2 || height < 2)
        return nullptr;
    auto frame = std::make_shared<QZVideoFrame>(width & ~1, height & ~1);
    if (!convertBGRAToI420(bgra, strideBytes, width, height, *frame))
        return nullptr;
    return frame;
}

bool QZPixelConverter::convertBGRAToI420(
    const uint8_t *bgra, int strideBytes, int width, int height, QZVideoFrame &frame)
{
    const int evenWidth = width & ~1;
    const int evenHeight = height & ~1;
    if (!bgra || evenWidth < 2 || evenHeight < 2 || strideBytes < width * 4
        || frame.width() != evenWidth || frame.height() != evenHeight)
        return false;
    return libyuv::ARGBToI420(bgra, strideBytes, frame.data(0), frame.stride(0), frame.data(1),
               frame.stride(1), frame.data(2), frame.stride(2), evenWidth, evenHeight)
        == 0;
}
