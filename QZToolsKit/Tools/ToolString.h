#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

// Text forms shared by the whole program: durations, sizes, dates in file names, numbered
// renaming, and small text helpers. No state, never instantiated; safe from any thread.
// A null QString stands for nil, in arguments and answers alike.
class ToolString
{
public:
    ToolString() = delete;

    // "%02d:%02d:%02d" of whole hours, minutes and seconds, fractions cut; "00:00:00" when the
    // value is not above 0. Hours are unbounded ("100:00:00").
    static QString stringFromDuration(double seconds);
    // As stringFromDuration from milliseconds, with ".%03d" of the milliseconds appended.
    static QString stringFromDurationWithMS(double milliseconds);
    // "h:m:s" (any number of colon-separated pieces) to whole seconds; anything after the first
    // "." is ignored; 0 for null, empty or colon-free text.
    static qint64 secondFromString(const QString &text);

    // "yyyy-MM-dd HH:mm:ss" in local time.
    static QString stringFromDate(const QDateTime &date);
    // The locale's medium date (month abbreviated, no weekday), a blank, then "HH:mm:ss".
    static QString stringFromDateWithLocalization(const QDateTime &date);
    // The date in local time, in a Unicode date pattern ("yyyyMMdd_HHmmss"), with the default
    // locale's month and day names. "Y" is read as the calendar year, like "y".
    static QString stringFromDate_formatterString(const QDateTime &date, const QString &pattern);

    // 1000-based size: "%4.<n>f <unit>" with units KB, MB, GB, TB, rounded as printf rounds;
    // decimal counts outside 1...4 mean 0.
    static QString formatSizeFromByte_withDecimalCount(qint64 bytes, qint32 decimalCount);
    static QString formatSizeFromByte(qint64 bytes);

    // The first free path among path, "name(1).ext", "name(2).ext", ... (count 0 to start).
    static QString renameFromFilePath_renameCount(const QString &path, qint64 count);
    // The same for a folder.
    static QString renameFromDirectory_renameCount(const QString &path, qint64 count);

    // Pretty-printed JSON.
    static QString dictionaryToJson(const QVariantMap &dictionary);
    // A QVariantMap for a JSON object, a QVariantList for an array; an invalid QVariant for
    // null text or text that does not parse (which is logged).
    static QVariant dictionaryWithJsonString(const QString &json);
    // "http://" + text when it holds no scheme; the text itself for http and https; an invalid
    // URL for empty text, any other scheme or an unparsable address.
    static QUrl smartURLForString(const QString &text);

    static bool isSuperString_containsSubString(const QString &text, const QString &part);
    static QString replaceString_fromString_toString(
        const QString &text, const QString &from, const QString &to);
    static bool isEqualIgnoreCase_toString(const QString &first, const QString &second);
    static bool isEqual_toString(const QString &first, const QString &second);
    // Without leading and trailing white space and line breaks.
    static QString trim(const QString &text);
    // Without leading and trailing characters of the set; a null set trims as trim() does.
    static QString trim_withCustomCharacterSet(const QString &text, const QString &characters);
    // The range of the text, cut to the text's end where it reaches beyond.
    static QString substring_FromInex_Length(const QString &text, quint64 start, quint64 length);

    // Standard Base64 of the text's ASCII bytes; empty when the text is not pure ASCII.
    static QString base64String(const QString &text);
    static QString base64Encode(const QString &text);
    // The decoded UTF-8 text; null for text that is not Base64 or does not decode to UTF-8.
    static QString base64Decode(const QString &text);
    // 32 lower-case hex digits of the MD5 of the text's UTF-8 bytes up to the first NUL.
    static QString md5(const QString &text);

    static QString getOSversion();
    static QString getOSLanguage();
    // 20 hex digits from the hardware address of the first network interface that has one;
    // 20 nines when there is none.
    static QString getOSHash();
    static QString getGUID();
    // The user's cache folder: $XDG_CACHE_HOME, else ~/.cache.
    static QString getTempDir();
    static QString getUniqeNameInTempDirWithExtenionName(const QString &extension);
};
