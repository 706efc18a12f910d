#pragma once

#include <QString>

// A screenshot to publish on the Snapveil image service.
class UploadImageMeta
{
public:
    QString metaFileName() const { return m_metaFileName; }
    void setMetaFileName(const QString &value) { m_metaFileName = value; }
    QString metaTitle() const { return m_metaTitle; }
    void setMetaTitle(const QString &value) { m_metaTitle = value; }
    // Empty: the image is public.
    QString metaPassword() const { return m_metaPassword; }
    void setMetaPassword(const QString &value) { m_metaPassword = value; }

    // For the log; tells only whether a password is set, never the password.
    QString description() const;

private:
    QString m_metaFileName;
    QString m_metaTitle;
    QString m_metaPassword;
};
