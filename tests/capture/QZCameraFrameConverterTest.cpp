// Camera pictures as a V4L2 camera delivers them, made here with known colours, converted to
// what the writer encodes.
#include "capture/QZCameraFrameConverter.h"
#include "capture/TestPatternCamera.h"

#include <QImage>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Plain ints, so that sums and differences of samples can go below 0 or above 255 without
// wrapping.
struct Yuv
{
    int y, u, v;
};

// What the file holds for a colour: BT.601, limited range.
Yuv limitedYuvOf(uint32_t rgb)
{
    // The shift binds tighter than the mask: 0xE01020 gives r = 224, g = 16, b = 32.
    const int r = int(rgb >> 16 & 0xff), g = int(rgb >> 8 & 0xff), b = int(rgb & 0xff);
    // Integer form with weights scaled by 256; the added 128 rounds to nearest. For 0xE01020, Y is
    // (17776 >> 8) + 16 = 85, U is (-5984 >> 8) + 128 = 104 and V is (23136 >> 8) + 128 = 218. The
    // shift rounds negative sums down, so -5984 gives -24.
    return { ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16,
        ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128,
        ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128 };
}

// What a JPEG holds for a colour: BT.601, full range (JFIF).
Yuv fullYuvOf(uint32_t rgb)
{
    // For 0xE01020 this gives Y 80, U 101, V 231, where the limited-range version gives 85, 104,
    // 218.
    const double r = rgb >> 16 & 0xff, g = rgb >> 8 & 0xff, b = rgb & 0xff;
    // Rounding can reach 256: pure blue has U = 0.5 * 255 + 128 = 255.5. Without the clamp, the
    // later cast to a byte would turn that into 0.
    const auto clamp = [](double value) { return int(std::clamp(std::lround(value), 0L, 255L)); };
    return { clamp(0.299 * r + 0.587 * g + 0.114 * b),
        clamp(-0.168736 * r - 0.331264 * g + 0.5 * b + 128),
        clamp(0.5 * r - 0.418688 * g - 0.081312 * b + 128) };
}

// Four quadrants of these colours: top left, top right, bottom left, bottom right.
constexpr uint32_t kQuadrants[4] = { 0xE01020, 0x20C040, 0x3050F0, 0xF0E060 };

uint32_t quadrantColour(int x, int y, int width, int height)
{
    // The lower half adds 2 and the right half 1. In a 640 x 480 picture, (480, 360) gives index
    // 3, the bottom right colour.
    return kQuadrants[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
}

// The centres of the four quadrants.
std::vector<std::pair<int, int>> quadrantCentres(int width, int height)
{
    // In the order of kQuadrants, since the tests use one index for both. The centres lie away
    // from the colour borders, where shared chroma samples or JPEG blocks may mix two colours.
    return { { width / 4, height / 4 }, { width * 3 / 4, height / 4 },
        { width / 4, height * 3 / 4 }, { width * 3 / 4, height * 3 / 4 } };
}

Yuv pixelOf(const QZVideoFrame &frame, int x, int y)
{
    // I420 keeps one U and one V for each 2 x 2 pixels: (480, 360) reads its chroma at column 240,
    // row 180. The division by 2 comes before the multiplication by the stride, so both rows of a
    // pair find the same chroma row. Rows are stepped by stride, as they may be longer than the
    // picture is wide.
    return { frame.data(0)[y * frame.stride(0) + x], frame.data(1)[y / 2 * frame.stride(1) + x / 2],
        frame.data(2)[y / 2 * frame.stride(2) + x / 2] };
}

// The tolerance is inclusive, and 0 asks for exact values.
void expectNear(const Yuv &got, const Yuv &expected, int tolerance)
{
    EXPECT_NEAR(got.y, expected.y, tolerance) << "Y";
    EXPECT_NEAR(got.u, expected.u, tolerance) << "U";
    EXPECT_NEAR(got.v, expected.v, tolerance) << "V";
}

// A YUYV picture of the quadrants, rows strideBytes apart (the padding filled with noise).
std::vector<uint8_t> yuyvQuadrants(int width, int height, int strideBytes)
{
    // A converter that stepped by width * 2 instead of strideBytes would run into these filler
    // bytes and drift further with each row.
    std::vector<uint8_t> bytes(size_t(strideBytes) * height, 0x5A);
    for (int y = 0; y < height; ++y) {
        // Two pixels share four bytes, Y U Y V, so the width must be even and strideBytes at least
        // twice the width. One colour serves both pixels, which holds as long as the border at
        // width / 2 falls on an even column.
        for (int x = 0; x < width; x += 2) {
            const Yuv c = limitedYuvOf(quadrantColour(x, y, width, height));
            uint8_t *pair = bytes.data() + size_t(y) * strideBytes + size_t(x) * 2;
            pair[0] = uint8_t(c.y);
            pair[1] = uint8_t(c.u);
            pair[2] = uint8_t(c.y);
            pair[3] = uint8_t(c.v);
        }
    }
    return bytes;
}

// The libav free functions take the address of a pointer and null it, so they cannot be handed to
// unique_ptr directly. These deleters pass the address of their own copy of the pointer.
struct CodecContextDeleter
{
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameDeleter
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

// The quadrants encoded as one JPEG by libavcodec's MJPEG encoder, as a camera would send it.
std::vector<uint8_t> mjpegQuadrants(int width, int height, AVPixelFormat format, std::string *error)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    // Failures return an empty vector and put the reason in *error, so callers test for empty
    // before using the bytes.
    if (!codec) {
        *error = "libavcodec has no MJPEG encoder";
        return {};
    }
    std::unique_ptr<AVCodecContext, CodecContextDeleter> context(avcodec_alloc_context3(codec));
    context->width = width;
    context->height = height;
    context->pix_fmt = format;
    // An encoder has to be given a time base before it opens; with a single picture its value does
    // not matter.
    context->time_base = AVRational { 1, 30 };
    // Declares the samples as full range, matching what fullYuvOf() puts into the frame.
    context->color_range = AVCOL_RANGE_JPEG;
    // fine quantisation, like a camera's: flat colours come back within a step or two
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = FF_QP2LAMBDA * 2;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        *error = "the MJPEG encoder does not open";
        return {};
    }
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = format;
    // In fixed-quantiser mode the encoder takes the quantiser from the frame, so setting it on the
    // context alone is not enough.
    frame->quality = context->global_quality;
    // Size and format must be set before this call, which lays out the planes from them. Rows may
    // be padded for alignment, so the loops below step by linesize, not by width.
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        *error = "no frame buffer";
        return {};
    }
    // Both formats halve the chroma width, but only 4:2:0 halves its height too: at 640 x 480 the
    // chroma planes are 320 x 480 for 4:2:2 and 320 x 240 for 4:2:0.
    const bool halfHeight = format == AV_PIX_FMT_YUVJ420P;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Yuv c = fullYuvOf(quadrantColour(x, y, width, height));
            frame->data[0][y * frame->linesize[0] + x] = uint8_t(c.y);
            // Each chroma sample is taken from the first pixel that shares it; the others write
            // luma only.
            if (x % 2 == 0 && (!halfHeight || y % 2 == 0)) {
                const int row = halfHeight ? y / 2 : y;
                frame->data[1][row * frame->linesize[1] + x / 2] = uint8_t(c.u);
                frame->data[2][row * frame->linesize[2] + x / 2] = uint8_t(c.v);
            }
        }
    }
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    // One picture in, one packet out: each MJPEG picture stands alone, so the encoder need not be
    // flushed.
    if (avcodec_send_frame(context.get(), frame.get()) < 0
        || avcodec_receive_packet(context.get(), packet.get()) < 0) {
        *error = "the MJPEG encoder gave no picture";
        return {};
    }
    // Copied out because the packet and its data are freed on return.
    return std::vector<uint8_t>(packet->data, packet->data + packet->size);
}

} // namespace

// YUYV already holds limited-range values, so the converter only has to rearrange them and thin
// out the chroma rows. In flat quadrants that changes no value, hence the tolerance of 0.
TEST(QZCameraFrameConverter, YuyvBecomesI420WithItsColoursInPlace)
{
    const struct
    {
        const char *name;
        // strideBytes is at least width * 2. The padded row has 320 * 2 = 640 bytes of picture and
        // 64 of padding in each 704.
        int width, height, strideBytes;
    } kCases[] = {
        { "VGA, rows packed", 640, 480, 1280 },
        { "rows padded by the driver", 320, 240, 704 },
        { "720p", 1280, 720, 2560 },
        { "tiny", 8, 4, 16 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = yuyvQuadrants(c.width, c.height, c.strideBytes);
        CameraFrame frame;
        frame.pixelFormat = CameraPixelFormat::YUYV;
        frame.width = c.width;
        frame.height = c.height;
        frame.strideBytes = c.strideBytes;
        // The frame only points at the bytes, so the vector has to stay alive until convert()
        // returns.
        frame.data = bytes.data();
        frame.size = bytes.size();
        QZCameraFrameConverter converter;
        const std::shared_ptr<QZVideoFrame> picture = converter.convert(frame);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width(), c.width);
        EXPECT_EQ(picture->height(), c.height);
        const auto centres = quadrantCentres(c.width, c.height);
        for (size_t i = 0; i < centres.size(); ++i) {
            SCOPED_TRACE("quadrant " + std::to_string(i));
            expectNear(pixelOf(*picture, centres[i].first, centres[i].second),
                limitedYuvOf(kQuadrants[i]), 0);
        }
    }
}

// The rows change first the chroma format and then the size under the same converter, so it must
// follow what each picture says rather than what the first one had.
TEST(QZCameraFrameConverter, MjpegIsDecodedAndBroughtToTheFilesRange)
{
    const struct
    {
        const char *name;
        int width, height;
        AVPixelFormat format;
    } kCases[] = {
        { "4:2:2 as most webcams send", 640, 480, AV_PIX_FMT_YUVJ422P },
        { "4:2:0", 640, 480, AV_PIX_FMT_YUVJ420P },
        { "720p 4:2:2", 1280, 720, AV_PIX_FMT_YUVJ422P },
    };
    QZCameraFrameConverter converter; // one decoder for every picture, as on a capture thread
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::vector<uint8_t> jpeg = mjpegQuadrants(c.width, c.height, c.format, &error);
        ASSERT_FALSE(jpeg.empty()) << error;
        CameraFrame frame;
        frame.pixelFormat = CameraPixelFormat::MJPEG;
        frame.width = c.width;
        frame.height = c.height;
        frame.data = jpeg.data();
        frame.size = jpeg.size();
        const std::shared_ptr<QZVideoFrame> picture = converter.convert(frame);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width(), c.width);
        EXPECT_EQ(picture->height(), c.height);
        // The tolerance of 3 covers JPEG loss and rounding but not a skipped range conversion: the
        // first quadrant's V is 231 in the JPEG and must come out near 218.
        const auto centres = quadrantCentres(c.width, c.height);
        for (size_t i = 0; i < centres.size(); ++i) {
            SCOPED_TRACE("quadrant " + std::to_string(i));
            // a full-range value left as it is would be off by up to 19 in Y
            expectNear(pixelOf(*picture, centres[i].first, centres[i].second),
                limitedYuvOf(kQuadrants[i]), 3);
        }
    }
}

TEST(QZCameraFrameConverter, DamagedPicturesAreRefusedAndTheNextOneConverts)
{
    std::string error;
    const std::vector<uint8_t> jpeg = mjpegQuadrants(64, 48, AV_PIX_FMT_YUVJ422P, &error);
    ASSERT_FALSE(jpeg.empty()) << error;
    const std::vector<uint8_t> yuyv = yuyvQuadrants(64, 48, 128);
    // Contains no 0xFF byte, and so not a single JPEG marker.
    const std::vector<uint8_t> noise(5000, 0x3C);
    const struct
    {
        const char *name;
        CameraPixelFormat format;
        // Points into the vectors above, which outlive the loop.
        const uint8_t *data;
        // A full YUYV picture here takes 48 rows of 128 bytes, 6144 in all; the short one has
        // 6016. Reading it as if complete would run past the size it was given.
        size_t size;
    } kDamaged[] = {
        { "MJPEG of noise", CameraPixelFormat::MJPEG, noise.data(), noise.size() },
        { "MJPEG cut after its header", CameraPixelFormat::MJPEG, jpeg.data(), 20 },
        { "YUYV a row short", CameraPixelFormat::YUYV, yuyv.data(), yuyv.size() - 128 },
        { "no data", CameraPixelFormat::YUYV, nullptr, 0 },
    };
    // Shared by all rows and the good picture after them, so anything a damaged picture leaves
    // behind in the decoder would show at the end.
    QZCameraFrameConverter converter;
    for (const auto &c : kDamaged) {
        SCOPED_TRACE(c.name);
        // The stride matters for raw rows only, 64 pixels at 2 bytes each; compressed pictures get
        // 0.
        CameraFrame frame { c.format, 64, 48, c.format == CameraPixelFormat::YUYV ? 128 : 0, c.data,
            c.size, 0, 0 };
        EXPECT_FALSE(converter.convert(frame));
    }
    CameraFrame good { CameraPixelFormat::MJPEG, 64, 48, 0, jpeg.data(), jpeg.size(), 0, 0 };
    EXPECT_TRUE(converter.convert(good)) << "the decoder recovers after damaged pictures";
}

TEST(QZCameraFrameConverter, PreviewPicturesAreMirroredAndStillsAreNot)
{
    // the test pattern's bars: the first on the left, the last on the right
    const int width = TestPatternCamera::kWidth;
    TestPatternCamera camera;
    ASSERT_TRUE(camera.open());
    ASSERT_TRUE(camera.start(camera.formats().front()));
    QZCameraFrameConverter converter;
    std::shared_ptr<QZVideoFrame> picture;
    // The conversion happens inside the callback, while the camera's frame is at hand. The result
    // is read after stop(), so it has to own its pixels.
    ASSERT_EQ(camera.nextFrame(std::chrono::seconds(5),
                  [&](const CameraFrame &frame) { picture = converter.convert(frame); }),
        CameraSource::Wait::Frame);
    camera.stop();
    ASSERT_TRUE(picture);

    QImage still;
    // PNG is lossless, so any difference in colour stems from the way through YUV, not from the
    // file format.
    ASSERT_TRUE(still.loadFromData(QZCameraFrameConverter::pngDataFromFrame(*picture), "PNG"));
    const QImage preview = QZCameraFrameConverter::imageFromFrame(*picture, true);
    // Mirroring moves column x to width - 1 - x, so 20 lands exactly on width - 21. The two points
    // swap places, which lets the same pair serve both pictures.
    const int left = 20, right = width - 21, y = TestPatternCamera::kBarsHeight / 2;
    const uint32_t first = TestPatternCamera::barColour(0);
    const uint32_t last = TestPatternCamera::barColour(TestPatternCamera::kBarCount - 1);
    // Allows 6 steps per channel for rounding to YUV and back. The test can tell left from right
    // only while the first and last bars differ by more than that.
    const auto near = [](QRgb got, uint32_t rgb) {
        return std::abs(qRed(got) - int(rgb >> 16 & 0xff)) <= 6
            && std::abs(qGreen(got) - int(rgb >> 8 & 0xff)) <= 6
            && std::abs(qBlue(got) - int(rgb & 0xff)) <= 6;
    };
    EXPECT_TRUE(near(still.pixel(left, y), first)) << std::hex << still.pixel(left, y);
    EXPECT_TRUE(near(still.pixel(right, y), last)) << std::hex << still.pixel(right, y);
    EXPECT_TRUE(near(preview.pixel(left, y), last)) << std::hex << preview.pixel(left, y);
    EXPECT_TRUE(near(preview.pixel(right, y), first)) << std::hex << preview.pixel(right, y);
}

TEST(QZCameraFrameConverter, TheFirstPictureShowsTheBarsEvenToALateReader)
{
    // a reader that comes after some frame times gets the latest picture, as from a real camera
    const struct
    {
        const char *name;
        // Three frame times in whole milliseconds; at 30 frames per second this would be 100.
        std::chrono::milliseconds lateBy;
    } kCases[] = {
        { "on time", std::chrono::milliseconds(0) },
        { "three frames late", std::chrono::milliseconds(3 * 1000 / TestPatternCamera::kFramesPerSecond) },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TestPatternCamera camera;
        ASSERT_TRUE(camera.open());
        ASSERT_TRUE(camera.start(camera.formats().front()));
        std::this_thread::sleep_for(c.lateBy); // the lateness itself, not a wait for something
        QZCameraFrameConverter converter;
        std::shared_ptr<QZVideoFrame> picture;
        ASSERT_EQ(camera.nextFrame(std::chrono::seconds(5),
                      [&](const CameraFrame &frame) { picture = converter.convert(frame); }),
            CameraSource::Wait::Frame);
        camera.stop();
        ASSERT_TRUE(picture);
        // Not mirrored, so the first bar is still on the left, where column 20 is read.
        const QImage image = QZCameraFrameConverter::imageFromFrame(*picture, false);
        const QRgb got = image.pixel(20, TestPatternCamera::kBarsHeight / 2);
        const uint32_t first = TestPatternCamera::barColour(0);
        EXPECT_LE(std::abs(qRed(got) - int(first >> 16 & 0xff)), 6) << std::hex << got;
        EXPECT_LE(std::abs(qGreen(got) - int(first >> 8 & 0xff)), 6) << std::hex << got;
        EXPECT_LE(std::abs(qBlue(got) - int(first & 0xff)), 6) << std::hex << got;
    }
}
