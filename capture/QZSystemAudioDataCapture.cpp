#include "capture/QZSystemAudioDataCapture.h"

#include "platform/LoopbackTcpListener.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"

#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <map>

#include <pthread.h>

namespace {

// One frame of the stream: two 32-bit float samples.
constexpr qint64 kBytesPerFrame = 8;

// After a failed accept (out of descriptors, say) the listener is readable again at once; this
// pause keeps the loop from spinning while leaving a driver to wait no more than a blink.
constexpr int kAcceptRetryMs = 100;

// A send thread this far behind its deadlines (the machine was suspended, or the delegate
// stalled) starts again from now instead of bursting through every missed tick; the buffer
// times skip the missed ticks too, so the sound stays on the clock. A few ticks late is normal
// scheduling noise and is caught up.
constexpr auto kMaxTickLag = std::chrono::milliseconds(200);

// Pacing steps: (fewest queued chunks, pause in µs), highest first. Below 11 chunks the
// receiver reads freely; as chunks pile up, longer pauses than the 2.9 ms tick slow the reading
// below the mixing rate, and the connection's flow control slows the driver.
struct PacingStep
{
    quint64 fromChunks;
    double pauseUs;
};
constexpr PacingStep kPacing[] = { { 101, 3500.0 }, { 51, 3000.0 }, { 11, 2200.0 } };

const QString kTextSocketFailed = QStringLiteral("创建系统声音Socket失败");
const QString kTextBindFailed = QStringLiteral("socket绑定失败,Port : %1");
const QString kTextBound = QStringLiteral("socket绑定成功,Port : %1");
const QString kTextNotConnected = QStringLiteral("客户端Socket未连接");
const QString kTextConnected = QStringLiteral("发现socket连接 : %1");
const QString kTextAudioIdZero = QStringLiteral("获取的AudioId 为0");
const QString kTextSizeZero = QStringLiteral("获取的AudioDataSize 为0");
const QString kTextSizeOdd = QStringLiteral("获取的AudioDataSize异常,%1 ，Audio id :%2");
const QString kTextReadFailed = QStringLiteral("读取失败");

} // namespace

QZAudioStreamDescription QZAudioStreamDescription::driverStream()
{
    QZAudioStreamDescription description;
    description.sampleRate = 44100;
    description.formatID = 0x6c70636d; // 'lpcm'
    description.formatFlags = 1; // float
    description.bytesPerPacket = 8;
    description.framesPerPacket = 1;
    description.bytesPerFrame = 8;
    description.channelsPerFrame = 2;
    description.bitsPerChannel = 32;
    description.reserved = 0;
    return description;
}

// ---- QZAudioDataQueue

QZAudioStreamDescription QZAudioDataQueue::asbd()
{
    return QZAudioStreamDescription::driverStream();
}

void QZAudioDataQueue::addAudioData_withLength(const char *bytes, qint32 length)
{
    if (!bytes || length <= 0)
        return;
    auto chunks = m_chunks.lock();
    qint64 left = length;
    if (chunks->curDataLen > 0 && chunks->curDataLen < quint64(kChunkBytes)
        && !chunks->list.empty()) {
        QByteArray &last = *chunks->list.back();
        const qint64 taken = std::min<qint64>(left, kChunkBytes - last.size());
        last.append(bytes, taken);
        bytes += taken;
        left -= taken;
    }
    while (left > 0) {
        const qint64 taken = std::min<qint64>(left, kChunkBytes);
        chunks->list.push_back(std::make_shared<QByteArray>(bytes, taken));
        bytes += taken;
        left -= taken;
    }
    const qint64 lastSize = chunks->list.empty() ? 0 : chunks->list.back()->size();
    chunks->curDataLen = lastSize < kChunkBytes ? quint64(lastSize) : 0;
}

quint64 QZAudioDataQueue::numberOfDataBuffer() const
{
    return m_chunks.lock()->list.size();
}

QZAudioDataQueue::Chunk QZAudioDataQueue::nextAudioData() const
{
    auto chunks = m_chunks.lock();
    if (chunks->list.empty() || chunks->list.front()->size() < kChunkBytes)
        return nullptr;
    // a complete chunk is never appended to again, so it may be read outside the lock
    return chunks->list.front();
}

void QZAudioDataQueue::deleteData(const Chunk &chunk)
{
    if (!chunk)
        return;
    auto chunks = m_chunks.lock();
    const auto found = std::find(chunks->list.begin(), chunks->list.end(), chunk);
    if (found == chunks->list.end())
        return;
    chunks->list.erase(found);
    if (chunks->list.empty())
        chunks->curDataLen = 0;
}

void QZAudioDataQueue::clearQueue()
{
    auto chunks = m_chunks.lock();
    if (chunks->list.empty())
        return;
    SystemLog::write(QStringLiteral("剩下的音频数据个数:%1").arg(chunks->list.size()));
    chunks->list.clear();
    chunks->curDataLen = 0;
}

std::optional<QByteArray> QZAudioDataQueue::nullableNextAudioData()
{
    auto chunks = m_chunks.lock();
    if (chunks->list.empty())
        return std::nullopt;
    QByteArray first = *chunks->list.front();
    chunks->list.pop_front();
    if (chunks->list.empty())
        chunks->curDataLen = 0;
    return first;
}

// ---- mixing rule

float MixAudioSample(float a, float b)
{
    const float sum = a + b;
    const float mixed = float(double(sum) * 0.8);
    if (mixed > 1.0f)
        return 1.0f;
    if (mixed <= -1.0f)
        return -1.0f;
    return mixed;
}

void MixAudioBuffer(float *a, const float *b, qint32 count)
{
    for (qint32 i = 0; i < count; ++i)
        a[i] = MixAudioSample(a[i], b[i]);
}

// ---- QZSystemAudioDataCapture

// One accepted driver connection and the thread that reads it.
struct QZSystemAudioDataCapture::Connection
{
    std::unique_ptr<LoopbackTcpConnection> socket;
    std::thread thread;
    std::atomic<bool> done { false };
    // Per audio id, the bytes of a frame not yet complete: only whole frames reach a queue, so
    // a driver that drops mid-frame leaves no torn sample behind to shift the rest of its sound.
    std::map<qint32, QByteArray> partialFrames;
    char buf[kChunkBytes] {};
};

QZSystemAudioDataCapture::QZSystemAudioDataCapture()
    : QZSystemAudioDataCapture(Options {})
{ }

QZSystemAudioDataCapture::QZSystemAudioDataCapture(Options options)
    : m_options(std::move(options))
{
    setup();
    initAudioDriverSocket();
    prepareToCapture();
}

QZSystemAudioDataCapture::~QZSystemAudioDataCapture()
{
    m_isCapturing = false;
    stopSendTimer();
    if (m_sendThread.joinable())
        m_sendThread.join();
    closeCapture();
}

void QZSystemAudioDataCapture::setup()
{
    m_receiveDataTimeInterval = 2200.0;
    m_isCapturing = false;
    {
        std::lock_guard<std::mutex> lock(m_audioDataLock);
        mAudioDataQueueList.clear();
    }
    m_timing.lock()->description = QZAudioStreamDescription::driverStream();
}

void QZSystemAudioDataCapture::initAudioDriverSocket()
{
    m_listener = std::make_unique<LoopbackTcpListener>();
    int error = 0;
    if (!m_listener->create(&error)) {
        postLog(kTextSocketFailed);
        SystemLog::write(QStringLiteral("[QZSystemAudioDataCapture::initAudioDriverSocket] %1")
                             .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    bool bound = false;
    for (int i = 0; i < kPortCount && !bound; ++i) {
        const quint16 port = quint16(kFirstPort + i);
        bound = m_listener->bind(port, &error);
        postLog((bound ? kTextBound : kTextBindFailed).arg(port));
        if (bound)
            m_boundPort = port;
    }
    // a listener bound to no port listens on an ephemeral one that no driver knows; leave it
    if (bound && !m_listener->listen(kListenBacklog, &error))
        SystemLog::write(QStringLiteral("[QZSystemAudioDataCapture::initAudioDriverSocket] "
                                        "listen: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(error))));
}

void QZSystemAudioDataCapture::prepareToCapture()
{
    m_acceptThread = std::thread([this] { waitClientConnect(); });
}

quint16 QZSystemAudioDataCapture::listeningPort() const
{
    return m_boundPort;
}

void QZSystemAudioDataCapture::waitClientConnect()
{
    pthread_setname_np(pthread_self(), "systemAudioAcc");
    for (;;) {
        int error = 0;
        std::unique_ptr<LoopbackTcpConnection> socket = m_listener->accept(&error);
        if (!socket) {
            if (m_listener->isClosed())
                return;
            SystemLog::write(QStringLiteral("[QZSystemAudioDataCapture::waitClientConnect] %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(error))));
            if (m_listener->waitForClose(kAcceptRetryMs))
                return;
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->socket = std::move(socket);
        const int descriptor = connection->socket->descriptor();
        std::vector<std::shared_ptr<Connection>> finished;
        {
            auto connections = m_connections.lock();
            // connections that ended are joined here, so the list stays short
            const auto ended = std::stable_partition(connections->begin(), connections->end(),
                [](const std::shared_ptr<Connection> &c) { return !c->done; });
            finished.assign(ended, connections->end());
            connections->erase(ended, connections->end());
            m_clientId = descriptor;
            connection->thread = std::thread([this, connection] {
                socketReceiveDataThread(connection);
                connection->done = true;
            });
            connections->push_back(connection);
        }
        for (const auto &old : finished)
            old->thread.join();
        postLog(kTextConnected.arg(descriptor));
    }
}

void QZSystemAudioDataCapture::socketReceiveDataThread(
    const std::shared_ptr<Connection> &connection)
{
    pthread_setname_np(pthread_self(), "systemAudioRecv");
    while (!connection->socket->isClosed()) {
        bool goOn = false;
        try {
            goOn = receiveMessage(*connection);
        } catch (const std::exception &error) {
            // the place in the stream is lost with the message: framing cannot be trusted
            postLog(QString::fromLocal8Bit(error.what()));
        }
        if (!goOn)
            break;
    }
    endConnection(*connection);
}

bool QZSystemAudioDataCapture::receiveMessage(Connection &connection)
{
    LoopbackTcpConnection &socket = *connection.socket;
    using Read = LoopbackTcpConnection::ReadResult;
    qint32 audioId = 0;
    qint32 length = 0;
    // a read error leaves the stream at an unknown place, so the connection ends; a driver that
    // closes before a whole field arrived reads as a 0 field
    Read read = socket.readExactly(&audioId, sizeof audioId);
    if (read == Read::Failed) {
        if (!socket.isClosed())
            postLog(kTextReadFailed);
        return false;
    }
    if (read == Read::PeerClosed)
        audioId = 0;
    if (audioId == 0) {
        postLog(kTextAudioIdZero);
        return false;
    }
    read = socket.readExactly(&length, sizeof length);
    if (read == Read::Failed) {
        if (!socket.isClosed())
            postLog(kTextReadFailed);
        return false;
    }
    if (read == Read::PeerClosed)
        length = 0;
    if (length <= 0) {
        postLog(kTextSizeZero);
        return false;
    }
    if (length < kChunkBytes || length > kMaxMessageBytes) {
        postLog(kTextSizeOdd.arg(length).arg(audioId));
        if (length > kMaxMessageBytes)
            return false;
    }
    qint64 remaining = length;
    while (remaining > 0) {
        const qint64 count
            = socket.readSome(connection.buf, std::min<qint64>(remaining, kChunkBytes));
        if (count < 0) {
            if (!socket.isClosed())
                postLog(kTextReadFailed);
            return false;
        }
        if (count == 0)
            return false; // the driver went away mid-message
        queuePiece(connection, audioId, connection.buf, count);
        remaining -= count;
        std::memset(connection.buf, 0, sizeof connection.buf);
        pauseAfterPiece();
    }
    return true;
}

void QZSystemAudioDataCapture::queuePiece(
    Connection &connection, qint32 audioId, const char *bytes, qint64 length)
{
    if (!m_isCapturing) {
        connection.partialFrames.erase(audioId);
        return; // read and discarded
    }
    QByteArray &pending = connection.partialFrames[audioId];
    pending.append(bytes, length);
    const qint64 whole = pending.size() - pending.size() % kBytesPerFrame;
    if (whole == 0)
        return;
    std::shared_ptr<QZAudioDataQueue> queue;
    {
        std::lock_guard<std::mutex> lock(m_audioDataLock);
        // checked again under the lock, so no queue outlives a stop that cleared the list
        if (!m_isCapturing)
            return;
        for (const auto &candidate : mAudioDataQueueList)
            if (candidate->audioId() == audioId) {
                queue = candidate;
                break;
            }
        if (!queue) {
            queue = std::make_shared<QZAudioDataQueue>();
            queue->setAudioId(audioId);
            mAudioDataQueueList.push_back(queue);
        }
    }
    queue->addAudioData_withLength(pending.constData(), qint32(whole));
    pending.remove(0, whole);
}

void QZSystemAudioDataCapture::endConnection(Connection &connection)
{
    // a newer connection may be the current one already; cleared first, so that a driver that
    // sees the end finds no connection current
    qint32 descriptor = connection.socket->descriptor();
    m_clientId.compare_exchange_strong(descriptor, 0);
    connection.socket->close();
}

void QZSystemAudioDataCapture::pauseAfterPiece()
{
    const auto pauseUs = qint64(m_receiveDataTimeInterval.load());
    if (m_options.receivePause) {
        m_options.receivePause(pauseUs);
        return;
    }
    if (pauseUs > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
}

std::shared_ptr<QZAudioDataQueue> QZSystemAudioDataCapture::findAudioDataQueueWithAudioId(
    qint32 audioId)
{
    std::lock_guard<std::mutex> lock(m_audioDataLock);
    for (const auto &queue : mAudioDataQueueList)
        if (queue->audioId() == audioId)
            return queue;
    return nullptr;
}

void QZSystemAudioDataCapture::startCapture()
{
    if (m_clientId == 0)
        postLog(kTextNotConnected);
    m_timing.lock()->framesSinceStart = 0;
    m_isCapturing = true;
    setSendDataGCDTimer();
}

void QZSystemAudioDataCapture::setSendDataGCDTimer()
{
    if (!m_options.mixingTimer)
        return;
    stopSendTimer();
    if (m_sendThread.joinable())
        m_sendThread.join();
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        m_timerStop = false;
    }
    m_sendThread = std::thread([this] { sendLoop(); });
}

void QZSystemAudioDataCapture::stopSendTimer()
{
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        m_timerStop = true;
    }
    m_timerWake.notify_all();
    // from the delegate, on the send thread itself, the thread ends after this tick and is
    // joined by the next start or the destructor
    if (m_sendThread.joinable() && m_sendThread.get_id() != std::this_thread::get_id())
        m_sendThread.join();
}

void QZSystemAudioDataCapture::sendLoop()
{
    pthread_setname_np(pthread_self(), "systemAudioSend"); // the label, cut to 15 characters
    const auto interval = std::chrono::nanoseconds(kTickIntervalNs);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_timerMutex);
    while (!m_timerStop) {
        lock.unlock();
        sendAudioDataTimer();
        lock.lock();
        next += interval;
        const auto now = std::chrono::steady_clock::now();
        if (now - next > kMaxTickLag) {
            const qint64 missed = (now - next) / interval;
            next += missed * interval;
            m_timing.lock()->framesSinceStart += missed * kChunkFrames;
        }
        m_timerWake.wait_until(lock, next, [this] { return m_timerStop; });
    }
}

void QZSystemAudioDataCapture::stopCapture()
{
    m_isCapturing = false;
    stopSendTimer();
    std::lock_guard<std::mutex> lock(m_audioDataLock);
    for (const auto &queue : mAudioDataQueueList)
        queue->clearQueue();
    mAudioDataQueueList.clear();
}

void QZSystemAudioDataCapture::closeCapture()
{
    std::lock_guard<std::mutex> closing(m_closeMutex);
    m_boundPort = 0;
    if (m_listener)
        m_listener->close();
    if (m_acceptThread.joinable() && m_acceptThread.get_id() != std::this_thread::get_id())
        m_acceptThread.join();
    std::vector<std::shared_ptr<Connection>> connections;
    {
        auto held = m_connections.lock();
        connections.swap(*held);
    }
    for (const auto &connection : connections)
        connection->socket->close();
    for (const auto &connection : connections)
        if (connection->thread.joinable()
            && connection->thread.get_id() != std::this_thread::get_id())
            connection->thread.join();
    m_clientId = 0;
    // the port is released with the socket, now that no thread waits on it
    if (!m_acceptThread.joinable())
        m_listener.reset();
}

double QZSystemAudioDataCapture::receiveDataTimeIntervalForChunkCount(quint64 chunks)
{
    for (const PacingStep &step : kPacing)
        if (chunks >= step.fromChunks)
            return step.pauseUs;
    return 0;
}

void QZSystemAudioDataCapture::sendAudioDataTimer()
{
    quint64 most = 0;
    std::vector<float> mixed;
    qint32 length = 0;
    {
        std::lock_guard<std::mutex> lock(m_audioDataLock);
        std::vector<float> copy;
        for (const auto &queue : mAudioDataQueueList) {
            most = std::max(most, queue->numberOfDataBuffer());
            const QZAudioDataQueue::Chunk chunk = queue->nextAudioData();
            if (!chunk)
                continue; // an incomplete chunk waits for the next tick
            length = qint32(chunk->size());
            copy.resize(size_t(length) / sizeof(float));
            std::memcpy(copy.data(), chunk->constData(), copy.size() * sizeof(float));
            if (mixed.empty())
                mixed.swap(copy);
            else
                MixAudioBuffer(mixed.data(), copy.data(), length / qint32(sizeof(float)));
            queue->deleteData(chunk);
        }
    }
    m_receiveDataTimeInterval = receiveDataTimeIntervalForChunkCount(most);

    // the buffer takes the next time on the stream's own count, which then moves on
    const QZSampleBuffer buffer = mixed.empty() ? makeBuffer(nullptr, kChunkBytes, true)
                                                : makeBuffer(mixed.data(), length, true);
    // no lock is held while the delegate runs; ticks come from one thread, so they stay in order
    if (auto receiver = delegate())
        receiver->SysAudioDataCapture_didOutputSampleBuffer(this, buffer);
}

QZSampleBuffer QZSystemAudioDataCapture::makeBuffer(
    const void *samples, qint32 length, bool advance) const
{
    auto timing = m_timing.lock();
    const double rate
        = timing->description.sampleRate > 0 ? timing->description.sampleRate : 44100.0;
    auto audio = std::make_shared<QZAudioBuffer>();
    audio->sampleRate = int(rate);
    audio->channelCount = int(std::max<quint32>(timing->description.channelsPerFrame, 1));
    audio->samples.assign(size_t(std::max(length, 0)) / sizeof(float), 0.0f);
    if (samples)
        std::memcpy(audio->samples.data(), samples, audio->samples.size() * sizeof(float));
    audio->frameCount = int(audio->samples.size()) / audio->channelCount;
    const qint64 ptsUs
        = timing->startTimeUs.value_or(0) + qint64(double(timing->framesSinceStart) * 1e6 / rate);
    if (advance)
        timing->framesSinceStart += audio->frameCount;
    return QZSampleBuffer::audioBuffer(std::move(audio), ptsUs);
}

QZSampleBuffer QZSystemAudioDataCapture::createCMSampleBufferWithAudioBuffer_bufferLength(
    const void *samples, qint32 length) const
{
    return makeBuffer(samples, length, false);
}

QZSampleBuffer QZSystemAudioDataCapture::emptyAudioBuffer() const
{
    return makeBuffer(nullptr, kChunkBytes, false);
}

void QZSystemAudioDataCapture::setDelegate(std::weak_ptr<QZSystemAudioDataCaptureDelegate> delegate)
{
    *m_delegate.lock() = std::move(delegate);
}

std::shared_ptr<QZSystemAudioDataCaptureDelegate> QZSystemAudioDataCapture::delegate() const
{
    return m_delegate.lock()->lock();
}

QZAudioStreamDescription QZSystemAudioDataCapture::audioASBD() const
{
    return m_timing.lock()->description;
}

void QZSystemAudioDataCapture::setAudioASBD(const QZAudioStreamDescription &description)
{
    m_timing.lock()->description = description;
}

std::optional<qint64> QZSystemAudioDataCapture::startTime() const
{
    return m_timing.lock()->startTimeUs;
}

void QZSystemAudioDataCapture::setStartTime(std::optional<qint64> startTimeUs)
{
    auto timing = m_timing.lock();
    timing->startTimeUs = startTimeUs;
    timing->framesSinceStart = 0;
}

void QZSystemAudioDataCapture::postLog(const QString &text) const
{
    auto *self = const_cast<QZSystemAudioDataCapture *>(this);
    NotificationCenter::defaultCenter().post(kLogNotificationName,
        QVariant::fromValue(static_cast<void *>(self)), QVariantMap { { kLogKey, text } }, this);
}
