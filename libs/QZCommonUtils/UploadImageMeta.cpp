/*
 * Formats an image's metadata in a single arg() call, so a "%2" inside a file name stays literal.
 */
#include "libs/QZCommonUtils/UploadImageMeta.h"

QString UploadImageMeta::description() const
{
    return QStringLiteral("{file: %1, title: %2, password: %3}")
        .arg(m_metaFileName, m_metaTitle,
            m_metaPassword.isEmpty() ? QStringLiteral("none") : QStringLiteral("set"));
}
