#pragma once

#include <QString>

// One offered interface language: the name stored in the settings ("English",
// "ChineseSimplified"), the name shown in the language menu ("English", "简体中文") and the
// language code sent to the maker's services ("en", "zh-CN").
class CommLangInfo
{
public:
    QString langName() const { return m_langName; }
    void setLangName(const QString &langName) { m_langName = langName; }
    QString langDisplayName() const { return m_langDisplayName; }
    void setLangDisplayName(const QString &langDisplayName) { m_langDisplayName = langDisplayName; }
    QString langCode() const { return m_langCode; }
    void setLangCode(const QString &langCode) { m_langCode = langCode; }

private:
    QString m_langName;
    QString m_langDisplayName;
    QString m_langCode;
};
