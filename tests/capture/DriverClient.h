#pragma once

// The audio driver's side of the system-sound stream, for the tests of its receiver: a real
// TCP client on 127.0.0.1 that sends framed messages.

#include <QByteArray>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace DriverClientTest {

// audio id and length in the host's byte order, as the driver writes them
inline QByteArray header(qint32 audioId, qint32 length)
{
    QByteArray bytes(8, '\0');
    std::memcpy(bytes.data(), &audioId, 4);
    std::memcpy(bytes.data() + 4, &length, 4);
    return bytes;
}

inline QByteArray message(qint32 audioId, const std::vector<float> &samples)
{
    const auto length = qint32(samples.size() * sizeof(float));
    return header(audioId, length)
        + QByteArray(reinterpret_cast<const char *>(samples.data()), length);
}

class DriverClient
{
public:
    DriverClient() = default;
    ~DriverClient()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    DriverClient(const DriverClient &) = delete;
    DriverClient &operator=(const DriverClient &) = delete;

    bool connectTo(quint16 port)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_socket < 0)
            return false;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_socket, reinterpret_cast<const sockaddr *>(&address), sizeof address)
            == 0;
    }

    // All of it, however many writes that takes.
    bool send(const QByteArray &bytes)
    {
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t count = ::send(
                m_socket, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return false;
            done += count;
        }
        return true;
    }

    // True once the receiver has closed the connection (the receiver never writes, so any
    // readable state is the end).
    bool waitForEnd(int timeoutMs = 10000)
    {
        pollfd fd { m_socket, POLLIN, 0 };
        if (::poll(&fd, 1, timeoutMs) <= 0)
            return false;
        char byte = 0;
        return ::recv(m_socket, &byte, 1, MSG_DONTWAIT) <= 0;
    }

private:
    int m_socket = -1;
};

} // namespace DriverClientTest
