#include "share/QZShareFooter.h"

#include "libs/QZCommonUtils/CommAppInfo.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"

QString shareFooterText()
{
    const auto info = QZCommonUtils::appInfo();
    return CommLang::GetAppLang(QStringLiteral("RecordedVia"))
        .replace(QStringLiteral("[#AppName#]"), info->appLocalizedName())
        .replace(QStringLiteral("[#HomePage#]"), info->urlProduct());
}
