#pragma once

#include "platform/KeyedArchive.h"
#include "platform/ScreenGeometry.h"

#include <QByteArray>
#include <QCborArray>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// Typed saving and reading of one user-defaults value. Every save writes through to disk at
// once (the store's synchronize) and answers whether that worked; every reader answers the
// caller's default while the key holds nothing, so presence, not truth, decides. A reader takes
// only the kind its saver writes (text, integer, boolean; a double or an integer for the double
// reader) and answers the default for any other. Called on the main thread by the settings
// store; safe from any thread.

bool UserDefaultSaveInteger(qint64 value, const QString &key);
bool UserDefaultSaveBool(bool value, const QString &key);
bool UserDefaultSaveDouble(double value, const QString &key);
// A plain value (text, number, data, list or map of those); an invalid QVariant removes the key.
bool UserDefaultSaveObject(const QVariant &object, const QString &key);
// Archive bytes made by KeyedArchive; empty data writes nothing and answers false.
bool UserDefaultSaveArchivedData(const QByteArray &archive, const QString &key);
bool UserDefaultSaveRect(const QString &key, const ScreenRect &rect);
bool UserDefaultSaveArray(const QCborArray &array, const QString &key);

template <class T> bool UserDefaultSaveArchivedObject(const T &object, const QString &key)
{
    return UserDefaultSaveArchivedData(KeyedArchive::archivedDataWithRootObject(object), key);
}

QString UserDefaultGetString(const QString &key, const QString &defaultValue);
QVariant UserDefaultGetObject(const QString &key, const QVariant &defaultValue);
QByteArray UserDefaultGetData(const QString &key, const QByteArray &defaultValue);
qint64 UserDefaultGetInteger(const QString &key, qint64 defaultValue);
bool UserDefaultGetBool(const QString &key, bool defaultValue);
double UserDefaultGetDouble(const QString &key, double defaultValue);
ScreenRect UserDefaultGetRect(const QString &key, const ScreenRect &defaultValue);
// The default only when the key holds no data or empty data; an archive that reads as nothing
// (another class, bytes that are not an archive) gives nullopt, not the default.
std::optional<QCborArray> UserDefaultGetArray(
    const QString &key, const std::optional<QCborArray> &defaultValue);

// The archive bytes under the key, or nullopt while it holds nothing.
std::optional<QByteArray> UserDefaultGetArchivedData(const QString &key);

template <class T>
std::shared_ptr<T> UserDefaultGetArchivedObject(
    const QString &key, const std::shared_ptr<T> &defaultValue)
{
    const auto data = UserDefaultGetArchivedData(key);
    if (!data)
        return defaultValue;
    auto object = KeyedArchive::unarchiveObjectWithData<T>(*data);
    return object ? object : defaultValue;
}

// How a stored value reads as another kind: numbers as themselves, text by its leading number
// (or, for truth, its first significant character: Y, y, T, t or a digit 1 to 9).
namespace UserDefaultValue {
qint64 integerValue(const QCborValue &value);
bool boolValue(const QCborValue &value);
double doubleValue(const QCborValue &value);
// The value's text form, as a description would print it ("%@").
QString descriptionText(const QCborValue &value);
// The leading 32-bit integer of a text, clamped to the 32-bit range.
int textIntValue(const QString &text);
bool textBoolValue(const QString &text);
double textDoubleValue(const QString &text);
} // namespace UserDefaultValue
