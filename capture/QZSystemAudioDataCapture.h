#pragma once

#include "capture/QZSampleBuffer.h"
#include "platform/Guarded.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class LoopbackTcpConnection;
class LoopbackTcpListener;
class QZSystemAudioDataCapture;

// The sample format of the driver's stream, of every chunk and of every delivered buffer.
struct QZAudioStreamDescription
{
    double sampleRate = 0;
    quint32 formatID = 0; // 'lpcm'
    quint32 formatFlags = 0; // 1: float, not marked packed
    quint32 bytesPerPacket = 0;
    quint32 framesPerPacket = 0;
    quint32 bytesPerFrame = 0;
    quint32 channelsPerFrame = 0;
    quint32 bitsPerChannel = 0;
    quint32 reserved = 0;
    bool operator==(const QZAudioStreamDescription &) const = default;

    // 44100 Hz, 32-bit float, 2 channels interleaved, 8 bytes a frame.
    static QZAudioStreamDescription driverStream();
};

// The chunks of one source, oldest first: each 1024 bytes when complete, the last one possibly
// shorter while its bytes are still arriving. Thread-safe: one lock guards the list. Kept in
// the receiver's header: it is the receiver's own part, and nothing else uses it.
class QZAudioDataQueue
{
public:
    static constexpr int kChunkBytes = 1024;
    using Chunk = std::shared_ptr<const QByteArray>;

    static QZAudioStreamDescription asbd();

    QZAudioDataQueue() = default;
    QZAudioDataQueue(const QZAudioDataQueue &) = delete;
    QZAudioDataQueue &operator=(const QZAudioDataQueue &) = delete;

    // Appends the bytes, completing the last chunk first; order is kept across calls.
    void addAudioData_withLength(const char *bytes, qint32 length);
    // Chunks in the list, complete or not.
    quint64 numberOfDataBuffer() const;
    // The first chunk when it is complete; it stays in the list until deleteData.
    Chunk nextAudioData() const;
    void deleteData(const Chunk &chunk);
    // Drops every chunk (the count left goes to the system log).
    void clearQueue();
    // Takes out the first chunk whatever its length; none while the list is empty.
    std::optional<QByteArray> nullableNextAudioData();

    qint32 audioId() const { return m_audioId; }
    void setAudioId(qint32 audioId) { m_audioId = audioId; }

private:
    struct Chunks
    {
        std::list<std::shared_ptr<QByteArray>> list;
        quint64 curDataLen = 0; // bytes in the last chunk while it is incomplete, else 0
    };
    mutable Guarded<Chunks> m_chunks;
    std::atomic<qint32> m_audioId { 0 };
};

// Receives the mixed system sound.
class QZSystemAudioDataCaptureDelegate
{
public:
    virtual ~QZSystemAudioDataCaptureDelegate() = default;
    // One buffer of 128 frames on every mixing tick, on the capture's send thread; the next
    // tick is due 2.9 ms later, so this must return quickly.
    virtual void SysAudioDataCapture_didOutputSampleBuffer(
        QZSystemAudioDataCapture *capture, const QZSampleBuffer &buffer)
        = 0;
};

// r = (a + b) * 0.8, summed in single and multiplied in double precision, held to [-1, 1]
// (-1 included as its lower end); a result that is not a number stays.
float MixAudioSample(float a, float b);
// a[i] = MixAudioSample(a[i], b[i]) for i below count.
void MixAudioBuffer(float *a, const float *b, qint32 count);

// System sound from the audio driver of the virtual sound device: a stream over a TCP
// connection on 127.0.0.1, port 20000 (or 20001, 20002 when taken), of messages
//   audio id (int32, host order; 0 is invalid), length (int32, 1..32768), payload (float PCM)
// kept as one chunk queue per id and mixed, one chunk of each, every 2,902,500 ns (one chunk's
// playing time) into a buffer for the delegate. The receiver never writes to the connection.
//
// Threads: the caller's (construction, start, stop, close, properties; all thread-safe), an
// accept thread for the capture's life, a receive thread per connection, and the send thread
// "quque.systemAudioDataCapture.dataSendQueue" that runs the ticks and calls the delegate.
// Reports go to the default notification centre as "notification.log.didReceive" with the
// capture as object and {"Log": text}.
class QZSystemAudioDataCapture
{
public:
    static constexpr quint16 kFirstPort = 20000;
    static constexpr int kPortCount = 3; // 20000, 20001, 20002
    static constexpr int kListenBacklog = 5;
    static constexpr int kChunkBytes = QZAudioDataQueue::kChunkBytes;
    // The driver never sends more in one message; more is a broken peer.
    static constexpr qint32 kMaxMessageBytes = 32768;
    // 128 frames at 44100 Hz: the playing time of one chunk.
    static constexpr qint64 kTickIntervalNs = 2902500;
    static constexpr qint32 kChunkFrames = kChunkBytes / 8;
    inline static const QString kSendQueueLabel
        = QStringLiteral("quque.systemAudioDataCapture.dataSendQueue");
    inline static const QString kLogNotificationName
        = QStringLiteral("notification.log.didReceive");
    inline static const QString kLogKey = QStringLiteral("Log");

    struct Options
    {
        // false: no send thread; ticks come only from sendAudioDataTimer() (tests).
        bool mixingTimer = true;
        // The receive thread's pause after each payload piece; nullptr sleeps. Tests count.
        std::function<void(qint64 pauseUs)> receivePause;
    };

    // init: binds the listener and starts waiting for the driver at once.
    QZSystemAudioDataCapture();
    explicit QZSystemAudioDataCapture(Options options);
    // Closes everything and joins its threads; never waits on a peer.
    ~QZSystemAudioDataCapture();
    QZSystemAudioDataCapture(const QZSystemAudioDataCapture &) = delete;
    QZSystemAudioDataCapture &operator=(const QZSystemAudioDataCapture &) = delete;

    // Begins queueing what arrives and starts the ticks, the first at once. Once per run.
    void startCapture();
    // Ends queueing, stops the ticks (none is delivered after this returns, unless called from
    // the delegate itself), and drops every queue.
    void stopCapture();
    // Closes the listener and every connection and ends their threads; no driver can connect
    // again and the port is free for another receiver.
    void closeCapture();

    // One mixing tick: a chunk of every source mixed, or silence, handed to the delegate; the
    // receive pause set from the longest queue. The send thread calls it; tests may instead.
    void sendAudioDataTimer();

    // The pause after each payload piece for the longest queue's chunk count: none up to 10,
    // then 2200, 3000 (from 51) and 3500 µs (from 101).
    static double receiveDataTimeIntervalForChunkCount(quint64 chunks);

    std::shared_ptr<QZAudioDataQueue> findAudioDataQueueWithAudioId(qint32 audioId);
    // A buffer holding a copy of `length` bytes of samples, stamped with the next time.
    QZSampleBuffer createCMSampleBufferWithAudioBuffer_bufferLength(
        const void *samples, qint32 length) const;
    QZSampleBuffer emptyAudioBuffer() const; // 1024 zero bytes

    void setDelegate(std::weak_ptr<QZSystemAudioDataCaptureDelegate> delegate);
    std::shared_ptr<QZSystemAudioDataCaptureDelegate> delegate() const;
    QZAudioStreamDescription audioASBD() const;
    void setAudioASBD(const QZAudioStreamDescription &description);
    // Microseconds the buffer times count from; none is "not valid" (they count from 0). A new
    // start time also restarts the count, so the next buffer carries it exactly.
    std::optional<qint64> startTime() const;
    void setStartTime(std::optional<qint64> startTimeUs);
    bool isCapturing() const { return m_isCapturing; }
    void setIsCapturing(bool capturing) { m_isCapturing = capturing; }

    double receiveDataTimeInterval() const { return m_receiveDataTimeInterval; }
    // The bound port; 0 when none could be bound.
    quint16 listeningPort() const;
    // The descriptor of the driver's current connection; 0 when none.
    qint32 clientId() const { return m_clientId; }

private:
    struct Connection;
    struct Timing
    {
        std::optional<qint64> startTimeUs;
        qint64 framesSinceStart = 0;
        QZAudioStreamDescription description = QZAudioStreamDescription::driverStream();
    };

    void setup();
    void initAudioDriverSocket();
    void prepareToCapture();
    void waitClientConnect();
    void socketReceiveDataThread(const std::shared_ptr<Connection> &connection);
    // One message of the connection; false ends the connection.
    bool receiveMessage(Connection &connection);
    void queuePiece(Connection &connection, qint32 audioId, const char *bytes, qint64 length);
    void endConnection(Connection &connection);
    void pauseAfterPiece();
    void setSendDataGCDTimer();
    void stopSendTimer();
    void sendLoop();
    void postLog(const QString &text) const;
    // A buffer of a copy of the samples (zeros for none), stamped with the next time; advance
    // moves the count on past it.
    QZSampleBuffer makeBuffer(const void *samples, qint32 length, bool advance) const;

    const Options m_options;
    std::mutex m_closeMutex; // one closeCapture at a time
    std::unique_ptr<LoopbackTcpListener> m_listener;
    std::atomic<quint16> m_boundPort { 0 };

    // mAudioDataLock: held for a tick's mixing and for every change of the queue list
    std::mutex m_audioDataLock;
    std::vector<std::shared_ptr<QZAudioDataQueue>> mAudioDataQueueList;

    std::atomic<double> m_receiveDataTimeInterval { 2200.0 };
    std::atomic<bool> m_isCapturing { false };
    std::atomic<qint32> m_clientId { 0 };
    mutable Guarded<std::weak_ptr<QZSystemAudioDataCaptureDelegate>> m_delegate;
    mutable Guarded<Timing> m_timing;

    // the send thread and its stop
    std::mutex m_timerMutex;
    std::condition_variable m_timerWake;
    bool m_timerStop = false;
    std::thread m_sendThread;

    // every connection with its receive thread, joined by closeCapture or the next accept
    Guarded<std::vector<std::shared_ptr<Connection>>> m_connections;
    std::thread m_acceptThread;
};
