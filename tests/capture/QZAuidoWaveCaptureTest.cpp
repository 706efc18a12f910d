/*
 * Plays constant levels into test sinks, records them through the wave capture and checks which
 * blocks reach the delegate and how they are laid out. Blocks arrive on the capture queue, where
 * WaveReceiver stores them under a mutex; the test thread waits for a number of them, copies the
 * list and inspects the copy. A constant level makes the check independent of where in the sound a
 * block begins. To know that nothing is still pending, a test runs an empty job with sync() on the
 * capture queue before it reads or clears the receiver. Two tests also hand buffers straight to
 * the capture's callback, which allows first samples, such as NaN, and connection numbers that a
 * live stream would not give.
 */
#include "capture/QZAuidoWaveCapture.h"
#include "capture/QZAudioFloatBuffer.h"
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

// The server's source name serves as both id and display name, so a log line that quotes either
// one can be matched against the source name.
AudioCaptureDevice deviceNamed(const std::string &source)
{
    AudioCaptureDevice device;
    device.uniqueID = QString::fromStdString(source);
    device.localizedName = device.uniqueID;
    return device;
}

// Keeps every block it is given, as a display would until it clears them.
class WaveReceiver : public QZAudioWaveCaptureDelegate
{
public:
    struct Block
    {
        std::shared_ptr<QZAudioFloatBuffer> buffer;
        bool onCaptureQueue = false;
        QZAuidoWaveCapture *capture = nullptr;
    };

    void QZAudioWaveCapture_didUpdateAudioWave(
        QZAuidoWaveCapture *capture, const std::shared_ptr<QZAudioFloatBuffer> &buffer) override
    {
        // Asked here, on the delivering thread, because the test thread could not find it out
        // later.
        const bool onQueue = capture->captureQueue().isCurrent();
        std::lock_guard<std::mutex> lock(m_mutex);
        // The shared pointer keeps the samples alive after the callback returns. The capture
        // pointer is stored only for comparison and must not be followed once the capture is gone.
        m_blocks.push_back({ buffer, onQueue, capture });
        m_changed.notify_all();
    }
    // True once `count` blocks are stored, false if kTimeout passes first. Blocks that came before
    // the call count too, so a test that wants fresh ones must call clear() first.
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kTimeout, [&] { return m_blocks.size() >= count; });
    }
    // Returns a copy of the list, so the caller can loop over it without the lock while more
    // blocks arrive. The copies share their buffers with m_blocks: clearing a buffer through one
    // empties it for both.
    std::vector<Block> blocks()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_blocks;
    }
    // Forgets only what has already been delivered. A block still waiting on the capture queue
    // would land in the emptied list, so callers drain the queue first.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_blocks.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Block> m_blocks;
};

// Checks a block as the displays read it: numberFrames bytes of sound, all near `value`, in a
// block four times as long whose rest is zero, described as the stream delivered it.
void expectBlockLayout(const QZAudioFloatBuffer &buffer, float value, int channels)
{
    // numberFrames() counts bytes, not frames. 480 stereo frames give 3840: the first loop then
    // checks 960 floats of sound and the second the floats from 960 up to 3840, all zero.
    const qint32 bytes = buffer.numberFrames();
    // A failed ASSERT leaves only this helper, not the test that called it; callers look at
    // HasFatalFailure() after each block to stop there.
    ASSERT_GT(bytes, 0);
    ASSERT_EQ(bytes % (channels * 4), 0) << "not whole frames";
    const float *samples = buffer.floatData();
    ASSERT_NE(samples, nullptr);
    const qint32 floats = bytes / 4;
    // The tolerance leaves room for the 16-bit rounding in the sink, about 0.00003, yet is far
    // smaller than the gaps between the levels the tests play.
    for (qint32 i = 0; i < floats; ++i)
        ASSERT_NEAR(samples[i], value, 0.001) << "sample " << i;
    // The rest of the block, up to 4 x numberFrames bytes: numberFrames floats in all.
    for (qint32 i = floats; i < bytes; ++i)
        ASSERT_EQ(samples[i], 0.0f) << "float " << i << " of the zeroed tail";

    // The sizes follow from one frame per packet and four bytes per sample: 8 bytes per packet and
    // per frame in stereo, 4 in mono.
    const QZAudioStreamDescription asbd = buffer.ASBD();
    EXPECT_EQ(asbd.sampleRate, 48000.0);
    EXPECT_EQ(asbd.formatID, 0x6C70636Du); // 'lpcm'
    EXPECT_EQ(asbd.formatFlags, 0x9u); // float, packed, interleaved
    EXPECT_EQ(asbd.bytesPerPacket, quint32(4 * channels));
    EXPECT_EQ(asbd.framesPerPacket, 1u);
    EXPECT_EQ(asbd.bytesPerFrame, quint32(4 * channels));
    EXPECT_EQ(asbd.channelsPerFrame, quint32(channels));
    EXPECT_EQ(asbd.bitsPerChannel, 32u);
    EXPECT_EQ(asbd.reserved, 0u);
}

// Stereo buffer whose every sample is `first` except the rest of the first frame.
struct TestBuffer
{
    // `buffer` points into this vector. A copy of the struct would still point at the samples of
    // the object it was copied from, so it is used in place.
    std::vector<float> samples;
    PulseAudioBuffer buffer;

    // Only samples[0] is `first`; the others are 0.25, loud enough to pass. A capture that looked
    // at any other sample would therefore deliver rows that must be dropped. With zero frames one
    // frame is still allocated, so that writing samples[0] stays within the vector.
    TestBuffer(float first, int frames)
        : samples(size_t(std::max(frames, 1)) * 2, 0.25f)
    {
        samples[0] = first;
        buffer.samples = samples.data();
        buffer.frameCount = frames;
        buffer.rate = 48000;
        buffer.channels = 2;
    }
};

} // namespace

TEST(QZAudioFloatBuffer, ClearZeroesAndFreesOnce)
{
    const float samples[] = { 0.5f, -0.5f, 0.25f, 1.0f };
    // The length is given in bytes: four floats make 16, which is what numberFrames() reports
    // below.
    QZAudioFloatBuffer buffer(
        samples, sizeof samples, QZAudioStreamDescription::float32Interleaved(44100, 2));
    EXPECT_EQ(buffer.numberFrames(), 16);
    ASSERT_NE(buffer.floatData(), nullptr);
    EXPECT_EQ(std::memcmp(buffer.floatData(), samples, sizeof samples), 0);
    EXPECT_EQ(buffer.ASBD().sampleRate, 44100.0);
    buffer.clear();
    EXPECT_EQ(buffer.floatData(), nullptr);
    buffer.clear(); // does nothing
    EXPECT_EQ(buffer.floatData(), nullptr);
    // The count outlives the samples, so it cannot tell whether a buffer still holds sound;
    // floatData() being null does.
    EXPECT_EQ(buffer.numberFrames(), 16);

    // With no samples to take, the stated length of 64 is not kept and the count is 0.
    QZAudioFloatBuffer empty(nullptr, 64, QZAudioStreamDescription {});
    EXPECT_EQ(empty.floatData(), nullptr);
    EXPECT_EQ(empty.numberFrames(), 0);
}

TEST(QZAuidoWaveCapture, StartsWithTheSystemsValuesAndNoInputs)
{
    QZAuidoWaveCapture capture;
    EXPECT_EQ(capture.outputNumPoint(), 3);
    EXPECT_EQ(capture.waveMaxHeight(), 100);
    EXPECT_EQ(capture.captureQueue().label(), QStringLiteral("queue.session.audioDataCapture"));
    EXPECT_FALSE(capture.isRunning());
    EXPECT_TRUE(capture.captureAudioDevices().isEmpty());
    EXPECT_EQ(capture.audioConnection(), 0u);

    // Running without inputs delivers nothing.
    auto receiver = std::make_shared<WaveReceiver>();
    capture.setDelegate(receiver);
    capture.startRuning();
    EXPECT_TRUE(capture.isRunning());
    EXPECT_EQ(capture.audioConnection(), 0u);
    TestBuffer loud(0.5f, 480);
    // The 0 passed here equals what audioConnection() returns without inputs. Comparing the two
    // for equality is not enough: 0 has to be refused as "no connection", even for a loud buffer.
    capture.captureOutput_didOutputSampleBuffer_fromConnection(loud.buffer, 0);
    capture.captureQueue().sync([] {});
    EXPECT_TRUE(receiver->blocks().empty());
}

// Covers the path from a real stream to the delegate. One feed plays throughout and only its level
// changes, while each row gets a new capture and receiver, so no block can carry over from the row
// before.
TEST(QZAuidoWaveCapture, DropsBuffersByTheirFirstSampleAndLaysOutTheRest)
{
    const Services server = services();
    ASSERT_TRUE(server.failure.empty()) << server.failure;
    // The test sink keeps 16-bit samples: a constant value comes back within 1/32768.
    const struct
    {
        const char *name;
        float value;
        // The first sample is compared with its sign, not by loudness: -0.5 is as loud as 0.5 but
        // lies below the threshold and is dropped.
        bool delivered;
    } kCases[] = {
        { "loud", 0.5f, true },
        { "quiet but above the threshold", 0.01f, true },
        { "negative", -0.5f, false },
        { "below the threshold", 0.001f, false },
        { "silence", 0.0f, false },
    };
    SoundFeed feed(server.sink, 2);
    std::string error;
    ASSERT_TRUE(feed.start(&error)) << error;
    // A second recorder on the same source serves as the clock. It shows that the new level has
    // reached the sink, and how much sound went by in the rows where the receiver stays empty.
    SourceRecorder monitor(server.sinkMonitor());
    ASSERT_TRUE(monitor.start(&error)) << error;
    for (const auto &row : kCases) {
        SCOPED_TRACE(row.name);
        feed.setConstant(row.value);
        // Until the sink carries only the new value.
        ASSERT_TRUE(monitor.waitForBuffers(10));

        QZAuidoWaveCapture capture;
        auto receiver = std::make_shared<WaveReceiver>();
        capture.setDelegate(receiver);
        capture.setCaptureAudioDevices({ deviceNamed(server.sinkMonitor()) });
        EXPECT_EQ(capture.audioConnection(), 0u) << "a stopped session records nothing";
        capture.startRuning();
        EXPECT_NE(capture.audioConnection(), 0u);
        if (row.delivered) {
            // A new stream may take a while to deliver on a busy machine: wait for its blocks.
            ASSERT_TRUE(receiver->waitFor(10));
        } else {
            // Twenty of the server's buffers of this value pass the capture.
            ASSERT_TRUE(monitor.waitForBuffers(20));
        }
        // The order matters: stopping ends new deliveries, the sync lets queued ones finish, and
        // only then is the list complete.
        capture.stopRuning();
        capture.captureQueue().sync([] {});
        const std::vector<WaveReceiver::Block> blocks = receiver->blocks();
        if (!row.delivered) {
            EXPECT_TRUE(blocks.empty()) << blocks.size() << " blocks were delivered";
            continue;
        }
        ASSERT_GE(blocks.size(), 10u);
        for (const auto &block : blocks) {
            EXPECT_TRUE(block.onCaptureQueue) << "a block handed on off the capture queue";
            EXPECT_EQ(block.capture, &capture);
            expectBlockLayout(*block.buffer, row.value, 2);
            if (HasFatalFailure())
                return;
        }
        // The receiver owns the samples; clearing frees them once.
        blocks.front().buffer->clear();
        EXPECT_EQ(blocks.front().buffer->floatData(), nullptr);
        blocks.front().buffer->clear();
    }
}

// Feeds single buffers by hand to pin the exact limits. The capture needs a live connection for
// this, since buffers are accepted only under its current number.
TEST(QZAuidoWaveCapture, FirstSampleTableAndOtherConnections)
{
    const Services server = services();
    ASSERT_TRUE(server.failure.empty()) << server.failure;
    QZAuidoWaveCapture capture;
    auto receiver = std::make_shared<WaveReceiver>();
    capture.setDelegate(receiver);
    // A live connection on the silent sink: its own buffers all start at 0 and are dropped.
    capture.setCaptureAudioDevices({ deviceNamed(server.sinkMonitor()) });
    capture.startRuning();
    const quint64 connection = capture.audioConnection();
    // Were this 0, the "no connection" row would use the same number as the valid rows and prove
    // nothing.
    ASSERT_NE(connection, 0u);

    // NaN makes every comparison false, so a test of the form "drop if below the threshold" would
    // let it through, while plus infinity passes any lower limit. Both need a check of their own.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char *name;
        // The threshold is inclusive: 0.002 is delivered and 0.0019999 is not.
        float first;
        quint64 connection;
        int frames;
        bool delivered;
    } kCases[] = {
        { "0.5", 0.5f, connection, 512, true },
        { "-0.5", -0.5f, connection, 512, false },
        { "0.0", 0.0f, connection, 512, false },
        { "0.001", 0.001f, connection, 512, false },
        { "just under 0.002", 0.0019999f, connection, 512, false },
        { "0.002", 0.002f, connection, 512, true },
        { "not a number", nan, connection, 512, false },
        { "infinite", inf, connection, 512, false },
        { "minus infinite", -inf, connection, 512, false },
        { "another connection", 0.5f, connection + 1, 512, false },
        { "no connection", 0.5f, 0, 512, false },
        { "no frames", 0.5f, connection, 0, false },
    };
    for (const auto &row : kCases) {
        SCOPED_TRACE(row.name);
        receiver->clear();
        TestBuffer buffer(row.first, row.frames);
        capture.captureOutput_didOutputSampleBuffer_fromConnection(buffer.buffer, row.connection);
        // The block is handed on from the queue, so without this wait the list could be read
        // before the delivery.
        capture.captureQueue().sync([] {});
        const std::vector<WaveReceiver::Block> blocks = receiver->blocks();
        ASSERT_EQ(blocks.size(), row.delivered ? 1u : 0u);
        if (!row.delivered)
            continue;
        // 512 stereo frames: 4096 bytes of sound in a block of 16384, the last 12288 zero.
        const QZAudioFloatBuffer &block = *blocks.front().buffer;
        EXPECT_EQ(block.numberFrames(), 4096);
        const auto *bytes = reinterpret_cast<const unsigned char *>(block.floatData());
        // 512 frames of two 4-byte samples are the whole vector, so this compares every sample bit
        // for bit, the 0.25 ones included.
        EXPECT_EQ(std::memcmp(bytes, buffer.samples.data(), 4096), 0);
        EXPECT_EQ(std::count(bytes + 4096, bytes + 16384, 0), 12288);
    }
}

TEST(QZAuidoWaveCapture, OnlyTheFirstDeviceThatOpensIsHandedOn)
{
    const Services server = services();
    ASSERT_TRUE(server.failure.empty()) << server.failure;
    // System sound carries 0.5 in stereo, the microphone 0.75 in mono.
    SoundFeed system(server.sink, 2), microphone(server.micFeed, 1);
    // Level and channel count both differ between the two sources, so a block from the wrong
    // device fails the layout check whichever one it came from.
    system.setConstant(0.5f);
    microphone.setConstant(0.75f);
    std::string error;
    ASSERT_TRUE(system.start(&error)) << error;
    ASSERT_TRUE(microphone.start(&error)) << error;
    SourceRecorder monitor(server.sinkMonitor());
    ASSERT_TRUE(monitor.start(&error)) << error;
    ASSERT_TRUE(monitor.waitForBuffers(10));

    const AudioCaptureDevice systemDevice = deviceNamed(server.sinkMonitor());
    const AudioCaptureDevice micDevice = deviceNamed(server.mic);
    const AudioCaptureDevice missing = deviceNamed("stillcast_no_such_source");
    // The rows build on each other, as each starts with the previous row's devices open. The last
    // one shows that sound comes back after an empty list.
    const struct
    {
        const char *name;
        QList<AudioCaptureDevice> devices;
        int channels; // of the blocks handed on; 0 for none
        float value;
    } kCases[] = {
        { "system sound, then the microphone", { systemDevice, micDevice }, 2, 0.5f },
        { "the microphone, then system sound", { micDevice, systemDevice }, 1, 0.75f },
        { "a device that does not open is left out", { missing, micDevice }, 1, 0.75f },
        { "no devices", {}, 0, 0 },
        { "system sound again", { systemDevice }, 2, 0.5f },
    };
    // One capture, its devices changed while it runs, as the panels do.
    QZAuidoWaveCapture capture;
    auto receiver = std::make_shared<WaveReceiver>();
    capture.setDelegate(receiver);
    capture.startRuning();
    for (const auto &row : kCases) {
        SCOPED_TRACE(row.name);
        // Made before the devices change, so that a line written during the change can be seen.
        LogWatcher log;
        const quint64 before = capture.audioConnection();
        capture.setCaptureAudioDevices(row.devices);
        // The list comes back as it was set, including a device that did not open; the log line is
        // what tells that it was left out.
        EXPECT_EQ(capture.captureAudioDevices(), row.devices);
        EXPECT_TRUE(capture.isRunning());
        if (row.channels > 0) {
            EXPECT_NE(capture.audioConnection(), 0u);
            // Each change gives a new number, so buffers still under way from the old stream no
            // longer match and are dropped.
            EXPECT_NE(capture.audioConnection(), before) << "the connection was not renewed";
        } else {
            EXPECT_EQ(capture.audioConnection(), 0u);
        }
        // What was queued before the change is behind us once the queue has run.
        capture.captureQueue().sync([] {});
        receiver->clear();
        if (row.channels == 0) {
            // Nothing comes while the sound goes on elsewhere.
            ASSERT_TRUE(monitor.waitForBuffers(15));
            capture.captureQueue().sync([] {});
            EXPECT_TRUE(receiver->blocks().empty());
            continue;
        }
        // A new stream may take a while to deliver on a busy machine: wait for its blocks.
        ASSERT_TRUE(receiver->waitFor(5));
        capture.captureQueue().sync([] {});
        const std::vector<WaveReceiver::Block> blocks = receiver->blocks();
        for (const auto &block : blocks) {
            expectBlockLayout(*block.buffer, row.value, row.channels);
            if (HasFatalFailure())
                return;
        }
        if (row.devices.contains(missing)) {
            EXPECT_TRUE(log.waitForLineContaining(
                QStringLiteral("[QZAuidoWaveCapture::setCaptureAudioDevices] left out "
                               "\"stillcast_no_such_source\"")));
        }
    }

    // A stopped capture hands nothing on; a new session has no inputs.
    capture.stopRuning();
    EXPECT_FALSE(capture.isRunning());
    EXPECT_EQ(capture.audioConnection(), 0u);
    capture.captureQueue().sync([] {});
    receiver->clear();
    ASSERT_TRUE(monitor.waitForBuffers(10));
    capture.captureQueue().sync([] {});
    EXPECT_TRUE(receiver->blocks().empty());
    // The last row set one device; the new session must not take it over.
    capture.initCaptureSession();
    EXPECT_TRUE(capture.captureAudioDevices().isEmpty());
}

TEST(QZAuidoWaveCapture, DeviceThatGoesAwayEndsTheCaptureWithALogLine)
{
    const Services server = services();
    ASSERT_TRUE(server.failure.empty()) << server.failure;
    // The process id in the name keeps two runs on the same server from colliding.
    NullSink sink("stillcast_vanishing_wave_" + std::to_string(getpid()));
    ASSERT_TRUE(sink.failure().empty()) << sink.failure();
    SoundFeed feed(sink.name(), 2);
    feed.setConstant(0.5f);
    std::string error;
    ASSERT_TRUE(feed.start(&error)) << error;

    LogWatcher log;
    QZAuidoWaveCapture capture;
    auto receiver = std::make_shared<WaveReceiver>();
    capture.setDelegate(receiver);
    capture.setCaptureAudioDevices({ deviceNamed(sink.monitor()) });
    capture.startRuning();
    // Proves that the stream was live; otherwise the end below might be that of a capture which
    // never began.
    ASSERT_TRUE(receiver->waitFor(3)) << "no blocks from the new sink's monitor";

    // The feed goes first, so that it is not still playing into the sink when that is unloaded.
    feed.stop();
    ASSERT_TRUE(sink.unload());
    EXPECT_TRUE(log.waitForLineContaining(
        QStringLiteral("[QZAuidoWaveCapture::captureOutput] the wave capture of \"%1\" ended")
            .arg(QString::fromStdString(sink.monitor()))));
    capture.captureQueue().sync([] {});
    receiver->clear();
    // Nothing can signal that no block came, so a fixed quiet period has to do. The drain and
    // clear before it remove blocks recorded while the sink still existed.
    std::this_thread::sleep_for(kQuietPeriod);
    capture.captureQueue().sync([] {});
    EXPECT_TRUE(receiver->blocks().empty()) << "blocks after the device went away";

    // The panel's next start tries the device again and leaves it out.
    capture.startRuning();
    EXPECT_TRUE(log.waitForLineContaining(
        QStringLiteral("[QZAuidoWaveCapture::setCaptureAudioDevices] left out \"%1\"")
            .arg(QString::fromStdString(sink.monitor()))));
    EXPECT_EQ(capture.audioConnection(), 0u);
}
