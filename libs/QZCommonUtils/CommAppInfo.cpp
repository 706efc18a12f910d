/*
 * Turns the record's language name into a language code, falling back to "en".
 */
#include "libs/QZCommonUtils/CommAppInfo.h"

#include "libs/QZCommonUtils/CommLang.h"

QString CommAppInfo::get_lang_code() const
{
    const auto info = CommLang::GetAppLangInfoWithLangName(m_appLang);
    if (!info || info->langCode().isEmpty())
        return QStringLiteral("en");
    return info->langCode();
}
