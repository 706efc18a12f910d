/*
 * Checks the recorder end to end against a live sound server: tones are played into a sink in real
 * time, the recorder captures the matching source, and the finished file is decoded and measured
 * for onset, loudness, gaps and length. Playback runs on a thread of its own, and the delegate's
 * status reports come from another thread, so the helpers guard their results with a mutex and
 * hand out copies. The waits pump the main loop, because level reports arrive there. Tests that
 * need a precise moment wait for the player's estimate of what has been heard, not for wall time.
 * The two sinks come from the environment, while tests that remove or suspend a sink load one of
 * their own.
 */
#include "capture/QZAudioRecorder.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "platform/DispatchQueue.h"
#include "platform/MonotonicClock.h"
#include "platform/PulseAudioCapture.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/capture/ToneAnalysis.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A loaded machine may need a while to start a stream; a healthy one milliseconds.
constexpr auto kTimeout = std::chrono::milliseconds(15000);
// Not the 44100 of the recorded files, so the sound is resampled on its way into them.
constexpr int kPlayRate = 48000;
// The loudness bounds in the tests follow from this value: a tone must come back above 0.4, and
// its RMS is about 0.35.
constexpr float kAmplitude = 0.5f;

struct TonePart
{
    double hz; // 0: silence
    // Turned into whole frames when played: 0.5 s is 24000 frames, which is 50 chunks of 10 ms.
    double seconds;
};

// Plays tones one after the other into a sink in real time; what it has played is the written
// length less the stream's latency, known to a few tens of milliseconds. A quarter of a second
// stays queued in the server: with less, a player kept off the processor on a busy machine let
// the sink run dry, and the recording held a gap that was in the sound itself.
class TonePlayer
{
public:
    // Playing starts at once, inside the constructor; there is no separate start. The recorder
    // must already be running if the first tone is to be in the file.
    TonePlayer(const QString &sink, std::vector<TonePart> parts, float amplitude = kAmplitude)
        : m_sink(sink.toStdString())
        , m_parts(std::move(parts))
        , m_amplitude(amplitude)
        , m_thread([this] { play(); })
    { }
    // Blocks until play() returns, as there is no way to cut the tones short. A test that puts the
    // player in a block of its own therefore goes on only after the last tone has been drained or
    // playing has failed.
    ~TonePlayer() { m_thread.join(); }

    double playedSeconds()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_playedSeconds;
    }
    bool finished()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_finished;
    }
    std::string error()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_error;
    }
    // Runs the main loop (level reports) meanwhile.
    bool waitUntilPlayed(double seconds)
    {
        // A player that ends early also ends the wait, so a failure shows at once and not after
        // the full timeout. The second look at the time then tells the two apart: a broken stream
        // stopped short of the goal and gives false, and error() has the reason.
        return TestSupport::pumpUntil(
                   [&] { return playedSeconds() >= seconds || finished(); }, kTimeout)
            && playedSeconds() >= seconds;
    }

private:
    void play()
    {
        const pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, uint32_t(kPlayRate), 2 };
        // A field of uint32_t(-1) leaves the choice to the server. Only tlength is set: 250 ms of
        // stereo float at 48000 Hz is 48000 * 8 * 0.25 = 96000 bytes.
        pa_buffer_attr attributes {};
        attributes.maxlength = uint32_t(-1);
        attributes.tlength = uint32_t(pa_usec_to_bytes(250000, &spec));
        attributes.prebuf = uint32_t(-1);
        attributes.minreq = uint32_t(-1);
        attributes.fragsize = uint32_t(-1);
        int error = 0;
        pa_simple *stream = pa_simple_new(nullptr, "Stillcast tests", PA_STREAM_PLAYBACK,
            m_sink.c_str(), "tones", &spec, nullptr, &attributes, &error);
        // The thread cannot fail the test itself, so it leaves the message for error(). The played
        // time stays 0, which makes waitUntilPlayed() return false.
        if (!stream) {
            finish(std::string("cannot play into ") + m_sink + ": " + pa_strerror(error));
            return;
        }
        // 10 ms, or 480 frames; with two interleaved channels the buffer holds 960 floats.
        constexpr int kChunk = kPlayRate / 100;
        std::vector<float> chunk(size_t(kChunk) * 2);
        qint64 written = 0;
        for (const TonePart &part : m_parts) {
            const qint64 frames = qint64(part.seconds * kPlayRate);
            for (qint64 done = 0; done < frames; done += kChunk) {
                // The last chunk of a part may be shorter, so a part lasts exactly its number of
                // frames.
                const qint64 count = std::min<qint64>(kChunk, frames - done);
                for (qint64 i = 0; i < count; ++i) {
                    // Time starts again at zero for each part, so each tone begins at the zero
                    // crossing of its sine. The parts used here hold whole cycles (440 Hz for 2 s
                    // is 880 of them), so one tone joins the next without a jump.
                    const double t = double(done + i) / kPlayRate;
                    const float value = part.hz > 0
                        ? m_amplitude * float(std::sin(2 * M_PI * part.hz * t))
                        : 0.0f;
                    chunk[size_t(i) * 2] = chunk[size_t(i) * 2 + 1] = value;
                }
                // Blocks while the server's queue is full, and this alone keeps the loop at real
                // time. Without it all the tones would be written at once.
                if (pa_simple_write(stream, chunk.data(), size_t(count) * 2 * sizeof(float), &error)
                    < 0) {
                    pa_simple_free(stream);
                    finish(std::string("playing stopped: ") + pa_strerror(error));
                    return;
                }
                written += count;
                const pa_usec_t latency = pa_simple_get_latency(stream, &error);
                std::lock_guard<std::mutex> lock(m_mutex);
                // Frames written less those still on their way: 48000 frames with a latency of
                // 250000 us count as 0.75 s played. Refreshed after each chunk, so it moves in
                // steps of about 10 ms.
                m_playedSeconds = double(written) / kPlayRate - double(latency) / 1e6;
            }
        }
        // Waits for the queued sound to be played out, after which there is no latency left to
        // subtract.
        pa_simple_drain(stream, &error);
        pa_simple_free(stream);
        {
            // The final time must be in place before finish() raises the flag: a waiter that sees
            // the flag first would compare against the older, shorter time and report a failure.
            // The block ends the lock here because finish() takes the same mutex, which is not
            // recursive.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_playedSeconds = double(written) / kPlayRate;
        }
        finish({});
    }
    // Sets the message and the flag under one lock, so whoever sees finished() can read the
    // matching error(). An empty message means that all parts were played.
    void finish(const std::string &error)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_error = error;
        m_finished = true;
    }

    // These three are constant once the thread runs, so play() reads them without the lock.
    const std::string m_sink;
    const std::vector<TonePart> m_parts;
    const float m_amplitude;
    std::mutex m_mutex;
    double m_playedSeconds = 0;
    bool m_finished = false;
    std::string m_error;
    // Has to stay the last member. Members are built in the order of declaration, and the thread
    // uses the mutex and the results above from its first moment.
    std::thread m_thread;
};

// Every report of a recorder, in order.
class Reports : public AVRecorderDelegate
{
public:
    // OtherStatus takes in any status that is neither started nor stopping, so an unexpected one
    // shows up in the list of kinds and fails the comparison there.
    enum Kind { Started2, StartReport, Stopping4, Finish, OtherStatus };
    struct Report
    {
        Kind kind;
        QString path;
        AVRecorderErrorInfo info;
        // The thread the report came on, so that a test can check that all of them share one and
        // that it is not the main thread.
        std::thread::id thread;
    };

    void capture_updateAudioLevel(QZAVRecorder *, float level) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_levels.push_back(level);
        // Once false it stays false: a single level from another thread is enough to fail the
        // check.
        m_levelsOnMain = m_levelsOnMain && DispatchQueue::isMainThread();
    }
    void AVRecorder_didStartRecordWithOutputFilePath(QZAVRecorder *, const QString &path) override
    {
        add({ StartReport, path, {}, std::this_thread::get_id() });
    }
    void AVRecorder_updateRecorderStatus_withRecorderInfo(
        QZAVRecorder *, AVRecorderStatus status, const AVRecorderErrorInfo &info) override
    {
        // Only the status tells these reports apart; they carry no path, so the path is left
        // empty.
        const Kind kind = status == AVRecorderStatusStarted ? Started2
            : status == AVRecorderStatusStopping            ? Stopping4
                                                            : OtherStatus;
        add({ kind, QString(), info, std::this_thread::get_id() });
    }
    void AVRecorder_didFinishRecorderWithOutputFilePath_error(
        QZAVRecorder *, const QString &path, const AVRecorderErrorInfo &error) override
    {
        add({ Finish, path, error, std::this_thread::get_id() });
    }

    // Returns a copy, so the caller can walk through it while the recorder's thread adds more.
    std::vector<Report> reports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }
    std::vector<Kind> kinds()
    {
        std::vector<Kind> kinds;
        // Goes through reports(), which takes the lock; taking it here as well would deadlock.
        for (const Report &report : reports())
            kinds.push_back(report.kind);
        return kinds;
    }
    // True as soon as a finish report is in the list, false if none comes within the timeout. The
    // main loop runs meanwhile.
    bool waitForFinish()
    {
        return TestSupport::pumpUntil(
            [&] {
                for (const Report &report : reports())
                    if (report.kind == Finish)
                        return true;
                return false;
            },
            kTimeout);
    }
    std::vector<float> levels()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_levels;
    }
    // Also true when no level came at all, so it proves something only together with a check that
    // levels() is not empty.
    bool levelsOnMain()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_levelsOnMain;
    }

private:
    void add(const Report &report)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(report);
    }

    std::mutex m_mutex;
    std::vector<Report> m_reports;
    std::vector<float> m_levels;
    bool m_levelsOnMain = true;
};

// What a plain capture of the same source heard, on the same clock: the reference for the
// file's time line.
class ReferenceCapture
{
public:
    explicit ReferenceCapture(const QString &source)
        : m_capture(source)
    {
        // Set before start(), so that the first buffer is seen too.
        m_capture.setBufferCallback([this](const PulseAudioBuffer &buffer) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Only the first onset counts; later buffers are passed over without a search.
            if (m_onsetUs)
                return;
            for (int i = 0; i < buffer.frameCount; ++i)
                if (std::abs(buffer.samples[size_t(i) * buffer.channels]) > kOnsetThreshold) {
                    // A buffer's time is that of its first frame, so the frame's offset is added:
                    // frame 240 at 48000 Hz lies 5000 us later. Looking at one channel is enough,
                    // as the player writes the same value to both.
                    m_onsetUs = buffer.ptsUs + qint64(i) * 1000000 / buffer.rate;
                    return;
                }
        });
    }
    bool start() { return m_capture.start(); }
    void stop() { m_capture.stop(); }
    QString errorText() const { return m_capture.errorText(); }
    // MonotonicClock time of the first loud sample.
    std::optional<qint64> onsetUs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_onsetUs;
    }

    // The file is searched with the same threshold, so both onsets mean the same point of the
    // wave. A 440 Hz tone of amplitude 0.5 passes 0.1 less than 0.1 ms after its start.
    static constexpr float kOnsetThreshold = 0.1f;

private:
    PulseAudioCapture m_capture;
    std::mutex m_mutex;
    std::optional<qint64> m_onsetUs;
};

// Returns what the command wrote to standard output. The status is 0 only if the command ran and
// succeeded, and -1 if no pipe could be opened.
std::string run(const std::string &command, int *status)
{
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return output;
    }
    char chunk[256];
    // Reads to the end before pclose(), which waits for the command to exit. Lines longer than the
    // buffer arrive in pieces and are joined again.
    while (fgets(chunk, sizeof chunk, pipe))
        output += chunk;
    *status = pclose(pipe);
    return output;
}

// A null sink of the test's own, unloaded at the latest when this goes.
class PrivateSink
{
public:
    // The process id in the name keeps test runs on the same server apart. The suffix goes into a
    // shell command without quotes, so it has to be one plain word.
    explicit PrivateSink(const std::string &suffix)
        : m_name("stillcast_" + suffix + "_" + std::to_string(getpid()))
    {
        int status = 0;
        const std::string output
            = run("pactl load-module module-null-sink rate=48000 channels=2 norewinds=1 sink_name="
                    + m_name + " sink_properties=device.description=" + suffix,
                &status);
        // pactl prints the index of the new module, and atoi stops at the line end: "27\n" gives
        // 27. On failure the index stays -1 and loaded() is false.
        if (status == 0)
            m_module = std::atoi(output.c_str());
    }
    ~PrivateSink() { unload(); }
    bool loaded() const { return m_module >= 0; }
    // May be called more than once: the index is forgotten after the first try, whether or not it
    // worked, so the destructor does not unload a second time. With nothing loaded it returns
    // true.
    bool unload()
    {
        if (m_module < 0)
            return true;
        int status = 0;
        run("pactl unload-module " + std::to_string(m_module), &status);
        m_module = -1;
        return status == 0;
    }
    bool suspend()
    {
        int status = 0;
        run("pactl suspend-sink " + m_name + " 1", &status);
        return status == 0;
    }
    QString sinkName() const { return QString::fromStdString(m_name); }
    AudioCaptureDevice monitor(const QString &localizedName) const
    {
        // PulseAudio names the source that carries a sink's sound after the sink, with ".monitor"
        // added.
        return { sinkName() + QStringLiteral(".monitor"), localizedName, true };
    }

private:
    std::string m_name;
    int m_module = -1;
};

class QZAudioRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_sink = TestSupport::serviceVariable("STILLCAST_TEST_SINK");
        m_micFeed = TestSupport::serviceVariable("STILLCAST_TEST_MIC_FEED");
        // A fatal failure in SetUp() keeps the test body from running, so the tests can rely on
        // both names and on the folder.
        ASSERT_FALSE(m_sink.isEmpty() || m_micFeed.isEmpty())
            << "STILLCAST_TEST_SINK and STILLCAST_TEST_MIC_FEED are not set: run under "
               "scripts/test, which starts the sound server";
        ASSERT_TRUE(m_folder.isValid());
    }
    QString path(const QString &name) const { return m_folder.filePath(name); }
    // Empty if the device is not found; the tests assert on it before use.
    static std::optional<AudioCaptureDevice> systemSound()
    {
        return AudioPlugInTool::getAudioDriverCaptureDevice();
    }
    static std::optional<AudioCaptureDevice> microphone()
    {
        return AudioPlugInTool::getCaptureDeviceWithName_isInput(
            AudioPlugInTool::getCurrentAudioInputDeviceName(), true);
    }

    QString m_sink;
    QString m_micFeed;
    // Each test gets a folder of its own, deleted with its contents when the fixture goes.
    QTemporaryDir m_folder;
};

} // namespace

TEST_F(QZAudioRecorderTest, ToneOfEachDeviceBecomesStereoAacAt44100OnTheMonotonicClock)
{
    const struct
    {
        const char *name;
        bool microphone;
        double hz;
    } kCases[] = {
        // a sound-only run: delegate, level timer, the device as the input list
        { "system sound, sound-only run", false, 440 },
        // the side recorder of a screen run: the kept device, no delegate, no level timer
        { "microphone, side recorder", true, 660 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const std::optional<AudioCaptureDevice> device
            = c.microphone ? microphone() : systemSound();
        ASSERT_TRUE(device);
        // The part of the case's name before the comma names the file: "system sound.m4a" and
        // "microphone.m4a". The two runs thus never write to the same path.
        const QString file = path(
            QString::fromLatin1(c.name).section(QLatin1Char(','), 0, 0) + QStringLiteral(".m4a"));
        ReferenceCapture reference(device->uniqueID);
        // Started ahead of the recorder, so it is already listening when the tone begins.
        ASSERT_TRUE(reference.start()) << reference.errorText().toStdString();

        auto recorder = QZAudioRecorder::create();
        ASSERT_TRUE(recorder);
        auto reports = std::make_shared<Reports>();
        // The two ways to give a recorder its device. Only the sound-only run has a delegate, so
        // the checks of reports and levels further down apply to that case alone.
        if (c.microphone) {
            recorder->setAudioDevice(device);
        } else {
            recorder->setIsShowAudioLevel(true);
            recorder->setDelegate(reports);
            recorder->setInputAudioDevices(QList<AudioCaptureDevice> { *device });
        }
        const qint64 beforeStartUs = MonotonicClock::nowUs();
        ASSERT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(file)));
        const qint64 afterStartUs = MonotonicClock::nowUs();
        EXPECT_TRUE(recorder->isRecording());
        {
            // Half a second of silence comes first, so the onset falls well inside both captures
            // and the level meter has something quiet to report. The block's end waits for the
            // player.
            TonePlayer player(c.microphone ? m_micFeed : m_sink, { { 0, 0.5 }, { c.hz, 2.0 } });
            ASSERT_TRUE(player.waitUntilPlayed(2.5)) << player.error();
        }
        // The condition never holds, so this only runs the main loop for 200 ms.
        TestSupport::pumpUntil([] { return false; }, 200ms); // the tail after the tone
        EXPECT_GT(recorder->recordedFileSize(), 0);
        EXPECT_GE(recorder->recordingDuration(), 2.0);
        // Read right before the stop, since the length of the file is measured against it.
        const qint64 stopUs = MonotonicClock::nowUs();
        recorder->stopRecording();
        EXPECT_FALSE(recorder->isRecording());
        reference.stop();

        // complete when the stop returns: a side file is mixed right after
        const DecodedMedia media = decodeMedia(file);
        ASSERT_TRUE(media.opened);
        EXPECT_FALSE(media.hasVideo);
        EXPECT_EQ(media.audioCodec, QStringLiteral("aac"));
        EXPECT_EQ(media.sampleRate, 44100);
        EXPECT_EQ(media.channelCount, 2);
        const qint64 firstUs = recorder->firstSampleTimeUs();
        // The first sample must be stamped close to the start call, with half a second allowed on
        // either side.
        EXPECT_GE(firstUs, beforeStartUs - 500000);
        EXPECT_LE(firstUs, afterStartUs + 500000);
        EXPECT_NEAR(media.durationSeconds, double(stopUs - firstUs) / 1e6, 0.1)
            << "the file does not span from its first sample to the stop";
        // The duration is given in whole seconds, which is why it may differ from the decoded
        // length by up to one second in the next check.
        EXPECT_EQ(recorder->recordingDuration(), std::floor(recorder->recordingDuration()));
        EXPECT_NEAR(recorder->recordingDuration(), media.durationSeconds, 1.0);

        // the tone where it was heard: the file's time line is the clock's from its first sample
        const size_t onset = firstLoudSample(media.firstChannel, ReferenceCapture::kOnsetThreshold);
        ASSERT_LT(onset, media.firstChannel.size()) << "no tone in the file";
        const double onsetSeconds = double(onset) / media.sampleRate;
        ASSERT_TRUE(reference.onsetUs());
        // Each capture's time line is left alone while it is within 4 ms of the measured time
        // (a latency read can be a few ms off on a busy machine), so two captures of one sound
        // may place it up to twice that apart.
        EXPECT_NEAR(double(firstUs) + onsetSeconds * 1e6, double(*reference.onsetUs()), 9000);
        // The window leaves out 0.2 s at each end of the 2 s tone, so edges do not lower the
        // result.
        EXPECT_GT(toneAmplitude(media, c.hz, onsetSeconds + 0.2, onsetSeconds + 1.8), 0.4);
        // A frequency that was not played must be all but absent: 660 Hz in the first case, 990 Hz
        // in the second.
        EXPECT_LT(toneAmplitude(media, c.hz * 1.5, onsetSeconds + 0.2, onsetSeconds + 1.8), 0.03);

        if (!c.microphone) {
            // The reports come from another thread and may arrive after stopRecording() has
            // returned.
            ASSERT_TRUE(reports->waitForFinish());
            const auto all = reports->reports();
            // Has to be a fatal check, as the lines below index the reports by position.
            ASSERT_EQ(reports->kinds(),
                std::vector<Reports::Kind>({ Reports::Started2, Reports::StartReport,
                    Reports::Stopping4, Reports::Finish }));
            EXPECT_EQ(all[1].path, file);
            EXPECT_EQ(all[3].path, file);
            EXPECT_TRUE(all[3].info.isEmpty()) << "a clean finish reports no error";
            for (const auto &report : all) {
                EXPECT_EQ(report.thread, all.front().thread) << "reports from several threads";
                EXPECT_NE(report.thread, std::this_thread::get_id());
            }
            EXPECT_EQ(recorder->recordedFileSize(), QFileInfo(file).size());
            // 0.5 amplitude: -9 dB RMS, 20 * 10^(-0.45) = 7.1 while the tone played
            const std::vector<float> levels = reports->levels();
            ASSERT_FALSE(levels.empty());
            EXPECT_TRUE(reports->levelsOnMain());
            EXPECT_NEAR(*std::max_element(levels.begin(), levels.end()), 7.1, 0.5);
            // The silence before the tone must show as a level near zero.
            EXPECT_LT(*std::min_element(levels.begin(), levels.end()), 0.1) << "no silence";
            EXPECT_EQ(recorder->audioSettings(),
                (QVariantMap { { QStringLiteral("AVFormatIDKey"), 1633772320 },
                    { QStringLiteral("AVSampleRateKey"), 44100.0f },
                    { QStringLiteral("AVNumberOfChannelsKey"), 2 },
                    { QStringLiteral("AVEncoderAudioQualityKey"), qint64(96) } }));
            // The flag is cleared some time after the stop and needs the main loop, so it is
            // waited for.
            EXPECT_TRUE(TestSupport::pumpUntil([&] { return !recorder->isShowAudioLevel(); }))
                << "the level timer runs on after the stop";
        }
    }
}

TEST_F(QZAudioRecorderTest, PauseDropsWhatIsHeardAndLeavesNoGap)
{
    const auto device = systemSound();
    ASSERT_TRUE(device);
    const QString file = path(QStringLiteral("paused.m4a"));
    auto recorder = QZAudioRecorder::create();
    recorder->setInputAudioDevices(QList<AudioCaptureDevice> { *device });
    // Resuming a recorder that has not started must not leave it paused or keep it from starting.
    recorder->resumeRecording(); // nothing to resume: no effect
    EXPECT_FALSE(recorder->isPaused());
    ASSERT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(file)));
    // 440 Hz, 880 Hz while paused (with 0.2 s to spare either side), 440 Hz again
    TonePlayer player(m_sink, { { 440, 2.0 }, { 880, 3.0 }, { 440, 2.0 } });
    ASSERT_TRUE(player.waitUntilPlayed(1.8)) << player.error();
    recorder->pauseRecording();
    // The second call must change nothing; a pause that toggled would be caught by the next check.
    recorder->pauseRecording();
    EXPECT_TRUE(recorder->isPaused());
    ASSERT_TRUE(player.waitUntilPlayed(5.2)) << player.error();
    recorder->resumeRecording();
    EXPECT_FALSE(recorder->isPaused());
    // Stops while the last tone still sounds, so the last loud sample marks the end of what was
    // recorded.
    ASSERT_TRUE(player.waitUntilPlayed(6.8)) << player.error();
    recorder->stopRecording();

    const DecodedMedia media = decodeMedia(file);
    ASSERT_TRUE(media.opened);
    const std::vector<float> &sound = media.firstChannel;
    const size_t first = firstLoudSample(sound, 0.1f);
    ASSERT_LT(first, sound.size());
    size_t last = sound.size();
    // Walks back from the end to one past the last loud sample. The bound by first keeps the index
    // valid.
    while (last > first && std::abs(sound[last - 1]) <= 0.1f)
        --last;
    const double fromSeconds = double(first) / media.sampleRate;
    const double toSeconds = double(last) / media.sampleRate;
    // 1.8 s before the pause and 1.6 s after it, with nothing between
    EXPECT_NEAR(toSeconds - fromSeconds, 3.4, 0.25);
    // Steps of 10 ms, each more than four cycles of 440 Hz. A steady tone of amplitude 0.5 has an
    // RMS of about 0.35; a window that is half silent drops to about 0.25 and fails.
    for (double at = fromSeconds + 0.01; at + 0.01 < toSeconds; at += 0.01) {
        SCOPED_TRACE(at);
        ASSERT_GT(rms(sound, media.sampleRate, at, at + 0.01), 0.25) << "a gap in the sound";
    }
    // Windows of 0.2 s overlap by half, so a short burst of the paused tone cannot hide at the
    // border between two of them.
    for (double at = fromSeconds; at + 0.2 < toSeconds; at += 0.1) {
        SCOPED_TRACE(at);
        EXPECT_LT(toneAmplitude(media, 880, at, at + 0.2), 0.03) << "sound heard while paused";
    }
}

TEST_F(QZAudioRecorderTest, DeviceThatGoesAwayFinishesAPlayableFileAndSaysSo)
{
    PrivateSink sink("Vanishing");
    ASSERT_TRUE(sink.loaded());
    const QString file = path(QStringLiteral("vanished.m4a"));
    auto recorder = QZAudioRecorder::create();
    auto reports = std::make_shared<Reports>();
    recorder->setDelegate(reports);
    recorder->setInputAudioDevices(QList<AudioCaptureDevice> { sink.monitor("Vanishing") });
    ASSERT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(file)));
    {
        TonePlayer player(sink.sinkName(), { { 440, 2.5 } });
        ASSERT_TRUE(player.waitUntilPlayed(1.5)) << player.error();
        // The sink goes while a second of the tone is still to come, so the recorder loses its
        // source in the middle of a sound.
        ASSERT_TRUE(sink.unload());
    }
    // Nobody has called stopRecording(): the run has to end by itself, with the same four reports
    // as an ordinary stop.
    ASSERT_TRUE(reports->waitForFinish()) << "the run did not end when its device went away";
    EXPECT_FALSE(recorder->isRecording());
    ASSERT_EQ(reports->kinds(),
        std::vector<Reports::Kind>(
            { Reports::Started2, Reports::StartReport, Reports::Stopping4, Reports::Finish }));
    const AVRecorderErrorInfo info = reports->reports().back().info;
    const QString description = info.value(QStringLiteral("NSLocalizedDescription")).toString();
    EXPECT_TRUE(description.contains(QStringLiteral("went away"))) << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral("Vanishing"))) << description.toStdString();
    EXPECT_FALSE(info.value(QStringLiteral("NSLocalizedFailureReason")).toString().isEmpty());
    EXPECT_EQ(info.value(QStringLiteral("NSFilePath")).toString(), file);

    const DecodedMedia media = decodeMedia(file);
    ASSERT_TRUE(media.opened) << "the file written so far is not playable";
    EXPECT_EQ(media.sampleRate, 44100);
    EXPECT_EQ(media.channelCount, 2);
    const size_t onset = firstLoudSample(media.firstChannel, 0.1f);
    ASSERT_LT(onset, media.firstChannel.size());
    const double onsetSeconds = double(onset) / media.sampleRate;
    // About 1.5 s had been played when the sink went. Asking for 1.2 s leaves room for the
    // player's estimate and for sound not yet delivered.
    EXPECT_GT(media.durationSeconds, onsetSeconds + 1.2);
    EXPECT_GT(toneAmplitude(media, 440, onsetSeconds + 0.1, onsetSeconds + 1.2), 0.4);

    // the owner's stop afterwards adds nothing
    recorder->stopRecording();
    // Gives a stray report time to arrive before the count is checked.
    TestSupport::pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(reports->reports().size(), 4u);
}

TEST_F(QZAudioRecorderTest, StopBeforeAnySoundLeavesNoFile)
{
    PrivateSink sink("Silent");
    ASSERT_TRUE(sink.loaded());
    ASSERT_TRUE(sink.suspend()); // its monitor sends nothing while suspended
    const QString file = path(QStringLiteral("nothing.m4a"));
    auto recorder = QZAudioRecorder::create();
    auto reports = std::make_shared<Reports>();
    recorder->setDelegate(reports);
    recorder->setInputAudioDevices(QList<AudioCaptureDevice> { sink.monitor("Silent") });
    ASSERT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(file)));
    recorder->stopRecording();
    ASSERT_TRUE(reports->waitForFinish());
    // The start call succeeded, yet neither of the two start reports may appear, because no sound
    // ever came in. The finish report still names the path, although no file exists there.
    ASSERT_EQ(
        reports->kinds(), std::vector<Reports::Kind>({ Reports::Stopping4, Reports::Finish }));
    const auto finish = reports->reports().back();
    EXPECT_EQ(finish.path, file);
    EXPECT_TRUE(finish.info.value(QStringLiteral("NSLocalizedDescription"))
                    .toString()
                    .contains(QStringLiteral("No sound")));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(recorder->recordedFileSize(), 0);
    EXPECT_EQ(recorder->recordingDuration(), 0);
    EXPECT_EQ(recorder->firstSampleTimeUs(), 0);
}

TEST_F(QZAudioRecorderTest, EveryInputIsMixedIntoTheOneFile)
{
    const auto system = systemSound();
    const auto mic = microphone();
    ASSERT_TRUE(system && mic);
    auto recorder = QZAudioRecorder::create();
    // Two calls with one device each: the second must add to the first, and the order of adding is
    // kept.
    recorder->setInputAudioDevices(QList<AudioCaptureDevice> { *system });
    recorder->setInputAudioDevices(QList<AudioCaptureDevice> { *mic });
    ASSERT_EQ(recorder->inputAudioDevices(), (QList<AudioCaptureDevice> { *system, *mic }));
    const QString file = path(QStringLiteral("both.m4a"));
    ASSERT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(file)));
    {
        // 0.4 each, so that the sum stays within full scale
        TonePlayer speakers(m_sink, { { 440, 2.0 } }, 0.4f);
        // Each player has its own thread, so the two tones sound at the same time but do not begin
        // at exactly the same moment.
        TonePlayer microphoneFeed(m_micFeed, { { 660, 2.0 } }, 0.4f);
        ASSERT_TRUE(speakers.waitUntilPlayed(2.0)) << speakers.error();
        ASSERT_TRUE(microphoneFeed.waitUntilPlayed(2.0)) << microphoneFeed.error();
    }
    recorder->stopRecording();
    const DecodedMedia media = decodeMedia(file);
    ASSERT_TRUE(media.opened);
    const size_t onset = firstLoudSample(media.firstChannel, 0.1f);
    ASSERT_LT(onset, media.firstChannel.size());
    // Skips 0.3 s after the first loud sample, so that the later of the two tones has surely
    // begun. The window then ends 1.5 s into tones that last 2 s.
    const double from = double(onset) / media.sampleRate + 0.3;
    EXPECT_GT(toneAmplitude(media, 440, from, from + 1.2), 0.3);
    EXPECT_GT(toneAmplitude(media, 660, from, from + 1.2), 0.3);
}

TEST_F(QZAudioRecorderTest, BitRateSetLaterJoinsTheSettingsAndAFileThereIsReplaced)
{
    const auto device = systemSound();
    ASSERT_TRUE(device);
    const QString file = path(QStringLiteral("again.m4a"));
    {
        // Content that is no media file: if it were kept, decoding would fail at the end. The
        // block closes it before the recorder uses the path.
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an old file in the way");
    }
    auto recorder = QZAudioRecorder::create();
    recorder->setInputAudioDevices(QList<AudioCaptureDevice> { *device });
    ASSERT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(file)));
    EXPECT_FALSE(recorder->startRecording_error(QUrl::fromLocalFile(file)))
        << "a second start while a run is on";
    // Ends a run in which no tone was played. The same recorder and path then serve for a second
    // run, which has to work after such a stop.
    recorder->stopRecording();

    recorder->setAudioBitRate(64000);
    ASSERT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(file)));
    {
        TonePlayer player(m_sink, { { 440, 1.5 } });
        ASSERT_TRUE(player.waitUntilPlayed(1.5)) << player.error();
    }
    recorder->stopRecording();
    const QVariantMap settings = recorder->audioSettings();
    EXPECT_EQ(settings.value(QStringLiteral("AVEncoderBitRateKey")), QVariant(qint32(64000)));
    // The bit rate must join the settings without pushing out what the first start put there.
    EXPECT_EQ(settings.value(QStringLiteral("AVEncoderAudioQualityKey")), QVariant(qint64(96)))
        << "the key of the first start is gone";
    const DecodedMedia media = decodeMedia(file);
    ASSERT_TRUE(media.opened) << "the old file was not replaced";
    EXPECT_GT(toneAmplitude(media, 440, 0.3, 1.2), 0.4);
    // the encoder keeps near the rate asked for (128 kbit/s without one)
    EXPECT_NEAR(double(media.audioBitRate), 64000, 20000);
}

TEST_F(QZAudioRecorderTest, DeviceCallsFollowTheirRules)
{
    const AudioCaptureDevice a { QStringLiteral("source_a"), QStringLiteral("Desk Mic"), false };
    // Another source under the same shown name, to prove that the name decides whether the kept
    // device changes.
    const AudioCaptureDevice sameName { QStringLiteral("source_a2"), QStringLiteral("Desk Mic"),
        false };
    const AudioCaptureDevice b { QStringLiteral("source_b"), QStringLiteral("Headset"), false };
    const AudioCaptureDevice c { QStringLiteral("source_c"), QStringLiteral("Line In"), false };
    auto recorder = QZAudioRecorder::create();
    // No inputs is reported as nullopt, not as an empty list.
    EXPECT_EQ(recorder->inputAudioDevices(), std::nullopt);
    EXPECT_FALSE(recorder->startRecording_error(QUrl::fromLocalFile(path("none.m4a"))))
        << "a start without any input";

    recorder->setAudioDevice(a);
    recorder->setAudioDevice(sameName); // same localized name: nothing changes
    EXPECT_EQ(recorder->currentAudioDevice(), a);
    recorder->setAudioDevice(b);
    EXPECT_EQ(recorder->currentAudioDevice(), b);
    recorder->setAudioDevice(std::nullopt);
    EXPECT_EQ(recorder->currentAudioDevice(), std::nullopt);
    EXPECT_EQ(recorder->inputAudioDevices(), std::nullopt);

    // Neither an empty list nor nullopt adds anything, so the recorder still has no input.
    recorder->setInputAudioDevices(QList<AudioCaptureDevice> {});
    recorder->setInputAudioDevices(std::nullopt);
    EXPECT_EQ(recorder->inputAudioDevices(), std::nullopt);
    recorder->setInputAudioDevices(QList<AudioCaptureDevice> { a });
    recorder->setAudioDevice(c);
    // The listed devices come first and the kept one after them.
    EXPECT_EQ(recorder->inputAudioDevices(), (QList<AudioCaptureDevice> { a, c }));
    // the list adds beside what it holds and drops the kept one
    recorder->setInputAudioDevices(QList<AudioCaptureDevice> { b, a });
    EXPECT_EQ(recorder->currentAudioDevice(), std::nullopt);
    EXPECT_EQ(recorder->inputAudioDevices(), (QList<AudioCaptureDevice> { a, b }));
}
