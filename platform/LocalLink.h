#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

// The helper link's transport, shared by the application and the helper. Each end listens on a
// Unix socket in $XDG_RUNTIME_DIR/Brightlane (0700). A message is one frame: a 4-byte big-endian
// length, then that many bytes of one CBOR map whose "appService.message.type" is an integer;
// a frame is at most 1 MiB. The listener answers each frame with one byte, accepted or refused.
// Both ends talk only to a peer of their own user (SO_PEERCRED). The sending calls are
// thread-safe and block their caller for at most the connect and acknowledgement timeouts.
class LocalLink
{
public:
    LocalLink() = delete;

    // Task lists of a few hundred entries take a few tens of KiB; a bound keeps a broken peer
    // from making the other end buffer gigabytes.
    static constexpr qsizetype kMaxFrameBytes = 1024 * 1024;
    // A local listener accepts in microseconds; a second means it is stuck, and the caller
    // (at worst the main window) must not wait longer.
    static constexpr std::chrono::milliseconds kConnectTimeout { 1000 };
    // Covers writing a full frame and the peer's handling of it; the handlers only store or
    // queue, so two seconds is long even for a loaded machine.
    static constexpr std::chrono::milliseconds kAckTimeout { 2000 };

    static constexpr char kAccepted = 0x06;
    static constexpr char kRefused = 0x15;

    static inline const QString kMessageTypeKey = QStringLiteral("appService.message.type");
    static inline const QString kAppendInfoKey = QStringLiteral("appService.message.appendInfo");

    // The two connection names: the helper listens on the first, the application on the second.
    static QString helperPostName();
    static QString helperGetName();

    // $XDG_RUNTIME_DIR/Brightlane, made 0700 when missing and tightened when wider; empty (and
    // logged) when it is a link, not a folder, or another user's.
    static QString socketFolder();
    // The socket of a connection name inside that folder; empty when the folder is unusable.
    static QString socketPath(const QString &name);
    // The rule for every folder of the link's two programs (sockets, the installed helper, the
    // helper's data): made 0700 when missing (its parent must exist), tightened to 0700 when
    // wider, refused when it is a link, not a folder, or another user's.
    static bool makePrivateFolder(const QString &path, QString *why = nullptr);

    // Messages travel as CBOR; these keep integers, doubles, booleans, texts, bytes, dates,
    // lists, maps and rectangles (as a "Rect" map) apart in both directions.
    static QCborMap cborFromMessage(const QVariantMap &message);
    static QVariantMap messageFromCbor(const QCborMap &message);

    // Length and body; empty when the body would be over kMaxFrameBytes.
    static QByteArray encodeFrame(const QCborMap &message);
    // The message in a frame's body: exactly one CBOR map with an integer type; nullopt (and
    // the reason in why) for anything else.
    static std::optional<QCborMap> decodeBody(const QByteArray &body, QString *why = nullptr);

    enum class SendResult {
        Delivered, // the listener accepted the message
        Refused, // the listener read it and dropped it
        NotListening, // nobody listens there (the helper is not running)
        StrangerPeer, // the listener runs as another user; nothing was sent
        TimedOut, // no connection or no acknowledgement in time
        TooLarge, // over kMaxFrameBytes; nothing was sent
    };
    static QString describe(SendResult result);

    struct SendOptions
    {
        std::chrono::milliseconds connectTimeout = kConnectTimeout;
        std::chrono::milliseconds ackTimeout = kAckTimeout;
        // After an accepted frame, wait this long for the listener to close the connection
        // (a peer that was asked to quit); 0 does not wait.
        std::chrono::milliseconds waitForCloseTimeout { 0 };
    };
    // One connection, one frame, its acknowledgement.
    static SendResult send(const QString &path, const QCborMap &message, SendOptions options);
    static SendResult send(const QString &path, const QCborMap &message);

    // Whether a listener of this user accepts a connection there.
    static bool isListening(
        const QString &path, std::chrono::milliseconds timeout = kConnectTimeout);

    // The user of the process at the other end of a connected socket.
    static std::optional<uid_t> peerUid(qintptr descriptor);
    // Tests stand in for another user by expecting a uid that is not theirs; nullopt restores
    // the process's own.
    static void setExpectedPeerUidForTesting(std::optional<uid_t> uid);

    class Server;
};

// Serves one socket on the thread that made it, which must run an event loop. Frames are
// handed to the handler in order; a frame that is over the limit, cut short, not a CBOR map
// with an integer type, or from a peer of another user is dropped and logged, and the server
// goes on serving. At most kMaxConnections are open at once: a new peer closes the one quiet
// for longest. A process out of descriptors turns peers away (logged once) and accepts again
// when descriptors are free. The handler answers whether it took the message; it must not
// destroy the server from inside (queue that instead).
class LocalLink::Server
{
public:
    using Handler = std::function<bool(const QCborMap &message)>;

    // A real peer sends one message on a connection and closes it, so one or two are open at a
    // time; 32 leave room for a burst while a few stuck peers wait out their timeouts. More
    // would let a flood of connections take the descriptors (1,024 on most desktops) that X,
    // D-Bus, the sound server and the recorders of the same process need.
    static constexpr int kMaxConnections = 32;

    Server(const QString &path, Handler handler);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Starts listening; a stale socket file is replaced, a live listener is not: false then,
    // and when the folder is unusable.
    bool listen();
    // Stops listening and closes every connection after writing what it owes.
    void close();
    bool isListening() const;
    QString path() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
