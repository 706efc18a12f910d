#pragma once

#include "platform/ScreenGeometry.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>

#include <memory>
#include <optional>

// Keyed archives: a CBOR map of an object's fields under the system's own key names, plus
// "$class" naming the object's class. A reader names the class it expects and gets nothing
// for any other class, for bytes that are not CBOR, or for CBOR of another shape; unknown keys
// are ignored, and a missing key reads as the default the caller passes.
//
// An archivable class T offers:
//   static QString archiveClassName();
//   QCborMap encodeWithCoder() const;                          // its fields, without "$class"
//   static std::shared_ptr<T> initWithCoder(const QCborMap &); // nullptr when unusable
namespace KeyedArchive {

inline const QString kClassKey = QStringLiteral("$class");
inline const QString kArrayClass = QStringLiteral("Array");
inline const QString kRectClass = QStringLiteral("Rect");
inline const QString kArrayItemsKey = QStringLiteral("items");

// The map of one object: its fields with "$class" set.
QCborMap encodeObject(const QString &className, const QCborMap &fields);
// The fields of a map of the expected class; nullopt for anything else.
std::optional<QCborMap> decodeObject(const QCborValue &value, const QString &expectedClass);

QByteArray archive(const QString &className, const QCborMap &fields);
std::optional<QCborMap> unarchive(const QByteArray &data, const QString &expectedClass);

// An array of values (plain values, or object maps made by encodeObject).
QByteArray archiveArray(const QCborArray &items);
std::optional<QCborArray> unarchiveArray(const QByteArray &data);

// A rectangle as a nested value ("Rect" map with x, y, width, height) and as root archive.
QCborMap encodeRect(const ScreenRect &rect);
std::optional<ScreenRect> decodeRect(const QCborValue &value);
QByteArray archiveRect(const ScreenRect &rect);
std::optional<ScreenRect> unarchiveRect(const QByteArray &data);

// Field readers: the value under the key when it has the right kind, else the default.
double readDouble(const QCborMap &fields, const QString &key, double defaultValue);
qint64 readInteger(const QCborMap &fields, const QString &key, qint64 defaultValue);
bool readBool(const QCborMap &fields, const QString &key, bool defaultValue);
QString readString(const QCborMap &fields, const QString &key, const QString &defaultValue);

template <class T> QCborMap encode(const T &object)
{
    return encodeObject(T::archiveClassName(), object.encodeWithCoder());
}

template <class T> std::shared_ptr<T> decode(const QCborValue &value)
{
    const auto fields = decodeObject(value, T::archiveClassName());
    return fields ? T::initWithCoder(*fields) : nullptr;
}

template <class T> QByteArray archivedDataWithRootObject(const T &object)
{
    return archive(T::archiveClassName(), object.encodeWithCoder());
}

template <class T> std::shared_ptr<T> unarchiveObjectWithData(const QByteArray &data)
{
    const auto fields = unarchive(data, T::archiveClassName());
    return fields ? T::initWithCoder(*fields) : nullptr;
}

} // namespace KeyedArchive
