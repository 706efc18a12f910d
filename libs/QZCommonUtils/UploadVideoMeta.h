/*
 * Holds the file name, title, description and visibility of one video: the setters store what they
 * are given unchecked, and description() renders all four for the log.
 */
#pragma once

#include <QString>

// A recording to publish on YouTube.
class UploadVideoMeta
{
public:
    QString metaFileName() const { return m_metaFileName; }
    void setMetaFileName(const QString &value) { m_metaFileName = value; }
    QString metaTitle() const { return m_metaTitle; }
    void setMetaTitle(const QString &value) { m_metaTitle = value; }
    QString metaDescription() const { return m_metaDescription; }
    void setMetaDescription(const QString &value) { m_metaDescription = value; }
    bool metaIsPublic() const { return m_metaIsPublic; }
    void setMetaIsPublic(bool value) { m_metaIsPublic = value; }

    // For the log.
    QString description() const;

private:
    QString m_metaFileName;
    QString m_metaTitle;
    QString m_metaDescription;
    // False until set, so a record nobody touched describes itself as "public: NO".
    bool m_metaIsPublic = false;
};
