/*
 * Turns field maps into class-tagged CBOR bytes and back. Writing puts the class name into a copy
 * of the fields and serialises the map; reading parses the bytes, checks the class, strips the tag
 * and hands back the remaining fields. Arrays and rectangles go through the same tagging and
 * checking. Structural failures come back as nullopt, while the field readers answer a missing or
 * unsuitable value with the caller's default.
 */
#include "platform/KeyedArchive.h"

#include <QCborParserError>

#include <cmath>

namespace KeyedArchive {

QCborMap encodeObject(const QString &className, const QCborMap &fields)
{
    // Works on a copy, so the caller's map stays untouched; a "$class" already among the fields is
    // overwritten.
    QCborMap map = fields;
    map.insert(kClassKey, className);
    return map;
}

std::optional<QCborMap> decodeObject(const QCborValue &value, const QString &expectedClass)
{
    if (!value.isMap())
        return std::nullopt;
    QCborMap map = value.toMap();
    const QCborValue className = map.value(kClassKey);
    if (!className.isString() || className.toString() != expectedClass)
        return std::nullopt;
    map.remove(kClassKey);
    return map;
}

static std::optional<QCborValue> parse(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    QCborParserError error;
    // Decodes one item from the front of the bytes; the class check is left to the callers.
    const QCborValue value = QCborValue::fromCbor(data, &error);
    if (error.error != QCborError::NoError)
        return std::nullopt;
    return value;
}

QByteArray archive(const QString &className, const QCborMap &fields)
{
    return QCborValue(encodeObject(className, fields)).toCbor();
}

std::optional<QCborMap> unarchive(const QByteArray &data, const QString &expectedClass)
{
    const auto value = parse(data);
    return value ? decodeObject(*value, expectedClass) : std::nullopt;
}

QByteArray archiveArray(const QCborArray &items)
{
    // A bare array has no place for "$class", so the items sit under a key of a tagged map.
    QCborMap fields;
    fields.insert(kArrayItemsKey, items);
    return archive(kArrayClass, fields);
}

std::optional<QCborArray> unarchiveArray(const QByteArray &data)
{
    const auto fields = unarchive(data, kArrayClass);
    if (!fields)
        return std::nullopt;
    // A missing key reads as undefined and fails the check below, whereas an empty array is a
    // valid result.
    const QCborValue items = fields->value(kArrayItemsKey);
    if (!items.isArray())
        return std::nullopt;
    return items.toArray();
}

QCborMap encodeRect(const ScreenRect &rect)
{
    QCborMap fields;
    fields.insert(QStringLiteral("x"), rect.origin.x);
    fields.insert(QStringLiteral("y"), rect.origin.y);
    fields.insert(QStringLiteral("width"), rect.size.width);
    fields.insert(QStringLiteral("height"), rect.size.height);
    return encodeObject(kRectClass, fields);
}

std::optional<ScreenRect> decodeRect(const QCborValue &value)
{
    const auto fields = decodeObject(value, kRectClass);
    if (!fields)
        return std::nullopt;
    // A missing or non-numeric field becomes 0, so a map holding nothing but the "Rect" tag
    // decodes to a zero rectangle, not nullopt.
    return ScreenRect(readDouble(*fields, QStringLiteral("x"), 0),
                      readDouble(*fields, QStringLiteral("y"), 0),
                      readDouble(*fields, QStringLiteral("width"), 0),
                      readDouble(*fields, QStringLiteral("height"), 0));
}

QByteArray archiveRect(const ScreenRect &rect)
{
    return QCborValue(encodeRect(rect)).toCbor();
}

std::optional<ScreenRect> unarchiveRect(const QByteArray &data)
{
    const auto value = parse(data);
    return value ? decodeRect(*value) : std::nullopt;
}

double readDouble(const QCborMap &fields, const QString &key, double defaultValue)
{
    const QCborValue value = fields.value(key);
    if (value.isDouble() || value.isInteger())
        return value.toDouble();
    return defaultValue;
}

// Doubles are truncated toward zero: 2.9 gives 2 and -2.9 gives -2. NaN and infinities fail the
// range comparison and end at the default.
qint64 readInteger(const QCborMap &fields, const QString &key, qint64 defaultValue)
{
    const QCborValue value = fields.value(key);
    if (value.isInteger())
        return value.toInteger();
    // a double beyond the 64-bit range has no integer value (the cast would be undefined)
    if (value.isDouble() && std::abs(value.toDouble()) < 9.2233720368547758e18)
        return qint64(value.toDouble());
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return defaultValue;
}

// Integers count as true unless 0, but doubles are not converted: 1.0 gives the default.
bool readBool(const QCborMap &fields, const QString &key, bool defaultValue)
{
    const QCborValue value = fields.value(key);
    if (value.isBool())
        return value.toBool();
    if (value.isInteger())
        return value.toInteger() != 0;
    return defaultValue;
}

QString readString(const QCborMap &fields, const QString &key, const QString &defaultValue)
{
    const QCborValue value = fields.value(key);
    // An empty string is still a string and is returned as it is, not replaced by the default.
    return value.isString() ? value.toString() : defaultValue;
}

} // namespace KeyedArchive
