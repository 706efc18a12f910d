// stillcast_bench_quality: how close a recording is to a lossless one of the same run. Both are
// decoded as a player would (by the colour labels each file carries) and their frames matched by
// the tick code the benchmark's content draws at the top-left corner; every Nth matched pair is
// scored on R, G and B. Prints one JSON object.
//
//   stillcast_bench_quality --reference FILE --recording FILE [--every N]
#include "bench/PictureScore.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// as the content draws it
constexpr int kTickBits = 24;
constexpr int kTickSquare = 16;

int swsMatrixFor(AVColorSpace matrix)
{
    switch (matrix) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    default:
        return SWS_CS_ITU601; // swscale's own choice for an unlabelled picture, as ffmpeg's
    }
}

// One file's frames in presentation order, each as packed RGB with its tick.
class Frames
{
public:
    bool open(const char *path)
    {
        if (avformat_open_input(&m_format, path, nullptr, nullptr) < 0
            || avformat_find_stream_info(m_format, nullptr) < 0)
            return false;
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (m_stream < 0)
            return false;
        const AVCodecParameters *parameters = m_format->streams[m_stream]->codecpar;
        const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
        m_codec = avcodec_alloc_context3(codec);
        if (!m_codec || avcodec_parameters_to_context(m_codec, parameters) < 0)
            return false;
        m_codec->thread_count = 4;
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        return avcodec_open2(m_codec, codec, nullptr) >= 0 && m_frame && m_packet;
    }
    ~Frames()
    {
        sws_freeContext(m_scale);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }

    // The next frame; false at the end.
    bool next()
    {
        for (;;) {
            if (avcodec_receive_frame(m_codec, m_frame) == 0)
                return take();
            if (m_drained)
                return false;
            if (av_read_frame(m_format, m_packet) < 0) {
                avcodec_send_packet(m_codec, nullptr);
                m_drained = true;
                continue;
            }
            if (m_packet->stream_index == m_stream)
                avcodec_send_packet(m_codec, m_packet);
            av_packet_unref(m_packet);
        }
    }

    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    long tick = -1; // -1: no code read
    int count = 0;

private:
    bool take()
    {
        width = m_frame->width;
        height = m_frame->height;
        m_scale = sws_getCachedContext(m_scale, width, height, AVPixelFormat(m_frame->format),
            width, height, AV_PIX_FMT_RGB24, SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND,
            nullptr, nullptr, nullptr);
        if (!m_scale)
            return false;
        const int *matrix = sws_getCoefficients(swsMatrixFor(m_frame->colorspace));
        sws_setColorspaceDetails(m_scale, matrix, m_frame->color_range == AVCOL_RANGE_JPEG, matrix,
            1, 0, 1 << 16, 1 << 16);
        rgb.resize(size_t(width) * height * 3);
        uint8_t *planes[1] = { rgb.data() };
        const int strides[1] = { width * 3 };
        sws_scale(m_scale, m_frame->data, m_frame->linesize, 0, height, planes, strides);
        ++count;
        tick = readTick();
        return true;
    }

    // the mean green of the middle of each square: white is a one
    long readTick() const
    {
        if (width < kTickBits * kTickSquare || height < kTickSquare)
            return -1;
        long value = 0;
        for (int bit = 0; bit < kTickBits; ++bit) {
            int sum = 0;
            for (int y = 4; y < 12; ++y)
                for (int x = 4; x < 12; ++x)
                    sum += rgb[(size_t(y) * width + bit * kTickSquare + x) * 3 + 1];
            const int mean = sum / 64;
            if (mean > 96 && mean < 160)
                return -1; // neither: not a code
            if (mean >= 160)
                value |= 1L << bit;
        }
        return value;
    }

    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    SwsContext *m_scale = nullptr;
    int m_stream = -1;
    bool m_drained = false;
};

} // namespace

int main(int argc, char **argv)
{
    const char *referencePath = nullptr, *recordingPath = nullptr;
    int every = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--reference"))
            referencePath = argv[i + 1];
        else if (!std::strcmp(argv[i], "--recording"))
            recordingPath = argv[i + 1];
        else if (!std::strcmp(argv[i], "--every"))
            every = std::max(1, std::atoi(argv[i + 1]));
    }
    if (!referencePath || !recordingPath) {
        std::fprintf(stderr, "usage: %s --reference FILE --recording FILE [--every N]\n", argv[0]);
        return 2;
    }
    Frames reference, recording;
    if (!reference.open(referencePath) || !recording.open(recordingPath)) {
        std::fprintf(stderr, "bench_quality: cannot read %s or %s\n", referencePath, recordingPath);
        return 1;
    }
    // both are in tick order: walk them side by side, the one behind catching up
    int matched = 0, scored = 0;
    double ssim = 0, squared = 0, pixels = 0;
    bool more = reference.next() && recording.next();
    while (more) {
        if (reference.tick < 0 || (recording.tick >= 0 && reference.tick < recording.tick)) {
            more = reference.next();
            continue;
        }
        if (recording.tick < 0 || recording.tick < reference.tick) {
            more = recording.next();
            continue;
        }
        if (reference.width == recording.width && reference.height == recording.height
            && matched++ % every == 0) {
            const int w = recording.width, h = recording.height;
            for (int c = 0; c < 3; ++c) {
                const PictureScore::Score one
                    = PictureScore::score({ reference.rgb.data() + c, w * 3, 3 },
                        { recording.rgb.data() + c, w * 3, 3 }, w, h);
                ssim += one.ssim / 3;
                squared += one.squaredError;
            }
            pixels += 3.0 * w * h;
            ++scored;
        }
        more = reference.next() && recording.next();
    }
    // the frames not reached above still count
    while (reference.next()) { }
    while (recording.next()) { }
    const double mse = pixels > 0 ? squared / pixels : 0;
    std::printf("{\"referenceFrames\": %d, \"recordingFrames\": %d, \"matched\": %d, "
                "\"scored\": %d, \"ssim\": %.4f, \"psnr\": %.2f}\n",
        reference.count, recording.count, matched, scored, scored ? ssim / scored : 0,
        mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0);
    return scored > 0 ? 0 : 1;
}
