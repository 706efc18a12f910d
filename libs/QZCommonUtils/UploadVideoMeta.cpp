/*
 * Formats a recording's metadata as one line of log text, with the public flag spelled YES or NO.
 */
#include "libs/QZCommonUtils/UploadVideoMeta.h"

QString UploadVideoMeta::description() const
{
    return QStringLiteral("{file: %1, title: %2, description: %3, public: %4}")
        .arg(m_metaFileName, m_metaTitle, m_metaDescription,
            m_metaIsPublic ? QStringLiteral("YES") : QStringLiteral("NO"));
}
