/*
 * Stands in for everything a recording session calls out to, and keeps what the session did for
 * the test to read. The services handed out by the world make fake recorders, store delayed calls
 * and the timer's callback instead of running them, and log sound mixes. A test then drives the
 * run by hand: it lets a recorder begin, fail or end, ticks the timer and takes the delayed calls.
 * Two separate observers collect state posts and log lines for as long as they live. Mutexes guard
 * the collected lists, because calls may come from other threads than the test's.
 */
#include "tests/recording/SessionTestWorld.h"

#include "foundation/AppSettings.h"
#include "libs/QZFileManager/QZFileEntity.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "recording/RecordDefines.h"
#include "tests/support/TestSupport.h"

#include <QFile>

namespace SessionTest {

// --- FakeRecorder

FakeRecorder::FakeRecorder(RecordSessionRecorderKind recorderKind)
    : kind(recorderKind)
{ }

FakeRecorder::~FakeRecorder() = default;

// An accepted start sends no report; isRecording() stays false until beginWriting(). A refused
// start leaves the URL and the started flag untouched and fills in no error.
bool FakeRecorder::startRecording_error(const QUrl &url, PlatformError *)
{
    if (!m_startAnswer)
        return false;
    setOutputFileURL(url);
    m_started = true;
    return true;
}

// Asks for the delegate anew at each report; without one the report is dropped.
void FakeRecorder::report(const std::function<void(AVRecorderDelegate &)> &call)
{
    if (auto receiver = delegate())
        call(*receiver);
}

void FakeRecorder::beginWriting()
{
    // The file exists and m_writing is set before the first report goes out, so a delegate that
    // looks at the path or asks isRecording() from its callback finds the recorder under way.
    m_queue.sync([this] {
        QFile file(path());
        if (file.open(QIODevice::WriteOnly))
            file.write("written");
        m_writing = true;
        report([this](AVRecorderDelegate &d) {
            d.AVRecorder_didStartRecordWithOutputFilePath(this, path());
        });
        report([this](AVRecorderDelegate &d) {
            d.AVRecorder_updateRecorderStatus_withRecorderInfo(
                this, AVRecorderStatusStarted, AVRecorderErrorInfo());
        });
    });
}

// Leaves m_stopped alone, so a later stopRecording() still sends its stopping status, then returns
// at the m_failed check without a finish report.
void FakeRecorder::fail()
{
    m_queue.sync([this] {
        m_failed = true;
        report([this](AVRecorderDelegate &d) {
            d.AVRecorder_updateRecorderStatus_withRecorderInfo(this, AVRecorderStatusFailed,
                AVRecorderErrorInfo { { AVRecorderErrorDomain, QStringLiteral("test failure") } });
        });
    });
}

void FakeRecorder::endByItself()
{
    m_queue.sync([this] {
        // Set first, so that a stopRecording() called afterwards, even from one of these reports,
        // returns at once and no second finish report is sent.
        m_stopped = true;
        report([this](AVRecorderDelegate &d) {
            d.AVRecorder_updateRecorderStatus_withRecorderInfo(
                this, AVRecorderStatusStopping, AVRecorderErrorInfo());
            d.AVRecorder_didFinishRecorderWithOutputFilePath_error(this, path(),
                AVRecorderErrorInfo { { QStringLiteral("error"), QStringLiteral("disk full") } });
        });
    });
}

void FakeRecorder::stopRecording()
{
    // The exchange lets just one caller through, even when two threads stop at the same time;
    // later stops send nothing.
    if (m_stopped.exchange(true))
        return;
    // after every report already queued, as the screen recorder does
    m_queue.sync([this] {
        report([this](AVRecorderDelegate &d) {
            d.AVRecorder_updateRecorderStatus_withRecorderInfo(
                this, AVRecorderStatusStopping, AVRecorderErrorInfo());
        });
        // Read on the queue and not before it, so that a failure queued ahead of this stop is
        // seen.
        if (m_failed)
            return;
        // This path gives stopping, then failed, and no finish report.
        if (m_failWhenStopped) {
            m_failed = true;
            report([this](AVRecorderDelegate &d) {
                d.AVRecorder_updateRecorderStatus_withRecorderInfo(this, AVRecorderStatusFailed,
                    AVRecorderErrorInfo { { AVRecorderErrorDomain, QStringLiteral("lost") } });
            });
            return;
        }
        // as the webcam recorder: no writer, no finish report
        if (kind == RecordSessionRecorderKind::Camera && !m_writing)
            return;
        // A recorder stopped before beginWriting() has no file to finish, so its finish report
        // carries an error; one that was writing reports an empty info.
        const AVRecorderErrorInfo info = m_writing
            ? AVRecorderErrorInfo()
            : AVRecorderErrorInfo { { QStringLiteral("error"), QStringLiteral("no writer") } };
        report([this, info](AVRecorderDelegate &d) {
            d.AVRecorder_didFinishRecorderWithOutputFilePath_error(this, path(), info);
        });
    });
}

// Only sets the flag: a pause made before writing begins is remembered, and isPaused() shows it
// once isRecording() is true.
void FakeRecorder::pauseRecording()
{
    m_paused = true;
}

void FakeRecorder::resumeRecording()
{
    m_paused = false;
}

bool FakeRecorder::isRecording() const
{
    return m_writing && !m_stopped && !m_failed;
}

bool FakeRecorder::isPaused() const
{
    return isRecording() && m_paused;
}

void FakeRecorder::setInputAudioDevices(const std::optional<QList<AudioCaptureDevice>> &devices)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices = devices;
}

// An unset value and an empty list stay distinct, so a test can tell devices never given from a
// list without devices.
std::optional<QList<AudioCaptureDevice>> FakeRecorder::inputAudioDevices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices;
}

QString FakeRecorder::path() const
{
    return outputFileURL().toLocalFile();
}

// --- World

namespace {

// Its lifetime is the running state: making it sets the shared flag and destroying it clears the
// flag, so the session stops the timer by letting go of it. The flag is held jointly and stays
// valid if the timer outlives the world.
class FakeTimer final : public RecordSessionTimer
{
public:
    explicit FakeTimer(std::shared_ptr<bool> live)
        : m_live(std::move(live))
    {
        *m_live = true;
    }
    ~FakeTimer() override { *m_live = false; }

private:
    std::shared_ptr<bool> m_live;
};

} // namespace

World::World()
    : systemDevice(AudioCaptureDevice {
        QStringLiteral("sink.monitor"), QStringLiteral("Test System Sound"), true })
    , microphoneDevice(
          AudioCaptureDevice { QStringLiteral("mic"), QStringLiteral("Test Microphone"), false })
    , now(QDateTime(QDate(2024, 3, 15), QTime(9, 30, 5)))
{ }

World::~World() = default;

RecordSessionServices World::services()
{
    RecordSessionServices services;
    // Needs a world already owned by a shared_ptr; on a plain object shared_from_this() throws.
    const std::shared_ptr<World> self = shared_from_this();
    services.makeRecorder = [this, self](RecordSessionRecorderKind kind) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (makeNoRecorder)
            return std::shared_ptr<QZAVRecorder>();
        auto recorder = std::make_shared<FakeRecorder>(kind);
        // The answer is copied in here, so changing recordersStart later affects only recorders
        // not yet made.
        recorder->setStartAnswer(recordersStart);
        m_recorders.push_back(recorder);
        return std::shared_ptr<QZAVRecorder>(recorder);
    };
    // Only counts: the recorder stays in m_recorders, and the test can still inspect it after its
    // release.
    services.releaseRecorder = [this, self](const std::shared_ptr<QZAVRecorder> &) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_released;
    };
    // The devices are read at each call, so a test may change or clear them between calls.
    services.systemAudioCaptureDevice = [this, self] { return systemDevice; };
    services.microphoneCaptureDevice = [this, self] { return microphoneDevice; };
    services.startRepeatingTimer
        = [this, self](std::chrono::milliseconds interval, std::function<void()> tick) {
              m_tick = std::move(tick);
              m_timerInterval = interval;
              ++m_timerStarts;
              return std::unique_ptr<RecordSessionTimer>(std::make_unique<FakeTimer>(m_timerLive));
          };
    services.afterOnMain
        = [this, self](std::chrono::milliseconds delay, std::function<void()> task) {
              std::lock_guard<std::mutex> lock(m_mutex);
              m_mainDelayed.push_back({ delay, std::move(task) });
          };
    services.afterOnGlobal
        = [this, self](std::chrono::milliseconds delay, std::function<void()> task) {
              std::lock_guard<std::mutex> lock(m_mutex);
              m_globalDelayed.push_back({ delay, std::move(task) });
          };
    services.mixSoundFile = [this, self](const QString &recordFile, const QString &soundFile,
                                qint64 offsetUs, const std::function<void(float)> &progress) {
        Mix mix { recordFile, soundFile, offsetUs, -1 };
        // Read before any progress is reported, to catch the state the entry has while the mix is
        // running; without an entry it stays -1.
        if (auto entry = AppSettings::GetRecordiFileEntityWithFilePath(recordFile))
            mix.entryStateDuring = entry->entityState();
        // Called without the mutex held: it is not recursive, and a callback that reached one of
        // the locking methods would deadlock.
        progress(0.5f);
        const bool succeeds = mixSucceeds;
        if (succeeds)
            QFile::remove(soundFile); // the mixed result took the recording's place
        // The call is logged last, so once mixes() shows a successful mix its sound file has
        // already been dealt with. A failed mix leaves that file in place.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mixes.push_back(mix);
        return succeeds;
    };
    services.now = [this, self] { return now; };
    return services;
}

std::vector<std::shared_ptr<FakeRecorder>> World::recorders() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_recorders;
}

std::shared_ptr<FakeRecorder> World::recorder(size_t index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return index < m_recorders.size() ? m_recorders[index] : nullptr;
}

// Everything but side audio counts as main, cameras included, in the order made. The lock is left
// to recorders(), whose copy is filtered here.
std::vector<std::shared_ptr<FakeRecorder>> World::mainRecorders() const
{
    std::vector<std::shared_ptr<FakeRecorder>> found;
    for (const auto &r : recorders())
        if (r->kind != RecordSessionRecorderKind::SideAudio)
            found.push_back(r);
    return found;
}

std::vector<std::shared_ptr<FakeRecorder>> World::sideRecorders() const
{
    std::vector<std::shared_ptr<FakeRecorder>> found;
    for (const auto &r : recorders())
        if (r->kind == RecordSessionRecorderKind::SideAudio)
            found.push_back(r);
    return found;
}

int World::releasedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_released;
}

// m_tick is kept after the timer is destroyed, so the flag has to be checked too; otherwise a
// stopped timer would still tick.
void World::tick()
{
    if (*m_timerLive && m_tick)
        m_tick();
}

// Hands each stored call out once and leaves the list empty. The caller runs the tasks after the
// lock is released, so a task may schedule another delayed call.
std::vector<World::Delayed> World::takeMainDelayed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_mainDelayed, {});
}

std::vector<World::Delayed> World::takeGlobalDelayed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_globalDelayed, {});
}

std::vector<Mix> World::mixes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mixes;
}

// --- PostLog

PostLog::PostLog()
{
    NotificationCenter::defaultCenter().addObserver(
        this, kNotificationRecordUpdateSessionState, [this](const Notification &n) {
            const QVariantMap info = n.object.toMap();
            std::lock_guard<std::mutex> lock(m_mutex);
            // A post without an object is logged as well, with state -1 and an empty duration. The
            // exact type is compared because toMap() alone would not tell an empty map from a
            // missing object.
            m_posts.push_back({ info.value(kRecordSessionInfoStateKey, -1).toLongLong(),
                info.value(kRecordSessionInfoRecordingDurationKey).toString(),
                n.object.metaType() == QMetaType::fromType<QVariantMap>()
                    && n.userInfo.isEmpty() });
        });
}

PostLog::~PostLog()
{
    // The observer captures this, so it must be gone before the members are.
    NotificationCenter::defaultCenter().removeObserver(this);
}

std::vector<PostLog::Post> PostLog::posts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posts;
}

// Only neighbours are merged: 1, 2, 2, 3, 2 becomes 1, 2, 3, 2, so a return to an earlier state
// still shows.
std::vector<qint64> PostLog::collapsedStates() const
{
    std::vector<qint64> states;
    for (const Post &post : posts())
        if (states.empty() || states.back() != post.state)
            states.push_back(post.state);
    return states;
}

int PostLog::count(qint64 state) const
{
    int n = 0;
    for (const Post &post : posts())
        n += post.state == state;
    return n;
}

// Counts from the log's creation, not from this call: posts that arrived earlier count towards the
// wanted number.
bool PostLog::waitForState(qint64 state, int wanted) const
{
    return TestSupport::pumpUntil([&] { return count(state) >= wanted; });
}

// --- LogLines

LogLines::LogLines()
{
    SystemLog::setObserverForTesting([this](const QString &line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.append(line);
    });
}

LogLines::~LogLines()
{
    // Clears the callback, which captures this, before the lines and their mutex are destroyed.
    SystemLog::setObserverForTesting(nullptr);
}

// Matches any part of a line, with case respected.
bool LogLines::contains(const QString &text) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const QString &line : m_lines)
        if (line.contains(text))
            return true;
    return false;
}

QStringList LogLines::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

} // namespace SessionTest
