#pragma once

#include <QProcess>
#include <QString>

// A D-Bus session bus of a test's own and, when asked, gnome-keyring-daemon serving the Secret
// Service on it with an unlocked login keyring kept under folder. Both stop with the object.
class PrivateKeyring
{
public:
    PrivateKeyring(const QString &folder, bool withKeyring);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;

    bool isReady() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }
    QString busAddress() const { return m_busAddress; }

private:
    QProcess m_bus;
    QProcess m_keyring;
    QString m_busAddress;
    QString m_failure;
};
