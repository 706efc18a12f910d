/*
 * Records a region of an X11 screen, with or without sound, into a file. A grab thread turns the
 * screen into I420 pictures and the sound callback copies samples; both post to one serial queue,
 * where the writer is made, pauses are cut out and unchanged pictures are left out. Buffers carry
 * the id of their run, so late ones from an earlier run are dropped. A start prepares the sources,
 * resets the run's state on the queue and then starts capturing; a stop ends the sources first and
 * finishes the file behind the last queued buffer. A failure ends the run but keeps what was
 * written.
 */
#include "capture/QZScreenRecorder.h"

#include "QZToolsKit/Tools/ToolScreen.h"
#include "capture/QZAVVideoWritter.h"
#include "capture/QZPixelConverter.h"
#include "capture/QZRecordedFileFinish.h"
#include "platform/DispatchQueue.h"
#include "platform/MonotonicClock.h"
#include "platform/PulseAudioCapture.h"
#include "platform/SystemLog.h"
#include "platform/X11RegionGrabber.h"
#include "platform/X11Screens.h"

#include <QFileInfo>

#include <libyuv/scale.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>

#include <pthread.h>

namespace {

// Pictures that came after a resume wait for the sound that closes the pause's gap, which comes
// 20 to 40 ms later; a second's worth covers a slow sound server, more means it is stuck.
constexpr size_t kMaxHeldVideoFrames = 30;

// A grab this much larger than the video (pixels rounded outward at both edges) is cut to size
// rather than scaled, which would blur every picture for a column or a row.
constexpr int kCropTolerancePixels = 2;

const QString kNoWritterText = QStringLiteral("找到不相应的AVWritter");

QString exceptionText(std::exception_ptr thrown)
{
    // An exception_ptr cannot be read directly, so it is thrown again and caught by type; whatever
    // does not derive from std::exception still yields a text for the log.
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

QString rectText(const ScreenRect &rect)
{
    return QStringLiteral("(%1, %2, %3 x %4)")
        .arg(rect.minX())
        .arg(rect.minY())
        .arg(rect.width())
        .arg(rect.height());
}

QString rectText(const QRect &rect)
{
    return QStringLiteral("%1 x %2 at (%3, %4)")
        .arg(rect.width())
        .arg(rect.height())
        .arg(rect.x())
        .arg(rect.y());
}

// Whether two pictures of one size show the same pixels; stops at the first row that differs,
// so a moving screen pays for a row or two.
bool samePixels(const QZVideoFrame &a, const QZVideoFrame &b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int plane = 0; plane < 3; ++plane) {
        // Only the visible width is compared. The padding after it is never initialised by the
        // frame, so it may differ between two equal pictures.
        const size_t rowBytes = size_t(a.planeWidth(plane));
        for (int row = 0; row < a.planeHeight(plane); ++row) {
            if (std::memcmp(a.data(plane) + size_t(row) * size_t(a.stride(plane)),
                    b.data(plane) + size_t(row) * size_t(b.stride(plane)), rowBytes)
                != 0)
                return false;
        }
    }
    return true;
}

} // namespace

// What a run captures from: made by initCaptureSession, started by startCaptureRuning, ended
// by stopCaptureRuning. The grabber and the pacer belong to the grab thread while it runs.
struct QZScreenRecorder::Sources
{
    std::unique_ptr<X11RegionGrabber> grabber;
    std::unique_ptr<X11FramePacer> pacer;
    std::unique_ptr<PulseAudioCapture> sound;
    QSize videoSize; // even
    // Works on this struct through a raw pointer, so it must be joined before the struct is
    // destroyed.
    std::thread grabThread;
    // pictures on their way to videoRecord.queue; shared with the tasks that carry them
    std::shared_ptr<std::atomic<int>> pendingFrames = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<QZVideoFrame> grabSizeFrame; // the grab thread's, when the picture is scaled
    // Read and written under m_sourcesMutex. It is false for sources that are prepared but not
    // started, which initCaptureSession may still replace.
    bool running = false;
};

QZScreenRecorder::QZScreenRecorder()
{
    setOutputFrameRate(30);
}

// The last shared pointer is gone by now, so a weak pointer held by a queued task no longer locks.
// The queue is let go last because the grab thread and the sound callbacks post to it until
// stopCaptureRuning has ended them.
QZScreenRecorder::~QZScreenRecorder()
{
    // Nothing posts once the sources are stopped; the tasks still queued find no recorder.
    stopCaptureRuning();
    mAVVideoWritter.lock()->reset(); // a writer still writing finishes its file by itself
    mCaptureQueue.reset();
}

void QZScreenRecorder::setRecordRect(const ScreenRect &rect)
{
    *mCaptureRegion.lock() = rect;
}

ScreenRect QZScreenRecorder::recordRect() const
{
    return *mCaptureRegion.lock();
}

void QZScreenRecorder::setRecordScreenFrame(const ScreenRect &frame)
{
    *mRecordScreenFrame.lock() = frame;
}

ScreenRect QZScreenRecorder::recordScreenFrame() const
{
    return *mRecordScreenFrame.lock();
}

// An id of 0 asks initCaptureSession to find the screen from the region; it then stores the id it
// found here.
void QZScreenRecorder::setScreenDisplayId(quint32 displayId)
{
    mCaptureScreenId = displayId;
}

quint32 QZScreenRecorder::screenDisplayId() const
{
    return mCaptureScreenId;
}

// Replaced by the main screen's factor when initCaptureSession has to look the display up itself.
void QZScreenRecorder::setScaleFactor(double scaleFactor)
{
    mCaptureScaleFactor = scaleFactor;
}

double QZScreenRecorder::scaleFactor() const
{
    return mCaptureScaleFactor;
}

void QZScreenRecorder::setInputAudioDevices(const std::optional<QList<AudioCaptureDevice>> &devices)
{
    setCaptureAudioDevices(devices);
}

std::optional<QList<AudioCaptureDevice>> QZScreenRecorder::inputAudioDevices() const
{
    return *mCaptureAudioDevices.lock();
}

void QZScreenRecorder::setCaptureAudioDevices(
    const std::optional<QList<AudioCaptureDevice>> &devices)
{
    // No value means a run without sound. A list that is present but empty means sound was asked
    // for without a device, which initCaptureSession refuses.
    mIsNoAudio = !devices.has_value();
    *mCaptureAudioDevices.lock() = devices;
}

void QZScreenRecorder::setCapturesCursor(bool capturesCursor)
{
    // the grab loop reads it before every picture
    bIsCaptureCursor = capturesCursor;
}

bool QZScreenRecorder::capturesCursor() const
{
    return bIsCaptureCursor;
}

void QZScreenRecorder::setMaximumScreenInputFramerate(float framesPerSecond)
{
    // Clamped before the cast, because converting a float outside int's range is undefined. 0.5
    // becomes 1, 29.97 becomes 29, and NaN or infinity gives 30.
    m_inputFrameRate = std::isfinite(framesPerSecond)
        ? int(std::clamp(framesPerSecond, 1.0f, float(INT_MAX / 2)))
        : 30;
}

QSize QZScreenRecorder::videoSizeForRecordRect(const ScreenRect &rect, double scaleFactor)
{
    // A product meant to be whole may come out a hair below it (0.1 * 30); the allowance is far
    // below the half pixel that a real fraction such as 151.5 keeps.
    const auto truncated = [scaleFactor](double side) {
        // A width of 75.75 points at factor 2 is 151.5 pixels and gives 151. A product that is not
        // finite gives 0, which initCaptureSession then refuses as too small.
        const double pixels = side * scaleFactor + 1e-6;
        return std::isfinite(pixels) ? int(std::clamp(pixels, 0.0, double(INT_MAX))) : 0;
    };
    return QSize(truncated(rect.width()), truncated(rect.height()));
}

bool QZScreenRecorder::startRecording_error(const QUrl &outputFileURL, PlatformError *)
{
    return startRecording(outputFileURL);
}

bool QZScreenRecorder::startRecording(const QUrl &outputFileURL)
{
    try {
        {
            // Held for this check only: initCaptureSession locks the same mutex, and a std::mutex
            // must not be locked twice by one thread.
            const std::lock_guard<std::mutex> lock(m_sourcesMutex);
            if (m_sources && m_sources->running) {
                SystemLog::write(QStringLiteral("[QZScreenRecorder::startRecording] a run is "
                                                "still recording; stop it first"));
                return false;
            }
        }
        // reset the run
        m_pauses.clear();
        setPaused(false);
        // Has to come before resetRunOnQueue: it may change the scale factor, from which the reset
        // works out the video size handed to the writer.
        if (!initCaptureSession())
            return false;
        setOutputFileURL(outputFileURL);
        if (!mCaptureQueue)
            mCaptureQueue = std::make_unique<SerialQueue>(QStringLiteral("videoRecord.queue"));
        // Two ids are kept. m_runId moves on here, on the caller's thread, and m_queueRunId
        // follows on the queue behind the tasks already waiting there, so those still meet the
        // state of the run they belong to.
        const quint64 runId = ++m_runId;
        mCaptureQueue->sync([this, runId] { resetRunOnQueue(runId); });
        // Cleared before the sources start, since their first buffer may already lead to
        // stopRecording, which does nothing while the flag is set.
        m_stopRequested = false;
        if (!startSources()) {
            // When the sound cannot start, the sources are still prepared and not running; this
            // releases them, so the X connection and the sound object do not outlive the attempt.
            stopCaptureRuning();
            return false;
        }
        return true;
    } catch (...) {
        SystemLog::write(QStringLiteral("[QZScreenRecorder::startRecording] %1")
                             .arg(exceptionText(std::current_exception())));
        // An exception may leave sources behind at any stage, from prepared to partly started.
        // stopCaptureRuning copes with each, as it checks every part before it ends it.
        stopCaptureRuning();
        return false;
    }
}

bool QZScreenRecorder::startRecordingWithoutSourcesForTesting(const QUrl &outputFileURL)
{
    m_pauses.clear();
    setPaused(false);
    QZAVRecorder::initCaptureSession();
    {
        const std::lock_guard<std::mutex> lock(m_sourcesMutex);
        // Has no grabber, pacer or sound, so startSources starts no thread and merely marks the
        // run as running. The buffers come in through handleSampleBufferForTesting instead.
        m_sources = std::make_unique<Sources>();
        const QSize size = videoSizeForRecordRect(recordRect(), scaleFactor());
        m_sources->videoSize = QSize(size.width() & ~1, size.height() & ~1);
    }
    setOutputFileURL(outputFileURL);
    if (!mCaptureQueue)
        mCaptureQueue = std::make_unique<SerialQueue>(QStringLiteral("videoRecord.queue"));
    const quint64 runId = ++m_runId;
    mCaptureQueue->sync([this, runId] { resetRunOnQueue(runId); });
    m_stopRequested = false;
    return startSources();
}

void QZScreenRecorder::handleSampleBufferForTesting(
    const QZSampleBuffer &sampleBuffer, bool isVideo)
{
    if (!mCaptureQueue)
        return;
    const quint64 runId = m_runId;
    // Waits for the task, so the captured reference stays valid and the caller sees the effects of
    // the buffer once this returns.
    mCaptureQueue->sync(
        [this, &sampleBuffer, isVideo, runId] { handleOnQueue(sampleBuffer, isVideo, runId); });
}

// Builds everything in a local Sources and stores it as the last step, so a failure on the way
// leaves m_sources as it was. The checks run from cheap to costly: display, region, screen, video
// size, grabber, then sound.
bool QZScreenRecorder::initCaptureSession(PlatformError *)
{
    {
        const std::lock_guard<std::mutex> lock(m_sourcesMutex);
        if (m_sources && m_sources->running) {
            SystemLog::write(QStringLiteral("[QZScreenRecorder::initCaptureSession] the capture "
                                            "session runs; stop it first"));
            return false;
        }
    }
    QZAVRecorder::initCaptureSession();
    const QString displayName = *m_displayName.lock();
    const QString displayText
        = displayName.isEmpty() ? qEnvironmentVariable("DISPLAY") : displayName;

    // the screens of the display
    const X11ScreenList list = X11Screens(displayName).read();
    if (list.screens.empty() || !list.mainScreen) {
        SystemLog::write(QStringLiteral("[QZScreenRecorder::initCaptureSession] no screen found "
                                        "on the X display \"%1\"; is it running?")
                             .arg(displayText));
        return false;
    }
    const ScreenRect region = recordRect();
    if (region.isEmpty()) {
        SystemLog::write(QStringLiteral("[QZScreenRecorder::initCaptureSession] the region %1 is "
                                        "empty")
                             .arg(rectText(region)));
        return false;
    }
    // With an id given, the region is measured from that screen's own frame. With 0 it is measured
    // from the main screen's frame, and the screen is found by where the region falls.
    quint32 displayId = screenDisplayId();
    std::optional<ScreenRect> relativeTo; // the frame the region is measured from
    if (displayId == 0) {
        // look the display up from the main screen
        const X11ScreenPtr &main = list.mainScreen;
        setScaleFactor(main->scaleFactor);
        setRecordScreenFrame(main->frame);
        const ScreenRect shifted(
            region.minX() + main->frame.minX(), region.minY(), region.width(), region.height());
        // The first screen in list order that the region touches wins, even if a larger part of
        // the region lies on another one.
        for (const X11ScreenPtr &screen : list.screens) {
            if (screen->frame.intersects(shifted)) {
                displayId = screen->displayId;
                break;
            }
        }
        if (displayId == 0) {
            SystemLog::write(QStringLiteral("[QZScreenRecorder::initCaptureSession] the region "
                                            "%1 lies on no screen")
                                 .arg(rectText(region)));
            return false;
        }
        setScreenDisplayId(displayId);
        relativeTo = main->frame;
    }
    X11ScreenPtr screen;
    for (const X11ScreenPtr &candidate : list.screens) {
        if (candidate->displayId == displayId)
            screen = candidate;
    }
    if (!screen) {
        SystemLog::write(QStringLiteral("[QZScreenRecorder::initCaptureSession] no screen has the "
                                        "display id %1")
                             .arg(displayId));
        return false;
    }

    // the region on the desktop, then in root-window pixels
    const ScreenRect frame = relativeTo.value_or(screen->frame);
    const ScreenRect onDesktop = region.offsetBy(frame.minX(), frame.minY());
    // Touching one screen is enough here. A region that reaches past the edge is accepted and
    // dealt with after the grabber has opened.
    const bool onSomeScreen = std::any_of(list.screens.begin(), list.screens.end(),
        [&onDesktop](const X11ScreenPtr &s) { return s->frame.intersects(onDesktop); });
    if (!onSomeScreen) {
        SystemLog::write(QStringLiteral("[QZScreenRecorder::initCaptureSession] the region %1 of "
                                        "display %2 is outside every screen")
                             .arg(rectText(region))
                             .arg(displayId));
        return false;
    }
    const QRect pixels
        = ScreenGeometry(list.mainScreen->pixels, screen->scaleFactor).toX11(onDesktop);
    // Worked out from the region in points, not from the pixels to be grabbed. The two may differ
    // by a pixel or so, which grabLoop evens out by cutting or scaling.
    const QSize size = videoSizeForRecordRect(region, scaleFactor());
    // Clearing the lowest bit makes both sides even, so that the half-size U and V planes cover
    // the picture exactly: 151 x 101 becomes 150 x 100. A side of 1 becomes 0 and is refused
    // below.
    const QSize videoSize(size.width() & ~1, size.height() & ~1);
    if (videoSize.width() < 2 || videoSize.height() < 2) {
        SystemLog::write(QStringLiteral("[QZScreenRecorder::initCaptureSession] a video of %1 x %2 "
                                        "is too small to record")
                             .arg(size.width())
                             .arg(size.height()));
        return false;
    }

    auto sources = std::make_unique<Sources>();
    sources->videoSize = videoSize;
    sources->grabber = std::make_unique<X11RegionGrabber>(displayName);
    if (!sources->grabber->open(pixels)) {
        SystemLog::write(QStringLiteral("[QZScreenRecorder::initCaptureSession] %1")
                             .arg(sources->grabber->errorText()));
        return false;
    }
    // The video size stays as computed even if the grabber took a smaller region. A run that asked
    // for a certain size gets it, with the picture stretched.
    if (sources->grabber->region() != pixels)
        SystemLog::write(QStringLiteral("[QZScreenRecorder::initCaptureSession] the region reaches "
                                        "past the screen; %1 of %2 is recorded, scaled to fit")
                             .arg(rectText(sources->grabber->region()), rectText(pixels)));
    // One rate serves both ends: it paces the grabs here and is given to the writer in
    // createWritter, so the two must not drift apart.
    setMaximumScreenInputFramerate(float(outputFrameRate()));
    sources->pacer = std::make_unique<X11FramePacer>(double(m_inputFrameRate));

    // the sound source
    const std::optional<QList<AudioCaptureDevice>> devices = inputAudioDevices();
    if (devices) {
        if (devices->isEmpty()) {
            SystemLog::write(QStringLiteral("[QZScreenRecorder::initCaptureSession] a run with "
                                            "sound was given no sound device"));
            return false;
        }
        if (devices->size() > 1)
            SystemLog::write(QStringLiteral("[QZScreenRecorder::initCaptureSession] one sound "
                                            "track takes one source: \"%1\" is recorded, %2 more "
                                            "left out")
                                 .arg(devices->front().uniqueID)
                                 .arg(devices->size() - 1));
        sources->sound = std::make_unique<PulseAudioCapture>(devices->front().uniqueID);
    }

    SystemLog::write(
        QStringLiteral("[QZScreenRecorder::initCaptureSession] display %1, region %2 "
                       "points, %3 pixels, video %4 x %5 at %6 fps, %7")
            .arg(displayId)
            .arg(rectText(region), rectText(sources->grabber->region()))
            .arg(videoSize.width())
            .arg(videoSize.height())
            .arg(m_inputFrameRate)
            .arg(sources->sound
                    ? QStringLiteral("sound from \"%1\"").arg(sources->sound->sourceName())
                    : QStringLiteral("no sound")));
    // Taken only now, so opening the display and the grabber does not block a thread that waits
    // for the mutex.
    const std::lock_guard<std::mutex> lock(m_sourcesMutex);
    m_sources = std::move(sources);
    return true;
}

// Starts what initCaptureSession prepared and returns false if nothing is prepared, a run is going
// or the queue is not there yet. The mutex is held throughout, so stopCaptureRuning cannot take
// the sources away halfway.
bool QZScreenRecorder::startSources()
{
    const std::lock_guard<std::mutex> lock(m_sourcesMutex);
    if (!m_sources || m_sources->running || !mCaptureQueue)
        return false;
    // These raw pointers are used by the grab thread and the sound callbacks. They hold because
    // stopCaptureRuning ends both before it releases the sources, and the destructor drops the
    // queue only after that.
    Sources *sources = m_sources.get();
    SerialQueue *queue = mCaptureQueue.get();
    const quint64 runId = m_runId;
    const std::weak_ptr<QZAVRecorder> weakSelf = weak_from_this();

    // Sound first: pictures before the first sound are not recorded anyway.
    if (sources->sound) {
        // Called on PulseAudio's thread with its lock held: copy and hand on, nothing more.
        sources->sound->setBufferCallback([this, runId](const PulseAudioBuffer &buffer) {
            auto audio = std::make_shared<QZAudioBuffer>();
            audio->sampleRate = buffer.rate;
            audio->channelCount = buffer.channels;
            audio->frameCount = buffer.frameCount;
            // The samples are copied because the queued task reads them after this callback has
            // returned. The count is worked out in 64 bits to keep frames times channels from
            // overflowing.
            audio->samples.assign(
                buffer.samples, buffer.samples + qint64(buffer.frameCount) * buffer.channels);
            postSampleBuffer(
                QZSampleBuffer::audioBuffer(std::move(audio), buffer.ptsUs), false, runId);
        });
        sources->sound->setErrorCallback([queue, weakSelf, runId](const QString &message) {
            // Passed on to the queue because loseSound works with state that the buffer handlers
            // also change there without a lock.
            queue->async([weakSelf, runId, message] {
                auto self = std::static_pointer_cast<QZScreenRecorder>(weakSelf.lock());
                if (self && self->m_queueRunId == runId)
                    self->loseSound(message);
            });
        });
        if (!sources->sound->start()) {
            SystemLog::write(QStringLiteral("[QZScreenRecorder::startCaptureRuning] %1")
                                 .arg(sources->sound->errorText()));
            return false;
        }
        // This check cannot be cancelled and may come due after the run is over; the run id lets
        // checkFirstSound ignore it then.
        queue->after(std::chrono::milliseconds(kFirstSoundTimeoutMs), [weakSelf, runId] {
            if (auto self = std::static_pointer_cast<QZScreenRecorder>(weakSelf.lock()))
                self->checkFirstSound(runId);
        });
    }
    if (sources->grabber) {
        // Started before the thread, whose first step is to wait for the pacer's next frame.
        sources->pacer->start(MonotonicClock::nowUs());
        sources->grabThread = std::thread([this, sources, runId] { grabLoop(sources, runId); });
    }
    sources->running = true;
    QZAVRecorder::startCaptureRuning();
    return true;
}

void QZScreenRecorder::startCaptureRuning()
{
    startSources();
}

// May be called more than once: the first call takes m_sources away, so a later one returns at
// once. It must not be called on the grab thread, which it joins.
void QZScreenRecorder::stopCaptureRuning()
{
    std::unique_ptr<Sources> sources;
    {
        const std::lock_guard<std::mutex> lock(m_sourcesMutex);
        if (!m_sources)
            return;
        // no new buffers after this
        if (m_sources->pacer)
            m_sources->pacer->stop();
        // The stopped pacer ends the loop's wait, so the join returns. The mutex is held
        // meanwhile, and failRun takes it on the queue; grabLoop must therefore neither lock it
        // nor wait for the queue, or the two would block each other.
        if (m_sources->grabThread.joinable())
            m_sources->grabThread.join();
        if (m_sources->sound)
            m_sources->sound->stop();
        // Moved out under the lock but destroyed at the end of the function, so closing the
        // grabber and the sound does not hold up others.
        sources = std::move(m_sources);
    }
    QZAVRecorder::stopCaptureRuning();
}

// Runs until the pacer is stopped or a grab fails. Each turn takes the cheapest way that will do:
// skip while paused, drop on a backlog, repeat the last picture if the grabber saw no change, and
// only otherwise convert and compare.
void QZScreenRecorder::grabLoop(Sources *sources, quint64 runId)
{
    // Linux allows 15 characters for a thread name and refuses a longer one.
    pthread_setname_np(pthread_self(), "screenGrab");
    X11RegionGrabber &grabber = *sources->grabber;
    X11FramePacer &pacer = *sources->pacer;
    const QSize videoSize = sources->videoSize;
    const int width = videoSize.width(), height = videoSize.height();
    std::shared_ptr<const QZVideoFrame> lastPicture; // the last one handed on
    // a picture found unchanged, converted into again: a still screen allocates nothing (a new
    // 1080p picture is 3 MB the kernel zeroes on first touch)
    std::shared_ptr<QZVideoFrame> spare;
    // lastPicture was converted from what the grabber holds now: a grab it reports unchanged
    // needs no conversion and no compare
    bool lastIsCurrent = false;
    while (pacer.waitForNextFrame()) {
        m_pacerSkippedFrames = pacer.skippedFrames();
        if (!grabber.grab(bIsCaptureCursor)) {
            const QString text = grabber.errorText();
            SerialQueue *queue = mCaptureQueue.get();
            // The grab thread cannot end the run itself, since failRun belongs to the queue. It
            // posts the failure and leaves; the buffers posted before it are handled first.
            queue->async([weakSelf = weak_from_this(), runId, text] {
                auto self = std::static_pointer_cast<QZScreenRecorder>(weakSelf.lock());
                if (self && self->m_queueRunId == runId)
                    self->failRun(
                        AVRecorderErrorInfo { { AVRecorderErrorDomain,
                            QStringLiteral("the screen could not be recorded: %1").arg(text) } },
                        QStringLiteral("[QZScreenRecorder::captureOutput_didOutputSampleBuffer_"
                                       "fromConnection] the grab failed: ")
                            + text);
            });
            return;
        }
        const X11GrabView view = grabber.lastGrab();
        // Must come before the skips below. If a changed grab is dropped and the next one is
        // reported unchanged, lastPicture is still out of date; clearing the flag late would post
        // the old picture as the new one.
        if (!view.unchanged)
            lastIsCurrent = false;
        // a paused moment is left out anyway: spare the conversion
        if (m_pauses.isPausedAt(view.timeUs))
            continue;
        ++m_capturedFrames;
        // Counts pictures posted but not yet picked up by the queue. Dropping new ones here keeps
        // a slow queue from piling up pictures of several megabytes each.
        if (sources->pendingFrames->load() >= kMaxPendingVideoFrames) {
            ++m_droppedFrames;
            continue;
        }
        if (lastIsCurrent && lastPicture) {
            // Posts the same frame object with a new time. writeSampleBuffer recognises a repeat
            // by this pointer, without looking at the pixels.
            postSampleBuffer(QZSampleBuffer::videoBuffer(lastPicture, view.timeUs, pacer.periodUs()),
                true, runId, sources->pendingFrames);
            continue;
        }

        // convert, cutting or scaling the grab to the video size
        std::shared_ptr<QZVideoFrame> picture = std::move(spare);
        if (!picture || picture->width() != width || picture->height() != height)
            picture = std::make_shared<QZVideoFrame>(width, height);
        // For a 1920 x 1080 video, grabs from 1920 x 1080 to 1922 x 1082 are cut: the converter is
        // given the video's size, and the view's stride steps over the extra columns. A grab of
        // 1919 or 1923 columns is scaled.
        const bool cut = view.width >= width && view.width <= width + kCropTolerancePixels
            && view.height >= height && view.height <= height + kCropTolerancePixels;
        bool converted = false;
        if (cut) {
            converted = QZPixelConverter::convertBGRAToI420(
                view.data, view.stride, width, height, *picture);
        } else {
            // I420Scale takes I420 input, so the grab is converted at its own size first. That
            // frame is kept in the sources and made anew only when the grab size changes.
            const int grabWidth = view.width & ~1, grabHeight = view.height & ~1;
            if (!sources->grabSizeFrame || sources->grabSizeFrame->width() != grabWidth
                || sources->grabSizeFrame->height() != grabHeight)
                sources->grabSizeFrame = std::make_shared<QZVideoFrame>(grabWidth, grabHeight);
            const QZVideoFrame &from = *sources->grabSizeFrame;
            converted = QZPixelConverter::convertBGRAToI420(view.data, view.stride, view.width,
                            view.height, *sources->grabSizeFrame)
                && libyuv::I420Scale(from.data(0), from.stride(0), from.data(1), from.stride(1),
                       from.data(2), from.stride(2), grabWidth, grabHeight, picture->data(0),
                       picture->stride(0), picture->data(1), picture->stride(1), picture->data(2),
                       picture->stride(2), width, height, libyuv::kFilterBilinear)
                    == 0;
        }
        if (!converted) {
            // lastIsCurrent is still false at this point, so the next grab is converted even if
            // the grabber reports it unchanged.
            ++m_droppedFrames;
            continue;
        }
        // an unchanged picture goes on as the frame it repeats, which the queue need not encode
        std::shared_ptr<const QZVideoFrame> handed;
        // The grabber may report a change that leaves the same pixels. Handing on the old frame
        // then keeps the rule that equal neighbouring pictures share one pointer.
        if (lastPicture && samePixels(*picture, *lastPicture)) {
            handed = lastPicture;
            spare = std::move(picture); // shared with nobody: it was never handed on
        } else {
            handed = std::move(picture);
        }
        lastPicture = handed;
        lastIsCurrent = true;
        postSampleBuffer(
            QZSampleBuffer::videoBuffer(std::move(handed), view.timeUs, pacer.periodUs()), true,
            runId, sources->pendingFrames);
    }
    m_pacerSkippedFrames = pacer.skippedFrames();
}

void QZScreenRecorder::postSampleBuffer(QZSampleBuffer sampleBuffer, bool isVideo, quint64 runId,
    std::shared_ptr<std::atomic<int>> pending)
{
    // Raised before the task is queued. Otherwise the task could run first and take the count
    // below zero.
    if (pending)
        ++*pending;
    mCaptureQueue->async([weakSelf = weak_from_this(), sampleBuffer = std::move(sampleBuffer),
                             isVideo, runId, pending] {
        // Lowered even when the recorder is gone or the run is stale, so the count stays true. The
        // task shares ownership of the counter, which therefore outlives the sources if it has to.
        if (pending)
            --*pending;
        if (auto self = std::static_pointer_cast<QZScreenRecorder>(weakSelf.lock()))
            self->handleOnQueue(sampleBuffer, isVideo, runId);
    });
}

// Runs on the queue, so no buffer is being handled while the state changes. The id is set here and
// nowhere else, which makes this the point where buffers of the old run stop being accepted.
void QZScreenRecorder::resetRunOnQueue(quint64 runId)
{
    m_queueRunId = runId;
    mIsBeginRecording = false;
    m_runEnded = false;
    m_runFailed = false;
    m_pauses.resetRun();
    m_heldVideo.clear();
    m_audioBuffersArrived = 0;
    m_soundStandIn.reset();
    m_videoSize = videoSizeForRecordRect(recordRect(), scaleFactor());
    presentationTimeStamp = 0;
    m_startTimeUs = 0;
    m_firstSampleTimeUs = 0;
    m_capturedFrames = 0;
    m_unchangedFrames = 0;
    m_lastEncodedFrame.reset();
    m_lastEncodedUs = 0;
    m_pictureWindow.clear();
    m_droppedFrames = 0;
    m_pacerSkippedFrames = 0;
    m_writterDroppedFrames = 0;
    // drop any previous writer
    mAVVideoWritter.lock()->reset();
}

void QZScreenRecorder::handleOnQueue(
    const QZSampleBuffer &sampleBuffer, bool isVideo, quint64 runId)
{
    if (runId != m_queueRunId)
        return; // from a run before the last start
    captureOutput_didOutputSampleBuffer_fromConnection(sampleBuffer, isVideo);
}

void QZScreenRecorder::captureOutput_didOutputSampleBuffer_fromConnection(
    const QZSampleBuffer &sampleBuffer, bool isVideo)
{
    try {
        if (m_runEnded || !sampleBuffer.dataIsReady())
            return;
        if (isVideo) {
            // Once the sound source is lost, the pictures drive the sound track: before each one,
            // silence is asked for up to that picture's end and goes through handleAudio like
            // captured sound.
            m_soundStandIn.fillUntil(
                sampleBuffer.presentationTimeUs() + std::max<qint64>(sampleBuffer.durationUs(), 0),
                [this] { return m_runEnded; },
                [this](const QZSampleBuffer &silence) {
                    ++m_audioBuffersArrived;
                    handleAudio(silence);
                });
            // Asked again because writing the silence may have failed and ended the run.
            if (!m_runEnded)
                handleVideo(sampleBuffer);
        } else {
            if (m_soundStandIn.isStandingIn())
                return; // the silence has taken the source's place
            m_soundStandIn.noteSound(sampleBuffer);
            ++m_audioBuffersArrived;
            handleAudio(sampleBuffer);
        }
    } catch (...) {
        // Caught here so that an exception costs one buffer and does not leave the queue's task;
        // the next buffer is handled as usual.
        SystemLog::write(
            QStringLiteral("[QZScreenRecorder::captureOutput_didOutputSampleBuffer_fromConnection] "
                           "%1")
                .arg(exceptionText(std::current_exception())));
    }
}

void QZScreenRecorder::handleAudio(const QZSampleBuffer &sampleBuffer)
{
    const QZAudioBuffer &audio = *sampleBuffer.audio();
    // Later steps divide by the rate and index samples by frame and channel, so a buffer without a
    // format, or with fewer samples than it claims, is dropped.
    if (audio.sampleRate <= 0 || audio.channelCount <= 0 || audio.frameCount <= 0
        || qint64(audio.samples.size()) < qint64(audio.frameCount) * audio.channelCount)
        return;
    const auto write = [this](const QZSampleBuffer &part) {
        // The first sound to get here makes the writer, and its channel count and rate become
        // those of the file. If the writer cannot be made, the part is dropped.
        if (writter() || createWritter(part, false))
            writeSampleBuffer(part, false);
    };

    // Sound may be split around a pause, hence a callback per part. The ended check is passed
    // along because writing one part can end the run before the next, and the last callback brings
    // back the pictures waiting in m_heldVideo.
    m_pauses.cutSound(
        sampleBuffer, [this] { return m_runEnded; }, write, [this] { releaseHeldVideo(); });
}

// In a run with sound, an existing writer is the sign that the first sound has come. Without sound
// there is nothing to wait for, and the first picture makes the writer further down.
void QZScreenRecorder::handleVideo(const QZSampleBuffer &sampleBuffer)
{
    const bool noAudio = mIsNoAudio;
    // video before the first sound never reaches the file
    if (!writter() && !noAudio)
        return;
    switch (m_pauses.stepForPicture(sampleBuffer.presentationTimeUs(), !noAudio)) {
    case QZPauseTimeline::PictureStep::Write:
        break;
    case QZPauseTimeline::PictureStep::Drop:
        return; // taken during the pause
    case QZPauseTimeline::PictureStep::Hold:
        // the sound measures the gap; this picture waits for it
        m_heldVideo.push_back(sampleBuffer);
        // Keeps the newest 30: the 31st picture pushes out the oldest, which counts as dropped.
        if (m_heldVideo.size() > kMaxHeldVideoFrames) {
            m_heldVideo.pop_front();
            ++m_droppedFrames;
        }
        return;
    }
    if (!writter() && !createWritter(sampleBuffer, true))
        return;
    writeSampleBuffer(sampleBuffer, true);
}

void QZScreenRecorder::releaseHeldVideo()
{
    std::deque<QZSampleBuffer> held;
    // Emptied before the loop because handleVideo may hold a picture again, and adding to a deque
    // while walking through it would invalidate the iterators.
    held.swap(m_heldVideo);
    for (const QZSampleBuffer &picture : held) {
        if (m_runEnded)
            return;
        handleVideo(picture);
    }
}

QZSampleBuffer QZScreenRecorder::adjustTime_by(const QZSampleBuffer &sampleBuffer, qint64 offsetUs)
{
    return sampleBuffer.adjustedBy(offsetUs);
}

bool QZScreenRecorder::createWritter(const QZSampleBuffer &sampleBuffer, bool isVideo)
{
    const QString path = outputFileURL().toLocalFile();
    // A picture makes the writer only in a run without sound, so the zero channels and zero rate
    // go with a file that has no sound track.
    const int channels = isVideo ? 0 : sampleBuffer.audio()->channelCount;
    const int rate = isVideo ? 0 : sampleBuffer.audio()->sampleRate;
    std::shared_ptr<QZAVVideoWritter> made = QZAVVideoWritter::
        initWithOutputFilePath_resolutionWidth_resolutionHeight_audioChannel_sampleRate_sampleBit(
            path, m_videoSize.width(), m_videoSize.height(), channels, rate, outputBitRate(),
            m_inputFrameRate);
    if (const int count = m_maxQueuedVideoFramesForTesting; count > 0)
        made->setMaxQueuedVideoFramesForTesting(count);
    // Read before the pointer is moved away. A writer with an error is stored all the same, since
    // failRun takes it from there to wind it up.
    const PlatformError error = made->writterError();
    *mAVVideoWritter.lock() = std::move(made);
    if (error.domain.isEmpty())
        return true;
    failRun(error.userInfo,
        QStringLiteral("[QZScreenRecorder::captureOutput_didOutputSampleBuffer_fromConnection] "
                       "the writer could not be made: %1")
            .arg(error.localizedDescription));
    stopRecording();
    return false;
}

void QZScreenRecorder::writeSampleBuffer(const QZSampleBuffer &sampleBuffer, bool isVideo)
{
    // This copy keeps the writer alive to the end of the call, even when a failed write makes
    // failRun empty the member.
    const std::shared_ptr<QZAVVideoWritter> current = writter();
    if (!current)
        return;
    // retime past the pauses
    const QZSampleBuffer buffer
        = m_pauses.offsetUs() > 0 ? adjustTime_by(sampleBuffer, m_pauses.offsetUs()) : sampleBuffer;
    // With 2 s of pauses so far, a picture taken at 5000000 that lasts 33333 microseconds starts
    // at 3000000 in the file and ends at 3033333.
    const qint64 endUs = buffer.presentationTimeUs() + std::max<qint64>(buffer.durationUs(), 0);
    m_pauses.noteWritten(isVideo, endUs);
    // Set before the picture is held back or left out below, so recordingDuration moves on even
    // while the screen is still.
    presentationTimeStamp = endUs;
    // 0 stands for not set yet. The run's clock starts at the end of its first buffer, so
    // recordingDuration is 0 after that one and grows from the second on.
    if (current->startTime() == 0) {
        current->setStartTime(endUs);
        m_startTimeUs = endUs;
    }
    if (!isVideo && isShowAudioLevel())
        *m_audioLevels.lock() = buffer.audio()->averagePowerLevels();
    if (isVideo && m_skipsUnchanged) {
        // the latest pictures wait; the stop writes them all, unchanged or not
        m_pictureWindow.push_back(buffer);
        // The window works as a delay line: if it kept three pictures, the fourth would push out
        // the first, and only then would that one be written or left out.
        if (m_pictureWindow.size() <= size_t(kPicturesKeptAtEnd))
            return;
        const QZSampleBuffer oldest = std::move(m_pictureWindow.front());
        m_pictureWindow.pop_front();
        const qint64 oldestEndUs
            = oldest.presentationTimeUs() + std::max<qint64>(oldest.durationUs(), 0);
        // Left out only if it is the very frame encoded last and ends within kMaxUnchangedUs of
        // that frame's time; a still screen thus gets a picture again once the limit is passed.
        // After a reset or a refused picture m_lastEncodedFrame is null, so nothing matches and
        // the picture is written.
        if (oldest.videoFrame() == m_lastEncodedFrame
            && oldestEndUs - m_lastEncodedUs <= kMaxUnchangedUs) {
            // the frame before lasts until the next one written: its time stays the true one
            ++m_unchangedFrames;
            return;
        }
        sendToWritter(*current, oldest, true);
        return;
    }
    // Sound does not pass through the window, so the writer gets it ahead of pictures from the
    // same moment that still wait there.
    sendToWritter(*current, buffer, isVideo);
}

void QZScreenRecorder::sendToWritter(
    QZAVVideoWritter &current, const QZSampleBuffer &buffer, bool isVideo)
{
    // Noted before the write, to tell below whether this very buffer set the file going.
    const bool fileStarted = current.isRecording();
    const qint64 droppedBefore = current.droppedVideoFrameCount();
    const QZAVWritterResult result = current.writeWithSampleBuffer_isVideo(buffer, isVideo);
    m_writterDroppedFrames = current.droppedVideoFrameCount();
    if (isVideo) {
        // a picture the encoder had no room for is not the one its repeats may stand for
        const bool taken = result == QZAVWritterResultOK && m_writterDroppedFrames == droppedBefore;
        m_lastEncodedFrame = taken ? buffer.videoFrame() : nullptr;
        m_lastEncodedUs = buffer.presentationTimeUs();
    }
    if (result == QZAVWritterResultOK) {
        if (isVideo && !fileStarted && current.isRecording())
            m_firstSampleTimeUs = buffer.presentationTimeUs();
        const QString path = outputFileURL().toLocalFile();
        // The start is reported once per run, and only when the file is on disk, so a receiver can
        // open the path it is given. Until then each further write looks again.
        if (!mIsBeginRecording && QFileInfo::exists(path)) {
            mIsBeginRecording = true;
            if (auto receiver = delegate()) {
                receiver->AVRecorder_didStartRecordWithOutputFilePath(this, path);
                receiver->AVRecorder_updateRecorderStatus_withRecorderInfo(
                    this, AVRecorderStatusStarted, AVRecorderErrorInfo());
            }
        }
        return;
    }
    // The run ends here, reported once: every later buffer of it would fail the same way.
    const PlatformError error = current.writterError();
    failRun(error.userInfo,
        QStringLiteral("[QZScreenRecorder::captureOutput_didOutputSampleBuffer_fromConnection] "
                       "the write failed: %1")
            .arg(error.localizedDescription));
}

void QZScreenRecorder::writePictureWindow(QZAVVideoWritter &current)
{
    // Goes straight to the writer, past sendToWritter, so these last pictures are not checked for
    // repeats and cannot set off a start report in the middle of a stop.
    for (const QZSampleBuffer &picture : m_pictureWindow)
        current.writeWithSampleBuffer_isVideo(picture, true);
    m_pictureWindow.clear();
}

// Runs on the queue, and the first failure wins: later calls return at once, so a run reports one
// failure. m_runEnded makes the handlers ignore further buffers, while m_runFailed tells
// stopWriting that the file is already taken care of.
void QZScreenRecorder::failRun(const AVRecorderErrorInfo &info, const QString &why)
{
    if (m_runEnded)
        return;
    SystemLog::write(why);
    m_runEnded = true;
    m_runFailed = true;
    m_droppedFrames += qint64(m_heldVideo.size());
    m_heldVideo.clear();
    // what was written is finished into a playable file and kept
    std::shared_ptr<QZAVVideoWritter> written;
    // Takes the writer out of the member, so stopWriting cannot finish it a second time and
    // isRecording turns false.
    written.swap(*mAVVideoWritter.lock());
    {
        const std::lock_guard<std::mutex> lock(m_sourcesMutex);
        // Only told to stop, not joined: the grab loop ends by itself, and the thread is joined
        // when stopCaptureRuning is called. The lock is needed because another thread may be
        // taking the sources away.
        if (m_sources && m_sources->pacer)
            m_sources->pacer->stop();
    }
    // reported once the file is as it stays, so that its owner can tell whether it plays
    QZRecordedFileFinish::keepAfterFailure(written, outputFileURL().toLocalFile(),
        QStringLiteral("QZScreenRecorder"),
        [weakSelf = weak_from_this(), runId = m_queueRunId, info] {
            // not once a later start has begun another run
            auto self = std::static_pointer_cast<QZScreenRecorder>(weakSelf.lock());
            // Compared with m_runId, not with the queue's id, because it changes first when a new
            // start begins.
            if (self && self->m_runId == runId)
                self->reportStatus(AVRecorderStatusFailed, info);
        });
}

void QZScreenRecorder::checkFirstSound(quint64 runId)
{
    // Silence standing in for a lost source counts as arrived too, so a run that already goes on
    // without its source is not failed here.
    if (runId != m_queueRunId || m_runEnded || mIsNoAudio || m_audioBuffersArrived > 0)
        return;
    QString source;
    if (const auto devices = inputAudioDevices(); devices && !devices->isEmpty())
        source = devices->front().uniqueID;
    const QString text = QStringLiteral("no sound arrived from \"%1\" within %2 s")
                             .arg(source)
                             .arg(kFirstSoundTimeoutMs / 1000);
    failRun(AVRecorderErrorInfo { { AVRecorderErrorDomain, text } },
        QStringLiteral("[QZScreenRecorder::captureOutput_didOutputSampleBuffer_fromConnection] ")
            + text);
}

void QZScreenRecorder::loseSound(const QString &message)
{
    // Losing the source does not end the run. Once standIn has succeeded, buffers still coming
    // from the source are dropped and the pictures call for silence instead.
    if (m_runEnded || mIsNoAudio || !m_soundStandIn.standIn())
        return;
    SystemLog::write(QStringLiteral("[QZScreenRecorder::captureOutput_didOutputSampleBuffer_"
                                    "fromConnection] the sound source went away (%1); the "
                                    "recording goes on with silence")
                         .arg(message));
    if (auto receiver = delegate())
        receiver->AVRecorder_didLoseSoundSourceWithMessage(this, message);
}

void QZScreenRecorder::reportStatus(AVRecorderStatus status, const AVRecorderErrorInfo &info)
{
    if (auto receiver = delegate())
        receiver->AVRecorder_updateRecorderStatus_withRecorderInfo(this, status, info);
}

void QZScreenRecorder::pauseRecording()
{
    // The sources keep running through a pause: grabLoop skips the paused moments, and the sound
    // is cut later on the queue. The paused flag follows only when the timeline accepts the
    // change.
    if (m_pauses.pause())
        setPaused(true);
}

void QZScreenRecorder::resumeRecording()
{
    if (m_pauses.resume())
        setPaused(false);
}

void QZScreenRecorder::stopRecording()
{
    // Sets the flag and reads the old value in one step, so of two threads stopping at the same
    // time only one goes on.
    if (m_stopRequested.exchange(true))
        return; // once per run
    // Has to come before the queue is waited for. With the sources ended, no buffer can be posted
    // behind the task that finishes the file.
    stopCaptureRuning();
    // after every buffer already queued, so the trailer follows the last sample
    if (mCaptureQueue)
        mCaptureQueue->sync([this] { stopWriting(); });
    else
        stopWriting();
}

void QZScreenRecorder::stopWriting()
{
    const bool failed = m_runFailed;
    // Also silences tasks that come due later, such as the check for the first sound.
    m_runEnded = true;
    m_droppedFrames += qint64(m_heldVideo.size());
    m_heldVideo.clear();
    std::shared_ptr<QZAVVideoWritter> current;
    current.swap(*mAVVideoWritter.lock());
    if (current && !failed) {
        // the screen's last moments, so that the file is as long as the run
        writePictureWindow(*current);
        // Read again because the encoder may have had no room for some of the pictures just
        // written.
        m_writterDroppedFrames = current->droppedVideoFrameCount();
    }
    m_pictureWindow.clear();
    m_lastEncodedFrame.reset();
    const QString path = outputFileURL().toLocalFile();
    reportStatus(AVRecorderStatusStopping, AVRecorderErrorInfo());
    if (failed)
        return; // what was written is finished already; a failed run reports no finish
    // No writer means that neither sound nor a picture got as far as making one. The receiver
    // still gets its finish call, with an error in it.
    if (!current) {
        if (auto receiver = delegate())
            receiver->AVRecorder_didFinishRecorderWithOutputFilePath_error(
                this, path, AVRecorderErrorInfo { { QStringLiteral("error"), kNoWritterText } });
        return;
    }
    // the writer is let go here: only its worker holds the callback, until the file is done
    QZRecordedFileFinish::finishAndReport(current, weak_from_this().lock(), path);
}

bool QZScreenRecorder::isRecording() const
{
    const std::shared_ptr<QZAVVideoWritter> current = writter();
    return current && current->isRecording();
}

double QZScreenRecorder::recordingDuration() const
{
    // Copied once, so the test for 0 and the subtraction use the same value even if a new run
    // resets it in between. A reset clears the timestamp before the start time, and the lower
    // bound of 0 covers that moment.
    const qint64 startUs = m_startTimeUs;
    if (startUs == 0)
        return 0;
    return double(std::max<qint64>(presentationTimeStamp - startUs, 0)) / 1e6;
}

qint64 QZScreenRecorder::firstSampleTimeUs() const
{
    return m_firstSampleTimeUs;
}

std::shared_ptr<QZAVVideoWritter> QZScreenRecorder::writter() const
{
    // Returns a copy of the shared pointer made under the lock, so the caller can use the writer
    // after the queue has let go of it.
    return *mAVVideoWritter.lock();
}

void QZScreenRecorder::setOutputSize(const ScreenSize &size)
{
    // One lock covers both inserts, so no reader sees the new width beside the old height.
    auto settings = mCaptureVideoSettings.lock();
    settings->insert(QStringLiteral("AVVideoWidthKey"), size.width);
    settings->insert(QStringLiteral("AVVideoHeightKey"), size.height);
}

QString QZScreenRecorder::displayNameFromDisplayID(quint32 displayId)
{
    return ToolScreen::getDisplayNameFromDisplayID(displayId);
}

qint64 QZScreenRecorder::droppedVideoFrameCount() const
{
    // Adds up three places where pictures get lost: ticks the pacer skipped, pictures dropped by
    // this class, and those the encoder had no room for. Pictures left out as unchanged are not
    // among them.
    return m_pacerSkippedFrames + m_droppedFrames + m_writterDroppedFrames;
}

qint64 QZScreenRecorder::capturedVideoFrameCount() const
{
    return m_capturedFrames;
}

qint64 QZScreenRecorder::unchangedVideoFrameCount() const
{
    return m_unchangedFrames;
}

void QZScreenRecorder::setMaxQueuedVideoFramesForTesting(int count)
{
    // Takes effect when the next writer is made, and only if the count is above 0.
    m_maxQueuedVideoFramesForTesting = count;
}

void QZScreenRecorder::setSkipsUnchangedPictures(bool skips)
{
    m_skipsUnchanged = skips;
}

void QZScreenRecorder::setDisplayNameForTesting(const QString &displayName)
{
    *m_displayName.lock() = displayName;
}

std::vector<float> QZScreenRecorder::audioChannelAveragePowerLevels()
{
    // A copy made under the lock, since the queue replaces the levels with each sound part it
    // writes while showing them is switched on.
    return *m_audioLevels.lock();
}
