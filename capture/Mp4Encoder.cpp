#include "capture/Mp4Encoder.h"

#include "capture/AVRecorderDelegate.h"
#include "capture/FragmentedMp4.h"
#include "capture/UnfinishedRecordings.h"
#include "platform/SystemLog.h"

#include <QFile>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <libyuv/scale.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// x264's speed and quality trade: "veryfast" keeps a 1080p screen at 30 fps on about one core
// with a small file; slower presets lose frames on busy machines, faster ones double the size.
constexpr const char *kVideoPreset = "veryfast";
// High profile with 4:2:0 opens in every player (4:4:4 needs the High 4:4:4 profile few play).
constexpr const char *kVideoProfile = "high";
// No B-frames, no look-ahead and threads over slices instead of over pictures: every packet
// comes out before the next picture goes in, so what reaches the file trails the screen by no
// picture, a still screen can be left out of the encoder, and x264 keeps no twenty pictures in
// memory. Measured at 1080p30 motion against the frame-threaded default: SSIM 0.9824 against
// ffmpeg's 0.9827, 0.71x its CPU, 149 MB against 485 (design log, "An encoder without delay").
// The macroblock tree needs the look-ahead: x264 turns it off anyway, with a warning each run.
// Made for screens: the quickest sub-pixel refinement (screen content moves by whole pixels, if
// at all), no adaptive quantization (its per-picture analysis of every block costs each picture
// as much on a still screen as on a moving one) and no weighted prediction (for fades, which
// desktops rarely show; its weighted copies of the reference cost memory). Measured at 1080p30
// motion: 0.52x ffmpeg's CPU against 0.71x, SSIM 0.9801 against ffmpeg's 0.9824, the file 8 %
// larger (design log, "x264 settings made for screens").
constexpr const char *kVideoParams = "bframes=0:rc-lookahead=0:sync-lookahead=0:sliced-threads=1:"
                                     "mbtree=0:subme=1:aq-mode=0:weightp=0";
constexpr int kAudioBitRate = 128000;
constexpr int kNominalFrameRate = 60;

// x264 threads: left alone it starts 1.5 per core (12 on 8 cores) and each holds its own frame
// buffers; 6 measured 28% less memory at 1080p with no lost frame at 60 fps. Fewer than 4 lost
// frames at 1080p60 in the benchmark.
constexpr int kMaxVideoEncoderThreads = 6;

int videoEncoderThreadCount()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int usable = sched_getaffinity(0, sizeof(cores), &cores) == 0 ? CPU_COUNT(&cores) : 4;
    return std::clamp(usable * 3 / 2, 1, kMaxVideoEncoderThreads);
}

// x264's threads run this much nicer than the thread that opens the encoder, so that on a busy
// machine the screen grab (and the sound) get a core first: a late grab loses its frame, a late
// encoder only lengthens the writer's queue.
constexpr int kVideoEncoderNiceness = 5;

// x264 starts its threads when the encoder opens, and Linux threads take their creator's nice
// value; opening on a short-lived thread of its own lowers them alone (an unprivileged thread
// could not raise its own priority back afterwards).
int openNicer(AVCodecContext *context, const AVCodec *codec)
{
    int result = AVERROR(EINVAL);
    std::thread opener([&] {
        const pid_t self = gettid();
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, id_t(self));
        if (errno == 0)
            setpriority(PRIO_PROCESS, id_t(self), std::min(nice + kVideoEncoderNiceness, 19));
        result = avcodec_open2(context, codec, nullptr);
    });
    opener.join();
    return result;
}

// How far the sound's timestamps may wander from the samples counted so far before the track is
// put back in step (silence for a gap, a cut for an overlap). 30 ms is below what people notice
// as lip-sync error and above the jitter of the sound server's latency estimates, which would
// otherwise cause audible clicks.
constexpr qint64 kAudioDriftToleranceUs = 30000;

// Within that tolerance the sound is stretched or squeezed by the resampler instead, so a sound
// card whose clock runs fast or slow against the picture's stays on the picture's time line with
// no step. The gap left is closed over about a second; at most 1 % faster or slower (a pitch
// change of under a fifth of a semitone, and only while a card is far off), well beyond the
// 0.01 % of a usual card and the tenths of a percent of a poor one.
constexpr int kAudioMaxCompensationPerMille = 10;

// Silence is written at most this many samples at a time, so a long gap never needs a large
// buffer.
constexpr int kSilenceChunkSamples = 4096;

QString ioFailureDescription(int code)
{
    switch (code) {
    case AVERROR(ENOSPC):
    case AVERROR(EDQUOT):
    case AVERROR(EFBIG):
        return QStringLiteral("The disk is full.");
    case AVERROR(EACCES):
    case AVERROR(EPERM):
    case AVERROR(EROFS):
        return QStringLiteral("The file cannot be written in this folder.");
    case AVERROR(ENOENT):
    case AVERROR(ENOTDIR):
        return QStringLiteral("The folder of the file does not exist.");
    default:
        return QStringLiteral("The file could not be written.");
    }
}

// The one-word cause a recorder's owner acts on; empty for failures other than the file's.
QString causeOf(int code)
{
    switch (code) {
    case AVERROR(ENOSPC):
    case AVERROR(EDQUOT):
    case AVERROR(EFBIG):
        return AVRecorderErrorCauseDiskFull;
    case AVERROR(EACCES):
    case AVERROR(EPERM):
    case AVERROR(EROFS):
        return AVRecorderErrorCauseFolderNotWritable;
    case AVERROR(ENOENT):
    case AVERROR(ENOTDIR):
        return AVRecorderErrorCauseFolderMissing;
    default:
        return QString();
    }
}

bool fail(Mp4Encoder::Failure *failure, int code, const QString &description)
{
    if (failure)
        *failure = Mp4Encoder::Failure { code, description };
    return false;
}

// The encoder's rate nearest to the one asked for (the device's own rate in nearly every case).
int nearestSupportedRate(const AVCodec *codec, int rate)
{
    if (!codec->supported_samplerates)
        return rate;
    int best = codec->supported_samplerates[0];
    for (const int *candidate = codec->supported_samplerates; *candidate; ++candidate) {
        if (*candidate == rate)
            return rate;
        if (std::abs(*candidate - rate) < std::abs(best - rate))
            best = *candidate;
    }
    return best;
}

void releaseSharedFrame(void *opaque, uint8_t *)
{
    delete static_cast<std::shared_ptr<const QZVideoFrame> *>(opaque);
}

} // namespace

Mp4Encoder::Mp4Encoder(const Settings &settings)
    : m_settings(settings)
{ }

Mp4Encoder::~Mp4Encoder()
{
    // An encoder dropped while its file is open keeps what reached the file; the writer always
    // finishes or abandons first, so this only guards the descriptor.
    if (m_fileOpen)
        closeFile(false);
}

PlatformError Mp4Encoder::errorFor(const Failure &failure, const QString &path)
{
    PlatformError error;
    error.domain = QStringLiteral("QZAVWritterErrorDomain");
    error.code = failure.code;
    error.localizedDescription = failure.description;
    error.userInfo
        = QVariantMap { { QStringLiteral("NSLocalizedDescription"), failure.description },
              { QStringLiteral("NSFilePath"), path } };
    if (const QString cause = causeOf(failure.code); !cause.isEmpty())
        error.userInfo.insert(AVRecorderErrorCauseKey, cause);
    return error;
}

std::unique_ptr<Mp4Encoder> Mp4Encoder::create(const Settings &settings, Failure *failure)
{
    // x264's statistics and the muxer's notes come at the info level at every stop and fill
    // standard error; warnings and errors still show. A lower level a caller chose stays.
    static std::once_flag quietLibraries;
    std::call_once(quietLibraries, [] {
        if (av_log_get_level() > AV_LOG_WARNING)
            av_log_set_level(AV_LOG_WARNING);
    });
    std::unique_ptr<Mp4Encoder> encoder(new Mp4Encoder(settings));
    AVFormatContext *format = nullptr;
    const QByteArray path = QFile::encodeName(settings.path);
    const QByteArray formatName = settings.formatName.toLatin1();
    const int result = avformat_alloc_output_context2(
        &format, nullptr, formatName.constData(), path.constData());
    if (result < 0 || !format) {
        fail(failure, result, QStringLiteral("The MP4 writer could not be made."));
        return nullptr;
    }
    encoder->m_format.reset(format);
    encoder->m_packet.reset(av_packet_alloc());
    if (!encoder->m_packet) {
        fail(failure, AVERROR(ENOMEM), QStringLiteral("Out of memory."));
        return nullptr;
    }
    switch (settings.video) {
    case Settings::Video::Encoded:
        if (!encoder->setUpVideo(failure))
            return nullptr;
        break;
    case Settings::Video::Copied:
        if (!encoder->setUpCopiedVideo(failure))
            return nullptr;
        break;
    case Settings::Video::None:
        break;
    }
    if (settings.channelCount > 0 && settings.sampleRate > 0) {
        encoder->m_audioTracks.resize(size_t(std::max(settings.audioTrackCount, 1)));
        for (AudioTrack &track : encoder->m_audioTracks)
            if (!encoder->setUpAudio(track, failure))
                return nullptr;
    }
    return encoder;
}

bool Mp4Encoder::setUpVideo(Failure *failure)
{
    const QString description = QStringLiteral("The video encoder could not be set up.");
    if (m_settings.width < 2 || m_settings.height < 2)
        return fail(failure, AVERROR(EINVAL), QStringLiteral("The video size is too small."));
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return fail(failure, AVERROR_ENCODER_NOT_FOUND, description);
    m_videoCodec.reset(avcodec_alloc_context3(codec));
    if (!m_videoCodec)
        return fail(failure, AVERROR(ENOMEM), description);
    AVCodecContext *context = m_videoCodec.get();
    context->width = m_settings.width;
    context->height = m_settings.height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = AVRational { 1, kVideoTimeBase };
    context->bit_rate = m_settings.videoBitRate;
    // The rate control follows the timestamps, but x264 shares the bit rate out by this rate
    // and picks the level from it; without it x264 takes the time base for the frame rate.
    context->framerate
        = AVRational { m_settings.frameRate > 0 ? m_settings.frameRate : kNominalFrameRate, 1 };
    // What QZPixelConverter makes of the screen's sRGB: BT.601 in the limited range, chroma at
    // the centre of each 2 x 2 block. Unlabelled, players take an HD picture for BT.709 and
    // shift its colours, and put the chroma at the block's left edge.
    context->color_range = AVCOL_RANGE_MPEG;
    context->colorspace = AVCOL_SPC_SMPTE170M;
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_IEC61966_2_1;
    context->chroma_sample_location = AVCHROMA_LOC_CENTER;
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(context->priv_data, "preset", kVideoPreset, 0);
    av_opt_set(context->priv_data, "profile", kVideoProfile, 0);
    av_opt_set(context->priv_data, "x264-params", kVideoParams, 0);
    context->thread_count = videoEncoderThreadCount();
    int result = openNicer(context, codec);
    if (result < 0)
        return fail(failure, result, description);
    m_videoStream = avformat_new_stream(m_format.get(), nullptr);
    if (!m_videoStream)
        return fail(failure, AVERROR(ENOMEM), description);
    m_videoStream->time_base = context->time_base;
    result = avcodec_parameters_from_context(m_videoStream->codecpar, context);
    if (result < 0)
        return fail(failure, result, description);
    return true;
}

bool Mp4Encoder::setUpCopiedVideo(Failure *failure)
{
    const QString description = QStringLiteral("The video could not be copied.");
    if (!m_settings.copiedVideo)
        return fail(failure, AVERROR(EINVAL), description);
    m_videoStream = avformat_new_stream(m_format.get(), nullptr);
    if (!m_videoStream)
        return fail(failure, AVERROR(ENOMEM), description);
    const int result = avcodec_parameters_copy(m_videoStream->codecpar, m_settings.copiedVideo);
    if (result < 0)
        return fail(failure, result, description);
    // the source container's tag may mean nothing in this one; the muxer picks its own
    m_videoStream->codecpar->codec_tag = 0;
    m_videoStream->time_base = m_settings.copiedVideoTimeBase;
    m_settings.copiedVideo = nullptr; // not ours, and not needed after this
    return true;
}

bool Mp4Encoder::writeVideoPacket(AVPacket *packet, AVRational timeBase, Failure *failure)
{
    if (!m_videoStream || m_videoCodec)
        return fail(failure, AVERROR(EINVAL), QStringLiteral("The video could not be copied."));
    packet->stream_index = m_videoStream->index;
    packet->pos = -1;
    av_packet_rescale_ts(packet, timeBase, m_videoStream->time_base);
    const int result = av_interleaved_write_frame(m_format.get(), packet);
    if (result < 0) {
        av_packet_unref(packet);
        return fail(failure, result, ioFailureDescription(result));
    }
    m_wrotePacket = true;
    return true;
}

bool Mp4Encoder::setUpAudio(AudioTrack &track, Failure *failure)
{
    const QString description = QStringLiteral("The sound encoder could not be set up.");
    const AVCodec *codec = avcodec_find_encoder_by_name("aac");
    if (!codec)
        return fail(failure, AVERROR_ENCODER_NOT_FOUND, description);
    const int rate = nearestSupportedRate(codec, m_settings.sampleRate);
    AVChannelLayout layout {};
    av_channel_layout_default(&layout, m_settings.channelCount);
    int result = 0;
    // the usual layouts first; others need the encoder's own channel table (a PCE)
    for (const bool programConfig : { false, true }) {
        track.codec.reset(avcodec_alloc_context3(codec));
        if (!track.codec)
            return fail(failure, AVERROR(ENOMEM), description);
        AVCodecContext *context = track.codec.get();
        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        context->sample_rate = rate;
        context->time_base = AVRational { 1, rate };
        context->bit_rate = m_settings.audioBitRate > 0 ? m_settings.audioBitRate : kAudioBitRate;
        av_channel_layout_copy(&context->ch_layout, &layout);
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
            context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (programConfig)
            av_opt_set_int(context->priv_data, "aac_pce", 1, 0);
        result = avcodec_open2(context, codec, nullptr);
        if (result >= 0)
            break;
    }
    av_channel_layout_uninit(&layout);
    if (result < 0) {
        track.codec.reset();
        return fail(failure, result, description);
    }
    AVCodecContext *context = track.codec.get();
    track.stream = avformat_new_stream(m_format.get(), nullptr);
    if (!track.stream)
        return fail(failure, AVERROR(ENOMEM), description);
    track.stream->time_base = context->time_base;
    result = avcodec_parameters_from_context(track.stream->codecpar, context);
    if (result < 0)
        return fail(failure, result, description);

    // interleaved float from the device to the encoder's planar float (and rate, if it differs)
    AVChannelLayout inputLayout {};
    av_channel_layout_default(&inputLayout, m_settings.channelCount);
    SwrContext *resampler = nullptr;
    result = swr_alloc_set_opts2(&resampler, &context->ch_layout, AV_SAMPLE_FMT_FLTP, rate,
        &inputLayout, AV_SAMPLE_FMT_FLT, m_settings.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inputLayout);
    track.resampler.reset(resampler);
    // Beside a picture, always resampling, even at the same rate: the compensation then needs
    // no re-start of the converter (which would drop what it holds) and its delay is the same
    // from the first sample. Sound alone is converted as it always was.
    if (result >= 0 && m_videoStream)
        result = av_opt_set_int(track.resampler.get(), "flags", SWR_FLAG_RESAMPLE, 0);
    if (result >= 0)
        result = swr_init(track.resampler.get());
    if (result < 0)
        return fail(failure, result, description);
    track.fifo.reset(av_audio_fifo_alloc(
        AV_SAMPLE_FMT_FLTP, context->ch_layout.nb_channels, std::max(context->frame_size, 1) * 4));
    if (!track.fifo)
        return fail(failure, AVERROR(ENOMEM), description);
    return true;
}

bool Mp4Encoder::open(Failure *failure)
{
    const QByteArray path = QFile::encodeName(m_settings.path);
    // Whatever is at the path already (a device, a file that came back) is not ours to remove.
    struct stat existing
    {
    };
    m_createdFile = lstat(path.constData(), &existing) != 0 && errno == ENOENT;
    int result = avio_open(&m_format->pb, path.constData(), AVIO_FLAG_WRITE);
    if (result < 0)
        return fail(failure, result, ioFailureDescription(result));
    m_fileOpen = true;
    AVDictionary *options = nullptr;
    if (m_settings.fragmented) {
        av_dict_set(&options, "movflags", FragmentedMp4::muxerFlags(), 0);
        av_dict_set_int(&options, "frag_duration", FragmentedMp4::kFragmentDuration.count(), 0);
        // each fragment reaches the file when it is complete, not when the buffer fills
        m_format->flush_packets = 1;
    }
    result = avformat_write_header(m_format.get(), &options);
    av_dict_free(&options);
    if (result < 0) {
        closeFile(true);
        return fail(failure, result, ioFailureDescription(result));
    }
    if (m_settings.fragmented)
        UnfinishedRecordings::noteWriting(m_settings.path);
    return true;
}

bool Mp4Encoder::encodeAndWrite(AVCodecContext *codec, AVStream *stream, const AVFrame *frame,
    const QString &whatFails, Failure *failure)
{
    int result = avcodec_send_frame(codec, frame);
    if (result < 0)
        return fail(failure, result, whatFails);
    for (;;) {
        result = avcodec_receive_packet(codec, m_packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return fail(failure, result, whatFails);
        AVPacket *packet = m_packet.get();
        if (stream == m_videoStream) {
            // x264 does not carry durations through; the muxer needs the last frame's
            const auto found = m_videoDurations.find(packet->pts);
            if (found != m_videoDurations.end()) {
                packet->duration = found->second;
                m_videoDurations.erase(found);
            }
        }
        packet->stream_index = stream->index;
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        result = av_interleaved_write_frame(m_format.get(), packet); // takes the packet's data
        if (result < 0) {
            av_packet_unref(packet);
            return fail(failure, result, ioFailureDescription(result));
        }
        m_wrotePacket = true;
    }
}

bool Mp4Encoder::writeVideo(const std::shared_ptr<const QZVideoFrame> &source, qint64 ptsTicks,
    qint64 durationTicks, Failure *failure)
{
    const QString whatFails = QStringLiteral("The video could not be encoded.");
    if (!m_videoCodec)
        return fail(failure, AVERROR(EINVAL), whatFails);
    AvFramePtr frame(av_frame_alloc());
    if (!frame)
        return fail(failure, AVERROR(ENOMEM), whatFails);
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = m_settings.width;
    frame->height = m_settings.height;
    if ((source->width() & ~1) == m_settings.width
        && (source->height() & ~1) == m_settings.height) {
        // the frame's own planes, shared and read only; an odd last row or column is left out
        const size_t bytes = size_t(source->data(2) - source->data(0))
            + size_t(source->stride(2)) * size_t(source->planeHeight(2));
        auto *holder = new std::shared_ptr<const QZVideoFrame>(source);
        frame->buf[0] = av_buffer_create(const_cast<uint8_t *>(source->data(0)), bytes,
            releaseSharedFrame, holder, AV_BUFFER_FLAG_READONLY);
        if (!frame->buf[0]) {
            delete holder;
            return fail(failure, AVERROR(ENOMEM), whatFails);
        }
        for (int plane = 0; plane < 3; ++plane) {
            frame->data[plane] = const_cast<uint8_t *>(source->data(plane));
            frame->linesize[plane] = source->stride(plane);
        }
    } else {
        // a frame of another size (the source changed size mid-run): scale it to the track's
        int result = av_frame_get_buffer(frame.get(), 0);
        if (result < 0)
            return fail(failure, result, whatFails);
        libyuv::I420Scale(source->data(0), source->stride(0), source->data(1), source->stride(1),
            source->data(2), source->stride(2), source->width(), source->height(), frame->data[0],
            frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
            frame->linesize[2], m_settings.width, m_settings.height, libyuv::kFilterBox);
    }
    frame->pts = ptsTicks;
    // an unknown duration is taken as the interval before it
    if (durationTicks <= 0 && m_lastVideoPts >= 0)
        durationTicks = ptsTicks - m_lastVideoPts;
    m_videoDurations[ptsTicks] = std::max<qint64>(durationTicks, 0);
    m_lastVideoPts = ptsTicks;
    return encodeAndWrite(m_videoCodec.get(), m_videoStream, frame.get(), whatFails, failure);
}

bool Mp4Encoder::writeAudio(
    const QZAudioBuffer &audio, qint64 startUs, Failure *failure, int trackIndex)
{
    if (trackIndex < 0 || size_t(trackIndex) >= m_audioTracks.size() || audio.frameCount <= 0)
        return true;
    AudioTrack &track = m_audioTracks[size_t(trackIndex)];
    const QString whatFails = QStringLiteral("The sound could not be encoded.");
    AVCodecContext *codec = track.codec.get();
    const int rate = codec->sample_rate;
    const int channels = codec->ch_layout.nb_channels;

    // Where this buffer's first sample will land: after what was encoded, what waits in the
    // queue and what the converter still holds.
    const qint64 wanted = av_rescale_rnd(startUs, rate, 1000000, AV_ROUND_NEAR_INF);
    const qint64 next = track.encodedSamples + av_audio_fifo_size(track.fifo.get())
        + swr_get_delay(track.resampler.get(), rate);
    const qint64 tolerance = av_rescale(kAudioDriftToleranceUs, rate, 1000000);
    // The first sound lines up exactly with the picture, and so does the sound after a step
    // beyond the tolerance, even when that takes several short buffers to reach.
    if (track.started && std::abs(wanted - next) > tolerance)
        track.resyncing = true;
    const bool stepping = !track.started || track.resyncing;
    // Beside a picture, a small difference is closed by resampling; a step starts again from
    // none. A file of sound alone has no picture to keep to: every sample stays as recorded (a
    // change of pitch there, while a source's time line settles, would be all it gained).
    if (m_videoStream) {
        const int distance = std::max(1, rate); // a second's samples
        const qint64 limit = qint64(distance) * kAudioMaxCompensationPerMille / 1000;
        const int delta = stepping ? 0 : int(std::clamp<qint64>(wanted - next, -limit, limit));
        if (delta != track.compensation) {
            const int set
                = swr_set_compensation(track.resampler.get(), delta, delta ? distance : 0);
            if (set < 0)
                return fail(failure, set, whatFails);
            track.compensation = delta;
        }
    }

    // convert the whole buffer first: its length in the encoder's samples is known only then
    const int estimate = swr_get_out_samples(track.resampler.get(), audio.frameCount);
    if (estimate < 0)
        return fail(failure, estimate, whatFails);
    // the compensation may add up to 1 % to what the estimate says
    const int capacity = estimate + estimate / 50 + 32;
    uint8_t **converted = nullptr;
    int result = av_samples_alloc_array_and_samples(
        &converted, nullptr, channels, std::max(capacity, 1), AV_SAMPLE_FMT_FLTP, 0);
    if (result < 0)
        return fail(failure, result, whatFails);
    struct PlanesDeleter
    {
        void operator()(uint8_t **planes) const
        {
            av_freep(&planes[0]);
            av_free(planes);
        }
    };
    std::unique_ptr<uint8_t *, PlanesDeleter> planes(converted);
    const uint8_t *input[1] = { reinterpret_cast<const uint8_t *>(audio.samples.data()) };
    const int count
        = swr_convert(track.resampler.get(), converted, capacity, input, audio.frameCount);
    if (count < 0)
        return fail(failure, count, whatFails);

    // put the buffer in step with the samples written so far
    qint64 skip = 0;
    qint64 silence = 0;
    if (stepping) {
        if (wanted > next)
            silence = wanted - next;
        else
            skip = next - wanted;
    }
    if (skip >= count)
        return true; // all of it lies before the file's zero or was written already
    track.started = true;
    track.resyncing = false;
    if (silence > 0 && !writeSilence(track, silence, failure))
        return false;
    std::vector<void *> from(channels);
    for (int channel = 0; channel < channels; ++channel)
        from[channel] = converted[channel] + skip * qint64(sizeof(float));
    result = av_audio_fifo_write(track.fifo.get(), from.data(), int(count - skip));
    if (result < 0)
        return fail(failure, result, whatFails);
    return encodeQueuedAudio(track, false, failure);
}

bool Mp4Encoder::writeSilence(AudioTrack &track, qint64 sampleCount, Failure *failure)
{
    AVCodecContext *codec = track.codec.get();
    const int channels = codec->ch_layout.nb_channels;
    uint8_t **planes = nullptr;
    int result = av_samples_alloc_array_and_samples(
        &planes, nullptr, channels, kSilenceChunkSamples, AV_SAMPLE_FMT_FLTP, 0);
    if (result < 0)
        return fail(failure, result, QStringLiteral("The sound could not be encoded."));
    av_samples_set_silence(planes, 0, kSilenceChunkSamples, channels, AV_SAMPLE_FMT_FLTP);
    bool written = true;
    while (sampleCount > 0 && written) {
        const int chunk = int(std::min<qint64>(sampleCount, kSilenceChunkSamples));
        result = av_audio_fifo_write(track.fifo.get(), reinterpret_cast<void **>(planes), chunk);
        if (result < 0) {
            written = fail(failure, result, QStringLiteral("The sound could not be encoded."));
            break;
        }
        sampleCount -= chunk;
        written = encodeQueuedAudio(track, false, failure);
    }
    av_freep(&planes[0]);
    av_freep(&planes);
    return written;
}

bool Mp4Encoder::encodeQueuedAudio(AudioTrack &track, bool flushPartialFrame, Failure *failure)
{
    const QString whatFails = QStringLiteral("The sound could not be encoded.");
    AVCodecContext *codec = track.codec.get();
    const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
    for (;;) {
        const int queued = av_audio_fifo_size(track.fifo.get());
        if (queued == 0 || (queued < frameSize && !flushPartialFrame))
            return true;
        AvFramePtr frame(av_frame_alloc());
        if (!frame)
            return fail(failure, AVERROR(ENOMEM), whatFails);
        frame->nb_samples = std::min(queued, frameSize);
        frame->format = codec->sample_fmt;
        frame->sample_rate = codec->sample_rate;
        int result = av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
        if (result >= 0)
            result = av_frame_get_buffer(frame.get(), 0);
        if (result < 0)
            return fail(failure, result, whatFails);
        result = av_audio_fifo_read(
            track.fifo.get(), reinterpret_cast<void **>(frame->data), frame->nb_samples);
        if (result < 0)
            return fail(failure, result, whatFails);
        frame->pts = track.encodedSamples;
        track.encodedSamples += frame->nb_samples;
        if (!encodeAndWrite(codec, track.stream, frame.get(), whatFails, failure))
            return false;
    }
}

bool Mp4Encoder::finish(Failure *failure)
{
    if (!m_fileOpen)
        return fail(failure, AVERROR(EINVAL), QStringLiteral("The file is not open."));
    bool flushed = true;
    for (AudioTrack &track : m_audioTracks) {
        flushed = flushed && encodeQueuedAudio(track, true, failure)
            && encodeAndWrite(track.codec.get(), track.stream, nullptr,
                QStringLiteral("The sound could not be encoded."), failure);
    }
    if (m_videoCodec) {
        flushed = flushed
            && encodeAndWrite(m_videoCodec.get(), m_videoStream, nullptr,
                QStringLiteral("The video could not be encoded."), failure);
    }
    if (!flushed) {
        abandon();
        return false;
    }
    const int result = av_write_trailer(m_format.get());
    if (result < 0) {
        closeFile(false);
        return fail(failure, result, ioFailureDescription(result));
    }
    const int closed = avio_closep(&m_format->pb);
    m_fileOpen = false;
    if (closed < 0)
        return fail(failure, closed, ioFailureDescription(closed));
    finishFragments();
    return true;
}

void Mp4Encoder::finishFragments()
{
    if (!m_settings.fragmented)
        return;
    if (!m_wrotePacket) {
        UnfinishedRecordings::noteFinished(m_settings.path);
        return;
    }
    const FragmentedMp4::Result result = FragmentedMp4::finishFile(m_settings.path);
    if (result.finished) {
        UnfinishedRecordings::noteFinished(m_settings.path);
        return;
    }
    // The fragments play as they are; the note stays, so a later start finishes the file.
    SystemLog::write(QStringLiteral("[Mp4Encoder::finish] %1 stays in fragments: %2")
                         .arg(m_settings.path, result.error));
}

void Mp4Encoder::abandon()
{
    if (!m_fileOpen)
        return;
    // what reached the muxer becomes a playable file; the encoders' queues are lost
    if (m_wrotePacket)
        av_write_trailer(m_format.get());
    closeFile(true);
    // a full disk cuts the last fragment short; what comes before it plays cleanly
    if (m_settings.fragmented && m_wrotePacket)
        FragmentedMp4::cutIncompleteFragment(m_settings.path);
    finishFragments();
}

void Mp4Encoder::closeFile(bool removeWhenEmpty)
{
    avio_closep(&m_format->pb);
    m_fileOpen = false;
    if (removeWhenEmpty && !m_wrotePacket && m_createdFile)
        ::unlink(QFile::encodeName(m_settings.path).constData());
}
