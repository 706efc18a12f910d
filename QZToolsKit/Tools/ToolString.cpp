/*
 * Converts durations, dates, sizes, JSON, addresses and Base64 between their values and text, and
 * derives names for files and for the machine. The public methods mostly settle null, empty or
 * out-of-range input and then hand the work to helpers in the unnamed namespace; renameUntilFree
 * is the one helper that calls back into the class. Null and empty are kept apart through the text
 * helpers: null in gives null out, while a result that merely came out empty is made non-null by
 * emptyText. Nothing is remembered between calls apart from constant tables and patterns, so the
 * methods need no order of calls.
 */
#include "QZToolsKit/Tools/ToolString.h"

#include "QZToolsKit/Tools/ToolFile.h"
#include "QZToolsKit/Tools/ToolLog.h"
#include "platform/SystemLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

namespace {

// A text that is empty but not null: an answer that is "nothing" rather than "nil".
QString emptyText()
{
    return QString(QLatin1String(""));
}

// Pads but never cuts: 5 gives "05" and 100 stays "100", which is what lets hours grow past two
// digits.
QString twoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

// "%02d:%02d:%02d" of a positive number of seconds, each part truncated toward zero.
QString hoursMinutesSeconds(double seconds)
{
    // The limit plus one is 2147483648, which a double holds exactly, so every value that passes
    // the test below still fits 32 bits once truncated. The test is negated so that a NaN would
    // also end in the capped answer instead of reaching the casts.
    constexpr double kLargestHours = double(std::numeric_limits<qint32>::max());
    if (!(seconds / 3600.0 < kLargestHours + 1.0)) // beyond 32-bit hours, or infinite
        return QString::number(std::numeric_limits<qint32>::max()) + QStringLiteral(":59:59");
    // Each part is taken from what the larger one left over. 3725.9 gives 1 hour with 125.9 left,
    // then 2 minutes with 5.9 left, then 5 seconds: "01:02:05".
    const qint32 hours = qint32(seconds / 3600.0);
    const double rest = seconds - double(hours) * 3600.0;
    const qint32 minutes = qint32(rest / 60.0);
    const qint32 wholeSeconds = qint32(rest - double(minutes) * 60.0);
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':')
        + twoDigits(wholeSeconds);
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // A sum can only overflow when both terms have the same sign, so the sign of b alone tells
    // which end of the range was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

qint64 saturatingMultiply(qint64 a, qint64 b)
{
    qint64 product = 0;
    // On overflow neither factor is zero, so differing signs mean the true product lies below the
    // range and equal signs mean it lies above.
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) != (b < 0) ? std::numeric_limits<qint64>::min()
                                  : std::numeric_limits<qint64>::max();
    return product;
}

// The leading integer of a text: blanks, an optional sign, digits; 0 when there are none.
qint64 leadingInteger(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+'))
        negative = text.at(i++) == u'-';
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const int digit = text.at(i).unicode() - u'0';
        // The sign goes into each digit instead of being applied at the end, so the most negative
        // value is reached without first forming a positive number that does not fit. "-12" runs
        // 0, -1, -12. Too many digits stay pinned at the limit, since both helpers saturate.
        value = saturatingAdd(saturatingMultiply(value, 10), negative ? -digit : digit);
    }
    return value;
}

// The path without its last component, as the system's path functions answer it: "" for a bare
// name, "/" for an item at the root; trailing slashes do not count as a component.
QString folderOfPath(const QString &path)
{
    QString trimmed = path;
    // The size test keeps a lone "/" from being emptied. "/a/b/" becomes "/a/b" here, and the
    // folder is then "/a".
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : trimmed.left(slash);
}

// Puts a path back together from folderOfPath's answer. The root already ends in a slash, so "/"
// and "x" give "/x" rather than "//x".
QString joinPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name; // a bare name stays relative instead of moving to the root
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Tests a candidate, and while it is taken builds the next one from it, so numbers are replaced
// rather than piled up. With count 0 and "/a/x.txt" taken, the candidates are "/a/x(1).txt", the
// same name once more at n = 1, then "/a/x(2).txt". A caller whose path already ends in "(2)"
// passes 3 to continue with "(3)". isTaken decides whether files or folders count, and a negative
// count is treated as 0.
QString renameUntilFree(
    const QString &path, qint64 count, const std::function<bool(const QString &)> &isTaken)
{
    QString candidate = path;
    for (qint64 n = std::max<qint64>(count, 0);; ++n) {
        if (!isTaken(candidate))
            return candidate;
        const QString extension = ToolFile::fileExtensionAtPath(candidate);
        QString base = ToolFile::fileNameAtPath(candidate);
        if (n == 0) {
            base += QStringLiteral("(1)");
        } else {
            const QString renumbered = ToolString::replaceString_fromString_toString(
                base, QStringLiteral("(%1)").arg(n - 1), QStringLiteral("(%1)").arg(n));
            // Count 1 retests the "(1)" name by design; from 2 on, a name without the number
            // to renumber would be retested forever, so it starts its own numbering.
            if (renumbered == base && n >= 2) {
                base += QStringLiteral("(1)");
                // The loop's own increment makes this 1, so the new "(1)" name is tested next and
                // becomes "(2)" in the round after that if it is taken.
                n = 0;
            } else {
                base = renumbered;
            }
        }
        // The folder is split off and joined again in each round, so only the last component
        // changes. The extension goes back on after the number, which keeps the file type intact.
        candidate = joinPath(folderOfPath(candidate), base);
        if (!extension.isEmpty())
            candidate += QLatin1Char('.') + extension;
    }
}

// --- Unicode date patterns -----------------------------------------------------------------

QString padded(int value, int width)
{
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

// Picks the name form by the length of the letter run: four letters give the full name, five the
// narrow one, and any other length the short one, as in "MMMM" for "November" and "MMM" for "Nov".
QString nameByWidth(int count, const std::function<QString(QLocale::FormatType)> &name)
{
    if (count == 4)
        return name(QLocale::LongFormat);
    if (count == 5)
        return name(QLocale::NarrowFormat);
    return name(QLocale::ShortFormat);
}

// One run of a pattern letter. Letters this program does not use are copied as they are, so a
// mistaken pattern shows itself in the name it makes.
QString dateField(
    QChar letter, int count, const QDate &date, const QTime &time, const QLocale &locale)
{
    switch (letter.unicode()) {
    case u'y':
    case u'Y': // the week-based year would name files of the last days of December wrongly
    case u'u':
        // Two letters are the special case that cuts the year to its last two digits: 2024 gives
        // "24" for "yy" but "2024" for both "y" and "yyyy", because padding never shortens.
        return count == 2 ? padded(date.year() % 100, 2) : padded(date.year(), count);
    case u'M':
    case u'L': {
        const int month = date.month();
        if (count <= 2)
            return padded(month, count);
        // The stand-alone form is for a month named without a day beside it; some languages
        // inflect the two differently.
        return nameByWidth(count, [&](QLocale::FormatType type) {
            return letter == u'L' ? locale.standaloneMonthName(month, type)
                                  : locale.monthName(month, type);
        });
    }
    case u'd':
        return padded(date.day(), count);
    case u'E':
        return nameByWidth(count,
            [&](QLocale::FormatType type) { return locale.dayName(date.dayOfWeek(), type); });
    case u'a':
        return time.hour() < 12 ? locale.amText() : locale.pmText();
    case u'H':
        return padded(time.hour(), count);
    // The four hour letters differ only at the ends of their ranges: H runs 0 to 23, k 1 to 24, K
    // 0 to 11 and h 1 to 12. Midnight is therefore 0, 24, 0 and 12 respectively.
    case u'h':
        return padded(time.hour() % 12 == 0 ? 12 : time.hour() % 12, count);
    case u'K':
        return padded(time.hour() % 12, count);
    case u'k':
        return padded(time.hour() == 0 ? 24 : time.hour(), count);
    case u'm':
        return padded(time.minute(), count);
    case u's':
        return padded(time.second(), count);
    case u'S': {
        // Fractions are cut, never rounded, and padded with zeros beyond milliseconds.
        const QString digits = padded(time.msec(), 3);
        // 7 milliseconds are "007", so "S" gives "0", "SSS" gives "007" and "SSSSS" gives "00700".
        // Without the padding to three digits first, the 7 would be read as tenths.
        return count <= 3 ? digits.left(count) : digits + QString(count - 3, QLatin1Char('0'));
    }
    default:
        return QString(count, letter);
    }
}

// Limited to ASCII on purpose of the pattern syntax: letters of other scripts, such as 年, must
// pass through formatDate as plain text.
bool isPatternLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Walks the pattern once, taking a quoted stretch, a single plain character or a whole run of one
// letter at each step. Every branch moves i forward, which is what ends the loop. All fields come
// from one local-time value, so date and time parts cannot disagree.
QString formatDate(const QDateTime &date, const QString &pattern, const QLocale &locale)
{
    const QDateTime local = date.toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    QString out;
    const qsizetype n = pattern.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = pattern.at(i);
        if (c == u'\'') {
            // '' is a quote anywhere; '...' is literal text
            if (i + 1 < n && pattern.at(i + 1) == u'\'') {
                out += QLatin1Char('\'');
                i += 2;
                continue;
            }
            // Starts behind the opening quote and stops behind the closing one. A doubled quote
            // inside adds one quote and stays in the literal, so "'o''clock'" gives "o'clock". A
            // literal that is never closed runs to the end of the pattern.
            for (++i; i < n; ++i) {
                if (pattern.at(i) != u'\'') {
                    out += pattern.at(i);
                } else if (i + 1 < n && pattern.at(i + 1) == u'\'') {
                    out += QLatin1Char('\'');
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
            continue;
        }
        if (!isPatternLetter(c)) {
            out += c;
            ++i;
            continue;
        }
        // The run must be measured whole, since its length chooses the form: in "yyyyMMdd" the
        // first run ends at 4 and goes to dateField as one four-digit year.
        qsizetype end = i;
        while (end < n && pattern.at(end) == c)
            ++end;
        out += dateField(c, int(end - i), day, time, locale);
        i = end;
    }
    return out;
}

// The locale's long date without the weekday and with the month abbreviated: the shape of the
// system's medium style ("Nov 24, 2020", "24. Nov. 2020", "2020年11月24日").
QString mediumDateFormat(const QLocale &locale)
{
    // The look-arounds demand a run of exactly three or four letters, so the day numbers "d" and
    // "dd" survive. Separators behind the weekday go with it: "dddd, MMMM d, yyyy" becomes "MMM d,
    // yyyy".
    static const QRegularExpression weekday(QStringLiteral("(?<!d)dddd?(?!d)[,\\s]*"));
    static const QRegularExpression longMonth(QStringLiteral("(?<!M)MMMM(?!M)"));
    // Splitting at the quotes leaves unquoted text at even positions and quoted text at odd ones.
    // Only the even parts are edited, so a literal word containing a "d" or "M" is left alone, and
    // the quotes are put back around the odd parts.
    const QStringList parts = locale.dateFormat(QLocale::LongFormat).split(QLatin1Char('\''));
    QString format;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString part = parts.at(i);
        if (i % 2 == 0) // outside quotes
            part.remove(weekday).replace(longMonth, QStringLiteral("MMM"));
        else
            format += QLatin1Char('\'');
        format += part;
        if (i % 2 == 1 && i + 1 < parts.size())
            format += QLatin1Char('\'');
    }
    // Removes separators left hanging at either end, for instance when the weekday stood last in
    // the locale's format.
    static const QRegularExpression ends(QStringLiteral("^[,\\s]+|[,\\s]+$"));
    return format.remove(ends);
}

// --- Base64 ----------------------------------------------------------------------------------

constexpr int kSkip = -1;
// Both marks are negative, so they cannot be mistaken for a decoded value, which lies between 0
// and 63.
constexpr int kInvalid = -2;

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r')
        return kSkip;
    return kInvalid;
}

// Packs four characters of six bits each into three bytes. i counts data characters only, so
// blanks and padding do not shift the grouping; j counts finished bytes. For "TWFu" the values 19,
// 22, 5 and 46 give the bytes 77, 97 and 110, which is "Man". Padding is not required: "TQ" and
// "TQ==" both give "M".
std::optional<QByteArray> decodeBase64(const QByteArray &in)
{
    // Cases 1 and 2 already store the leftover bits in the byte after the finished one, so there
    // must be room beyond the result. The extra element also keeps the buffer non-empty for empty
    // input.
    std::vector<unsigned char> out(size_t(in.size()) + 1, 0);
    size_t j = 0;
    int i = 0;
    for (qsizetype k = 0; k < in.size(); ++k) {
        const char c = in.at(k);
        if (c == '=') {
            // Padding may not follow the first character of a group unless a second one follows.
            const char next = k + 1 < in.size() ? in.at(k + 1) : '\0';
            // With "T=" only six bits have arrived, too few for a byte, so the text is refused. In
            // "TQ==" two characters came first and the test passes for both signs.
            if (next != '=' && i % 4 == 1)
                return std::nullopt;
            continue;
        }
        const int value = base64Value(c);
        if (value == kSkip)
            continue;
        if (value == kInvalid)
            return std::nullopt;
        switch (i % 4) {
        case 0:
            out[j] = (unsigned char)(value << 2);
            break;
        case 1:
            out[j++] |= (unsigned char)(value >> 4);
            out[j] = (unsigned char)((value & 0x0f) << 4);
            break;
        case 2:
            out[j++] |= (unsigned char)(value >> 2);
            out[j] = (unsigned char)((value & 0x03) << 6);
            break;
        case 3:
            out[j++] |= (unsigned char)value;
            break;
        }
        ++i;
    }
    // Takes only the j finished bytes; leftover bits of an incomplete group are dropped.
    return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(j));
}

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    return true;
}

// --- Machine identity ------------------------------------------------------------------------

// "AA:BB:CC:DD:EE:FF", or empty for anything but a non-zero six-byte address.
QString normalisedHardwareAddress(const QString &address)
{
    const QStringList parts = address.split(QLatin1Char(':'));
    // Addresses of other lengths, which some link types have, are refused here, as is the empty
    // text of an interface without an address, which splits into one part.
    if (parts.size() != 6)
        return QString();
    QStringList bytes;
    bool allZero = true;
    for (const QString &part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        if (!ok || value > 0xff)
            return QString();
        allZero = allZero && value == 0;
        // Upper case and two digits per byte give one spelling for each address. getOSHash hashes
        // this text, so changing the spelling would change the machine's hash.
        bytes << QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return allZero ? QString() : bytes.join(QLatin1Char(':'));
}

// Interfaces backed by a device keep their address across boots; virtual ones (bridges, ifb,
// veth) often get a new random one, which would change the hash. They serve only when nothing
// else has an address.
QString machineHardwareAddress()
{
    QString fallback;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        if (interface.flags() & QNetworkInterface::IsLoopBack)
            continue;
        const QString address = normalisedHardwareAddress(interface.hardwareAddress());
        if (address.isEmpty())
            continue;
        // In Linux's sysfs this entry exists for interfaces that belong to a device. The first
        // such interface wins at once, while a virtual one is only remembered and the search goes
        // on.
        if (QFileInfo::exists(QStringLiteral("/sys/class/net/%1/device").arg(interface.name())))
            return address;
        if (fallback.isEmpty())
            fallback = address;
    }
    return fallback;
}

} // namespace

QString ToolString::stringFromDuration(double seconds)
{
    if (!(seconds > 0)) // zero, negative and NaN alike
        return QStringLiteral("00:00:00");
    return hoursMinutesSeconds(seconds);
}

QString ToolString::stringFromDurationWithMS(double milliseconds)
{
    if (!(milliseconds > 0))
        return QStringLiteral("00:00:00.000");
    // Converting a double beyond the 64-bit range is undefined, so such values get 0 here. Their
    // hours are far past the cap by then, and the answer is "2147483647:59:59.000".
    const qint64 whole = milliseconds < 9.2e18 ? qint64(milliseconds) : 0;
    return hoursMinutesSeconds(milliseconds / 1000.0) + QLatin1Char('.')
        + QString::number(whole % 1000).rightJustified(3, QLatin1Char('0'));
}

// Weighs the pieces from the right: "1:02:03.5" is cut to "1:02:03" and gives 3 + 2 * 60 + 1 *
// 3600 = 3723. Pieces are not limited to 59, so "0:90" is 90, and a piece without leading digits
// counts as 0.
qint64 ToolString::secondFromString(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QStringView part(text);
    const qsizetype point = part.indexOf(u'.');
    if (point >= 0)
        part = part.left(point);
    if (!part.contains(u':'))
        return 0;
    const auto pieces = part.split(u':');
    qint64 total = 0;
    qint64 factor = 1;
    for (auto piece = pieces.crbegin(); piece != pieces.crend(); ++piece) {
        total = saturatingAdd(total, saturatingMultiply(leadingInteger(*piece), factor));
        // Saturates like the sum, so a text with very many colons ends at a limit instead of
        // wrapping round.
        factor = saturatingMultiply(factor, 60);
    }
    return total;
}

QString ToolString::stringFromDate(const QDateTime &date)
{
    return stringFromDate_formatterString(date, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString ToolString::stringFromDateWithLocalization(const QDateTime &date)
{
    const QLocale locale;
    // Two pattern languages meet here: mediumDateFormat answers a Qt format, which
    // QLocale::toString must read, while the time goes through formatDate and its Unicode pattern.
    // They are not interchangeable.
    return locale.toString(date.toLocalTime().date(), mediumDateFormat(locale)) + QLatin1Char(' ')
        + formatDate(date, QStringLiteral("HH:mm:ss"), locale);
}

QString ToolString::stringFromDate_formatterString(const QDateTime &date, const QString &pattern)
{
    return formatDate(date, pattern, QLocale());
}

// Starts in KB even for small sizes, so 400 bytes show as "   0 KB". The number is padded to four
// characters, which lines up short values in a column.
QString ToolString::formatSizeFromByte_withDecimalCount(qint64 bytes, qint32 decimalCount)
{
    static const char *const kUnits[] = { "KB", "MB", "GB", "TB" };
    constexpr int kLastUnit = int(std::size(kUnits)) - 1;
    int unit = 0;
    double value = double(bytes) / 1000.0;
    // The loop divides only above 1000, not at it: 1000000 bytes stay "1000 KB", and 1000001 bytes
    // become "   1 MB".
    if (bytes >= 1001) {
        // Past 1000 TB the number grows instead of running off the end of the units.
        while (value > 1000.0 && unit < kLastUnit) {
            value /= 1000.0;
            ++unit;
        }
    }
    const int decimals = decimalCount >= 1 && decimalCount <= 4 ? decimalCount : 0;
    // to_chars rounds as printf does (ties to even on the exact binary value) and, unlike
    // snprintf, ignores LC_NUMERIC. QString::asprintf rounds ties up: 2.5 MB would show as 3.
    char digits[64];
    const auto result
        = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    const QString number = QString::fromLatin1(digits, result.ptr - digits);
    return number.rightJustified(4, QLatin1Char(' ')) + QLatin1Char(' ')
        + QLatin1String(kUnits[unit]);
}

QString ToolString::formatSizeFromByte(qint64 bytes)
{
    return formatSizeFromByte_withDecimalCount(bytes, 0);
}

QString ToolString::renameFromFilePath_renameCount(const QString &path, qint64 count)
{
    return renameUntilFree(path, count, &ToolFile::isFileExistsAtPath);
}

QString ToolString::renameFromDirectory_renameCount(const QString &path, qint64 count)
{
    return renameUntilFree(path, count, &ToolFile::isFolderExistsAtPath);
}

QString ToolString::dictionaryToJson(const QVariantMap &dictionary)
{
    QByteArray json
        = QJsonDocument(QJsonObject::fromVariantMap(dictionary)).toJson(QJsonDocument::Indented);
    // Qt ends indented JSON with a line break; it is taken off so the text can be embedded or
    // compared as it is.
    if (json.endsWith('\n'))
        json.chop(1);
    return QString::fromUtf8(json);
}

QVariant ToolString::dictionaryWithJsonString(const QString &json)
{
    // Null is answered before parsing and leaves no log entry, whereas empty text goes to the
    // parser, fails there and is logged.
    if (json.isNull())
        return QVariant();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        SystemLog::write(QStringLiteral("json解析失败：%1 (offset %2)")
                             .arg(error.errorString())
                             .arg(error.offset));
        return QVariant();
    }
    if (document.isArray())
        return document.array().toVariantList();
    return document.object().toVariantMap();
}

QUrl ToolString::smartURLForString(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Tabs and Unicode space separators count as blanks, but line breaks do not, unlike in trim().
    const auto isBlank
        = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    const QString trimmed = text.mid(begin, end - begin);
    if (trimmed.isEmpty())
        return QUrl();
    QString address = trimmed;
    const qsizetype separator = trimmed.indexOf(QStringLiteral("://"));
    if (separator < 0) {
        address = QStringLiteral("http://") + trimmed;
    } else {
        const QStringView scheme = QStringView(trimmed).left(separator);
        if (scheme.compare(u"http", Qt::CaseInsensitive) != 0
            && scheme.compare(u"https", Qt::CaseInsensitive) != 0)
            return QUrl();
    }
    // Strict mode refuses an address with characters that do not belong in one, where the tolerant
    // mode would try to repair it.
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

bool ToolString::isSuperString_containsSubString(const QString &text, const QString &part)
{
    // An empty part is found nowhere, as the system's search answers.
    return !text.isNull() && !part.isEmpty() && text.contains(part, Qt::CaseSensitive);
}

// A text without a match comes back unchanged, and renameUntilFree relies on that to notice that a
// name holds no number to replace.
QString ToolString::replaceString_fromString_toString(
    const QString &text, const QString &from, const QString &to)
{
    // QString::replace would insert the new text between every character for an empty one.
    if (text.isNull() || from.isEmpty())
        return text;
    return QString(text).replace(from, to, Qt::CaseSensitive);
}

bool ToolString::isEqualIgnoreCase_toString(const QString &first, const QString &second)
{
    return !first.isNull() && !second.isNull() && first.toLower() == second.toLower();
}

// Null equals nothing, not even another null. The explicit tests are needed because QString's own
// comparison treats null and empty as equal.
bool ToolString::isEqual_toString(const QString &first, const QString &second)
{
    return !first.isNull() && !second.isNull() && first == second;
}

QString ToolString::trim(const QString &text)
{
    if (text.isNull())
        return QString();
    const QString trimmed = text.trimmed();
    return trimmed.isNull() ? emptyText() : trimmed;
}

QString ToolString::trim_withCustomCharacterSet(const QString &text, const QString &characters)
{
    if (text.isNull())
        return QString();
    if (characters.isNull())
        return trim(text);
    // By code point, so a character outside the basic plane is never cut in half.
    const QList<uint> set = characters.toUcs4();
    const QList<uint> codePoints = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = codePoints.size();
    // An empty, non-null set contains nothing, so the text comes back whole; only a null set falls
    // back to trim().
    while (begin < end && set.contains(codePoints.at(begin)))
        ++begin;
    while (end > begin && set.contains(codePoints.at(end - 1)))
        --end;
    const QString trimmed = QString::fromUcs4(
        reinterpret_cast<const char32_t *>(codePoints.constData()) + begin, end - begin);
    return trimmed.isNull() ? emptyText() : trimmed;
}

QString ToolString::substring_FromInex_Length(const QString &text, quint64 start, quint64 length)
{
    if (text.isNull())
        return QString();
    const quint64 size = quint64(text.size());
    // Both values are clamped while still unsigned, so the subtraction cannot wrap and the casts
    // cannot turn negative. For "abcde" with start 3 and length 10, first is 3 and count is 2:
    // "de". A start past the end gives an empty text.
    const quint64 first = std::min(start, size);
    const quint64 count = std::min(length, size - first);
    const QString part = text.mid(qsizetype(first), qsizetype(count));
    return part.isNull() ? emptyText() : part;
}

// The two refusals differ: null text answers null, text outside ASCII answers empty but not null.
QString ToolString::base64String(const QString &text)
{
    if (text.isNull())
        return QString();
    if (!isAscii(text))
        return emptyText();
    return QString::fromLatin1(text.toLatin1().toBase64());
}

QString ToolString::base64Encode(const QString &text)
{
    return base64String(text);
}

// Null means failure and empty means a valid text of no characters, so callers must tell them
// apart with isNull().
QString ToolString::base64Decode(const QString &text)
{
    if (text.isNull() || !isAscii(text))
        return QString();
    QByteArray ascii = text.toLatin1();
    const qsizetype nul = ascii.indexOf('\0'); // the system reads the text as a C string
    if (nul >= 0)
        ascii.truncate(nul);
    const auto bytes = decodeBase64(ascii);
    if (!bytes)
        return QString();
    // Stateless makes a UTF-8 sequence broken off at the end an error instead of something held
    // back for a next call. The conversion runs when the result is stored as a QString, so
    // hasError() has to be asked after that line.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(*bytes);
    if (decoder.hasError())
        return QString();
    return decoded.isNull() ? emptyText() : decoded;
}

// Null and empty text give the same answer, the hash of zero bytes.
QString ToolString::md5(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString ToolString::getOSversion()
{
    return QStringLiteral("Linux version: %1").arg(QSysInfo::kernelVersion());
}

QString ToolString::getOSLanguage()
{
    // value(0) answers a null text when the list is empty, where first() would require an entry.
    return QLocale::system().uiLanguages().value(0);
}

QString ToolString::getOSHash()
{
    const QString kNoHash = QStringLiteral("99999999999999999999");
    try {
        const QString address = machineHardwareAddress();
        if (address.isEmpty()) {
            SystemLog::write(QStringLiteral("Error: no network interface with a hardware address"));
            return kNoHash;
        }
        SystemLog::write(QStringLiteral("Mac Address: %1").arg(address));
        // The first 20 of the 32 digits are kept, the same length as kNoHash, so every answer has
        // one width.
        const QString hash = md5(address).left(20);
        SystemLog::write(QStringLiteral("hash is: %1").arg(hash));
        return hash;
    } catch (const std::exception &exception) {
        LogException(exception);
        return kNoHash;
    }
}

QString ToolString::getGUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Only names the folder; it is not created here. cleanPath drops a trailing slash, so that a name
// can be appended with one of its own.
QString ToolString::getTempDir()
{
    // The XDG rule: a relative value is ignored.
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.isEmpty() && QDir::isAbsolutePath(cache))
        return QDir::cleanPath(cache);
    return QDir::homePath() + QStringLiteral("/.cache");
}

QString ToolString::getUniqeNameInTempDirWithExtenionName(const QString &extension)
{
    // The extension is given without its dot. All three values are filled in by one arg() call, so
    // a "%1" inside the folder's name is not taken for a placeholder. Uniqueness rests on the
    // fresh GUID; the disk is not consulted.
    return QStringLiteral("%1/%2.%3").arg(getTempDir(), getGUID(), extension);
}
