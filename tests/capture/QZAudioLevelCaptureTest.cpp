/*
 * Checks how a level meter turns sound into numbers and how it starts, stops and changes device.
 * The level arithmetic is tested on plain sample arrays; the other tests run against a real sound
 * server, either with feeds that play known waves or with suspended sinks, where hand-made buffers
 * alone are counted. Levels arrive on the meter's own queue, so a mutex-guarded collector gathers
 * them while the test thread waits on its condition variable. To show that levels have ceased, a
 * test drains that queue and empties the collector before it waits.
 */
#include "capture/QZAudioLevelCapture.h"
#include "platform/PulseAudioCapture.h"
#include "tests/capture/SoundFeed.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

using namespace SoundFeedTest;

namespace {

AudioCaptureDevice deviceNamed(const std::string &source)
{
    AudioCaptureDevice device;
    device.uniqueID = QString::fromStdString(source);
    device.localizedName = device.uniqueID;
    return device;
}

// What the level block saw.
class Levels
{
public:
    struct Report
    {
        float level;
        QString device;
        bool onOutputQueue;
    };

    // Builds the callback handed to the meter. Whether it runs on the output queue can only be
    // asked from inside the call, so the answer is stored with the report and asserted later on
    // the test thread.
    QZAudioLevelCapture::LevelBlock block(QZAudioLevelCapture &meter)
    {
        return [this, &meter](float level, const AudioCaptureDevice &device) {
            const bool onQueue = meter.captureOutputQueue().isCurrent();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reports.push_back({ level, device.uniqueID, onQueue });
            m_changed.notify_all();
        };
    }
    // Counts what has been collected since the last clear(), so it returns at once if enough
    // reports are already there, and false when kTimeout passes first.
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kTimeout, [&] { return m_reports.size() >= count; });
    }
    // Waits for a report that satisfies the condition.
    template <class Condition> bool waitForReport(Condition condition)
    {
        // The list is searched from its start, so a match that arrived before the call counts too.
        // The condition runs with the mutex held and must not call back into this object.
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kTimeout,
            [&] { return std::any_of(m_reports.begin(), m_reports.end(), condition); });
    }
    std::vector<Report> reports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }
    void clear()
    {
        // Removes only what has already arrived; a level still waiting on the output queue would
        // be added afterwards, which is why callers drain the queue first.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Report> m_reports;
};

// Interleaved stereo samples of one value with alternating sign, as a stream delivers them.
struct TestBuffer
{
    // Owns the memory that buffer.samples points into, so a TestBuffer has to outlive each use of
    // its buffer.
    std::vector<float> samples;
    PulseAudioBuffer buffer;

    TestBuffer(float amplitude, int frames)
        : samples(size_t(frames) * 2)
    {
        // i / 2 is the frame number, so both channels of a frame get the same sign and the next
        // frame the opposite one: a, a, -a, -a. The magnitude never changes, which makes the RMS
        // equal to the amplitude.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i / 2) % 2 ? -amplitude : amplitude;
        buffer.samples = samples.data();
        buffer.frameCount = frames;
        buffer.rate = 48000;
        buffer.channels = 2;
    }
};

QByteArray bytesOf(const std::vector<float> &samples)
{
    return QByteArray(
        reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * sizeof(float)));
}

} // namespace

TEST(QZAudioLevelCapture, LevelIsHundredLessTheDistanceFromFullScale)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char *name;
        std::vector<float> samples;
        // 100 - |20 * log10(RMS)|, so 0.1 is -20 dB and gives 80. The absolute value makes 2.0
        // (+6.02 dB) read the same 93.98 as 0.5 (-6.02 dB). For 1, 0, -1, 0 the RMS is sqrt(0.5),
        // or -3.01 dB, hence 96.99. Silence, an empty array and non-finite samples are expected to
        // read 0.
        float level;
        int shown; // what the volume dialog shows: the level truncated
    } kCases[] = {
        { "silence", { 0, 0, 0, 0 }, 0, 0 },
        { "full scale", { 1, -1, 1, -1 }, 100, 100 },
        { "-20 dBFS", { 0.1f, -0.1f, 0.1f, -0.1f }, 80, 80 },
        { "-60 dBFS", { 0.001f, -0.001f, 0.001f, -0.001f }, 40, 40 },
        { "-120 dBFS is raised to 0", { 1e-6f, -1e-6f }, 0, 0 },
        { "twice full scale reads lower again", { 2, -2, 2, -2 }, 93.9794f, 93 },
        { "half the samples silent: -3 dB", { 1, 0, -1, 0 }, 96.9897f, 96 },
        { "one sample", { 0.5f }, 93.9794f, 93 },
        { "no samples", {}, 0, 0 },
        { "not a number", { nan, 0.5f }, 0, 0 },
        { "infinite", { inf, 0.5f }, 0, 0 },
    };
    for (const auto &row : kCases) {
        SCOPED_TRACE(row.name);
        const float level = QZAudioLevelCapture::getVolumeFromAudioData(bytesOf(row.samples));
        EXPECT_NEAR(level, row.level, 1e-3);
        // Stricter than the tolerance above: a level of 79.9999 would pass the near check but be
        // shown as 79.
        EXPECT_EQ(int(level), row.shown);

        // A buffer of the stream gives the same, whatever its channel count.
        PulseAudioBuffer buffer;
        buffer.samples = row.samples.data();
        buffer.channels = 1;
        buffer.frameCount = int(row.samples.size());
        EXPECT_FLOAT_EQ(QZAudioLevelCapture::getVolumeFromAudioSampleBuffer(buffer), level);
    }

    // The data is read as whole floats: stray bytes at the end are left out, and the bytes
    // need not be aligned.
    QByteArray unaligned(1, '\0');
    unaligned += bytesOf({ 0.1f, -0.1f });
    unaligned += QByteArray("xyz", 3);
    // After mid(1) drops the leading byte, 11 bytes remain: two whole floats of 4 bytes each and
    // three left over.
    EXPECT_NEAR(QZAudioLevelCapture::getVolumeFromAudioData(unaligned.mid(1)), 80, 1e-3);
}

TEST(QZAudioLevelCapture, SquareWaveOnTheDeviceReadsItsLevel)
{
    const Services server = services();
    ASSERT_TRUE(server.failure.empty()) << server.failure;
    const struct
    {
        const char *name;
        std::string feedSink;
        int feedChannels;
        // Where the meter listens, which is not where the feed plays: a sink is heard through its
        // monitor, and the microphone carries what is played into its separate feed.
        std::string source;
        float amplitude;
    } kCases[] = {
        { "system sound at -20 dBFS", server.sink, 2, server.sinkMonitor(), 0.1f },
        { "system sound at -6 dBFS", server.sink, 2, server.sinkMonitor(), 0.5f },
        { "microphone at -12 dBFS", server.micFeed, 1, server.mic, 0.25f },
    };
    for (const auto &row : kCases) {
        SCOPED_TRACE(row.name);
        // For a square wave the RMS is the amplitude itself, so 0.1 should read 80, 0.5 about
        // 93.98 and 0.25 about 87.96.
        const float expected = 100.0f - std::abs(20.0f * std::log10(row.amplitude));
        SoundFeed feed(row.feedSink, row.feedChannels);
        feed.setSquare(row.amplitude, 100); // 480 Hz; every sample is +/- the amplitude
        std::string error;
        ASSERT_TRUE(feed.start(&error)) << error;

        QZAudioLevelCapture meter;
        Levels levels;
        const AudioCaptureDevice device = deviceNamed(row.source);
        ASSERT_TRUE(meter.startAudioLevelWithDevice_withBlock(device, levels.block(meter)));
        EXPECT_TRUE(meter.isRunning());
        // Levels come while the wave plays; the first ones may still hold silence.
        const bool steady = levels.waitForReport(
            [&](const Levels::Report &report) { return std::abs(report.level - expected) < 1; });
        meter.stop();
        feed.stop();
        EXPECT_TRUE(steady) << "no level near " << expected;
        const std::vector<Levels::Report> reports = levels.reports();
        ASSERT_FALSE(reports.empty());
        // The maximum is used because the first levels may mix silence with the wave and read low.
        // The check below bounds it on both sides, so an overshoot fails as well.
        float loudest = 0;
        for (const auto &report : reports) {
            loudest = std::max(loudest, report.level);
            EXPECT_EQ(report.device, device.uniqueID);
            EXPECT_TRUE(report.onOutputQueue) << "a level reported off its queue";
        }
        EXPECT_NEAR(loudest, expected, 1.0f) << "nothing reads louder than the wave";
    }
}

TEST(QZAudioLevelCapture, FirstBufferAndEverySixthYieldALevelAcrossADeviceSwitch)
{
    const Services server = services();
    ASSERT_TRUE(server.failure.empty()) << server.failure;
    // Suspended sinks: their monitors record but carry nothing, so only the buffers given
    // here are counted.
    const std::string prefix = "stillcast_levels_" + std::to_string(getpid());
    NullSink first(prefix + "_a"), second(prefix + "_b");
    ASSERT_TRUE(first.failure().empty()) << first.failure();
    ASSERT_TRUE(second.failure().empty()) << second.failure();
    ASSERT_TRUE(first.suspend(true) && second.suspend(true));

    QZAudioLevelCapture meter;
    Levels levels;
    const AudioCaptureDevice deviceA = deviceNamed(first.monitor());
    const AudioCaptureDevice deviceB = deviceNamed(second.monitor());
    ASSERT_TRUE(meter.startAudioLevelWithDevice_withBlock(deviceA, levels.block(meter)));
    // Buffer n (from 1) is played at amplitude 10^(-n/20): it reads 100 - n.
    const auto feed = [&meter](int from, int to) {
        // For n = 7 the amplitude is 10^(-7/20), about 0.447, which is -7 dB and reads 93, so a
        // level tells which buffer it came from.
        for (int n = from; n <= to; ++n) {
            TestBuffer buffer(float(std::pow(10.0, -n / 20.0)), 480);
            meter.captureOutput_didOutputSampleBuffer_fromConnection(buffer.buffer);
        }
        // Returns once the queue has worked through what was put on it before, so buffer 13 is
        // reported under the first device before the switch, and the final list is complete when
        // it is read.
        meter.captureOutputQueue().sync([] {});
    };
    feed(1, 13);
    // the counter goes on across a switch
    meter.updateDevice(deviceB);
    ASSERT_TRUE(meter.isRunning());
    ASSERT_EQ(meter.captureDevice(), deviceB);
    feed(14, 20);

    // Buffers 1, 7, 13 and 19 report, as 99, 93, 87 and 81. Were the counter to start again at the
    // switch, buffers 14 and 20 would report 86 and 80 in place of 81.
    const struct
    {
        float level;
        QString device;
    } kExpected[] = {
        { 99, deviceA.uniqueID },
        { 93, deviceA.uniqueID },
        { 87, deviceA.uniqueID },
        { 81, deviceB.uniqueID },
    };
    const std::vector<Levels::Report> reports = levels.reports();
    ASSERT_EQ(reports.size(), std::size(kExpected));
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(reports[i].level, kExpected[i].level, 1e-3);
        EXPECT_EQ(reports[i].device, kExpected[i].device);
    }
}

TEST(QZAudioLevelCapture, StopThenUpdateDeviceRunsAgainWithTheNewDevice)
{
    const Services server = services();
    ASSERT_TRUE(server.failure.empty()) << server.failure;
    QZAudioLevelCapture meter;
    Levels levels;
    const AudioCaptureDevice system = deviceNamed(server.sinkMonitor());
    const AudioCaptureDevice microphone = deviceNamed(server.mic);
    ASSERT_TRUE(meter.startAudioLevelWithDevice_withBlock(system, levels.block(meter)));
    ASSERT_TRUE(levels.waitFor(2)) << "no levels from the system sound";

    meter.stop();
    EXPECT_FALSE(meter.isRunning());
    // The order matters: after stop() the queue may still hold work from buffers already recorded,
    // so it is drained and its reports are thrown away before the quiet period is timed.
    meter.captureOutputQueue().sync([] {});
    levels.clear();
    std::this_thread::sleep_for(kQuietPeriod * 2); // twelve buffers' worth
    EXPECT_TRUE(levels.reports().empty()) << "a stopped meter reported";
    EXPECT_EQ(meter.captureDevice(), system) << "a stop keeps the device";

    meter.updateDevice(microphone);
    EXPECT_TRUE(meter.isRunning());
    EXPECT_EQ(meter.captureDevice(), microphone);
    // The list was emptied above, so both levels must come from the new stream.
    ASSERT_TRUE(levels.waitFor(2)) << "no levels after the switch";
    for (const auto &report : levels.reports())
        EXPECT_EQ(report.device, microphone.uniqueID);

    // A switch to a device that cannot be recorded leaves the meter stopped, with its device.
    LogWatcher log;
    meter.updateDevice(deviceNamed("stillcast_no_such_source"));
    EXPECT_FALSE(meter.isRunning());
    EXPECT_EQ(meter.captureDevice(), microphone);
    EXPECT_TRUE(log.waitForLineContaining(
        QStringLiteral("[QZAudioLevelCapture::updateDevice] cannot measure "
                       "\"stillcast_no_such_source\"")));
    meter.captureOutputQueue().sync([] {});
    levels.clear();
    std::this_thread::sleep_for(kQuietPeriod * 2);
    EXPECT_TRUE(levels.reports().empty());
}

TEST(QZAudioLevelCapture, StartWithoutARecordableDeviceAnswersNoAndReportsNothing)
{
    const Services server = services();
    ASSERT_TRUE(server.failure.empty()) << server.failure;
    const struct
    {
        const char *name;
        std::optional<AudioCaptureDevice> device;
        const char *logged;
    } kCases[] = {
        { "no device", std::nullopt, "no device to measure" },
        { "a device the server does not have", deviceNamed("stillcast_no_such_source"),
            "cannot measure \"stillcast_no_such_source\"" },
    };
    for (const auto &row : kCases) {
        SCOPED_TRACE(row.name);
        LogWatcher log;
        QZAudioLevelCapture meter;
        Levels levels;
        EXPECT_FALSE(meter.startAudioLevelWithDevice_withBlock(row.device, levels.block(meter)));
        EXPECT_FALSE(meter.isRunning());
        EXPECT_TRUE(log.waitForLineContaining(
            QStringLiteral("[QZAudioLevelCapture::startAudioLevelWithDevice_withBlock] ")
            + QLatin1String(row.logged)));
        std::this_thread::sleep_for(kQuietPeriod);
        meter.captureOutputQueue().sync([] {});
        EXPECT_TRUE(levels.reports().empty());

        // A later device choice still measures.
        meter.updateDevice(deviceNamed(server.sinkMonitor()));
        EXPECT_TRUE(meter.isRunning());
        // updateDevice takes no block, so a level here also shows that the failed start kept the
        // one it was given.
        EXPECT_TRUE(levels.waitFor(1)) << "no level after a device was chosen";
    }
}

TEST(QZAudioLevelCapture, DeviceThatGoesAwayStopsTheMeterWithALogLine)
{
    const Services server = services();
    ASSERT_TRUE(server.failure.empty()) << server.failure;
    NullSink sink("stillcast_vanishing_levels_" + std::to_string(getpid()));
    ASSERT_TRUE(sink.failure().empty()) << sink.failure();
    LogWatcher log;
    QZAudioLevelCapture meter;
    Levels levels;
    ASSERT_TRUE(meter.startAudioLevelWithDevice_withBlock(
        deviceNamed(sink.monitor()), levels.block(meter)));
    ASSERT_TRUE(levels.waitFor(2)) << "no levels from the new sink's monitor";

    ASSERT_TRUE(sink.unload());
    // The loss is noticed asynchronously, so the log line is also the signal that the meter has
    // handled it; isRunning() is asked only afterwards.
    EXPECT_TRUE(log.waitForLineContaining(
        QStringLiteral("[QZAudioLevelCapture::notificationCaptureSessionError] the level meter "
                       "stopped")));
    EXPECT_TRUE(log.waitForLineContaining(QString::fromStdString(sink.monitor())));
    EXPECT_FALSE(meter.isRunning());
    meter.captureOutputQueue().sync([] {});
    levels.clear();
    std::this_thread::sleep_for(kQuietPeriod);
    meter.captureOutputQueue().sync([] {});
    EXPECT_TRUE(levels.reports().empty()) << "levels after the device went away";
    meter.stop(); // and the owner's later calls do no harm
    meter.updateDevice(deviceNamed(sink.monitor()));
    EXPECT_FALSE(meter.isRunning());
}
