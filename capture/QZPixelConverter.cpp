#include "capture/QZPixelConverter.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define STILLCAST_CONVERT_AVX2 1
#endif

namespace {

// BT.601 in the limited range, as the file's labels say (Mp4Encoder::setUpVideo). Fixed point
// with 15 fraction bits (what a signed 16-bit multiply takes) and rounding to nearest: libyuv's
// conversion truncated its chroma and rounded its luma at 7-8 bits, off by one in a quarter of
// the values, which measurably blurred coloured text after the round trip back to RGB.
constexpr int kFractionBits = 15;
constexpr int fixedPoint(double coefficient)
{
    const double scaled = coefficient * (1 << kFractionBits);
    return int(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
}
// 219 and 224 steps of the limited range over 255 of the full one; the last chroma coefficient
// takes up the rounding of the others, so that grey stays exactly neutral
constexpr int kYR = fixedPoint(65.481 / 255), kYG = fixedPoint(128.553 / 255),
              kYB = fixedPoint(24.966 / 255);
constexpr int kUG = fixedPoint(-74.203 / 255), kUB = fixedPoint(112.0 / 255), kUR = -kUB - kUG;
constexpr int kVR = fixedPoint(112.0 / 255), kVG = fixedPoint(-93.786 / 255), kVB = -kVR - kVG;
constexpr int kLumaOffset = (16 << kFractionBits) + (1 << (kFractionBits - 1));
// chroma comes from the sum of a 2 x 2 block: two more bits
constexpr int kChromaShift = kFractionBits + 2;
constexpr int kChromaOffset = (128 << kChromaShift) + (1 << (kChromaShift - 1));

// Two rows of BGRA into their two luma rows and one row of each chroma plane, from block
// `first` on; the chroma sample is the mean of its 2 x 2 block, so it sits at the block's centre.
void convertRowPair(const uint8_t *top, const uint8_t *bottom, uint8_t *yTop, uint8_t *yBottom,
    uint8_t *u, uint8_t *v, int first, int blocks)
{
    const auto luma = [](const uint8_t *p) {
        return uint8_t((kYR * p[2] + kYG * p[1] + kYB * p[0] + kLumaOffset) >> kFractionBits);
    };
    for (int x = first; x < blocks; ++x) {
        const uint8_t *p = top + 8 * x;
        const uint8_t *q = bottom + 8 * x;
        yTop[2 * x] = luma(p);
        yTop[2 * x + 1] = luma(p + 4);
        yBottom[2 * x] = luma(q);
        yBottom[2 * x + 1] = luma(q + 4);
        const int b = p[0] + p[4] + q[0] + q[4];
        const int g = p[1] + p[5] + q[1] + q[5];
        const int r = p[2] + p[6] + q[2] + q[6];
        // always within 16..240, so no clamp
        u[x] = uint8_t((kUR * r + kUG * g + kUB * b + kChromaOffset) >> kChromaShift);
        v[x] = uint8_t((kVR * r + kVG * g + kVB * b + kChromaOffset) >> kChromaShift);
    }
}

#ifdef STILLCAST_CONVERT_AVX2
// The same arithmetic, exactly, 16 pixels of each row at a time; returns the blocks done (the
// rest of the row is left to convertRowPair).
__attribute__((target("avx2"))) int convertRowPairAvx2(const uint8_t *top, const uint8_t *bottom,
    uint8_t *yTop, uint8_t *yBottom, uint8_t *u, uint8_t *v, int blocks)
{
    const __m256i zero = _mm256_setzero_si256();
    // per pixel B, G, R, A as 16-bit lanes
    const __m256i lumaCoefficients
        = _mm256_setr_epi16(kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0);
    const __m256i uCoefficients
        = _mm256_setr_epi16(kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0);
    const __m256i vCoefficients
        = _mm256_setr_epi16(kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0);
    const __m256i lumaOffset = _mm256_set1_epi32(kLumaOffset);
    const __m256i chromaOffset = _mm256_set1_epi32(kChromaOffset);
    // packing works within 128-bit halves: these put the values back in pixel order
    const __m256i lumaOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m128i chromaOrder = _mm_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15);
    int x = 0;
    for (; x + 8 <= blocks; x += 8) {
        const auto *p = reinterpret_cast<const __m256i *>(top + 8 * x);
        const auto *q = reinterpret_cast<const __m256i *>(bottom + 8 * x);
        const __m256i pixels[4] = { _mm256_loadu_si256(p), _mm256_loadu_si256(p + 1),
            _mm256_loadu_si256(q), _mm256_loadu_si256(q + 1) };
        __m256i low[4], high[4], luma[4];
        for (int i = 0; i < 4; ++i) {
            // pixels 0, 1 | 4, 5 and 2, 3 | 6, 7 of the eight
            low[i] = _mm256_unpacklo_epi8(pixels[i], zero);
            high[i] = _mm256_unpackhi_epi8(pixels[i], zero);
            const __m256i sums = _mm256_hadd_epi32(_mm256_madd_epi16(low[i], lumaCoefficients),
                _mm256_madd_epi16(high[i], lumaCoefficients));
            luma[i] = _mm256_srai_epi32(_mm256_add_epi32(sums, lumaOffset), kFractionBits);
        }
        for (int row = 0; row < 2; ++row) {
            __m256i bytes = _mm256_packs_epi32(luma[2 * row], luma[2 * row + 1]);
            bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(bytes, bytes), lumaOrder);
            _mm_storeu_si128(reinterpret_cast<__m128i *>((row ? yBottom : yTop) + 2 * x),
                _mm256_castsi256_si128(bytes));
        }
        __m256i chroma[2];
        for (int i = 0; i < 2; ++i) {
            // the two rows added, then each pixel to its neighbour: four blocks' B, G, R sums
            const __m256i lows = _mm256_add_epi16(low[i], low[i + 2]);
            const __m256i highs = _mm256_add_epi16(high[i], high[i + 2]);
            const __m256i block
                = _mm256_unpacklo_epi64(_mm256_add_epi16(lows, _mm256_srli_si256(lows, 8)),
                    _mm256_add_epi16(highs, _mm256_srli_si256(highs, 8)));
            const __m256i sums = _mm256_hadd_epi32(
                _mm256_madd_epi16(block, uCoefficients), _mm256_madd_epi16(block, vCoefficients));
            chroma[i] = _mm256_srai_epi32(_mm256_add_epi32(sums, chromaOffset), kChromaShift);
        }
        __m256i bytes = _mm256_packs_epi32(chroma[0], chroma[1]);
        bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(bytes, bytes), 0x08);
        const __m128i uv = _mm_shuffle_epi8(_mm256_castsi256_si128(bytes), chromaOrder);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(u + x), uv);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(v + x), _mm_srli_si128(uv, 8));
    }
    return x;
}

bool hasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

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
    const int blocks = evenWidth / 2;
#ifdef STILLCAST_CONVERT_AVX2
    const bool avx2 = hasAvx2();
#endif
    for (int row = 0; row < evenHeight; row += 2) {
        const uint8_t *top = bgra + size_t(row) * size_t(strideBytes);
        const uint8_t *bottom = top + strideBytes;
        uint8_t *yTop = frame.data(0) + size_t(row) * frame.stride(0);
        uint8_t *yBottom = yTop + frame.stride(0);
        uint8_t *u = frame.data(1) + size_t(row / 2) * frame.stride(1);
        uint8_t *v = frame.data(2) + size_t(row / 2) * frame.stride(2);
        int done = 0;
#ifdef STILLCAST_CONVERT_AVX2
        if (avx2)
            done = convertRowPairAvx2(top, bottom, yTop, yBottom, u, v, blocks);
#endif
        convertRowPair(top, bottom, yTop, yBottom, u, v, done, blocks);
    }
    return true;
}
