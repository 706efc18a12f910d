#pragma once

#include "libs/QZCommonUtils/CommLangInfo.h"

#include <QList>
#include <QString>

#include <memory>

// The language tables: resources lang/<langName>.json, each one JSON object of text id to text,
// plus "_displayName" and "_code" for the language menu. The tables are read on first use.
// A text missing from the current table comes from English, then is the id itself; each such
// miss is logged once. Thread-safe.
class CommLang
{
public:
    // The text of the id in the current interface language.
    static QString GetAppLang(const QString &textId);
    // Whether the tables are read and the English one was found.
    static bool InitCompleted();
    // The offered languages in menu order: English first, then the others by name.
    static QList<std::shared_ptr<CommLangInfo>> GetAppLangInfos();
    // nullptr when no table of that name is present.
    static std::shared_ptr<CommLangInfo> GetAppLangInfoWithLangName(const QString &langName);
    // The offered language that matches the desktop's locale; "English" when none does.
    static QString GetSystemLanguage();

    // Switches the interface language; a name without a table is refused (false) and the
    // current language stays. QZCommonUtils::setAppInfo calls it with the record's appLang.
    static bool setCurrentLangName(const QString &langName);
    // "English" until another language is set.
    static QString currentLangName();

    // Reads the tables again from the given folder (empty: the resources' lang folder) and
    // forgets which misses were logged; the current language stays when it is still offered.
    static void reloadTables(const QString &folder = QString());
};
