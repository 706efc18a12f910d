#pragma once

#include <QString>

#include <memory>

// What the maker publishes about one product: its identity, its name in a language, its pages
// and copyright. The pages live under the web home address, setting "commonUtils.server.webHome"
// (empty by default: then every page address is empty and no menu offers it).
class CommProductInfo
{
public:
    // The record of the product in the given interface language; nullptr for an unknown id.
    static std::shared_ptr<CommProductInfo> getInfoWithProductID_appLang_appType(
        int productId, const QString &appLang, const QString &appType);
    // The product's identity ("Stillcast"); empty for an unknown id.
    static QString getAppIdentifyByID(int productId);

    int productID() const { return m_productID; }
    QString identify() const { return m_identify; }
    QString localizedName() const { return m_localizedName; }
    QString urlHome() const { return m_urlHome; }
    QString urlSupport() const { return m_urlSupport; }
    QString urlFAQ() const { return m_urlFAQ; }
    // Empty: the product has no forum.
    QString urlForum() const { return m_urlForum; }
    QString urlProduct() const { return m_urlProduct; }
    QString copyright() const { return m_copyright; }

private:
    int m_productID = 0;
    QString m_identify;
    QString m_localizedName;
    QString m_urlHome;
    QString m_urlSupport;
    QString m_urlFAQ;
    QString m_urlForum;
    QString m_urlProduct;
    QString m_copyright;
};
