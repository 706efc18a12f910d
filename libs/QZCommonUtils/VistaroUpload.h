#pragma once

#include <QString>

// One recording on its way to the video web service, filled by the share form and read by
// CommVistaroUpload. A null QString means "unset": such a field is left out of the create-task
// form. The getters with a default store it the first time they are read while unset.
class VistaroUpload
{
public:
    QString videoPath() const { return m_videoPath; }
    // Also sets videoSize from the file ("0" when there is none).
    void setVideoPath(const QString &path);

    QString platform();
    void setPlatform(const QString &value) { m_platform = value; }
    QString appName();
    void setAppName(const QString &value) { m_appName = value; }
    QString appVersion();
    void setAppVersion(const QString &value) { m_appVersion = value; }
    QString appLang();
    void setAppLang(const QString &value) { m_appLang = value; }
    QString videoTitle();
    void setVideoTitle(const QString &value) { m_videoTitle = value; }
    QString videoFileName() const { return m_videoFileName; }
    void setVideoFileName(const QString &value) { m_videoFileName = value; }
    QString password();
    void setPassword(const QString &value) { m_password = value; }
    QString desc() const { return m_desc; }
    void setDesc(const QString &value) { m_desc = value; }
    QString videoSize() const { return m_videoSize; }
    void setVideoSize(const QString &value) { m_videoSize = value; }
    qint64 manualPublish() const { return m_manualPublish; }
    void setManualPublish(qint64 value) { m_manualPublish = value; }
    QString category();
    void setCategory(const QString &value) { m_category = value; }
    QString userId() const { return m_userId; }
    void setUserId(const QString &value) { m_userId = value; }
    QString userEmail() const { return m_userEmail; }
    void setUserEmail(const QString &value) { m_userEmail = value; }
    QString userNickname() const { return m_userNickname; }
    void setUserNickname(const QString &value) { m_userNickname = value; }
    QString userCtoken() const { return m_userCtoken; }
    void setUserCtoken(const QString &value) { m_userCtoken = value; }
    QString userSylogin() const { return m_userSylogin; }
    void setUserSylogin(const QString &value) { m_userSylogin = value; }
    QString identityToken() const { return m_identityToken; }
    void setIdentityToken(const QString &value) { m_identityToken = value; }
    QString fileUrl() const { return m_fileUrl; }
    void setFileUrl(const QString &value) { m_fileUrl = value; }
    QString sharedUrl() const { return m_sharedUrl; }
    void setSharedUrl(const QString &value) { m_sharedUrl = value; }
    QString playUrl() const { return m_playUrl; }
    void setPlayUrl(const QString &value) { m_playUrl = value; }
    QString taskId() const { return m_taskId; }
    void setTaskId(const QString &value) { m_taskId = value; }
    qint64 catId() const { return m_catId; }
    void setCatId(qint64 value) { m_catId = value; }
    // A VistaroPrivacyType as decimal text; "4" by default.
    QString permission();
    void setPermission(const QString &value) { m_permission = value; }

private:
    QString m_videoPath;
    QString m_platform;
    QString m_appName;
    QString m_appVersion;
    QString m_appLang;
    QString m_videoTitle;
    QString m_videoFileName;
    QString m_password;
    QString m_desc;
    QString m_videoSize;
    qint64 m_manualPublish = 0;
    QString m_category;
    QString m_userId;
    QString m_userEmail;
    QString m_userNickname;
    QString m_userCtoken;
    QString m_userSylogin;
    QString m_identityToken;
    QString m_fileUrl;
    QString m_sharedUrl;
    QString m_playUrl;
    QString m_taskId;
    qint64 m_catId = 0;
    QString m_permission;
};
