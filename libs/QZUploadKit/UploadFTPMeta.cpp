/*
 * Builds one line of text from the upload's fields, filling all six places in a single arg() call,
 * so a "%2" inside a path stays literal.
 */
#include "libs/QZUploadKit/UploadFTPMeta.h"

QString UploadFTPMeta::description() const
{
    return QStringLiteral("{localFilePath: \"%1\", hostName: \"%2\", portNumber: %3, "
                          "userName: \"%4\", password: %5, remoteFolderPath: \"%6\"}")
        .arg(m_localFilePath, m_hostName, QString::number(m_portNumber), m_userName,
            m_password.isEmpty() ? QStringLiteral("(none)") : QStringLiteral("(set)"),
            m_remoteFolderPath);
}
