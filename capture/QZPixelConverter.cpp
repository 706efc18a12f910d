#include "capture/QZPixelConverter.h"

namespace {

// BT.601 in the limited range, as the file's labels say (Mp4Encoder::setUpVideo). Fixed point
// with 16 fraction bits and rounding to nearest: libyuv's conversion truncated its chroma and
// rounded its luma at 7-8 bits, off by one in a quarter of the values, which measurably blurred
// coloured text after the round trip back to RGB.
constexpr int kFractionBits = 16;
constexpr int fixedPoint(double coefficient)
{
    const double scaled = coefficient * (1 << kFractionBits);
    return int(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
}
// 219 and 224 steps of the limited range over 255 of the full one
constexpr int kYR = fixedPoint(65.481 / 255), kYG = fixedPoint(128.553 / 255),
              kYB = fixedPoint(24.966 / 255);
constexpr int kUR = fixedPoint(-37.797 / 255), kUG = fixedPoint(-74.203 / 255),
              kUB = fixedPoint(112.0 / 255);
constexpr int kVR = fixedPoint(112.0 / 255), kVG = fixedPoint(-93.786 / 255),
              kVB = fixedPoint(-18.214 / 255);
// grey must stay exactly neutral
static_assert(kUR + kUG + kUB == 0 && kVR + kVG + kVB == 0);
constexpr int kLumaOffset = (16 << kFractionBits) + (1 << (kFractionBits - 1));
// chroma comes from the sum of a 2 x 2 block: two more bits
constexpr int kChromaOffset = (128 << (kFractionBits + 2)) + (1 << (kFractionBits + 1));

// Two rows of BGRA into their two luma rows and one row of each chroma plane; the chroma sample
// is the mean of its 2 x 2 block, so it sits at the block's centre. Written for the compiler to
// vectorise; on x86-64 an AVX2 copy is picked at load time where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void convertRowPair(const uint8_t *__restrict top, const uint8_t *__restrict bottom,
    uint8_t *__restrict yTop, uint8_t *__restrict yBottom, uint8_t *__restrict u,
    uint8_t *__restrict v, int blocks)
{
    for (int x = 0; x < blocks; ++x) {
        const uint8_t *p = top + 8 * x;
        const uint8_t *q = bottom + 8 * x;
        const int b0 = p[0], g0 = p[1], r0 = p[2], b1 = p[4], g1 = p[5], r1 = p[6];
        const int b2 = q[0], g2 = q[1], r2 = q[2], b3 = q[4], g3 = q[5], r3 = q[6];
        yTop[2 * x] = uint8_t((kYR * r0 + kYG * g0 + kYB * b0 + kLumaOffset) >> kFractionBits);
        yTop[2 * x + 1] = uint8_t((kYR * r1 + kYG * g1 + kYB * b1 + kLumaOffset) >> kFractionBits);
        yBottom[2 * x] = uint8_t((kYR * r2 + kYG * g2 + kYB * b2 + kLumaOffset) >> kFractionBits);
        yBottom[2 * x + 1]
            = uint8_t((kYR * r3 + kYG * g3 + kYB * b3 + kLumaOffset) >> kFractionBits);
        const int r = r0 + r1 + r2 + r3, g = g0 + g1 + g2 + g3, b = b0 + b1 + b2 + b3;
        // always within 16..240, so no clamp
        u[x] = uint8_t((kUR * r + kUG * g + kUB * b + kChromaOffset) >> (kFractionBits + 2));
        v[x] = uint8_t((kVR * r + kVG * g + kVB * b + kChromaOffset) >> (kFractionBits + 2));
    }
}

} // namespace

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
    for (int row = 0; row < evenHeight; row += 2) {
        const uint8_t *top = bgra + size_t(row) * size_t(strideBytes);
        convertRowPair(top, top + strideBytes, frame.data(0) + size_t(row) * frame.stride(0),
            frame.data(0) + size_t(row + 1) * frame.stride(0),
            frame.data(1) + size_t(row / 2) * frame.stride(1),
            frame.data(2) + size_t(row / 2) * frame.stride(2), evenWidth / 2);
    }
    return true;
}
