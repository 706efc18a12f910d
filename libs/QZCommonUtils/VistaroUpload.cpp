/*
 * Implements the parts of an upload record that do more than store a value: the path setter
 * measures the file, and the getters with a default write it into the field. Reading can therefore
 * change the record: permission() on a fresh one stores "4", and the field counts as set from then
 * on.
 */
#include "libs/QZCommonUtils/VistaroUpload.h"

#include <QFileInfo>

namespace {

// A getter with a default keeps it once read, so the record sends what it showed.
QString &withDefault(QString &field, const QString &fallback)
{
    // Tests for null, not for empty: a text set to empty on purpose is kept.
    if (field.isNull())
        field = fallback;
    return field;
}

} // namespace

void VistaroUpload::setVideoPath(const QString &path)
{
    m_videoPath = path;
    const QFileInfo info(path);
    // The size is taken at this moment and does not follow a file that grows later.
    m_videoSize = info.isFile() ? QString::number(info.size()) : QStringLiteral("0");
}

QString VistaroUpload::platform() { return withDefault(m_platform, QLatin1String("")); }
QString VistaroUpload::appName() { return withDefault(m_appName, QLatin1String("")); }
QString VistaroUpload::appVersion() { return withDefault(m_appVersion, QLatin1String("")); }
QString VistaroUpload::appLang() { return withDefault(m_appLang, QLatin1String("")); }
QString VistaroUpload::videoTitle() { return withDefault(m_videoTitle, QLatin1String("")); }
QString VistaroUpload::password() { return withDefault(m_password, QLatin1String("")); }
QString VistaroUpload::category() { return withDefault(m_category, QLatin1String("")); }
QString VistaroUpload::permission() { return withDefault(m_permission, QStringLiteral("4")); }
