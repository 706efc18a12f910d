/*
 * Records short synthetic clips, copies them while they are still being written to stand for what
 * a killed process leaves, and checks both the fragmented copy and the plain file a finish turns
 * it into. Recording drives the real Mp4Encoder with a picture and tone computed from one running
 * frame count, while writeFragments calls libavcodec and libavformat directly to vary the encoder
 * delays. Files are then judged three ways: by the layout read from their head, by the container's
 * index, and by decoding them back to pictures and samples. Tests work in a temporary folder of
 * their own, and a Recording must be checked with isOpen() before it is used.
 */
#include "capture/FragmentedMp4.h"
#include "capture/FFmpegHandles.h"
#include "capture/Mp4Encoder.h"
#include "capture/UnfinishedRecordings.h"
#include "platform/SystemLog.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/support/FileSizeLimit.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstring>
#include <csignal>
#include <mutex>
#include <sys/resource.h>

using TestSupport::FileSizeLimit;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 30;
constexpr int kRate = 48000;
// Integer ticks, so picture n starts at exactly n times this value and no rounding error grows
// over a run.
constexpr qint64 kTicksPerFrame = Mp4Encoder::kVideoTimeBase / kFps;

// Fingerprint for "the file was not touched" checks. A file that cannot be opened gives an empty
// array, which differs from the 20-byte hash of an empty file.
QByteArray digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

// What the container says without decoding: its length, the picture's frame count and
// whether a seek into the middle lands on a key frame at or before the time asked for.
struct Index
{
    bool opened = false;
    double durationSeconds = 0;
    qint64 videoFrames = 0;
    bool seekLandsOnKeyFrame = false;
};

// Opens no decoder. A step that fails returns early with the remaining fields at their defaults,
// so a caller sees how far the reading came.
Index indexOf(const QString &path, double seekSeconds)
{
    Index index;
    AVFormatContext *opened = nullptr;
    if (avformat_open_input(&opened, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return index;
    // Ownership is taken after the open succeeded, because avformat_open_input frees the context
    // itself when it fails.
    AvFormatInputPtr input(opened);
    index.opened = true;
    // libavformat counts this duration in microseconds (AV_TIME_BASE) and marks an unknown one
    // with a negative value, which becomes 0 here.
    index.durationSeconds = input->duration > 0 ? double(input->duration) / AV_TIME_BASE : 0;
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0)
        return index;
    AVStream *stream = input->streams[video];
    index.videoFrames = stream->nb_frames;
    // Seconds become ticks of this stream: with a time base of 1/90000, for instance, 2.5 s is
    // 225000.
    const qint64 target = qint64(seekSeconds / av_q2d(stream->time_base));
    if (av_seek_frame(input.get(), video, target, AVSEEK_FLAG_BACKWARD) < 0)
        return index;
    AvPacketPtr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == video) {
            // Judges the first video packet after the seek and nothing later. Requiring a time
            // above 0 rejects a seek that merely fell back to the start of the file, which would
            // otherwise pass as a key frame before the target.
            index.seekLandsOnKeyFrame
                = (packet->flags & AV_PKT_FLAG_KEY) && packet->pts <= target && packet->pts > 0;
            break;
        }
        av_packet_unref(packet.get());
    }
    return index;
}

// A picture that changes every frame (a moving bar over a colour of the second), so that the
// encoder writes real packets, and a 440 Hz tone beside it.
class Recording
{
public:
    // A constructor cannot return a failure, so one in either create or open leaves m_encoder null
    // and isOpen() false. write() and finish() use the pointer unchecked.
    Recording(const QString &path, bool withVideo, bool withSound)
    {
        Mp4Encoder::Settings settings;
        settings.path = path;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.videoBitRate = 1'000'000;
        if (withSound) {
            settings.channelCount = 2;
            settings.sampleRate = kRate;
        }
        if (!withVideo) {
            settings.video = Mp4Encoder::Settings::Video::None;
            // FFmpeg's short name for its .m4a muxer, used when there is sound alone.
            settings.formatName = QStringLiteral("ipod");
        }
        Mp4Encoder::Failure failure;
        m_encoder = Mp4Encoder::create(settings, &failure);
        m_withVideo = withVideo;
        m_withSound = withSound;
        if (m_encoder && !m_encoder->open(&failure))
            m_encoder.reset();
    }
    bool isOpen() const { return m_encoder != nullptr; }

    // Writes the next `seconds` of picture and sound.
    bool write(double seconds)
    {
        // Rounds rather than truncates, so a product a hair under a whole number does not lose a
        // picture. m_frame is not reset between calls: write(1.0) followed by write(1.0) gives
        // pictures 0 to 29, then 30 to 59.
        const int frames = int(std::lround(seconds * kFps));
        for (int i = 0; i < frames; ++i, ++m_frame) {
            Mp4Encoder::Failure failure;
            if (m_withVideo) {
                auto frame = std::make_shared<QZVideoFrame>(kWidth, kHeight);
                // a new scene every second, so that the encoder starts it with a key frame
                const int scene = m_frame / kFps;
                // The first value runs 60, 130, 200, 110 for scenes 0 to 3 (3 * 70 = 210, less
                // 160, plus 60). It stays below 220, so the bar at 235 stands out in each scene.
                frame->fill(uint8_t(60 + scene * 70 % 160), uint8_t(scene % 2 ? 40 : 215),
                    uint8_t(scene % 3 ? 60 : 200));
                // The bar moves 7 pixels a picture and wraps at the right edge. At picture 45 it
                // starts at 315, and the min() below clips it to the 5 columns left, keeping the
                // write inside the row.
                const int bar = (m_frame * 7) % kWidth;
                for (int row = 0; row < kHeight; ++row)
                    for (int x = bar; x < std::min(bar + 16, kWidth); ++x)
                        frame->data(0)[row * frame->stride(0) + x] = 235;
                if (!m_encoder->writeVideo(
                        frame, m_frame * kTicksPerFrame, kTicksPerFrame, &failure))
                    return false;
            }
            if (m_withSound) {
                QZAudioBuffer audio;
                audio.sampleRate = kRate;
                audio.channelCount = 2;
                // 48000 / 30 is exactly 1600 samples per channel for each picture. A rate that did
                // not divide evenly would make the sound fall behind the picture.
                audio.frameCount = kRate / kFps;
                audio.samples.resize(size_t(audio.frameCount) * 2);
                for (int s = 0; s < audio.frameCount; ++s) {
                    // The phase follows the sample's position in the whole recording, not in this
                    // buffer. Restarting at 0 for each buffer would break the wave 30 times a
                    // second and spoil the frequency measurement.
                    const double t = double(m_frame * audio.frameCount + s) / kRate;
                    audio.samples[size_t(s) * 2] = audio.samples[size_t(s) * 2 + 1]
                        = float(0.5 * std::sin(2 * M_PI * 440 * t));
                }
                // Sound is timed in microseconds, pictures in video ticks. Multiplying before
                // dividing keeps the error below one microsecond: picture 1 gives 33333 and
                // picture 30 exactly 1000000.
                if (!m_encoder->writeAudio(audio, qint64(m_frame) * 1000000 / kFps, &failure))
                    return false;
            }
        }
        return true;
    }
    bool finish()
    {
        Mp4Encoder::Failure failure;
        return m_encoder->finish(&failure);
    }

private:
    // Null when the encoder could not be created or opened.
    std::unique_ptr<Mp4Encoder> m_encoder;
    bool m_withVideo = true;
    bool m_withSound = true;
    // Pictures' worth of media written so far over all write() calls. It is the clock of both
    // tracks and advances in a recording without pictures too.
    int m_frame = 0;
};

// Fragments as the recorders write them, from an encoder set up here: pictures reordered by
// `bFrames` or not at all, and a tone at `rate`, whose priming is 1024 samples however long.
// Which track the muxer starts at 0 depends on the two delays; the finished file must not.
bool writeFragments(const QString &path, int bFrames, int rate, int frameCount)
{
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext *made = nullptr;
    if (avformat_alloc_output_context2(&made, nullptr, "mp4", name.constData()) < 0)
        return false;
    // Owned from here on, so the early returns below need no cleanup of their own.
    AvFormatOutputPtr output(made);
    const AVCodec *h264 = avcodec_find_encoder_by_name("libx264");
    const AVCodec *aac = avcodec_find_encoder_by_name("aac");
    if (!h264 || !aac)
        return false;
    AvCodecContextPtr video(avcodec_alloc_context3(h264));
    video->width = kWidth;
    video->height = kHeight;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->time_base = AVRational { 1, Mp4Encoder::kVideoTimeBase };
    video->framerate = AVRational { kFps, 1 };
    video->bit_rate = 1'000'000;
    // Puts the parameter sets into the codec's extradata, where the mp4 header needs them, instead
    // of into the packets. It has to be set before avcodec_open2.
    video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(video->priv_data, "preset", "veryfast", 0);
    // With 0, decoding order equals display order. With 3, x264 may hold pictures back and reorder
    // them, so the first decoding time falls before the first display time.
    const QByteArray params = QStringLiteral("bframes=%1").arg(bFrames).toLatin1();
    av_opt_set(video->priv_data, "x264-params", params.constData(), 0);
    AvCodecContextPtr sound(avcodec_alloc_context3(aac));
    sound->sample_fmt = AV_SAMPLE_FMT_FLTP;
    sound->sample_rate = rate;
    sound->time_base = AVRational { 1, rate };
    sound->bit_rate = 64000;
    av_channel_layout_default(&sound->ch_layout, 1);
    sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(video.get(), h264, nullptr) < 0
        || avcodec_open2(sound.get(), aac, nullptr) < 0)
        return false;
    AVStream *videoStream = avformat_new_stream(output.get(), nullptr);
    AVStream *soundStream = avformat_new_stream(output.get(), nullptr);
    // Copied after avcodec_open2, since opening is what fills in the extradata.
    avcodec_parameters_from_context(videoStream->codecpar, video.get());
    avcodec_parameters_from_context(soundStream->codecpar, sound.get());
    // A request only: avformat_write_header may choose another time base for the stream, which is
    // why send() rescales each packet.
    videoStream->time_base = video->time_base;
    soundStream->time_base = sound->time_base;
    if (avio_open(&output->pb, name.constData(), AVIO_FLAG_WRITE) < 0)
        return false;
    AVDictionary *options = nullptr;
    // The muxer takes the entries it knows out of the dictionary and leaves the rest, so it is
    // freed after the header whether or not that succeeded.
    av_dict_set(&options, "movflags", FragmentedMp4::muxerFlags(), 0);
    av_dict_set_int(&options, "frag_duration", FragmentedMp4::kFragmentDuration.count(), 0);
    const int headed = avformat_write_header(output.get(), &options);
    av_dict_free(&options);
    if (headed < 0)
        return false;
    AvPacketPtr packet(av_packet_alloc());
    // Feeds one frame and writes whatever packets are ready, which may be none or several because
    // the encoders hold frames back. A null frame starts draining, after which the loop empties
    // the encoder.
    const auto send = [&](AVCodecContext *codec, AVStream *stream, const AVFrame *frame) {
        if (avcodec_send_frame(codec, frame) < 0)
            return false;
        while (avcodec_receive_packet(codec, packet.get()) >= 0) {
            packet->stream_index = stream->index;
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            // Takes over the packet's reference and leaves it blank, so the same packet can be
            // received into again without an unref.
            if (av_interleaved_write_frame(output.get(), packet.get()) < 0)
                return false;
        }
        return true;
    };
    // The length of sound that matches the pictures: 60 pictures at 8 kHz are 16000 samples, at 48
    // kHz 96000.
    const qint64 samples = qint64(frameCount) * rate / kFps;
    // Samples already sent, and so the next sound frame's timestamp. At 48 kHz a picture lasts
    // 1600 samples and an AAC frame 1024: the first picture is followed by one sound frame, the
    // second by two (3072 of 3200). A last part too short for a full frame is not sent.
    qint64 soundWritten = 0;
    for (int i = 0; i < frameCount; ++i) {
        AvFramePtr picture(av_frame_alloc());
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = kWidth;
        picture->height = kHeight;
        // The format and size must be set first, as the planes are allocated from them.
        if (av_frame_get_buffer(picture.get(), 0) < 0)
            return false;
        // Grey pictures whose brightness climbs by 5 each time and starts over after 32. Both
        // chroma planes hold the neutral 128 and have half the height. The size comes from
        // linesize, which may include padding beyond the width.
        for (int plane = 0; plane < 3; ++plane)
            std::memset(picture->data[plane], plane ? 128 : 60 + (i * 5) % 160,
                size_t(picture->linesize[plane]) * (plane ? kHeight / 2 : kHeight));
        picture->pts = qint64(i) * kTicksPerFrame;
        if (!send(video.get(), videoStream, picture.get()))
            return false;
        // the sound up to the end of this picture, in the encoder's frames
        while (soundWritten + sound->frame_size <= samples * (i + 1) / frameCount) {
            AvFramePtr tone(av_frame_alloc());
            tone->format = AV_SAMPLE_FMT_FLTP;
            tone->sample_rate = rate;
            tone->nb_samples = sound->frame_size;
            av_channel_layout_default(&tone->ch_layout, 1);
            if (av_frame_get_buffer(tone.get(), 0) < 0)
                return false;
            // Planar float with one channel, so all samples are in the first plane.
            auto *out = reinterpret_cast<float *>(tone->data[0]);
            for (int s = 0; s < tone->nb_samples; ++s)
                out[s] = float(0.5 * std::sin(2 * M_PI * 440 * double(soundWritten + s) / rate));
            // The encoder's time base is one sample, so the sample count serves as the timestamp.
            // It is read before being advanced, as the tone above also depends on it.
            tone->pts = soundWritten;
            soundWritten += tone->nb_samples;
            if (!send(sound.get(), soundStream, tone.get()))
                return false;
        }
    }
    // The pictures and sound the encoders still hold come out only now, so both must be drained
    // before the trailer is written.
    if (!send(video.get(), videoStream, nullptr) || !send(sound.get(), soundStream, nullptr))
        return false;
    // Closing is part of the result, because buffered bytes may reach the disk only then and fail
    // there.
    return av_write_trailer(output.get()) >= 0 && avio_closep(&output->pb) >= 0;
}

class FragmentedMp4Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // Applies to the whole process. It keeps libav's warnings and progress lines out of the
        // test output.
        av_log_set_level(AV_LOG_ERROR);
    }
    // The folder is global state, so it is cleared after each test, including one that stopped at
    // a failed assertion.
    void TearDown() override { UnfinishedRecordings::setFolder({}); }
    QString pathOf(const QString &name) const { return m_folder.filePath(name); }
    // What a process killed now would leave: the file as it is on the disk.
    QString snapshot(const QString &path, const QString &name) const
    {
        const QString copy = pathOf(name);
        // QFile::copy refuses to overwrite, so a copy of the same name has to go first.
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(path, copy));
        return copy;
    }

    // Outlives the recordings declared in a test's body, so their encoders are gone before the
    // folder is deleted.
    QTemporaryDir m_folder;
};

TEST_F(FragmentedMp4Test, WhatIsWrittenPlaysAtEveryMomentOfARun)
{
    const QString path = pathOf(QStringLiteral("run.mp4"));
    Recording recording(path, true, true);
    ASSERT_TRUE(recording.isOpen());
    double total = 0;
    // These are totals, not steps: the loop writes 1, 1 and 2 seconds more, and copies the file
    // after each.
    for (const double written : { 1.0, 2.0, 4.0 }) {
        SCOPED_TRACE(written);
        ASSERT_TRUE(recording.write(written - total));
        total = written;
        const QString killed = snapshot(path, QStringLiteral("killed-%1.mp4").arg(written));
        EXPECT_EQ(FragmentedMp4::layoutOf(killed), FragmentedMp4::Layout::Fragmented);
        const DecodedMedia media = decodeMedia(killed);
        ASSERT_TRUE(media.opened);
        ASSERT_TRUE(media.hasVideo);
        ASSERT_TRUE(media.hasAudio);
        EXPECT_EQ(media.decodeErrors, 0);
        // all but the fragment being gathered and the encoder's delay
        const double shown = double(media.frames.size()) / kFps;
        // After the first second this bound is 0, so that pass mainly shows that a very young file
        // already opens with both tracks. At 4 seconds at least 3 must be there.
        EXPECT_GE(shown, written - 1.0);
        EXPECT_LE(shown, written);
        const double heard = double(media.firstChannel.size()) / kRate;
        EXPECT_GE(heard, written - 1.0);
        // A shorter piece is not measured. At 0.5 s the window from 0.2 to heard - 0.1 is still
        // 0.2 s long, or 88 periods of the tone.
        if (heard > 0.5) {
            EXPECT_NEAR(media.toneFrequency(0.2, heard - 0.1), 440, 3);
        }
    }
    ASSERT_TRUE(recording.finish());

    EXPECT_EQ(FragmentedMp4::layoutOf(path), FragmentedMp4::Layout::Finished);
    // The plain copy is built beside the recording under this hidden name, and must not remain
    // once it has taken the recording's place.
    EXPECT_FALSE(QFileInfo::exists(pathOf(QStringLiteral(".run.mp4.finishing"))));
    // The scene changes at 2.0 s, so a key frame is expected shortly before this time, well away
    // from the start.
    const Index index = indexOf(path, 2.5);
    ASSERT_TRUE(index.opened);
    // The sound ends on a whole AAC frame of about 21 ms, so the length may be off by a frame or
    // two.
    EXPECT_NEAR(index.durationSeconds, 4.0, 0.05);
    EXPECT_EQ(index.videoFrames, 4 * kFps);
    EXPECT_TRUE(index.seekLandsOnKeyFrame);
    const DecodedMedia media = decodeMedia(path);
    EXPECT_EQ(media.decodeErrors, 0);
    EXPECT_EQ(media.frames.size(), size_t(4 * kFps));
    ASSERT_FALSE(media.frames.empty());
    EXPECT_NEAR(media.frames.front().timeSeconds, 0, 0.001);
    EXPECT_NEAR(media.audioStartSeconds, media.videoStartSeconds, 0.001);
    EXPECT_NEAR(double(media.firstChannel.size()) / kRate, 4.0, 0.05);
}

TEST_F(FragmentedMp4Test, BothTracksStartAtZeroWhateverTheEncodersDelays)
{
    // Reordered pictures start the picture's decoding before the sound's priming at 48 kHz, but
    // not at 8 kHz (128 ms of priming); pictures in order never do.
    const struct
    {
        const char *name;
        int bFrames;
        int rate;
    } kCases[] = {
        { "pictures in order, 48 kHz", 0, 48000 },
        { "pictures in order, 8 kHz", 0, 8000 },
        { "reordered pictures, 48 kHz", 3, 48000 },
        { "reordered pictures, 8 kHz", 3, 8000 },
    };
    constexpr int kFrames = 2 * kFps;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const QString path = pathOf(QString::fromUtf8(c.name) + QStringLiteral(".mp4"));
        ASSERT_TRUE(writeFragments(path, c.bFrames, c.rate, kFrames));
        const FragmentedMp4::Result result = FragmentedMp4::finishFile(path);
        ASSERT_TRUE(result.finished) << result.error.toStdString();
        const DecodedMedia media = decodeMedia(path);
        EXPECT_EQ(media.decodeErrors, 0);
        ASSERT_EQ(media.frames.size(), size_t(kFrames));
        // every picture at its own time, the first at the file's zero
        double worst = 0;
        // Collects the largest deviation so that a shift of the whole track gives one failure, not
        // sixty. A picture lasts 33 ms, so one displaced by a single place is far outside the 1 ms
        // allowed.
        for (size_t i = 0; i < media.frames.size(); ++i)
            worst = std::max(worst, std::abs(media.frames[i].timeSeconds - double(i) / kFps));
        EXPECT_LT(worst, 0.001);
        EXPECT_NEAR(media.audioStartSeconds, media.videoStartSeconds, 0.001);
        // the priming is skipped: as much sound as was written, and the tone from the start
        const qint64 written = qint64(kFrames) * c.rate / kFps / 1024 * 1024;
        // The sound was sent in whole frames: 96000 samples at 48 kHz make 93 frames or 95232
        // samples, 16000 at 8 kHz make 15 or 15360. The tolerance is a quarter frame, so 1024
        // samples of priming left in would fail.
        EXPECT_NEAR(double(media.firstChannel.size()), double(written), 0.25 * 1024);
        // Must stop the test here, since the loop below reads the first fiftieth of a second
        // without checking the size.
        ASSERT_GT(media.firstChannel.size(), size_t(c.rate / 10));
        double early = 0;
        // The first 20 ms hold almost nine periods of the tone, so its peak near 0.5 must show.
        // Priming takes at least 21 ms at these rates and would fill this stretch with near
        // silence.
        for (size_t s = 0; s < size_t(c.rate / 50); ++s)
            early = std::max(early, double(std::abs(media.firstChannel[s])));
        EXPECT_GT(early, 0.3);
        EXPECT_NEAR(media.durationSeconds, 2.0, 1.5 / kFps);
    }
}

TEST_F(FragmentedMp4Test, SoundAloneIsFragmentedAndFinishedToo)
{
    const QString path = pathOf(QStringLiteral("sound.m4a"));
    Recording recording(path, false, true);
    ASSERT_TRUE(recording.isOpen());
    ASSERT_TRUE(recording.write(2.0));
    const QString killed = snapshot(path, QStringLiteral("killed.m4a"));
    EXPECT_EQ(FragmentedMp4::layoutOf(killed), FragmentedMp4::Layout::Fragmented);
    const DecodedMedia partial = decodeMedia(killed);
    EXPECT_EQ(partial.decodeErrors, 0);
    // Of the 2 seconds written, up to one may still be in the fragment being gathered or in the
    // encoder.
    EXPECT_GE(double(partial.firstChannel.size()) / kRate, 1.0);
    ASSERT_TRUE(recording.finish());

    EXPECT_EQ(FragmentedMp4::layoutOf(path), FragmentedMp4::Layout::Finished);
    const DecodedMedia media = decodeMedia(path);
    EXPECT_FALSE(media.hasVideo);
    EXPECT_EQ(media.decodeErrors, 0);
    EXPECT_NEAR(media.audioStartSeconds, 0, 0.001);
    EXPECT_NEAR(double(media.firstChannel.size()) / kRate, 2.0, 0.05);
    EXPECT_NEAR(media.toneFrequency(0.2, 1.8), 440, 3);
    // the priming is skipped as in any plain file: the tone starts at once
    ASSERT_GT(media.firstChannel.size(), size_t(kRate / 10));
    double early = 0;
    for (size_t s = 0; s < size_t(kRate / 50); ++s)
        early = std::max(early, double(std::abs(media.firstChannel[s])));
    EXPECT_GT(early, 0.3);
}

TEST_F(FragmentedMp4Test, AFragmentCutShortByAKillIsLeftOutOfTheFinishedFile)
{
    const QString path = pathOf(QStringLiteral("cut.mp4"));
    Recording recording(path, true, true);
    ASSERT_TRUE(recording.isOpen());
    ASSERT_TRUE(recording.write(3.0));
    const QString killed = snapshot(path, QStringLiteral("killed.mp4"));
    const qint64 whole = QFileInfo(killed).size();
    // cut inside the last fragment, as a kill during its write would
    ASSERT_TRUE(QFile::resize(killed, whole - 3000));
    // Works on the copy, because the recording still has the original open.
    const FragmentedMp4::Result result = FragmentedMp4::finishFile(killed);
    ASSERT_TRUE(result.finished) << result.error.toStdString();
    EXPECT_EQ(FragmentedMp4::layoutOf(killed), FragmentedMp4::Layout::Finished);
    const DecodedMedia media = decodeMedia(killed);
    EXPECT_EQ(media.decodeErrors, 0);
    // Half of the 3 seconds must survive: the kill loses what was not yet on the disk, and the cut
    // loses the last fragment as well. The upper limit of 90 pictures shows that nothing was
    // duplicated.
    EXPECT_GE(double(media.frames.size()) / kFps, 1.5);
    EXPECT_LE(media.frames.size(), size_t(3 * kFps));
    EXPECT_NEAR(media.audioStartSeconds, media.videoStartSeconds, 0.001);
}

TEST_F(FragmentedMp4Test, LayoutIsReadFromTheHeadOfTheFile)
{
    const QString plain = pathOf(QStringLiteral("plain.mp4"));
    {
        Recording recording(plain, true, false);
        ASSERT_TRUE(recording.isOpen());
        ASSERT_TRUE(recording.write(1.0));
        ASSERT_TRUE(recording.finish());
    }
    const QString fragmented = pathOf(QStringLiteral("fragmented.mp4"));
    // Left running on purpose: finish() would turn it into the plain layout.
    Recording running(fragmented, true, false);
    ASSERT_TRUE(running.isOpen());
    ASSERT_TRUE(running.write(1.0));
    QFile head(fragmented);
    ASSERT_TRUE(head.open(QIODevice::ReadOnly));
    const QByteArray firstBytes = head.read(40);
    // The file closes as the lambda returns, so its bytes are on the disk before the layout is
    // read.
    const auto write = [this](const QString &name, const QByteArray &bytes) {
        QFile file(pathOf(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // The "lying size" bytes are given with their length of 12, because a plain string literal
    // would end at the first zero. Their first four, read as a box size, claim about 2 GB.
    const struct
    {
        const char *name;
        QString path;
        FragmentedMp4::Layout layout;
    } kCases[] = {
        { "missing", pathOf(QStringLiteral("none.mp4")), FragmentedMp4::Layout::Missing },
        { "empty", write(QStringLiteral("empty.mp4"), {}), FragmentedMp4::Layout::NotMp4 },
        { "text", write(QStringLiteral("text.mp4"), "not a recording at all\n"),
            FragmentedMp4::Layout::NotMp4 },
        // the index never reached the disk
        { "cut in its head", write(QStringLiteral("head.mp4"), firstBytes),
            FragmentedMp4::Layout::NotMp4 },
        // a box that claims more than the file holds
        { "lying size", write(QStringLiteral("lying.mp4"), QByteArray("\x7f\0\0\0ftypisom", 12)),
            FragmentedMp4::Layout::NotMp4 },
        { "plain", plain, FragmentedMp4::Layout::Finished },
        { "fragmented", snapshot(fragmented, QStringLiteral("copy.mp4")),
            FragmentedMp4::Layout::Fragmented },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FragmentedMp4::layoutOf(c.path), c.layout);
    }
}

TEST_F(FragmentedMp4Test, AFinishWithoutRoomLeavesTheFragmentsAsTheyWere)
{
    const QString path = pathOf(QStringLiteral("full.mp4"));
    Recording recording(path, true, true);
    ASSERT_TRUE(recording.isOpen());
    ASSERT_TRUE(recording.write(2.0));
    const QString killed = snapshot(path, QStringLiteral("killed.mp4"));
    const QByteArray before = digest(killed);
    // Declared outside the block so that the limit covers the finish alone and is gone before the
    // checks and the recording's own end.
    FragmentedMp4::Result result;
    {
        // The plain copy holds nearly the same media as the fragments, so half their size makes it
        // fail partway rather than at the first byte.
        const FileSizeLimit limit(rlim_t(QFileInfo(killed).size() / 2));
        result = FragmentedMp4::finishFile(killed);
    }
    EXPECT_FALSE(result.finished);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(digest(killed), before);
    EXPECT_FALSE(QFileInfo::exists(pathOf(QStringLiteral(".killed.mp4.finishing"))));
    EXPECT_EQ(decodeMedia(killed).decodeErrors, 0);
}

TEST_F(FragmentedMp4Test, AStartFinishesWhatAnEarlierRunLeftUnfinished)
{
    const QString notes = pathOf(QStringLiteral("notes"));
    // Set before any recording is opened, so that their notes go to this folder.
    UnfinishedRecordings::setFolder(notes);
    // a run that was killed: its note stays
    const QString killedPath = pathOf(QStringLiteral("killed.mp4"));
    {
        Recording recording(pathOf(QStringLiteral("live.mp4")), true, true);
        ASSERT_TRUE(recording.isOpen());
        ASSERT_TRUE(recording.write(2.0));
        // The copy is taken before finish(), so one recording yields both an unfinished file and,
        // as live.mp4, a finished one.
        snapshot(pathOf(QStringLiteral("live.mp4")), QStringLiteral("killed.mp4"));
        ASSERT_TRUE(recording.finish());
    }
    // notes as a crashed process leaves them (written by another process, so not "own")
    const auto noteFor = [&](const QString &path) {
        // The name is the hex SHA-1 of the path and the content the path itself. Both have to
        // match what UnfinishedRecordings reads, or the recovery would pass the note by.
        QDir().mkpath(notes);
        QFile note(notes + QLatin1Char('/')
            + QString::fromLatin1(
                QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex())
            + QStringLiteral(".note"));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write(path.toUtf8());
    };
    const QString textPath = pathOf(QStringLiteral("replaced.mp4"));
    {
        QFile text(textPath);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("the user put something else here");
    }
    // a file whose header is all that was written
    const QString damagedPath = pathOf(QStringLiteral("damaged.mp4"));
    {
        QFile source(killedPath);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        // A box starts with its 4-byte size and then its type, so the first fragment begins 4
        // bytes before this match. Cutting there keeps the complete header and no media. A missing
        // match gives -1 and fails the assertion.
        const int fragment = bytes.indexOf("moof");
        ASSERT_GT(fragment, 4);
        QFile damaged(damagedPath);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(bytes.left(fragment - 4));
    }
    // a kill during the finish of the killed run left half of its plain copy
    const QString halfCopy = pathOf(QStringLiteral(".killed.mp4.finishing"));
    {
        // Stale bytes under the very name the finish uses, which must neither stop it nor end up
        // in the result.
        QFile half(halfCopy);
        ASSERT_TRUE(half.open(QIODevice::WriteOnly));
        half.write(QByteArray(4096, 'x'));
    }
    const QString finishedPath = pathOf(QStringLiteral("live.mp4")); // finished, never listed
    const QString gonePath = pathOf(QStringLiteral("gone.mp4"));
    // One note for each outcome: to be finished, not a recording, nothing to save, already
    // finished, and no longer there.
    for (const QString &path : { killedPath, textPath, damagedPath, finishedPath, gonePath })
        noteFor(path);
    // a recording of this process being written is never touched
    const QString ownPath = pathOf(QStringLiteral("own.mp4"));
    // Its note comes from the encoder in this process, not from noteFor, which is how the recovery
    // can tell it from the others.
    Recording own(ownPath, true, false);
    ASSERT_TRUE(own.isOpen());
    ASSERT_TRUE(own.write(1.0));
    const QByteArray textBefore = digest(textPath);
    const QByteArray damagedBefore = digest(damagedPath);
    // Comparable although the file is still open, because nothing is written to it between the two
    // digests.
    const QByteArray ownBefore = digest(ownPath);

    QStringList log;
    // Log lines may come from another thread.
    std::mutex logMutex;
    SystemLog::setObserverForTesting([&](const QString &line) {
        std::lock_guard<std::mutex> lock(logMutex);
        log << line;
    });
    QStringList kept;
    const int finished
        = UnfinishedRecordings::recoverAll([&](const QString &path) { kept << path; });
    // The observer refers to local variables, so it is removed before the log is read and before
    // they go out of scope. No assertion that could leave the test stands in between.
    SystemLog::setObserverForTesting(nullptr);

    // One file needed work, yet two are reported as kept: the already finished one is a good
    // recording too, and just loses its note.
    EXPECT_EQ(finished, 1);
    // The order in which notes are found is not part of the contract.
    kept.sort();
    QStringList expected { killedPath, finishedPath };
    expected.sort();
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(FragmentedMp4::layoutOf(killedPath), FragmentedMp4::Layout::Finished);
    EXPECT_EQ(decodeMedia(killedPath).decodeErrors, 0);
    EXPECT_FALSE(QFileInfo::exists(halfCopy));
    EXPECT_EQ(digest(textPath), textBefore);
    EXPECT_EQ(digest(damagedPath), damagedBefore);
    EXPECT_EQ(digest(ownPath), ownBefore);
    // one line for the finished file, one for each left alone
    EXPECT_EQ(log.filter(killedPath).size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter(textPath).size(), 1);
    EXPECT_EQ(log.filter(damagedPath).size(), 1);
    EXPECT_TRUE(log.filter(finishedPath).isEmpty());
    // only the live recording's note is left, and a second start has nothing to do
    EXPECT_EQ(UnfinishedRecordings::notedPaths(), QStringList { ownPath });
    EXPECT_EQ(UnfinishedRecordings::recoverAll([&](const QString &path) { kept << path; }), 0);
    // Finishing removes the recording's note, which leaves the folder without any.
    ASSERT_TRUE(own.finish());
    EXPECT_TRUE(UnfinishedRecordings::notedPaths().isEmpty());
}

} // namespace
