// A sound card whose clock runs fast or slow: screen recordings of the test display whose sound
// comes from a source fed by the test at a rate a little off its nominal one, with a beep at
// known moments of the monotonic clock. Decoded back, every beep is where its moment falls on the
// file's time line, also after a pause and in the second of two split parts.
#include "capture/QZScreenRecorder.h"
#include "platform/MonotonicClock.h"
#include "platform/X11Screens.h"
#include "tests/capture/DecodedMedia.h"
#include "tests/capture/RecorderReports.h"
#include "tests/support/LogCapture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr int kNominalRate = 48000;
constexpr int kChunkFrames = 240; // 5 ms a write, as a card hands on a period
constexpr double kBeepSeconds = 0.05;
constexpr float kBeepAmplitude = 0.5f;
// Where a beep may land against its moment once the recorder has measured the source's clock:
// the pipe and the server's reads put the sound a few ms late, and the estimate wanders by a few
// ms more. The recorder draws its rate line through when the server says the sound was heard,
// and the pipe source's own latency report swings by 10-20 ms over a few seconds (more on a
// busy machine), so the first rates it takes, from 5 s on, can be 40 % off. The line is sure of
// the rate after 2 s of settling and 10 s of points; until then (12 s of a run's first part) a
// beep may be off by up to what a clock this far off drifts by then.
constexpr double kToleranceSeconds = 0.015;
constexpr double kMeasuredAfterSeconds = 12;
constexpr double kEarlyToleranceSeconds = 0.03;

std::string environment(const char *name, std::string *failure)
{
    const char *value = std::getenv(name);
    if ((!value || !*value) && failure->empty())
        *failure = std::string(name)
            + " is not set: run under scripts/test, which starts Xvfb and PulseAudio";
    return value ? value : "";
}

std::string run(const std::string &command, int *status)
{
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return output;
    }
    char chunk[256];
    while (fgets(chunk, sizeof chunk, pipe))
        output += chunk;
    *status = pclose(pipe);
    return output;
}

void sleepUntilUs(qint64 us)
{
    const timespec due { time_t(us / 1000000), long(us % 1000000) * 1000 };
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) { }
}

// A source of the sound server fed through a pipe by a thread of the test, which writes
// `nominal × (1 + rateError)` frames a second of the monotonic clock: to the recorder it is a
// card of `nominal` Hz whose clock is off by rateError. Beeps start at the given moments.
class SkewedSource
{
public:
    SkewedSource(
        const std::string &folder, double rateError, std::vector<qint64> beepsUs, qint64 startUs)
        : m_fifo(folder + "/skewed.fifo")
        , m_rate(kNominalRate * (1 + rateError))
        , m_beepsUs(std::move(beepsUs))
        , m_startUs(startUs)
    {
        // a name of its own: the recorder remembers a source's measured rate for its next run
        static int count = 0;
        m_name = "stillcast_skewed_" + std::to_string(getpid()) + "_" + std::to_string(++count);
        int status = 0;
        const std::string out
            = run("pactl load-module module-pipe-source source_name=" + m_name + " file=" + m_fifo
                    + " format=float32le rate=" + std::to_string(kNominalRate) + " channels=1 2>&1",
                &status);
        if (status != 0) {
            m_failure = "the pipe source did not load: " + out;
            return;
        }
        m_module = std::atoi(out.c_str());
        m_fd = open(m_fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (m_fd < 0 || fcntl(m_fd, F_SETFL, O_NONBLOCK) != 0) {
            m_failure = "the pipe source's fifo does not open";
            return;
        }
        m_thread = std::thread([this] { feed(); });
    }
    ~SkewedSource()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
        if (m_module >= 0) {
            int status = 0;
            run("pactl unload-module " + std::to_string(m_module), &status);
        }
    }

    QString name() const { return QString::fromStdString(m_name); }
    const std::string &failure() const { return m_failure; }

private:
    void feed()
    {
        std::vector<float> chunk(kChunkFrames);
        std::vector<qint64> beepFrames;
        for (const qint64 us : m_beepsUs)
            beepFrames.push_back(std::llround(double(us - m_startUs) * m_rate / 1e6));
        const qint64 beepFrames_ = qint64(kBeepSeconds * kNominalRate);
        for (qint64 written = 0; !m_stop; written += kChunkFrames) {
            for (int i = 0; i < kChunkFrames; ++i) {
                const qint64 frame = written + i;
                float value = 0;
                for (const qint64 beep : beepFrames) {
                    if (frame >= beep && frame < beep + beepFrames_)
                        value = kBeepAmplitude
                            * float(std::sin(2 * std::numbers::pi * 1000.0 * double(frame - beep)
                                / kNominalRate));
                }
                chunk[size_t(i)] = value;
            }
            // a chunk leaves once its last frame is due, as a card's period does
            sleepUntilUs(m_startUs + qint64(double(written + kChunkFrames) * 1e6 / m_rate));
            const char *bytes = reinterpret_cast<const char *>(chunk.data());
            size_t left = chunk.size() * sizeof(float);
            while (left > 0 && !m_stop) {
                const ssize_t done = write(m_fd, bytes, left);
                if (done < 0 && (errno == EINTR || errno == EAGAIN)) {
                    // a full pipe (the server stopped reading once the recorder went) must not
                    // keep the test's end waiting for this thread
                    pollfd writable { m_fd, POLLOUT, 0 };
                    poll(&writable, 1, 20);
                    continue;
                }
                if (done <= 0)
                    return;
                bytes += done;
                left -= size_t(done);
            }
        }
    }

    std::string m_fifo;
    std::string m_name;
    const double m_rate;
    const std::vector<qint64> m_beepsUs;
    const qint64 m_startUs;
    int m_module = -1;
    int m_fd = -1;
    std::string m_failure;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// When the first sample past half the beep's amplitude comes, within a third of a second of
// `nearSeconds` on the file's time line.
std::optional<double> beepOnset(const DecodedMedia &media, double nearSeconds)
{
    const auto index = [&](double seconds) {
        return size_t(std::clamp<double>((seconds - media.audioStartSeconds) * media.sampleRate,
            0.0, double(media.firstChannel.size())));
    };
    for (size_t i = index(nearSeconds - 0.33); i < index(nearSeconds + 0.33); ++i) {
        if (std::abs(media.firstChannel[i]) > kBeepAmplitude / 2)
            return media.audioStartSeconds + double(i) / media.sampleRate;
    }
    return std::nullopt;
}

struct Case
{
    const char *name;
    double rateError; // how far the source's clock is off
    bool pause; // a pause of 1.2 s in the middle
    bool split; // a second part from the middle on, which starts at the first part's rate
};

class SoundClockE2ETest : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        av_log_set_level(AV_LOG_WARNING);
        m_folder.setAutoRemove(!qEnvironmentVariableIsSet("STILLCAST_KEEP_TEST_FILES"));
        environment("DISPLAY", &m_failure);
        environment("PULSE_SERVER", &m_failure);
        if (!m_failure.empty())
            return;
        m_screens = X11Screens().read();
        if (!m_screens.mainScreen)
            m_failure = "no screen on the X display";
    }

    std::shared_ptr<QZScreenRecorder> makeRecorder(const QString &source)
    {
        auto recorder = std::make_shared<QZScreenRecorder>();
        recorder->setRecordRect(
            ScreenGeometry(m_screens.mainScreen->pixels, m_screens.mainScreen->scaleFactor)
                .fromX11(QRectF(0, 0, 160, 120)));
        recorder->setOutputFrameRate(30);
        recorder->setCapturesCursor(false);
        recorder->setRecordScreenFrame(m_screens.mainScreen->frame);
        recorder->setScreenDisplayId(0);
        recorder->setScaleFactor(m_screens.mainScreen->scaleFactor);
        recorder->setIsShowAudioLevel(false);
        recorder->setDelegate(m_reports);
        recorder->setOutputVideoQuality(QStringLiteral("AVCaptureSessionPresetHigh"));
        recorder->setInputAudioDevices(
            QList<AudioCaptureDevice> { AudioCaptureDevice { source, source, false } });
        return recorder;
    }

    std::string m_failure;
    X11ScreenList m_screens;
    QTemporaryDir m_folder;
    std::shared_ptr<RecorderReports> m_reports = std::make_shared<RecorderReports>();
};

// One recorded part: its file, its zero on the monotonic clock, and its pauses.
struct Part
{
    QString path;
    qint64 zeroUs = 0;
    qint64 fromUs = 0, toUs = 0; // when it recorded
    qint64 pauseFromUs = 0, pauseToUs = 0; // 0, 0: no pause
};

} // namespace

TEST_P(SoundClockE2ETest, BeepsStayAtTheirMomentsOnThePicturesClock)
{
    ASSERT_TRUE(m_failure.empty()) << m_failure;
    const Case &c = GetParam();
    // a beep every 0.7 s from 1 s on, for 16 s: a clock 0.3 % off drifts by 48 ms in that time
    const qint64 startUs = MonotonicClock::nowUs();
    std::vector<qint64> beepsUs;
    for (qint64 us = 1000000; us < 17000000; us += 700000)
        beepsUs.push_back(startUs + us);
    SkewedSource source(m_folder.path().toStdString(), c.rateError, beepsUs, startUs);
    ASSERT_TRUE(source.failure().empty()) << source.failure();
    // when the recorder took a measured rate for the source, and which: said when a beep fails
    LogCapture log;

    std::vector<Part> parts;
    const auto startPart = [&](const QString &name) {
        m_reports = std::make_shared<RecorderReports>(); // each part reports on its own
        auto recorder = makeRecorder(source.name());
        Part part;
        part.path = m_folder.filePath(name);
        part.fromUs = MonotonicClock::nowUs();
        EXPECT_TRUE(recorder->startRecording_error(QUrl::fromLocalFile(part.path)));
        EXPECT_TRUE(m_reports->waitForStatus(AVRecorderStatusStarted)) << m_reports->sequence();
        parts.push_back(part);
        return recorder;
    };
    const auto endPart = [&](QZScreenRecorder &recorder) {
        parts.back().toUs = MonotonicClock::nowUs();
        parts.back().zeroUs = recorder.firstSampleTimeUs();
        recorder.stopRecording();
        EXPECT_TRUE(m_reports->waitForFinish()) << m_reports->sequence();
    };

    auto recorder = startPart(QStringLiteral("part1.mp4"));
    if (c.pause) {
        sleepUntilUs(startUs + 8200000);
        parts.back().pauseFromUs = MonotonicClock::nowUs();
        recorder->pauseRecording();
        sleepUntilUs(startUs + 9400000);
        recorder->resumeRecording();
        parts.back().pauseToUs = MonotonicClock::nowUs();
    }
    if (c.split) {
        sleepUntilUs(startUs + 9000000);
        endPart(*recorder);
        recorder = startPart(QStringLiteral("part2.mp4"));
    }
    sleepUntilUs(startUs + 17200000);
    endPart(*recorder);

    std::string rates = "rates taken at (s): ";
    for (const auto &[us, line] :
        log.timedLinesContaining(source.name() + QStringLiteral("\" is timed at")))
        rates += std::to_string(std::lround(double(us - startUs) / 1e4) / 100.0).substr(0, 5) + " ("
            + line.section(QLatin1Char(':'), -1).trimmed().toStdString() + ") ";
    std::printf("%s\n", rates.c_str());
    int checked = 0;
    for (const Part &part : parts) {
        SCOPED_TRACE(part.path.toStdString());
        const DecodedMedia media = decodeMedia(part.path);
        ASSERT_TRUE(media.opened);
        ASSERT_TRUE(media.hasAudio);
        ASSERT_GT(media.frames.size(), 30u);
        ASSERT_GT(part.zeroUs, 0);
        // picture and sound start together
        EXPECT_NEAR(media.audioStartSeconds, media.videoStartSeconds, 0.05);
        std::vector<double> errors;
        std::vector<bool> measured;
        for (const qint64 beepUs : beepsUs) {
            // whole beeps inside the part and outside its pause only
            const qint64 margin = 300000;
            if (beepUs < std::max(part.fromUs, part.zeroUs) + margin || beepUs > part.toUs - margin)
                continue;
            qint64 pausedUs = 0;
            if (part.pauseToUs) {
                if (beepUs > part.pauseFromUs - margin && beepUs < part.pauseToUs + margin)
                    continue;
                if (beepUs > part.pauseToUs)
                    pausedUs = part.pauseToUs - part.pauseFromUs;
            }
            const double expected = double(beepUs - part.zeroUs - pausedUs) / 1e6;
            const std::optional<double> heard = beepOnset(media, expected);
            ASSERT_TRUE(heard) << "no beep near " << expected << " s";
            errors.push_back(*heard - expected);
            measured.push_back(&part != &parts.front()
                || beepUs - part.fromUs > qint64(kMeasuredAfterSeconds * 1e6));
            ++checked;
        }
        ASSERT_GE(errors.size(), 4u);
        std::string all;
        for (const double error : errors)
            all += std::to_string(std::lround(error * 1e4) / 10.0).substr(0, 5) + " ";
        std::printf("%s: beeps off by (ms) %s\n", part.path.toStdString().c_str(), all.c_str());
        for (size_t i = 0; i < errors.size(); ++i)
            EXPECT_NEAR(errors[i], 0, measured[i] ? kToleranceSeconds : kEarlyToleranceSeconds)
                << "beep " << i << " of the part; every beep's ms off: " << all << "; " << rates;
    }
    EXPECT_GE(checked, 16);
}

INSTANTIATE_TEST_SUITE_P(Clocks, SoundClockE2ETest,
    ::testing::Values(Case { "Fast", 0.003, false, false }, Case { "Slow", -0.003, false, false },
        Case { "FastWithAPause", 0.003, true, false },
        Case { "SlowInSplitParts", -0.003, false, true }),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });
