#pragma once

#include <QImage>
#include <QString>

// The application-information record the application hands to QZCommonUtils at start and after
// each language change. A plain record; not shared between threads while it is being filled.
class CommAppInfo
{
public:
    // Tracking id of the installation channel; empty when none.
    QString appqzga() const { return m_appqzga; }
    void setAppqzga(const QString &value) { m_appqzga = value; }
    int appID() const { return m_appID; }
    void setAppID(int value) { m_appID = value; }
    QString appName() const { return m_appName; }
    void setAppName(const QString &value) { m_appName = value; }
    QString appLocalizedName() const { return m_appLocalizedName; }
    void setAppLocalizedName(const QString &value) { m_appLocalizedName = value; }
    // "v1.0.0 (Build 11/24/2020)"
    QString appVersion() const { return m_appVersion; }
    void setAppVersion(const QString &value) { m_appVersion = value; }
    // The build's channel type ("web", "store", ...).
    QString appType() const { return m_appType; }
    void setAppType(const QString &value) { m_appType = value; }
    // An interface-language name of CommLang ("English", "ChineseSimplified").
    QString appLang() const { return m_appLang; }
    void setAppLang(const QString &value) { m_appLang = value; }
    QString urlHome() const { return m_urlHome; }
    void setUrlHome(const QString &value) { m_urlHome = value; }
    QString urlSupport() const { return m_urlSupport; }
    void setUrlSupport(const QString &value) { m_urlSupport = value; }
    QString urlFAQ() const { return m_urlFAQ; }
    void setUrlFAQ(const QString &value) { m_urlFAQ = value; }
    // May be empty: then the help menu offers no forum.
    QString urlForum() const { return m_urlForum; }
    void setUrlForum(const QString &value) { m_urlForum = value; }
    QString urlProduct() const { return m_urlProduct; }
    void setUrlProduct(const QString &value) { m_urlProduct = value; }
    QImage appImage() const { return m_appImage; }
    void setAppImage(const QImage &value) { m_appImage = value; }

    // The language code of appLang for the maker's services ("en", "zh-CN"); "en" when the
    // language is not offered.
    QString get_lang_code() const;

private:
    QString m_appqzga;
    int m_appID = 0;
    QString m_appName;
    QString m_appLocalizedName;
    QString m_appVersion;
    QString m_appType;
    QString m_appLang;
    QString m_urlHome;
    QString m_urlSupport;
    QString m_urlFAQ;
    QString m_urlForum;
    QString m_urlProduct;
    QImage m_appImage;
};
