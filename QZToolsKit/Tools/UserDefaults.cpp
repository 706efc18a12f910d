/*
 * Saves and reads single values in the standard DefaultsStore as CBOR, and converts values to
 * other kinds. A save builds a QCborValue and goes through saveValue; rectangles and arrays become
 * KeyedArchive bytes first. The typed readers check the stored kind and fall back to the caller's
 * default without converting. Conversion is kept apart in UserDefaultValue, whose functions take a
 * value already read and answer 0, false or an empty text for kinds they do not cover.
 */
#include "QZToolsKit/Tools/UserDefaults.h"

#include "platform/DefaultsStore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

DefaultsStore &store()
{
    return DefaultsStore::standard();
}

// The answer is that of synchronize alone. The value is set in the store before it, so false does
// not mean that the old value is still there.
bool saveValue(const QCborValue &value, const QString &key)
{
    store().setValue(key, value);
    return store().synchronize();
}

// The leading decimal integer of a text (blanks, then an optional sign, then digits), clamped.
qint64 leadingInteger(const QString &text, qint64 low, qint64 high)
{
    int i = 0;
    const int n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == u'-' || text.at(i) == u'+'))
        negative = text.at(i++) == u'-';
    qint64 value = 0;
    bool overflow = false;
    for (; i < n && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const int digit = text.at(i).unicode() - u'0';
        if (!overflow) {
            // Tests before multiplying, since signed overflow is undefined. At the limit
            // 9223372036854775807 the last digit 7 gives the bound 922337203685477580, so the
            // number still fits; with the digit 8 the bound is one less and overflow is set.
            if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
                overflow = true;
            else
                value = value * 10 + digit;
        }
    }
    // The magnitude of -9223372036854775808 is one above the positive limit, so it lands here and
    // still comes out right as low in the 64-bit range.
    if (overflow)
        return negative ? low : high;
    value = negative ? -value : value;
    return std::clamp(value, low, high);
}

qint64 doubleToInteger(double value)
{
    if (std::isnan(value))
        return 0;
    // The literal is 2 to the 63rd; the largest qint64 has no exact double. Casting a value
    // outside the range is undefined, so both ends are cut off before the cast, which then drops
    // the fraction: -2.9 gives -2.
    if (value >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

} // namespace

namespace UserDefaultValue {

int textIntValue(const QString &text)
{
    return int(
        leadingInteger(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

bool textBoolValue(const QString &text)
{
    int i = 0;
    const int n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    if (i < n && (text.at(i) == u'-' || text.at(i) == u'+'))
        ++i;
    // Leading zeros decide nothing: "-007" reaches the 7 and is true, while "000" runs out and
    // "0.5" stops at the point, both false.
    while (i < n && text.at(i) == u'0')
        ++i;
    if (i >= n)
        return false;
    const QChar c = text.at(i);
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

double textDoubleValue(const QString &text)
{
    const QByteArray bytes = text.trimmed().toUtf8();
    return std::strtod(bytes.constData(), nullptr);
}

qint64 integerValue(const QCborValue &value)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble())
        return doubleToInteger(value.toDouble());
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (value.isString())
        return leadingInteger(value.toString(), std::numeric_limits<qint64>::min(),
            std::numeric_limits<qint64>::max());
    return 0;
}

bool boolValue(const QCborValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isInteger())
        return value.toInteger() != 0;
    // 0.5 and NaN both differ from 0 and read as true, although integerValue turns each of them
    // into 0.
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString())
        return textBoolValue(value.toString());
    return false;
}

double doubleValue(const QCborValue &value)
{
    if (value.isDouble() || value.isInteger())
        return value.toDouble();
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (value.isString())
        return textDoubleValue(value.toString());
    return 0;
}

QString descriptionText(const QCborValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isInteger())
        return QString::number(value.toInteger());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // 17 significant digits are enough to get the same double back, at the price of long forms:
    // 0.1 prints as 0.10000000000000001.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isByteArray())
        return QStringLiteral("{length = %1, bytes = 0x%2}")
            .arg(value.toByteArray().size())
            .arg(QString::fromLatin1(value.toByteArray().left(32).toHex()));
    if (value.isArray() || value.isMap())
        return value.toDiagnosticNotation();
    return QString();
}

} // namespace UserDefaultValue

bool UserDefaultSaveInteger(qint64 value, const QString &key)
{
    return saveValue(QCborValue(value), key);
}

bool UserDefaultSaveBool(bool value, const QString &key)
{
    return saveValue(QCborValue(value), key);
}

bool UserDefaultSaveDouble(double value, const QString &key)
{
    return saveValue(QCborValue(value), key);
}

bool UserDefaultSaveObject(const QVariant &object, const QString &key)
{
    if (!object.isValid())
        return saveValue(QCborValue(QCborValue::Undefined), key);
    return saveValue(QCborValue::fromVariant(object), key);
}

bool UserDefaultSaveArchivedData(const QByteArray &archive, const QString &key)
{
    // Returns before touching the store, so an archive saved earlier under the key stays.
    if (archive.isEmpty())
        return false;
    return saveValue(QCborValue(archive), key);
}

bool UserDefaultSaveRect(const QString &key, const ScreenRect &rect)
{
    return saveValue(QCborValue(KeyedArchive::archiveRect(rect)), key);
}

bool UserDefaultSaveArray(const QCborArray &array, const QString &key)
{
    return saveValue(QCborValue(KeyedArchive::archiveArray(array)), key);
}

// A value of another kind than the reader's was not written by its saver (a damaged or
// hand-edited file): it reads as the default, like a value that is not there.
QString UserDefaultGetString(const QString &key, const QString &defaultValue)
{
    const QCborValue value = store().value(key);
    return value.isString() ? value.toString() : defaultValue;
}

QVariant UserDefaultGetObject(const QString &key, const QVariant &defaultValue)
{
    // Only undefined counts as absent, so a stored null, false or 0 is returned and not replaced
    // by the default.
    const QCborValue value = store().value(key);
    return value.isUndefined() ? defaultValue : value.toVariant();
}

QByteArray UserDefaultGetData(const QString &key, const QByteArray &defaultValue)
{
    const QCborValue value = store().value(key);
    return value.isByteArray() ? value.toByteArray() : defaultValue;
}

qint64 UserDefaultGetInteger(const QString &key, qint64 defaultValue)
{
    // A stored 5.5 is not rounded but gives the default. A caller can pass a number that is never
    // stored to detect absence, as systemDefaultTooltipsShowTimeInterval does.
    const QCborValue value = store().value(key);
    return value.isInteger() ? value.toInteger() : defaultValue;
}

bool UserDefaultGetBool(const QString &key, bool defaultValue)
{
    const QCborValue value = store().value(key);
    return value.isBool() ? value.toBool() : defaultValue;
}

double UserDefaultGetDouble(const QString &key, double defaultValue)
{
    // an integer is a number too: a double saved as a whole number stays one
    const QCborValue value = store().value(key);
    return value.isDouble() || value.isInteger() ? value.toDouble() : defaultValue;
}

std::optional<QByteArray> UserDefaultGetArchivedData(const QString &key)
{
    const QCborValue value = store().value(key);
    if (value.isUndefined())
        return std::nullopt;
    // Anything but bytes cannot be an archive; it reads as an archive of nothing.
    return value.isByteArray() ? value.toByteArray() : QByteArray();
}

ScreenRect UserDefaultGetRect(const QString &key, const ScreenRect &defaultValue)
{
    // A value that is absent, empty, of another kind or unreadable as a rectangle gives the
    // default; an unreadable array archive gives nullopt instead.
    const auto data = UserDefaultGetArchivedData(key);
    if (!data || data->isEmpty())
        return defaultValue;
    return KeyedArchive::unarchiveRect(*data).value_or(defaultValue);
}

std::optional<QCborArray> UserDefaultGetArray(
    const QString &key, const std::optional<QCborArray> &defaultValue)
{
    const QByteArray data = UserDefaultGetData(key, QByteArray());
    if (data.isEmpty())
        return defaultValue;
    return KeyedArchive::unarchiveArray(data);
}
