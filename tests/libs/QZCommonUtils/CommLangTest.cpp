/*
 * Checks the app's text lookup from end to end: the shipped JSON tables are complete and
 * consistent, lookups fall back and log as expected, and the current language follows the app
 * settings. Some tests read the shipped tables directly as JSON and compare them with what
 * CommLang returns; others write small tables to a temporary folder and point CommLang at it with
 * reloadTables(folder). The loaded tables and the current language are shared by the whole
 * process, so the fixture reloads the shipped tables around each test. Within a test, tables must
 * be loaded before a language is chosen, and a LogWatch must exist before the calls whose messages
 * it counts.
 */
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "platform/AppResources.h"
#include "tests/libs/QZCommonUtils/LogWatch.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Reads one id per line, skipping blank lines and lines that start with '#'. Trimming also drops
// the '\r' of Windows line endings. EXPECT is used because ASSERT returns without a value and so
// compiles only in void functions.
QStringList inventoryTextIds()
{
    QFile file(QStringLiteral(STILLCAST_TEST_FIXTURES "/text-ids.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "tests/fixtures/text-ids.txt";
    QStringList ids;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString id = QString::fromUtf8(line).trimmed();
        if (!id.isEmpty() && !id.startsWith(QLatin1Char('#')))
            ids << id;
    }
    return ids;
}

// Parses the resource itself, without CommLang, so the lookup can be compared with an independent
// reading. Unparsable JSON gives an empty object, which then shows up as missing texts in the
// caller.
QJsonObject shippedTable(const QString &langName)
{
    QFile file(
        AppResources::pathForResource(QStringLiteral("lang/") + langName, QStringLiteral("json")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(langName);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Returns the placeholders sorted, with duplicates kept, so a translation may reorder them but not
// drop or repeat one: "[#b#] of [#a#]" and "[#a#]: [#b#]" both give [#a#], [#b#].
QStringList placeholdersIn(const QString &text)
{
    static const QRegularExpression placeholder(QStringLiteral("\\[#\\w+#\\]"));
    QStringList found;
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        found << it.next().captured(0);
    found.sort();
    return found;
}

// A failed ASSERT leaves only this helper, not the calling test. The QFile destructor closes and
// flushes the file on return, so the table can be loaded straight afterwards.
void writeTable(const QString &folder, const QString &name, const QByteArray &json)
{
    QFile file(folder + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
}

// A folder of its own for tables a test writes.
QString freshTableFolder(const char *name)
{
    const QString folder
        = TestSupport::processFolder() + QStringLiteral("/lang-") + QLatin1String(name);
    // Clears tables left by an earlier use of the same name; a leftover file would otherwise be
    // loaded as one more language.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

class CommLangTest : public ::testing::Test
{
protected:
    void SetUp() override { CommLang::reloadTables(); }
    void TearDown() override
    {
        // Reload first: English has to be selected from the shipped tables, not from a folder the
        // test wrote.
        CommLang::reloadTables();
        CommLang::setCurrentLangName(QStringLiteral("English"));
    }
};

} // namespace

TEST_F(CommLangTest, EveryTextIdHasTextInBothShippedTables)
{
    const QStringList ids = inventoryTextIds();
    // Stops here on a mismatch, since an empty list would let the loops below pass without
    // checking anything. Adding or removing an id in text-ids.txt means changing this number too.
    ASSERT_EQ(ids.size(), 195);
    for (const char *langName : { "English", "ChineseSimplified" }) {
        SCOPED_TRACE(langName);
        const QJsonObject table = shippedTable(QLatin1String(langName));
        for (const QString &id : ids) {
            SCOPED_TRACE(qPrintable(id));
            EXPECT_TRUE(table.value(id).isString());
            EXPECT_FALSE(table.value(id).toString().trimmed().isEmpty());
        }
        // The same answer through the lookup: no id falls back anywhere.
        LogWatch log;
        ASSERT_TRUE(CommLang::setCurrentLangName(QLatin1String(langName)));
        for (const QString &id : ids)
            EXPECT_EQ(CommLang::GetAppLang(id), table.value(id).toString()) << qPrintable(id);
        // Needed besides the text comparison: where a text equals its id, as with "Cancel" in
        // English, a fallback to the id would return the same string.
        EXPECT_TRUE(log.linesContaining(QStringLiteral("is missing")).isEmpty());
    }
}

TEST_F(CommLangTest, ChineseKeepsEveryPlaceholderAndIsTranslated)
{
    const QJsonObject english = shippedTable(QStringLiteral("English"));
    const QJsonObject chinese = shippedTable(QStringLiteral("ChineseSimplified"));
    const QRegularExpression han(QStringLiteral("\\p{Han}"));
    // Unit words that read the same in both languages.
    const QSet<QString> sameInBoth { QStringLiteral("fileSizeWhen") };
    for (auto it = english.begin(); it != english.end(); ++it) {
        // Keys with a leading underscore, such as _code and _displayName, describe the table and
        // are not texts.
        if (it.key().startsWith(QLatin1Char('_')))
            continue;
        SCOPED_TRACE(qPrintable(it.key()));
        const QString translated = chinese.value(it.key()).toString();
        EXPECT_EQ(placeholdersIn(translated), placeholdersIn(it.value().toString()));
        // The exemption covers only the check for Chinese characters; placeholders are compared
        // for these ids too. A key absent from the Chinese table yields an empty string and fails
        // here.
        if (!sameInBoth.contains(it.key())) {
            EXPECT_TRUE(translated.contains(han)) << qPrintable(translated);
        }
    }

    // The code replaces these placeholders, so the English texts must hold them.
    const struct
    {
        const char *id;
        // List these in sorted order, because placeholdersIn() sorts its result and the comparison
        // is exact.
        QStringList placeholders;
    } kPlaceholders[] = {
        { "QuitApp", { QStringLiteral("[#AppName#]") } },
        { "RecordedVia", { QStringLiteral("[#AppName#]"), QStringLiteral("[#HomePage#]") } },
        { "AppAutoExitTime", { QStringLiteral("[#seconds#]") } },
        { "PCAutoSleepTime", { QStringLiteral("[#seconds#]") } },
        { "PCAutoShutdownTime", { QStringLiteral("[#seconds#]") } },
    };
    for (const auto &c : kPlaceholders) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(placeholdersIn(english.value(QLatin1String(c.id)).toString()), c.placeholders);
    }
}

TEST_F(CommLangTest, MissingTextFallsBackToEnglishThenToTheIdLoggedOnce)
{
    const QString folder = freshTableFolder("fallback");
    // Apple is in both tables, Pear only in the English one and Plum in neither, which gives one
    // id for each step of the fallback.
    writeTable(folder, QStringLiteral("English.json"), R"({"Apple": "Apple", "Pear": "Pear"})");
    writeTable(folder, QStringLiteral("ChineseSimplified.json"), R"({"Apple": "苹果"})");
    CommLang::reloadTables(folder);
    ASSERT_TRUE(CommLang::setCurrentLangName(QStringLiteral("ChineseSimplified")));

    const struct
    {
        const char *id;
        const char *text;
        int logLines;
    } kCases[] = {
        { "Apple", "苹果", 0 }, { "Pear", "Pear", 1 }, // from English
        { "Plum", "Plum", 1 }, // in no table: the id
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.id);
        // A new watch for each id, so the count covers just its three lookups; one line after
        // three calls shows that repeats stay silent.
        LogWatch log;
        for (int call = 0; call < 3; ++call)
            EXPECT_EQ(CommLang::GetAppLang(QLatin1String(c.id)), QString::fromUtf8(c.text));
        EXPECT_EQ(log.linesContaining(QStringLiteral("\"%1\"").arg(QLatin1String(c.id))).size(),
            c.logLines);
    }

    // English itself falls back to the id.
    ASSERT_TRUE(CommLang::setCurrentLangName(QStringLiteral("English")));
    // Plum was already reported under Chinese, yet one new line is expected after the switch to
    // English.
    LogWatch log;
    EXPECT_EQ(CommLang::GetAppLang(QStringLiteral("Plum")), QStringLiteral("Plum"));
    EXPECT_EQ(CommLang::GetAppLang(QStringLiteral("Plum")), QStringLiteral("Plum"));
    EXPECT_EQ(log.linesContaining(QStringLiteral("\"Plum\"")).size(), 1);
}

TEST_F(CommLangTest, SettingTheLanguageSwitchesTexts)
{
    auto appInfo = std::make_shared<CommAppInfo>();
    appInfo->setAppLang(QStringLiteral("ChineseSimplified"));
    QZCommonUtils::setAppInfo(appInfo);
    EXPECT_EQ(CommLang::currentLangName(), QStringLiteral("ChineseSimplified"));
    EXPECT_EQ(CommLang::GetAppLang(QStringLiteral("Cancel")), QStringLiteral("取消"));
    EXPECT_EQ(QZCommonUtils::appInfo()->get_lang_code(), QStringLiteral("zh-CN"));

    // A language without a table is refused; the texts stay as they were.
    appInfo = std::make_shared<CommAppInfo>();
    appInfo->setAppLang(QStringLiteral("Klingon"));
    QZCommonUtils::setAppInfo(appInfo);
    EXPECT_EQ(CommLang::currentLangName(), QStringLiteral("ChineseSimplified"));
    // The language code comes from the app info, not from CommLang's current language: with
    // "Klingon" it is "en" while the texts are still Chinese.
    EXPECT_EQ(QZCommonUtils::appInfo()->get_lang_code(), QStringLiteral("en"));

    appInfo = std::make_shared<CommAppInfo>();
    appInfo->setAppLang(QStringLiteral("English"));
    QZCommonUtils::setAppInfo(appInfo);
    EXPECT_EQ(CommLang::GetAppLang(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
}

TEST_F(CommLangTest, LanguageListComesFromTheTablesPresent)
{
    const auto shipped = CommLang::GetAppLangInfos();
    ASSERT_EQ(shipped.size(), 2);
    EXPECT_EQ(shipped[0]->langName(), QStringLiteral("English"));
    EXPECT_EQ(shipped[1]->langName(), QStringLiteral("ChineseSimplified"));
    EXPECT_EQ(shipped[1]->langDisplayName(), QStringLiteral("简体中文"));

    const QString folder = freshTableFolder("list");
    // The files are written in a different order from the one expected below. German has no
    // _displayName, and Broken.json is valid JSON whose top level is an array, so it must be left
    // out and logged once.
    writeTable(folder, QStringLiteral("German.json"), R"({"_code": "de", "Cancel": "Abbrechen"})");
    writeTable(folder, QStringLiteral("English.json"),
        R"({"_displayName": "English", "Cancel": "Cancel"})");
    writeTable(folder, QStringLiteral("Broken.json"), R"(["not", "an", "object"])");
    writeTable(folder, QStringLiteral("ChineseSimplified.json"), R"({"_displayName": "简体中文"})");
    // Created before the reload, because the message about Broken.json is logged while the tables
    // load.
    LogWatch log;
    CommLang::reloadTables(folder);
    const auto infos = CommLang::GetAppLangInfos();
    QStringList names;
    for (const auto &info : infos)
        names << info->langName();
    // English comes first although ChineseSimplified precedes it alphabetically.
    EXPECT_EQ(names,
        (QStringList { QStringLiteral("English"), QStringLiteral("ChineseSimplified"),
            QStringLiteral("German") }));
    EXPECT_EQ(log.linesContaining(QStringLiteral("Broken.json")).size(), 1);
    // Fatal on null, as the next check dereferences the result.
    ASSERT_NE(CommLang::GetAppLangInfoWithLangName(QStringLiteral("German")), nullptr);
    // Without a display name the table's own name is shown.
    EXPECT_EQ(CommLang::GetAppLangInfoWithLangName(QStringLiteral("German"))->langDisplayName(),
        QStringLiteral("German"));
    EXPECT_EQ(CommLang::GetAppLangInfoWithLangName(QStringLiteral("Broken")), nullptr);
    EXPECT_TRUE(CommLang::setCurrentLangName(QStringLiteral("German")));
    EXPECT_EQ(CommLang::GetAppLang(QStringLiteral("Cancel")), QStringLiteral("Abbrechen"));
}

TEST_F(CommLangTest, NoTablesMeansNotReadyAndIdsShown)
{
    const QString folder = freshTableFolder("empty");
    CommLang::reloadTables(folder);
    EXPECT_FALSE(CommLang::InitCompleted());
    EXPECT_TRUE(CommLang::GetAppLangInfos().isEmpty());
    EXPECT_EQ(CommLang::GetAppLang(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
    // Loading the shipped tables again must make CommLang ready, so the empty state does not
    // stick.
    CommLang::reloadTables();
    EXPECT_TRUE(CommLang::InitCompleted());
}

TEST_F(CommLangTest, SystemLanguageIsTheOfferedMatch)
{
    const struct
    {
        const char *locale;
        // de_DE expects English as the fallback, since no German table is shipped, while en_GB
        // matches the English table itself.
        const char *langName;
    } kCases[] = {
        { "zh_CN", "ChineseSimplified" },
        { "zh_SG", "ChineseSimplified" },
        { "zh_TW", "English" }, // traditional script: no table
        { "de_DE", "English" },
        { "en_GB", "English" },
    };
    // A default-constructed QLocale copies the current default. The default is process-wide, so it
    // is put back after the loop; the checks inside are non-fatal, so a mismatch does not skip
    // that.
    const QLocale previous;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.locale);
        QLocale::setDefault(QLocale(QLatin1String(c.locale)));
        EXPECT_EQ(CommLang::GetSystemLanguage(), QLatin1String(c.langName));
    }
    QLocale::setDefault(previous);
}
