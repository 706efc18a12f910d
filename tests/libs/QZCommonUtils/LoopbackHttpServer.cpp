/*
 * Answers HTTP requests with one canned reply, over plain TCP or TLS. Both constructors end in
 * listen(), which takes a free port and routes ready connections to accept(). There each socket
 * gets a buffer, and its readyRead handler gathers bytes until the request is complete, records
 * it, then replies and closes. Signals drive all of this, so nothing is served unless the thread's
 * event loop runs.
 */
#include "tests/libs/QZCommonUtils/LoopbackHttpServer.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>

#include <memory>

LoopbackHttpServer::LoopbackHttpServer(QByteArray reply)
    : m_reply(std::move(reply))
    , m_server(std::make_unique<QTcpServer>())
{
    listen();
}

LoopbackHttpServer::LoopbackHttpServer(QByteArray reply, const QString &certificateAndKeyPem)
    : m_reply(std::move(reply))
    , m_tls(true)
{
    QFile file(certificateAndKeyPem);
    const QByteArray pem = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> chain = QSslCertificate::fromData(pem, QSsl::Pem);
    if (!chain.isEmpty())
        configuration.setLocalCertificate(chain.first());
    // The same PEM text is parsed a second time for the key, which has to be an elliptic curve
    // key.
    configuration.setPrivateKey(QSslKey(pem, QSsl::Ec, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // the clients show no certificate
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(configuration);
    m_server = std::move(server);
    listen();
}

void LoopbackHttpServer::listen()
{
    m_server->listen(QHostAddress::LocalHost, 0);
    if (m_tls) {
        // a TLS connection is pending only once its handshake is done
        connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this,
            &LoopbackHttpServer::accept);
    } else {
        connect(m_server.get(), &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
    }
}

QByteArray LoopbackHttpServer::Request::header(const QByteArray &name) const
{
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    // The first match wins.
    for (const QByteArray &line : head.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

QByteArray LoopbackHttpServer::jsonReply(const QByteArray &body, int status)
{
    return "HTTP/1.1 " + QByteArray::number(status)
        + " Status\r\nContent-Type: application/json\r\n" + "Content-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void LoopbackHttpServer::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++m_connections;
        socket->setParent(this);
        // The lambda shares ownership, so the bytes last from one readyRead to the next.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request;
            request.head = buffer->left(end);
            // A missing header converts to 0, so such a request is complete at its blank line.
            // With end at 50 and a length of 10, the handler waits for 64 bytes.
            const qsizetype length = request.header("Content-Length").toLongLong();
            if (buffer->size() - (end + 4) < length)
                return;
            request.body = buffer->mid(end + 4, length);
            // Without this, bytes that come later would record the same request again.
            buffer->clear();
            m_requests << request;
            if (m_reply.isEmpty())
                return;
            socket->write(m_reply);
            socket->disconnectFromHost();
        });
    }
}

quint16 closedLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), after which serverPort() returns 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
