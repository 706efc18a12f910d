#include "capture/QZAudioLevelCapture.h"

#include "platform/PulseAudioCapture.h"
#include "platform/SystemLog.h"

#include <cmath>
#include <cstring>

namespace {

// The level of a mean square: its power in decibels against full scale (1.0), which is the
// RMS in dBFS, read as 100 minus its distance from full scale. Summed in double, so that a
// signal of exactly -20 dBFS reads 80 and not 79.99999.
float levelOfMeanSquare(double meanSquare)
{
    if (!(meanSquare > 0.0))
        return 0.0f; // silence, and data that is no number
    const double decibels = 10.0 * std::log10(meanSquare / 1.0);
    if (!std::isfinite(decibels))
        return 0.0f;
    return float(std::max(0.0, 100.0 - std::abs(decibels)));
}

} // namespace

QZAudioLevelCapture::QZAudioLevelCapture()
    : m_shared(std::make_shared<Shared>())
    , m_captureOutputQueue(kOutputQueueLabel)
{ }

QZAudioLevelCapture::~QZAudioLevelCapture()
{
    auto session = m_session.lock();
    ++m_shared->run;
    session->input.reset();
    session->exists = false;
}

bool QZAudioLevelCapture::startAudioLevelWithDevice_withBlock(
    const std::optional<AudioCaptureDevice> &device, LevelBlock block)
{
    auto session = m_session.lock();
    *m_shared->captureDevice.lock() = device;
    *m_shared->captureBlock.lock() = std::move(block);
    initCaptureSessionLocked(*session);
    // Before the stream runs, so that its very first buffer yields a level.
    m_updateLevelIntervalCount = kUpdateLevelInterval;
    if (!addInputLocked(*session, device, "startAudioLevelWithDevice_withBlock")) {
        // No session. The block is kept, so that a later device choice can still measure.
        session->exists = false;
        return false;
    }
    return true;
}

void QZAudioLevelCapture::updateDevice(const std::optional<AudioCaptureDevice> &device)
{
    auto session = m_session.lock();
    if (!session->exists) {
        // A meter whose start found nothing to measure gets its session now.
        if (!*m_shared->captureBlock.lock())
            return;
        initCaptureSessionLocked(*session);
    }
    ++m_shared->run;
    session->input.reset();
    if (addInputLocked(*session, device, "updateDevice"))
        *m_shared->captureDevice.lock() = device;
}

void QZAudioLevelCapture::stop()
{
    auto session = m_session.lock();
    ++m_shared->run;
    if (session->input)
        session->input->stop();
}

bool QZAudioLevelCapture::initCaptureSession()
{
    auto session = m_session.lock();
    initCaptureSessionLocked(*session);
    return true;
}

void QZAudioLevelCapture::initCaptureSessionLocked(Session &session)
{
    ++m_shared->run;
    session.input.reset();
    session.exists = true;
}

bool QZAudioLevelCapture::addInputLocked(
    Session &session, const std::optional<AudioCaptureDevice> &device, const char *where)
{
    const QString prefix = QStringLiteral("[QZAudioLevelCapture::%1] ").arg(QLatin1String(where));
    if (!device) {
        SystemLog::write(prefix + QStringLiteral("no device to measure"));
        return false;
    }
    const quint64 run = ++m_shared->run;
    auto input = std::make_unique<PulseAudioCapture>(device->uniqueID);
    input->setBufferCallback([this, device = *device, run](const PulseAudioBuffer &buffer) {
        handleBuffer(buffer, device, run);
    });
    input->setErrorCallback(
        [this](const QString &message) { notificationCaptureSessionError(message); });
    if (!input->start()) {
        SystemLog::write(prefix
            + QStringLiteral("cannot measure \"%1\": %2")
                  .arg(device->uniqueID, input->errorText()));
        return false;
    }
    session.input = std::move(input);
    return true;
}

bool QZAudioLevelCapture::isRunning() const
{
    auto session = m_session.lock();
    return session->input && session->input->isRunning();
}

std::optional<AudioCaptureDevice> QZAudioLevelCapture::captureDevice() const
{
    return *m_shared->captureDevice.lock();
}

float QZAudioLevelCapture::getVolumeFromAudioData(const QByteArray &data)
{
    const qsizetype count = data.size() / qsizetype(sizeof(float));
    if (count <= 0)
        return 0.0f;
    double sumOfSquares = 0;
    for (qsizetype i = 0; i < count; ++i) {
        float sample;
        // The bytes need not be aligned for a float.
        std::memcpy(&sample, data.constData() + i * qsizetype(sizeof(float)), sizeof sample);
        sumOfSquares += double(sample) * double(sample);
    }
    return levelOfMeanSquare(sumOfSquares / double(count));
}

float QZAudioLevelCapture::getVolumeFromAudioSampleBuffer(const PulseAudioBuffer &sampleBuffer)
{
    const qint64 count = qint64(sampleBuffer.frameCount) * sampleBuffer.channels;
    if (!sampleBuffer.samples || count <= 0)
        return 0.0f;
    double sumOfSquares = 0;
    for (qint64 i = 0; i < count; ++i)
        sumOfSquares += double(sampleBuffer.samples[i]) * double(sampleBuffer.samples[i]);
    return levelOfMeanSquare(sumOfSquares / double(count));
}

void QZAudioLevelCapture::captureOutput_didOutputSampleBuffer_fromConnection(
    const PulseAudioBuffer &sampleBuffer)
{
    const std::optional<AudioCaptureDevice> device = *m_shared->captureDevice.lock();
    if (device)
        handleBuffer(sampleBuffer, *device, m_shared->run.load());
}

void QZAudioLevelCapture::handleBuffer(
    const PulseAudioBuffer &sampleBuffer, const AudioCaptureDevice &device, quint64 run)
{
    // Counted here, on the stream's thread, because the samples live only during its
    // callback: five buffers in six cost a counter step and no copy, and the sixth is measured
    // in place. Only the level travels through the queue.
    const quint64 count = m_updateLevelIntervalCount.load();
    if (count < kUpdateLevelInterval) {
        m_updateLevelIntervalCount.store(count + 1);
        return;
    }
    m_updateLevelIntervalCount.store(0);
    const float level = getVolumeFromAudioSampleBuffer(sampleBuffer);
    m_captureOutputQueue.async([shared = m_shared, level, device, run] {
        if (run != shared->run.load())
            return;
        const LevelBlock block = *shared->captureBlock.lock();
        if (block)
            block(level, device);
    });
}

void QZAudioLevelCapture::notificationCaptureSessionError(const QString &message)
{
    SystemLog::write(
        QStringLiteral("[QZAudioLevelCapture::notificationCaptureSessionError] the level meter "
                       "stopped: ")
        + message);
}
