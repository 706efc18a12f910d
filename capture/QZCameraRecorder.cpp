/*
 * Records a camera and one sound source into a movie file and feeds live pictures to preview
 * layers. A capture thread reads the camera and the sound server's thread delivers sound; both
 * post to one serial queue, where the run's state is kept and the writer is called. A start takes
 * a new run number, by which buffers of an earlier run are recognised and dropped. The writer is
 * made once the picture size and, if sound is wanted, the sound format are known. Stopping ends
 * the sound first and then closes the writer in a task behind the buffers already queued.
 */
#include "capture/QZCameraRecorder.h"

#include "capture/QZAVVideoWritter.h"
#include "capture/QZCameraFrameConverter.h"
#include "capture/QZCameraPreviewLayer.h"
#include "capture/QZRecordedFileFinish.h"
#include "capture/TestPatternCamera.h"
#include "platform/DispatchQueue.h"
#include "platform/PulseAudioCapture.h"
#include "platform/SystemLog.h"
#include "platform/V4L2Camera.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <libyuv/scale.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>
#include <utility>

#include <pthread.h>

namespace {

// Pictures that came after a resume wait for the sound that closes the pause's gap, which comes
// 20 to 40 ms later; a second's worth covers a slow sound server, more means it is stuck.
constexpr size_t kMaxHeldVideoFrames = 30;

// Below this rate YUYV is jerky, and a camera offering it at such a rate offers MJPEG faster.
constexpr double kSmoothFramesPerSecond = 25;

const QString kPresetPrefix = QStringLiteral("AVCaptureSessionPreset");
const QString kInitFailed = QStringLiteral("AVRecorder.error.InitFailed");
const QString kWriteBufferDataFailed = QStringLiteral("AVRecorder.error.WriteBufferDataFailed");

// Throws the exception again to learn its type: a std::exception gives its what() text, anything
// else the fixed message. The pointer must hold an exception, since rethrowing a null one is
// undefined.
QString exceptionText(std::exception_ptr thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("Unknow error in CameraRecorder (captureOutput:(AVCaptureOutput "
                              "*)captureOutput didOutputSampleBuffer:(CMSampleBufferRef)"
                              "sampleBuffer fromConnection:(AVCaptureConnection *)connection)");
    }
}

std::unique_ptr<CameraSource> makeSource(const CameraCaptureDevice &device)
{
    // Both conditions must hold: a device with a path goes to V4L2 even if it has the test
    // pattern's id.
    if (device.devicePath.isEmpty() && device.uniqueID == TestPatternCamera::kUniqueID)
        return std::make_unique<TestPatternCamera>();
    return std::make_unique<V4L2Camera>(device);
}

// A picture of another size than the file's (the camera was switched during the recording),
// scaled to the file's.
QZSampleBuffer scaledTo(const QZSampleBuffer &buffer, const QSize &size)
{
    const QZVideoFrame &from = *buffer.videoFrame();
    auto picture = std::make_shared<QZVideoFrame>(size.width(), size.height());
    // The two sides are scaled independently, without bars or cropping: 1280 x 720 into 640 x 480
    // becomes 1/2 as wide and 2/3 as high. Time and duration are carried over, so the file's
    // timeline is unaffected.
    libyuv::I420Scale(from.data(0), from.stride(0), from.data(1), from.stride(1), from.data(2),
        from.stride(2), from.width(), from.height(), picture->data(0), picture->stride(0),
        picture->data(1), picture->stride(1), picture->data(2), picture->stride(2), size.width(),
        size.height(), libyuv::kFilterBilinear);
    return QZSampleBuffer::videoBuffer(
        std::move(picture), buffer.presentationTimeUs(), buffer.durationUs());
}

} // namespace

// The camera session: made by initCaptureSession, streaming between startCaptureRuning and
// stopCaptureRuning. The source belongs to the capture thread while it runs.
struct QZCameraRecorder::Session
{
    // Null when the chosen camera did not open or none was chosen; the session itself still exists
    // then and keeps its preset.
    std::unique_ptr<CameraSource> source;
    std::optional<CameraCaptureDevice> device;
    QString preset = QZAVRecorder::kDefaultVideoQuality;
    // Must be joined before the session is destroyed, because destroying a joinable std::thread
    // terminates the program; stopStreamingLocked does this.
    std::thread thread;
    // Stays true when the capture loop has ended by itself after a camera failure, so that
    // stopStreamingLocked still joins the thread and stops the source.
    bool streaming = false;
    // pictures on their way to CameraRecord.queue; shared with the tasks that carry them
    std::shared_ptr<std::atomic<int>> pendingFrames = std::make_shared<std::atomic<int>>(0);
};

std::shared_ptr<QZCameraRecorder> QZCameraRecorder::create()
{
    auto recorder = std::make_shared<QZCameraRecorder>();
    // Set up outside the constructor so that a missing or unopenable camera can be answered with
    // nullptr.
    if (!recorder->initCaptureSession())
        return nullptr;
    return recorder;
}

QZCameraRecorder::QZCameraRecorder() = default;

QZCameraRecorder::~QZCameraRecorder()
{
    // Nothing posts once the sources are stopped; the tasks still queued find no recorder.
    stopSound();
    {
        const std::lock_guard<std::mutex> lock(m_sessionMutex);
        // The capture thread works with a plain pointer to this recorder, so it has to be joined
        // before any member goes.
        stopStreamingLocked();
        m_session.reset();
    }
    mAVVideoWritter.lock()->reset(); // a writer still writing finishes its file by itself
    mCaptureQueue.reset();
}

bool QZCameraRecorder::initCaptureSession(PlatformError *)
{
    const std::lock_guard<std::mutex> lock(m_sessionMutex);
    // The old camera is stopped and closed before the default one is opened, since both may be the
    // same device.
    stopStreamingLocked();
    m_session.reset();
    QZAVRecorder::initCaptureSession();
    const std::optional<CameraCaptureDevice> camera = defaultCameraDevice();
    if (!camera)
        return false; // no camera: quietly, the factory asks again next time
    std::unique_ptr<CameraSource> source = makeSource(*camera);
    // The session is created only after the source has opened; on failure m_session stays null and
    // the calls that need a session return early.
    if (!source->open()) {
        SystemLog::write(QStringLiteral("[QZCameraRecorder::initCaptureSession] the camera \"%1\" "
                                        "does not open: %2")
                             .arg(camera->localizedName, source->errorText()));
        return false;
    }
    m_session = std::make_unique<Session>();
    m_session->source = std::move(source);
    m_session->device = camera;
    return true;
}

QList<CameraCaptureDevice> QZCameraRecorder::cameraDevices()
{
    QList<CameraCaptureDevice> devices;
    for (const CameraCaptureDevice &device : V4L2Camera::devices())
        devices << device;
    // Appended last, so defaultCameraDevice chooses the test pattern only when V4L2 lists no
    // camera.
    if (TestPatternCamera::isListed())
        devices << TestPatternCamera::device();
    return devices;
}

std::optional<CameraCaptureDevice> QZCameraRecorder::defaultCameraDevice()
{
    const QList<CameraCaptureDevice> devices = cameraDevices();
    if (devices.isEmpty())
        return std::nullopt;
    return devices.front();
}

std::optional<CameraCaptureDevice> QZCameraRecorder::deviceWithUniqueID(const QString &uniqueID)
{
    if (uniqueID.isEmpty())
        return std::nullopt;
    for (const CameraCaptureDevice &device : cameraDevices()) {
        if (device.uniqueID == uniqueID)
            return device;
    }
    return std::nullopt;
}

void QZCameraRecorder::setCameraDevice(const std::optional<CameraCaptureDevice> &device)
{
    const std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (!m_session)
        return;
    // Without a device this test does not apply, and the current camera is closed below.
    if (device && m_session->device && m_session->device->localizedName == device->localizedName)
        return; // the camera in use: the session is left alone
    stopStreamingLocked();
    m_session->source.reset();
    m_session->device.reset();
    if (device) {
        std::unique_ptr<CameraSource> source = makeSource(*device);
        if (source->open()) {
            m_session->source = std::move(source);
            m_session->device = device;
        } else {
            SystemLog::write(QStringLiteral("[QZCameraRecorder::setCameraDevice] the camera \"%1\" "
                                            "does not open: %2")
                                 .arg(device->localizedName, source->errorText()));
        }
    }
    // The running state is not touched here, so a running session goes on with the new camera. If
    // that one did not open there is no source, startStreamingLocked returns false, and a later
    // device change can start streaming again.
    if (isCaptureSessionRunning())
        startStreamingLocked();
}

std::optional<CameraCaptureDevice> QZCameraRecorder::currentCameraDevice() const
{
    const std::lock_guard<std::mutex> lock(m_sessionMutex);
    return m_session ? m_session->device : std::nullopt;
}

void QZCameraRecorder::setAudioDevice(const std::optional<AudioCaptureDevice> &device)
{
    // Only the choice is remembered here; startSound takes its source from the list given to
    // setCaptureAudioDevices.
    auto current = mAudioDeviceInput.lock();
    if (device && *current && (*current)->localizedName == device->localizedName)
        return;
    *current = device;
}

std::optional<AudioCaptureDevice> QZCameraRecorder::currentAudioDevice() const
{
    return *mAudioDeviceInput.lock();
}

void QZCameraRecorder::setInputAudioDevices(const std::optional<QList<AudioCaptureDevice>> &devices)
{
    setCaptureAudioDevices(devices);
}

std::optional<QList<AudioCaptureDevice>> QZCameraRecorder::inputAudioDevices() const
{
    return *mCaptureAudioDevices.lock();
}

void QZCameraRecorder::setCaptureAudioDevices(
    const std::optional<QList<AudioCaptureDevice>> &devices)
{
    *mCaptureAudioDevices.lock() = devices;
    // No list at all means a recording without sound. An empty list still means that sound is
    // wanted, and startSound refuses it.
    mIsNoAudio = !devices.has_value();
    // During a recording startSound replaces the old source under the same run number, so the new
    // sound is accepted into the same file.
    if (mIsRecording && !startSound())
        SystemLog::write(QStringLiteral("[QZCameraRecorder::setCaptureAudioDevices] the new sound "
                                        "source does not start; the recording goes on without"));
}

std::shared_ptr<QZCameraPreviewLayer> QZCameraRecorder::getVideoPreviewLayerWithCameraRect(
    const QRectF &rect, bool mirrored)
{
    auto layer = std::make_shared<QZCameraPreviewLayer>(rect, mirrored);
    auto layers = m_previewLayers.lock();
    // The list does not keep layers alive, so the caller has to hold the returned one; entries
    // whose layer is gone are swept out here and in deliverPreview.
    layers->erase(
        std::remove_if(layers->begin(), layers->end(),
            [](const std::weak_ptr<QZCameraPreviewLayer> &held) { return held.expired(); }),
        layers->end());
    layers->push_back(layer);
    return layer;
}

// Works in two stages: the preset's name selects a picture size, then a pixel format and rate are
// chosen among the formats of that size. A name without the prefix, or one of no known form, gives
// no format.
std::optional<CameraFormat> QZCameraRecorder::cameraFormatForPreset(
    const std::vector<CameraFormat> &formats, const QString &preset)
{
    if (formats.empty() || !preset.startsWith(kPresetPrefix))
        return std::nullopt;
    const QString name = preset.mid(kPresetPrefix.size());
    std::vector<QSize> sizes;
    for (const CameraFormat &format : formats) {
        const QSize size(format.width, format.height);
        if (std::find(sizes.begin(), sizes.end(), size) == sizes.end())
            sizes.push_back(size);
    }
    const auto area = [](const QSize &size) { return qint64(size.width()) * size.height(); };
    std::optional<QSize> chosen;
    static const QRegularExpression kFixedSize(QStringLiteral("^(\\d+)x(\\d+)$"));
    // "1280x720" after the prefix is accepted only if the camera lists exactly that size; no
    // nearby size takes its place.
    const QRegularExpressionMatch fixed = kFixedSize.match(name);
    if (fixed.hasMatch()) {
        const QSize wanted(fixed.captured(1).toInt(), fixed.captured(2).toInt());
        if (std::find(sizes.begin(), sizes.end(), wanted) != sizes.end())
            chosen = wanted;
    } else {
        QSize limit;
        if (name == QLatin1String("High"))
            limit = QSize(1920, 1080);
        else if (name == QLatin1String("Medium"))
            limit = QSize(640, 480);
        else if (name == QLatin1String("Low"))
            limit = QSize(320, 240);
        else
            return std::nullopt;
        // Takes the largest size within the limit on both sides. With 640 x 480, 1280 x 720 and
        // 2592 x 1944 on offer, High skips the last as too large and picks 1280 x 720, whose
        // 921600 pixels beat 307200.
        for (const QSize &size : sizes) {
            if (size.width() <= limit.width() && size.height() <= limit.height()
                && (!chosen || area(size) > area(*chosen)))
                chosen = size;
        }
        if (!chosen) {
            // a camera with only larger pictures gives its smallest
            for (const QSize &size : sizes) {
                if (!chosen || area(size) < area(*chosen))
                    chosen = size;
            }
        }
    }
    if (!chosen)
        return std::nullopt;
    std::optional<CameraFormat> yuyv, mjpeg;
    for (const CameraFormat &format : formats) {
        if (QSize(format.width, format.height) != *chosen)
            continue;
        // Anything that is not YUYV goes into the MJPEG slot. A slot keeps its fastest format, and
        // at equal rates the one listed first.
        auto &slot = format.pixelFormat == CameraPixelFormat::YUYV ? yuyv : mjpeg;
        if (!slot || format.framesPerSecond > slot->framesPerSecond)
            slot = format;
    }
    // a rate of 0 is one the camera does not tell: taken as smooth
    if (yuyv && (yuyv->framesPerSecond == 0 || yuyv->framesPerSecond >= kSmoothFramesPerSecond))
        return yuyv;
    if (mjpeg)
        return mjpeg;
    return yuyv;
}

void QZCameraRecorder::setOutputVideoQuality(const QString &preset)
{
    {
        auto stored = mVideoQuality.lock();
        // mVideoQuality holds the preset last accepted here. It is emptied before the attempt and
        // set again at the end, so a refused preset is tried afresh when asked for again.
        if (!stored->isEmpty() && *stored == preset)
            return;
        stored->clear();
    }
    const std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (!m_session || !m_session->source)
        return;
    const std::optional<CameraFormat> format
        = cameraFormatForPreset(m_session->source->formats(), preset);
    if (!format) {
        SystemLog::write(QStringLiteral("[QZCameraRecorder::setOutputVideoQuality] \"%1\" does not "
                                        "offer %2; the session keeps %3")
                             .arg(m_session->source->name(), preset, m_session->preset));
        return;
    }
    // Compares the camera formats behind the two presets, so the stream is not interrupted when
    // both lead to the same one, as High and 1280x720 do on a camera whose best fitting size is
    // 1280 x 720.
    const std::optional<CameraFormat> before
        = cameraFormatForPreset(m_session->source->formats(), m_session->preset);
    m_session->preset = preset;
    if (m_session->streaming && before != format) {
        stopStreamingLocked();
        startStreamingLocked();
    }
    *mVideoQuality.lock() = preset;
}

QString QZCameraRecorder::outputVideoQuality() const
{
    const std::lock_guard<std::mutex> lock(m_sessionMutex);
    return m_session ? m_session->preset : kDefaultVideoQuality;
}

void QZCameraRecorder::startCaptureRuning()
{
    const std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (!m_session || isCaptureSessionRunning())
        return;
    QZAVRecorder::startCaptureRuning();
    // The result is not used: a camera that does not start is logged, and the start in the base
    // class is not taken back.
    startStreamingLocked();
}

void QZCameraRecorder::stopCaptureRuning()
{
    const std::lock_guard<std::mutex> lock(m_sessionMutex);
    // The capture thread is joined before the base class is told, so no further picture is
    // delivered or posted after that.
    stopStreamingLocked();
    QZAVRecorder::stopCaptureRuning();
}

bool QZCameraRecorder::startStreamingLocked()
{
    if (!m_session || !m_session->source || m_session->streaming)
        return false;
    CameraSource *source = m_session->source.get();
    const std::vector<CameraFormat> formats = source->formats();
    std::optional<CameraFormat> format = cameraFormatForPreset(formats, m_session->preset);
    // A newly chosen camera may not offer the preset the session keeps; the default quality is
    // then tried before giving up, and the stored preset stays as it was.
    if (!format)
        format = cameraFormatForPreset(formats, kDefaultVideoQuality);
    if (!format || !source->start(*format)) {
        SystemLog::write(
            QStringLiteral("[QZCameraRecorder::startCaptureRuning] the camera \"%1\" "
                           "does not start: %2")
                .arg(source->name(),
                    format ? source->errorText() : QStringLiteral("it offers no format")));
        return false;
    }
    // Asked for after the start, so the log and the frame rate below come from the running stream
    // and not from the request.
    const CameraFormat streamed = source->streamFormat();
    SystemLog::write(
        QStringLiteral("[QZCameraRecorder::startCaptureRuning] \"%1\": %2 x %3 %4 at "
                       "%5 fps")
            .arg(source->name())
            .arg(streamed.width)
            .arg(streamed.height)
            .arg(streamed.pixelFormat == CameraPixelFormat::YUYV ? QStringLiteral("YUYV")
                                                                 : QStringLiteral("MJPEG"))
            .arg(streamed.framesPerSecond));
    m_capturedFrames = 0;
    // Rounded to a whole rate for the writer, so 29.97 becomes 30.
    m_streamedFrameRate = int(std::lround(streamed.framesPerSecond));
    m_session->streaming = true;
    // The plain source pointer stays valid because the code that replaces or resets the source
    // joins this thread first. The counter is shared instead, since tasks on the queue can outlive
    // the session.
    m_session->thread = std::thread(
        [this, source, pending = m_session->pendingFrames] { captureLoop(source, pending); });
    return true;
}

void QZCameraRecorder::stopStreamingLocked()
{
    if (!m_session || !m_session->streaming)
        return;
    // The order matters: the interrupt ends the wait in nextFrame, the join waits for the loop to
    // leave the source, and only then is the source stopped.
    m_session->source->interrupt();
    // Joined with m_sessionMutex held, so the capture loop and the functions it calls must not
    // take that mutex.
    if (m_session->thread.joinable())
        m_session->thread.join();
    m_session->source->stop();
    m_session->streaming = false;
}

void QZCameraRecorder::captureLoop(CameraSource *source, std::shared_ptr<std::atomic<int>> pending)
{
    // Linux allows 15 characters for a thread name and refuses a longer one.
    pthread_setname_np(pthread_self(), "CameraCapture");
    QZCameraFrameConverter converter;
    const auto consume = [&](const CameraFrame &frame) {
        // Counted before the conversion, so pictures that turn out damaged are included.
        ++m_capturedFrames;
        std::shared_ptr<QZVideoFrame> picture = converter.convert(frame);
        if (!picture)
            return;
        // Comes before the recording test, so previews go on without a recording and also while
        // the queue is too far behind to take pictures.
        deliverPreview(*picture);
        // the queue exists once a recording has started, and lives as long as the recorder
        if (!mIsRecording || pending->load() >= kMaxPendingVideoFrames)
            return;
        postSampleBuffer(
            QZSampleBuffer::videoBuffer(std::move(picture), frame.timeUs, frame.durationUs), true,
            m_runId, pending);
    };
    for (;;) {
        switch (source->nextFrame(std::chrono::milliseconds(kFrameWaitMs), consume)) {
        case CameraSource::Wait::Frame:
        case CameraSource::Wait::TimedOut:
            continue;
        case CameraSource::Wait::Interrupted:
            return;
        case CameraSource::Wait::Failed:
            // Leaves only the switch; control goes on to the failure report below, and the thread
            // ends after it.
            break;
        }
        const QString text = QStringLiteral("the camera \"%1\" stopped delivering pictures: %2")
                                 .arg(source->name(), source->errorText());
        SystemLog::write(QStringLiteral("[QZCameraRecorder::captureOutput_didOutputSampleBuffer_"
                                        "fromConnection] ")
            + text);
        if (mIsRecording) {
            // Taken now and compared on the queue, so a failure task that is still waiting when
            // another recording starts does not end that one.
            const quint64 runId = m_runId;
            mCaptureQueue->async([weakSelf = weak_from_this(), runId, text] {
                auto self = std::static_pointer_cast<QZCameraRecorder>(weakSelf.lock());
                if (self && self->m_queueRunId == runId)
                    self->failRun(text);
            });
        }
        return;
    }
}

void QZCameraRecorder::deliverPreview(const QZVideoFrame &frame)
{
    bool wantsMirrored = false, wantsPlain = false;
    {
        auto layers = m_previewLayers.lock();
        layers->erase(
            std::remove_if(layers->begin(), layers->end(),
                [](const std::weak_ptr<QZCameraPreviewLayer> &held) { return held.expired(); }),
            layers->end());
        if (layers->empty())
            return;
        // Looks up which kinds of picture the living layers need, so the costly conversion to RGB
        // runs once per kind and not once per layer.
        for (const auto &held : *layers) {
            if (const auto layer = held.lock())
                (layer->isMirrored() ? wantsMirrored : wantsPlain) = true;
        }
    }
    // one picture at a time: a main thread that is busy gets the latest, never a backlog
    if (m_previewPending->exchange(true))
        return;
    // each kind made only when a layer wants it
    QImage mirrored
        = wantsMirrored ? QZCameraFrameConverter::imageFromFrame(frame, true) : QImage();
    QImage plain = wantsPlain ? QZCameraFrameConverter::imageFromFrame(frame, false) : QImage();
    DispatchQueue::main().async([weakSelf = weak_from_this(), pending = m_previewPending,
                                    mirrored = std::move(mirrored), plain = std::move(plain)] {
        // Cleared before the layers are served, so the capture thread can prepare the next picture
        // while this one is being drawn.
        pending->store(false);
        auto self = std::static_pointer_cast<QZCameraRecorder>(weakSelf.lock());
        if (!self)
            return;
        // Living layers are collected under the lock and called without it; a handler that asked
        // for another preview layer would otherwise wait for the lock its own caller holds.
        std::vector<std::shared_ptr<QZCameraPreviewLayer>> live;
        {
            auto layers = self->m_previewLayers.lock();
            for (const auto &held : *layers) {
                if (auto layer = held.lock())
                    live.push_back(std::move(layer));
            }
        }
        for (const auto &layer : live) {
            const QImage &picture = layer->isMirrored() ? mirrored : plain;
            if (!picture.isNull()) // a layer made since this frame waits for the next
                layer->deliverPicture(picture);
        }
    });
}

bool QZCameraRecorder::startSound()
{
    const std::lock_guard<std::mutex> lock(m_soundMutex);
    // The previous source ends in any case, also when the new list is absent or empty.
    if (m_sound) {
        m_sound->stop();
        m_sound.reset();
    }
    const std::optional<QList<AudioCaptureDevice>> devices = inputAudioDevices();
    if (!devices)
        return true; // a recording without sound
    if (devices->isEmpty()) {
        SystemLog::write(QStringLiteral("[QZCameraRecorder::startRecording_error] a recording with "
                                        "sound was given no sound device"));
        return false;
    }
    if (devices->size() > 1)
        SystemLog::write(QStringLiteral("[QZCameraRecorder::startRecording_error] one sound track "
                                        "takes one source: \"%1\" is recorded, %2 more left out")
                             .arg(devices->front().uniqueID)
                             .arg(devices->size() - 1));
    auto sound = std::make_unique<PulseAudioCapture>(devices->front().uniqueID);
    // The callback keeps the number of the run it was made for, so sound still queued after a
    // later start is dropped. It also holds a plain pointer to the recorder, which is why the
    // destructor stops the sound first.
    const quint64 runId = m_runId;
    // Called on PulseAudio's thread with its lock held: copy and hand on, nothing more.
    sound->setBufferCallback([this, runId](const PulseAudioBuffer &buffer) {
        auto audio = std::make_shared<QZAudioBuffer>();
        audio->sampleRate = buffer.rate;
        audio->channelCount = buffer.channels;
        audio->frameCount = buffer.frameCount;
        // The length is frames times channels: 960 frames of stereo copy 1920 floats.
        audio->samples.assign(
            buffer.samples, buffer.samples + qint64(buffer.frameCount) * buffer.channels);
        postSampleBuffer(QZSampleBuffer::audioBuffer(std::move(audio), buffer.ptsUs), false, runId);
    });
    SerialQueue *queue = mCaptureQueue.get();
    sound->setErrorCallback([queue, weakSelf = weak_from_this(), runId](const QString &message) {
        // Moved to the queue because loseSound works on the run's state there. The weak pointer
        // lets the task find the recorder gone, and the run number lets it ignore a loss from an
        // earlier recording.
        queue->async([weakSelf, runId, message] {
            auto self = std::static_pointer_cast<QZCameraRecorder>(weakSelf.lock());
            if (self && self->m_queueRunId == runId)
                self->loseSound(message);
        });
    });
    // The source becomes a member only once it has started, so after a failure m_sound stays empty
    // and stopSound has nothing to do.
    if (!sound->start()) {
        SystemLog::write(
            QStringLiteral("[QZCameraRecorder::startRecording_error] %1").arg(sound->errorText()));
        return false;
    }
    m_sound = std::move(sound);
    return true;
}

void QZCameraRecorder::stopSound()
{
    const std::lock_guard<std::mutex> lock(m_soundMutex);
    if (m_sound) {
        // Stopped with m_soundMutex held, so the stream's callbacks must not take that mutex; they
        // copy and post to the queue.
        m_sound->stop();
        m_sound.reset();
    }
}

bool QZCameraRecorder::startRecording_error(const QUrl &outputFileURL, PlatformError *)
{
    try {
        if (mIsRecording) {
            SystemLog::write(QStringLiteral("[QZCameraRecorder::startRecording_error] a recording "
                                            "runs; stop it first"));
            return false;
        }
        {
            const std::lock_guard<std::mutex> lock(m_sessionMutex);
            // A session is enough, even one whose camera is not streaming; the pictures may start
            // later.
            if (!m_session) {
                SystemLog::write(QStringLiteral("[QZCameraRecorder::startRecording_error] no "
                                                "camera session"));
                return false;
            }
        }
        m_pauses.clear();
        setPaused(false);
        setOutputFileURL(outputFileURL);
        if (!mCaptureQueue)
            mCaptureQueue = std::make_unique<SerialQueue>(QStringLiteral("CameraRecord.queue"));
        // m_runId changes at once, while m_queueRunId follows when the queue reaches the reset.
        // Tasks of the previous run that are still ahead of it are turned away because
        // mIsRecording is false.
        const quint64 runId = ++m_runId;
        // Waits for the reset, so the run's fields are fresh before the sound source can deliver
        // anything.
        mCaptureQueue->sync([this, runId] { resetRunOnQueue(runId); });
        if (!startSound())
            return false;
        // Set last: the capture loop posts once it sees this flag, and by then the queue exists.
        // Sound that comes in before this line is dropped by handleOnQueue.
        mIsRecording = true;
        return true;
    } catch (...) {
        SystemLog::write(QStringLiteral("[QZCameraRecorder::startRecording_error] %1")
                             .arg(exceptionText(std::current_exception())));
        stopSound();
        return false;
    }
}

void QZCameraRecorder::resetRunOnQueue(quint64 runId)
{
    // Runs on the queue because its tasks read and change these fields; resetting them from the
    // caller's thread could collide with a task still running.
    m_queueRunId = runId;
    mIsBeginRecording = false;
    m_runEnded = false;
    m_runFailed = false;
    m_writterMade = false;
    m_pauses.resetRun();
    m_heldVideo.clear();
    m_soundStandIn.reset();
    *m_cameraVideoSize.lock() = QSize();
    presentationTimeStamp = 0;
    m_startTimeUs = 0;
    m_firstSampleTimeUs = 0;
    mAVVideoWritter.lock()->reset(); // any previous writer
}

void QZCameraRecorder::postSampleBuffer(QZSampleBuffer sampleBuffer, bool isVideo, quint64 runId,
    std::shared_ptr<std::atomic<int>> pending)
{
    // Counted before posting, so the task's decrement cannot come first. Sound passes no counter:
    // only pictures are held back when the queue falls behind.
    if (pending)
        ++*pending;
    mCaptureQueue->async([weakSelf = weak_from_this(), sampleBuffer = std::move(sampleBuffer),
                             isVideo, runId, pending] {
        // Taken back before the recorder is looked up, so the count stays right even when the
        // recorder is gone.
        if (pending)
            --*pending;
        if (auto self = std::static_pointer_cast<QZCameraRecorder>(weakSelf.lock()))
            self->handleOnQueue(sampleBuffer, isVideo, runId);
    });
}

void QZCameraRecorder::handleOnQueue(
    const QZSampleBuffer &sampleBuffer, bool isVideo, quint64 runId)
{
    // The run number alone is not enough, because it stays the same after a stop until the next
    // start.
    if (runId != m_queueRunId || !mIsRecording)
        return; // from an earlier recording, or after the stop
    captureOutput_didOutputSampleBuffer_fromConnection(sampleBuffer, isVideo);
}

void QZCameraRecorder::handleSampleBufferForTesting(
    const QZSampleBuffer &sampleBuffer, bool isVideo)
{
    // The queue is made by the first startRecording_error, so before that the buffer is ignored.
    if (!mCaptureQueue)
        return;
    const quint64 runId = m_runId;
    // The buffer can be captured by reference because sync returns after the task has finished
    // with it.
    mCaptureQueue->sync(
        [this, &sampleBuffer, isVideo, runId] { handleOnQueue(sampleBuffer, isVideo, runId); });
}

void QZCameraRecorder::captureOutput_didOutputSampleBuffer_fromConnection(
    const QZSampleBuffer &sampleBuffer, bool isVideo)
{
    try {
        if (m_runEnded || !sampleBuffer.dataIsReady())
            return;
        if (isVideo && sampleBuffer.isVideo()) {
            // If silence stands in for a lost source, it is filled up to the end of this picture
            // before the picture itself is handled. That silence goes through handleAudio and can
            // end the run by a failed write, so the flag is tested again below.
            m_soundStandIn.fillUntil(
                sampleBuffer.presentationTimeUs() + std::max<qint64>(sampleBuffer.durationUs(), 0),
                [this] { return m_runEnded; },
                [this](const QZSampleBuffer &silence) { handleAudio(silence); });
            if (!m_runEnded)
                handleVideo(sampleBuffer);
        } else if (!isVideo && sampleBuffer.isAudio() && !m_soundStandIn.isStandingIn()) {
            // Reached only while no silence stands in, so late buffers of a lost source are not
            // written next to the silence that replaced them.
            m_soundStandIn.noteSound(sampleBuffer);
            handleAudio(sampleBuffer);
        }
    } catch (...) {
        // An exception costs this one buffer: it is logged, the run is not ended and the next
        // buffer is handled as usual.
        SystemLog::write(exceptionText(std::current_exception()));
    }
}

void QZCameraRecorder::handleAudio(const QZSampleBuffer &sampleBuffer)
{
    const QZAudioBuffer &audio = *sampleBuffer.audio();
    // Refuses a buffer whose stated frames and channels exceed the samples it holds, before the
    // writer or the pause handling can rely on those numbers.
    if (audio.sampleRate <= 0 || audio.channelCount <= 0 || audio.frameCount <= 0
        || qint64(audio.samples.size()) < qint64(audio.frameCount) * audio.channelCount)
        return;
    // With sound, the first picture leaves only its size behind and is not written; the next sound
    // buffer then knows both size and sound format and makes the writer.
    if (!writter()) {
        if (m_cameraVideoSize.lock()->isEmpty())
            return; // no picture has given the size yet
        createWritter(audio.channelCount, audio.sampleRate);
    }
    // The pause timeline decides which parts of the sound are written and when the held pictures
    // are let go. It can ask whether the run has ended, since a write it triggers may fail.
    m_pauses.cutSound(
        sampleBuffer, [this] { return m_runEnded; },
        [this](const QZSampleBuffer &part) { writeSampleBuffer(part, false); },
        [this] { releaseHeldVideo(); });
}

void QZCameraRecorder::handleVideo(QZSampleBuffer sampleBuffer)
{
    const QZVideoFrame &frame = *sampleBuffer.videoFrame();
    QSize size;
    {
        auto videoSize = m_cameraVideoSize.lock();
        // The first picture of a run fixes the file's size; later pictures of another size are
        // scaled to it.
        if (videoSize->isEmpty())
            *videoSize = QSize(frame.width(), frame.height());
        size = *videoSize;
    }
    const bool noAudio = mIsNoAudio;
    if (!writter()) {
        if (!noAudio)
            return; // the writer waits for the first sound after a picture
        // Without sound no format has to be waited for, so the first picture makes the writer and
        // goes on to be written itself.
        createWritter(0, 0);
    }
    // The second argument tells the timeline whether sound is being recorded.
    switch (m_pauses.stepForPicture(sampleBuffer.presentationTimeUs(), !noAudio)) {
    case QZPauseTimeline::PictureStep::Write:
        break;
    case QZPauseTimeline::PictureStep::Drop:
        return; // taken during the pause
    case QZPauseTimeline::PictureStep::Hold:
        // the sound measures the gap; this picture waits for it
        m_heldVideo.push_back(sampleBuffer);
        // The 31st picture pushes out the oldest, so the latest 30 are kept.
        if (m_heldVideo.size() > kMaxHeldVideoFrames)
            m_heldVideo.pop_front();
        return;
    }
    // The local frame refers to the picture of the buffer being replaced here, so it must not be
    // used after this step.
    if (frame.width() != size.width() || frame.height() != size.height())
        sampleBuffer = scaledTo(sampleBuffer, size);
    writeSampleBuffer(sampleBuffer, true);
}

void QZCameraRecorder::releaseHeldVideo()
{
    std::deque<QZSampleBuffer> held;
    // Emptied by a swap before the loop, because handleVideo may put a picture back into
    // m_heldVideo and the loop must not run over a list that changes. The pictures keep their
    // order, oldest first.
    held.swap(m_heldVideo);
    for (const QZSampleBuffer &picture : held) {
        // Writing one held picture can fail and end the run; the rest are then dropped.
        if (m_runEnded)
            return;
        handleVideo(picture);
    }
}

QZSampleBuffer QZCameraRecorder::adjustTime_by(const QZSampleBuffer &sampleBuffer, qint64 offsetUs)
{
    return sampleBuffer.adjustedBy(offsetUs);
}

void QZCameraRecorder::createWritter(int audioChannels, int sampleRate)
{
    const QSize size = *m_cameraVideoSize.lock();
    // The writer's own error is not looked at here: a writer that could not be set up says so
    // at its first picture, which reports the failed start.
    std::shared_ptr<QZAVVideoWritter> made = QZAVVideoWritter::
        initWithOutputFilePath_resolutionWidth_resolutionHeight_audioChannel_sampleRate_sampleBit(
            outputFileURL().toLocalFile(), size.width(), size.height(), audioChannels,
            double(sampleRate), outputBitRate(), m_streamedFrameRate.load());
    *mAVVideoWritter.lock() = std::move(made);
    // Stays set after failRun has taken the writer away, so stopWriting can tell a failed run from
    // one that never had a writer.
    m_writterMade = true;
}

void QZCameraRecorder::writeSampleBuffer(const QZSampleBuffer &sampleBuffer, bool isVideo)
{
    const std::shared_ptr<QZAVVideoWritter> current = writter();
    if (!current)
        return;
    // retime past the pauses
    const QZSampleBuffer buffer
        = m_pauses.offsetUs() > 0 ? adjustTime_by(sampleBuffer, m_pauses.offsetUs()) : sampleBuffer;
    // Times are noted by a buffer's end: a picture at 1000000 lasting 33333 ends at 1033333. A
    // negative duration counts as 0.
    const qint64 endUs = buffer.presentationTimeUs() + std::max<qint64>(buffer.durationUs(), 0);
    m_pauses.noteWritten(isVideo, endUs);
    presentationTimeStamp = endUs;
    // A start time of 0 stands for "not set". The first buffer sets it to its own end, so
    // recordingDuration is 0 after that buffer and grows from there.
    if (current->startTime() == 0) {
        current->setStartTime(endUs);
        m_startTimeUs = endUs;
    }
    if (!isVideo && isShowAudioLevel())
        *m_audioLevels.lock() = buffer.audio()->averagePowerLevels();
    // The lock lasts only for the condition; it has to be free again in the next call, which takes
    // it to fetch the block.
    if (isVideo && *_cameraScreenshotBlock.lock())
        asyncGetImageDataFromCMSampleBuffer(buffer);

    // Read before the write: if the writer changes to recording during this picture's write, the
    // picture's time becomes the file's first sample time.
    const bool fileStarted = current->isRecording();
    const QZAVWritterResult result = current->writeWithSampleBuffer_isVideo(buffer, isVideo);
    switch (result) {
    case QZAVWritterResultOK: {
        if (isVideo && !fileStarted && current->isRecording())
            m_firstSampleTimeUs = buffer.presentationTimeUs();
        const QString path = outputFileURL().toLocalFile();
        // The start is announced once per run, and not before the file exists on disk; until then
        // later buffers repeat the test.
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
    case QZAVWritterResultStartFailed:
    case QZAVWritterResultWriteFailed:
        break;
    }
    // The run ends here, reported once: every later buffer of it would fail the same way.
    const PlatformError error = current->writterError();
    // The domain entry tells a failed start from a failed write. The writer's own cause is added
    // only when there is one, so a receiver can test for the key.
    AVRecorderErrorInfo info { { AVRecorderErrorDomain,
        result == QZAVWritterResultStartFailed ? kInitFailed : kWriteBufferDataFailed } };
    if (const QVariant cause = error.userInfo.value(AVRecorderErrorCauseKey); cause.isValid())
        info.insert(AVRecorderErrorCauseKey, cause);
    failRun(info,
        QStringLiteral("the %1 failed: %2")
            .arg(result == QZAVWritterResultStartFailed ? QStringLiteral("writer's start")
                                                        : QStringLiteral("write"),
                error.localizedDescription));
}

void QZCameraRecorder::failRun(const QString &text)
{
    // For failures that do not come from the writer, such as a camera that stops; the text serves
    // as both the reported domain and the log line.
    failRun({ { AVRecorderErrorDomain, text } }, text);
}

void QZCameraRecorder::failRun(const AVRecorderErrorInfo &info, const QString &why)
{
    if (m_runEnded)
        return;
    SystemLog::write(
        QStringLiteral("[QZCameraRecorder::captureOutput_didOutputSampleBuffer_fromConnection] %1")
            .arg(why));
    // mIsRecording stays true after a failure, so stopRecording is still needed before the next
    // start; until then this flag turns further buffers away.
    m_runEnded = true;
    m_runFailed = true;
    m_heldVideo.clear();
    // what was written is finished into a playable file and kept
    std::shared_ptr<QZAVVideoWritter> written;
    // Taking the writer out of the member makes writter() return null, so nothing else is written
    // to the file being finished.
    written.swap(*mAVVideoWritter.lock());
    answerPendingStill();
    // reported once the file is as it stays, so that its owner can tell whether it plays
    QZRecordedFileFinish::keepAfterFailure(written, outputFileURL().toLocalFile(),
        QStringLiteral("QZCameraRecorder"),
        [weakSelf = weak_from_this(), runId = m_queueRunId, info] {
            // not once a later start has begun another run
            auto self = std::static_pointer_cast<QZCameraRecorder>(weakSelf.lock());
            if (self && self->m_runId == runId)
                self->reportStatus(AVRecorderStatusFailed, info);
        });
}

void QZCameraRecorder::loseSound(const QString &message)
{
    // standIn is tested last, so silence is not switched on for a run that has ended or records no
    // sound. If it returns false, nothing is logged or reported.
    if (m_runEnded || mIsNoAudio || !m_soundStandIn.standIn())
        return;
    SystemLog::write(QStringLiteral("[QZCameraRecorder::captureOutput_didOutputSampleBuffer_"
                                    "fromConnection] the sound source went away (%1); the "
                                    "recording goes on with silence")
                         .arg(message));
    if (auto receiver = delegate())
        receiver->AVRecorder_didLoseSoundSourceWithMessage(this, message);
}

void QZCameraRecorder::reportStatus(AVRecorderStatus status, const AVRecorderErrorInfo &info)
{
    if (auto receiver = delegate())
        receiver->AVRecorder_updateRecorderStatus_withRecorderInfo(this, status, info);
}

void QZCameraRecorder::pauseRecording()
{
    // The paused flag changes only when the timeline accepts the call, which keeps the two in
    // step; resumeRecording works the same way.
    if (m_pauses.pause())
        setPaused(true);
}

void QZCameraRecorder::resumeRecording()
{
    if (m_pauses.resume())
        setPaused(false);
}

void QZCameraRecorder::stopRecording()
{
    // The exchange lets one of several stop calls through, and from here on handleOnQueue drops
    // the buffers it still finds waiting.
    if (!mIsRecording.exchange(false))
        return; // once per recording
    // Stopped before the wait on the queue, so no new sound lines up behind the closing task. The
    // camera thread keeps running for the previews.
    stopSound();
    // after every buffer already queued, so the trailer follows the last sample
    if (mCaptureQueue)
        mCaptureQueue->sync([this] { stopWriting(); });
}

void QZCameraRecorder::stopWriting()
{
    const bool failed = m_runFailed;
    const bool made = m_writterMade;
    // Set although the run may have ended already; with it, no later buffer can bring the writer
    // back.
    m_runEnded = true;
    m_heldVideo.clear();
    answerPendingStill();
    std::shared_ptr<QZAVVideoWritter> current;
    current.swap(*mAVVideoWritter.lock());
    if (!made)
        return; // no writer, nothing to report
    // Sent after a failed run as well, so a receiver hears of the stop of any run that had a
    // writer.
    reportStatus(AVRecorderStatusStopping, AVRecorderErrorInfo());
    if (failed || !current)
        return; // what was written is finished already; a failed run reports no finish
    QZRecordedFileFinish::finishAndReport(
        current, weak_from_this().lock(), outputFileURL().toLocalFile());
}

bool QZCameraRecorder::isRecording() const
{
    const std::shared_ptr<QZAVVideoWritter> current = writter();
    // Asks the writer, unlike mIsRecording: the answer is false between the start and the first
    // samples in the file, and after a failure has removed the writer.
    return current && current->isRecording();
}

double QZCameraRecorder::recordingDuration() const
{
    const qint64 startUs = m_startTimeUs;
    if (startUs == 0)
        return 0;
    // A start at 10033333 and a last end at 12533333 give 2.5 seconds. The last end belongs to
    // whichever buffer was written last, sound or picture, so it can step back; the maximum keeps
    // the result from going negative.
    return double(std::max<qint64>(presentationTimeStamp - startUs, 0)) / 1e6;
}

qint64 QZCameraRecorder::firstSampleTimeUs() const
{
    // Stays 0 until a picture has begun the file, and returns to 0 when the next recording resets
    // the run.
    return m_firstSampleTimeUs;
}

QSize QZCameraRecorder::cameraVideoSize() const
{
    return *m_cameraVideoSize.lock();
}

void QZCameraRecorder::getCameraScreenshot(CameraScreenshotBlock block)
{
    if (_isCameraScreenshoting)
        return; // one still at a time
    CameraScreenshotBlock replaced
        = std::exchange(*_cameraScreenshotBlock.lock(), std::move(block));
    // The newer request takes the place of one still waiting, which is answered with empty data on
    // the global queue and so does not run inside this call.
    if (replaced)
        DispatchQueue::global().async([replaced] { replaced(QByteArray()); });
}

void QZCameraRecorder::asyncGetImageDataFromCMSampleBuffer(const QZSampleBuffer &sampleBuffer)
{
    if (!sampleBuffer.isVideo() || _isCameraScreenshoting.exchange(true))
        return;
    CameraScreenshotBlock block = std::exchange(*_cameraScreenshotBlock.lock(), nullptr);
    if (!block) {
        // Another thread took the block between the caller's test and the exchange; unless the
        // flag is put back, no later still could begin.
        _isCameraScreenshoting = false;
        return;
    }
    // the frame is shared, not copied: it leaves this queue at once
    DispatchQueue::global().async(
        [weakSelf = weak_from_this(), frame = sampleBuffer.videoFrame(), block] {
            const QByteArray png = QZCameraFrameConverter::pngDataFromFrame(*frame);
            // Cleared before the block runs, so the block can ask for the next still. The block is
            // called even when the recorder is gone.
            if (auto self = std::static_pointer_cast<QZCameraRecorder>(weakSelf.lock()))
                self->_isCameraScreenshoting = false;
            block(png);
        });
}

void QZCameraRecorder::answerPendingStill()
{
    // a still asked for after the last picture is answered with none, not kept for the next run
    CameraScreenshotBlock block = std::exchange(*_cameraScreenshotBlock.lock(), nullptr);
    if (block)
        DispatchQueue::global().async([block] { block(QByteArray()); });
}

qint64 QZCameraRecorder::capturedVideoFrameCount() const
{
    // Counts from the last time streaming started, since startStreamingLocked sets it back to 0.
    return m_capturedFrames;
}

std::shared_ptr<QZAVVideoWritter> QZCameraRecorder::writter() const
{
    // Returns a shared copy, so the writer stays alive for the caller even if the member is
    // emptied meanwhile.
    return *mAVVideoWritter.lock();
}

std::vector<float> QZCameraRecorder::audioChannelAveragePowerLevels()
{
    // A copy of the levels that writeSampleBuffer stored from a sound buffer while
    // isShowAudioLevel was on.
    return *m_audioLevels.lock();
}
