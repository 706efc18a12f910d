// A known RGB picture through the recorder's conversion and encoder, decoded back as a player
// does: by the colour labels the file carries.
#include "capture/Mp4Encoder.h"
#include "capture/QZPixelConverter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrames = 10;
// far above what this picture needs, so what is measured is the colour path, not the encoder
constexpr int kBitRate = 20'000'000;

struct Rgb
{
    int r, g, b;
};

// Patches of the colours a desktop shows most (and the primaries, which suffer most from a wrong
// matrix), each kPatch square.
constexpr int kPatch = 64;
const Rgb kPatches[] = { { 255, 255, 255 }, { 0, 0, 0 }, { 128, 128, 128 }, { 255, 0, 0 },
    { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 0 }, { 0, 255, 255 }, { 255, 0, 255 },
    { 51, 102, 204 } }; // a link blue
constexpr int kPatchRow = 32; // their top edge
// Below them, ramps over the whole width: grey, then red against blue.
constexpr int kGreyRampTop = 160, kColourRampTop = 240, kRampHeight = 64;

Rgb expectedAt(int x, int y)
{
    if (y >= kPatchRow && y < kPatchRow + kPatch && x / kPatch < int(std::size(kPatches)))
        return kPatches[x / kPatch];
    const int level = x * 255 / (kWidth - 1);
    if (y >= kGreyRampTop && y < kGreyRampTop + kRampHeight)
        return { level, level, level };
    if (y >= kColourRampTop && y < kColourRampTop + kRampHeight)
        return { level, 64, 255 - level };
    return { 32, 32, 32 };
}

std::vector<uint8_t> fixtureBgra()
{
    std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = expectedAt(x, y);
            uint8_t *pixel = &bgra[(size_t(y) * kWidth + x) * 4];
            pixel[0] = uint8_t(c.b);
            pixel[1] = uint8_t(c.g);
            pixel[2] = uint8_t(c.r);
            pixel[3] = 255;
        }
    return bgra;
}

// Where the comparison looks: away from the edges between areas, where 4:2:0 blurs the colour
// by design, and inside the picture.
bool measured(int x, int y)
{
    const auto inside
        = [](int v, int from, int size) { return v >= from + 4 && v < from + size - 4; };
    if (inside(y, kPatchRow, kPatch))
        return x % kPatch >= 4 && x % kPatch < kPatch - 4 && x / kPatch < int(std::size(kPatches));
    return inside(y, kGreyRampTop, kRampHeight) || inside(y, kColourRampTop, kRampHeight);
}

struct Decoded
{
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVChromaLocation chromaLocation = AVCHROMA_LOC_UNSPECIFIED;
};

struct Labels
{
    Decoded container; // what libavformat reads from the file's header (its colr box)
    Decoded stream; // what the decoder reads from the H.264 stream itself, on the frame
    int frames = 0;
    std::vector<uint8_t> rgb; // the last frame, packed RGB, converted by the labels
};

// The swscale matrix a player would pick for the file's label.
int swsMatrixFor(AVColorSpace matrix)
{
    switch (matrix) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_BT470BG:
        return SWS_CS_ITU601;
    default:
        return SWS_CS_DEFAULT;
    }
}

Labels decode(const QString &path)
{
    Labels labels;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return labels;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> formatOwner(
        format, [](AVFormatContext *f) { avformat_close_input(&f); });
    if (avformat_find_stream_info(format, nullptr) < 0)
        return labels;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return labels;
    const AVCodecParameters *parameters = format->streams[index]->codecpar;
    labels.container = { parameters->color_range, parameters->color_space,
        parameters->color_primaries, parameters->color_trc, parameters->chroma_location };

    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext *)> context(
        avcodec_alloc_context3(codec), [](AVCodecContext *c) { avcodec_free_context(&c); });
    if (!context || avcodec_parameters_to_context(context.get(), parameters) < 0)
        return labels;
    // the frame's labels must come from the stream, not from the header copied above
    context->color_range = AVCOL_RANGE_UNSPECIFIED;
    context->colorspace = AVCOL_SPC_UNSPECIFIED;
    context->color_primaries = AVCOL_PRI_UNSPECIFIED;
    context->color_trc = AVCOL_TRC_UNSPECIFIED;
    context->chroma_sample_location = AVCHROMA_LOC_UNSPECIFIED;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return labels;
    std::unique_ptr<AVPacket, void (*)(AVPacket *)> packet(
        av_packet_alloc(), [](AVPacket *p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame *)> frame(
        av_frame_alloc(), [](AVFrame *f) { av_frame_free(&f); });
    const auto take = [&] {
        while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
            ++labels.frames;
            labels.stream = { frame->color_range, frame->colorspace, frame->color_primaries,
                frame->color_trc, frame->chroma_location };
            SwsContext *scale = sws_getContext(frame->width, frame->height,
                AVPixelFormat(frame->format), frame->width, frame->height, AV_PIX_FMT_RGB24,
                SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
            if (!scale)
                continue;
            const int *coefficients = sws_getCoefficients(swsMatrixFor(frame->colorspace));
            sws_setColorspaceDetails(scale, coefficients, frame->color_range == AVCOL_RANGE_JPEG,
                coefficients, 1, 0, 1 << 16, 1 << 16);
            labels.rgb.assign(size_t(frame->width) * frame->height * 3, 0);
            uint8_t *planes[1] = { labels.rgb.data() };
            const int strides[1] = { frame->width * 3 };
            sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
            sws_freeContext(scale);
        }
    };
    while (av_read_frame(format, packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(context.get(), packet.get()) == 0)
            take();
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(context.get(), nullptr);
    take();
    return labels;
}

class EncodedPictureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_folder.setAutoRemove(!qEnvironmentVariableIsSet("STILLCAST_KEEP_TEST_FILES"));
        m_path = m_folder.filePath(QStringLiteral("colours.mp4"));
        Mp4Encoder::Settings settings;
        settings.path = m_path;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.videoBitRate = kBitRate;
        Mp4Encoder::Failure failure;
        auto encoder = Mp4Encoder::create(settings, &failure);
        ASSERT_TRUE(encoder) << failure.description.toStdString();
        ASSERT_TRUE(encoder->open(&failure)) << failure.description.toStdString();
        const std::vector<uint8_t> bgra = fixtureBgra();
        const auto picture
            = QZPixelConverter::convertBGRAToI420(bgra.data(), kWidth * 4, kWidth, kHeight);
        ASSERT_TRUE(picture);
        const qint64 step = Mp4Encoder::kVideoTimeBase / 30;
        for (int i = 0; i < kFrames; ++i)
            ASSERT_TRUE(encoder->writeVideo(picture, i * step, step, &failure))
                << failure.description.toStdString();
        ASSERT_TRUE(encoder->finish(&failure)) << failure.description.toStdString();
        m_decoded = decode(m_path);
        ASSERT_EQ(m_decoded.frames, kFrames);
    }

    QTemporaryDir m_folder;
    QString m_path;
    Labels m_decoded;
};

TEST_F(EncodedPictureTest, TheFileSaysHowItsColoursWereMade)
{
    // BT.601 in the limited range from sRGB, chroma at the centre of each 2 x 2 block: in the
    // file's header and in the stream, so that players reading either show the same colours
    for (const auto &[where, labels] :
        { std::pair { "container", m_decoded.container }, { "stream", m_decoded.stream } }) {
        SCOPED_TRACE(where);
        EXPECT_EQ(labels.range, AVCOL_RANGE_MPEG);
        EXPECT_EQ(labels.matrix, AVCOL_SPC_SMPTE170M);
        EXPECT_EQ(labels.primaries, AVCOL_PRI_BT709);
        EXPECT_EQ(labels.transfer, AVCOL_TRC_IEC61966_2_1);
        EXPECT_EQ(labels.chromaLocation, AVCHROMA_LOC_CENTER);
    }
}

TEST_F(EncodedPictureTest, PatchesAndRampsComeBackWithinTolerance)
{
    // 8-bit limited range loses up to a step per channel and the encoder, at this rate, about one
    // more. A wrong matrix moves the primaries by 10 or more, a wrong range black and white by
    // 16, and a conversion that truncates instead of rounding shifts the blue by half a step on
    // average.
    constexpr int kTolerance = 3;
    constexpr double kBiasTolerance = 0.25;
    ASSERT_EQ(m_decoded.rgb.size(), size_t(kWidth) * kHeight * 3);
    std::array<double, 3> bias {};
    std::array<int, 3> worst {};
    int count = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (!measured(x, y))
                continue;
            const Rgb want = expectedAt(x, y);
            const uint8_t *got = &m_decoded.rgb[(size_t(y) * kWidth + x) * 3];
            const int expected[3] = { want.r, want.g, want.b };
            for (int c = 0; c < 3; ++c) {
                const int error = int(got[c]) - expected[c];
                bias[c] += error;
                if (std::abs(error) > std::abs(worst[c]))
                    worst[c] = error;
                ASSERT_LE(std::abs(error), kTolerance)
                    << "channel "
                    << "RGB"[c] << " at " << x << "," << y << ": " << int(got[c]) << " for "
                    << expected[c];
            }
            ++count;
        }
    ASSERT_GT(count, kWidth * kRampHeight);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(testing::Message() << "channel "
                                        << "RGB"[c] << ", worst " << worst[c]);
        EXPECT_NEAR(bias[c] / count, 0, kBiasTolerance);
    }
}

// Every thread of this process by id, with its nice value (field 19 of its stat line).
std::map<int, int> threadNiceness()
{
    std::map<int, int> threads;
    const QStringList ids
        = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &id : ids) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(id));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        const QByteArray line = stat.readAll();
        // the fields after the command name, which may hold spaces: state is field 3
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 16)
            threads[id.toInt()] = fields[16].toInt();
    }
    return threads;
}

TEST(EncoderThreads, RunNicerThanTheirOwnerSoTheGrabComesFirst)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    errno = 0;
    const int ownNice = getpriority(PRIO_PROCESS, id_t(gettid()));
    ASSERT_EQ(errno, 0);
    if (ownNice >= 19)
        GTEST_SKIP() << "no room below the test's own priority (nice " << ownNice << ")";
    const std::map<int, int> before = threadNiceness();
    Mp4Encoder::Settings settings;
    settings.path = folder.filePath(QStringLiteral("threads.mp4"));
    settings.width = 1920;
    settings.height = 1080;
    settings.videoBitRate = kBitRate;
    Mp4Encoder::Failure failure;
    auto encoder = Mp4Encoder::create(settings, &failure);
    ASSERT_TRUE(encoder) << failure.description.toStdString();
    int started = 0;
    for (const auto &[id, nice] : threadNiceness()) {
        if (before.count(id))
            continue;
        ++started;
        EXPECT_GT(nice, ownNice) << "thread " << id;
    }
    if (sysconf(_SC_NPROCESSORS_ONLN) > 1)
        EXPECT_GT(started, 0);
    errno = 0;
    EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(gettid())), ownNice) << "the caller keeps its own";
}

} // namespace
