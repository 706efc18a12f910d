/*
 * Pins down the exact results of ToolString's helpers for durations, sizes, dates, free file
 * names, JSON, URLs, comparisons, trimming, Base64, digests and the cache folder. Most tests walk
 * a table of inputs and expected texts, with SCOPED_TRACE telling which row failed. A null QString
 * and an empty one count as different results, so several checks ask for isNull as well as
 * isEmpty. The default locale, the current folder, XDG_CACHE_HOME and the log observer are shared
 * by the whole process; the tests that change them put them back or clear them, and cannot run
 * side by side in threads.
 */
#include "QZToolsKit/Tools/ToolString.h"

#include "platform/SystemLog.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

namespace {

// Collects what reaches the system log while it lives.
class CapturedLog
{
public:
    // The observer keeps a pointer to this object, so the destructor has to remove it before the
    // lines and the mutex go away. Removal sets no observer at all, so two of these objects must
    // not overlap.
    CapturedLog()
    {
        SystemLog::setObserverForTesting([this](const QString &line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines << line;
        });
    }
    ~CapturedLog() { SystemLog::setObserverForTesting(nullptr); }

    // Returns a copy taken under the lock, so a test can walk the lines while other threads go on
    // logging.
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// Sets the default locale for one test and puts the old one back.
class LocaleScope
{
public:
    explicit LocaleScope(const QLocale &locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_previous); }

private:
    // A default-constructed QLocale is the default locale of that moment. Members are initialised
    // before the constructor body runs, so this holds the old locale and not the one being set.
    QLocale m_previous;
};

// Creates an empty file, or empties one that exists. ASSERT_TRUE leaves only this helper when it
// fails; the calling test is marked as failed but goes on.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Built in local time, so the clock digits passed in are the ones expected in the formatted text,
// whatever zone the machine is in.
QDateTime localDate(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::LocalTime);
}

} // namespace

// Worked example: 3723.5 is 3600 + 120 + 3 seconds and a half that is dropped, giving 01:02:03.
// Negative values and NaN give zero. Infinity stops the hours at the largest 32-bit signed number,
// and hours take more than two digits when they need them.
TEST(ToolString, DurationTextCutsFractionsAndLetsHoursGrow)
{
    const struct
    {
        double seconds;
        const char *text;
    } kCases[] = {
        { 0, "00:00:00" },
        { -5, "00:00:00" },
        { std::nan(""), "00:00:00" },
        { 59.9, "00:00:59" },
        { 3600 - 0.01, "00:59:59" },
        { 3723.5, "01:02:03" },
        { 86400, "24:00:00" },
        { 360000, "100:00:00" },
        { std::numeric_limits<double>::infinity(), "2147483647:59:59" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(ToolString::stringFromDuration(c.seconds), QString::fromLatin1(c.text));
    }
}

// The unit here is milliseconds, not seconds as in stringFromDuration: 3723500 is 3723 seconds and
// 500 ms, so 01:02:03.500. Parts of a millisecond are cut, which turns 1.9 into .001.
TEST(ToolString, DurationWithMillisecondsTakesMilliseconds)
{
    const struct
    {
        double milliseconds;
        const char *text;
    } kCases[] = {
        { 0, "00:00:00.000" },
        { -1, "00:00:00.000" },
        { 1.9, "00:00:00.001" },
        { 3723500, "01:02:03.500" },
        { 59999, "00:00:59.999" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.milliseconds);
        EXPECT_EQ(
            ToolString::stringFromDurationWithMS(c.milliseconds), QString::fromLatin1(c.text));
    }
}

// Each part further left weighs 60 times more: "1:02:03" is 3600 + 120 + 3, and "2:00:00:00" is 2
// * 60 * 60 * 60 = 432000. Without a colon the result is 0, even for "90". Letters after a number
// are passed over, so "2x" counts as 2. "1.5:00" gives 0, as the text up to its dot has no colon.
TEST(ToolString, SecondsFromTextNeedAColonAndIgnoreFractions)
{
    const struct
    {
        const char *text;
        qint64 seconds;
    } kCases[] = {
        { "", 0 },
        { "05", 0 },
        { "90", 0 },
        { "0:05", 5 },
        { "1:30", 90 },
        { "1:02:03", 3723 },
        { "1:02:03.500", 3723 },
        { "1.5:00", 0 },
        { " 1: 2", 62 },
        { "1:2x:3", 3723 },
        { "a:b", 0 },
        { "-1:00", -60 },
        { "2:00:00:00", 432000 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ToolString::secondFromString(QString::fromLatin1(c.text)), c.seconds);
    }
    // The table's "" is empty but not null, so the null text needs a check of its own.
    EXPECT_EQ(ToolString::secondFromString(QString()), 0);
}

// The number is padded to four characters, and the next unit is taken only above 1000: 1000000
// bytes stay "1000 KB", while 1000001 become "1.000 MB". Decimal counts from 0 to 4 are honoured;
// the rows with 5 and -1 show the text without decimals.
TEST(ToolString, SizeTextIsThousandBasedAndRoundsLikePrintf)
{
    const struct
    {
        qint64 bytes;
        int decimals;
        const char *text;
    } kCases[] = {
        { 0, 0, "   0 KB" }, { 1000, 0, "   1 KB" }, { 999, 1, " 1.0 KB" }, { 500, 1, " 0.5 KB" },
        { 500, 0, "   0 KB" }, // 0.5 is a tie: printf rounds it to even
        { 1000000, 0, "1000 KB" }, { 1000001, 3, "1.000 MB" }, { 1500000, 0, "   2 MB" },
        { 2500000, 0, "   2 MB" }, // a tie again; rounding half up would say 3
        { 1250000, 1, " 1.2 MB" }, { 1500000, 1, " 1.5 MB" }, { 5300000, 0, "   5 MB" },
        { 5300000, 1, " 5.3 MB" }, { 1234567, 2, "1.23 MB" }, { 1234567, 4, "1.2346 MB" },
        { 1234567, 5, "   1 MB" }, { 1234567, -1, "   1 MB" }, { 1000000000000, 0, "1000 GB" },
        { 1000000000001, 0, "   1 TB" }, { 1000000000000000, 0, "1000 TB" },
        { 2500000000000000, 1, "2500.0 TB" }, // past the last unit the number grows
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.bytes);
        SCOPED_TRACE(c.decimals);
        EXPECT_EQ(ToolString::formatSizeFromByte_withDecimalCount(c.bytes, c.decimals),
            QString::fromLatin1(c.text));
    }
    // The form without a decimal count must give the same text as a count of 0, including the tie
    // that rounds 2.5 to 2.
    EXPECT_EQ(ToolString::formatSizeFromByte(2500000), QStringLiteral("   2 MB"));
}

TEST(ToolString, DatePatternsFollowUnicodeLetters)
{
    // Day names, month names and AM/PM depend on the default locale, so it is fixed for the whole
    // test. The object needs a name: an unnamed one would put the old locale back at the end of
    // this statement.
    const LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime morning = localDate(2020, 11, 24, 9, 5, 3, 456);
    // The hour letters differ in range, which shows just after midnight: h counts 1 to 12 and
    // gives 12, k counts 1 to 24 and gives 24, K counts 0 to 11 and gives 0. Text in single quotes
    // is copied as it stands, and two quotes in a row give one, inside or outside quoted text.
    const struct
    {
        QDateTime date;
        const char *pattern;
        const char *text;
    } kCases[] = {
        { morning, "yyyyMMdd_HHmmss", "20201124_090503" },
        { morning, "yyyy-MM-dd HH:mm:ss", "2020-11-24 09:05:03" },
        { morning, "yy/M/d", "20/11/24" },
        { morning, "HH:mm:ss.SSS", "09:05:03.456" },
        { morning, "s.S s.SSSS", "3.4 3.4560" }, // fractions are cut and padded, not rounded
        { morning, "EEE, MMM d", "Tue, Nov 24" },
        { morning, "EEEE, MMMM", "Tuesday, November" },
        { morning, "h:mm a", "9:05 AM" },
        { localDate(2020, 11, 24, 21, 5, 3), "h:mm a", "9:05 PM" },
        { localDate(2020, 11, 24, 0, 7, 0), "h a k K", "12 AM 24 0" },
        { morning, "'at' HH 'o''clock'", "at 09 o'clock" },
        { morning, "''HH''", "'09'" },
        { morning, "yyyy-MM-dd_'Stillcast'", "2020-11-24_Stillcast" },
        // 30 December 2024 lies in the first week of 2025: the file name keeps 2024.
        { localDate(2024, 12, 30, 12, 0, 0), "YYYY-MM-dd", "2024-12-30" },
        { localDate(2024, 12, 30, 12, 0, 0), "yyyy-MM-dd", "2024-12-30" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(ToolString::stringFromDate_formatterString(c.date, QString::fromUtf8(c.pattern)),
            QString::fromUtf8(c.text));
    }
    EXPECT_EQ(ToolString::stringFromDate(morning), QStringLiteral("2020-11-24 09:05:03"));
}

// Only the date follows the locale. The time stays in 24-hour form with two digits each, also for
// US English, whose own style would add AM. The expected dates rest on Qt's locale data, so
// another Qt version may word them differently.
TEST(ToolString, LocalisedDateIsTheMediumDateAndTheTime)
{
    const QDateTime date = localDate(2020, 11, 24, 9, 5, 3);
    const struct
    {
        QLocale::Language language;
        QLocale::Territory territory;
        const char *text;
    } kCases[] = {
        { QLocale::English, QLocale::UnitedStates, "Nov 24, 2020 09:05:03" },
        { QLocale::German, QLocale::Germany, "24. Nov. 2020 09:05:03" },
        { QLocale::Chinese, QLocale::China, "2020年11月24日 09:05:03" },
        { QLocale::Portuguese, QLocale::Brazil, "24 de nov. de 2020 09:05:03" },
    };
    for (const auto &c : kCases) {
        const QLocale locale(c.language, c.territory);
        SCOPED_TRACE(locale.name().toStdString());
        // Lives for one row, so each row starts from, and returns to, the locale the test began
        // with.
        const LocaleScope scope(locale);
        EXPECT_EQ(ToolString::stringFromDateWithLocalization(date), QString::fromUtf8(c.text));
    }
}

// Trace of "clip.mp4": it is taken, so is "clip(1).mp4", and "clip(2).mp4" is free. The next
// number replaces the old one wherever it stands in the name: "a(1)b.mp4" becomes "a(1)b(1).mp4",
// which is taken too, and then "a(2)b(2).mp4". The first number goes in before the last dot, hence
// "archive.tar(1).gz".
TEST(ToolString, RenamingFindsTheFirstFreeFileName)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString f = folder.path() + QLatin1Char('/');
    for (const char *name : { "clip.mp4", "clip(1).mp4", "report", "a(1)b.mp4", "a(1)b(1).mp4",
             "x.mp4", "archive.tar.gz" })
        touch(f + QLatin1String(name));
    ASSERT_TRUE(QDir().mkpath(f + QStringLiteral("movie.mp4")));

    const struct
    {
        const char *path;
        qint64 count;
        const char *result;
    } kCases[] = {
        { "free.mp4", 0, "free.mp4" },
        { "movie.mp4", 0, "movie.mp4" }, // a folder there does not take a file name
        { "clip.mp4", 0, "clip(2).mp4" }, { "report", 0, "report(1)" },
        { "a(1)b.mp4", 0, "a(2)b(2).mp4" }, { "archive.tar.gz", 0, "archive.tar(1).gz" },
        { "x.mp4", 5, "x(1).mp4" }, // nothing to renumber: ends instead of retrying forever
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ToolString::renameFromFilePath_renameCount(f + QLatin1String(c.path), c.count),
            f + QLatin1String(c.result));
    }
}

TEST(ToolString, RenamingABareNameStaysInTheCurrentFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString previous = QDir::currentPath();
    // The folder has to be current before touch, which gets a relative name. A path without a
    // slash must come back without one, not as "./clip(1).mp4" or as a name in the root folder.
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    touch(QStringLiteral("clip.mp4"));
    const QString renamed
        = ToolString::renameFromFilePath_renameCount(QStringLiteral("clip.mp4"), 0);
    // Goes back before the temporary folder is destroyed, so the process is not left standing in a
    // removed folder.
    QDir::setCurrent(previous);
    EXPECT_EQ(renamed, QStringLiteral("clip(1).mp4"));
}

// Here only folders count as taken, the reverse of the file test. The number still goes before the
// last dot, so "album.v2" turns into "album(1).v2" although a folder has no file extension.
TEST(ToolString, RenamingAFolderTestsFolders)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString f = folder.path() + QLatin1Char('/');
    for (const char *name : { "shots", "shots(1)", "album.v2" })
        ASSERT_TRUE(QDir().mkpath(f + QLatin1String(name)));
    touch(f + QStringLiteral("notes"));

    const struct
    {
        const char *path;
        const char *result;
    } kCases[] = {
        { "shots", "shots(2)" }, { "album.v2", "album(1).v2" },
        { "notes", "notes" }, // a file does not take a folder name
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ToolString::renameFromDirectory_renameCount(f + QLatin1String(c.path), 0),
            f + QLatin1String(c.result));
    }
}

TEST(ToolString, JsonRoundTripsAndReportsParseErrors)
{
    const QVariantMap dictionary {
        { QStringLiteral("name"), QStringLiteral("clip \"one\" é") },
        { QStringLiteral("count"), 3 },
        { QStringLiteral("list"), QVariantList { true, 1.5, QStringLiteral("x") } },
        { QStringLiteral("nested"), QVariantMap { { QStringLiteral("k"), QStringLiteral("v") } } },
    };
    const QString json = ToolString::dictionaryToJson(dictionary);
    EXPECT_TRUE(json.contains(QLatin1Char('\n'))) << "pretty-printed";
    const QVariant back = ToolString::dictionaryWithJsonString(json);
    ASSERT_EQ(back.typeId(), QMetaType::QVariantMap);
    // Both sides are compared as JSON, so it does not matter which C++ number type a value such as
    // 3 comes back with.
    EXPECT_EQ(QJsonDocument::fromVariant(back), QJsonDocument::fromVariant(dictionary));

    const QVariant array = ToolString::dictionaryWithJsonString(QStringLiteral("[1, \"a\"]"));
    ASSERT_EQ(array.typeId(), QMetaType::QVariantList);
    EXPECT_EQ(array.toList().size(), 2);

    // Capturing starts after the good texts. Null text and broken text both give an invalid
    // QVariant, and only the log tells them apart: no line for the first, exactly one for the
    // second.
    CapturedLog log;
    EXPECT_FALSE(ToolString::dictionaryWithJsonString(QString()).isValid());
    EXPECT_TRUE(log.lines().isEmpty()) << "null text is not a parse error";
    EXPECT_FALSE(ToolString::dictionaryWithJsonString(QStringLiteral("{\"a\": ")).isValid());
    // Stops the test on a wrong count, since first() must not be called on an empty list.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("json解析失败：")));
}

TEST(ToolString, SmartUrlAddsHttpAndAcceptsOnlyWebSchemes)
{
    const struct
    {
        const char *text;
        const char *url;
    } kCases[] = {
        { "  example  ", "http://example" },
        { "\texample.com/path\t", "http://example.com/path" },
        { "https://example.org/a?b=c", "https://example.org/a?b=c" },
        { "HTTPS://Example.com/a", "HTTPS://Example.com/a" },
        { "ftp://example.com", nullptr },
        { "file:///etc/passwd", nullptr },
        { "http://exa mple.com", nullptr },
        { " \t ", nullptr },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        const QUrl url = ToolString::smartURLForString(QString::fromLatin1(c.text));
        if (c.url)
            EXPECT_EQ(url, QUrl(QString::fromLatin1(c.url)));
        else
            EXPECT_TRUE(url.isEmpty()) << url.toString().toStdString();
    }
}

// Qt's own == treats a null and an empty QString as equal, and contains("") is true in Qt. The
// rows with nil and with the empty part therefore hold only if the helpers test for these cases
// themselves.
TEST(ToolString, ComparisonsAnswerNoForNil)
{
    const QString nil;
    const struct
    {
        const char *name;
        bool result;
        bool expected;
    } kCases[] = {
        { "contains", ToolString::isSuperString_containsSubString("abc", "b"), true },
        { "contains, case differs", ToolString::isSuperString_containsSubString("abc", "B"),
            false },
        { "contains empty part", ToolString::isSuperString_containsSubString("abc", ""), false },
        { "contains in nil", ToolString::isSuperString_containsSubString(nil, "a"), false },
        { "contains nil", ToolString::isSuperString_containsSubString("abc", nil), false },
        { "ignore case", ToolString::isEqualIgnoreCase_toString("ÄBC", "äbc"), true },
        { "ignore case, nil", ToolString::isEqualIgnoreCase_toString(nil, nil), false },
        { "ignore case, empty", ToolString::isEqualIgnoreCase_toString("", ""), true },
        { "equal", ToolString::isEqual_toString("a", "a"), true },
        { "equal, case", ToolString::isEqual_toString("a", "A"), false },
        { "equal, nil first", ToolString::isEqual_toString(nil, "a"), false },
        { "equal, nil second", ToolString::isEqual_toString("", nil), false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, c.expected);
    }
}

TEST(ToolString, ReplaceTrimAndSubstringKeepNilAndBounds)
{
    EXPECT_EQ(ToolString::replaceString_fromString_toString("a(1)b(1)", "(1)", "(2)"),
        QStringLiteral("a(2)b(2)"));
    // QString::replace with an empty search text would insert the new text between the characters,
    // so the helper has to leave "abc" alone.
    EXPECT_EQ(ToolString::replaceString_fromString_toString("abc", "", "x"), QStringLiteral("abc"));
    EXPECT_TRUE(ToolString::replaceString_fromString_toString(QString(), "a", "b").isNull());

    EXPECT_TRUE(ToolString::trim(QString()).isNull());
    EXPECT_EQ(ToolString::trim(QStringLiteral(" \t a b \r\n")), QStringLiteral("a b"));
    // Blank text trims to an empty string that is not null, while null stays null, so a caller can
    // still tell missing text from blank text.
    const QString blank = ToolString::trim(QStringLiteral("  \n "));
    EXPECT_TRUE(blank.isEmpty() && !blank.isNull());

    // The set is a collection of characters whose order does not matter: "yx" strips both ends of
    // "xyaxy" down to "a". The emoji takes two UTF-16 units, so trimming must compare whole code
    // points.
    const struct
    {
        const char *text;
        QString set;
        const char *result;
    } kTrims[] = {
        { "--a-b--", QStringLiteral("-"), "a-b" }, { "xyaxy", QStringLiteral("yx"), "a" },
        { "  a  ", QString(), "a" }, // a nil set trims white space
        { "  a  ", QStringLiteral(""), "  a  " }, { "😀a😀", QStringLiteral("😀"), "a" },
        { "😀a", QString::fromUtf16(u"\xd83d"), "😀a" }, // half a pair never matches
    };
    for (const auto &c : kTrims) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ToolString::trim_withCustomCharacterSet(QString::fromUtf8(c.text), c.set),
            QString::fromUtf8(c.result));
    }
    EXPECT_TRUE(ToolString::trim_withCustomCharacterSet(QString(), "-").isNull());

    // The text has 6 characters. Start 4 with length 10 is cut to the 2 that are left, and a start
    // at or past 6 gives nothing. In the last row, start plus length would wrap around to 1, so
    // the length has to be compared with the 4 characters remaining instead.
    const struct
    {
        quint64 start;
        quint64 length;
        const char *result;
    } kRanges[] = {
        { 1, 3, "bcd" },
        { 4, 10, "ef" },
        { 6, 1, "" },
        { 10, 2, "" },
        { 2, std::numeric_limits<quint64>::max(), "cdef" },
    };
    for (const auto &c : kRanges) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(ToolString::substring_FromInex_Length("abcdef", c.start, c.length),
            QString::fromLatin1(c.result));
    }
}

// Both function names must give the same result. Non-ASCII text gives an empty string, the same as
// empty input does.
TEST(ToolString, Base64EncodesAsciiOnly)
{
    const struct
    {
        const char *text;
        const char *base64;
    } kCases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foobar", "Zm9vYmFy" },
        { "é", "" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(
            ToolString::base64String(QString::fromUtf8(c.text)), QString::fromLatin1(c.base64));
        EXPECT_EQ(
            ToolString::base64Encode(QString::fromUtf8(c.text)), QString::fromLatin1(c.base64));
    }
}

// A refusal is a null string. Decoding accepts more than encoding produces: "w6k=" gives "é",
// although base64String returns nothing for that letter.
TEST(ToolString, Base64DecodeSkipsWhiteSpaceAndRefusesTheRest)
{
    const struct
    {
        const char *base64;
        const char *text;
    } kCases[] = {
        { "Zm9vYmFy", "foobar" }, { " Zm9v\r\n\tYm\fFy ", "foobar" }, { "Zg==", "f" },
        { "Zm8=", "fo" }, { "w6k=", "é" },
        { "Z=g=", nullptr }, // padding after the first character of a group
        { "Zm9v*", nullptr }, // outside the alphabet
        { "Zm9v\vYmFy", nullptr }, // vertical tab is not skipped
        { "/w==", nullptr }, // 0xFF is not UTF-8
        { "Zm9vé", nullptr }, // not ASCII
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.base64);
        const QString decoded = ToolString::base64Decode(QString::fromUtf8(c.base64));
        if (c.text)
            EXPECT_EQ(decoded, QString::fromUtf8(c.text));
        else
            EXPECT_TRUE(decoded.isNull()) << decoded.toStdString();
    }
    // Empty input is valid and gives an empty string that is not null, so isNull alone marks a
    // refusal.
    const QString empty = ToolString::base64Decode(QStringLiteral(""));
    EXPECT_TRUE(empty.isEmpty() && !empty.isNull());
    EXPECT_TRUE(ToolString::base64Decode(QString()).isNull());
}

// The last row passes the length 7 so that the NUL and "def" really are in the text; without it,
// fromUtf16 would stop at the NUL by itself. The digest must equal the one of "abc".
TEST(ToolString, Md5IsLowerCaseHexOfUtf8UpToTheFirstNul)
{
    const struct
    {
        QString text;
        const char *digest;
    } kCases[] = {
        { QStringLiteral(""), "d41d8cd98f00b204e9800998ecf8427e" },
        { QStringLiteral("abc"), "900150983cd24fb0d6963f7d28e17f72" },
        { QStringLiteral("The quick brown fox jumps over the lazy dog"),
            "9e107d9d372bb6826bd81d3542a419d6" },
        { QStringLiteral("é"), "66ddcd97cfdeabb2f6fb8a999b4bc76f" },
        { QString::fromUtf16(u"abc\0def", 7), "900150983cd24fb0d6963f7d28e17f72" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ToolString::md5(c.text), QString::fromLatin1(c.digest));
    }
}

TEST(ToolString, MachineHashIsTheDigestOfTheLoggedAddress)
{
    // Has to exist before the first call, because the address is known to the test only through
    // the log.
    CapturedLog log;
    const QString hash = ToolString::getOSHash();
    ASSERT_EQ(hash.size(), 20);
    EXPECT_EQ(ToolString::getOSHash(), hash) << "stable between calls";
    const QStringList lines = log.lines();
    QString address;
    for (const QString &line : lines) {
        // The prefix "Mac Address: " is 13 characters long, so mid(13) leaves the address. If
        // several such lines were logged, the last one counts.
        if (line.startsWith(QStringLiteral("Mac Address: ")))
            address = line.mid(13).trimmed();
    }
    // A machine may have no usable address. The result is then twenty nines, the same length as a
    // real hash, and the log opens with an error line.
    if (address.isEmpty()) {
        EXPECT_EQ(hash, QStringLiteral("99999999999999999999"));
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Error: ")));
        return;
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-F]{2}:){5}[0-9A-F]{2}$"))
                    .match(address)
                    .hasMatch())
        << address.toStdString();
    // The digest has 32 hex digits, of which the first 20 are kept. It is taken over the address
    // exactly as logged, in upper case with colons.
    EXPECT_EQ(hash, ToolString::md5(address).left(20));
    EXPECT_TRUE(lines.contains(QStringLiteral("hash is: ") + hash));
}

// The variable changes between calls, so getTempDir has to read it anew each time. A closing slash
// is dropped, and an empty or relative value falls back to .cache in the home folder.
TEST(ToolString, TempDirFollowsXdgCacheHome)
{
    const QByteArray previous = qgetenv("XDG_CACHE_HOME");
    const QString home = QDir::homePath();
    const struct
    {
        const char *value;
        QString folder;
    } kCases[] = {
        { "/tmp/somewhere/cache/", QStringLiteral("/tmp/somewhere/cache") },
        { "relative/cache", home + QStringLiteral("/.cache") }, // the XDG rule ignores it
        { "", home + QStringLiteral("/.cache") },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.value);
        qputenv("XDG_CACHE_HOME", c.value);
        EXPECT_EQ(ToolString::getTempDir(), c.folder);
    }
    // Must come before the calls below, whose results are matched against this value. The test
    // therefore needs XDG_CACHE_HOME set beforehand to an absolute path without a closing slash.
    qputenv("XDG_CACHE_HOME", previous);

    const QString first = ToolString::getUniqeNameInTempDirWithExtenionName(QStringLiteral("mp4"));
    const QString second = ToolString::getUniqeNameInTempDirWithExtenionName(QStringLiteral("mp4"));
    EXPECT_NE(first, second);
    // The path is escaped so that its dots match only dots. The 36 characters are the length of a
    // UUID, 32 upper-case hex digits and 4 hyphens, and the extension is passed without its dot.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^")
        + QRegularExpression::escape(QString::fromLocal8Bit(previous))
        + QStringLiteral("/[0-9A-F-]{36}\\.mp4$"))
                    .match(first)
                    .hasMatch())
        << first.toStdString();
}
