/*
 * Runs a QZSystemAudioDataCapture against a driver client on a loopback socket and checks the
 * sample buffers, log lines and read pauses that come out. A driver message is an 8-byte header
 * followed by float samples; the receiver queues the samples by audio id, and each tick mixes one
 * complete chunk from every queue that has one and delivers the result, or silence. Observer
 * gathers what comes back under one lock, and Receiver wires it to a capture. Most tests start the
 * capture, connect, send through sendAndWait and then tick by hand; a tick made before that wait
 * is over could find nothing queued and deliver silence.
 */
#include "capture/QZSystemAudioDataCapture.h"
#include "platform/NotificationCenter.h"
#include "tests/capture/DriverClient.h"

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

using namespace DriverClientTest;

namespace {

using namespace std::chrono_literals;

constexpr int kChunk = QZSystemAudioDataCapture::kChunkBytes;
// A float takes 4 bytes, so a 1024-byte chunk is 256 samples, or 128 stereo frames.
constexpr int kChunkFloats = kChunk / 4;

// Everything the receiver tells the test: its log lines, the buffers it delivers and each
// payload piece it has read (the pause hook runs after every one), under one lock.
class Observer : public QZSystemAudioDataCaptureDelegate
{
public:
    // Stores a copy of the buffer. With hand-given ticks the tests count on this having run by the
    // time sendAudioDataTimer returns, and so read `buffers` straight after the call without
    // waiting.
    void SysAudioDataCapture_didOutputSampleBuffer(
        QZSystemAudioDataCapture *, const QZSampleBuffer &buffer) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        buffers.push_back(buffer);
        m_changed.notify_all();
    }
    // Records the pause length and returns at once, so a test that sends hundreds of chunks
    // doesn't spend the pauses asleep.
    void piece(qint64 pauseUs)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pauses.push_back(pauseUs);
        m_changed.notify_all();
    }
    void log(const QString &line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        logs.append(line);
        m_changed.notify_all();
    }
    // Generous: a loaded machine reads a few kilobytes of loopback in milliseconds. Some
    // conditions (a connection's end) come with no report, so the condition is also looked at
    // every few milliseconds.
    bool waitFor(const std::function<bool()> &condition, std::chrono::seconds timeout = 10s)
    {
        // The condition is called with m_mutex held, which is why conditions read `buffers`,
        // `pauses` and `logs` directly. Calling hasLog, bufferCount or pauseList from inside one
        // would lock the same non-recursive mutex twice. The condition is also tested before the
        // deadline, so one that already holds succeeds whatever the timeout.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            m_changed.wait_for(lock, 5ms);
        }
        return true;
    }
    bool waitForLog(const QString &text)
    {
        // QStringList::contains compares whole lines, so the text must be the complete log line,
        // punctuation and spaces included.
        return waitFor([&] { return logs.contains(text); });
    }
    bool hasLog(const QString &text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return logs.contains(text);
    }
    void clearLogs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        logs.clear();
    }
    std::vector<qint64> pauseList()
    {
        // Returns a copy, so the caller can count through it while the receiver goes on adding
        // pauses.
        std::lock_guard<std::mutex> lock(m_mutex);
        return pauses;
    }
    size_t bufferCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return buffers.size();
    }

    // Public for the conditions given to waitFor. Outside a condition, direct reads are for
    // moments when nothing can be appended: between hand-given ticks, or after the capture has
    // been stopped.
    std::vector<QZSampleBuffer> buffers;
    std::vector<qint64> pauses;
    QStringList logs;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// A receiver whose ticks the test gives by hand and whose pauses it counts instead of sleeping.
struct Receiver
{
    explicit Receiver(bool timer = false)
    {
        // The observer and the notification handler must exist before the capture, because its
        // constructor already binds the port and logs the outcome. The lambdas hold weak pointers,
        // so a late call finds no observer instead of a destroyed one.
        observer = std::make_shared<Observer>();
        // this capture's lines only (while it is being made, only it posts)
        NotificationCenter::defaultCenter().addObserver(this,
            QZSystemAudioDataCapture::kLogNotificationName,
            [this, weak = std::weak_ptr(observer)](const Notification &notification) {
                const void *target = made.load();
                if (target && notification.sender != target)
                    return;
                if (auto self = weak.lock())
                    self->log(
                        notification.userInfo.value(QZSystemAudioDataCapture::kLogKey).toString());
            });
        QZSystemAudioDataCapture::Options options;
        // With the timer on, no pause hook is installed, so `pauses` stays empty and a test can't
        // wait on it. With it off, nothing ticks until the test calls sendAudioDataTimer.
        options.mixingTimer = timer;
        if (!timer)
            options.receivePause = [weak = std::weak_ptr(observer)](qint64 pauseUs) {
                if (auto self = weak.lock())
                    self->piece(pauseUs);
            };
        capture = std::make_unique<QZSystemAudioDataCapture>(options);
        // From here on the handler drops lines from other captures, which matters when a test has
        // several receivers alive at once. It is atomic because the handler may read it on another
        // thread.
        made = capture.get();
        capture->setDelegate(observer);
    }
    ~Receiver()
    {
        // The capture goes first, while the handler is still registered and the members it uses
        // are alive. The handler holds `this`, so it has to be removed before the object is gone.
        capture.reset();
        NotificationCenter::defaultCenter().removeObserver(this);
    }
    quint16 port() const { return capture->listeningPort(); }

    // Sends the bytes and a marker message of one frame for an id of its own, and waits for the
    // marker's queue: the connection is read in order, so everything before it is queued. The
    // marker's incomplete chunk never takes part in a tick.
    bool sendAndWait(DriverClient &driver, const QByteArray &bytes)
    {
        // Each call needs a fresh id: the queue of an earlier marker still exists, and waiting for
        // it again would succeed at once. The capture must be started before this is used, since
        // outside a run no queue is made and the wait would end in a timeout and false.
        const qint32 marker = nextMarker++;
        if (!driver.send(bytes + message(marker, { 0.0f, 0.0f })))
            return false;
        return observer->waitFor(
            [&] { return bool(capture->findAudioDataQueueWithAudioId(marker)); });
    }

    std::atomic<const void *> made { nullptr };
    // Starts far above the small ids the tests give their own sources, so a marker doesn't land in
    // a queue under test.
    qint32 nextMarker = 1000;
    std::shared_ptr<Observer> observer;
    std::unique_ptr<QZSystemAudioDataCapture> capture;
};

std::vector<float> samplesOf(const QZSampleBuffer &buffer)
{
    // A buffer without audio gives an empty vector, which makes the comparison in the test fail
    // rather than dereference null.
    return buffer.audio() ? buffer.audio()->samples : std::vector<float>();
}

std::vector<float> ramp(int first, int count)
{
    // Neighbouring samples all differ, so a lost, repeated or swapped one shows up. Dividing a
    // small integer by 65536, a power of two, is exact in a float, which allows results to be
    // compared bit for bit.
    std::vector<float> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        values[size_t(i)] = float(first + i) / 65536.0f;
    return values;
}

bool sameBits(const std::vector<float> &a, const std::vector<float> &b)
{
    // Stricter than ==, which takes 0.0 and -0.0 as equal. The sizes are compared first so that
    // memcmp doesn't read past the shorter vector.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

} // namespace

TEST(QZSystemAudioDataCapture, ListensOnTheFirstFreePortOfThree)
{
    Receiver first;
    // The test names fixed ports, so 20000 and 20001 must be free on the machine when it starts.
    // The other tests ask the receiver for its port.
    ASSERT_EQ(first.port(), 20000);
    EXPECT_TRUE(first.observer->hasLog(QStringLiteral("socket绑定成功,Port : 20000")));
    Receiver second;
    EXPECT_EQ(second.port(), 20001);
    EXPECT_TRUE(second.observer->hasLog(QStringLiteral("socket绑定失败,Port : 20000")));
    EXPECT_TRUE(second.observer->hasLog(QStringLiteral("socket绑定成功,Port : 20001")));

    // closing frees the port for the next receiver, and no driver reaches the closed one
    first.capture->closeCapture();
    // A closed receiver reports port 0. The second one still holds 20001, so the third getting
    // 20000 shows that the search starts again from the first port.
    EXPECT_EQ(first.port(), 0);
    DriverClient refused;
    EXPECT_FALSE(refused.connectTo(20000));
    Receiver third;
    EXPECT_EQ(third.port(), 20000);
    DriverClient driver;
    ASSERT_TRUE(driver.connectTo(20000));
    // The client can be connected before the receiver has accepted it, so the log line is awaited
    // before clientId is read. Here filter matches part of a line, and the size check asks for
    // exactly one such line.
    EXPECT_TRUE(third.observer->waitFor(
        [&] { return third.observer->logs.filter(QStringLiteral("发现socket连接")).size() == 1; }));
    EXPECT_GT(third.capture->clientId(), 0);
}

TEST(QZSystemAudioDataCapture, FramingSurvivesAFrameSplitOverManyWrites)
{
    Receiver receiver;
    receiver.capture->startCapture();
    DriverClient driver;
    ASSERT_TRUE(driver.connectTo(receiver.port()));
    // two messages, cut at odd places, the first cut inside the header, with pauses so that
    // each part arrives on its own
    const std::vector<float> first = ramp(0, 3 * kChunkFloats);
    const std::vector<float> second = ramp(3 * kChunkFloats, kChunkFloats);
    QByteArray stream = message(5, first) + message(5, second);
    // The first message is 8 + 3072 = 3080 bytes. The cuts fall inside its header (1, 3, 7), right
    // after it (8), one byte into the samples (9), inside samples (1001, 2050), one byte before
    // the end (3079), 4 bytes into the second header (3084) and 17 bytes into the second payload
    // (3105).
    const int cuts[] = { 1, 3, 7, 8, 9, 1001, 2050, 3079, 3080 + 4, 3080 + 8 + 17 };
    int from = 0;
    for (const int cut : cuts) {
        ASSERT_TRUE(driver.send(stream.mid(from, cut - from)));
        from = cut;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(receiver.sendAndWait(driver, stream.mid(from)));
    // Three chunks from the first message and one from the second, at one chunk a tick, need four
    // ticks.
    for (int tick = 0; tick < 4; ++tick)
        receiver.capture->sendAudioDataTimer();
    ASSERT_EQ(receiver.observer->buffers.size(), 4u);
    std::vector<float> received;
    for (const QZSampleBuffer &buffer : receiver.observer->buffers) {
        const std::vector<float> samples = samplesOf(buffer);
        received.insert(received.end(), samples.begin(), samples.end());
    }
    std::vector<float> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_TRUE(sameBits(received, expected));
    EXPECT_FALSE(receiver.observer->hasLog(QStringLiteral("读取失败")));
    EXPECT_GT(receiver.capture->clientId(), 0); // still connected
}

TEST(QZSystemAudioDataCapture, ChunksFillAcrossMessagesAndAnIncompleteOneWaits)
{
    Receiver receiver;
    receiver.capture->startCapture();
    DriverClient driver;
    ASSERT_TRUE(driver.connectTo(receiver.port()));
    // 600 bytes, then 1024: the first chunk is completed by 424 bytes of the second message
    const std::vector<float> a = ramp(0, 150);
    const std::vector<float> b = ramp(150, 256);
    ASSERT_TRUE(receiver.sendAndWait(driver, message(9, a) + message(9, b)));
    // A length of 600 is logged as unusual, yet the message is accepted and its bytes are used.
    EXPECT_TRUE(
        receiver.observer->hasLog(QStringLiteral("获取的AudioDataSize异常,600 ，Audio id :9")));
    receiver.capture->sendAudioDataTimer();
    receiver.capture->sendAudioDataTimer(); // the 600 bytes left make no chunk yet: silence
    ASSERT_EQ(receiver.observer->buffers.size(), 2u);
    EXPECT_TRUE(sameBits(samplesOf(receiver.observer->buffers[0]), ramp(0, 256)));
    EXPECT_EQ(samplesOf(receiver.observer->buffers[1]), std::vector<float>(256, 0.0f));
    auto queue = receiver.capture->findAudioDataQueueWithAudioId(9);
    ASSERT_TRUE(queue);
    // The count includes the incomplete chunk: 600 + 1024 = 1624 bytes came in, one tick took
    // 1024, and the 600 left still count as one buffer. The silent second tick didn't consume
    // them.
    EXPECT_EQ(queue->numberOfDataBuffer(), 1u);
    const std::optional<QByteArray> kept = queue->nullableNextAudioData();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), 600);
}

TEST(QZSystemAudioDataCapture, BadHeadersEndTheConnectionAndTheNextDriverIsAccepted)
{
    // Each of these headers is refused as soon as it is read; no payload is sent after it. The
    // largest length allowed is 32768 bytes, or 32 chunks, so 32769 is the first one too long.
    const struct
    {
        const char *name;
        qint32 audioId;
        qint32 length;
        const char *log;
    } kCases[] = {
        { "audio id 0", 0, 1024, "获取的AudioId 为0" },
        { "length 0", 3, 0, "获取的AudioDataSize 为0" },
        { "negative length", 3, -8, "获取的AudioDataSize 为0" },
        { "length over 32768", 3, 32769, "获取的AudioDataSize异常,32769 ，Audio id :3" },
        { "length 40000", 3, 40000, "获取的AudioDataSize异常,40000 ，Audio id :3" },
    };
    Receiver receiver;
    receiver.capture->startCapture();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        DriverClient driver;
        ASSERT_TRUE(driver.connectTo(receiver.port()));
        // a good message first: it is kept whatever follows
        ASSERT_TRUE(
            receiver.sendAndWait(driver, message(3, std::vector<float>(kChunkFloats, 0.5f))));
        ASSERT_TRUE(driver.send(header(c.audioId, c.length)));
        EXPECT_TRUE(driver.waitForEnd()) << "the receiver kept the connection";
        EXPECT_TRUE(receiver.observer->waitForLog(QString::fromUtf8(c.log)));
        EXPECT_EQ(receiver.capture->clientId(), 0);
        // Two cases expect the same line for a length of 0 or less. Without clearing, the second
        // would be satisfied by the line left from the first.
        receiver.observer->clearLogs();
    }
    // the listener is still up: the next driver's sound arrives
    DriverClient next;
    ASSERT_TRUE(next.connectTo(receiver.port()));
    ASSERT_TRUE(receiver.sendAndWait(next, message(3, std::vector<float>(kChunkFloats, 0.25f))));
    auto queue = receiver.capture->findAudioDataQueueWithAudioId(3);
    ASSERT_TRUE(queue);
    // No tick has run, so nothing was consumed: one good chunk from each of the five refused
    // connections plus this one makes six. Queues belong to the audio id and outlive the
    // connection that filled them.
    EXPECT_EQ(queue->numberOfDataBuffer(), std::size(kCases) + 1);
    EXPECT_GT(receiver.capture->clientId(), 0);
}

TEST(QZSystemAudioDataCapture, ADriverGoneMidFrameLeavesNoTornSampleAndTheNextOneContinues)
{
    Receiver receiver;
    receiver.capture->startCapture();
    {
        DriverClient driver;
        ASSERT_TRUE(driver.connectTo(receiver.port()));
        // announces 2048 bytes, sends 1003 of them (125 whole frames and 3 bytes) and goes
        const QByteArray whole = message(4, ramp(0, 512));
        ASSERT_TRUE(driver.send(whole.left(8 + 1003)));
        ASSERT_TRUE(receiver.observer->waitFor([&] {
            auto queue = receiver.capture->findAudioDataQueueWithAudioId(4);
            return queue && queue->numberOfDataBuffer() == 1;
        }));
    }
    // The first connection ends with the block above. The receiver notices this on its own time
    // and reports nothing, so clientId is polled until it is back to 0.
    ASSERT_TRUE(receiver.observer->waitFor([&] { return receiver.capture->clientId() == 0; }));
    DriverClient next;
    ASSERT_TRUE(next.connectTo(receiver.port()));
    ASSERT_TRUE(receiver.sendAndWait(next, message(4, ramp(1000, 256))));
    receiver.capture->sendAudioDataTimer();
    // 1000 bytes (250 samples) of the first driver, then the second's, still on frame bounds
    std::vector<float> expected = ramp(0, 250);
    // The chunk holds 1000 bytes already and needs 24 more, which are 6 samples of the second
    // driver. The 3 stray bytes were dropped; had they been kept, every sample after them would be
    // shifted.
    const std::vector<float> rest = ramp(1000, 6);
    expected.insert(expected.end(), rest.begin(), rest.end());
    ASSERT_EQ(receiver.observer->buffers.size(), 1u);
    EXPECT_TRUE(sameBits(samplesOf(receiver.observer->buffers[0]), expected));
}

TEST(QZSystemAudioDataCapture, AFloodIsPacedAndNothingIsDropped)
{
    Receiver receiver;
    receiver.capture->startCapture();
    DriverClient driver;
    ASSERT_TRUE(driver.connectTo(receiver.port()));
    // 320 chunks at once, far faster than one a tick
    constexpr int kFlood = 320;
    QByteArray flood;
    // Ten messages of 32 chunks each, because a longer message would be refused.
    for (int i = 0; i < kFlood / 32; ++i)
        flood += message(6, ramp(i * 32 * kChunkFloats, 32 * kChunkFloats));
    ASSERT_TRUE(receiver.sendAndWait(driver, flood));
    // no tick has measured the backlog yet: every piece took the first pause
    const size_t before = receiver.observer->pauseList().size();
    // A piece holds at most one chunk, so 320 chunks take at least 320 reads; the socket may split
    // them further.
    EXPECT_GE(before, size_t(kFlood));
    const std::vector<qint64> first = receiver.observer->pauseList();
    // The pause before any tick is 2200, not 0, so a flood is slowed from its first piece.
    EXPECT_EQ(std::count(first.begin(), first.end(), 2200), qptrdiff(before));
    receiver.capture->sendAudioDataTimer();
    EXPECT_EQ(receiver.capture->receiveDataTimeInterval(), 3500.0);
    // what comes now is read with the long pause after every piece
    constexpr int kMore = 32; // one message of the largest size
    ASSERT_TRUE(receiver.sendAndWait(
        driver, message(6, ramp(kFlood * kChunkFloats, kMore * kChunkFloats))));
    const std::vector<qint64> pauses = receiver.observer->pauseList();
    EXPECT_GE(pauses.size(), before + kMore);
    EXPECT_EQ(std::count(pauses.begin() + qptrdiff(before), pauses.end(), 3500),
        qptrdiff(pauses.size() - before));
    // the backlog drains a chunk a tick, every one of them in order; the pause falls with it
    std::vector<double> intervals { 3500.0 };
    // Starts at 1 because one tick was already given above: 352 chunks in all, 351 of them taken
    // here.
    for (int tick = 1; tick < kFlood + kMore; ++tick) {
        receiver.capture->sendAudioDataTimer();
        intervals.push_back(receiver.capture->receiveDataTimeInterval());
    }
    ASSERT_EQ(receiver.observer->buffers.size(), size_t(kFlood + kMore));
    std::vector<float> received;
    for (const QZSampleBuffer &buffer : receiver.observer->buffers) {
        const std::vector<float> samples = samplesOf(buffer);
        received.insert(received.end(), samples.begin(), samples.end());
    }
    // The ramp climbs to about 1.37 (90111 / 65536), so this also shows that a lone source isn't
    // held at full scale.
    EXPECT_TRUE(sameBits(received, ramp(0, (kFlood + kMore) * kChunkFloats)));
    // Sorted when read backwards means that the pause never rises from one tick to the next; equal
    // neighbours are allowed.
    EXPECT_TRUE(std::is_sorted(intervals.rbegin(), intervals.rend()))
        << "pause rose while draining";
    EXPECT_EQ(intervals.back(), 0.0);
    receiver.capture->sendAudioDataTimer();
    EXPECT_EQ(samplesOf(receiver.observer->buffers.back()), std::vector<float>(256, 0.0f));
}

TEST(QZSystemAudioDataCapture, ThePauseFollowsTheLongestQueue)
{
    const struct
    {
        quint64 chunks;
        // The rows sit on both sides of each step: 10 and 11, 50 and 51, 100 and 101.
        double pauseUs;
    } kTable[] = { { 0, 0 }, { 10, 0 }, { 11, 2200 }, { 20, 2200 }, { 50, 2200 }, { 51, 3000 },
        { 60, 3000 }, { 100, 3000 }, { 101, 3500 }, { 1000, 3500 } };
    for (const auto &row : kTable) {
        SCOPED_TRACE(row.chunks);
        EXPECT_EQ(QZSystemAudioDataCapture::receiveDataTimeIntervalForChunkCount(row.chunks),
            row.pauseUs);
    }

    // through the stream: a second, shorter queue does not count, the longest one does
    const struct
    {
        int chunks;
        // The 101 row also fixes when the backlog is measured: before the tick takes its chunk.
        // Measured afterwards it would be 100, and the pause 3000.
        double pauseUs;
    } kStream[] = { { 101, 3500 }, { 60, 3000 }, { 20, 2200 }, { 10, 0 }, { 0, 0 } };
    for (const auto &row : kStream) {
        SCOPED_TRACE(row.chunks);
        Receiver receiver;
        receiver.capture->startCapture();
        DriverClient driver;
        ASSERT_TRUE(driver.connectTo(receiver.port()));
        QByteArray stream = message(2, std::vector<float>(kChunkFloats, 0.1f));
        for (int sent = 0; sent < row.chunks;) {
            // Splits the source into messages of at most 32 chunks, so 101 becomes 32, 32, 32 and
            // 5. For the row of 0 the loop sends nothing and the one chunk of id 2 is the whole
            // backlog.
            const int count = std::min(32, row.chunks - sent);
            stream += message(1, std::vector<float>(size_t(count) * kChunkFloats, 0.1f));
            sent += count;
        }
        ASSERT_TRUE(receiver.sendAndWait(driver, stream));
        receiver.capture->sendAudioDataTimer();
        EXPECT_EQ(receiver.capture->receiveDataTimeInterval(), row.pauseUs);
    }
}

TEST(QZSystemAudioDataCapture, MixesOneChunkOfEverySourcePairwiseInArrivalOrder)
{
    const struct
    {
        const char *name;
        std::vector<float> sources;
        // The values follow (a + b) * 0.8, held to the range -1 to 1: 0.5 and 0.4 give 0.72, while
        // 0.7 and 0.6 give 1.04 and are held at 1. Three sources of 0.2 give 0.32 for the first
        // pair, then (0.32 + 0.2) * 0.8 = 0.416; summing all three before scaling would give 0.48.
        float expected;
    } kCases[] = {
        { "one source passes unchanged", { 0.25f }, 0.25f },
        { "two sources", { 0.5f, 0.4f }, 0.72f },
        { "held at full scale", { 0.7f, 0.6f }, 1.0f },
        { "held at negative full scale", { -0.9f, -0.5f }, -1.0f },
        { "full scale and more", { 1.0f, 0.25f }, 1.0f },
        { "three sources, the first two mixed first", { 0.2f, 0.2f, 0.2f }, 0.416f },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Receiver receiver;
        receiver.capture->startCapture();
        DriverClient driver;
        ASSERT_TRUE(driver.connectTo(receiver.port()));
        QByteArray stream;
        for (size_t i = 0; i < c.sources.size(); ++i)
            stream += message(qint32(i + 1), std::vector<float>(kChunkFloats, c.sources[i]));
        ASSERT_TRUE(receiver.sendAndWait(driver, stream));
        receiver.capture->sendAudioDataTimer();
        ASSERT_EQ(receiver.observer->buffers.size(), 1u);
        const std::vector<float> samples = samplesOf(receiver.observer->buffers[0]);
        ASSERT_EQ(samples.size(), size_t(kChunkFloats));
        for (const float sample : samples)
            ASSERT_NEAR(sample, c.expected, 1e-6);
    }

    // the rule itself, at its edges
    EXPECT_EQ(MixAudioSample(-0.625f, -0.625f), -1.0f); // exactly -1 is held too
    EXPECT_EQ(MixAudioSample(0.625f, 0.625f), 1.0f);
    // NaN comes out as NaN; holding the result to the range doesn't turn it into a limit.
    EXPECT_TRUE(std::isnan(MixAudioSample(std::numeric_limits<float>::quiet_NaN(), 0.1f)));
    float a[2] = { 0.5f, 0.1f };
    const float b[2] = { 0.4f, 0.1f };
    // The mix is written into the first buffer and the last argument counts samples: 0 leaves the
    // buffer alone, and 1 changes a[0] but not a[1].
    MixAudioBuffer(a, b, 0);
    EXPECT_EQ(a[0], 0.5f);
    MixAudioBuffer(a, b, 1);
    EXPECT_FLOAT_EQ(a[0], 0.72f);
    EXPECT_EQ(a[1], 0.1f);
}

TEST(QZSystemAudioDataCapture, ASourceWithOnlyAnIncompleteChunkAddsNothing)
{
    Receiver receiver;
    receiver.capture->startCapture();
    DriverClient driver;
    ASSERT_TRUE(driver.connectTo(receiver.port()));
    ASSERT_TRUE(receiver.sendAndWait(driver,
        message(1, std::vector<float>(kChunkFloats, 0.5f))
            + message(2, std::vector<float>(kChunkFloats / 2, 0.4f))));
    receiver.capture->sendAudioDataTimer();
    ASSERT_EQ(receiver.observer->buffers.size(), 1u);
    // The waiting source is left out of the mix, not mixed in as silence: that would give (0.5 +
    // 0) * 0.8 = 0.4 instead of 0.5.
    EXPECT_EQ(samplesOf(receiver.observer->buffers[0]), std::vector<float>(kChunkFloats, 0.5f));
    auto waiting = receiver.capture->findAudioDataQueueWithAudioId(2);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->numberOfDataBuffer(), 1u); // kept for a later tick
}

TEST(QZSystemAudioDataCapture, NothingIsQueuedOutsideARunAndAStopDropsEveryQueue)
{
    Receiver receiver;
    DriverClient driver;
    ASSERT_TRUE(driver.connectTo(receiver.port()));
    // one piece of 1024 bytes and the 8-byte one: both read and discarded
    ASSERT_TRUE(driver.send(
        message(1, std::vector<float>(kChunkFloats, 0.5f)) + message(1000, { 0.0f, 0.0f })));
    // sendAndWait can't be used here, because outside a run the marker's queue is never made. The
    // pause hook runs even for discarded pieces, so it tells when both have been read.
    ASSERT_TRUE(receiver.observer->waitFor([&] { return receiver.observer->pauses.size() >= 2; }));
    EXPECT_FALSE(receiver.capture->findAudioDataQueueWithAudioId(1));
    EXPECT_FALSE(receiver.capture->findAudioDataQueueWithAudioId(1000));

    receiver.capture->startCapture();
    ASSERT_TRUE(receiver.sendAndWait(driver,
        message(1, std::vector<float>(kChunkFloats, 0.5f))
            + message(2, std::vector<float>(kChunkFloats, 0.5f))));
    EXPECT_TRUE(receiver.capture->findAudioDataQueueWithAudioId(1));
    receiver.capture->stopCapture();
    EXPECT_FALSE(receiver.capture->findAudioDataQueueWithAudioId(1));
    EXPECT_FALSE(receiver.capture->findAudioDataQueueWithAudioId(2));

    // The same connection serves both runs. The new chunk for id 2 is 0.3, so a delivered 0.3
    // shows that nothing of the first run is left: an old chunk of id 2 would come out first as
    // 0.5, and one of id 1 would be mixed in.
    receiver.capture->startCapture();
    ASSERT_TRUE(receiver.sendAndWait(driver, message(2, std::vector<float>(kChunkFloats, 0.3f))));
    receiver.capture->sendAudioDataTimer();
    EXPECT_FALSE(receiver.capture->findAudioDataQueueWithAudioId(1));
    ASSERT_EQ(receiver.observer->buffers.size(), 1u);
    EXPECT_EQ(samplesOf(receiver.observer->buffers[0]), std::vector<float>(kChunkFloats, 0.3f));
}

TEST(QZSystemAudioDataCapture, WithoutADriverEveryTickDeliversSilenceOnAnAdvancingClock)
{
    Receiver receiver(true);
    ASSERT_EQ(receiver.capture->clientId(), 0);
    receiver.capture->startCapture();
    EXPECT_TRUE(receiver.observer->hasLog(QStringLiteral("客户端Socket未连接")));
    ASSERT_TRUE(
        receiver.observer->waitFor([&] { return receiver.observer->buffers.size() >= 30; }));
    // Moves the clock while the timer is running, so the change falls between two ticks at a point
    // the test can't choose. It is found later from the timestamps.
    receiver.capture->setStartTime(5000000);
    const size_t before = receiver.observer->bufferCount();
    ASSERT_TRUE(receiver.observer->waitFor(
        [&] { return receiver.observer->buffers.size() >= before + 5; }));
    receiver.capture->stopCapture();
    const size_t stopped = receiver.observer->bufferCount();
    // 50 ms is the length of about 17 buffers of 128 frames at 44100 Hz, enough for a timer still
    // running to show itself.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(receiver.observer->bufferCount(), stopped) << "a tick after the stop";

    // Read without the lock, which relies on the stop above: a buffer appended now could move the
    // vector's storage during the loop.
    const std::vector<QZSampleBuffer> &buffers = receiver.observer->buffers;
    // 0 also means not found yet. That is unambiguous because at least 30 buffers came before the
    // new start time, and the assertion after the loop requires a later index.
    size_t restart = 0; // the first buffer on the new start time
    for (size_t i = 0; i < buffers.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(buffers[i].audio());
        EXPECT_EQ(buffers[i].audio()->frameCount, 128);
        EXPECT_EQ(buffers[i].audio()->channelCount, 2);
        EXPECT_EQ(buffers[i].audio()->sampleRate, 44100);
        EXPECT_EQ(samplesOf(buffers[i]), std::vector<float>(256, 0.0f));
        if (restart == 0 && buffers[i].presentationTimeUs() >= 5000000)
            restart = i;
    }
    ASSERT_GT(restart, 0u);
    // each buffer follows the last by its own length: from 0 before, from the start time after
    for (size_t i = 0; i < restart; ++i)
        EXPECT_EQ(buffers[i].presentationTimeUs(), qint64(double(i * 128) * 1e6 / 44100));
    // The frame count starts again from zero with the new start time, so the first buffer after
    // the change is at exactly 5000000.
    for (size_t i = restart; i < buffers.size(); ++i)
        EXPECT_EQ(buffers[i].presentationTimeUs(),
            5000000 + qint64(double((i - restart) * 128) * 1e6 / 44100));
}
