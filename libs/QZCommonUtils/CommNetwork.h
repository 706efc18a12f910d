#pragma once

#include "platform/PlatformError.h"

#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkRequest;

// What the library's requests share. Inside the library only.
namespace CommNetwork {

// The one network manager, made on first use; main thread only, like the replies it makes.
QNetworkAccessManager *manager();

// Trusts only the authorities of the CA-file setting (CommUtils::kCAFileKey) when one is set,
// the system's otherwise; the peer is always verified.
void applyTls(QNetworkRequest &request);

// An address fit for a log: no user name, password, query or fragment (they may carry tokens).
QString addressForLog(const QUrl &url);

// An error of CommUtils::kNetworkErrorDomain naming the address.
PlatformError error(qint64 code, const QString &description, const QUrl &url);

// The main queue; false (and nothing queued) when there is no application object.
bool onMainQueue(std::function<void()> task);

} // namespace CommNetwork
