#include "capture/QZAVRecorderMix.h"

#include "capture/FFmpegHandles.h"
#include "capture/Mp4Encoder.h"
#include "capture/QZAVRecorder.h"
#include "capture/SoundMixBuffer.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// Sound is mixed and encoded a tenth of a second at a time: small enough to keep the memory
// flat and the picture's packets interleaved closely, large enough to cost nothing per chunk.
constexpr int kChunksPerSecond = 10;

// Within this much of where its time stamps put it, a decoded frame simply continues its
// source; beyond it the source is put back in place (the same tolerance as the writer's).
constexpr double kSourceToleranceSeconds = 0.03;

// The most channels the AAC encoder takes; a source with more is mixed down to stereo.
constexpr int kMaxChannels = 8;

// Progress is reported when it has moved by a percent: a hundred reports for any length.
constexpr float kProgressStep = 0.01f;

QString describe(int code)
{
    return QStringLiteral("%1 (%2)").arg(avErrorText(code)).arg(code);
}

void log(const QString &line)
{
    SystemLog::write(QStringLiteral("[QZAVRecorder::addWatermark_andMixAudioFiles] ") + line);
}

AvFormatInputPtr openInput(const QString &path, QString *error)
{
    AVFormatContext *opened = nullptr;
    const QByteArray name = QFile::encodeName(path);
    int result = avformat_open_input(&opened, name.constData(), nullptr, nullptr);
    if (result < 0) {
        *error = QStringLiteral("%1 cannot be opened: %2").arg(path, describe(result));
        return nullptr;
    }
    AvFormatInputPtr format(opened);
    result = avformat_find_stream_info(format.get(), nullptr);
    if (result < 0) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(path, describe(result));
        return nullptr;
    }
    return format;
}

// The container's length in seconds; none when the file cannot be read as media.
std::optional<double> durationOf(const QString &path)
{
    QString error;
    AvFormatInputPtr format = openInput(path, &error);
    if (!format || format->duration == AV_NOPTS_VALUE || format->duration <= 0)
        return std::nullopt;
    return double(format->duration) / AV_TIME_BASE;
}

std::vector<int> soundStreamsOf(const AVFormatContext *format)
{
    std::vector<int> indexes;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            indexes.push_back(int(i));
    return indexes;
}

int videoStreamOf(AVFormatContext *format)
{
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0 || (format->streams[index]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return -1; // a cover picture is no video
    return index;
}

// One sound stream of a file, decoded and converted to the mix's rate and channels, and laid
// on the mix's time line at its offset.
class SoundSource
{
public:
    bool open(const QString &path, int streamIndex, int rate, int channels, qint64 offsetFrames,
        QString *error)
    {
        m_path = path;
        m_rate = rate;
        m_channels = channels;
        m_offsetFrames = offsetFrames;
        m_format = openInput(path, error);
        if (!m_format)
            return false;
        m_stream = streamIndex >= 0
            ? streamIndex
            : av_find_best_stream(m_format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (m_stream < 0 || m_stream >= int(m_format->nb_streams)
            || m_format->streams[m_stream]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
            *error = QStringLiteral("%1 holds no sound").arg(path);
            return false;
        }
        for (unsigned i = 0; i < m_format->nb_streams; ++i)
            if (int(i) != m_stream)
                m_format->streams[i]->discard = AVDISCARD_ALL;
        const AVStream *stream = m_format->streams[m_stream];
        const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
        m_codec.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        int result = m_codec ? avcodec_parameters_to_context(m_codec.get(), stream->codecpar)
                             : AVERROR_DECODER_NOT_FOUND;
        if (result >= 0) {
            m_codec->pkt_timebase = stream->time_base;
            result = avcodec_open2(m_codec.get(), codec, nullptr);
        }
        if (result < 0) {
            *error = QStringLiteral("the sound of %1 cannot be decoded: %2")
                         .arg(path, describe(result));
            return false;
        }
        m_packet.reset(av_packet_alloc());
        m_frame.reset(av_frame_alloc());
        if (!m_packet || !m_frame) {
            *error = QStringLiteral("out of memory");
            return false;
        }
        return true;
    }

    // The stream's own rate and channels (before open's conversion).
    static bool probe(const QString &path, int *rate, int *channels, QString *error)
    {
        SoundSource source;
        if (!source.open(path, -1, 0, 0, 0, error))
            return false;
        const AVCodecParameters *parameters = source.m_format->streams[source.m_stream]->codecpar;
        *rate = parameters->sample_rate;
        *channels = parameters->ch_layout.nb_channels;
        if (*rate <= 0 || *channels <= 0) {
            *error = QStringLiteral("the sound of %1 has no rate or channels").arg(path);
            return false;
        }
        return true;
    }

    // Adds to the mix every frame of this source before `until`, decoding as far as that needs
    // (and one frame more at most, held here).
    bool addUntil(SoundMixBuffer &mix, qint64 until, QString *error)
    {
        for (;;) {
            if (m_pendingFrames > m_pendingUsed) {
                const qint64 position = m_pendingPosition + m_pendingUsed;
                if (position >= until)
                    return true;
                const qint64 count
                    = std::min<qint64>(m_pendingFrames - m_pendingUsed, until - position);
                mix.add(
                    position, m_pending.data() + size_t(m_pendingUsed) * size_t(m_channels), count);
                m_pendingUsed += count;
                continue;
            }
            if (m_ended)
                return true;
            if (!decodeMore(error))
                return false;
        }
    }

    // Decoded to its end, and all of it handed to the mix.
    bool ended() const { return m_ended && m_pendingUsed >= m_pendingFrames; }
    // One past the last frame it reached on the mix's time line.
    qint64 endPosition() const { return m_cursor; }

private:
    // Fills the pending frames with the next decoded ones, or ends the source.
    bool decodeMore(QString *error)
    {
        m_pendingFrames = m_pendingUsed = 0;
        for (;;) {
            int result = avcodec_receive_frame(m_codec.get(), m_frame.get());
            if (result >= 0) {
                const bool placed = convert(m_frame.get(), error);
                av_frame_unref(m_frame.get());
                if (!placed)
                    return false;
                if (m_pendingFrames > 0)
                    return true;
                continue;
            }
            if (result == AVERROR_EOF) {
                // what the converter still holds ends the source
                if (!convert(nullptr, error))
                    return false;
                m_ended = true;
                return true;
            }
            if (result != AVERROR(EAGAIN)) {
                *error = QStringLiteral("the sound of %1 cannot be decoded: %2")
                             .arg(m_path, describe(result));
                return false;
            }
            if (m_draining) {
                m_ended = true;
                return true;
            }
            result = av_read_frame(m_format.get(), m_packet.get());
            if (result == AVERROR_EOF) {
                m_draining = true;
                avcodec_send_packet(m_codec.get(), nullptr);
                continue;
            }
            if (result < 0) {
                *error = QStringLiteral("%1 cannot be read to its end: %2")
                             .arg(m_path, describe(result));
                return false;
            }
            if (m_packet->stream_index == m_stream) {
                result = avcodec_send_packet(m_codec.get(), m_packet.get());
                // a damaged packet is skipped, as a player would
                if (result < 0 && result != AVERROR(EAGAIN))
                    log(QStringLiteral("a packet of %1 was skipped: %2")
                            .arg(m_path, describe(result)));
            }
            av_packet_unref(m_packet.get());
        }
    }

    bool makeResampler(const AVFrame *frame, QString *error)
    {
        AVChannelLayout output {};
        av_channel_layout_default(&output, m_channels);
        AVChannelLayout input {};
        if (frame->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&input, &frame->ch_layout);
        else
            av_channel_layout_default(&input, std::max(m_codec->ch_layout.nb_channels, 1));
        SwrContext *resampler = nullptr;
        int result = swr_alloc_set_opts2(&resampler, &output, AV_SAMPLE_FMT_FLT, m_rate, &input,
            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&output);
        av_channel_layout_uninit(&input);
        m_resampler.reset(resampler);
        if (result >= 0)
            result = swr_init(m_resampler.get());
        if (result < 0) {
            *error = QStringLiteral("the sound of %1 cannot be converted: %2")
                         .arg(m_path, describe(result));
            return false;
        }
        m_inputRate = frame->sample_rate;
        m_inputFormat = frame->format;
        return true;
    }

    // Converts one decoded frame (none: the converter's remainder) into the pending frames and
    // gives them their place on the mix's time line.
    bool convert(const AVFrame *frame, QString *error)
    {
        if (frame
            && (!m_resampler || frame->sample_rate != m_inputRate
                || frame->format != m_inputFormat)) {
            if (!makeResampler(frame, error))
                return false;
        }
        if (!m_resampler)
            return true;
        const int inputFrames = frame ? frame->nb_samples : 0;
        const int capacity = swr_get_out_samples(m_resampler.get(), inputFrames);
        if (capacity <= 0)
            return true;
        m_pending.resize(size_t(capacity) * size_t(m_channels));
        uint8_t *output[1] = { reinterpret_cast<uint8_t *>(m_pending.data()) };
        const int converted = swr_convert(m_resampler.get(), output, capacity,
            frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr, inputFrames);
        if (converted < 0) {
            *error = QStringLiteral("the sound of %1 cannot be converted: %2")
                         .arg(m_path, describe(converted));
            return false;
        }
        qint64 skip = 0;
        const qint64 timestamp = frame ? frame->best_effort_timestamp : AV_NOPTS_VALUE;
        if (timestamp != AV_NOPTS_VALUE) {
            const AVRational base = m_format->streams[m_stream]->time_base;
            const qint64 wanted = m_offsetFrames
                + av_rescale_q_rnd(timestamp, base, AVRational { 1, m_rate },
                    AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
            const qint64 tolerance = qint64(kSourceToleranceSeconds * m_rate);
            if (!m_started)
                m_cursor = wanted;
            else if (wanted > m_cursor + tolerance)
                m_cursor = wanted; // a hole in the source: silence
            else if (wanted < m_cursor - tolerance)
                skip = m_cursor - wanted; // an overlap: cut
        } else if (!m_started) {
            m_cursor = m_offsetFrames;
        }
        m_started = true;
        if (skip >= converted)
            return true;
        m_pendingPosition = m_cursor;
        m_pendingUsed = skip;
        m_pendingFrames = converted;
        m_pendingPosition -= skip; // so that frame `skip` lands on the cursor
        m_cursor += converted - skip;
        return true;
    }

    QString m_path;
    int m_rate = 0;
    int m_channels = 0;
    qint64 m_offsetFrames = 0;
    AvFormatInputPtr m_format;
    int m_stream = -1;
    AvCodecContextPtr m_codec;
    SwrContextPtr m_resampler;
    int m_inputRate = 0;
    int m_inputFormat = -1;
    AvPacketPtr m_packet;
    AvFramePtr m_frame;
    bool m_draining = false;
    bool m_ended = false;
    bool m_started = false;
    qint64 m_cursor = 0; // the mix frame the next converted frame goes to
    std::vector<float> m_pending; // converted, not yet in the mix
    qint64 m_pendingPosition = 0;
    qint64 m_pendingFrames = 0;
    qint64 m_pendingUsed = 0;
};

// A new empty file beside the recording, "<name>_merge.<extension>" or, when that is taken,
// "<name>_merge(1).<extension>" and so on: a file that is already there is never touched.
QString reserveTemporaryPath(const QString &recordFile)
{
    const QFileInfo info(recordFile);
    const QString stem
        = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_merge");
    const QString extension
        = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int number = 0; number < 1000; ++number) {
        const QString path = number == 0
            ? stem + extension
            : QStringLiteral("%1(%2)%3").arg(stem).arg(number).arg(extension);
        const int fd = ::open(
            QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

bool syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

QZAVRecorderMix::QZAVRecorderMix(const QString &recordFile, const QList<SoundFile> &soundFiles)
    : m_recordFile(recordFile)
    , m_soundFiles(soundFiles)
{ }

bool QZAVRecorderMix::lengthsMatch(double recordingSeconds, double resultSeconds)
{
    if (!std::isfinite(recordingSeconds) || !std::isfinite(resultSeconds))
        return false;
    const qint64 recording = qint64(std::floor(recordingSeconds));
    const qint64 result = qint64(std::floor(resultSeconds));
    return std::abs(recording - result) < 2;
}

QString QZAVRecorderMix::muxerNameForPath(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("mp4"))
        return QStringLiteral("mp4");
    if (extension == QLatin1String("m4a"))
        return QStringLiteral("ipod");
    if (extension == QLatin1String("mov"))
        return QStringLiteral("mov");
    const QByteArray name = QFile::encodeName(path);
    const AVOutputFormat *guessed = av_guess_format(nullptr, name.constData(), nullptr);
    return guessed ? QString::fromLatin1(guessed->name) : QString();
}

bool QZAVRecorderMix::run(const std::function<void(float)> &progress)
{
    float last = -1;
    const auto report = [&](float value, bool final) {
        value = final ? 1.0f : std::clamp(value, std::max(last, 0.0f), 0.99f);
        if (!final && last >= 0 && value - last < kProgressStep)
            return;
        last = value;
        if (!progress)
            return;
        try {
            progress(value);
        } catch (...) {
            log(QStringLiteral("the progress callback threw; ignored"));
        }
    };
    report(0, false);

    if (!QFileInfo(m_recordFile).isFile()) {
        log(QStringLiteral("no recording at %1").arg(m_recordFile));
        return false;
    }
    // Extra files that are not there are skipped; one that is there must be sound we can read,
    // or nothing is touched: it may be all there is of the microphone.
    QList<SoundFile> usable;
    for (const SoundFile &file : m_soundFiles) {
        if (!QFileInfo::exists(file.path)) {
            log(QStringLiteral("%1 is not there; skipped").arg(file.path));
            continue;
        }
        int rate = 0, channels = 0;
        QString error;
        if (!SoundSource::probe(file.path, &rate, &channels, &error)) {
            log(error + QStringLiteral("; nothing was mixed"));
            return false;
        }
        usable.append(file);
    }
    bool severalTracks = false;
    if (usable.isEmpty() && m_mergesRecordingTracks) {
        QString error;
        const AvFormatInputPtr recording = openInput(m_recordFile, &error);
        severalTracks = recording && soundStreamsOf(recording.get()).size() > 1;
    }
    if (usable.isEmpty() && !severalTracks) {
        // the recording already holds all the sound there is
        report(1, true);
        return true;
    }

    const QString temporaryPath = reserveTemporaryPath(m_recordFile);
    if (temporaryPath.isEmpty()) {
        log(QStringLiteral("no temporary file can be made beside %1").arg(m_recordFile));
        return false;
    }
    const bool mixed = mix([&](float value) { report(value, false); }, temporaryPath, usable);
    if (!mixed) {
        QFile::remove(temporaryPath);
        return false;
    }

    const std::optional<double> recordingSeconds = durationOf(m_recordFile);
    const std::optional<double> resultSeconds = durationOf(temporaryPath);
    if (!recordingSeconds || !resultSeconds || !lengthsMatch(*recordingSeconds, *resultSeconds)) {
        log(QStringLiteral("the mix of %1 lasts %2 s, the recording %3 s; the recording is kept")
                .arg(m_recordFile)
                .arg(resultSeconds.value_or(-1))
                .arg(recordingSeconds.value_or(-1)));
        QFile::remove(temporaryPath);
        return false;
    }
    // the new file is complete on disk before it takes the recording's name, in one step
    if (!syncFile(temporaryPath)
        || std::rename(QFile::encodeName(temporaryPath).constData(),
               QFile::encodeName(m_recordFile).constData())
            != 0) {
        log(QStringLiteral("the mix could not take the place of %1: %2")
                .arg(m_recordFile, QString::fromLocal8Bit(std::strerror(errno))));
        QFile::remove(temporaryPath);
        return false;
    }
    for (const SoundFile &file : usable) {
        if (!QFile::remove(file.path))
            log(QStringLiteral("%1 was mixed in but could not be removed").arg(file.path));
    }
    report(1, true);
    return true;
}

bool QZAVRecorderMix::mix(const std::function<void(float)> &reportProgress,
    const QString &temporaryPath, const QList<SoundFile> &usable)
{
    const auto &report = reportProgress;
    QString error;
    AvFormatInputPtr recording = openInput(m_recordFile, &error);
    if (!recording) {
        log(error);
        return false;
    }
    if (recording->duration == AV_NOPTS_VALUE || recording->duration <= 0) {
        log(QStringLiteral("%1 has no length").arg(m_recordFile));
        return false;
    }
    const QString muxer = muxerNameForPath(m_recordFile);
    if (muxer.isEmpty()) {
        log(QStringLiteral("no container fits the name %1").arg(m_recordFile));
        return false;
    }
    const int videoIndex = videoStreamOf(recording.get());
    const std::vector<int> soundIndexes = soundStreamsOf(recording.get());

    // The result's sound has the recording's rate and channels, or the first extra file's when
    // the recording has no sound.
    int rate = 0, channels = 0;
    if (!soundIndexes.empty()) {
        const AVCodecParameters *parameters = recording->streams[soundIndexes.front()]->codecpar;
        rate = parameters->sample_rate;
        channels = parameters->ch_layout.nb_channels;
    }
    if ((rate <= 0 || channels <= 0)
        && !SoundSource::probe(usable.front().path, &rate, &channels, &error)) {
        log(error);
        return false;
    }
    if (channels > kMaxChannels)
        channels = 2;

    Mp4Encoder::Settings settings;
    settings.path = temporaryPath;
    // takes the recording's name only once complete; until then the recording itself is kept
    settings.fragmented = false;
    settings.formatName = muxer;
    settings.channelCount = channels;
    settings.sampleRate = rate;
    if (videoIndex >= 0) {
        settings.video = Mp4Encoder::Settings::Video::Copied;
        settings.copiedVideo = recording->streams[videoIndex]->codecpar;
        settings.copiedVideoTimeBase = recording->streams[videoIndex]->time_base;
    } else {
        settings.video = Mp4Encoder::Settings::Video::None;
    }
    Mp4Encoder::Failure failure;
    std::unique_ptr<Mp4Encoder> encoder = Mp4Encoder::create(settings, &failure);
    if (!encoder || !encoder->open(&failure)) {
        log(QStringLiteral("%1: %2").arg(failure.description, describe(failure.code)));
        return false;
    }
    // From here a failure abandons the encoder; the caller removes the file.
    const auto fail = [&](const QString &why) {
        log(why);
        encoder->abandon();
        return false;
    };

    std::vector<std::unique_ptr<SoundSource>> sources;
    for (const int index : soundIndexes) {
        auto source = std::make_unique<SoundSource>();
        if (!source->open(m_recordFile, index, rate, channels, 0, &error))
            return fail(error);
        sources.push_back(std::move(source));
    }
    for (const SoundFile &file : usable) {
        std::vector<int> streams { -1 };
        if (file.everySoundTrack) {
            const AvFormatInputPtr input = openInput(file.path, &error);
            if (!input)
                return fail(error);
            streams = soundStreamsOf(input.get());
        }
        const qint64 offsetFrames = av_rescale_rnd(
            file.offsetUs, rate, 1000000, AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        for (const int stream : streams) {
            auto source = std::make_unique<SoundSource>();
            if (!source->open(file.path, stream, rate, channels, offsetFrames, &error))
                return fail(error);
            sources.push_back(std::move(source));
        }
    }

    // The sound, chunk by chunk, over the recording's length: its container's, or less when
    // its picture and sound really end before that (a damaged file), so that the length check
    // sees what could be read.
    const qint64 totalFrames = av_rescale(recording->duration, rate, AV_TIME_BASE);
    const qint64 chunkFrames = std::max(rate / kChunksPerSecond, 1);
    const size_t recordingSources = soundIndexes.size();
    qint64 limit = totalFrames;
    bool videoEnded = videoIndex < 0;
    qint64 videoEndFrames = 0;
    SoundMixBuffer mixed(channels);
    QZAudioBuffer buffer;
    buffer.sampleRate = rate;
    buffer.channelCount = channels;
    const auto soundUntil = [&](qint64 until) {
        while (mixed.begin() < std::min(until, limit)) {
            const qint64 position = mixed.begin();
            qint64 end = std::min({ until, limit, position + chunkFrames });
            for (const auto &source : sources)
                if (!source->addUntil(mixed, end, &error))
                    return false;
            const bool recordingEnded = videoEnded
                && std::all_of(sources.begin(), sources.begin() + qptrdiff(recordingSources),
                    [](const auto &source) { return source->ended(); });
            if (recordingEnded) {
                qint64 realEnd = videoEndFrames;
                for (size_t i = 0; i < recordingSources; ++i)
                    realEnd = std::max(realEnd, sources[i]->endPosition());
                if (realEnd < limit) {
                    limit = std::max(realEnd, position);
                    end = std::min(end, limit);
                }
            }
            if (end <= position)
                break;
            buffer.frameCount = int(end - position);
            buffer.samples = mixed.take(end - position);
            if (!encoder->writeAudio(buffer, position * 1000000 / rate, &failure)) {
                error = QStringLiteral("%1: %2").arg(failure.description, describe(failure.code));
                return false;
            }
            report(float(double(end) / double(totalFrames)));
        }
        return true;
    };

    if (videoIndex >= 0) {
        for (unsigned i = 0; i < recording->nb_streams; ++i)
            if (int(i) != videoIndex)
                recording->streams[i]->discard = AVDISCARD_ALL;
        const AVStream *video = recording->streams[videoIndex];
        AvPacketPtr packet(av_packet_alloc());
        if (!packet)
            return fail(QStringLiteral("out of memory"));
        for (;;) {
            const int result = av_read_frame(recording.get(), packet.get());
            if (result == AVERROR_EOF)
                break;
            if (result < 0)
                return fail(QStringLiteral("%1 cannot be read to its end: %2")
                                .arg(m_recordFile, describe(result)));
            if (packet->stream_index != videoIndex) {
                av_packet_unref(packet.get());
                continue;
            }
            // the sound up to this picture first, so the muxer never holds much of either
            const qint64 time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (time != AV_NOPTS_VALUE
                && !soundUntil(av_rescale_q(time, video->time_base, AVRational { 1, rate })))
                return fail(error);
            if (packet->pts != AV_NOPTS_VALUE)
                videoEndFrames = std::max<qint64>(videoEndFrames,
                    av_rescale_q(packet->pts + std::max<int64_t>(packet->duration, 0),
                        video->time_base, AVRational { 1, rate }));
            if (!encoder->writeVideoPacket(packet.get(), video->time_base, &failure))
                return fail(
                    QStringLiteral("%1: %2").arg(failure.description, describe(failure.code)));
        }
        videoEnded = true;
    }
    if (!soundUntil(totalFrames))
        return fail(error);
    if (!encoder->finish(&failure)) {
        log(QStringLiteral("%1: %2").arg(failure.description, describe(failure.code)));
        return false;
    }
    report(0.99f);
    return true;
}

void QZAVRecorder::
    addWatermark_andMixAudioFiles_toRecordFile_compositionProgress_compositionCompleted(
        const QImage &, const QStringList &audioFiles, const QString &recordFile,
        CompositionProgress compositionProgress, CompositionCompleted compositionCompleted,
        const QList<qint64> &audioFileOffsetsUs)
{
    QList<QZAVRecorderMix::SoundFile> files;
    for (int i = 0; i < audioFiles.size(); ++i)
        files.append(
            { audioFiles.at(i), i < audioFileOffsetsUs.size() ? audioFileOffsetsUs.at(i) : 0 });
    // The work has a thread of its own, which sends the progress and the completion; the caller
    // waits for all of it, so whatever it does next comes after the completion.
    std::thread worker([&] {
        pthread_setname_np(pthread_self(), "QZAVRecorderMix");
        bool success = false;
        try {
            QZAVRecorderMix mix(recordFile, files);
            success = mix.run(compositionProgress);
        } catch (const std::exception &error) {
            log(QStringLiteral("%1").arg(QString::fromLocal8Bit(error.what())));
        } catch (...) {
            log(QStringLiteral("the mix threw"));
        }
        if (!compositionCompleted)
            return;
        try {
            compositionCompleted(success, success ? QUrl::fromLocalFile(recordFile) : QUrl());
        } catch (...) {
            log(QStringLiteral("the completion callback threw; ignored"));
        }
    });
    worker.join();
}
