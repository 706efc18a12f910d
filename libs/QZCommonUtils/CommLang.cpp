/*
 * Looks up interface texts by id in JSON tables, one per language, and keeps track of the language
 * in use. The tables are read when a call first needs them, or again by reloadTables, into one
 * state that a lock guards. A lookup tries the current language, then English, then gives back the
 * id itself. Functions that may load collect their log lines while they hold the lock and write
 * them after releasing it.
 */
#include "libs/QZCommonUtils/CommLang.h"

#include "libs/QZCommonUtils/CommLog.h"
#include "platform/AppResources.h"
#include "platform/Guarded.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>

#include <map>

namespace {

const QString kEnglish = QStringLiteral("English");

struct LangTable
{
    // Shared with menuOrder, so the table and the menu refer to the same record.
    std::shared_ptr<CommLangInfo> info;
    QHash<QString, QString> texts;
};

struct LangState
{
    // Means that loading was tried, not that it worked: with no tables found, later lookups do not
    // search the disk again. reloadTables reads regardless.
    bool loaded = false;
    std::map<QString, LangTable> tables; // by language name
    QList<std::shared_ptr<CommLangInfo>> menuOrder;
    QString current = kEnglish;
    QSet<QString> loggedMisses; // "<language>/<text id>"
};

Guarded<LangState> g_state;

// The folder is wherever the English table is found; without that table there is no default
// folder.
QString defaultFolder()
{
    const QString english
        = AppResources::pathForResource(QStringLiteral("lang/English"), QStringLiteral("json"));
    return english.isEmpty() ? QString() : QFileInfo(english).absolutePath();
}

// Reads every table of the folder; returns the log lines to write once the lock is released.
QStringList loadTables(LangState &state, const QString &requestedFolder)
{
    QStringList problems;
    // A load replaces everything except the current language, which is checked again at the end.
    // Forgetting the logged misses lets the new tables report theirs.
    state.loaded = true;
    state.tables.clear();
    state.menuOrder.clear();
    state.loggedMisses.clear();

    const QString folder = requestedFolder.isEmpty() ? defaultFolder() : requestedFolder;
    if (folder.isEmpty()) {
        problems << QStringLiteral("[CommLang::loadTables] no language tables in %1")
                        .arg(AppResources::searchFolders().join(QStringLiteral(", ")));
        return problems;
    }
    const QFileInfoList files = QDir(folder).entryInfoList(
        { QStringLiteral("*.json") }, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &file : files) {
        QFile input(file.absoluteFilePath());
        if (!input.open(QIODevice::ReadOnly)) {
            problems << QStringLiteral("[CommLang::loadTables] cannot read %1: %2")
                            .arg(file.absoluteFilePath(), input.errorString());
            // One unreadable or malformed file costs only its own language; the loop goes on with
            // the others.
            continue;
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(input.readAll(), &parseError);
        if (!document.isObject()) {
            problems << QStringLiteral("[CommLang::loadTables] %1 is not a JSON object: %2")
                            .arg(file.absoluteFilePath(), parseError.errorString());
            continue;
        }
        LangTable table;
        table.info = std::make_shared<CommLangInfo>();
        // The file name is the language's name: "ChineseSimplified.json" becomes
        // "ChineseSimplified".
        table.info->setLangName(file.completeBaseName());
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isString())
                continue;
            // Keys starting with "_" describe the table; text ids never do.
            if (it.key() == QLatin1String("_displayName"))
                table.info->setLangDisplayName(it.value().toString());
            else if (it.key() == QLatin1String("_code"))
                table.info->setLangCode(it.value().toString());
            else if (!it.key().startsWith(QLatin1Char('_')))
                table.texts.insert(it.key(), it.value().toString());
        }
        if (table.info->langDisplayName().isEmpty())
            table.info->setLangDisplayName(table.info->langName());
        // std::move is only a cast here; the table is emptied by the assignment, after the key has
        // been read from it.
        state.tables[table.info->langName()] = std::move(table);
    }

    // English leads the menu; the others follow by name (the map's order).
    if (auto english = state.tables.find(kEnglish); english != state.tables.end())
        state.menuOrder << english->second.info;
    else
        problems << QStringLiteral("[CommLang::loadTables] %1 holds no English table").arg(folder);
    for (const auto &[name, table] : state.tables) {
        if (name != kEnglish)
            state.menuOrder << table.info;
    }
    // After a reload the chosen language may have no table any more. English is then set even if
    // its own table is missing, in which case lookups show the ids.
    if (!state.tables.count(state.current))
        state.current = kEnglish;
    return problems;
}

void logAll(const QStringList &lines)
{
    for (const QString &line : lines)
        CommLog::E(line);
}

} // namespace

QString CommLang::GetAppLang(const QString &textId)
{
    QStringList problems;
    QString text;
    {
        auto state = g_state.lock();
        if (!state->loaded)
            problems = loadTables(*state, QString());
        const QString current = state->current;
        auto table = state->tables.find(current);
        if (table != state->tables.end()) {
            if (auto found = table->second.texts.constFind(textId);
                found != table->second.texts.cend())
                text = *found;
        }
        // Still null here means the current language gave no text.
        if (text.isNull()) {
            QString fallback;
            // When English is the current language its table has just been searched, so a second
            // look would find nothing new.
            if (current != kEnglish) {
                if (auto english = state->tables.find(kEnglish); english != state->tables.end())
                    fallback = english->second.texts.value(textId);
            }
            const bool fromEnglish = !fallback.isNull();
            text = fromEnglish ? fallback : textId;
            // Each miss is logged once per language until the tables are loaded again. "Cancel"
            // missing in ChineseSimplified is remembered as "ChineseSimplified/Cancel", and later
            // lookups of it stay quiet.
            const QString missKey = current + QLatin1Char('/') + textId;
            if (!state->loggedMisses.contains(missKey)) {
                state->loggedMisses.insert(missKey);
                problems << (fromEnglish
                        ? QStringLiteral("[CommLang::GetAppLang] \"%1\" is missing in %2; the "
                                         "English text is shown")
                              .arg(textId, current)
                        : QStringLiteral("[CommLang::GetAppLang] \"%1\" is missing in %2 and "
                                         "English; the id is shown")
                              .arg(textId, current));
            }
        }
    }
    // The block above has ended and released the lock, so writing the log does not hold up other
    // lookups.
    logAll(problems);
    return text;
}

// Ready means that an English table was loaded, since lookups fall back on it; other languages may
// be missing. The first call may do the loading itself.
bool CommLang::InitCompleted()
{
    QStringList problems;
    bool ready = false;
    {
        auto state = g_state.lock();
        if (!state->loaded)
            problems = loadTables(*state, QString());
        ready = state->tables.count(kEnglish) > 0;
    }
    logAll(problems);
    return ready;
}

QList<std::shared_ptr<CommLangInfo>> CommLang::GetAppLangInfos()
{
    QStringList problems;
    QList<std::shared_ptr<CommLangInfo>> infos;
    {
        auto state = g_state.lock();
        if (!state->loaded)
            problems = loadTables(*state, QString());
        // Copies, so that no caller can rename a language behind the tables' back.
        for (const auto &info : state->menuOrder)
            infos << std::make_shared<CommLangInfo>(*info);
    }
    logAll(problems);
    return infos;
}

// The result is a copy that belongs to the caller, so changing it does not affect the tables. Null
// for a name without a table; names are compared exactly, including case.
std::shared_ptr<CommLangInfo> CommLang::GetAppLangInfoWithLangName(const QString &langName)
{
    for (const auto &info : GetAppLangInfos()) {
        if (info->langName() == langName)
            return info;
    }
    return nullptr;
}

// Takes the first match in menu order and compares languages without territories, so a system set
// to de_AT accepts a table with code "de". For Chinese the script must agree too: a zh_TW system
// passes over "zh-CN" and gets English if nothing else matches.
QString CommLang::GetSystemLanguage()
{
    // QLocale() is the system's locale unless the application chose another one.
    const QLocale locale;
    for (const auto &info : GetAppLangInfos()) {
        if (info->langCode().isEmpty())
            continue;
        const QLocale offered(info->langCode());
        if (offered.language() != locale.language())
            continue;
        // Chinese in traditional script is a different table.
        if (offered.language() == QLocale::Chinese && offered.script() != locale.script())
            continue;
        return info->langName();
    }
    return kEnglish;
}

bool CommLang::setCurrentLangName(const QString &langName)
{
    QStringList problems;
    bool accepted = false;
    {
        auto state = g_state.lock();
        // Loading comes before the test, because in an empty map no name would be accepted.
        if (!state->loaded)
            problems = loadTables(*state, QString());
        accepted = state->tables.count(langName) > 0;
        if (accepted)
            state->current = langName;
        else
            problems << QStringLiteral(
                "[CommLang::setCurrentLangName] no table for \"%1\"; %2 stays")
                            .arg(langName, state->current);
    }
    logAll(problems);
    return accepted;
}

// Does not load the tables, so it answers English until a language is set. The copy is made while
// the temporary lock is still held.
QString CommLang::currentLangName()
{
    return g_state.lock()->current;
}

// An empty folder means the default one. The current language stays in use if the newly read
// tables include it.
void CommLang::reloadTables(const QString &folder)
{
    QStringList problems;
    {
        auto state = g_state.lock();
        problems = loadTables(*state, folder);
    }
    logAll(problems);
}
