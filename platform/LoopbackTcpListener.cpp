/*
 * Accepts and reads loopback TCP connections with waits that another thread can end. Both classes
 * pair their socket with an eventfd and wait in waitReadable(); close() sets m_closed, shuts the
 * socket down and then fires the eventfd. A listener goes through create(), bind() and listen()
 * before accept() can hand out connections, each owned by the caller. Descriptors are closed only
 * in the destructors, so an object must outlive every thread waiting in it.
 */
#include "platform/LoopbackTcpListener.h"

#include <cerrno>
#include <cstdint>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void setError(int *errorCode, int value)
{
    if (errorCode)
        *errorCode = value;
}

// Nothing reads the counter back, so one write leaves the descriptor readable for good: a wait
// that starts after close() ends at once as well.
void signalWake(int wake)
{
    if (wake < 0)
        return;
    const uint64_t one = 1;
    // an eventfd counter never blocks a write of 1 before it overflows
    [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
}

// Waits until the descriptor is readable or the wake descriptor fires, retrying interruptions.
// Answers 1 readable, 0 woken, -1 failed (errno set); timeoutMs -1 waits for ever.
int waitReadable(int descriptor, int wake, int timeoutMs = -1)
{
    pollfd fds[2] = { { wake, POLLIN, 0 }, { descriptor, POLLIN, 0 } };
    // The wake descriptor sits first so that a count of 1 leaves the socket out when the caller
    // passes -1.
    const nfds_t count = descriptor >= 0 ? 2 : 1;
    for (;;) {
        const int result = ::poll(fds, count, timeoutMs);
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0)
            return -1;
        // A timeout gives the same 0 as a wake; a caller that passes a timeout tells them apart by
        // m_closed.
        if (result == 0)
            return 0;
        // The wake is looked at first, so a close wins over bytes that are already waiting.
        if (fds[0].revents)
            return 0;
        return 1; // readable, or an error or hang-up that the read itself reports
    }
}

} // namespace

// Takes ownership of the descriptor, which the destructor closes.
LoopbackTcpConnection::LoopbackTcpConnection(int descriptor)
    : m_descriptor(descriptor)
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{ }

LoopbackTcpConnection::~LoopbackTcpConnection()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    if (m_wake >= 0)
        ::close(m_wake);
}

void LoopbackTcpConnection::close()
{
    // The exchange lets exactly one caller through, however many threads close at the same time.
    if (m_closed.exchange(true))
        return;
    // The peer sees the end at once; the number stays ours until the destructor.
    ::shutdown(m_descriptor, SHUT_RDWR);
    signalWake(m_wake);
}

qint64 LoopbackTcpConnection::readSome(void *data, qint64 size, int *errorCode)
{
    setError(errorCode, 0);
    for (;;) {
        if (m_closed)
            return -1;
        const int ready = waitReadable(m_descriptor, m_wake);
        if (ready < 0) {
            setError(errorCode, errno);
            return -1;
        }
        if (ready == 0 || m_closed)
            return -1;
        // MSG_DONTWAIT keeps the blocking in waitReadable(), where close() can end it. If poll
        // reported data that is no longer there, recv gives EAGAIN and the loop waits again.
        const ssize_t count = ::recv(m_descriptor, data, size_t(size), MSG_DONTWAIT);
        // Our own shutdown also makes recv return 0; checking m_closed keeps that from looking
        // like the peer closing.
        if (count >= 0)
            return m_closed ? -1 : qint64(count);
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue;
        // An error that comes after close() is put down to the close and reported as 0.
        setError(errorCode, m_closed ? 0 : errno);
        return -1;
    }
}

LoopbackTcpConnection::ReadResult LoopbackTcpConnection::readExactly(
    void *data, qint64 size, qint64 *received, int *errorCode)
{
    qint64 done = 0;
    ReadResult result = ReadResult::Complete;
    while (done < size) {
        // Each pass asks only for what is missing: for 10 bytes arriving as 4 and 6, the second
        // read starts at offset 4 and asks for 6. If the peer closes after the first 4, the result
        // is PeerClosed with *received at 4. A size of 0 completes without reading.
        const qint64 count = readSome(static_cast<char *>(data) + done, size - done, errorCode);
        if (count == 0) {
            result = ReadResult::PeerClosed;
            break;
        }
        if (count < 0) {
            result = ReadResult::Failed;
            break;
        }
        done += count;
    }
    if (received)
        *received = done;
    return result;
}

LoopbackTcpListener::LoopbackTcpListener()
    : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{ }

LoopbackTcpListener::~LoopbackTcpListener()
{
    close();
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    if (m_wake >= 0)
        ::close(m_wake);
}

bool LoopbackTcpListener::create(int *errorCode)
{
    setError(errorCode, 0);
    m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_descriptor < 0) {
        setError(errorCode, errno);
        return false;
    }
    const int on = 1;
    if (::setsockopt(m_descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        setError(errorCode, errno);
        return false;
    }
    return true;
}

bool LoopbackTcpListener::bind(quint16 port, int *errorCode)
{
    setError(errorCode, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_descriptor < 0
        || ::bind(m_descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address)
            != 0) {
        // Without a socket no system call was made and errno would be stale, so EBADF stands in.
        setError(errorCode, m_descriptor < 0 ? EBADF : errno);
        return false;
    }
    m_port = port;
    return true;
}

bool LoopbackTcpListener::listen(int backlog, int *errorCode)
{
    setError(errorCode, 0);
    if (m_descriptor < 0 || ::listen(m_descriptor, backlog) != 0) {
        setError(errorCode, m_descriptor < 0 ? EBADF : errno);
        return false;
    }
    m_listening = true;
    return true;
}

std::unique_ptr<LoopbackTcpConnection> LoopbackTcpListener::accept(int *errorCode)
{
    setError(errorCode, 0);
    for (;;) {
        if (m_closed)
            return nullptr;
        // a socket that never listened has nothing to accept: only the close can come
        const int ready = waitReadable(m_listening ? m_descriptor : -1, m_wake);
        // Three outcomes leave here: a failed poll reports its errno, while a wake or a close
        // gives nullptr with the error still 0. That 0 is how the caller knows to stop rather than
        // retry.
        if (ready < 0) {
            setError(errorCode, errno);
            return nullptr;
        }
        if (ready == 0 || m_closed)
            return nullptr;
        const int accepted = ::accept4(m_descriptor, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0)
            return std::make_unique<LoopbackTcpConnection>(accepted);
        // a peer that gave up before we took it, or an interruption: wait again
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
            continue;
        setError(errorCode, errno);
        return nullptr;
    }
}

bool LoopbackTcpListener::waitForClose(int timeoutMs)
{
    if (m_closed)
        return true;
    // With -1 for the socket only the wake descriptor is polled. The result is ignored because the
    // flag decides: with 500, the answer is false after half a second unless close() came.
    waitReadable(-1, m_wake, timeoutMs);
    return m_closed;
}

void LoopbackTcpListener::close()
{
    if (m_closed.exchange(true))
        return;
    if (m_descriptor >= 0)
        ::shutdown(m_descriptor, SHUT_RDWR);
    signalWake(m_wake);
}
