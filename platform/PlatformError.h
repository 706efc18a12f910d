#pragma once

#include <QString>
#include <QVariantMap>

// An error as the system reports one: a domain, a code within it, details under the system's key
// names ("NSFilePath", ...) and two texts for people. An empty domain means "no error".
struct PlatformError
{
    QString domain;
    qint64 code = 0;
    QVariantMap userInfo;
    QString localizedDescription;
    QString localizedFailureReason;
};
