/*
 * Tests a recorder that writes system sound and a microphone to an M4A file and can mix several
 * files or tracks into one. One test goes the whole way, from played waves through the driver's
 * port to the decoded file; others hand over buffers directly, so that durations follow from frame
 * counts and not from the clock. Files are judged by the strength of known tones, each marking the
 * source it came from. Writing and mixing end in the background, so a test waits for the finish
 * report or callback before it decodes.
 */
#include "capture/QZAudioRecorder2.h"
#include "capture/QZAVRecorderKit.h"
#include "platform/PulseAudioCapture.h"
#include "tests/capture/DriverClient.h"
#include "tests/capture/RecorderReports.h"
#include "tests/capture/SoundFeed.h"
#include "tests/capture/ToneAnalysis.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using namespace DriverClientTest;

namespace {

using namespace std::chrono_literals;

constexpr auto kTimeout = 15s;

// Every sound track of a file, channel 0 decoded to float, in stream order.
struct Track
{
    // Holds one channel only, so the number of samples is the number of frames and seconds() needs
    // no channel count; a rate of 0 gives a length of 0 rather than a division by zero.
    int sampleRate = 0;
    std::vector<float> samples;
    double seconds() const { return sampleRate > 0 ? double(samples.size()) / sampleRate : 0; }
};

// Opens a decoder for each audio stream, sends the packets through them and then flushes them. A
// file that cannot be opened gives an empty list, so callers check the number of tracks before
// they index it.
std::vector<Track> decodeTracks(const QString &path)
{
    std::vector<Track> tracks;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return tracks;
    avformat_find_stream_info(format, nullptr);
    std::vector<AVCodecContext *> decoders(format->nb_streams, nullptr);
    // Maps a stream index to its place in tracks. The two differ once a stream is skipped: with
    // video at 0 and audio at 1, trackOf is -1, 0.
    std::vector<int> trackOf(format->nb_streams, -1);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters *parameters = format->streams[i]->codecpar;
        if (parameters->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
        AVCodecContext *context = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!context || avcodec_parameters_to_context(context, parameters) < 0
            || avcodec_open2(context, codec, nullptr) < 0) {
            avcodec_free_context(&context);
            continue;
        }
        decoders[i] = context;
        trackOf[i] = int(tracks.size());
        tracks.push_back({ parameters->sample_rate, {} });
    }
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    const auto drain = [&](unsigned stream) {
        while (avcodec_receive_frame(decoders[stream], frame) >= 0) {
            // In planar float data[0] holds channel 0 alone, so nb_samples values are copied
            // without a stride. Frames in another format add nothing and would leave the track
            // short.
            if (frame->format == AV_SAMPLE_FMT_FLTP) {
                const auto *samples = reinterpret_cast<const float *>(frame->data[0]);
                auto &out = tracks[size_t(trackOf[stream])].samples;
                out.insert(out.end(), samples, samples + frame->nb_samples);
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        const auto stream = unsigned(packet->stream_index);
        if (stream < decoders.size() && decoders[stream]
            && avcodec_send_packet(decoders[stream], packet) >= 0)
            drain(stream);
        av_packet_unref(packet);
    }
    for (unsigned i = 0; i < decoders.size(); ++i)
        if (decoders[i]) {
            // A null packet tells the decoder that the input has ended and makes it give out the
            // frames it still holds; without it the end of the track could be missing and its
            // length come out short.
            avcodec_send_packet(decoders[i], nullptr);
            drain(i);
            avcodec_free_context(&decoders[i]);
        }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return tracks;
}

bool ffmpeg(const QString &arguments)
{
    // The string goes through the shell, so callers quote paths themselves. -nostdin keeps ffmpeg
    // from reading the terminal and -y lets it overwrite without asking.
    const QString command = QStringLiteral("ffmpeg -nostdin -v error -y ") + arguments;
    return std::system(command.toLocal8Bit().constData()) == 0;
}

// An M4A of one sine tone per track (ffmpeg's sine plays at an eighth of full scale).
bool makeTracks(const QString &path, const std::vector<double> &hz, double seconds)
{
    // Each tone is an input with a -map of its own. For 440 and 1000 Hz the maps are 0:a and 1:a,
    // which gives two audio tracks; without them ffmpeg would pick a single one.
    QString inputs, maps;
    for (size_t i = 0; i < hz.size(); ++i) {
        inputs += QStringLiteral("-f lavfi -i sine=frequency=%1:sample_rate=44100:duration=%2 ")
                      .arg(hz[i])
                      .arg(seconds);
        maps += QStringLiteral("-map %1:a ").arg(i);
    }
    return ffmpeg(inputs + maps + QStringLiteral("-ac 2 -c:a aac '%1'").arg(path));
}

// Thresholds are taken as fractions of this: above half (0.0625) a tone counts as present, below a
// sixth (about 0.021) as absent.
constexpr double kSine = 0.125;

// Adds the levels to the collected reports. They have a mutex of their own, and levelList() copies
// under it, so a test may read while the recorder is still reporting.
struct Levels : RecorderReports
{
    void capture_updateAudioLevel(QZAVRecorder *, float level) override
    {
        std::lock_guard<std::mutex> lock(m_levelMutex);
        levels.push_back(level);
    }
    std::vector<float> levelList()
    {
        std::lock_guard<std::mutex> lock(m_levelMutex);
        return levels;
    }
    std::mutex m_levelMutex;
    std::vector<float> levels;
};

bool hasFinish(const std::vector<RecorderReports::Report> &reports)
{
    for (const auto &report : reports)
        if (report.kind == RecorderReports::Report::Finish)
            return true;
    return false;
}

// A system-sound buffer as the receiver delivers it: 128 frames of a tone, on the count.
QZSampleBuffer toneBuffer(double hz, qint64 firstFrame, float amplitude = 0.5f)
{
    // Phase and timestamp both come from the absolute frame number, so consecutive buffers join
    // without a click. Frame 128 gives 128 * 1e6 / 44100, or 2902 microseconds after truncation.
    // An amplitude of 0 gives a silent buffer.
    auto audio = std::make_shared<QZAudioBuffer>();
    audio->sampleRate = 44100;
    audio->channelCount = 2;
    audio->frameCount = 128;
    audio->samples.resize(256);
    for (int i = 0; i < 128; ++i) {
        const double t = double(firstFrame + i) / 44100;
        audio->samples[size_t(i) * 2] = audio->samples[size_t(i) * 2 + 1]
            = amplitude * float(std::sin(2 * M_PI * hz * t));
    }
    return QZSampleBuffer::audioBuffer(audio, qint64(double(firstFrame) * 1e6 / 44100));
}

// A recorder whose receiver never ticks by itself: the test hands it the system sound.
std::shared_ptr<QZAudioRecorder2> recorderWithHandFedSystemSound()
{
    auto recorder = QZAudioRecorder2::create();
    recorder->clear(); // the receiver made by init frees its port
    QZSystemAudioDataCapture::Options options;
    options.mixingTimer = false;
    auto capture = std::make_shared<QZSystemAudioDataCapture>(options);
    // Passed as a weak pointer, so that the receiver, which the recorder holds, does not hold the
    // recorder in return.
    capture->setDelegate(std::weak_ptr<QZSystemAudioDataCaptureDelegate>(recorder));
    recorder->setSysAudioDataCapture(capture);
    return recorder;
}

} // namespace

TEST(QZAudioRecorder2, WritesSystemSoundAndTheMicrophoneOnTracksOfTheirOwn)
{
    const SoundFeedTest::Services services = SoundFeedTest::services();
    ASSERT_TRUE(services.failure.empty()) << services.failure;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("two.m4a"));

    auto recorder = QZAudioRecorder2::create();
    auto capture = recorder->sysAudioDataCapture();
    ASSERT_TRUE(capture);
    ASSERT_EQ(capture->listeningPort(), 20000);

    // system sound: a 444 Hz square into the null sink; its monitor is forwarded to the
    // receiver as the driver would, in messages of each buffer's length
    SoundFeedTest::SoundFeed speakers(services.sink, 2);
    speakers.setSquare(0.5f, 108); // about 444 Hz
    speakers.keepQueueDeep();
    // the microphone: a 1 kHz square into the feed behind the test microphone
    SoundFeedTest::SoundFeed microphone(services.micFeed, 1);
    microphone.setSquare(0.5f, 48);
    microphone.keepQueueDeep();
    std::string error;
    ASSERT_TRUE(speakers.start(&error)) << error;
    ASSERT_TRUE(microphone.start(&error)) << error;

    DriverClient driver;
    ASSERT_TRUE(driver.connectTo(capture->listeningPort()));
    std::mutex driverMutex;
    // Declared after the driver and the mutex, so it is destroyed before them: its callback uses
    // both by reference.
    PulseAudioCapture monitor(QString::fromStdString(services.sinkMonitor()), 44100, 2);
    monitor.setBufferCallback([&](const PulseAudioBuffer &buffer) {
        std::vector<float> samples(buffer.samples, buffer.samples + buffer.frameCount * 2);
        // Splits a buffer into messages of at most 8192 floats, or 4096 stereo frames: 10000
        // floats go out as 8192 and 1808. The limit is even, so a frame is not cut between
        // messages.
        for (size_t from = 0; from < samples.size(); from += 8192) {
            const size_t count = std::min<size_t>(8192, samples.size() - from);
            std::lock_guard<std::mutex> lock(driverMutex);
            driver.send(message(1,
                std::vector<float>(
                    samples.begin() + qptrdiff(from), samples.begin() + qptrdiff(from + count))));
        }
    });
    ASSERT_TRUE(monitor.start()) << monitor.errorText().toStdString();

    auto reports = std::make_shared<Levels>();
    recorder->setDelegate(reports);
    recorder->setInputDevice(AudioCaptureDevice {
        QString::fromStdString(services.mic), QStringLiteral("Test microphone"), false });
    recorder->setIsRecordSystem(true);
    recorder->setIsShowAudioLevel(true);
    recorder->prepareToRecord();
    EXPECT_FALSE(recorder->startTime());
    ASSERT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(path)));
    EXPECT_EQ(recorder->recordingDuration(), 0);
    ASSERT_TRUE(
        TestSupport::pumpUntil([&] { return recorder->recordingDuration() >= 3; }, kTimeout));
    recorder->stopRecording();
    // The file is completed after stopRecording() has been called, so it may be decoded only once
    // the finish report is in.
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return hasFinish(reports->all()); }, kTimeout));
    monitor.stop();
    speakers.stop();
    microphone.stop();
    // Gives back the receiver's port, which the factory test expects to find free.
    recorder->clear();

    const auto all = reports->all();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all.front().kind, RecorderReports::Report::Start);
    EXPECT_EQ(all.front().path, path);
    EXPECT_TRUE(all.back().info.isEmpty()) << all.back().info.keys().join(',').toStdString();
    EXPECT_FALSE(reports->levelList().empty());

    const std::vector<Track> tracks = decodeTracks(path);
    ASSERT_EQ(tracks.size(), 2u);
    for (const Track &track : tracks) {
        EXPECT_EQ(track.sampleRate, 44100);
        EXPECT_GT(track.seconds(), 2.5);
    }
    // each tone on its own track, the other absent (a square's fundamental is 4/pi of it);
    // the system sound's path may pad with silence under load, so short windows are measured
    const double system441
        = windowedToneAmplitude(tracks[0].samples, 44100, 48000.0 / 108, 1.0, 2.5);
    const double system1000 = windowedToneAmplitude(tracks[0].samples, 44100, 1000, 1.0, 2.5);
    const double mic441 = windowedToneAmplitude(tracks[1].samples, 44100, 48000.0 / 108, 1.0, 2.5);
    const double mic1000 = windowedToneAmplitude(tracks[1].samples, 44100, 1000, 1.0, 2.5);
    // A 0.5 square has a fundamental of 0.5 * 4 / pi, about 0.64, so 0.3 leaves room for losses on
    // the way, while 0.05 is less than a tenth of the other source's strength.
    EXPECT_GT(system441, 0.3);
    EXPECT_LT(system1000, 0.05);
    EXPECT_GT(mic1000, 0.3);
    EXPECT_LT(mic441, 0.05);
}

TEST(QZAudioRecorder2, WithoutAMicrophoneTheFileStartsAtOnceAndAPauseLeavesNoGap)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("system.m4a"));
    auto recorder = recorderWithHandFedSystemSound();
    auto capture = recorder->sysAudioDataCapture();
    auto reports = std::make_shared<RecorderReports>();
    recorder->setDelegate(reports);
    recorder->prepareToRecord();
    ASSERT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(path)));
    // With no microphone to wait for, the start time is set within the call, to 0.
    EXPECT_EQ(recorder->startTime(), std::optional<qint64>(0));
    EXPECT_EQ(recorder->recordingDuration(), 0);

    // 1.5 s of 440 Hz, 1 s of 1 kHz while paused, 1.5 s of 440 Hz after the resume
    constexpr int kTicksPerSecond = 44100 / 128;
    // Runs on through the pause as well, so the first buffer after the resume is stamped about 1 s
    // later than the last one recorded. The recorder has to close that gap itself.
    qint64 frame = 0;
    const auto feed = [&](double hz, int ticks) {
        for (int i = 0; i < ticks; ++i, frame += 128)
            recorder->SysAudioDataCapture_didOutputSampleBuffer(
                capture.get(), toneBuffer(hz, frame));
    };
    // 44100 / 128 is truncated to 344, so 516 ticks are 66048 frames, or 1.498 s, and the
    // whole-second duration is 1. After the resume the total is 2.995 s, which is why 2 and not 3
    // is expected.
    feed(440, kTicksPerSecond * 3 / 2);
    EXPECT_EQ(recorder->recordingDuration(), 1);
    recorder->pauseRecording();
    feed(1000, kTicksPerSecond);
    EXPECT_EQ(recorder->recordingDuration(), 1);
    recorder->resumeRecording();
    feed(440, kTicksPerSecond * 3 / 2);
    EXPECT_EQ(recorder->recordingDuration(), 2);
    recorder->stopRecording();
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return hasFinish(reports->all()); }, kTimeout));

    const std::vector<Track> tracks = decodeTracks(path);
    ASSERT_EQ(tracks.size(), 1u); // system sound alone
    // A pause left in would make this about 4 s.
    EXPECT_NEAR(tracks[0].seconds(), 3.0, 0.1);
    EXPECT_LT(toneAmplitude(tracks[0].samples, 44100, 1000, 0, tracks[0].seconds()), 0.02);
    // Both windows keep clear of the join near 1.5 s, which the RMS check covers: a 0.5 sine has
    // an RMS of about 0.35, so silence across the join would fall below 0.25.
    EXPECT_GT(toneAmplitude(tracks[0].samples, 44100, 440, 0.1, 1.4), 0.4);
    EXPECT_GT(toneAmplitude(tracks[0].samples, 44100, 440, 1.6, 2.9), 0.4);
    // no silence where the pause was
    EXPECT_GT(rms(tracks[0].samples, 44100, 1.4, 1.6), 0.25);
}

TEST(QZAudioRecorder2, WithNothingToRecordNothingIsWrittenAndNoFinishFollows)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("none.m4a"));
    auto recorder = recorderWithHandFedSystemSound();
    auto reports = std::make_shared<RecorderReports>();
    recorder->setDelegate(reports);
    recorder->setIsRecordSystem(false);
    recorder->prepareToRecord();
    EXPECT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(path)));
    // A buffer handed over while system sound is off must leave no trace: it neither creates the
    // file nor causes a report.
    recorder->SysAudioDataCapture_didOutputSampleBuffer(
        recorder->sysAudioDataCapture().get(), toneBuffer(440, 0));
    recorder->stopRecording();
    EXPECT_FALSE(TestSupport::pumpUntil([&] { return hasFinish(reports->all()); }, 300ms));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(recorder->recordedFileSize(), 0);
    const auto all = reports->all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front().kind, RecorderReports::Report::Start);

    // a folder that does not exist: with something to record the start answers false, and
    // still reports its start
    recorder->setIsRecordSystem(true);
    EXPECT_FALSE(recorder->startRecording_error(
        QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing/x.m4a")))));
    // One more report than before: the second start, with no finish for the file that could not be
    // made.
    EXPECT_EQ(reports->all().size(), 2u);
    recorder->stopRecording();
}

TEST(QZAudioRecorder2, TheLevelIsTheLouderSourceAndFallsToZeroWithoutBuffers)
{
    const struct
    {
        float sample;
        float level;
    } kLevels[] = { { 0.1f, 80 }, { 0.01f, 60 }, { 1.0f, 100 }, { 0.000001f, -20 }, { 0, 0 } };
    // Constant samples make the RMS the value itself: 0.01 is -40 dB and reads 60. Unlike the
    // function of the same name in QZAudioLevelCapture, this one does not raise negative results,
    // so 0.000001 reads -20, while exact silence reads 0.
    for (const auto &row : kLevels) {
        SCOPED_TRACE(row.sample);
        const std::vector<float> samples(256, row.sample);
        EXPECT_NEAR(QZAudioRecorder2::getVolumeFromAudioData(QByteArray(
                        reinterpret_cast<const char *>(samples.data()), 256 * sizeof(float))),
            row.level, 1e-3);
    }

    auto recorder = recorderWithHandFedSystemSound();
    auto reports = std::make_shared<Levels>();
    recorder->setDelegate(reports);
    auto sixty = std::make_shared<QZAudioBuffer>();
    sixty->sampleRate = 44100;
    sixty->channelCount = 2;
    sixty->frameCount = 128;
    sixty->samples.assign(256, 0.01f);
    recorder->SysAudioDataCapture_didOutputSampleBuffer(
        recorder->sysAudioDataCapture().get(), toneBuffer(0, 0, 0)); // silence first
    auto eighty = std::make_shared<QZAudioBuffer>(*sixty);
    eighty->samples.assign(256, 0.1f);
    recorder->SysAudioDataCapture_didOutputSampleBuffer(
        recorder->sysAudioDataCapture().get(), QZSampleBuffer::audioBuffer(eighty, 0));
    recorder->captureOutput_didOutputSampleBuffer(QZSampleBuffer::audioBuffer(sixty, 0));
    // The timer function is called by hand. The first tick takes the louder of 80 and 60 and
    // divides by 100, giving 0.8; no buffer comes before the second, so it reports 0 instead of
    // repeating the old level.
    recorder->updateAudioLevelTimer();
    recorder->updateAudioLevelTimer();
    const std::vector<float> levels = reports->levelList();
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_NEAR(levels[0], 0.8f, 1e-5);
    EXPECT_EQ(levels[1], 0.0f);
}

TEST(QZAudioRecorder2, MixesTheSoundOfSeveralFilesIntoTheFirst)
{
    QTemporaryDir folder;
    const QString a = folder.filePath(QStringLiteral("a.m4a"));
    const QString b = folder.filePath(QStringLiteral("b.m4a"));
    ASSERT_TRUE(makeTracks(a, { 440 }, 3));
    ASSERT_TRUE(makeTracks(b, { 1000, 2500 }, 2)); // every track of b goes in

    // fewer than two files: at once, nothing touched
    std::optional<std::pair<bool, QString>> atOnce;
    // The callback runs before the call returns here, so a plain local is enough and can be
    // checked on the next line.
    QZAudioRecorder2::mixAudioTrackWithMultipleAudioFiles_block(
        { a }, [&](bool success, const QString &path) {
            atOnce = { success, path };
        });
    ASSERT_TRUE(atOnce);
    EXPECT_EQ(*atOnce, std::make_pair(true, a));
    atOnce.reset();
    QZAudioRecorder2::mixAudioTrackWithMultipleAudioFiles_block(
        {}, [&](bool success, const QString &path) {
            atOnce = { success, path };
        });
    ASSERT_TRUE(atOnce);
    EXPECT_EQ(*atOnce, std::make_pair(true, QString()));

    // A real mix may call back later and on another thread, so the result is guarded. The wait
    // tests has_value(), which also covers a callback that comes before the wait begins.
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::pair<bool, QString>> result;
    QZAudioRecorder2::mixAudioTrackWithMultipleAudioFiles_block(
        { a, b }, [&](bool success, const QString &path) {
            std::lock_guard<std::mutex> lock(mutex);
            result = { success, path };
            done.notify_all();
        });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, kTimeout, [&] { return result.has_value(); }));
    }
    EXPECT_EQ(*result, std::make_pair(true, a));
    EXPECT_FALSE(QFileInfo::exists(b));
    // The mix replaces a in place, b is used up, and no working file is left behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList { QStringLiteral("a.m4a") });
    const std::vector<Track> tracks = decodeTracks(a);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_NEAR(tracks[0].seconds(), 3.0, 0.1); // the first file's length
    EXPECT_GT(toneAmplitude(tracks[0].samples, 44100, 440, 0.2, 1.8), kSine / 2);
    EXPECT_GT(toneAmplitude(tracks[0].samples, 44100, 1000, 0.2, 1.8), kSine / 2);
    EXPECT_GT(toneAmplitude(tracks[0].samples, 44100, 2500, 0.2, 1.8), kSine / 2);
    // b ends at 2 s, so its tone must be gone here while the mix runs on to 3 s; the earlier
    // windows stop at 1.8 s to stay within both files.
    EXPECT_LT(toneAmplitude(tracks[0].samples, 44100, 1000, 2.2, 2.9), kSine / 6);
}

TEST(QZAudioRecorder2, MixesTheSoundTracksOfOneFileIntoOne)
{
    QTemporaryDir folder;
    const QString two = folder.filePath(QStringLiteral("two.m4a"));
    const QString one = folder.filePath(QStringLiteral("one.m4a"));
    ASSERT_TRUE(makeTracks(two, { 440, 1000 }, 2));
    ASSERT_TRUE(makeTracks(one, { 440 }, 2));
    const qint64 oneSize = QFileInfo(one).size();

    std::optional<std::pair<bool, QString>> atOnce;
    QZAudioRecorder2::mixAudioTrackWithAudioFile_block(one, [&](bool success, const QString &path) {
        atOnce = { success, path };
    });
    ASSERT_TRUE(atOnce);
    EXPECT_EQ(*atOnce, std::make_pair(true, one));
    // A file with a single track has nothing to mix, so it is expected to keep its size.
    EXPECT_EQ(QFileInfo(one).size(), oneSize);

    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::pair<bool, QString>> result;
    QZAudioRecorder2::mixAudioTrackWithAudioFile_block(two, [&](bool success, const QString &path) {
        std::lock_guard<std::mutex> lock(mutex);
        result = { success, path };
        done.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, kTimeout, [&] { return result.has_value(); }));
    }
    EXPECT_EQ(*result, std::make_pair(true, two));
    const std::vector<Track> tracks = decodeTracks(two);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_NEAR(tracks[0].seconds(), 2.0, 0.1);
    EXPECT_GT(toneAmplitude(tracks[0].samples, 44100, 440, 0.2, 1.8), kSine / 2);
    EXPECT_GT(toneAmplitude(tracks[0].samples, 44100, 1000, 0.2, 1.8), kSine / 2);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}

TEST(QZAudioRecorder2, TheFactoryMakesANewOneOnTheDriversFirstPort)
{
    std::shared_ptr<QZAudioRecorder2> first = QZAVRecorderKit::getAudioRecorder2();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sysAudioDataCapture()->listeningPort(), 20000);
    // Asking again clears the recorder handed out before, which frees port 20000 for the new one.
    // The test's own pointer keeps the old recorder alive to be asked about its port.
    std::shared_ptr<QZAudioRecorder2> second = QZAVRecorderKit::getAudioRecorder2();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->sysAudioDataCapture()->listeningPort(), 0); // cleared when replaced
    EXPECT_EQ(second->sysAudioDataCapture()->listeningPort(), 20000);
    // the release function does not look at this slot: the factory still holds the recorder
    std::weak_ptr<QZAudioRecorder2> held = second;
    AVRecorderKitReleaseRecorder(second.get());
    // Drops the test's own reference, so the weak pointer stays valid only if the factory holds
    // one.
    second.reset();
    EXPECT_FALSE(held.expired());
    first.reset();
}
