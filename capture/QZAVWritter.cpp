/*
 * Takes samples on the caller's thread, checks and times them under one mutex, and queues them for
 * a worker thread that encodes them in order. The first video sample opens the file, starts the
 * worker and moves the status from Unknown to Writing; from there it goes to Completed through a
 * Finish job or to Failed through an error. Both sides share Core through a shared_ptr, so the
 * worker can end the file after the writer is gone. The finish is itself a job, which is what puts
 * it behind every sample accepted before it.
 */
#include "capture/QZAVWritter.h"

#include "capture/Mp4Encoder.h"
#include "platform/MonotonicClock.h"
#include "platform/SystemLog.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace {

// Video frames accepted but not yet taken by the encoder. x264 keeps its own look-ahead of about
// 40 frames besides, so one second at 30 fps more absorbs its start-up and a busy moment. More
// would hide an encoder that cannot keep up, at about 3 MB per waiting 1080p frame.
constexpr int kMaxQueuedVideoFrames = 30;

// Dropped frames are logged at most once a second, so a slow machine does not flood the log.
constexpr qint64 kDropLogIntervalUs = 1000000;

// Failed turns to Cancelled once a write call has reported it; nothing sets the status back to
// Unknown, so a writer makes at most one file.
enum class Status { Unknown, Writing, Completed, Failed, Cancelled };

// One entry of the worker's queue. Task is the default kind, and writeWithSampleBuffer_isVideo
// reads it as nothing to queue.
struct Job
{
    enum class Kind { Video, Audio, Finish, Task };
    Kind kind = Kind::Task;
    QZSampleBuffer sample;
    qint64 ptsTicks = 0; // video: kVideoTimeBase ticks; audio: microseconds from the file's zero
    qint64 durationTicks = 0;
    std::function<void()> task;
};

PlatformError thrownError(const QString &what)
{
    PlatformError error;
    error.domain = AVRecorderErrorDomain;
    error.code = -1;
    error.localizedDescription = what;
    error.userInfo = QVariantMap { { QStringLiteral("error"), what } };
    return error;
}

QString thrownText(std::exception_ptr thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

qint64 usToTicks(qint64 us)
{
    // rounded to the nearest tick; us is never negative here
    return (us * Mp4Encoder::kVideoTimeBase + 500000) / 1000000;
}

} // namespace

// State shared by the writer and its worker. The helpers differ in locking: startWorker and push
// expect the mutex to be held, while perform, failWith and finish must be called without it and
// take it where they need it.
struct QZAVWritter::Core : std::enable_shared_from_this<Core>
{
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    Status status = Status::Unknown;
    bool finishQueued = false;
    bool closing = false; // the worker ends once its jobs are done
    bool workerRunning = false; // jobs pushed now are still done
    int queuedVideoFrames = 0;
    int maxQueuedVideoFrames = kMaxQueuedVideoFrames;
    qint64 droppedVideoFrames = 0;
    qint64 lastDropLogUs = 0;
    bool formatMismatchLogged = false;
    qint64 videoStartUs = 0; // the first video sample's time: the file's zero
    qint64 lastVideoTicks = -1;
    PlatformError error;
    FinishBlock finishBlock;
    QString path;
    std::atomic<qint64> startTimeUs { 0 };
    // Used by the capture queue until the file is opened, then only by the worker.
    std::unique_ptr<Mp4Encoder> encoder;

    void startWorker()
    {
        // The worker holds the core, so a writer dropped before its file is finished never
        // waits: the worker finishes and frees everything on its own thread.
        std::thread([self = shared_from_this()] {
            pthread_setname_np(pthread_self(), "QZAVWritter");
            self->run();
        }).detach();
        workerRunning = true;
    }

    void push(Job job)
    {
        jobs.push_back(std::move(job));
        wake.notify_one();
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // Closing alone does not end the loop: the queue is emptied first, so a queued finish
            // still gets its turn.
            wake.wait(lock, [this] { return closing || !jobs.empty(); });
            if (jobs.empty()) {
                // Cleared under the same lock that saw the queue empty, so
                // afterFileIsDoneWithBlock either gets its block into a living queue or runs it
                // itself.
                workerRunning = false;
                return;
            }
            Job job = std::move(jobs.front());
            jobs.pop_front();
            if (job.kind == Job::Kind::Video)
                --queuedVideoFrames;
            // Only this thread moves the status away from Writing, so the value still holds while
            // the job runs unlocked.
            const bool writing = status == Status::Writing;
            lock.unlock();
            // An exception leaving a detached thread would end the whole program, so it becomes a
            // failure of this file instead.
            try {
                perform(job, writing);
            } catch (...) {
                const QString what = thrownText(std::current_exception());
                SystemLog::write(
                    QStringLiteral("[QZAVWritter::writeWithSampleBuffer_isVideo] %1").arg(what));
                failWith(thrownError(what));
            }
            job = Job(); // releases the sample outside the lock
            lock.lock();
        }
    }

    // After a failure the samples still in the queue are taken and dropped unencoded, while tasks
    // and a finish still run; this is how the queue drains.
    void perform(Job &job, bool writing)
    {
        Mp4Encoder::Failure failure;
        switch (job.kind) {
        case Job::Kind::Task:
            job.task();
            return;
        case Job::Kind::Video:
            if (writing
                && !encoder->writeVideo(
                    job.sample.videoFrame(), job.ptsTicks, job.durationTicks, &failure))
                failWhileWriting(failure);
            return;
        case Job::Kind::Audio:
            if (writing && !encoder->writeAudio(*job.sample.audio(), job.ptsTicks, &failure))
                failWhileWriting(failure);
            return;
        case Job::Kind::Finish:
            finish();
            return;
        }
    }

    void failWhileWriting(const Mp4Encoder::Failure &failure)
    {
        SystemLog::write(QStringLiteral("[QZAVWritter::writeWithSampleBuffer_isVideo] write error "
                                        "%1: %2")
                             .arg(failure.description, avErrorText(failure.code)));
        failWith(Mp4Encoder::errorFor(failure, path));
    }

    // Writing stops for good; what was written is finished and kept.
    void failWith(const PlatformError &failure)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Something can also throw after the file has ended, in the finish callback or a task;
            // the outcome and its error then stay, and the encoder is not abandoned as well.
            if (status != Status::Writing)
                return;
            status = Status::Failed;
            error = failure;
        }
        encoder->abandon();
    }

    void finish()
    {
        Mp4Encoder::Failure failure;
        bool success = false;
        PlatformError failed;
        {
            std::lock_guard<std::mutex> lock(mutex);
            failed = error;
            success = status == Status::Writing;
        }
        // a sample that failed before the finish already ended the file
        if (success) {
            success = encoder->finish(&failure);
            if (!success) {
                SystemLog::write(
                    QStringLiteral("[QZAVWritter::stopWritingWithFinishWrittingWithBlock] %1: %2")
                        .arg(failure.description, avErrorText(failure.code)));
                failed = Mp4Encoder::errorFor(failure, path);
            }
        }
        FinishBlock block;
        {
            std::lock_guard<std::mutex> lock(mutex);
            status = success ? Status::Completed : Status::Failed;
            if (!success)
                error = failed;
            // Taken only now, after the encoder is done, so a callback stored while the file was
            // being finished is the one called.
            block = finishBlock;
            closing = true;
        }
        // The callback runs without the lock, since it may ask the writer for its state and the
        // mutex is not recursive.
        if (!block)
            return;
        if (success)
            block(true, AVRecorderErrorInfo());
        else
            block(false,
                AVRecorderErrorInfo { { AVRecorderErrorDomain, failed.localizedDescription } });
    }
};

QZAVWritter::QZAVWritter()
    : m_core(std::make_shared<Core>())
{ }

// If a finish was already asked for, its callback is kept and can still come after this object is
// gone, so it must not rely on the writer.
QZAVWritter::~QZAVWritter()
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    if (m_core->status == Status::Writing && !m_core->finishQueued) {
        // nobody asked for the finish: the file is still finished, without a callback
        m_core->finishQueued = true;
        m_core->finishBlock = nullptr;
        m_core->push(Job { Job::Kind::Finish, {}, 0, 0, {} });
    }
    m_core->closing = true;
    m_core->wake.notify_one();
}

// A sample has to pass these gates in order: data ready, file started, no failure to report, still
// writing, then the time or format check of its kind.
QZAVWritterResult QZAVWritter::writeWithSampleBuffer_isVideo(
    const QZSampleBuffer &sampleBuffer, bool isVideo)
{
    QString logLine;
    QZAVWritterResult result = QZAVWritterResultOK;
    try {
        if (!sampleBuffer.dataIsReady())
            return QZAVWritterResultOK;
        std::unique_lock<std::mutex> lock(m_core->mutex);
        Core &core = *m_core;

        // only a video sample starts the file, so it always begins with a picture
        if (isVideo && sampleBuffer.isVideo() && core.status == Status::Unknown) {
            Mp4Encoder::Failure failure;
            // A writer whose creation failed lands here as well; core.error is left alone, so
            // writterError still tells the cause.
            if (!core.encoder) {
                core.status = Status::Failed;
                lock.unlock();
                SystemLog::write(
                    QStringLiteral("[QZAVWritter::writeWithSampleBuffer_isVideo] start write "
                                   "error: the writer has no file"));
                return QZAVWritterResultStartFailed;
            }
            if (!core.encoder->open(&failure)) {
                core.status = Status::Failed;
                core.error = Mp4Encoder::errorFor(failure, core.path);
                lock.unlock();
                SystemLog::write(
                    QStringLiteral("[QZAVWritter::writeWithSampleBuffer_isVideo] start write "
                                   "error %1: %2")
                        .arg(failure.description, avErrorText(failure.code)));
                return QZAVWritterResultStartFailed;
            }
            try {
                core.startWorker();
            } catch (...) {
                core.encoder->abandon(); // nothing written yet: no file is left
                core.status = Status::Failed;
                throw;
            }
            core.status = Status::Writing;
            core.videoStartUs = sampleBuffer.presentationTimeUs();
        }

        if (core.status == Status::Failed) {
            const PlatformError error = core.error;
            // A failed start is thus answered twice: StartFailed by the call that tried,
            // WriteFailed by the next one with ready data, then OK.
            core.status = Status::Cancelled; // later samples are dropped without a report
            lock.unlock();
            SystemLog::write(QStringLiteral("[QZAVWritter::writeWithSampleBuffer_isVideo] write "
                                            "error %1")
                                 .arg(error.localizedDescription));
            return QZAVWritterResultWriteFailed;
        }
        if (core.status != Status::Writing || core.finishQueued)
            return QZAVWritterResultOK; // not ready for more data

        Job job;
        if (isVideo) {
            if (!sampleBuffer.isVideo())
                return QZAVWritterResultOK;
            const qint64 offsetUs = sampleBuffer.presentationTimeUs() - core.videoStartUs;
            // With a start at 5000000 us, that first picture gets tick 0 and one at 4990000 us
            // gets -1, which is never above lastVideoTicks and so is dropped. Two times that round
            // to one tick lose the second picture in the same way.
            const qint64 ticks = offsetUs >= 0 ? usToTicks(offsetUs) : -1;
            if (ticks <= core.lastVideoTicks)
                return QZAVWritterResultOK; // the encoder takes only rising times
            // Counts pictures waiting, not the one being encoded, which run() has already taken
            // off; sound is not limited. With 30 waiting the new picture is dropped and
            // lastVideoTicks stays, so the next is compared with the last accepted one.
            if (core.queuedVideoFrames >= core.maxQueuedVideoFrames) {
                ++core.droppedVideoFrames;
                const qint64 nowUs = MonotonicClock::nowUs();
                // With drops 200 ms apart the first is logged at once, and the sixth, 1000000 us
                // later, logs a total of 6.
                if (core.lastDropLogUs == 0 || nowUs - core.lastDropLogUs >= kDropLogIntervalUs) {
                    core.lastDropLogUs = nowUs;
                    logLine = QStringLiteral("[QZAVWritter::writeWithSampleBuffer_isVideo] the "
                                             "encoder is behind; %1 video frames dropped so far")
                                  .arg(core.droppedVideoFrames);
                }
            } else {
                core.lastVideoTicks = ticks;
                ++core.queuedVideoFrames;
                job.kind = Job::Kind::Video;
                job.ptsTicks = ticks;
                job.durationTicks = usToTicks(sampleBuffer.durationUs());
            }
        } else {
            const auto &audio = sampleBuffer.audio();
            const Mp4Encoder::Settings &settings = core.encoder->settings();
            if (!audio || !core.encoder->hasAudio())
                return QZAVWritterResultOK; // no sound track
            // The last condition keeps out a block shorter than it claims to be: 1024 frames of 2
            // channels need 2048 samples.
            const bool matches = audio->sampleRate == settings.sampleRate
                && audio->channelCount == settings.channelCount
                && qint64(audio->samples.size()) >= qint64(audio->frameCount) * audio->channelCount;
            if (!matches) {
                if (!core.formatMismatchLogged) {
                    core.formatMismatchLogged = true;
                    logLine = QStringLiteral("[QZAVWritter::writeWithSampleBuffer_isVideo] sound "
                                             "of %1 Hz, %2 channels does not fit the track; "
                                             "dropped")
                                  .arg(audio->sampleRate)
                                  .arg(audio->channelCount);
                }
            } else {
                job.kind = Job::Kind::Audio;
                // Not clamped: sound captured 10 ms before the first picture but delivered after
                // it goes in at -10000.
                job.ptsTicks = sampleBuffer.presentationTimeUs() - core.videoStartUs;
            }
        }
        if (job.kind != Job::Kind::Task) {
            job.sample = sampleBuffer;
            core.push(std::move(job));
            // A worker failure is not wiped by this: it also sets Failed, and this point is
            // reached only while Writing.
            core.error = PlatformError();
        }
    } catch (...) {
        const QString what = thrownText(std::current_exception());
        logLine = QStringLiteral("[QZAVWritter::writeWithSampleBuffer_isVideo] %1").arg(what);
        // Unwinding has released the lock taken in the try block, so taking it again does not
        // deadlock.
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->error = thrownError(what);
        result = QZAVWritterResultWriteFailed;
    }
    if (!logLine.isEmpty())
        SystemLog::write(logLine);
    return result;
}

// The null block also replaces one stored earlier, so a finish still under way then ends without a
// callback.
void QZAVWritter::stopWriting()
{
    stopWritingWithFinishWrittingWithBlock(nullptr);
}

void QZAVWritter::stopWritingWithFinishWrittingWithBlock(FinishBlock block)
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    m_core->finishBlock = std::move(block);
    // a finish already on its way calls the block just stored
    if (!m_core->encoder || m_core->status != Status::Writing || m_core->finishQueued)
        return;
    // Set under the same lock as the push, so no sample can be queued behind the finish.
    m_core->finishQueued = true;
    m_core->push(Job { Job::Kind::Finish, {}, 0, 0, {} });
}

// The block takes its turn behind the jobs queued so far and does not ask for a finish itself, so
// stop the writer first if the finished file is wanted.
void QZAVWritter::afterFileIsDoneWithBlock(std::function<void()> block)
{
    if (!block)
        return;
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_core->workerRunning) {
            // after every job already queued, the failing one and its ending included
            m_core->push(Job { Job::Kind::Task, {}, 0, 0, std::move(block) });
            return;
        }
    }
    block();
}

// Stays true after a stop until the worker has ended the file.
bool QZAVWritter::isRecording() const
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    return m_core->status == Status::Writing;
}

QString QZAVWritter::outputFilePath() const
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    return m_core->path;
}

qint64 QZAVWritter::startTime() const
{
    return m_core->startTimeUs;
}

void QZAVWritter::setStartTime(qint64 startTimeUs)
{
    m_core->startTimeUs = startTimeUs;
}

QZAVWritter::FinishBlock QZAVWritter::finishBlock() const
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    return m_core->finishBlock;
}

void QZAVWritter::setFinishBlock(FinishBlock block)
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    m_core->finishBlock = std::move(block);
}

PlatformError QZAVWritter::writterError() const
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    return m_core->error;
}

qint64 QZAVWritter::droppedVideoFrameCount() const
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    return m_core->droppedVideoFrames;
}

// A limit of 0 drops every picture, though the first still opens the file.
void QZAVWritter::setMaxQueuedVideoFramesForTesting(int count)
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    m_core->maxQueuedVideoFrames = std::max(count, 0);
}

void QZAVWritter::runOnWorkerForTesting(std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    if (m_core->status != Status::Writing)
        return; // no worker runs
    m_core->push(Job { Job::Kind::Task, {}, 0, 0, std::move(task) });
}

void QZAVWritter::setOutputFilePath(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    m_core->path = path;
}

void QZAVWritter::setWritterError(const PlatformError &error)
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    m_core->error = error;
}

// Has to come before the first video sample: without an encoder that sample fails the start, and a
// start is tried only once.
void QZAVWritter::setEncoder(std::unique_ptr<Mp4Encoder> encoder)
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    m_core->encoder = std::move(encoder);
}
