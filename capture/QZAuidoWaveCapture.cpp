/*
 * Records one sound stream and carries its blocks from the stream's thread to the delegate.
 * Opening a device gives it a new connection number, which a block must match when it arrives and
 * again on the serial capture queue, so blocks left over from a closed stream are dropped. Queued
 * tasks hold the shared state instead of the capture itself, so the destructor can clear the owner
 * pointer while tasks still wait. Opening and closing happen under the session lock, while the
 * buffer path does without it and reads atomics.
 */
#include "capture/QZAuidoWaveCapture.h"

#include "capture/QZAudioFloatBuffer.h"
#include "platform/PulseAudioCapture.h"
#include "platform/SystemLog.h"

#include <cmath>
#include <limits>

QZAuidoWaveCapture::QZAuidoWaveCapture()
    : m_shared(std::make_shared<Shared>())
    , m_captureQueue(kCaptureQueueLabel)
{
    *m_shared->owner.lock() = this;
    initCaptureSession();
}

QZAuidoWaveCapture::~QZAuidoWaveCapture()
{
    {
        auto session = m_session.lock();
        session->running = false;
        closeLocked(*session);
    }
    // Tasks still queued find no owner and hand nothing on.
    *m_shared->owner.lock() = nullptr;
}

void QZAuidoWaveCapture::initCaptureSession()
{
    auto session = m_session.lock();
    closeLocked(*session);
    session->running = false;
    session->inputs.clear();
}

void QZAuidoWaveCapture::setCaptureAudioDevices(const QList<AudioCaptureDevice> &devices)
{
    auto session = m_session.lock();
    session->inputs = devices;
    // While running, the new list takes effect at once; otherwise it is stored and waits for
    // startRuning.
    if (session->running)
        openLocked(*session);
    else
        closeLocked(*session);
}

QList<AudioCaptureDevice> QZAuidoWaveCapture::captureAudioDevices() const
{
    return m_session.lock()->inputs;
}

void QZAuidoWaveCapture::startRuning()
{
    auto session = m_session.lock();
    // The flag records the wish to run and is set even if no device opens, so a later
    // setCaptureAudioDevices tries again.
    session->running = true;
    // A stream that ended by itself (its device went away) is opened again.
    if (!session->stream || !session->stream->isRunning())
        openLocked(*session);
}

void QZAuidoWaveCapture::stopRuning()
{
    auto session = m_session.lock();
    session->running = false;
    closeLocked(*session);
}

bool QZAuidoWaveCapture::isRunning() const
{
    // Answers with the wish, not the stream's state: it stays true when no device opened or the
    // stream ended by itself.
    return m_session.lock()->running;
}

quint64 QZAuidoWaveCapture::audioConnection() const
{
    return m_shared->audioConnection.load();
}

void QZAuidoWaveCapture::openLocked(Session &session)
{
    closeLocked(session);
    m_shared->backlogReported = false;
    for (const AudioCaptureDevice &device : session.inputs) {
        // A failed attempt uses up its number too: if the first device fails and the second opens,
        // they get 1 and 2, and 2 is remembered. Counting up before use keeps 0 free for "no
        // stream".
        const quint64 connection = ++m_lastConnection;
        auto stream = std::make_unique<PulseAudioCapture>(device.uniqueID);
        stream->setBufferCallback([this, connection](const PulseAudioBuffer &buffer) {
            captureOutput_didOutputSampleBuffer_fromConnection(buffer, connection);
        });
        stream->setErrorCallback([name = device.uniqueID](const QString &message) {
            // The displays simply receive nothing more; the next start opens the devices again.
            SystemLog::write(
                QStringLiteral("[QZAuidoWaveCapture::captureOutput] the wave capture of \"%1\" "
                               "ended: %2")
                    .arg(name, message));
        });
        // Remembered before the first buffer can arrive.
        m_shared->audioConnection = connection;
        if (stream->start()) {
            session.stream = std::move(stream);
            return;
        }
        m_shared->audioConnection = 0;
        SystemLog::write(QStringLiteral("[QZAuidoWaveCapture::setCaptureAudioDevices] left out "
                                        "\"%1\": %2")
                             .arg(device.uniqueID, stream->errorText()));
    }
}

void QZAuidoWaveCapture::closeLocked(Session &session)
{
    // Zeroed before the stop, so blocks that arrive while the stream winds down already fail the
    // connection check.
    m_shared->audioConnection = 0;
    if (session.stream) {
        session.stream->stop();
        session.stream.reset();
    }
}

void QZAuidoWaveCapture::captureOutput_didOutputSampleBuffer_fromConnection(
    const PulseAudioBuffer &sampleBuffer, quint64 connection)
{
    // Checked here as well, so that a buffer of another connection costs no copy.
    if (connection == 0 || connection != m_shared->audioConnection.load())
        return;
    // Multiplied in 64 bits because the size is handed on as a qint32: 960 frames of 2 channels
    // give 960 x 2 x 4 = 7680 bytes, and a product too large for qint32 is refused below.
    const qint64 bytes
        = qint64(sampleBuffer.frameCount) * sampleBuffer.channels * qint64(sizeof(float));
    if (!sampleBuffer.samples || bytes <= 0 || bytes > std::numeric_limits<qint32>::max())
        return;
    if (m_shared->pendingBuffers.load() >= kMaxPendingBuffers) {
        // The exchange lets one refused block write the line; openLocked clears the flag, so a
        // newly opened stream can report again.
        if (!m_shared->backlogReported.exchange(true))
            SystemLog::write(QStringLiteral("[QZAuidoWaveCapture::captureOutput] the receiver "
                                            "fell behind; sound blocks were left out"));
        return;
    }
    auto copy = std::make_shared<QZAudioFloatBuffer>(sampleBuffer.samples, qint32(bytes),
        QZAudioStreamDescription::float32Interleaved(sampleBuffer.rate, sampleBuffer.channels));
    // Counted before the task is queued; otherwise the task could run first and take the count
    // below zero.
    ++m_shared->pendingBuffers;
    m_captureQueue.async([shared = m_shared, copy, connection] {
        --shared->pendingBuffers;
        handleOnQueue(shared, copy, connection);
    });
}

void QZAuidoWaveCapture::handleOnQueue(const std::shared_ptr<Shared> &shared,
    const std::shared_ptr<QZAudioFloatBuffer> &copy, quint64 connection)
{
    const float *samples = copy->floatData();
    if (connection != shared->audioConnection.load() || !samples) {
        copy->clear();
        return;
    }
    const float first = samples[0];
    // NaN compares false with everything and would slip through the less-than test, hence the
    // finiteness check. A block starting at 0.001 is dropped and one starting at 0.01 passes,
    // whatever follows.
    if (!std::isfinite(first) || double(first) < kMinimumFirstSample) {
        copy->clear();
        return;
    }
    QZAuidoWaveCapture *owner = *shared->owner.lock();
    // The strong reference keeps the receiver alive during the call, and both locks are released
    // by then, so the receiver may call setDelegate.
    const std::shared_ptr<QZAudioWaveCaptureDelegate> receiver = shared->delegate.lock()->lock();
    if (owner && receiver)
        receiver->QZAudioWaveCapture_didUpdateAudioWave(owner, copy);
}

void QZAuidoWaveCapture::setDelegate(std::weak_ptr<QZAudioWaveCaptureDelegate> delegate)
{
    *m_shared->delegate.lock() = std::move(delegate);
}

std::shared_ptr<QZAudioWaveCaptureDelegate> QZAuidoWaveCapture::delegate() const
{
    return m_shared->delegate.lock()->lock();
}
