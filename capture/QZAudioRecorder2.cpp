/*
 * Turns two live sound sources into one M4A file. Each start makes a fresh shared run whose
 * encoder sits behind a lock; microphone buffers are copied and queued on the input queue, system
 * buffers arrive through the delegate call, and both meet in
 * writeAudioSampleBuffer_withWriterInput, which opens the file with the first buffer it can write.
 * A buffer's place in the file is its own time, less the start time, less what pauses dropped on
 * its track. Call prepareToRecord before a start with a microphone, since it clears the start time
 * which the first microphone buffer then sets. The static mix functions at the end work on
 * finished files and use no recorder state.
 */
#include "capture/QZAudioRecorder2.h"

#include "capture/FFmpegHandles.h"
#include "capture/Mp4Encoder.h"
#include "capture/QZAVRecorderMix.h"
#include "platform/DispatchQueue.h"
#include "platform/MonotonicClock.h"
#include "platform/NotificationCenter.h"
#include "platform/PulseAudioCapture.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariant>

#include <array>
#include <cmath>
#include <cstring>
#include <exception>

namespace {

// A writer whose file cannot be opened (its folder went away, the disk refuses it) is tried
// again with the next buffers, this many times in a run: a passing fault is ridden out, while
// a lasting one does not retry and log every 2.9 ms for the rest of the run.
constexpr int kMaxWriterStarts = 3;

const QString kLogNotificationName = QStringLiteral("notification.log.didReceive");
const QString kLogKey = QStringLiteral("Log");

// The number of sound streams of a file; 0 when it cannot be read.
int soundTrackCount(const QString &path)
{
    AVFormatContext *opened = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&opened, name.constData(), nullptr, nullptr) < 0)
        return 0;
    // The handle takes over only after a successful open, because avformat_open_input frees the
    // context itself when it fails. From here both returns release it.
    AvFormatInputPtr format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return 0;
    int count = 0;
    // Each comparison adds 1 for a sound stream and 0 for any other, so a file with one video and
    // two sound streams gives 2.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        count += format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    return count;
}

// The class-level mixes: every sound track of every file summed into the first file's place.
bool mixInPlace(const QStringList &paths)
{
    QList<QZAVRecorderMix::SoundFile> others;
    // Counting starts at 1 because the first path is both the base of the mix and its destination.
    // With a single path this list stays empty and only the tracks inside that file are merged.
    // The list of paths must not be empty, which both callers ensure.
    for (qsizetype i = 1; i < paths.size(); ++i)
        others.append({ paths.at(i), 0, true });
    QZAVRecorderMix mix(paths.first(), others);
    mix.setMergesRecordingTracks(true);
    try {
        return mix.run(nullptr);
    } catch (const std::exception &error) {
        SystemLog::write(QStringLiteral("[QZAudioRecorder2::mixAudioTrack] %1")
                             .arg(QString::fromLocal8Bit(error.what())));
        return false;
    }
}

// An empty callback is allowed. Whatever the callback throws ends here, so it cannot escape into
// the global queue's task or into the caller of a mix function that answers at once.
void callBack(const QZAudioRecorder2::MixCompletion &block, bool success, const QString &path)
{
    if (!block)
        return;
    try {
        block(success, path);
    } catch (...) {
        SystemLog::write(QStringLiteral("[QZAudioRecorder2::mixAudioTrack] the callback threw"));
    }
}

} // namespace

// One run, shared by the two sources' threads and the finish.
struct QZAudioRecorder2::Run
{
    // A run goes from Idle to Writing when its file opens, and to Failed if a write then fails.
    // Ending the run turns Writing or Failed into Finished, which is final. A failed attempt to
    // open leaves it Idle, so a later buffer can try again.
    enum class State { Idle, Writing, Failed, Finished };
    struct Writer
    {
        std::unique_ptr<Mp4Encoder> encoder; // none: no input, or it could not be made
        State state = State::Idle;
        // Counts the attempts to open the file, the successful one included. Remaking the encoder
        // does not reset it.
        int starts = 0;
        // per track: time dropped by pauses, taken out of what follows so there is no gap
        std::array<qint64, 2> pausedUs { 0, 0 };
        // Filled by the write that failed and held until the stop, which passes it to the finish
        // report.
        AVRecorderErrorInfo error;
    };

    // set at the start, read only afterwards
    QString path;
    // A copy of the setting, so changing it during a run affects the next run and not the track
    // layout of this one.
    bool recordSystem = true;
    bool hasMicrophone = false;
    int sampleRate = 44100;
    int channelCount = 2;

    // Whoever swaps this to false ends the run. As the swap is atomic, the stop and the destructor
    // cannot both queue the finish.
    std::atomic<bool> recording { true };
    // Set once the file has been opened. Until then a file at the path may be an older one, so its
    // size and the start time are reported as 0.
    std::atomic<bool> fileWritten { false };
    // Frames of one track only, so two tracks recorded side by side do not count twice.
    std::atomic<qint64> durationFrames { 0 };
    std::atomic<qint64> zeroUs { 0 }; // MonotonicClock time of the file's start
    Guarded<Writer> writer; // mLock: the writer's creation, start, appends and finish

    // System sound has track 0. The microphone has track 1 beside it, but track 0 when it is
    // recorded alone, as the file then has a single track.
    int trackOf(bool system) const { return system || !recordSystem ? 0 : 1; }
};

// The delegate is set here and not in the constructor, because a weak pointer to the recorder
// exists only once a shared pointer owns it. The receiver gets it weakly, as the recorder owns the
// receiver and a strong pointer would form a cycle.
std::shared_ptr<QZAudioRecorder2> QZAudioRecorder2::create()
{
    auto recorder = std::make_shared<QZAudioRecorder2>();
    if (auto capture = recorder->sysAudioDataCapture())
        capture->setDelegate(std::weak_ptr<QZSystemAudioDataCaptureDelegate>(recorder));
    return recorder;
}

QZAudioRecorder2::QZAudioRecorder2()
    : m_inputQueue(std::make_shared<SerialQueue>(QStringLiteral("queue.audio.inputCapture")))
{
    // the capture session: its microphone stream is made at each start
    QZAVRecorder::initCaptureSession();
    *m_sysAudioDataCapture.lock() = std::make_shared<QZSystemAudioDataCapture>();
}

QZAudioRecorder2::~QZAudioRecorder2()
{
    // Both sources are shut down before the finish is queued, so none of them is still delivering
    // sound while the members go away.
    if (m_microphone)
        m_microphone->stop();
    std::shared_ptr<QZSystemAudioDataCapture> capture = sysAudioDataCapture();
    if (capture) {
        capture->stopCapture();
        capture->closeCapture();
    }
    // the file is finished on the queue, whose destructor runs what was queued
    if (auto run = currentRun(); run && run->recording.exchange(false)) {
        // The task captures the run and not the recorder, which is already being destroyed. The
        // shared pointer keeps the encoder alive until the file is finished.
        m_inputQueue->async([run] {
            auto writer = run->writer.lock();
            if (writer->state != Run::State::Writing)
                return;
            Mp4Encoder::Failure failure;
            if (!writer->encoder->finish(&failure))
                SystemLog::write(QStringLiteral("[QZAudioRecorder2::~QZAudioRecorder2] %1: %2")
                                     .arg(run->path, failure.description));
            writer->state = Run::State::Finished;
        });
    }
}

void QZAudioRecorder2::setInputDevice(const std::optional<AudioCaptureDevice> &device)
{
    m_config.lock()->inputDevice = device;
}

std::optional<AudioCaptureDevice> QZAudioRecorder2::inputDevice() const
{
    return m_config.lock()->inputDevice;
}

void QZAudioRecorder2::setIsRecordSystem(bool recordSystem)
{
    m_config.lock()->recordSystem = recordSystem;
}

bool QZAudioRecorder2::isRecordSystem() const
{
    return m_config.lock()->recordSystem;
}

void QZAudioRecorder2::setIsShowAudioLevel(bool show)
{
    m_config.lock()->showAudioLevel = show;
}

bool QZAudioRecorder2::isShowAudioLevel() const
{
    return m_config.lock()->showAudioLevel;
}

std::shared_ptr<QZSystemAudioDataCapture> QZAudioRecorder2::sysAudioDataCapture() const
{
    return *m_sysAudioDataCapture.lock();
}

void QZAudioRecorder2::setSysAudioDataCapture(std::shared_ptr<QZSystemAudioDataCapture> capture)
{
    *m_sysAudioDataCapture.lock() = std::move(capture);
}

std::shared_ptr<QZAudioRecorder2::Run> QZAudioRecorder2::currentRun() const
{
    return *m_run.lock();
}

void QZAudioRecorder2::setStartTime(std::optional<qint64> startTimeUs)
{
    // The receiver is given the same value, so both sources measure from one zero. The
    // configuration lock is released at the end of this statement, before the receiver is called.
    m_config.lock()->startTimeUs = startTimeUs;
    if (auto capture = sysAudioDataCapture())
        capture->setStartTime(startTimeUs);
}

std::optional<qint64> QZAudioRecorder2::startTime() const
{
    return m_config.lock()->startTimeUs;
}

void QZAudioRecorder2::prepareToRecord()
{
    // With no start time, the next microphone buffer sets the file's zero. A time left from an
    // earlier run would be kept, and the new sound would be placed far into the file.
    setStartTime(std::nullopt);
    m_curSysAudioVolume = 0;
    m_curInputAudioVolume = 0;
    if (isShowAudioLevel()) {
        // The base version is called by name, because the override in this class only stores the
        // flag and would start no timer.
        QZAVRecorder::setIsShowAudioLevel(true);
        // and one tick at once, after the timer has started on the main thread
        DispatchQueue::main().async([weakSelf = weak_from_this()] {
            if (auto self = weakSelf.lock())
                self->updateAudioLevelTimer();
        });
    }
}

namespace {

// Makes the writer of a run (its file is not touched until it opens); false with the reason.
bool createWriter(
    const QZAudioRecorder2::Run &run, QZAudioRecorder2::Run::Writer &writer, QString *reason)
{
    // The count of starts and the paused times are left alone, so remaking the encoder during a
    // run neither grants new attempts nor loses the time already dropped.
    writer.encoder.reset();
    writer.state = QZAudioRecorder2::Run::State::Idle;
    // One source gives 1 and both give 2, which matches the track numbers handed out by trackOf.
    const int tracks = int(run.recordSystem) + int(run.hasMicrophone);
    if (tracks == 0)
        return true; // a writer without inputs: nothing will be written
    // The path is empty when the URL given at the start was not a local file.
    if (run.path.isEmpty() || !QFileInfo(run.path).absoluteDir().exists()) {
        *reason = QStringLiteral("The folder of the file %1 does not exist.").arg(run.path);
        return false;
    }
    Mp4Encoder::Settings settings;
    settings.path = run.path;
    settings.formatName = QStringLiteral("ipod"); // M4A
    settings.video = Mp4Encoder::Settings::Video::None;
    settings.channelCount = run.channelCount;
    settings.sampleRate = run.sampleRate;
    settings.audioBitRate = QZAudioRecorder2::kEncoderBitRate;
    settings.audioTrackCount = tracks;
    Mp4Encoder::Failure failure;
    writer.encoder = Mp4Encoder::create(settings, &failure);
    if (!writer.encoder) {
        SystemLog::write(QStringLiteral("[QZAudioRecorder2::initWriterWithOuputFilePath] %1")
                             .arg(avErrorText(failure.code)));
        *reason = failure.description;
        return false;
    }
    return true;
}

} // namespace

bool QZAudioRecorder2::initWriterWithOuputFilePath(Run &run)
{
    QString reason;
    bool created = false;
    {
        // The lock covers only the creation. The reason is posted after it is released, so no
        // observer runs while the writer is held.
        auto writer = run.writer.lock();
        created = createWriter(run, *writer, &reason);
    }
    if (!created)
        postLog(reason);
    return created;
}

bool QZAudioRecorder2::startRecording_error(const QUrl &outputFileURL, PlatformError *)
{
    // The order matters: an earlier run is stopped while it is still the current one, since
    // stopRecording acts on the current run, and the new run is put in place before the sources
    // start, so their first buffers find it. If no writer could be made the run goes on, and the
    // write path tries again.
    auto run = std::make_shared<Run>();
    const Config config = *m_config.lock();
    run->path = outputFileURL.isLocalFile() ? outputFileURL.toLocalFile() : QString();
    run->recordSystem = config.recordSystem;
    run->hasMicrophone = config.inputDevice.has_value();
    std::shared_ptr<QZSystemAudioDataCapture> capture = sysAudioDataCapture();
    // the receiver's format for both tracks; an all-zero one without a receiver
    const QZAudioStreamDescription description
        = capture ? capture->audioASBD() : QZAudioStreamDescription {};
    run->sampleRate = int(description.sampleRate);
    run->channelCount = int(description.channelsPerFrame);
    setOutputFileURL(outputFileURL);

    // a run still on is ended first, so its writer is not left open
    if (isRecording())
        stopRecording();
    const bool created = initWriterWithOuputFilePath(*run);
    setPaused(false);
    *m_run.lock() = run;

    if (config.inputDevice) {
        if (m_microphone)
            m_microphone->stop();
        m_microphone = std::make_unique<PulseAudioCapture>(
            config.inputDevice->uniqueID, run->sampleRate, run->channelCount);
        // On the sound server's thread with its lock held: copy and hand on.
        std::weak_ptr<QZAVRecorder> weakSelf = weak_from_this();
        // The recorder owns the microphone, which owns this callback, so a strong pointer to the
        // recorder would form a cycle. A buffer that comes after either object is gone is dropped.
        std::weak_ptr<SerialQueue> weakQueue = m_inputQueue;
        m_microphone->setBufferCallback([weakSelf, weakQueue](const PulseAudioBuffer &buffer) {
            auto queue = weakQueue.lock();
            if (!queue || buffer.frameCount <= 0)
                return;
            auto audio = std::make_shared<QZAudioBuffer>();
            audio->sampleRate = buffer.rate;
            audio->channelCount = buffer.channels;
            audio->frameCount = buffer.frameCount;
            // Samples are interleaved, so the copy takes frames times channels: 128 stereo frames
            // are 256 floats.
            audio->samples.assign(buffer.samples,
                buffer.samples + size_t(buffer.frameCount) * size_t(buffer.channels));
            queue->async([weakSelf, sample = QZSampleBuffer::audioBuffer(audio, buffer.ptsUs)] {
                if (auto self = std::static_pointer_cast<QZAudioRecorder2>(weakSelf.lock()))
                    self->captureOutput_didOutputSampleBuffer(sample);
            });
        });
        m_microphone->setErrorCallback([path = run->path](const QString &message) {
            SystemLog::write(
                QStringLiteral("[QZAudioRecorder2::microphone] %1 (%2)").arg(message, path));
        });
        if (!m_microphone->start())
            SystemLog::write(
                QStringLiteral("[QZAudioRecorder2::startRecording_error] the microphone \"%1\" "
                               "did not start: %2")
                    .arg(config.inputDevice->uniqueID, m_microphone->errorText()));
        startCaptureRuning();
    } else {
        // Without a microphone no buffer would set the start time, and nothing would be written.
        // With 0, the times of system buffers serve as file positions directly, and the clock time
        // is kept apart for firstSampleTimeUs.
        setStartTime(0);
        run->zeroUs = MonotonicClock::nowUs();
    }

    if (auto receiver = delegate())
        receiver->AVRecorder_didStartRecordWithOutputFilePath(this, run->path);
    if (run->recordSystem && capture)
        capture->startCapture();
    return created;
}

void QZAudioRecorder2::pauseRecording()
{
    // Only the flag changes. The sources keep running, since the write path has to measure the
    // sound it drops.
    setPaused(true);
}

void QZAudioRecorder2::resumeRecording()
{
    setPaused(false);
}

void QZAudioRecorder2::stopRecording()
{
    std::shared_ptr<Run> run = currentRun();
    // The swap makes a second stop do nothing. Clearing the flag first also makes the write path
    // turn away buffers that arrive from now on.
    if (!run || !run->recording.exchange(false))
        return;
    // no buffer comes after these: the microphone's callbacks end, the ticks are joined
    if (m_microphone) {
        m_microphone->stop();
        stopCaptureRuning();
    }
    if (run->recordSystem)
        if (auto capture = sysAudioDataCapture())
            capture->stopCapture();
    QZAVRecorder::setIsShowAudioLevel(false);

    // after every microphone buffer already queued
    m_inputQueue->async([run, weakSelf = weak_from_this()] {
        AVRecorderErrorInfo info;
        {
            auto writer = run->writer.lock();
            if (writer->state == Run::State::Writing) {
                Mp4Encoder::Failure failure;
                if (!writer->encoder->finish(&failure)) {
                    SystemLog::write(QStringLiteral("[QZAudioRecorder2::stopRecording] %1: %2")
                                         .arg(run->path, avErrorText(failure.code)));
                    info = Mp4Encoder::errorFor(failure, run->path).userInfo;
                }
                writer->state = Run::State::Finished;
            } else if (writer->state == Run::State::Failed) {
                info = writer->error; // what was written before the failure is kept
                writer->state = Run::State::Finished;
            } else {
                return; // the writer never began: no report
            }
        }
        // The report is sent after the writer's lock is released, with copies of the path and the
        // error. If the recorder is gone by then, nobody is told.
        DispatchQueue::main().async([weakSelf, path = run->path, info] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (auto receiver = self->delegate())
                receiver->AVRecorder_didFinishRecorderWithOutputFilePath_error(
                    self.get(), path, info);
        });
    });
}

bool QZAudioRecorder2::isRecording() const
{
    auto run = currentRun();
    return run && run->recording;
}

double QZAudioRecorder2::recordingDuration() const
{
    auto run = currentRun();
    if (!run || run->sampleRate <= 0)
        return 0;
    // The division is between integers and drops the fraction: 100000 frames at 44100 Hz give 2,
    // not 2.27.
    return double(run->durationFrames / run->sampleRate);
}

qint64 QZAudioRecorder2::recordedFileSize() const
{
    auto run = currentRun();
    if (!run || !run->fileWritten)
        return 0;
    const QFileInfo file(run->path);
    return file.isFile() ? file.size() : 0;
}

qint64 QZAudioRecorder2::firstSampleTimeUs() const
{
    auto run = currentRun();
    return run && run->fileWritten ? run->zeroUs.load() : 0;
}

void QZAudioRecorder2::clear()
{
    if (auto capture = sysAudioDataCapture())
        capture->closeCapture();
}

void QZAudioRecorder2::captureOutput_didOutputSampleBuffer(const QZSampleBuffer &buffer)
{
    // The start time is set before the buffer is written, so this first buffer lands at position
    // 0.
    if (!startTime()) {
        setStartTime(buffer.presentationTimeUs());
        if (auto run = currentRun())
            run->zeroUs = buffer.presentationTimeUs();
    }
    m_curInputAudioVolume = getVolumeFromAudioSampleBuffer(buffer);
    auto run = currentRun();
    if (run && run->hasMicrophone)
        writeAudioSampleBuffer_withWriterInput(buffer, Source::Microphone);
}

void QZAudioRecorder2::SysAudioDataCapture_didOutputSampleBuffer(
    QZSystemAudioDataCapture *, const QZSampleBuffer &buffer)
{
    // The level is taken before looking at the run, so the meter also moves during a pause or with
    // no run on.
    m_curSysAudioVolume = getVolumeFromAudioSampleBuffer(buffer);
    auto run = currentRun();
    if (run && run->recordSystem)
        writeAudioSampleBuffer_withWriterInput(buffer, Source::System);
}

void QZAudioRecorder2::writeAudioSampleBuffer_withWriterInput(
    const QZSampleBuffer &buffer, Source source)
{
    auto run = currentRun();
    const std::optional<qint64> start = startTime();
    // System sound heard before the first microphone buffer is dropped here, as the file has no
    // zero yet.
    if (!run || !run->recording || !start)
        return;
    const bool system = source == Source::System;
    const int track = run->trackOf(system);
    if (isPaused()) {
        // Kept per track, because the two sources deliver buffers of different lengths and a pause
        // can drop a different amount from each.
        run->writer.lock()->pausedUs[size_t(track)] += buffer.durationUs();
        return;
    }
    if (!buffer.dataIsReady() || !buffer.audio()) {
        postLog(QStringLiteral("audio data is error"));
        return;
    }
    try {
        auto writer = run->writer.lock();
        if (writer->state == Run::State::Failed || writer->state == Run::State::Finished)
            return;
        if (writer->state == Run::State::Idle) {
            // Each attempt uses up one buffer of either track. After three failures the remaining
            // buffers return here without a log entry.
            if (writer->starts >= kMaxWriterStarts)
                return;
            ++writer->starts;
            Mp4Encoder::Failure failure;
            QString reason;
            if (!writer->encoder && !createWriter(*run, *writer, &reason)) {
                // made again, as at the start; the file is not touched until it opens
                SystemLog::write(QStringLiteral("[QZAudioRecorder2::write] %1").arg(reason));
                return;
            }
            if (!writer->encoder)
                return; // a writer without inputs
            if (!writer->encoder->open(&failure)) {
                SystemLog::write(
                    QStringLiteral("[QZAudioRecorder2::write] %1 (%2): %3")
                        .arg(failure.description, run->path, avErrorText(failure.code)));
                writer->encoder.reset(); // made again for a later buffer
                return;
            }
            writer->state = Run::State::Writing;
            run->fileWritten = true;
        }
        // With a start time of 1000000, a buffer at 5000000 and 1500000 dropped by pauses, the
        // position is 2500000, or 2.5 s into the file. As it comes from the time and not from a
        // count of samples, buffers lost to failed starts do not shift later sound.
        const qint64 positionUs
            = buffer.presentationTimeUs() - *start - writer->pausedUs[size_t(track)];
        Mp4Encoder::Failure failure;
        if (!writer->encoder->writeAudio(*buffer.audio(), positionUs, &failure, track)) {
            // what reached the file stays, playable; the run writes no more
            SystemLog::write(QStringLiteral("[QZAudioRecorder2::write] %1 (%2): %3")
                                 .arg(failure.description, run->path, avErrorText(failure.code)));
            writer->encoder->abandon();
            writer->error = Mp4Encoder::errorFor(failure, run->path).userInfo;
            writer->state = Run::State::Failed;
            return;
        }
        // the duration track: system sound when it is recorded, else the microphone
        if (system == run->recordSystem)
            run->durationFrames += buffer.audio()->frameCount;
    } catch (const std::exception &error) {
        SystemLog::write(QStringLiteral("[QZAudioRecorder2::write] %1")
                             .arg(QString::fromLocal8Bit(error.what())));
    }
}

void QZAudioRecorder2::updateAudioLevelTimer()
{
    // Reading and resetting in one step loses no level stored in between. A source that delivers
    // nothing until the next tick then counts as 0. Levels of 80 and 60 are reported as 0.8.
    const float system = m_curSysAudioVolume.exchange(0);
    const float input = m_curInputAudioVolume.exchange(0);
    const float level = system + input != 0 ? std::max(system, input) / 100 : 0;
    if (auto receiver = delegate())
        receiver->capture_updateAudioLevel(this, level);
}

float QZAudioRecorder2::getVolumeFromAudioData(const QByteArray &data)
{
    // Bytes after the last whole float are ignored.
    const qsizetype count = data.size() / qsizetype(sizeof(float));
    if (count == 0)
        return 0;
    const auto *samples = reinterpret_cast<const float *>(data.constData());
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        float sample = 0;
        std::memcpy(&sample, samples + i, sizeof sample); // the bytes need not be aligned
        sum += double(sample) * double(sample);
    }
    // A mean square of 1 is 0 dB and gives 100; 0.01 is -20 dB and gives 80. Pure silence makes
    // the logarithm minus infinity, which the next check turns into 0.
    const double decibels = 10 * std::log10(sum / double(count));
    if (std::isinf(decibels))
        return 0;
    return float(100 - std::fabs(decibels));
}

float QZAudioRecorder2::getVolumeFromAudioSampleBuffer(const QZSampleBuffer &buffer)
{
    if (!buffer.audio())
        return 0;
    // The samples of all channels go into one average, so stereo gives a single level.
    const std::vector<float> &samples = buffer.audio()->samples;
    return getVolumeFromAudioData(QByteArray(
        reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * sizeof(float))));
}

void QZAudioRecorder2::postLog(const QString &text) const
{
    auto *self = const_cast<QZAudioRecorder2 *>(this);
    // The recorder travels as a bare pointer that tells observers who sent the text. It does not
    // keep the recorder alive.
    NotificationCenter::defaultCenter().post(kLogNotificationName,
        QVariant::fromValue(static_cast<void *>(self)), QVariantMap { { kLogKey, text } }, this);
}

void QZAudioRecorder2::mixAudioTrackWithMultipleAudioFiles_block(
    const QStringList &paths, MixCompletion block)
{
    if (paths.size() < 2) {
        // For an empty list value(0) gives an empty string, where first() would need an element.
        callBack(block, true, paths.value(0));
        return;
    }
    DispatchQueue::global().async(
        [paths, block = std::move(block)] { callBack(block, mixInPlace(paths), paths.first()); });
}

void QZAudioRecorder2::mixAudioTrackWithAudioFile_block(const QString &path, MixCompletion block)
{
    // The tracks are counted on the caller's thread; only the mix itself moves to the global
    // queue.
    if (soundTrackCount(path) <= 1) {
        callBack(block, true, path);
        return;
    }
    DispatchQueue::global().async(
        [path, block = std::move(block)] { callBack(block, mixInPlace({ path }), path); });
}
