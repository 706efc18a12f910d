/*
 * Exercises a local socket link from both ends: framing and decoding, the server's answers, peer
 * checks, timeouts, the socket's folder and the limits on connections. A message travels as a CBOR
 * map behind a four-byte length, and the listener answers with one byte for accepted or refused.
 * Servers created here are served by the test thread's event loop, so blocking senders run through
 * offMainThread while that loop is pumped. Misbehaving peers and listeners are built from raw
 * sockets, and the cases about running out of descriptors use a separate probe process, so that
 * this one keeps its own.
 */
#include "platform/LocalLink.h"
#include "tests/libs/QZCommonUtils/LogWatch.h"
#include "tests/support/HeldConnections.h"
#include "tests/support/TestSupport.h"

#include <QCborArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRectF>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

QCborMap messageOfKind(qint64 kind)
{
    QCborMap map;
    map.insert(LocalLink::kMessageTypeKey, kind);
    return map;
}

// Puts the length in front without looking at the body, so tests can frame bytes that encodeFrame
// would never produce. A body of 100 bytes gets the header 00 00 00 64.
QByteArray frameOf(const QByteArray &body)
{
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), header.data());
    return header + body;
}

// Runs the work on another thread while this one serves the event loop (the servers under
// test live here).
template <class Work> auto offMainThread(Work work, std::chrono::milliseconds timeout = 20s)
{
    // The work gets its own thread because a blocking send here would stop the event loop that has
    // to answer it. If the timeout passes, the test is marked as failed, and get() still waits for
    // the work to end.
    auto result = std::async(std::launch::async, std::move(work));
    const bool finished = TestSupport::pumpUntil(
        [&] { return result.wait_for(0ms) == std::future_status::ready; }, timeout);
    EXPECT_TRUE(finished);
    return result.get();
}

// What a raw peer saw after writing its bytes: the listener's answer bytes, and whether the
// listener closed the connection.
struct RawOutcome
{
    QByteArray answer;
    bool closedByListener = false;
};

// Plays a sender that knows nothing of the protocol. With closeAfterWriting it hangs up at once
// and reports nothing; with answersWanted above zero it collects that many answer bytes; with zero
// it waits for the listener to close.
RawOutcome writeRaw(const QString &path, const QByteArray &bytes, bool closeAfterWriting,
    int answersWanted, std::chrono::milliseconds wait = 4s)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    RawOutcome outcome;
    if (!socket.waitForConnected(1000))
        return outcome;
    socket.write(bytes);
    socket.waitForBytesWritten(1000);
    if (closeAfterWriting) {
        socket.disconnectFromServer();
        return outcome;
    }
    QElapsedTimer timer;
    timer.start();
    // The listener sends one byte for each frame it answers, so the size of the answer counts the
    // answered frames. They may arrive in separate reads.
    while (outcome.answer.size() < answersWanted && timer.elapsed() < wait.count()) {
        if (socket.state() != QLocalSocket::ConnectedState) {
            outcome.closedByListener = true;
            break;
        }
        // Waits only for what is left of the total: with 4,000 ms allowed and 1,500 gone, at most
        // 2,500 more.
        if (socket.waitForReadyRead(int(wait.count() - timer.elapsed())))
            outcome.answer += socket.readAll();
        else if (socket.state() != QLocalSocket::ConnectedState)
            outcome.closedByListener = true;
    }
    if (answersWanted == 0 && socket.state() == QLocalSocket::ConnectedState)
        outcome.closedByListener = socket.waitForDisconnected(int(wait.count()));
    return outcome;
}

// A listener made with plain system calls, which the tests make misbehave on purpose.
class RawListener
{
public:
    // An old file of that name is removed first, since bind() fails when the path exists. A
    // constructor cannot return a failure, so callers check ok() before they go on.
    RawListener(const QString &path, int backlog)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        ::unlink(name.constData());
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::listen(m_fd, backlog) == 0;
        m_path = name;
    }
    ~RawListener()
    {
        for (int fd : m_clients)
            ::close(fd);
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    bool ok() const { return m_ok; }
    // Closes the socket but leaves its file, and clears both members so that the destructor
    // neither closes the descriptor again nor removes the file.
    void dieLeavingItsFile()
    {
        ::close(m_fd);
        m_fd = -1;
        m_path.clear();
    }

    // Connects peers that nobody accepts until the kernel's queue is full.
    void fillBacklog()
    {
        for (int i = 0; i < 64; ++i) {
            // Non-blocking, so that connect() fails once the queue is full instead of waiting for
            // room. That failure ends the loop; 64 is only an upper bound.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, m_path.constData(), size_t(m_path.size()));
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                ::close(fd);
                return;
            }
            // Kept open until the destructor, so that these connections go on taking up the queue.
            m_clients.push_back(fd);
        }
    }

private:
    int m_fd = -1;
    bool m_ok = false;
    QByteArray m_path;
    std::vector<int> m_clients;
};

// Writes a frame of kind 1 on a raw connection and waits, serving this thread's event loop
// (where the server under test may live), for the listener's answer byte; 0 when the listener
// closed the connection instead, or nothing came within the bound.
char askOn(int fd)
{
    const QByteArray frame = frameOf(QCborValue(messageOfKind(1)).toCbor());
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the test program.
    if (::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) != frame.size())
        return 0;
    char answer = 0;
    TestSupport::pumpUntil(
        [&] {
            // A poll with no waiting time, so that pumpUntil gets back to the event loop, where
            // the server may have to run first.
            pollfd watched { fd, POLLIN, 0 };
            if (::poll(&watched, 1, 0) <= 0)
                return false;
            // A closed connection is readable too, but gives no byte; the wait then ends with 0
            // instead of running to its limit.
            if (::recv(fd, &answer, 1, MSG_DONTWAIT) != 1)
                answer = 0;
            return true;
        },
        20s);
    return answer;
}

// The probe program beside this test, held to the descriptor limit of most desktops.
class Probe
{
public:
    static constexpr rlim_t kDescriptorLimit = 1024;

    // Asks the probe to quit by ending its input, which it takes as the test being gone, and kills
    // it only when five seconds were not enough.
    ~Probe()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel(); // it quits when its input ends
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    ::testing::AssertionResult start(const QString &path, bool hogFirst = false)
    {
        // Runs in the child before the probe program starts, so the limit holds for the probe and
        // not for this process.
        m_process.setChildProcessModifier([] {
            const struct rlimit limit
            {
                kDescriptorLimit, kDescriptorLimit
            };
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
        QStringList arguments { path };
        if (hogFirst)
            arguments << QStringLiteral("--hog-first");
        m_process.start(QStringLiteral(LOCAL_LINK_PROBE_PATH), arguments);
        // The probe prints this line only after listen() succeeded, so the caller can connect as
        // soon as start() returns.
        if (!waitForLine("listening"))
            return ::testing::AssertionFailure()
                << "the probe did not listen: " << log().toStdString();
        return ::testing::AssertionSuccess();
    }

    // Sends a command line and waits for its answer line.
    bool command(const QByteArray &line, const QByteArray &answer)
    {
        m_process.write(line + '\n');
        return waitForLine(answer);
    }

    // Output is collected and never cleared, and whole lines are compared. A line that came once
    // therefore matches at once ever after: sending the same command twice to one probe would find
    // the first answer.
    bool waitForLine(const QByteArray &line)
    {
        return TestSupport::pumpUntil(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return m_output.split('\n').contains(line);
            },
            20s);
    }

    // Adds what is new to what was read before, so the counts in logLinesWith cover the probe's
    // whole life.
    QString log()
    {
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        return m_log;
    }
    int logLinesWith(const QString &text)
    {
        int count = 0;
        for (const QString &line : log().split(QLatin1Char('\n')))
            count += line.contains(text);
        return count;
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    QByteArray m_output;
    QString m_log;
};

// The handler holds a pointer to this object, so it is declared before the server and outlives it.
struct ServedMessages
{
    std::atomic<int> count { 0 };
    // The server takes kind 1 only, as the real ends take only their own kinds.
    LocalLink::Server::Handler handler()
    {
        return [this](const QCborMap &message) {
            // Counted before the kind is looked at, so refused messages are included.
            ++count;
            return message.value(LocalLink::kMessageTypeKey).toInteger() == 1;
        };
    }
};

} // namespace

TEST(LocalLink, MessagesKeepTheirValueKinds)
{
    // The odd milliseconds show whether the date is cut to whole seconds.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1766000000123, Qt::UTC);
    const struct
    {
        const char *name;
        QVariant value;
        // Compared apart from the value, since QVariant treats numbers of different types as
        // equal: an int 2 and a 64-bit 2 would pass as the same.
        int decodedType;
        QVariant decoded;
    } kCases[] = {
        { "int", QVariant(2), QMetaType::LongLong, QVariant(qint64(2)) },
        { "64-bit", QVariant(qint64(1) << 40), QMetaType::LongLong, QVariant(qint64(1) << 40) },
        { "bool stays a bool", QVariant(true), QMetaType::Bool, QVariant(true) },
        { "double", QVariant(1.5), QMetaType::Double, QVariant(1.5) },
        { "text", QVariant(QStringLiteral("Räume \"1\"")), QMetaType::QString,
            QVariant(QStringLiteral("Räume \"1\"")) },
        { "bytes", QVariant(QByteArray("\0\1\2", 3)), QMetaType::QByteArray,
            QVariant(QByteArray("\0\1\2", 3)) },
        { "date", QVariant(when), QMetaType::QDateTime, QVariant(when) },
        { "rectangle", QVariant(QRectF(1.5, -2, 300, 200)), QMetaType::QRectF,
            QVariant(QRectF(1.5, -2, 300, 200)) },
        { "weekday list", QVariant(QVariantList { 1, 3 }), QMetaType::QVariantList,
            QVariant(QVariantList { qint64(1), qint64(3) }) },
        { "nested map", QVariant(QVariantMap { { "a", false } }), QMetaType::QVariantMap,
            QVariant(QVariantMap { { "a", false } }) },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The value sits one map deeper, so the conversion of nested maps is tested with each
        // case.
        const QVariantMap message { { "appService.message.type", 102 },
            { "appService.message.appendInfo", QVariantMap { { "value", c.value } } } };
        const QByteArray frame = LocalLink::encodeFrame(LocalLink::cborFromMessage(message));
        ASSERT_GT(frame.size(), 4);
        // The length in the header covers the body only, not its own four bytes.
        EXPECT_EQ(qFromBigEndian<quint32>(frame.constData()), quint32(frame.size() - 4));
        const auto body = LocalLink::decodeBody(frame.mid(4));
        ASSERT_TRUE(body.has_value());
        const QVariantMap back = LocalLink::messageFromCbor(*body);
        EXPECT_EQ(back.value("appService.message.type"), QVariant(qint64(102)));
        const QVariant value = back.value("appService.message.appendInfo").toMap().value("value");
        EXPECT_EQ(value.typeId(), c.decodedType);
        EXPECT_EQ(value, c.decoded);
    }
}

TEST(LocalLink, BodiesThatAreNotOneMapWithAnIntegerTypeAreRefused)
{
    QCborMap typed = messageOfKind(1);
    const QByteArray valid = QCborValue(typed).toCbor();
    QCborMap textType;
    textType.insert(LocalLink::kMessageTypeKey, QStringLiteral("1"));
    const struct
    {
        const char *name;
        QByteArray body;
    } kCases[] = {
        { "empty", QByteArray() },
        { "not CBOR", QByteArray("\xff\xfe\xfd", 3) },
        { "an array", QCborValue(QCborArray { 1, 2 }).toCbor() },
        { "a map without a type", QCborValue(QCborMap { { "x", 1 } }).toCbor() },
        { "a text type", QCborValue(textType).toCbor() },
        { "cut short", valid.left(valid.size() - 2) },
        { "a second value behind", valid + QCborValue(1).toCbor() },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QString why;
        // Each refusal must also give a reason, as the server logs it.
        EXPECT_FALSE(LocalLink::decodeBody(c.body, &why).has_value());
        EXPECT_FALSE(why.isEmpty());
    }
    // The unchanged body is accepted, so the cut and the extended one were refused for what was
    // done to them.
    EXPECT_TRUE(LocalLink::decodeBody(valid).has_value());
}

TEST(LocalLink, FramesStopAtOneMebibyte)
{
    // a map holding only bytes: its CBOR is the bytes plus a fixed overhead (for byte strings
    // of 64 KiB to 4 GiB, whose length takes four bytes)
    const auto withPayload = [](qsizetype bytes) {
        QCborMap map = messageOfKind(1);
        map.insert(LocalLink::kAppendInfoKey, QByteArray(bytes, 'x'));
        return map;
    };
    // Measured at 100,000 bytes, which lies in the range where the overhead stays the same, and so
    // valid near the limit as well.
    const qsizetype overhead = QCborValue(withPayload(100000)).toCbor().size() - 100000;
    const qsizetype fits = LocalLink::kMaxFrameBytes - overhead;
    // With this payload the body is exactly as large as allowed, and the frame is four bytes
    // larger because of its header. One more byte of payload gives an empty frame.
    EXPECT_EQ(LocalLink::encodeFrame(withPayload(fits)).size(), LocalLink::kMaxFrameBytes + 4);
    EXPECT_TRUE(LocalLink::encodeFrame(withPayload(fits + 1)).isEmpty());

    // one that fits is carried whole; a larger one is never sent
    const QString path = LocalLink::socketPath(QStringLiteral("limit"));
    std::atomic<qsizetype> received { 0 };
    LocalLink::Server server(path, [&](const QCborMap &message) {
        received = message.value(LocalLink::kAppendInfoKey).toByteArray().size();
        return true;
    });
    ASSERT_TRUE(server.listen());
    // The server answers from this thread's event loop, so the sender has to wait on another
    // thread.
    EXPECT_EQ(offMainThread([&] { return LocalLink::send(path, withPayload(fits)); }),
        LocalLink::SendResult::Delivered);
    EXPECT_EQ(received.load(), fits);
    EXPECT_EQ(LocalLink::send(path, withPayload(fits + 1)), LocalLink::SendResult::TooLarge);
}

TEST(LocalLink, MalformedFramesAreDroppedAndLoggedAndTheLinkStaysUp)
{
    const QString path = LocalLink::socketPath(QStringLiteral("malformed"));
    ServedMessages served;
    LocalLink::Server server(path, served.handler());
    ASSERT_TRUE(server.listen());
    const QByteArray valid = frameOf(QCborValue(messageOfKind(1)).toCbor());
    // A header that announces one byte too many, with only 64 bytes behind it in the case below:
    // the listener has to refuse by the length alone, without waiting for the body.
    QByteArray overLimit(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(LocalLink::kMaxFrameBytes + 1), overLimit.data());

    const struct
    {
        const char *name;
        QByteArray bytes;
        bool closeAfterWriting;
        bool closedByListener; // else the listener answers "refused" and serves on
        const char *logged;
        // How many times the handler runs for the bad frame itself. Only the unknown kind gets
        // that far; the others fail before it.
        int handled;
    } kCases[] = {
        { "over the limit", overLimit + QByteArray(64, 'x'), false, true, "over the limit", 0 },
        { "cut short, then closed", frameOf(QByteArray(100, 'x')).left(14), true, false,
            "cut short", 0 },
        { "cut short, then silent", frameOf(QByteArray(100, 'x')).left(14), false, true,
            "cut short", 0 },
        { "not CBOR", frameOf(QByteArray("\xff\xfe", 2)), false, false, "not CBOR", 0 },
        { "not a map", frameOf(QCborValue(QCborArray { 1 }).toCbor()), false, false,
            "not a CBOR map", 0 },
        { "an unknown kind", frameOf(QCborValue(messageOfKind(999)).toCbor()), false, false, "",
            1 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        LogWatch log;
        // Reset for each case, since the closing send below counts as well.
        served.count = 0;
        // A frame whose length is sound can be skipped and answered, so the connection goes on.
        // One that is too long or incomplete leaves no point from which the next frame could be
        // read.
        const bool answers = !c.closeAfterWriting && !c.closedByListener;
        // a refused frame is followed by a valid one on the same connection
        const RawOutcome outcome = offMainThread([&] {
            return writeRaw(
                path, answers ? c.bytes + valid : c.bytes, c.closeAfterWriting, answers ? 2 : 0);
        });
        if (answers) {
            // Two answers in the order of the frames: the bad one refused, the valid one behind it
            // accepted.
            EXPECT_EQ(outcome.answer,
                QByteArray(1, LocalLink::kRefused) + QByteArray(1, LocalLink::kAccepted));
        } else {
            EXPECT_TRUE(outcome.answer.isEmpty());
            EXPECT_EQ(outcome.closedByListener, c.closedByListener);
        }
        // An empty text means that no log line is expected for the case, so nothing is looked for.
        if (*c.logged) {
            EXPECT_TRUE(TestSupport::pumpUntil(
                [&] { return !log.linesContaining(QLatin1String(c.logged)).isEmpty(); }, 5s));
        }
        // For the unknown kind this is 1 + 1 = 2, for a body that is not CBOR 0 + 1 = 1, and for a
        // connection that ends early 0.
        EXPECT_EQ(served.count.load(), c.handled + (answers ? 1 : 0));

        // the link is still up for the next sender
        EXPECT_EQ(offMainThread([&] { return LocalLink::send(path, messageOfKind(1)); }),
            LocalLink::SendResult::Delivered);
        EXPECT_TRUE(server.isListening());
    }
}

// A peer that is killed while its message is being handled: the answer finds it gone.
TEST(LocalLink, APeerGoneBeforeItsAnswerLeavesTheServerServing)
{
    const QString path = LocalLink::socketPath(QStringLiteral("gone"));
    const QByteArray frame = frameOf(QCborValue(messageOfKind(1)).toCbor());
    const struct
    {
        const char *name;
        QByteArray bytes;
    } kCases[] = {
        { "one frame", frame },
        // what the peer left behind has nobody to answer to and is not handed on
        { "a second frame behind it", frame + frame },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Two signals fix the order: the handler says that it has the message, the peer closes,
        // and only then may the handler return. Without them the answer might be written while the
        // peer is still there.
        std::promise<void> closed;
        const std::shared_future<void> peerClosed = closed.get_future().share();
        std::promise<void> handling;
        std::future<void> messageInHandler = handling.get_future();
        std::atomic<int> handled { 0 };
        // the handler returns, and the answer is written, only once the peer has closed
        LocalLink::Server server(path, [&](const QCborMap &) {
            // A promise can be set only once, and the handler runs again for the later send; a
            // second set_value() would throw.
            if (++handled == 1)
                handling.set_value();
            // Blocks this thread's event loop on purpose; the peer runs on its own thread and can
            // still close. On the second call the signal is already there, so it returns at once.
            EXPECT_EQ(peerClosed.wait_for(20s), std::future_status::ready);
            return true;
        });
        ASSERT_TRUE(server.listen());
        auto peer = std::async(std::launch::async, [&] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(path);
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            bool sent = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                && ::send(fd, c.bytes.constData(), size_t(c.bytes.size()), MSG_NOSIGNAL)
                    == c.bytes.size();
            // the peer waits until its message is in the handler, then dies
            if (sent)
                sent = messageInHandler.wait_for(20s) == std::future_status::ready;
            ::close(fd);
            // Set even when sending failed, so that a waiting handler is let go.
            closed.set_value();
            return sent;
        });
        ASSERT_TRUE(TestSupport::pumpUntil(
            [&] { return peer.wait_for(0ms) == std::future_status::ready; }, 30s));
        ASSERT_TRUE(peer.get());
        // One in both cases: the second frame of a vanished peer does not reach the handler.
        EXPECT_EQ(handled.load(), 1);

        // the next sender is served
        EXPECT_EQ(offMainThread([&] { return LocalLink::send(path, messageOfKind(1)); }),
            LocalLink::SendResult::Delivered);
        EXPECT_EQ(handled.load(), 2);
        EXPECT_TRUE(server.isListening());
    }
}

TEST(LocalLink, PeersOfAnotherUserAreRefusedAtBothEnds)
{
    const QString path = LocalLink::socketPath(QStringLiteral("stranger"));
    ServedMessages served;
    LocalLink::Server server(path, served.handler());
    ASSERT_TRUE(server.listen());
    const QByteArray valid = frameOf(QCborValue(messageOfKind(1)).toCbor());

    // Both ends live in this process, so with another expected user each takes the other for a
    // stranger. Until the reset below only EXPECT is used, since a failed ASSERT would return and
    // leave the setting in place for later tests.
    LocalLink::setExpectedPeerUidForTesting(::geteuid() + 1);
    {
        LogWatch log;
        // the sender sees a listener of another user and sends nothing
        EXPECT_EQ(offMainThread([&] { return LocalLink::send(path, messageOfKind(1)); }),
            LocalLink::SendResult::StrangerPeer);
        EXPECT_FALSE(offMainThread([&] { return LocalLink::isListening(path); }));
        // the listener closes on a peer that does not check
        const RawOutcome outcome = offMainThread([&] { return writeRaw(path, valid, false, 1); });
        EXPECT_TRUE(outcome.answer.isEmpty());
        EXPECT_TRUE(outcome.closedByListener);
        EXPECT_TRUE(TestSupport::pumpUntil(
            [&] { return !log.linesContaining(QStringLiteral("peer of user")).isEmpty(); }));
    }
    LocalLink::setExpectedPeerUidForTesting(std::nullopt);
    // Neither attempt got as far as the handler.
    EXPECT_EQ(served.count.load(), 0);
    EXPECT_EQ(offMainThread([&] { return LocalLink::send(path, messageOfKind(1)); }),
        LocalLink::SendResult::Delivered);
}

TEST(LocalLink, AProcessOfAnotherUserGetsNoAnswer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    // a folder the other user can reach, unlike the link's own
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/stillcast-link-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    ::chmod(QFile::encodeName(folder.path()).constData(), 0777);
    const QString path = folder.path() + QStringLiteral("/open");
    ServedMessages served;
    LocalLink::Server server(path, served.handler());
    ASSERT_TRUE(server.listen());
    ::chmod(QFile::encodeName(path).constData(), 0777);
    // Built before the fork, as the child must not allocate memory.
    const QByteArray frame = frameOf(QCborValue(messageOfKind(1)).toCbor());
    const QByteArray name = QFile::encodeName(path);

    LogWatch log;
    // A forked child has only the calling thread, and a lock held by another one would stay
    // locked. Hence the child makes plain system calls and leaves with _exit, which runs no exit
    // handlers.
    const pid_t child = ::fork();
    if (child == 0) {
        // only system calls from here on: 0 when no acknowledgement came
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        // The exit codes tell the outcomes apart: 0 for no answer, 1 for an answer byte, 2 for a
        // failed connect and 3 when the user could not be changed. The group is changed first, as
        // that needs the rights setuid gives up.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ::_exit(2);
        if (::write(fd, frame.constData(), size_t(frame.size())) != frame.size())
            ::_exit(0); // closed on us already
        char answer = 0;
        ::_exit(::read(fd, &answer, 1) == 1 ? 1 : 0);
    }
    ASSERT_GT(child, 0);
    // The child is polled rather than waited for, because the server it talks to needs this
    // thread's event loop in the meantime.
    int status = -1;
    EXPECT_TRUE(
        TestSupport::pumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(served.count.load(), 0);
    EXPECT_FALSE(log.linesContaining(QStringLiteral("a peer of user 65534")).isEmpty());
}

TEST(LocalLink, EveryCallReturnsWithinItsTimeouts)
{
    const QString path = LocalLink::socketPath(QStringLiteral("stuck"));
    // generous: the bound is the timeouts plus a loaded machine's slack, not a measurement
    const auto bound = LocalLink::kConnectTimeout + LocalLink::kAckTimeout + 3s;

    {
        // takes connections (the kernel does) but never reads or answers
        RawListener listener(path, 16);
        ASSERT_TRUE(listener.ok());
        QElapsedTimer timer;
        timer.start();
        // Called directly, without offMainThread, since no server lives on this thread. The kernel
        // completes the connection from its queue, so only the wait for the answer can run out.
        EXPECT_EQ(LocalLink::send(path, messageOfKind(1)), LocalLink::SendResult::TimedOut);
        EXPECT_LT(timer.elapsed(), bound.count());
        // Shows that the call really waited for the answer and did not give up early; the 100 ms
        // allow for timer rounding.
        EXPECT_GE(timer.elapsed(), LocalLink::kAckTimeout.count() - 100);
    }
    {
        // nobody accepts and the queue is full: the connection itself never comes
        RawListener listener(path, 0);
        ASSERT_TRUE(listener.ok());
        listener.fillBacklog();
        QElapsedTimer timer;
        timer.start();
        const auto result = LocalLink::send(path, messageOfKind(1));
        // Either result will do, as a full queue may show up as a failed connection or as one that
        // takes too long.
        EXPECT_TRUE(result == LocalLink::SendResult::TimedOut
            || result == LocalLink::SendResult::NotListening)
            << LocalLink::describe(result).toStdString();
        EXPECT_FALSE(LocalLink::isListening(path));
        // The timer covers both calls, send and isListening, so together they must stay within the
        // bound of one.
        EXPECT_LT(timer.elapsed(), bound.count());
    }
    {
        // nobody there at all
        QElapsedTimer timer;
        timer.start();
        // The previous listener removed its file on the way out. With nothing to connect to, the
        // call has to fail at once and not use up a timeout.
        EXPECT_EQ(LocalLink::send(path, messageOfKind(1)), LocalLink::SendResult::NotListening);
        EXPECT_LT(timer.elapsed(), 1000);
    }
}

TEST(LocalLink, AStaleSocketIsReplacedAndALiveListenerIsNot)
{
    const QString path = LocalLink::socketPath(QStringLiteral("stale"));
    {
        RawListener died(path, 4);
        ASSERT_TRUE(died.ok());
        died.dieLeavingItsFile(); // as a killed process leaves it
    }
    // Makes sure that the stale file is there; otherwise the next listen() would prove nothing
    // about replacing it.
    ASSERT_TRUE(QFile::exists(path));
    ServedMessages served;
    {
        LocalLink::Server live(path, served.handler());
        ASSERT_TRUE(live.listen());
        {
            LocalLink::Server second(path, served.handler());
            EXPECT_FALSE(second.listen()); // the first one answers there
        }
        // Sent after the second server has been destroyed, which shows that a server that never
        // listened does not remove the file of the live one.
        EXPECT_EQ(offMainThread([&] { return LocalLink::send(path, messageOfKind(1)); }),
            LocalLink::SendResult::Delivered);
    }
    // a closed server takes its file along
    EXPECT_FALSE(QFile::exists(path));
}

TEST(LocalLink, TheSocketFolderIsPrivate)
{
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/Brightlane");
    const QByteArray name = QFile::encodeName(folder);
    // Uses lstat, so that a link in the folder's place would be looked at itself and not through
    // its target.
    const auto modeOf = [&] {
        struct stat info = {};
        ::lstat(name.constData(), &info);
        return info.st_mode & 0777;
    };

    // Starts without the folder to see it created with the right mode. Whatever is in it is
    // deleted, so no server may be listening there during this test.
    QDir(folder).removeRecursively();
    EXPECT_EQ(LocalLink::socketFolder(), folder);
    EXPECT_EQ(modeOf(), 0700u);

    ::chmod(name.constData(), 0755);
    // An existing folder with wider rights is narrowed again, not just accepted.
    EXPECT_EQ(LocalLink::socketFolder(), folder);
    EXPECT_EQ(modeOf(), 0700u);

    // a link in its place is not followed, and its target is not touched
    QTemporaryDir elsewhere;
    ::chmod(QFile::encodeName(elsewhere.path()).constData(), 0755);
    QDir(folder).removeRecursively();
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(), name.constData()), 0);
    {
        LogWatch log;
        EXPECT_TRUE(LocalLink::socketFolder().isEmpty());
        EXPECT_TRUE(LocalLink::socketPath(QStringLiteral("x")).isEmpty());
        EXPECT_FALSE(log.linesContaining(QStringLiteral("not usable")).isEmpty());
    }
    struct stat target = {};
    ::stat(QFile::encodeName(elsewhere.path()).constData(), &target);
    // The target began as 0755, so a mode change made through the link would show as 0700.
    EXPECT_EQ(target.st_mode & 0777, 0755u);
    ::unlink(name.constData());

    if (::geteuid() == 0) {
        // a folder of another user is refused, not taken over
        ASSERT_EQ(::mkdir(name.constData(), 0700), 0);
        ASSERT_EQ(::chown(name.constData(), 65534, 65534), 0);
        EXPECT_TRUE(LocalLink::socketFolder().isEmpty());
        ::rmdir(name.constData());
    }
    // Once the obstacle is gone the folder is created again, so an earlier refusal is not
    // remembered.
    EXPECT_EQ(LocalLink::socketFolder(), folder);
}

TEST(LocalLink, MoreConnectionsThanDescriptorsLeaveAProcessServing)
{
    constexpr int kHeld = 1100; // more than the probe's 1,024 descriptors
    // This process holds one end of each connection, so it needs 1,100 descriptors for them and
    // gets 200 more for everything else.
    ASSERT_TRUE(TestSupport::allowOwnDescriptors(kHeld + 200));
    const QString path = LocalLink::socketPath(QStringLiteral("flooded"));
    Probe probe;
    ASSERT_TRUE(probe.start(path));
    // The probe's count before the flood, the base for the limit checked below.
    const int idle = TestSupport::openDescriptorCount(probe.pid());
    ASSERT_GT(idle, 0);

    // every peer is taken, each new one closing the one quiet for longest
    TestSupport::HeldConnections held;
    EXPECT_EQ(held.open(path, kHeld), kHeld);
    ASSERT_TRUE(probe.isRunning()) << probe.log().toStdString();
    // Eight descriptors are allowed on top of the cap for connections that are just being taken or
    // closed.
    EXPECT_LE(TestSupport::openDescriptorCount(probe.pid()),
        idle + LocalLink::Server::kMaxConnections + 8);
    // a real message still goes through meanwhile, and once they are let go
    EXPECT_EQ(LocalLink::send(path, messageOfKind(1)), LocalLink::SendResult::Delivered);
    held.closeAll();
    EXPECT_EQ(LocalLink::send(path, messageOfKind(1)), LocalLink::SendResult::Delivered);
    EXPECT_EQ(LocalLink::send(path, messageOfKind(2)), LocalLink::SendResult::Refused);
    ASSERT_TRUE(probe.isRunning());
    // said once for the whole flood
    EXPECT_TRUE(TestSupport::pumpUntil(
        [&] { return probe.logLinesWith(QStringLiteral("oldest idle ones are closed")) > 0; }));
    EXPECT_EQ(probe.logLinesWith(QStringLiteral("oldest idle ones are closed")), 1)
        << probe.log().toStdString();
}

TEST(LocalLink, TheCapClosesTheConnectionQuietForLongest)
{
    const QString path = LocalLink::socketPath(QStringLiteral("capped"));
    ServedMessages served;
    LocalLink::Server server(path, served.handler());
    ASSERT_TRUE(server.listen());
    constexpr int kCap = LocalLink::Server::kMaxConnections;

    // the cap's worth, each heard once, the first opened heard last
    TestSupport::HeldConnections held;
    ASSERT_EQ(held.open(path, kCap), kCap);
    // Begins at 1 and leaves connection 0 for last. With a cap of 4 they are heard in the order 1,
    // 2, 3, 0, so connection 1 has been quiet for longest although 0 is the oldest. A server that
    // went by age would close the wrong one.
    for (int i = 1; i < kCap; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(askOn(held.descriptor(i)), LocalLink::kAccepted);
    }
    ASSERT_EQ(askOn(held.descriptor(0)), LocalLink::kAccepted);

    // one more: the second opened, quiet for longest, is closed; not the first opened
    LogWatch log;
    ASSERT_EQ(held.open(path, 1), 1);
    // The newcomer has the index kCap, behind those numbered 0 to kCap - 1.
    EXPECT_EQ(askOn(held.descriptor(kCap)), LocalLink::kAccepted);
    EXPECT_TRUE(held.closedByListener(1, 5s));
    // Asks everyone but connection 1, the newcomer included, so closing more than one would be
    // noticed.
    for (int i = 0; i <= kCap; ++i) {
        if (i == 1)
            continue;
        SCOPED_TRACE(i);
        EXPECT_EQ(askOn(held.descriptor(i)), LocalLink::kAccepted);
    }
    EXPECT_EQ(log.linesContaining(QStringLiteral("oldest idle ones are closed")).size(), 1);
    EXPECT_TRUE(server.isListening());
}

TEST(LocalLink, AProcessOutOfDescriptorsAcceptsAgainOnceSomeAreFree)
{
    const QString path = LocalLink::socketPath(QStringLiteral("exhausted"));
    const struct
    {
        const char *name;
        bool hogFirst; // no spare descriptor: accepting waits instead of turning peers away
    } kCases[] = {
        { "a spare descriptor turns peers away", false },
        { "without a spare, a waiting peer is served later", true },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case; its destructor ends the process before the next one listens on
        // the same path.
        Probe probe;
        ASSERT_TRUE(probe.start(path, c.hogFirst));
        if (!c.hogFirst) {
            // Here the probe is already listening when its descriptors are used up, unlike in the
            // other case, where they go before listen().
            ASSERT_TRUE(probe.command("hog", "hogged"));
        }

        TestSupport::HeldConnections peers;
        // Connecting works although the probe has no descriptor left, since the kernel queues the
        // peers until they are accepted.
        ASSERT_EQ(peers.open(path, 2), 2);
        const QByteArray frame = frameOf(QCborValue(messageOfKind(1)).toCbor());
        for (int i = 0; i < 2; ++i) {
            const ssize_t sent = ::send(
                peers.descriptor(i), frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
            // a peer turned away may be closed before its frame is written; a waiting one is not
            if (c.hogFirst) {
                ASSERT_EQ(sent, frame.size());
            }
        }
        // Waits until the probe has noticed the shortage; releasing earlier could let the peers in
        // before it ever arose.
        EXPECT_TRUE(TestSupport::pumpUntil(
            [&] { return probe.logLinesWith(QStringLiteral("out of descriptors")) > 0; }));
        if (!c.hogFirst) {
            // turned away at once, without an answer
            for (int i = 0; i < 2; ++i) {
                EXPECT_TRUE(peers.closedByListener(i, 20s));
                char answer = 0;
                // no answer byte, only the end (or a reset, for a frame left unread)
                EXPECT_LE(::recv(peers.descriptor(i), &answer, 1, MSG_DONTWAIT), 0);
            }
        }

        ASSERT_TRUE(probe.command("release", "released"));
        if (c.hogFirst) {
            // the peers that waited are heard
            for (int i = 0; i < 2; ++i) {
                char answer = 0;
                // These frames were sent before the release, so an answer shows that the waiting
                // connections and their data were kept.
                EXPECT_TRUE(TestSupport::pumpUntil(
                    [&] { return ::recv(peers.descriptor(i), &answer, 1, MSG_DONTWAIT) == 1; },
                    20s));
                EXPECT_EQ(answer, LocalLink::kAccepted);
            }
        }
        EXPECT_EQ(LocalLink::send(path, messageOfKind(1)), LocalLink::SendResult::Delivered);
        EXPECT_TRUE(probe.isRunning());
        // Two peers met the shortage, yet it is logged once and not for each of them.
        EXPECT_EQ(probe.logLinesWith(QStringLiteral("out of descriptors")), 1);
        EXPECT_TRUE(TestSupport::pumpUntil(
            [&] { return probe.logLinesWith(QStringLiteral("accepting again")) > 0; }));
    }
}
