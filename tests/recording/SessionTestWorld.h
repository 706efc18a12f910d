#pragma once

// What a recording session meets in the tests: recorders of the tests' own that report from
// their own queue when the test says so, a timer the test ticks by hand, delayed calls the
// test runs, a sound mix that only records its calls, and the posts and log lines the session
// makes.

#include "capture/QZAVRecorder.h"
#include "platform/DispatchQueue.h"
#include "recording/RecordSessionServices.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

// Texts in failure messages as text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace SessionTest {

// A recorder whose every report comes from its own serial queue, at the test's word, in the
// order the screen recorder sends them. Its duration, size and first-sample time are what the
// test sets: the tests' clock.
class FakeRecorder : public QZAVRecorder
{
public:
    explicit FakeRecorder(RecordSessionRecorderKind kind);
    ~FakeRecorder() override;

    const RecordSessionRecorderKind kind;

    bool startRecording_error(const QUrl &url, PlatformError *error = nullptr) override;
    void stopRecording() override;
    void pauseRecording() override;
    void resumeRecording() override;
    bool isRecording() const override;
    bool isPaused() const override;
    double recordingDuration() const override { return m_seconds; }
    qint64 recordedFileSize() const override { return m_bytes; }
    qint64 firstSampleTimeUs() const override { return m_firstSampleUs; }
    void setInputAudioDevices(const std::optional<QList<AudioCaptureDevice>> &devices) override;
    std::optional<QList<AudioCaptureDevice>> inputAudioDevices() const override;

    // The first data reaches the file: it is made, then the start report and status 2 follow.
    void beginWriting();
    // Status 0 after what was written was finished; no finish report follows (as the screen
    // recorder does).
    void fail();
    // The recorder ends without being stopped: status 4 and a finish report with an error.
    void endByItself();
    // The next stop meets a failure (a display gone at that moment): status 0 instead of the
    // finish report.
    void failWhenStopped() { m_failWhenStopped = true; }

    void setDuration(double seconds) { m_seconds = seconds; }
    void setFileSize(qint64 bytes) { m_bytes = bytes; }
    void setFirstSampleTimeUs(qint64 us) { m_firstSampleUs = us; }
    void setStartAnswer(bool answer) { m_startAnswer = answer; }

    QString path() const;
    bool wasStarted() const { return m_started; }
    bool wasStopped() const { return m_stopped; }

private:
    void report(const std::function<void(AVRecorderDelegate &)> &call);

    SerialQueue m_queue { QStringLiteral("fakeRecord.queue") };
    std::atomic<double> m_seconds { 0 };
    std::atomic<qint64> m_bytes { 0 };
    std::atomic<qint64> m_firstSampleUs { 0 };
    std::atomic<bool> m_startAnswer { true };
    std::atomic<bool> m_started { false };
    std::atomic<bool> m_writing { false };
    std::atomic<bool> m_failed { false };
    std::atomic<bool> m_failWhenStopped { false };
    std::atomic<bool> m_stopped { false };
    std::atomic<bool> m_paused { false };
    mutable std::mutex m_mutex;
    std::optional<QList<AudioCaptureDevice>> m_devices;
};

struct Mix
{
    QString recordFile;
    QString soundFile;
    qint64 offsetUs = 0;
    qint64 entryStateDuring = -1; // the list entry's state while the mix ran
};

// Every service of a session, with knobs. Made shared: the services hold it, so that work a
// session still has queued never outlives it.
class World : public std::enable_shared_from_this<World>
{
public:
    World();
    ~World();

    RecordSessionServices services();

    // made in this order
    std::vector<std::shared_ptr<FakeRecorder>> recorders() const;
    std::shared_ptr<FakeRecorder> recorder(size_t index) const;
    std::vector<std::shared_ptr<FakeRecorder>> mainRecorders() const; // no side recorders
    std::vector<std::shared_ptr<FakeRecorder>> sideRecorders() const;
    int releasedCount() const;

    std::optional<AudioCaptureDevice> systemDevice;
    std::optional<AudioCaptureDevice> microphoneDevice;
    bool makeNoRecorder = false;
    bool recordersStart = true; // what the recorders made from now on answer to a start
    bool mixSucceeds = true;
    QDateTime now;

    // The timer: started, and ticked by the test on the main thread.
    bool timerRunning() const { return *m_timerLive; }
    int timerStarts() const { return m_timerStarts; }
    std::chrono::milliseconds timerInterval() const { return m_timerInterval; }
    void tick();

    // Delayed calls, run when the test says so (each answers its delay).
    struct Delayed
    {
        std::chrono::milliseconds delay;
        std::function<void()> task;
    };
    std::vector<Delayed> takeMainDelayed();
    std::vector<Delayed> takeGlobalDelayed();

    std::vector<Mix> mixes() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<FakeRecorder>> m_recorders;
    int m_released = 0;
    std::shared_ptr<bool> m_timerLive = std::make_shared<bool>(false);
    std::function<void()> m_tick;
    int m_timerStarts = 0;
    std::chrono::milliseconds m_timerInterval { 0 };
    std::vector<Delayed> m_mainDelayed;
    std::vector<Delayed> m_globalDelayed;
    std::vector<Mix> m_mixes;
};

// The session's state posts, as they arrive.
class PostLog
{
public:
    struct Post
    {
        qint64 state = -1;
        QString duration;
        bool objectIsMap = false;
    };
    PostLog();
    ~PostLog();
    std::vector<Post> posts() const;
    // Every state in order, runs of one state shown once: {1, 2, 3, 5}.
    std::vector<qint64> collapsedStates() const;
    bool waitForState(qint64 state, int count = 1) const;
    int count(qint64 state) const;

private:
    mutable std::mutex m_mutex;
    std::vector<Post> m_posts;
};

// The log lines written while it lives.
class LogLines
{
public:
    LogLines();
    ~LogLines();
    bool contains(const QString &text) const;
    QStringList lines() const;

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace SessionTest
