/*
 * Checks sound capture at two levels: the timestamp arithmetic against a simulated source clock,
 * and the capture itself against running PulseAudio servers. In the live tests a Recorder is
 * attached before start; the capture's callbacks fill it under a mutex and wake the test, which
 * waits for a number of buffers or for an error and then works on copies. playTone supplies a
 * known sound, pactl adds and removes a sink, and PrivatePulseServer is a server that can be
 * killed without touching the shared one. Waits for something expected end as soon as it comes;
 * checks that nothing more comes sit out kQuietPeriod.
 */
#include "platform/PulseAudioCapture.h"
#include "platform/MonotonicClock.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A loaded machine may need a while to start a stream or a server; a healthy one milliseconds.
constexpr auto kTimeout = std::chrono::seconds(10);
// Time for a callback that should not come to show itself: ten buffers' worth.
constexpr auto kQuietPeriod = std::chrono::milliseconds(200);

constexpr double kToneHz = 440.0;
constexpr float kToneAmplitude = 0.5f;

// Keeps the first failure and leaves it alone on later calls, so a test can ask for several
// variables and check once. A variable that is unset or empty gives an empty string.
std::string environment(const char *name, std::string *failure)
{
    const char *value = std::getenv(name);
    if ((!value || !*value) && failure->empty())
        *failure = std::string(name)
            + " is not set: run under scripts/test, which starts PulseAudio and sets it";
    return value ? value : "";
}

// What the callbacks saw, kept for the test's thread.
class Recorder
{
public:
    struct Buffer
    {
        qint64 ptsUs;
        int frames;
        int rate;
        int channels;
        qint64 calledUs; // MonotonicClock at the callback
        qint64 latencyUs; // the capture's latency at the callback
    };

    void attach(PulseAudioCapture &capture)
    {
        capture.setBufferCallback([this, &capture](const PulseAudioBuffer &buffer) {
            // Read before the lock is taken, so that waiting for the test's thread does not make
            // the callback look later than it was.
            const qint64 nowUs = MonotonicClock::nowUs();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_buffers.push_back({ buffer.ptsUs, buffer.frameCount, buffer.rate, buffer.channels,
                nowUs, capture.latencyUs() });
            // Samples are interleaved, so the first channel of frame 3 in a stereo buffer is at
            // index 6. For a mono buffer this copies the whole of it.
            for (int frame = 0; frame < buffer.frameCount; ++frame)
                m_left.push_back(buffer.samples[size_t(frame) * buffer.channels]);
            m_changed.notify_all();
        });
        capture.setErrorCallback([this](const QString &message) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_errors.push_back(message.toStdString());
            m_changed.notify_all();
        });
    }

    // The condition is tested under the lock before any sleep, so buffers that came before the
    // call count too. False means that the timeout passed first.
    bool waitForBuffers(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kTimeout, [&] { return m_buffers.size() >= count; });
    }
    bool waitForError()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kTimeout, [&] { return !m_errors.empty(); });
    }
    // Returns a copy, so the test can walk through it while callbacks go on adding to the
    // original.
    std::vector<Buffer> buffers()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_buffers;
    }
    std::vector<float> left()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_left;
    }
    std::vector<std::string> errors()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Buffer> m_buffers;
    std::vector<float> m_left;
    std::vector<std::string> m_errors;
};

// Every buffer's time follows from the one before and its frame count, to a fraction of a ms
// (the anchor's slew moves a 20 ms buffer by at most 0.1 ms).
void expectContinuousTimestamps(const std::vector<Recorder::Buffer> &buffers)
{
    int backwards = 0, badGaps = 0;
    double worstUs = 0;
    for (size_t i = 1; i < buffers.size(); ++i) {
        const qint64 gapUs = buffers[i].ptsUs - buffers[i - 1].ptsUs;
        // A buffer's length sets the distance to the next one: 960 frames at 48000 Hz make 20000
        // us. The buffer's own rate is used, so the check holds for converted streams as well.
        const double lengthUs = buffers[i - 1].frames * 1e6 / buffers[i - 1].rate;
        backwards += gapUs <= 0;
        const double offUs = std::abs(double(gapUs) - lengthUs);
        worstUs = std::max(worstUs, offUs);
        // A gap of 20300 us after a 20000 us buffer is 300 off and counts as bad; one of 20100 us,
        // the most the slew may cause, passes.
        badGaps += offUs > 250;
    }
    // The loop counts and the verdict comes here, so a broken stream gives two messages rather
    // than one a buffer. Fewer than two buffers have no gap and pass, so callers make sure that
    // enough arrived.
    EXPECT_EQ(backwards, 0) << "timestamps that do not increase";
    EXPECT_EQ(badGaps, 0) << "gaps that do not match the frame counts; the worst is off by "
                          << worstUs << " us";
}

struct PaSimpleDeleter
{
    void operator()(pa_simple *stream) const { pa_simple_free(stream); }
};
using PaSimplePtr = std::unique_ptr<pa_simple, PaSimpleDeleter>;

// Plays a tone into a sink and returns once the sink has played it; an error text on failure.
std::string playTone(const std::string &sink, int rate, double seconds)
{
    constexpr int kChannels = 2;
    const pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, uint32_t(rate), kChannels };
    const int frames = int(rate * seconds);
    std::vector<float> tone(size_t(frames) * kChannels);
    for (int frame = 0; frame < frames; ++frame) {
        const float value
            = kToneAmplitude * float(std::sin(2.0 * std::numbers::pi * kToneHz * frame / rate));
        // The same value goes to left and right, so a recording of the left channel is enough to
        // find the tone.
        tone[size_t(frame) * kChannels] = tone[size_t(frame) * kChannels + 1] = value;
    }
    int error = 0;
    // With no server named, the library picks its default, which PULSE_SERVER sets in these tests.
    PaSimplePtr stream(pa_simple_new(nullptr, "Stillcast tests", PA_STREAM_PLAYBACK, sink.c_str(),
        "tone", &spec, nullptr, nullptr, &error));
    if (!stream)
        return std::string("cannot play into ") + sink + ": " + pa_strerror(error);
    // A write returns once the data is handed over, not once it is heard; the drain waits for the
    // playing. After a failed write the drain is skipped, so `error` still tells of the write.
    if (pa_simple_write(stream.get(), tone.data(), tone.size() * sizeof(float), &error) < 0
        || pa_simple_drain(stream.get(), &error) < 0)
        return std::string("playing the tone failed: ") + pa_strerror(error);
    return {};
}

// Runs a command and gives its output; the exit status goes to *status.
std::string run(const std::string &command, int *status)
{
    // The status is what pclose gives, a wait status and not a bare exit code: 0 is success, while
    // exit code 1 usually shows as 256. Callers therefore compare with 0 and nothing else.
    // Standard error is not collected unless the command redirects it.
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return output;
    }
    // fgets stops at a newline or after 255 characters; a longer line comes in pieces that are
    // joined again here.
    char chunk[256];
    while (fgets(chunk, sizeof chunk, pipe))
        output += chunk;
    *status = pclose(pipe);
    return output;
}

// A PulseAudio server of this test's own, which the test may kill.
class PrivatePulseServer
{
public:
    // Starts the server and returns once it answers. A constructor cannot return an error, so a
    // failure is left as text in failure(), which the test checks before it uses the address.
    PrivatePulseServer()
    {
        // An array and not a pointer to the literal, since mkdtemp writes the final name over the
        // X's.
        char folderTemplate[] = "/tmp/stillcast-pulse-XXXXXX";
        if (!mkdtemp(folderTemplate)) {
            m_failure = "mkdtemp failed";
            return;
        }
        m_folder = folderTemplate;
        const std::string socket = m_folder + "/native";
        // The stream is a temporary that closes at the end of this statement, so the script is
        // complete on disk before the fork.
        std::ofstream(m_folder + "/server.pa")
            << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket << "\n"
            << "load-module module-null-sink sink_name=private_sink rate=48000 channels=2\n";
        m_address = "unix:" + socket;
        m_pid = fork();
        if (m_pid == 0) {
            // The server's input, output and log go to /dev/null, to keep them out of the test's
            // output.
            const int devNull = open("/dev/null", O_RDWR);
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
            // Settings, state and runtime files are looked up under these folders; pointing them
            // at the new one keeps this server apart from the user's and from the main test
            // server.
            setenv("HOME", m_folder.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
            setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
            // Off the test's session bus, where the main server holds PulseAudio's name, and
            // off X, through which D-Bus would start a bus of its own.
            setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_folder + "/no-bus").c_str(), 1);
            unsetenv("DISPLAY");
            unsetenv("PULSE_SERVER");
            const std::string script = m_folder + "/server.pa";
            // -n leaves out the default startup script, so only the two modules written above are
            // loaded. The server stays in the foreground, which makes m_pid the server itself and
            // not a parent that has already left. An idle time of -1 keeps it up while no client
            // is connected.
            execlp("pulseaudio", "pulseaudio", "-n", "-F", script.c_str(), "--daemonize=no",
                "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
                "--log-target=stderr", static_cast<char *>(nullptr));
            // Reached only when the exec failed. _exit skips the exit handlers and buffers copied
            // from the test process, which a plain exit would run a second time. The parent
            // notices through the missing answer in the loop below.
            _exit(127);
        }
        if (m_pid < 0) {
            m_failure = "fork failed";
            return;
        }
        const auto deadline = Clock::now() + kTimeout;
        int status = 0;
        while (Clock::now() < deadline) {
            // The variable is set for this one command, so the test's own environment keeps
            // pointing at the main server. An exit status of 0 means that the socket exists and
            // the server behind it answers.
            run("PULSE_SERVER=" + m_address + " pactl info >/dev/null 2>&1", &status);
            if (status == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m_failure = "the private PulseAudio server did not answer within the timeout";
    }
    ~PrivatePulseServer()
    {
        // The server goes first, so that it cannot write into the folder while that is being
        // removed.
        kill();
        // Empty when mkdtemp failed, and then there is nothing to remove.
        if (!m_folder.empty()) {
            int status = 0;
            run("rm -rf '" + m_folder + "'", &status);
        }
    }
    void kill()
    {
        // The guard matters beyond a second call: kill with a pid of -1 would signal every process
        // the user may signal. After a failed fork m_pid is -1 as well.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            // Waiting reaps the child, so the server is gone and not merely told to go when this
            // returns.
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    const std::string &address() const { return m_address; }
    const std::string &failure() const { return m_failure; }

private:
    pid_t m_pid = -1;
    std::string m_folder;
    std::string m_address;
    std::string m_failure;
};

} // namespace

// Needs no server: each row simulates a source clock, feeds the timeline what a capture would see,
// and compares the stamps with the true times, which are known here.
TEST(PulseAudioTimeline, FollowsTheSourceClockWithoutBreakingTheGaps)
{
    // Buffers of 20 ms at 48 kHz from a source whose clock may run fast or slow, read a few ms
    // after they were recorded, with a latency measured to within `jitterUs`.
    constexpr int kRate = 48000;
    constexpr int kFrames = 960;
    // 960 frames at 48000 Hz are 20000 us.
    constexpr double kLengthUs = kFrames * 1e6 / kRate;
    const struct
    {
        const char *name;
        double ppm; // how fast the source's clock runs against the monotonic one
        double jitterUs;
        double delayUs; // from the end of a buffer to its reading, give or take a ms
        double seconds;
        int unknownLatencyBuffers; // at the start, before the first timing update
        int lostAtBuffer; // -1: nothing lost
        int lostFrames;
        int minCorrections, maxCorrections;
    } kCases[] = {
        { "exact clock, noisy latency", 0, 1500, 3000, 600, 0, -1, 0, 0, 0 },
        { "source 80 ppm fast for an hour", 80, 500, 3000, 3600, 0, -1, 0, 1, 100 },
        { "source 80 ppm slow for an hour", -80, 500, 3000, 3600, 0, -1, 0, 1, 100 },
        { "latency unknown for the first buffers", 0, 500, 12000, 60, 5, -1, 0, 1, 1 },
        { "a fifth of a second lost in the server", 0, 500, 3000, 60, 0, 1500, kRate / 5, 1, 1 },
        { "a poor card, 0.3 % fast", 3000, 1500, 3000, 300, 0, -1, 0, 1, 40 },
        { "a poor card, 0.3 % slow, sound lost", -3000, 1500, 3000, 300, 0, 6000, kRate / 5, 2,
            40 },
    };
    for (const auto &row : kCases) {
        SCOPED_TRACE(row.name);
        PulseAudioTimeline timeline(kRate);
        // A fixed seed, set anew for each row, so a failing row fails the same way on the next
        // run.
        uint32_t random = 12345;
        const auto uniform = [&random](double range) { // in [-range, range]
            // Unsigned arithmetic wraps at 32 bits by definition, and the generator relies on it.
            // The upper 24 bits become a fraction from 0 to just under 1, then -1 to just under 1:
            // 2^23 gives 0.5 and so 0.
            random = random * 1664525u + 1013904223u;
            return (double(random >> 8) / double(1u << 24) * 2.0 - 1.0) * range;
        };
        const double startUs = 1e9;
        // A source 80 ppm fast runs at 0.04800384 frames per us, so its 960 frames really last
        // about 19998.4 us and not 20000. Over an hour that adds up to 288 ms, which the timeline
        // has to follow.
        const double framesPerUs = kRate * (1.0 + row.ppm * 1e-6) / 1e6;
        qint64 sourceFrames = 0;
        qint64 previousPts = -1;
        double worstGapUs = 0, worstErrorUs = 0;
        int backwards = 0;
        const int buffers = int(row.seconds * 1e6 / kLengthUs);
        for (int i = 0; i < buffers; ++i) {
            // The source moves on with no call to stamp: 9600 frames, or 200 ms, are missing. The
            // timeline is not told and can learn of it only from the latency.
            if (i == row.lostAtBuffer)
                sourceFrames += row.lostFrames;
            const double heardUs = startUs + sourceFrames / framesPerUs; // the first sample
            // With a delay of 3000 us the first buffer is heard at 1000000000 and read at
            // 1000023000, give or take 1000.
            const double readUs = heardUs + kLengthUs + row.delayUs + uniform(1000);
            std::optional<qint64> latencyUs;
            // The true latency in that example is about 23000 us, and the timeline gets it with
            // the row's jitter added. A row with 5 unknown buffers passes no value for its first
            // 100 ms.
            if (i >= row.unknownLatencyBuffers)
                latencyUs = qint64(readUs - heardUs + uniform(row.jitterUs));
            const qint64 pts = timeline.stamp(kFrames, qint64(readUs), latencyUs);
            // Counted after the stamp, since heardUs is the time of a buffer's first sample.
            sourceFrames += kFrames;
            // The first buffer has none before it to be compared with; -1 marks that.
            if (previousPts >= 0) {
                backwards += pts <= previousPts;
                // The gap across the loss is meant to be long and is left out here, though it must
                // still go forwards.
                if (i != row.lostAtBuffer)
                    worstGapUs = std::max(worstGapUs, std::abs(pts - previousPts - kLengthUs));
            }
            previousPts = pts;
            // Judged once the start and any jump have had two seconds to settle; a card far off
            // needs its rate measured first, after the stream's first seconds.
            const bool settled = i * kLengthUs > (std::abs(row.ppm) > 1000 ? 6e6 : 2e6)
                && (row.lostAtBuffer < 0 || i < row.lostAtBuffer
                    || (i - row.lostAtBuffer) * kLengthUs > 2e6);
            // At 20 ms a buffer, judging starts at buffer 101, or at 301 for the rows 3000 ppm
            // off. With a loss at buffer 1500 it pauses from there and goes on at 1601.
            if (settled)
                worstErrorUs = std::max(worstErrorUs, std::abs(double(pts) - heardUs));
        }
        // The gap limit that follows is 0.005 * 20000 + 2 = 102 us for an exact clock and 174 us
        // for one 3000 ppm off.
        EXPECT_EQ(backwards, 0);
        // the length at the source's real rate, give or take the slew's half percent and what
        // the first measurements of a far-off rate miss
        EXPECT_LE(worstGapUs, (0.005 + std::abs(row.ppm) * 1.2e-6) * kLengthUs + 2)
            << "a gap that does not match its length";
        EXPECT_LE(worstErrorUs, 5000) << "a buffer stamped away from when it was heard";
        // the count runs at the source's real rate
        EXPECT_NEAR(-timeline.rateError() * 1e6, row.ppm, 30);
        // The limits work both ways. The noisy row allows no correction, so 1.5 ms of jitter must
        // not pass for drift; the row with lost sound and an exact clock demands exactly one, for
        // the jump.
        EXPECT_GE(timeline.corrections(), row.minCorrections);
        EXPECT_LE(timeline.corrections(), row.maxCorrections);
    }
}

TEST(PulseAudioCapture, ToneOnTheSinkComesBackStampedOnTheMonotonicClock)
{
    std::string failure;
    // Only checked for being set: the PulseAudio library reads the variable by itself.
    environment("PULSE_SERVER", &failure);
    const std::string sink = environment("STILLCAST_TEST_SINK", &failure);
    ASSERT_TRUE(failure.empty()) << failure;

    // PulseAudio gives a sink a source of this name that carries what the sink plays.
    PulseAudioCapture capture(QString::fromStdString(sink + ".monitor"));
    Recorder recorder;
    // Attached before the start, so that the first buffer is recorded too.
    recorder.attach(capture);
    ASSERT_TRUE(capture.start()) << capture.errorText().toStdString();
    EXPECT_TRUE(capture.isRunning());
    // The test sink is 48 kHz stereo; by default nothing is converted.
    ASSERT_TRUE(capture.sourceSpec());
    EXPECT_EQ(capture.sourceSpec()->rate, 48000);
    EXPECT_EQ(capture.sourceSpec()->channels, 2);
    ASSERT_TRUE(capture.streamSpec());
    EXPECT_EQ(*capture.streamSpec(), *capture.sourceSpec());

    // The capture must be running before the tone begins, or its start would be missing from the
    // recording. The monitor delivers silence while nothing plays, so a buffer comes without any
    // sound.
    ASSERT_TRUE(recorder.waitForBuffers(1)) << "no sound arrived from the monitor";
    const std::string playError = playTone(sink, 48000, 1.0);
    ASSERT_TRUE(playError.empty()) << playError;
    // The monitor hands on what the sink has played a buffer or two later.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    capture.stop();
    EXPECT_FALSE(capture.isRunning());
    // Taken right after stop: a callback still on its way would raise the count during the quiet
    // period.
    const size_t countAtStop = recorder.buffers().size();
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_EQ(recorder.buffers().size(), countAtStop) << "a buffer arrived after stop returned";
    EXPECT_TRUE(recorder.errors().empty()) << recorder.errors().front();

    const std::vector<Recorder::Buffer> buffers = recorder.buffers();
    ASSERT_GT(buffers.size(), 20u);
    for (const auto &buffer : buffers) {
        ASSERT_EQ(buffer.rate, 48000);
        ASSERT_EQ(buffer.channels, 2);
        ASSERT_GT(buffer.frames, 0);
    }
    expectContinuousTimestamps(buffers);

    // The first sample was heard "latency" before the callback: the timestamp says so.
    const Recorder::Buffer &first = buffers.front();
    // A null sink's monitor hears sound a hair before its play time, so a few microseconds below
    // zero are real; tens of milliseconds would be a wrong reading.
    EXPECT_GT(first.latencyUs, -20000);
    EXPECT_LT(first.latencyUs, 1000000) << "a latency of a second is no small fragment";
    // A callback at 5000000 us with a latency of 30000 us should carry a stamp near 4970000. The
    // 100 ms of leeway allow for a busy machine.
    EXPECT_NEAR(double(first.ptsUs), double(first.calledUs - first.latencyUs), 100000.0);

    // Small buffers, for a short way from the source to the file.
    std::vector<int> lengths;
    for (const auto &buffer : buffers)
        lengths.push_back(buffer.frames);
    // The median, so that a few long buffers after a stall do not fail the test. Sorting is
    // partial, just enough to put the middle value in its place; the limit is 1920 frames.
    std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
    EXPECT_LE(lengths[lengths.size() / 2], 48000 * 40 / 1000) << "median buffer over 40 ms";

    // The tone is there and at its pitch: zero crossings over the loud part.
    const std::vector<float> left = recorder.left();
    float peak = 0;
    for (const float sample : left)
        peak = std::max(peak, std::abs(sample));
    EXPECT_GT(peak, 0.25f) << "the tone was played at 0.5";
    std::vector<float> loud;
    // A block holds 4.4 cycles of the 440 Hz tone, so its lowest and highest samples show the full
    // swing wherever it starts.
    constexpr size_t kBlock = 480; // 10 ms
    for (size_t start = 0; start + kBlock <= left.size(); start += kBlock) {
        const auto [low, high]
            = std::minmax_element(left.begin() + start, left.begin() + start + kBlock);
        // The tone swings by 1.0 from bottom to top and silence by nothing, so 0.5 parts the two.
        // A last piece shorter than a block is not looked at.
        if (*high - *low > kToneAmplitude)
            loud.insert(loud.end(), left.begin() + start, left.begin() + start + kBlock);
    }
    ASSERT_GT(loud.size(), size_t(48000 * 0.8)) << "less than 0.8 s of the 1 s tone came back";
    // A sine rises through zero once a cycle: one second of tone gives about 440 rises in 48000
    // samples. The 2 % of leeway, 431.2 to 448.8 Hz, covers the cut edges yet not a wrong sample
    // rate.
    int upward = 0;
    for (size_t i = 1; i < loud.size(); ++i)
        upward += loud[i - 1] < 0.0f && loud[i] >= 0.0f;
    const double hz = upward * 48000.0 / double(loud.size());
    EXPECT_NEAR(hz, kToneHz, kToneHz * 0.02) << "zero crossings give " << hz << " Hz";
}

TEST(PulseAudioCapture, DeliversTheSourcesOwnFormatOrTheOneAsked)
{
    std::string failure;
    environment("PULSE_SERVER", &failure);
    const std::string sink = environment("STILLCAST_TEST_SINK", &failure);
    ASSERT_TRUE(failure.empty()) << failure;

    // Rate and channels are asked for separately: the last row leaves the rate at 0 and keeps
    // 48000 while its channels go from 1 to 2. The source's own format must read the same whatever
    // is asked.
    const struct
    {
        const char *name;
        std::string source;
        int rate, channels; // asked; 0 for the source's own
        PulseAudioSampleSpec own, delivered;
    } kCases[] = {
        { "system sound as it is", sink + ".monitor", 0, 0, { 48000, 2 }, { 48000, 2 } },
        { "system sound at 44.1 kHz mono", sink + ".monitor", 44100, 1, { 48000, 2 },
            { 44100, 1 } },
        { "the microphone as it is", "stillcast_mic", 0, 0, { 48000, 1 }, { 48000, 1 } },
        { "the microphone in stereo", "stillcast_mic", 0, 2, { 48000, 1 }, { 48000, 2 } },
    };
    for (const auto &row : kCases) {
        SCOPED_TRACE(row.name);
        PulseAudioCapture capture(QString::fromStdString(row.source), row.rate, row.channels);
        Recorder recorder;
        recorder.attach(capture);
        ASSERT_TRUE(capture.start()) << capture.errorText().toStdString();
        // Both are optional values, so they must be present before the lines below look inside.
        ASSERT_TRUE(capture.sourceSpec() && capture.streamSpec());
        EXPECT_EQ(capture.sourceSpec()->rate, row.own.rate);
        EXPECT_EQ(capture.sourceSpec()->channels, row.own.channels);
        EXPECT_EQ(capture.streamSpec()->rate, row.delivered.rate);
        EXPECT_EQ(capture.streamSpec()->channels, row.delivered.channels);
        ASSERT_TRUE(recorder.waitForBuffers(10)) << "fewer than ten buffers in the timeout";
        // Stopped before the copy is taken, so the buffers and the errors checked below are final.
        capture.stop();
        const std::vector<Recorder::Buffer> buffers = recorder.buffers();
        for (const auto &buffer : buffers) {
            ASSERT_EQ(buffer.rate, row.delivered.rate);
            ASSERT_EQ(buffer.channels, row.delivered.channels);
        }
        expectContinuousTimestamps(buffers);
        EXPECT_TRUE(recorder.errors().empty());
    }
}

TEST(PulseAudioCapture, SourceThatGoesAwayIsReportedOnce)
{
    std::string failure;
    environment("PULSE_SERVER", &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    // The process id keeps test processes that share one server from loading sinks of the same
    // name.
    const std::string sink = "stillcast_vanishing_" + std::to_string(getpid());
    int status = 0;
    const std::string module = run(
        "pactl load-module module-null-sink sink_name=" + sink + " rate=48000 channels=2", &status);
    ASSERT_EQ(status, 0) << "pactl could not load a null sink: " << module;
    // pactl prints the index of the module it loaded, and unloading needs that index.
    const int moduleIndex = std::atoi(module.c_str());
    // Unloads the sink when a failed ASSERT leaves the test early, so it does not stay on the
    // shared server. After a call to now() the destructor does nothing, which avoids a second
    // unload of the same index.
    struct Unload
    {
        int index;
        bool done = false;
        bool now()
        {
            int result = 0;
            run("pactl unload-module " + std::to_string(index), &result);
            done = true;
            return result == 0;
        }
        ~Unload()
        {
            if (!done)
                now();
        }
    } unload { moduleIndex };

    // Declared after the guard and so destroyed before it: on an early exit the capture is gone by
    // the time its sink is unloaded.
    PulseAudioCapture capture(QString::fromStdString(sink + ".monitor"));
    Recorder recorder;
    recorder.attach(capture);
    ASSERT_TRUE(capture.start()) << capture.errorText().toStdString();
    ASSERT_TRUE(recorder.waitForBuffers(3)) << "no sound arrived from the new sink's monitor";

    // The monitor goes with its sink, under a capture that is running.
    ASSERT_TRUE(unload.now()) << "pactl could not unload module " << moduleIndex;
    ASSERT_TRUE(recorder.waitForError()) << "the source went away without a report";
    std::this_thread::sleep_for(kQuietPeriod);
    // waitForError has seen one error, so front() below has something to return.
    const std::vector<std::string> errors = recorder.errors();
    EXPECT_EQ(errors.size(), 1u) << "the report came more than once";
    EXPECT_NE(errors.front().find(sink + ".monitor"), std::string::npos) << errors.front();
    EXPECT_NE(errors.front().find("went away"), std::string::npos) << errors.front();
    EXPECT_EQ(capture.errorText().toStdString(), errors.front());
    EXPECT_FALSE(capture.isRunning());
    const size_t buffersAfterReport = recorder.buffers().size();
    // The capture has ended by itself already; stopping it again must add neither a buffer nor a
    // report.
    capture.stop();
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_EQ(recorder.buffers().size(), buffersAfterReport);
    EXPECT_EQ(recorder.errors().size(), 1u) << "stop after a report reports nothing more";
}

TEST(PulseAudioCapture, LostServerIsReportedOnce)
{
    // Declared first, so it is destroyed after the capture that talks to it.
    PrivatePulseServer server;
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    PulseAudioCapture capture(
        QStringLiteral("private_sink.monitor"), 0, 0, QString::fromStdString(server.address()));
    Recorder recorder;
    recorder.attach(capture);
    ASSERT_TRUE(capture.start()) << capture.errorText().toStdString();
    ASSERT_TRUE(recorder.waitForBuffers(3)) << "no sound arrived from the private server";

    // SIGKILL gives the server no chance to end its streams, so the capture sees nothing but a
    // broken connection.
    server.kill();
    ASSERT_TRUE(recorder.waitForError()) << "the server died without a report";
    std::this_thread::sleep_for(kQuietPeriod);
    const std::vector<std::string> errors = recorder.errors();
    EXPECT_EQ(errors.size(), 1u) << "the report came more than once";
    EXPECT_NE(errors.front().find("connection to the sound server was lost"), std::string::npos)
        << errors.front();
    EXPECT_FALSE(capture.isRunning());

    // A new start finds no server and says so, within its timeout.
    const auto start = Clock::now();
    // Given 2 s and measured against the 10 s of kTimeout, which leaves room for a slow machine
    // and still catches a start that hangs.
    EXPECT_FALSE(capture.start(std::chrono::milliseconds(2000)));
    EXPECT_LT(Clock::now() - start, kTimeout);
    EXPECT_NE(capture.errorText().toStdString().find("could not reach the sound server"),
        std::string::npos)
        << capture.errorText().toStdString();
    // The failed start answers through its return value and errorText; the one report is still
    // that of the lost connection.
    EXPECT_EQ(recorder.errors().size(), 1u);
}

TEST(PulseAudioCapture, UnknownSourceFailsAtStartWithAText)
{
    std::string failure;
    environment("PULSE_SERVER", &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    PulseAudioCapture capture(QStringLiteral("stillcast_no_such_source"));
    Recorder recorder;
    recorder.attach(capture);
    EXPECT_FALSE(capture.start());
    EXPECT_FALSE(capture.isRunning());
    const std::string text = capture.errorText().toStdString();
    EXPECT_NE(text.find("no source named \"stillcast_no_such_source\""), std::string::npos) << text;
    // The server was reached but has no such source, so there is no format to give.
    EXPECT_FALSE(capture.sourceSpec());
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_TRUE(recorder.buffers().empty());
    EXPECT_TRUE(recorder.errors().empty()) << "a failed start is answered, not reported";
}
