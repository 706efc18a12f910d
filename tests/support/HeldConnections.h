#pragma once

// Connections opened and held without a word, as a peer that never closes them would, and the
// descriptors of a process: for the tests that flood a listener of another process.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <chrono>
#include <cstring>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace TestSupport {

// The descriptors the process has open now (its /proc/PID/fd entries); -1 when it is gone.
inline int openDescriptorCount(qint64 pid)
{
    const QDir folder(QStringLiteral("/proc/%1/fd").arg(pid));
    if (!folder.exists())
        return -1;
    return int(folder.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

// Lets this process hold at least the given number of descriptors, up to its hard limit.
inline bool allowOwnDescriptors(rlim_t count)
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= count)
        return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < count)
        return false;
    limit.rlim_cur = count;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

class HeldConnections
{
public:
    HeldConnections() = default;
    ~HeldConnections() { closeAll(); }
    HeldConnections(const HeldConnections &) = delete;
    HeldConnections &operator=(const HeldConnections &) = delete;

    // Connects count times to the socket and keeps the connections; stops at the first that
    // fails (the listener went away). A connect waits for room in the listener's queue, at most
    // the timeout, so a listener that stopped accepting cannot hang the test. Answers how many
    // were opened by this call.
    int open(
        const QString &path, int count, std::chrono::seconds timeout = std::chrono::seconds(20))
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (name.size() >= qsizetype(sizeof address.sun_path))
            return 0;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const timeval wait { time_t(timeout.count()), 0 };
        int opened = 0;
        for (; opened < count; ++opened) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            // a blocking connect to a full queue waits up to the send timeout
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
                ::close(fd);
                break;
            }
            m_fds.push_back(fd);
        }
        return opened;
    }

    int size() const { return int(m_fds.size()); }
    int descriptor(int index) const { return m_fds.at(size_t(index)); }

    // Whether the listener has closed this connection: its end reads as finished, or the peer
    // reset it. Waits at most the timeout for that.
    bool closedByListener(int index, std::chrono::milliseconds timeout) const
    {
        pollfd watched { descriptor(index), POLLIN, 0 };
        if (::poll(&watched, 1, int(timeout.count())) <= 0)
            return false;
        char byte = 0;
        const ssize_t n = ::recv(watched.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN);
    }

    void closeAll()
    {
        for (const int fd : m_fds)
            ::close(fd);
        m_fds.clear();
    }

private:
    std::vector<int> m_fds;
};

} // namespace TestSupport
