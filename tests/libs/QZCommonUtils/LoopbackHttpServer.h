#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

// An HTTP server on 127.0.0.1 and an ephemeral port for one test: it reads each request whole,
// keeps it, and answers with a fixed reply (or never, to test timeouts). It stops when it is
// destroyed at the end of the test. Main thread.
class LoopbackHttpServer : public QObject
{
public:
    struct Request
    {
        QByteArray head; // request line and headers
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
    };

    // An empty reply means: never answer.
    explicit LoopbackHttpServer(QByteArray reply);
    // The same over TLS, with the certificate and its key from one PEM file (as
    // tests/support/loopback_https.py makes them); the client must trust their authority.
    LoopbackHttpServer(QByteArray reply, const QString &certificateAndKeyPem);

    static QByteArray jsonReply(const QByteArray &body, int status = 200);

    QString address(const QString &path = QStringLiteral("/")) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(m_server->serverPort())
            .arg(path);
    }
    int connectionCount() const { return m_connections; }
    const QList<Request> &requests() const { return m_requests; }

private:
    void accept();

    void listen();

    QByteArray m_reply;
    bool m_tls = false;
    std::unique_ptr<QTcpServer> m_server;
    int m_connections = 0;
    QList<Request> m_requests;
};

// A port on which nothing listens: taken from the system and given back at once.
quint16 closedLoopbackPort();
