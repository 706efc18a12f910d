#pragma once

#include <QString>

// One file to put on an FTP server: where it is, where it goes and who logs in.
class UploadFTPMeta
{
public:
    QString localFilePath() const { return m_localFilePath; }
    void setLocalFilePath(const QString &value) { m_localFilePath = value; }
    QString hostName() const { return m_hostName; }
    void setHostName(const QString &value) { m_hostName = value; }
    // 0: the FTP port, 21.
    int portNumber() const { return m_portNumber; }
    void setPortNumber(int value) { m_portNumber = value; }
    QString userName() const { return m_userName; }
    void setUserName(const QString &value) { m_userName = value; }
    QString password() const { return m_password; }
    void setPassword(const QString &value) { m_password = value; }
    // Folders below the login folder, separated by "/"; empty: the login folder itself.
    QString remoteFolderPath() const { return m_remoteFolderPath; }
    void setRemoteFolderPath(const QString &value) { m_remoteFolderPath = value; }

    // For the log; tells only whether a password is set, never the password.
    QString description() const;

private:
    QString m_localFilePath;
    QString m_hostName;
    int m_portNumber = 0;
    QString m_userName;
    QString m_password;
    QString m_remoteFolderPath;
};
