/*
 * Feeds BGRA pictures built in memory to the pixel converter and checks the I420 planes that come
 * back. Plain colours go through picture() and expectUniform(), which tolerate a difference of two
 * steps; random pixels are held to floating-point formulas within about half a step. The remaining
 * tests cover odd sizes, padded rows and arguments that must be refused. Samples are read through
 * the frame's own stride, and a returned frame is asserted before it is used.
 */
#include "capture/QZPixelConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Members stand in the order of the bytes in memory, so { 255, 0, 0, 255 } is opaque blue, not
// red.
struct Bgra
{
    uint8_t b, g, r, a;
};

// A picture of one colour with padding at the end of each row painted in another.
std::vector<uint8_t> picture(int width, int height, int strideBytes, Bgra colour, Bgra padding)
{
    // The stride counts bytes, padding included: 7 pixels with a stride of 64 give 16 pixels a
    // row, 7 in the colour and 9 in the padding.
    std::vector<uint8_t> bytes(size_t(strideBytes) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < strideBytes / 4; ++x) {
            const Bgra &c = x < width ? colour : padding;
            uint8_t *pixel = &bytes[size_t(y) * strideBytes + size_t(x) * 4];
            pixel[0] = c.b;
            pixel[1] = c.g;
            pixel[2] = c.r;
            pixel[3] = c.a;
        }
    return bytes;
}

// An ASSERT here ends only this helper, so a caller's loop goes on to its next case; the traces
// name the case and plane that failed.
void expectUniform(const QZVideoFrame &frame, int y, int u, int v)
{
    const int expected[3] = { y, u, v };
    for (int plane = 0; plane < 3; ++plane) {
        SCOPED_TRACE(plane);
        for (int row = 0; row < frame.planeHeight(plane); ++row)
            for (int x = 0; x < frame.planeWidth(plane); ++x)
                ASSERT_NEAR(frame.data(plane)[row * frame.stride(plane) + x], expected[plane], 2)
                    << "at " << x << "," << row;
    }
}

TEST(QZPixelConverter, ColoursBecomeTheirLimitedRangeValues)
{
    const struct
    {
        const char *name;
        Bgra colour;
        int y, u, v;
    } kCases[] = {
        { "white", { 255, 255, 255, 255 }, 235, 128, 128 },
        { "black", { 0, 0, 0, 255 }, 16, 128, 128 },
        { "red", { 0, 0, 255, 255 }, 82, 90, 240 },
        { "green", { 0, 255, 0, 255 }, 145, 54, 34 },
        { "blue", { 255, 0, 0, 255 }, 41, 240, 110 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bgra = picture(64, 32, 64 * 4, c.colour, c.colour);
        const auto frame = QZPixelConverter::convertBGRAToI420(bgra.data(), 64 * 4, 64, 32);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width(), 64);
        EXPECT_EQ(frame->height(), 32);
        expectUniform(*frame, c.y, c.u, c.v);
    }
}

// BT.601 in the limited range, computed exactly: the converter must round it to the nearest
// step (a little slack for its fixed point where a value falls half-way).
double exactLuma(double r, double g, double b)
{
    // The weights add up to 219, so white gives 16 + 219 = 235 and black 16.
    return 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
}
double exactU(double r, double g, double b)
{
    // The three weights add up to zero, as they do in exactV, so any grey gives exactly 128.
    return 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
}
double exactV(double r, double g, double b)
{
    return 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
}
// Rounding to the nearest step is off by at most 0.5; the 0.01 is the slack.
constexpr double kNearest = 0.5 + 0.01;

TEST(QZPixelConverter, EveryValueIsTheNearestStepAndChromaTheMeanOfItsBlock)
{
    // random pixels, so every 2 x 2 block mixes four colours; wide enough for the vector loop
    // and a tail
    constexpr int kWidth = 262, kHeight = 64;
    // The fixed seed gives the same pixels on every run, so a failure can be repeated.
    std::mt19937 random(27);
    std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < bgra.size(); ++i)
        bgra[i] = i % 4 == 3 ? 255 : uint8_t(random());
    const auto frame
        = QZPixelConverter::convertBGRAToI420(bgra.data(), kWidth * 4, kWidth, kHeight);
    ASSERT_TRUE(frame);
    // Channel 0 is blue and 2 is red, hence the reversed order in the calls to the formulas. Rows
    // have no padding here, so the width alone finds a pixel.
    const auto channel
        = [&](int x, int y, int c) { return bgra[(size_t(y) * kWidth + x) * 4 + c]; };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_NEAR(frame->data(0)[y * frame->stride(0) + x],
                exactLuma(channel(x, y, 2), channel(x, y, 1), channel(x, y, 0)), kNearest)
                << "at " << x << "," << y;
    for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x) {
            // The mean stays unrounded: 10, 11, 11 and 11 give 10.75. Rounding it first could move
            // the expected chroma past the tolerance.
            double mean[3] = {};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    for (int c = 0; c < 3; ++c)
                        mean[c] += channel(2 * x + dx, 2 * y + dy, c) / 4.0;
            ASSERT_NEAR(frame->data(1)[y * frame->stride(1) + x], exactU(mean[2], mean[1], mean[0]),
                kNearest)
                << "at " << x << "," << y;
            ASSERT_NEAR(frame->data(2)[y * frame->stride(2) + x], exactV(mean[2], mean[1], mean[0]),
                kNearest)
                << "at " << x << "," << y;
        }
}

TEST(QZPixelConverter, OddSizesAreCroppedAndPaddingIsNeverRead)
{
    // The two colours lie far apart in V, 110 against 240: one red pixel in a block of four would
    // lift V to about 142, well outside the tolerance of 2.
    const Bgra blue { 255, 0, 0, 255 };
    const Bgra red { 0, 0, 255, 255 };
    const struct
    {
        int width, height, strideBytes;
        int expectedWidth, expectedHeight;
    } kCases[] = {
        { 5, 3, 5 * 4, 4, 2 },
        { 7, 9, 7 * 4 + 36, 6, 8 }, // rows padded, as X11 images may be
        { 2, 2, 64, 2, 2 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(
            testing::Message() << c.width << "x" << c.height << " stride " << c.strideBytes);
        // the last column and row are red: cropped away, so no red may reach the picture
        std::vector<uint8_t> bgra = picture(c.width, c.height, c.strideBytes, blue, red);
        // Only an odd dimension has a column or row to repaint: column 4 and row 2 for 5 x 3. The
        // 2 x 2 case keeps its pixels blue and has red in its padding alone.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if ((x == c.width - 1 && c.width % 2) || (y == c.height - 1 && c.height % 2)) {
                    uint8_t *pixel = &bgra[size_t(y) * c.strideBytes + size_t(x) * 4];
                    pixel[0] = red.b;
                    pixel[1] = red.g;
                    pixel[2] = red.r;
                }
        const auto frame
            = QZPixelConverter::convertBGRAToI420(bgra.data(), c.strideBytes, c.width, c.height);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width(), c.expectedWidth);
        EXPECT_EQ(frame->height(), c.expectedHeight);
        expectUniform(*frame, 41, 240, 110);
    }
}

TEST(QZPixelConverter, RefusesWhatCannotBeConverted)
{
    // Large enough for 16 x 16 pixels, so each refusal below comes from the arguments and not from
    // the buffer's size.
    const std::vector<uint8_t> bgra(16 * 16 * 4, 0x80);
    // Cropping to even sizes would leave a single column, or a single row in the next call, with
    // nothing to convert.
    EXPECT_FALSE(QZPixelConverter::convertBGRAToI420(bgra.data(), 16 * 4, 1, 16));
    EXPECT_FALSE(QZPixelConverter::convertBGRAToI420(bgra.data(), 16 * 4, 16, 1));
    EXPECT_FALSE(QZPixelConverter::convertBGRAToI420(nullptr, 16 * 4, 16, 16));
    EXPECT_FALSE(QZPixelConverter::convertBGRAToI420(bgra.data(), 8, 16, 16)); // stride too short
    // This overload fills a frame the caller owns, whose size must match the picture's; the 16 x
    // 16 frame below is accepted with the same input.
    QZVideoFrame wrongSize(8, 8);
    EXPECT_FALSE(QZPixelConverter::convertBGRAToI420(bgra.data(), 16 * 4, 16, 16, wrongSize));
    QZVideoFrame reused(16, 16);
    EXPECT_TRUE(QZPixelConverter::convertBGRAToI420(bgra.data(), 16 * 4, 16, 16, reused));
}

} // namespace
