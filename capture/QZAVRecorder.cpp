/*
 * Holds the state shared by the recorders: output URL, frame and bit rate, video settings, pause
 * flag, session flags and a weakly held delegate. The recording operations here are inert and
 * answer fixed values, leaving the real work to overrides. Two paths do run: the sound source
 * listing, which asks the sound server, and the level meter. The meter hops to the main queue to
 * make or remove a timer, whose ticks turn the channel decibels into one level and hand it to the
 * delegate. Flags and rates are atomics and larger values sit behind locks, while the timer
 * pointer relies on main-thread use.
 */
#include "capture/QZAVRecorder.h"

#include "platform/DispatchQueue.h"
#include "platform/PulseAudioContext.h"
#include "platform/SystemLog.h"

#include <QFileInfo>
#include <QTimer>

#include <cmath>

namespace {

// The level meter's refresh: ten updates a second look live without costing the main thread.
constexpr int kAudioLevelIntervalMs = 100;

const QString kVideoCodecKey = QStringLiteral("AVVideoCodecKey");

// Falls when a timer is really destroyed, not when it is stopped, so one waiting in deleteLater
// still counts.
std::atomic<int> g_levelTimerCount { 0 };

} // namespace

QZAVRecorder::QZAVRecorder() = default;

// By now the subclass part is gone and the weak references have expired, so a level request still
// waiting on the main queue finds no recorder and starts no timer.
QZAVRecorder::~QZAVRecorder()
{
    m_delegate.lock()->reset();
    mCaptureVideoSettings.lock()->clear();
    m_captureSessionRunning = false;
    m_hasCaptureSession = false;
    mVideoQuality.lock()->clear();
    if (mAudioLevelTimer) {
        // A timer belongs to the main thread. Its tick holds this recorder only weakly, so a
        // tick that comes before the deferred delete finds no recorder and does nothing.
        if (DispatchQueue::isMainThread())
            delete mAudioLevelTimer;
        else
            mAudioLevelTimer->deleteLater();
        mAudioLevelTimer = nullptr;
    }
}

// The new session begins as not running, even if the previous one ran, so startCaptureRuning has
// to be called again.
bool QZAVRecorder::initCaptureSession(PlatformError *)
{
    // the previous session is released, not stopped
    m_captureSessionRunning = false;
    m_hasCaptureSession = true;
    return true;
}

bool QZAVRecorder::startRecording_error(const QUrl &, PlatformError *)
{
    return false;
}

void QZAVRecorder::stopRecording() { }

// The qualified call bypasses virtual dispatch: it gets the base's false even when a subclass
// overrides isRecording. A subclass that can pause therefore has to override this method and
// resumeRecording too.
void QZAVRecorder::pauseRecording()
{
    // only a recording file output pauses, and the base never has one
    if (!isPaused() && QZAVRecorder::isRecording())
        setPaused(true);
}

void QZAVRecorder::resumeRecording()
{
    if (QZAVRecorder::isRecording() && isPaused())
        setPaused(false);
}

bool QZAVRecorder::isRecording() const
{
    return false;
}

bool QZAVRecorder::isPaused() const
{
    return bIsPaused;
}

double QZAVRecorder::recordingDuration() const
{
    return 0;
}

qint64 QZAVRecorder::firstSampleTimeUs() const
{
    return 0;
}

qint64 QZAVRecorder::recordedFileSize() const
{
    // Works on a copy of the URL, so no lock is held during the file lookup. An unset URL is not a
    // local file and gives 0, as does a directory.
    const QUrl url = outputFileURL();
    if (!url.isLocalFile())
        return 0;
    const QFileInfo file(url.toLocalFile());
    return file.isFile() ? file.size() : 0;
}

// Without a prior initCaptureSession this leaves the flag false.
void QZAVRecorder::startCaptureRuning()
{
    if (m_hasCaptureSession)
        m_captureSessionRunning = true;
}

void QZAVRecorder::stopCaptureRuning()
{
    if (m_hasCaptureSession)
        m_captureSessionRunning = false;
}

bool QZAVRecorder::isCaptureSessionRunning() const
{
    return m_captureSessionRunning;
}

bool QZAVRecorder::hasCaptureSession() const
{
    return m_hasCaptureSession;
}

void QZAVRecorder::setIsShowAudioLevel(bool show)
{
    // Empty unless a shared_ptr owns the recorder, which also rules out calls from a constructor.
    // Capturing the weak reference keeps the queued work from prolonging the recorder's life.
    std::weak_ptr<QZAVRecorder> weakSelf = weak_from_this();
    if (weakSelf.expired()) {
        SystemLog::write(QStringLiteral("[QZAVRecorder::setIsShowAudioLevel] the recorder is not "
                                        "shared; no level timer"));
        return;
    }
    DispatchQueue::main().async([weakSelf, show] {
        if (auto self = weakSelf.lock()) {
            if (show)
                self->startLevelTimerOnMain();
            else
                self->stopLevelTimerOnMain();
        }
    });
}

bool QZAVRecorder::isShowAudioLevel() const
{
    return m_levelTimerValid;
}

void QZAVRecorder::startLevelTimerOnMain()
{
    // Two starts in a row leave one timer, with its interval begun afresh.
    stopLevelTimerOnMain();
    auto *timer = new QTimer;
    ++g_levelTimerCount;
    QObject::connect(timer, &QObject::destroyed, [] { --g_levelTimerCount; });
    timer->setInterval(kAudioLevelIntervalMs);
    // The timer is also the context object, so the tick runs in the timer's thread and the
    // connection ends with it. The locked pointer keeps the recorder alive for the whole tick.
    QObject::connect(timer, &QTimer::timeout, timer, [weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock())
            self->updateAudioLevelTimer();
    });
    timer->start();
    mAudioLevelTimer = timer;
    m_levelTimerValid = true;
}

void QZAVRecorder::stopLevelTimerOnMain()
{
    if (!mAudioLevelTimer)
        return;
    m_levelTimerValid = false;
    mAudioLevelTimer->stop();
    delete mAudioLevelTimer;
    mAudioLevelTimer = nullptr;
}

void QZAVRecorder::updateAudioLevelTimer()
{
    // Both calls work without a lock here; an override of the channel levels supplies its own
    // guarding.
    const std::optional<float> level
        = audioLevelWithAveragePowerLevels(audioChannelAveragePowerLevels());
    if (!level)
        return; // no channels: nothing to measure, so no report
    if (auto receiver = delegate())
        receiver->capture_updateAudioLevel(this, *level);
}

std::vector<float> QZAVRecorder::audioChannelAveragePowerLevels()
{
    return {};
}

// Averages the decibels themselves, then converts the mean to an amplitude scaled so that 0 dB
// gives 20. For { -10, -30 } the mean is -20, the exponent -1 and the level 2.
std::optional<float> QZAVRecorder::audioLevelWithAveragePowerLevels(
    const std::vector<float> &decibels)
{
    // Without this, the mean would be 0 / 0, which is NaN.
    if (decibels.empty())
        return std::nullopt;
    float sum = 0;
    for (const float value : decibels)
        sum += value;
    const float mean = sum / float(decibels.size());
    const float exponent = 0.05f * mean;
    return float(20.0 * std::pow(10.0, double(exponent)));
}

int QZAVRecorder::levelTimerCountForTesting()
{
    return g_levelTimerCount;
}

void QZAVRecorder::setInputAudioDevices(const std::optional<QList<AudioCaptureDevice>> &) { }

std::optional<QList<AudioCaptureDevice>> QZAVRecorder::inputAudioDevices() const
{
    return std::nullopt;
}

void QZAVRecorder::setCapturesCursor(bool) { }

bool QZAVRecorder::capturesCursor() const
{
    return false;
}

void QZAVRecorder::setOutputVideoQuality(const QString &) { }

QString QZAVRecorder::outputVideoQuality() const
{
    return kDefaultVideoQuality;
}

void QZAVRecorder::setVideoEncodeName(const QString &codecName)
{
    mCaptureVideoSettings.lock()->insert(kVideoCodecKey, codecName);
}

QString QZAVRecorder::videoEncodeName() const
{
    // With no codec set, the missing entry converts to an empty string.
    return mCaptureVideoSettings.lock()->value(kVideoCodecKey).toString();
}

QList<AudioCaptureDevice> QZAVRecorder::audioDevices() const
{
    QList<AudioCaptureDevice> devices;
    // Each call makes its own connection, so the list is fresh but the caller waits for it. An
    // empty list can mean a failed connection or query as well as no sources.
    PulseAudioContext context(QStringLiteral("Stillcast"));
    if (!context.connect()) {
        SystemLog::write(QStringLiteral("[QZAVRecorder::audioDevices] no sound server: %1")
                             .arg(context.lastError()));
        return devices;
    }
    const auto sources = context.sources();
    if (!sources)
        return devices;
    // Monitor sources stay in the list, marked by their flag, so a caller wanting only microphones
    // has to filter.
    for (const PulseAudioDevice &source : *sources)
        devices.append(AudioCaptureDevice { source.name, source.description, source.isMonitor });
    return devices;
}

void QZAVRecorder::setOutputFrameRate(qint32 framesPerSecond)
{
    m_outputFrameRate = framesPerSecond;
}

qint32 QZAVRecorder::outputFrameRate() const
{
    return m_outputFrameRate;
}

void QZAVRecorder::setOutputBitRate(qint32 bitsPerSecond)
{
    m_outputBitRate = bitsPerSecond;
}

qint32 QZAVRecorder::outputBitRate() const
{
    // A failed exchange writes the stored rate into expected: with 5000000 stored, that is what
    // the last line returns. The strong form matters, since a weak one may fail spuriously and
    // return 0. Setting the rate to 0 brings the default back on the next read.
    qint32 expected = 0;
    // stores the default only over a 0, so a rate set meanwhile by another thread wins
    if (m_outputBitRate.compare_exchange_strong(expected, kDefaultOutputBitRate))
        return kDefaultOutputBitRate;
    return expected;
}

void QZAVRecorder::setDelegate(std::weak_ptr<AVRecorderDelegate> delegate)
{
    *m_delegate.lock() = std::move(delegate);
}

std::shared_ptr<AVRecorderDelegate> QZAVRecorder::delegate() const
{
    // The outer lock guards the weak pointer and ends with this statement; the inner one yields an
    // owning pointer. Reports therefore run outside the guard, with the receiver kept alive until
    // they return.
    return m_delegate.lock()->lock();
}

QUrl QZAVRecorder::outputFileURL() const
{
    return *mOuputFileURL.lock();
}

void QZAVRecorder::setOutputFileURL(const QUrl &url)
{
    *mOuputFileURL.lock() = url;
}

void QZAVRecorder::setPaused(bool paused)
{
    bIsPaused = paused;
}

void QZAVRecorder::captureOutput_didStartRecordingToOutputFileAtURL_fromConnections(
    const QUrl &outputFileURL)
{
    if (auto receiver = delegate())
        receiver->capture_DidStartRecordingToOutputAtURL(this, outputFileURL);
}

void QZAVRecorder::captureOutput_didFinishRecordingToOutputFileAtURL_fromConnections_error(
    const QUrl &outputFileURL, const PlatformError &error)
{
    if (auto receiver = delegate())
        receiver->capture_DidFinishRecordingToOutputAtURL_error(this, outputFileURL, error);
}
