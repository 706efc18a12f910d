#pragma once

// Sound for the tests of the level meter, the wave capture and the player, on the sound server
// that scripts/test starts: signals played into its sinks, what a source carries, null sinks
// that come and go, and what reaches the system log.

#include "platform/PulseAudioCapture.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace SoundFeedTest {

// A loaded machine may need a while to start a stream or a server; a healthy one milliseconds.
constexpr auto kTimeout = std::chrono::seconds(10);
// Time for a callback that should not come to show itself: ten buffers' worth.
constexpr auto kQuietPeriod = std::chrono::milliseconds(200);

// What the tests need from scripts/test, or a text that says what is missing.
struct Services
{
    std::string failure;
    std::string sink; // the default sink; its monitor carries the system sound
    std::string micFeed; // a sink whose monitor feeds the default source
    std::string mic = "stillcast_mic"; // that default source
    std::string sinkMonitor() const { return sink + ".monitor"; }
};
Services services();

// Plays a signal into a sink from its own thread until stopped, a few tens of milliseconds
// ahead, so that a change of the signal is heard almost at once.
class SoundFeed
{
public:
    SoundFeed(const std::string &sink, int channels, int rate = 48000);
    ~SoundFeed();
    SoundFeed(const SoundFeed &) = delete;
    SoundFeed &operator=(const SoundFeed &) = delete;

    // Every sample the same value (0 is silence).
    void setConstant(float value);
    // +amplitude for half of each period, -amplitude for the other half.
    void setSquare(float amplitude, int periodFrames);
    // Before start: a quarter of a second queued in the server instead of a few tens of ms, for
    // a signal that stays the same. A feed kept off the processor on a busy machine then does
    // not let the sink run dry, which would put silence into what is recorded; a change of the
    // signal is heard that much later.
    void keepQueueDeep();

    bool start(std::string *error);
    void stop();

private:
    void run();

    const std::string m_sink;
    const int m_channels;
    const int m_rate;
    std::mutex m_mutex;
    float m_value = 0; // constant, or the square's amplitude
    int m_periodFrames = 0; // 0: constant
    qint64 m_frame = 0;
    int m_queuedMs;
    std::atomic<bool> m_stop { false };
    std::string m_error;
    std::thread m_thread;
};

// Records a source and keeps channel 0 of what it carried.
class SourceRecorder
{
public:
    explicit SourceRecorder(const std::string &source);
    ~SourceRecorder();
    bool start(std::string *error);
    void stop();
    bool waitForBuffers(size_t count); // more buffers than `count` since the start
    size_t bufferCount();
    std::vector<float> firstChannel();
    int rate() const { return 48000; }

private:
    PulseAudioCapture m_capture;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_buffers = 0;
    std::vector<float> m_samples;
};

// The samples of 10 ms blocks whose peak-to-peak swing exceeds `swing`, in order.
std::vector<float> loudPart(const std::vector<float> &samples, int rate, float swing);
// Upward zero crossings per second: the frequency of a tone.
double toneFrequency(const std::vector<float> &samples, int rate);

// A command's output; its exit status in *status.
std::string run(const std::string &command, int *status);

// A null sink of the test's own, unloaded by unload() or at the latest by the destructor.
class NullSink
{
public:
    explicit NullSink(const std::string &name, int channels = 2);
    ~NullSink();
    const std::string &failure() const { return m_failure; }
    const std::string &name() const { return m_name; }
    std::string monitor() const { return m_name + ".monitor"; }
    bool unload();
    bool suspend(bool suspended); // a suspended sink and its monitor carry nothing

private:
    std::string m_name;
    int m_module = -1;
    std::string m_failure;
};

// Lines reaching the system log while it lives.
class LogWatcher
{
public:
    LogWatcher();
    ~LogWatcher();
    QStringList lines();
    bool waitForLineContaining(const QString &text, std::chrono::milliseconds timeout = kTimeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_lines;
};

} // namespace SoundFeedTest
