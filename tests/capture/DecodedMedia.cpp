/*
 * Decodes a media file from start to end and condenses it into one plain structure that tests can
 * compare with what they recorded. The container is opened first and its stream parameters are
 * copied, then packets are read in file order and passed to the matching decoder, whose output is
 * emptied after each accepted packet. Video frames are reduced to a timestamp and one probed
 * pixel, audio to the samples of its first channel. At the end of the file both decoders are
 * flushed and the frames sorted by time. The tone measurement works afterwards on the collected
 * samples alone.
 */
#include "tests/capture/DecodedMedia.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <memory>

namespace {

struct InputDeleter
{
    // The library's free functions take the address of a pointer and null it; here that is the
    // by-value parameter, so the owning unique_ptr is not touched.
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecDeleter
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

// Gives null when no decoder exists for the codec or it cannot be set up. The caller then keeps
// the stream's parameters but skips its packets, without counting them as errors.
std::unique_ptr<AVCodecContext, CodecDeleter> openDecoder(const AVStream *stream)
{
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    std::unique_ptr<AVCodecContext, CodecDeleter> context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
        return nullptr;
    // Tells the decoder the unit of the packet timestamps, which it needs to correct them when it
    // drops priming samples.
    context->pkt_timebase = stream->time_base;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    return context;
}

// A missing timestamp becomes 0, so callers cannot tell it from a real zero. With a base of
// 1/90000, a value of 45000 gives 0.5.
double seconds(int64_t value, AVRational base)
{
    return value == AV_NOPTS_VALUE ? 0 : value * av_q2d(base);
}

} // namespace

// Counts steps from a negative to a non-negative sample, one per cycle of a pure tone, and divides
// by the length of the range actually used. From 0.5 to 1.5 s at 48000 Hz it looks at samples
// 24000 to 71999; 440 crossings there give 440 Hz.
double DecodedMedia::toneFrequency(double fromSeconds, double toSeconds) const
{
    if (sampleRate <= 0)
        return 0;
    const size_t from = size_t(std::max(0.0, fromSeconds) * sampleRate);
    const size_t to = std::min(firstChannel.size(), size_t(toSeconds * sampleRate));
    // A crossing needs two neighbouring samples. This also catches a start beyond the decoded
    // audio, as only the end is clamped to it.
    if (to <= from + 1)
        return 0;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        crossings += firstChannel[i - 1] < 0 && firstChannel[i] >= 0;
    return crossings / (double(to - from) / sampleRate);
}

namespace {

// Whether the file's index ("moov") holds the fragments' defaults ("mvex"): a box walk of the
// top level, then of the index's children.
bool isFragmented(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The first four bytes of a box are its size, big-endian and including the 8-byte header: 00
    // 00 01 20 is 288.
    const auto boxSize = [](const QByteArray &head) {
        const auto *b = reinterpret_cast<const unsigned char *>(head.constData());
        return (qint64(b[0]) << 24) | (qint64(b[1]) << 16) | (qint64(b[2]) << 8) | qint64(b[3]);
    };
    qint64 at = 0;
    while (at + 8 <= file.size()) {
        file.seek(at);
        const QByteArray head = file.read(8);
        const qint64 size = boxSize(head);
        if (head.mid(4, 4) == "moov") {
            const QByteArray index = file.read(size - 8);
            for (qint64 child = 0; child + 8 <= index.size();) {
                if (index.mid(child + 4, 4) == "mvex")
                    return true;
                const qint64 childSize = boxSize(index.mid(child, 4));
                // A size below the header's own 8 bytes could keep the walk from moving forward,
                // so it ends here.
                if (childSize < 8)
                    return false;
                child += childSize;
            }
            return false;
        }
        if (size < 8)
            return false; // a 64-bit or open-ended box: only the media data is that large
        at += size;
    }
    return false;
}

} // namespace

DecodedMedia decodeMedia(const QString &path, int probeX, int probeY)
{
    DecodedMedia media;
    AVFormatContext *opened = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // On failure the library leaves no context behind, so there is nothing to free before the
    // unique_ptr takes over below.
    if (avformat_open_input(&opened, name.constData(), nullptr, nullptr) < 0)
        return media;
    std::unique_ptr<AVFormatContext, InputDeleter> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return media;
    // Set only once the stream information has been read too, so a file that fails either step
    // comes back with the defaults.
    media.opened = true;
    media.finished = !isFragmented(path);
    // The container's duration is in microseconds: 2500000 gives 2.5.
    media.durationSeconds = seconds(format->duration, AVRational { 1, AV_TIME_BASE });

    // Negative when the file has no such stream, and then no packet's stream index matches it.
    const int videoIndex
        = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audioIndex
        = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    std::unique_ptr<AVCodecContext, CodecDeleter> video;
    std::unique_ptr<AVCodecContext, CodecDeleter> audio;
    if (videoIndex >= 0) {
        const AVStream *stream = format->streams[videoIndex];
        media.hasVideo = true;
        media.videoCodec = QString::fromUtf8(avcodec_get_name(stream->codecpar->codec_id));
        media.pixelFormat
            = QString::fromUtf8(av_get_pix_fmt_name(AVPixelFormat(stream->codecpar->format)) ?: "");
        media.profile = stream->codecpar->profile;
        media.level = stream->codecpar->level;
        media.width = stream->codecpar->width;
        media.height = stream->codecpar->height;
        media.videoStartSeconds = seconds(stream->start_time, stream->time_base);
        media.videoDurationSeconds = seconds(stream->duration, stream->time_base);
        video = openDecoder(stream);
    }
    if (audioIndex >= 0) {
        const AVStream *stream = format->streams[audioIndex];
        media.hasAudio = true;
        media.audioCodec = QString::fromUtf8(avcodec_get_name(stream->codecpar->codec_id));
        media.sampleRate = stream->codecpar->sample_rate;
        media.channelCount = stream->codecpar->ch_layout.nb_channels;
        media.audioBitRate = stream->codecpar->bit_rate;
        media.audioStartSeconds = seconds(stream->start_time, stream->time_base);
        audio = openDecoder(stream);
    }

    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    // Takes out whatever the decoder has ready, since one packet may yield no frame or several. It
    // ends when the decoder wants more input, is fully flushed or reports an error. The one frame
    // object is reused for both streams.
    const auto drain = [&](AVCodecContext *codec, bool isVideo) {
        for (;;) {
            const int received = avcodec_receive_frame(codec, frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                break;
            if (received < 0) {
                ++media.decodeErrors;
                break;
            }
            // A damaged frame is counted but still recorded below, so the frame count does not
            // drop because of it.
            if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))
                ++media.decodeErrors;
            if (isVideo) {
                DecodedMedia::Frame info;
                info.timeSeconds
                    = seconds(frame->best_effort_timestamp, format->streams[videoIndex]->time_base);
                // A probe point beyond the right or bottom edge moves onto the last column or row:
                // x = 8 in a picture 4 wide reads column 3.
                const int x = std::min(probeX, frame->width - 1);
                const int y = std::min(probeY, frame->height - 1);
                info.y = frame->data[0][y * frame->linesize[0] + x];
                // Reads planar 8-bit 4:2:0, where the colour planes have half the width and
                // height: the probe at 8, 8 takes its colour from 4, 4. Rows are stepped by
                // linesize, which may exceed the width because of padding.
                info.u = frame->data[1][(y / 2) * frame->linesize[1] + x / 2];
                info.v = frame->data[2][(y / 2) * frame->linesize[2] + x / 2];
                media.frames.push_back(info);
            } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
                // In planar float, the first plane holds channel 0 alone, so no de-interleaving is
                // needed. Audio frames in another sample format add nothing to firstChannel.
                const auto *samples = reinterpret_cast<const float *>(frame->data[0]);
                media.firstChannel.insert(
                    media.firstChannel.end(), samples, samples + frame->nb_samples);
            }
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        const bool wanted = (packet->stream_index == videoIndex && video)
            || (packet->stream_index == audioIndex && audio);
        // Counted apart from a refusal by the decoder, so one packet that is both flagged and
        // refused adds two.
        if (wanted && (packet->flags & AV_PKT_FLAG_CORRUPT))
            ++media.decodeErrors;
        if (packet->stream_index == videoIndex && video) {
            // Added before decoding, so a refused packet still counts towards the size.
            media.videoBytes += packet->size;
            if (avcodec_send_packet(video.get(), packet.get()) >= 0)
                drain(video.get(), true);
            else
                ++media.decodeErrors;
        } else if (packet->stream_index == audioIndex && audio) {
            if (avcodec_send_packet(audio.get(), packet.get()) >= 0)
                drain(audio.get(), false);
            else
                ++media.decodeErrors;
        }
        // Needed for packets of other streams as well: the reader hands over a reference with each
        // one, and the packet object is reused.
        av_packet_unref(packet.get());
    }
    // A null packet marks the end of the input. Frames the decoder still holds back, for instance
    // for reordering, come out only after it; without this step the last ones would be lost.
    if (video) {
        avcodec_send_packet(video.get(), nullptr);
        drain(video.get(), true);
    }
    if (audio) {
        avcodec_send_packet(audio.get(), nullptr);
        drain(audio.get(), false);
    }
    // Puts the frames in presentation order for the callers; one without a timestamp has time 0
    // and so lands near the front.
    std::sort(media.frames.begin(), media.frames.end(),
        [](const auto &a, const auto &b) { return a.timeSeconds < b.timeSeconds; });
    return media;
}
