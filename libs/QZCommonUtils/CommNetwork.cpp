/*
 * Gives the library's requests one shared manager, one TLS setup, one form of error and one way
 * onto the main thread.
 */
#include "libs/QZCommonUtils/CommNetwork.h"

#include "libs/QZCommonUtils/CommUtils.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>

QNetworkAccessManager *CommNetwork::manager()
{
    static QPointer<QNetworkAccessManager> manager;
    // The application object owns the manager and deletes it with itself; the QPointer then reads
    // null, so a call under a later application object makes a new manager instead of returning a
    // dangling pointer.
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

void CommNetwork::applyTls(QNetworkRequest &request)
{
    QSslConfiguration tls = request.sslConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString caFile = CommUtils::caFilePath();
    // an unreadable file leaves no authority at all: nothing is trusted, as with libcurl
    if (!caFile.isEmpty())
        tls.setCaCertificates(QSslCertificate::fromPath(
            caFile, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString));
    request.setSslConfiguration(tls);
}

QString CommNetwork::addressForLog(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

PlatformError CommNetwork::error(qint64 code, const QString &description, const QUrl &url)
{
    PlatformError error;
    error.domain = QString::fromLatin1(CommUtils::kNetworkErrorDomain);
    error.code = code;
    error.localizedDescription = description;
    // The address goes in stripped by addressForLog(), so an error can be logged whole.
    error.userInfo.insert(QStringLiteral("NSErrorFailingURLStringKey"), addressForLog(url));
    return error;
}

bool CommNetwork::onMainQueue(std::function<void()> task)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    // Queued even when the caller is already on the main thread, so the task never runs inside
    // this call.
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
    return true;
}
