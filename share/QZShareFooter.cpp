/*
 * Fills the application name and product page into the translated footer line, then trims what an
 * empty page leaves behind: "App – " loses the blank, the dash and the blank, giving "App".
 */
#include "share/QZShareFooter.h"

#include "libs/QZCommonUtils/CommAppInfo.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"

QString shareFooterText()
{
    const auto info = QZCommonUtils::appInfo();
    QString text = CommLang::GetAppLang(QStringLiteral("RecordedVia"))
                       .replace(QStringLiteral("[#AppName#]"), info->appLocalizedName())
                       .replace(QStringLiteral("[#HomePage#]"), info->urlProduct());
    // Without a home page set, the dash before it would dangle.
    while (!text.isEmpty()
        && (text.back().isSpace() || text.back() == QChar(0x2013) || text.back() == u'-'))
        text.chop(1);
    return text;
}
