#include "libs/QZCommonUtils/CommProductInfo.h"

#include "libs/QZCommonUtils/CommUtils.h"

namespace {

// The product id the application asks about; the maker publishes no other product here.
constexpr int kStillcastProductId = 155;

const char *const kWebHomeKey = "commonUtils.server.webHome";

} // namespace

std::shared_ptr<CommProductInfo> CommProductInfo::getInfoWithProductID_appLang_appType(
    int productId, const QString &appLang, const QString &appType)
{
    if (productId != kStillcastProductId)
        return nullptr;
    QString home = CommUtils::serverAddressForKey(QString::fromLatin1(kWebHomeKey), QString());
    while (home.endsWith(QLatin1Char('/')))
        home.chop(1);
    const bool chinese = appLang == QLatin1String("ChineseSimplified");
    // Pages carry the language so that the site answers in the interface language.
    const QString language = chinese ? QStringLiteral("zh-cn") : QStringLiteral("en");

    auto info = std::shared_ptr<CommProductInfo>(new CommProductInfo);
    info->m_productID = productId;
    info->m_identify = QStringLiteral("Stillcast");
    info->m_localizedName = QStringLiteral("Stillcast");
    // Without a web home there are no pages: the help menu and the about window leave them out.
    const auto page = [&](const QString &rest) {
        return home.isEmpty() ? QString() : home + QLatin1Char('/') + language + rest;
    };
    info->m_urlHome = page(QStringLiteral("/"));
    info->m_urlProduct = page(QStringLiteral("/stillcast/"));
    info->m_urlSupport = page(QStringLiteral("/support/"));
    info->m_urlFAQ = page(QStringLiteral("/stillcast/tutorial/"));
    // No forum for this product: the help menu leaves the item out.
    info->m_urlForum = QString();
    info->m_copyright = chinese
        ? QStringLiteral("Copyright © 2026 Corvell Software。保留所有权利。")
        : QStringLiteral("Copyright © 2026 Corvell Software. All rights reserved.");
    Q_UNUSED(appType); // every channel gets the same pages
    return info;
}

QString CommProductInfo::getAppIdentifyByID(int productId)
{
    return productId == kStillcastProductId ? QStringLiteral("Stillcast") : QString();
}
