#include "capture/QZPixelConverter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Bgra
{
    uint8_t b, g, r, a;
};

// A picture of one colour with padding at the end of each row painted in another.
std::vector<uint8_t> picture(int width, int height, int strideBytes, Bgra colour, Bgra padding)
{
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

TEST(QZPixelConverter, OddSizesAreCroppedAndPaddingIsNeverRead)
{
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
    const std::vector<uint8_t> bgra(16 * 16 * 4, 0x80);
    EXPECT_FALSE(QZPixelConverter::convertBGRAToI420(bgra.data(), 16 * 4, 1, 16));
    EXPECT_FALSE(QZPixelConverter::convertBGRAToI420(bgra.data(), 16 * 4, 16, 1));
    EXPECT_FALSE(QZPixelConverter::convertBGRAToI420(nullptr, 16 * 4, 16, 16));
    EXPECT_FALSE(QZPixelConverter::convertBGRAToI420(bgra.data(), 8, 16, 16)); // stride too short
    QZVideoFrame wrongSize(8, 8);
    EXPECT_FALSE(QZPixelConverter::convertBGRAToI420(bgra.data(), 16 * 4, 16, 16, wrongSize));
    QZVideoFrame reused(16, 16);
    EXPECT_TRUE(QZPixelConverter::convertBGRAToI420(bgra.data(), 16 * 4, 16, 16, reused));
}

} // namespace
