#pragma once

#include <QtGlobal>

#include <atomic>
#include <memory>

// One accepted TCP connection. One thread reads it while any other may close it: every wait is
// on the descriptor and a wake-up descriptor together, so close() ends a read at once. The
// descriptor itself is released only by the destructor, after the reader is done with it, so
// a closed number is never reused under a reader's feet.
class LoopbackTcpConnection
{
public:
    explicit LoopbackTcpConnection(int descriptor);
    ~LoopbackTcpConnection();
    LoopbackTcpConnection(const LoopbackTcpConnection &) = delete;
    LoopbackTcpConnection &operator=(const LoopbackTcpConnection &) = delete;

    int descriptor() const { return m_descriptor; }

    // Waits until bytes arrive and reads at most `size` of them; an interrupted call is
    // retried. Answers the count read, 0 when the peer closed the connection, or -1 on an error
    // (its errno in *errorCode) or once close() was called here (errorCode 0).
    qint64 readSome(void *data, qint64 size, int *errorCode = nullptr);

    enum class ReadResult { Complete, PeerClosed, Failed };
    // Reads exactly `size` bytes however the peer splits them; *received says how many came
    // before a PeerClosed or Failed.
    ReadResult readExactly(
        void *data, qint64 size, qint64 *received = nullptr, int *errorCode = nullptr);

    // Thread-safe: shuts the connection down and wakes a waiting reader.
    void close();
    bool isClosed() const { return m_closed; }

private:
    const int m_descriptor;
    const int m_wake; // an eventfd, readable once close() was called
    std::atomic<bool> m_closed { false };
};

// A TCP listener on 127.0.0.1 only: nothing off this machine can reach it. One thread waits in
// accept() while any other may close() it, which wakes the waiter.
class LoopbackTcpListener
{
public:
    LoopbackTcpListener();
    ~LoopbackTcpListener();
    LoopbackTcpListener(const LoopbackTcpListener &) = delete;
    LoopbackTcpListener &operator=(const LoopbackTcpListener &) = delete;

    // The socket, with SO_REUSEADDR so that a port left in TIME_WAIT by the last run binds
    // again; false with errno in *errorCode.
    bool create(int *errorCode = nullptr);
    bool bind(quint16 port, int *errorCode = nullptr);
    bool listen(int backlog, int *errorCode = nullptr);

    // Waits for the next connection. nullptr once closed (errorCode 0), or when accept failed
    // (errno in *errorCode). While the socket is not listening it waits for close() alone.
    std::unique_ptr<LoopbackTcpConnection> accept(int *errorCode = nullptr);
    // Waits up to timeoutMs for close(); true when it came. For a pause after a failure.
    bool waitForClose(int timeoutMs);

    // Thread-safe: stops listening and wakes a waiting accept(). The port stays taken until the
    // destructor releases the socket, once no thread waits in accept().
    void close();
    bool isClosed() const { return m_closed; }

    int descriptor() const { return m_descriptor; }
    quint16 port() const { return m_port; } // 0 until bound

private:
    int m_descriptor = -1;
    const int m_wake; // an eventfd, readable once close() was called
    std::atomic<bool> m_listening { false };
    std::atomic<bool> m_closed { false };
    std::atomic<quint16> m_port { 0 };
};
