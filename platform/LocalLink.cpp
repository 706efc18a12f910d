#include "platform/LocalLink.h"

#include "platform/KeyedArchive.h"
#include "platform/SystemLog.h"

#include <QCborArray>
#include <QCborStreamReader>
#include <QCborValue>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRectF>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <QtEndian>

#include <atomic>
#include <limits>
#include <map>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Shared by both programs; any text will do as long as both use the same one.
const QString kNameSuffix = QStringLiteral("com.tarnwick.Stillcast");

// A sender writes a whole frame at once; bytes that stop coming for this long belong to a
// frame that will never be finished.
constexpr int kFrameGapTimeoutMs = 2000;
// Senders close after each message; a connection silent this long is a peer that forgot to.
constexpr int kIdleTimeoutMs = 30000;

std::atomic<qint64> g_expectedPeerUid { -1 };

uid_t expectedPeerUid()
{
    const qint64 forced = g_expectedPeerUid.load();
    return forced >= 0 ? uid_t(forced) : ::geteuid();
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool LocalLink::makePrivateFolder(const QString &path, QString *why)
{
    QString ignored;
    if (!why)
        why = &ignored;
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *why = errnoText();
        return false;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = errno == ELOOP || errno == ENOTDIR ? QStringLiteral("it is a link or not a folder")
                                                  : errnoText();
        return false;
    }
    struct stat info = {};
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok) {
        *why = errnoText();
    } else if (info.st_uid != ::geteuid()) {
        *why = QStringLiteral("it belongs to user %1").arg(info.st_uid);
        ok = false;
    } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        *why = errnoText();
        ok = false;
    }
    ::close(fd);
    return ok;
}

namespace {

QCborValue cborFromVariant(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QCborValue(QCborValue::Null);
    case QMetaType::Bool:
        return QCborValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QCborValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // CBOR integers here are signed 64-bit; larger ones keep their value as a double
        return value.toULongLong() > quint64(std::numeric_limits<qint64>::max())
            ? QCborValue(value.toDouble())
            : QCborValue(value.toLongLong());
    case QMetaType::Float:
    case QMetaType::Double:
        return QCborValue(value.toDouble());
    case QMetaType::QString:
        return QCborValue(value.toString());
    case QMetaType::QByteArray:
        return QCborValue(value.toByteArray());
    case QMetaType::QDateTime:
        return QCborValue(value.toDateTime());
    case QMetaType::QRectF:
    case QMetaType::QRect: {
        const QRectF rect = value.toRectF();
        return KeyedArchive::encodeRect(
            ScreenRect(rect.x(), rect.y(), rect.width(), rect.height()));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QCborArray array;
        for (const QVariant &item : value.toList())
            array.append(cborFromVariant(item));
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QCborMap map;
        const QVariantMap items = value.toMap();
        for (auto it = items.cbegin(); it != items.cend(); ++it)
            map.insert(it.key(), cborFromVariant(it.value()));
        return map;
    }
    default:
        return QCborValue::fromVariant(value);
    }
}

QVariant variantFromCbor(const QCborValue &value)
{
    if (value.isMap()) {
        if (const auto rect = KeyedArchive::decodeRect(value))
            return QRectF(rect->origin.x, rect->origin.y, rect->size.width, rect->size.height);
        QVariantMap map;
        const QCborMap items = value.toMap();
        for (auto it = items.cbegin(); it != items.cend(); ++it)
            map.insert(it.key().toVariant().toString(), variantFromCbor(it.value()));
        return map;
    }
    if (value.isArray()) {
        QVariantList list;
        for (const QCborValue &item : value.toArray())
            list.append(variantFromCbor(item));
        return list;
    }
    if (value.isNull() || value.isUndefined())
        return QVariant();
    return value.toVariant();
}

} // namespace

// --- names and folders

QString LocalLink::helperPostName()
{
    return QStringLiteral("service.post.Brightlane.") + kNameSuffix;
}

QString LocalLink::helperGetName()
{
    return QStringLiteral("service.get.Brightlane.") + kNameSuffix;
}

QString LocalLink::socketFolder()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        SystemLog::write(QStringLiteral("[LocalLink::socketFolder] no runtime folder"));
        return QString();
    }
    const QString folder = runtime + QStringLiteral("/Brightlane");
    QString why;
    if (!makePrivateFolder(folder, &why)) {
        SystemLog::write(
            QStringLiteral("[LocalLink::socketFolder] %1 is not usable: %2").arg(folder, why));
        return QString();
    }
    return folder;
}

QString LocalLink::socketPath(const QString &name)
{
    const QString folder = socketFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

// --- conversion and framing

QCborMap LocalLink::cborFromMessage(const QVariantMap &message)
{
    return cborFromVariant(message).toMap();
}

QVariantMap LocalLink::messageFromCbor(const QCborMap &message)
{
    QVariantMap map;
    for (auto it = message.cbegin(); it != message.cend(); ++it)
        map.insert(it.key().toVariant().toString(), variantFromCbor(it.value()));
    return map;
}

QByteArray LocalLink::encodeFrame(const QCborMap &message)
{
    const QByteArray body = QCborValue(message).toCbor();
    if (body.size() > kMaxFrameBytes)
        return QByteArray();
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    return frame + body;
}

std::optional<QCborMap> LocalLink::decodeBody(const QByteArray &body, QString *why)
{
    const auto fail = [why](const QString &reason) -> std::optional<QCborMap> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (body.isEmpty())
        return fail(QStringLiteral("an empty frame"));
    QCborStreamReader reader(body);
    const QCborValue value = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError)
        return fail(QStringLiteral("not CBOR (%1)").arg(reader.lastError().toString()));
    if (reader.currentOffset() != body.size())
        return fail(QStringLiteral("bytes after the CBOR value"));
    if (!value.isMap())
        return fail(QStringLiteral("not a CBOR map"));
    const QCborMap map = value.toMap();
    if (!map.value(kMessageTypeKey).isInteger())
        return fail(QStringLiteral("no integer message type"));
    return map;
}

// --- sending

QString LocalLink::describe(SendResult result)
{
    switch (result) {
    case SendResult::Delivered:
        return QStringLiteral("delivered");
    case SendResult::Refused:
        return QStringLiteral("refused by the peer");
    case SendResult::NotListening:
        return QStringLiteral("nobody listens");
    case SendResult::StrangerPeer:
        return QStringLiteral("the listener is another user's");
    case SendResult::TimedOut:
        return QStringLiteral("no answer in time");
    case SendResult::TooLarge:
        return QStringLiteral("over the frame limit");
    }
    return QString();
}

std::optional<uid_t> LocalLink::peerUid(qintptr descriptor)
{
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (descriptor < 0
        || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

void LocalLink::setExpectedPeerUidForTesting(std::optional<uid_t> uid)
{
    g_expectedPeerUid = uid ? qint64(*uid) : -1;
}

namespace {

enum class Connected { Yes, NotListening, TimedOut, Stranger };

Connected connectTo(QLocalSocket &socket, const QString &path, std::chrono::milliseconds timeout)
{
    if (path.isEmpty())
        return Connected::NotListening;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(timeout.count()))) {
        return socket.error() == QLocalSocket::SocketTimeoutError ? Connected::TimedOut
                                                                  : Connected::NotListening;
    }
    const auto uid = LocalLink::peerUid(socket.socketDescriptor());
    if (!uid || *uid != expectedPeerUid()) {
        SystemLog::write(QStringLiteral("[LocalLink::send] %1 is served by user %2; not used")
                             .arg(path)
                             .arg(uid ? qint64(*uid) : -1));
        socket.abort();
        return Connected::Stranger;
    }
    return Connected::Yes;
}

} // namespace

LocalLink::SendResult LocalLink::send(const QString &path, const QCborMap &message)
{
    return send(path, message, SendOptions());
}

LocalLink::SendResult LocalLink::send(
    const QString &path, const QCborMap &message, SendOptions options)
{
    const QByteArray frame = encodeFrame(message);
    if (frame.isEmpty())
        return SendResult::TooLarge;
    QLocalSocket socket;
    switch (connectTo(socket, path, options.connectTimeout)) {
    case Connected::Yes:
        break;
    case Connected::NotListening:
        return SendResult::NotListening;
    case Connected::TimedOut:
        socket.abort();
        return SendResult::TimedOut;
    case Connected::Stranger:
        return SendResult::StrangerPeer;
    }

    const QDeadlineTimer deadline(options.ackTimeout.count());
    socket.write(frame);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) {
            socket.abort();
            return SendResult::TimedOut;
        }
    }
    // a peer that closes without answering has not taken the message either
    while (socket.bytesAvailable() < 1) {
        if (socket.state() != QLocalSocket::ConnectedState
            || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            socket.abort();
            return SendResult::TimedOut;
        }
    }
    char answer = 0;
    socket.getChar(&answer);
    const SendResult result = answer == kAccepted ? SendResult::Delivered : SendResult::Refused;
    if (result == SendResult::Delivered && options.waitForCloseTimeout.count() > 0
        && socket.state() == QLocalSocket::ConnectedState)
        socket.waitForDisconnected(int(options.waitForCloseTimeout.count()));
    socket.abort();
    return result;
}

bool LocalLink::isListening(const QString &path, std::chrono::milliseconds timeout)
{
    QLocalSocket socket;
    const bool listening = connectTo(socket, path, timeout) == Connected::Yes;
    socket.abort();
    return listening;
}

// --- serving

namespace {

// The kernel queues this many connections that are not yet taken; a sender beyond them waits
// (at most its connect timeout) instead of being refused at once.
constexpr int kListenBacklog = 64;

// Out of descriptors and without a spare to turn a peer away with, accepting is tried again
// this often: soon enough that a sender waiting on its acknowledgement (2 s) is still served
// once a descriptor is free, seldom enough that a process out of descriptors does not spin.
constexpr int kAcceptRetryMs = 250;

// Kept open so that it can be given up to take a peer off the queue and close it when the
// process has no descriptor left; -1 when none could be had.
int openSpareDescriptor()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

struct LocalLink::Server::Private
{
    struct Connection
    {
        QLocalSocket *socket = nullptr;
        QTimer *timer = nullptr; // a child of the socket, so both go together
        QByteArray buffer;
        quint64 lastActive = 0; // a larger number is more recent
    };

    QString path;
    Handler handler;
    int listener = -1;
    // the socket file this listener made, so that closing removes no one else's
    dev_t boundDevice = 0;
    ino_t boundInode = 0;
    int spare = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer retryTimer;
    bool outOfDescriptors = false; // said once for each shortage
    bool acceptFailing = false; // likewise for other accept errors
    bool full = false; // said once for each flood of connections
    quint64 activity = 0;
    std::map<QLocalSocket *, std::unique_ptr<Connection>> connections;

    void log(const QString &text) const
    {
        SystemLog::write(QStringLiteral("[LocalLink::Server] %1: %2").arg(path, text));
    }

    // Takes what the queue holds, a bounded number at a time so that a flood of peers cannot
    // hold this thread; the notifier wakes the loop again for the rest.
    void acceptPending()
    {
        for (int taken = 0; taken < kMaxConnections && listener >= 0; ++taken) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            const int error = errno;
            if (fd >= 0) {
                if (outOfDescriptors || acceptFailing)
                    log(QStringLiteral("accepting again"));
                outOfDescriptors = acceptFailing = false;
                adopt(fd);
                continue;
            }
            switch (error) {
            case EINTR:
            case ECONNABORTED: // the peer left before it was taken
                continue;
            case EAGAIN:
                return;
            case EMFILE:
            case ENFILE:
                if (!turnAwayOne())
                    return;
                continue;
            default:
                // ENOBUFS, ENOMEM and the like pass; the listener stays and tries again
                if (!acceptFailing)
                    log(QStringLiteral("accepting failed (%1); trying again shortly")
                            .arg(QString::fromLocal8Bit(std::strerror(error))));
                acceptFailing = true;
                pause();
                return;
            }
        }
    }

    // The process is out of descriptors: the peer at the head of the queue is taken with the
    // spare descriptor and closed at once, so that it hears no instead of waiting and the queue
    // does not wake the loop again and again. False when accepting had to pause instead.
    bool turnAwayOne()
    {
        if (!outOfDescriptors)
            log(QStringLiteral("the process is out of descriptors; peers are turned away until "
                               "some are free"));
        outOfDescriptors = true;
        if (spare < 0) {
            pause();
            return false;
        }
        ::close(spare);
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        spare = openSpareDescriptor();
        // another thread may have taken the freed descriptor first
        if (spare < 0 || (fd < 0 && error != EAGAIN && error != ECONNABORTED)) {
            pause();
            return false;
        }
        return true;
    }

    void pause()
    {
        if (notifier)
            notifier->setEnabled(false);
        retryTimer.start(kAcceptRetryMs);
    }

    void retry()
    {
        if (listener < 0)
            return;
        if (spare < 0)
            spare = openSpareDescriptor();
        notifier->setEnabled(true);
        acceptPending();
    }

    void adopt(int fd)
    {
        const auto uid = peerUid(fd);
        if (!uid || *uid != expectedPeerUid()) {
            log(QStringLiteral("a peer of user %1 was refused").arg(uid ? qint64(*uid) : -1));
            ::close(fd);
            return;
        }
        if (qsizetype(connections.size()) >= kMaxConnections)
            makeRoom();
        auto *socket = new QLocalSocket;
        if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            log(QStringLiteral("a connection could not be taken: %1").arg(socket->errorString()));
            ::close(fd);
            delete socket;
            return;
        }
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        connection->lastActive = ++activity;
        connection->timer = new QTimer(socket);
        connection->timer->setSingleShot(true);
        QObject::connect(connection->timer, &QTimer::timeout, socket,
            [this, socket] { dropUnfinished(socket); });
        QObject::connect(
            socket, &QLocalSocket::readyRead, socket, [this, socket] { readFrames(socket); });
        QObject::connect(socket, &QLocalSocket::disconnected, socket,
            [this, socket] { dropUnfinished(socket); });
        connection->timer->start(kIdleTimeoutMs);
        connections.emplace(socket, std::move(connection));
        if (socket->bytesAvailable() > 0)
            readFrames(socket);
    }

    // At the cap, the connection quiet for longest goes, one that holds no part of a frame
    // first, so that a new peer is always heard and a frame on its way is kept if it can be.
    void makeRoom()
    {
        QLocalSocket *oldest = nullptr;
        std::pair<bool, quint64> oldestKey;
        for (const auto &[socket, connection] : connections) {
            const std::pair<bool, quint64> key { !connection->buffer.isEmpty(),
                connection->lastActive };
            if (!oldest || key < oldestKey) {
                oldest = socket;
                oldestKey = key;
            }
        }
        if (!full)
            log(QStringLiteral("%1 connections are open; the oldest idle ones are closed to "
                               "make room")
                    .arg(connections.size()));
        full = true;
        drop(oldest, QString());
    }

    // A peer that closed or fell silent: what it left of a frame is logged.
    void dropUnfinished(QLocalSocket *socket)
    {
        const auto it = connections.find(socket);
        if (it == connections.end())
            return;
        const qsizetype left = it->second->buffer.size();
        drop(socket,
            left == 0 ? QString()
                      : QStringLiteral("a frame cut short (%1 bytes) was dropped").arg(left));
    }

    // Forgets the connection first, so that the signals its closing sends find nothing.
    void drop(QLocalSocket *socket, const QString &reason)
    {
        const auto it = connections.find(socket);
        if (it == connections.end())
            return;
        std::unique_ptr<Connection> connection = std::move(it->second);
        connections.erase(it);
        // a flood is over once most of its connections are gone
        if (qsizetype(connections.size()) <= kMaxConnections / 2)
            full = false;
        if (!reason.isEmpty())
            log(reason);
        connection->timer->stop();
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        socket->deleteLater();
    }

    // False when the peer had already gone: the failed write closed the socket, and its
    // disconnection dropped the connection from inside this call.
    bool answer(QLocalSocket *socket, char byte)
    {
        socket->putChar(byte);
        socket->flush();
        return connections.count(socket) > 0;
    }

    void readFrames(QLocalSocket *socket)
    {
        auto it = connections.find(socket);
        if (it == connections.end())
            return;
        Connection *connection = it->second.get();
        connection->lastActive = ++activity;
        connection->buffer += socket->readAll();
        while (connection->buffer.size() >= 4) {
            const quint32 length = qFromBigEndian<quint32>(connection->buffer.constData());
            if (length > quint32(kMaxFrameBytes)) {
                // the rest of the stream cannot be trusted to hold frame boundaries
                drop(socket,
                    QStringLiteral("a frame of %1 bytes, over the limit, was dropped").arg(length));
                return;
            }
            if (connection->buffer.size() < 4 + qsizetype(length))
                break;
            const QByteArray body = connection->buffer.mid(4, length);
            connection->buffer.remove(0, 4 + length);
            QString why;
            const auto message = decodeBody(body, &why);
            if (!message) {
                log(QStringLiteral("a frame was dropped: %1").arg(why));
                if (!answer(socket, kRefused))
                    return;
                continue;
            }
            const bool taken = handler(*message);
            // the handler may have closed the server
            it = connections.find(socket);
            if (it == connections.end())
                return;
            connection = it->second.get();
            if (!answer(socket, taken ? kAccepted : kRefused))
                return;
        }
        connection->timer->start(
            connection->buffer.isEmpty() ? kIdleTimeoutMs : kFrameGapTimeoutMs);
    }

    void closeAll()
    {
        while (!connections.empty()) {
            QLocalSocket *socket = connections.begin()->first;
            // what is owed (an acknowledgement) is one byte; it leaves at once
            if (socket->bytesToWrite() > 0)
                socket->waitForBytesWritten(100);
            drop(socket, QString());
        }
    }
};

LocalLink::Server::Server(const QString &path, Handler handler)
    : d(std::make_unique<Private>())
{
    d->path = path;
    d->handler = std::move(handler);
    d->retryTimer.setSingleShot(true);
    QObject::connect(&d->retryTimer, &QTimer::timeout, &d->retryTimer, [this] { d->retry(); });
}

LocalLink::Server::~Server()
{
    close();
}

bool LocalLink::Server::listen()
{
    if (d->listener >= 0)
        return true;
    if (d->path.isEmpty()) {
        d->log(QStringLiteral("no usable socket folder"));
        return false;
    }
    const QByteArray name = QFile::encodeName(d->path);
    sockaddr_un address = {};
    if (name.size() >= qsizetype(sizeof address.sun_path)) {
        d->log(QStringLiteral("the socket path is too long"));
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        d->log(QStringLiteral("cannot listen: %1").arg(errnoText()));
        return false;
    }
    const auto bindName = [&] {
        return ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    };
    bool bound = bindName();
    if (!bound && errno == EADDRINUSE) {
        // a file left by a listener that died is replaced; a live listener is not
        QLocalSocket probe;
        probe.connectToServer(d->path);
        const bool live = probe.waitForConnected(250);
        probe.abort();
        if (live) {
            d->log(QStringLiteral("another listener answers there"));
            ::close(fd);
            return false;
        }
        ::unlink(name.constData());
        bound = bindName();
    }
    if (!bound || ::listen(fd, kListenBacklog) != 0) {
        d->log(QStringLiteral("cannot listen: %1").arg(errnoText()));
        if (bound)
            ::unlink(name.constData());
        ::close(fd);
        return false;
    }
    // the folder already keeps others out; the file says the same
    ::chmod(name.constData(), 0600);
    struct stat info = {};
    if (::lstat(name.constData(), &info) == 0) {
        d->boundDevice = info.st_dev;
        d->boundInode = info.st_ino;
    }
    d->listener = fd;
    d->spare = openSpareDescriptor();
    d->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, d->notifier.get(),
        [this] { d->acceptPending(); });
    return true;
}

void LocalLink::Server::close()
{
    d->retryTimer.stop();
    d->notifier.reset();
    if (d->listener >= 0) {
        ::close(d->listener);
        d->listener = -1;
        // the file goes with the listener, unless another one has taken the name since
        const QByteArray name = QFile::encodeName(d->path);
        struct stat info = {};
        if (::lstat(name.constData(), &info) == 0 && info.st_dev == d->boundDevice
            && info.st_ino == d->boundInode)
            ::unlink(name.constData());
    }
    if (d->spare >= 0) {
        ::close(d->spare);
        d->spare = -1;
    }
    d->closeAll();
}

bool LocalLink::Server::isListening() const
{
    return d->listener >= 0;
}

QString LocalLink::Server::path() const
{
    return d->path;
}
