#include "capture/QZAVAudioPlayer.h"

#include "capture/FFmpegHandles.h"
#include "platform/DispatchQueue.h"
#include "platform/PulseAudioPlayback.h"
#include "platform/SystemLog.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

// Beyond what was still queued in the server, how long a drain may take before the server
// counts as hung: generous for a loaded machine, short enough not to hold a stop for long.
constexpr std::chrono::milliseconds kDrainMargin { 2000 };

void logLine(const char *where, const QString &path, const QString &text)
{
    SystemLog::write(
        QStringLiteral("[QZAVAudioPlayer::%1] %2: %3").arg(QLatin1String(where), path, text));
}

} // namespace

// The file's sound stream, decoded in order into interleaved 32-bit float frames. Used by one
// thread at a time: the opener, then the player's thread.
struct QZAVAudioPlayer::Decoder
{
    enum class Read { Samples, End, Error };

    AvFormatInputPtr format;
    AvCodecContextPtr codec;
    SwrContextPtr converter;
    AvPacketPtr packet { av_packet_alloc() };
    AvFramePtr frame { av_frame_alloc() };
    int streamIndex = -1;
    AVRational timeBase { 0, 1 };
    int rate = 0; // of the output, fixed by the first frame
    int channels = 0; // of the output: 1 or 2
    // What the converter was made for, so that a change of format within the file remakes it.
    int converterFormat = -1;
    int converterRate = 0;
    AVChannelLayout converterLayout {};
    qint64 firstPts = AV_NOPTS_VALUE; // of the first frame: position 0
    qint64 nextFrame = 0; // position of the next frame read() hands out
    qint64 discardBefore = -1; // after a seek: frames before this are not handed out
    bool inputDone = false; // the decoder was told the file has ended
    bool atEnd = false; // read() answered End
    std::vector<float> pending; // decoded at open, handed out by the first read()
    QString error;

    ~Decoder() { av_channel_layout_uninit(&converterLayout); }

    bool open(const QString &path)
    {
        if (!packet || !frame)
            return fail(QStringLiteral("out of memory"));
        AVFormatContext *opened = nullptr;
        const QByteArray name = QFile::encodeName(path);
        int code = avformat_open_input(&opened, name.constData(), nullptr, nullptr);
        if (code < 0)
            return fail(QStringLiteral("cannot open the file: ") + avErrorText(code));
        format.reset(opened);
        code = avformat_find_stream_info(format.get(), nullptr);
        if (code < 0)
            return fail(QStringLiteral("cannot read the file's streams: ") + avErrorText(code));
        const AVCodec *decoder = nullptr;
        streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex < 0 || !decoder)
            return fail(QStringLiteral("the file holds no sound that can be decoded"));
        AVStream *stream = format->streams[streamIndex];
        timeBase = stream->time_base;
        codec.reset(avcodec_alloc_context3(decoder));
        if (!codec)
            return fail(QStringLiteral("out of memory"));
        code = avcodec_parameters_to_context(codec.get(), stream->codecpar);
        if (code >= 0) {
            codec->pkt_timebase = stream->time_base;
            code = avcodec_open2(codec.get(), decoder, nullptr);
        }
        if (code < 0)
            return fail(QStringLiteral("cannot open the sound decoder: ") + avErrorText(code));
        // The first frame fixes the output format and proves the sound decodes.
        std::vector<float> first;
        const Read read = decodeNext(first);
        if (read == Read::Error)
            return false;
        if (read == Read::End || first.empty())
            return fail(QStringLiteral("the sound stream holds no samples"));
        pending = std::move(first);
        nextFrame = 0;
        return true;
    }

    // The file's length in seconds: its sound stream's, else the container's.
    double durationSeconds() const
    {
        const AVStream *stream = format->streams[streamIndex];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            return double(stream->duration) * av_q2d(stream->time_base);
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            return double(format->duration) / AV_TIME_BASE;
        return 0;
    }

    Read read(std::vector<float> &samples)
    {
        if (!pending.empty()) {
            samples = std::move(pending);
            pending.clear();
            nextFrame += qint64(samples.size()) / channels;
            return Read::Samples;
        }
        const Read result = decodeNext(samples);
        atEnd = result == Read::End;
        return result;
    }

    bool seek(qint64 targetFrame)
    {
        pending.clear();
        const qint64 origin = firstPts == AV_NOPTS_VALUE ? 0 : firstPts;
        const qint64 timestamp
            = origin + av_rescale_q(targetFrame, AVRational { 1, rate }, timeBase);
        const int code = av_seek_frame(format.get(), streamIndex, timestamp, AVSEEK_FLAG_BACKWARD);
        if (code < 0)
            return fail(QStringLiteral("cannot seek: ") + avErrorText(code));
        avcodec_flush_buffers(codec.get());
        inputDone = false;
        atEnd = false;
        discardBefore = targetFrame;
        nextFrame = targetFrame;
        return true;
    }

    bool fail(const QString &text)
    {
        error = text;
        return false;
    }

    // The next decoded frame's samples (after any discard of a seek) into `samples`.
    Read decodeNext(std::vector<float> &samples)
    {
        for (;;) {
            int code = avcodec_receive_frame(codec.get(), frame.get());
            if (code == 0) {
                const bool kept = convertFrame(samples);
                av_frame_unref(frame.get());
                if (!error.isEmpty())
                    return Read::Error;
                if (kept)
                    return Read::Samples;
                continue;
            }
            if (code == AVERROR_EOF)
                return Read::End;
            if (code != AVERROR(EAGAIN)) {
                fail(QStringLiteral("decoding failed: ") + avErrorText(code));
                return Read::Error;
            }
            if (inputDone)
                return Read::End;
            code = av_read_frame(format.get(), packet.get());
            if (code == AVERROR_EOF) {
                inputDone = true;
                avcodec_send_packet(codec.get(), nullptr); // let the decoder hand out the rest
                continue;
            }
            if (code < 0) {
                fail(QStringLiteral("reading the file failed: ") + avErrorText(code));
                return Read::Error;
            }
            if (packet->stream_index == streamIndex) {
                code = avcodec_send_packet(codec.get(), packet.get());
                // A damaged packet is skipped, as players do; the next one decodes again.
                if (code < 0 && code != AVERROR(EAGAIN) && code != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet.get());
                    fail(QStringLiteral("decoding failed: ") + avErrorText(code));
                    return Read::Error;
                }
            }
            av_packet_unref(packet.get());
        }
    }

    // Converts the current frame; false when a seek's discard took all of it.
    bool convertFrame(std::vector<float> &samples)
    {
        AVFrame *input = frame.get();
        if (input->nb_samples <= 0)
            return false;
        if (rate == 0) {
            rate = input->sample_rate > 0 ? input->sample_rate : codec->sample_rate;
            channels = input->ch_layout.nb_channels == 1 ? 1 : 2;
            if (rate <= 0) {
                fail(QStringLiteral("the sound stream has no sample rate"));
                return false;
            }
        }
        if (!makeConverter(input))
            return false;
        const int room = swr_get_out_samples(converter.get(), input->nb_samples);
        if (room < 0) {
            fail(QStringLiteral("cannot convert the samples: ") + avErrorText(room));
            return false;
        }
        samples.resize(size_t(room) * channels);
        auto *out = reinterpret_cast<uint8_t *>(samples.data());
        const int made = swr_convert(converter.get(), &out, room,
            const_cast<const uint8_t **>(input->extended_data), input->nb_samples);
        if (made < 0) {
            fail(QStringLiteral("cannot convert the samples: ") + avErrorText(made));
            return false;
        }
        samples.resize(size_t(made) * channels);

        // where these frames lie in the file; nextFrame ends after the ones kept
        const qint64 pts = input->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
            if (firstPts == AV_NOPTS_VALUE)
                firstPts = pts;
            nextFrame = av_rescale_q(pts - firstPts, timeBase, AVRational { 1, rate });
        }
        if (discardBefore >= 0) {
            const qint64 drop = std::min<qint64>(discardBefore - nextFrame, made);
            if (drop >= made) {
                nextFrame += made;
                samples.clear();
                return false;
            }
            if (drop > 0) {
                samples.erase(samples.begin(), samples.begin() + drop * channels);
                nextFrame += drop;
            }
            discardBefore = -1;
        }
        nextFrame += qint64(samples.size()) / channels;
        return !samples.empty();
    }

    bool makeConverter(const AVFrame *input)
    {
        const int inputRate = input->sample_rate > 0 ? input->sample_rate : rate;
        if (converter && converterFormat == input->format && converterRate == inputRate
            && av_channel_layout_compare(&converterLayout, &input->ch_layout) == 0)
            return true;
        AVChannelLayout inputLayout {};
        if (input->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || input->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&inputLayout, std::max(input->ch_layout.nb_channels, 1));
        else
            av_channel_layout_copy(&inputLayout, &input->ch_layout);
        AVChannelLayout outputLayout {};
        av_channel_layout_default(&outputLayout, channels);
        SwrContext *made = nullptr;
        int code = swr_alloc_set_opts2(&made, &outputLayout, AV_SAMPLE_FMT_FLT, rate, &inputLayout,
            AVSampleFormat(input->format), inputRate, 0, nullptr);
        av_channel_layout_uninit(&inputLayout);
        av_channel_layout_uninit(&outputLayout);
        if (code >= 0)
            code = swr_init(made);
        if (code < 0) {
            swr_free(&made);
            fail(QStringLiteral("cannot convert the samples: ") + avErrorText(code));
            return false;
        }
        converter.reset(made);
        converterFormat = input->format;
        converterRate = inputRate;
        av_channel_layout_uninit(&converterLayout);
        av_channel_layout_copy(&converterLayout, &input->ch_layout);
        return true;
    }
};

std::shared_ptr<QZAVAudioPlayer> QZAVAudioPlayer::initWithFilePath(const QString &filePath)
{
    if (filePath.isEmpty())
        return nullptr;
    if (!QFileInfo(filePath).isFile()) {
        logLine("initWithFilePath", filePath, QStringLiteral("no file is there"));
        return nullptr;
    }
    auto decoder = std::make_unique<Decoder>();
    if (!decoder->open(filePath)) {
        logLine("initWithFilePath", filePath, decoder->error);
        return nullptr;
    }
    return std::shared_ptr<QZAVAudioPlayer>(new QZAVAudioPlayer(filePath, std::move(decoder)));
}

QZAVAudioPlayer::QZAVAudioPlayer(const QString &filePath, std::unique_ptr<Decoder> decoder)
    : m_filePath(filePath)
    , m_decoder(std::move(decoder))
    , m_durationSeconds(m_decoder->durationSeconds())
    , m_playback(std::make_unique<PulseAudioPlayback>())
    , m_thread([this] { run(); })
{ }

QZAVAudioPlayer::~QZAVAudioPlayer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.quit = true;
        ++m_state.command;
        m_playback->interrupt();
    }
    m_wake.notify_all();
    // User code never runs on the thread (reports go through the main queue), so this is
    // never the thread itself; every wait there ends at the interrupt.
    m_thread.join();
}

void QZAVAudioPlayer::play()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state.playing)
            return;
        m_state.playing = true;
    }
    m_wake.notify_all();
}

void QZAVAudioPlayer::pause()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_state.playing)
        return;
    m_state.position = currentPlayTimeLocked();
    m_state.playing = false;
    cutSegmentLocked();
}

void QZAVAudioPlayer::stop()
{
    // The system's player keeps its time at a stop too; nothing else is held while stopped.
    pause();
}

bool QZAVAudioPlayer::isPlaying() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.playing;
}

double QZAVAudioPlayer::currentPlayTime() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return currentPlayTimeLocked();
}

double QZAVAudioPlayer::currentPlayTimeLocked() const
{
    if (!m_state.segmentActive)
        return m_state.position;
    const double heard = m_state.segmentStart + double(m_playback->playedUs()) / 1e6;
    return m_durationSeconds > 0 ? std::min(heard, m_durationSeconds) : heard;
}

void QZAVAudioPlayer::playAtTime(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    seconds = std::max(seconds, 0.0);
    if (m_durationSeconds > 0)
        seconds = std::min(seconds, m_durationSeconds);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.position = seconds;
        cutSegmentLocked(); // a playing player goes on from the new time
    }
    m_wake.notify_all();
}

void QZAVAudioPlayer::cutSegmentLocked()
{
    if (!m_state.segmentActive)
        return;
    m_state.segmentActive = false;
    ++m_state.command;
    m_playback->interrupt();
}

void QZAVAudioPlayer::setDelegate(std::weak_ptr<QZAVAudioPlayerDelegate> delegate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delegate = std::move(delegate);
}

std::shared_ptr<QZAVAudioPlayerDelegate> QZAVAudioPlayer::delegate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_delegate.lock();
}

void QZAVAudioPlayer::audioPlayerDidFinishPlaying_successfully(bool success)
{
    if (auto receiver = delegate())
        receiver->AVAudioPlayerDidFinishPlaying_successfully(this, success);
}

void QZAVAudioPlayer::run()
{
    pthread_setname_np(pthread_self(), "QZAVAudioPlayer");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(
            lock, [this] { return m_state.quit || (m_state.playing && !m_state.segmentActive); });
        if (m_state.quit)
            break;
        const double start = m_state.position;
        m_state.segmentActive = true;
        m_state.segmentStart = start;
        const quint64 command = m_state.command;
        // Under the lock, so that a pause made after this point always wakes the segment.
        m_playback->resetInterrupt();
        lock.unlock();
        double heard = start;
        const Outcome outcome = playSegment(start, &heard);
        lock.lock();
        if (m_state.quit)
            break;
        if (m_state.command == command && outcome != Outcome::Interrupted) {
            // The segment ended by itself: the end of the file, or a failure. Its stream is
            // closed only now, so that the time never reads as the segment's start meanwhile.
            m_state.segmentActive = false;
            m_state.playing = false;
            m_state.position = outcome == Outcome::Finished ? 0.0 : heard;
            const bool success = outcome == Outcome::Finished;
            DispatchQueue::main().async([weakSelf = weak_from_this(), success] {
                if (auto self = weakSelf.lock())
                    self->audioPlayerDidFinishPlaying_successfully(success);
            });
        }
        // otherwise a pause, stop or seek cut it short and set the time
        lock.unlock();
        m_playback->stop();
        lock.lock();
    }
    lock.unlock();
    m_playback->stop();
}

QZAVAudioPlayer::Outcome QZAVAudioPlayer::playSegment(double startSeconds, double *heardSeconds)
{
    Decoder &decoder = *m_decoder;
    const auto failed = [&](const QString &text) {
        if (m_playback->isInterrupted()) {
            m_playback->stop();
            return Outcome::Interrupted;
        }
        *heardSeconds = startSeconds + double(m_playback->playedUs()) / 1e6;
        logLine("play", m_filePath, text);
        return Outcome::Failed;
    };

    const qint64 startFrame = std::llround(startSeconds * decoder.rate);
    if ((decoder.atEnd || decoder.nextFrame != startFrame) && !decoder.seek(startFrame))
        return failed(decoder.error);
    if (!m_playback->start(decoder.rate, decoder.channels))
        return failed(m_playback->errorText());
    std::vector<float> samples;
    for (;;) {
        const Decoder::Read read = decoder.read(samples);
        if (read == Decoder::Read::Error)
            return failed(decoder.error);
        if (read == Decoder::Read::End)
            break;
        if (!m_playback->write(samples.data(), int(samples.size() / size_t(decoder.channels))))
            return failed(m_playback->errorText());
    }
    // Everything queued is heard before the stream closes.
    const auto queued = std::chrono::milliseconds(
        std::max<qint64>(0, (m_playback->writtenUs() - m_playback->playedUs()) / 1000));
    if (!m_playback->drain(queued + kDrainMargin))
        return failed(m_playback->errorText());
    *heardSeconds = startSeconds + double(m_playback->playedUs()) / 1e6;
    return Outcome::Finished;
}
