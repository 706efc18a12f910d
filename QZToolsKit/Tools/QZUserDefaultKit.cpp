/*
 * Passes each call on to the user-defaults functions, turning the key-first argument order used
 * here into their value-first order for saving. Readers without a default supply a fixed fallback.
 * Most readers with a default look at the raw stored value first, return the caller's default if
 * it is undefined, and otherwise convert the value by way of its text; the array reader leaves
 * that choice to UserDefaultGetArray.
 */
#include "QZToolsKit/Tools/QZUserDefaultKit.h"

#include "QZToolsKit/Tools/UserDefaults.h"
#include "platform/DefaultsStore.h"

namespace {
QCborValue rawValue(const QString &key)
{
    return DefaultsStore::standard().value(key);
}
} // namespace

double QZUserDefaultKit::getFromUserDefaults_Double(const QString &key)
{
    return UserDefaultGetDouble(key, 0.0);
}

double QZUserDefaultKit::getFromUserDefaults_Double_withDefaultValue(
    const QString &key, double value)
{
    const QCborValue raw = rawValue(key);
    // Only an undefined value selects the caller's default. A stored 0 is a value like any other
    // and goes through the text conversion.
    if (raw.isUndefined())
        return value;
    return UserDefaultValue::textDoubleValue(UserDefaultValue::descriptionText(raw));
}

int QZUserDefaultKit::getFromUserDefaults_Integer(const QString &key)
{
    return int(UserDefaultGetInteger(key, 0)); // cut to 32 bits, as the typed reader is wider
}

int QZUserDefaultKit::getFromUserDefaults_Integer_withDefaultValue(const QString &key, int value)
{
    const QCborValue raw = rawValue(key);
    if (raw.isUndefined())
        return value;
    return UserDefaultValue::textIntValue(UserDefaultValue::descriptionText(raw));
}

bool QZUserDefaultKit::getFromUserDefaults_BOOL(const QString &key)
{
    return UserDefaultGetBool(key, false);
}

bool QZUserDefaultKit::getFromUserDefaults_BOOL_withDefaultValue(const QString &key, bool value)
{
    const QCborValue raw = rawValue(key);
    if (raw.isUndefined())
        return value;
    return UserDefaultValue::textBoolValue(UserDefaultValue::descriptionText(raw));
}

QVariant QZUserDefaultKit::getFromUserDefaults_NSString(const QString &key)
{
    // The stored object is handed on without conversion to text, exactly as
    // getFromUserDefaults_Object does, so callers must check what the variant holds.
    return UserDefaultGetObject(key, QVariant());
}

QString QZUserDefaultKit::getFromUserDefaults_NSString_withDefaultValue(
    const QString &key, const QString &value)
{
    const QCborValue raw = rawValue(key);
    if (raw.isUndefined())
        return value;
    // A stored value that is not text comes back as its description, not as the caller's default.
    return UserDefaultValue::descriptionText(raw);
}

std::optional<QCborArray> QZUserDefaultKit::getFromUserDefaults_Array(const QString &key)
{
    return UserDefaultGetArray(key, std::nullopt);
}

std::optional<QCborArray> QZUserDefaultKit::getFromUserDefaults_Array_withDefaultValue(
    const QString &key, const std::optional<QCborArray> &value)
{
    return UserDefaultGetArray(key, value);
}

QVariant QZUserDefaultKit::getFromUserDefaults_Object(const QString &key)
{
    return UserDefaultGetObject(key, QVariant());
}

QByteArray QZUserDefaultKit::getFromUserDefaults_Data(const QString &key)
{
    return UserDefaultGetData(key, QByteArray());
}

void QZUserDefaultKit::saveToUserDefaultsForKey_BOOLValue(const QString &key, bool value)
{
    UserDefaultSaveBool(value, key);
}

void QZUserDefaultKit::saveToUserDefaultsForKey_IngeterValue(const QString &key, int value)
{
    // Widening to 64 bits loses nothing, so the cut to int in getFromUserDefaults_Integer restores
    // every value saved here.
    UserDefaultSaveInteger(qint64(value), key);
}

void QZUserDefaultKit::saveToUserDefaultsForKey_ObjectValue(
    const QString &key, const QVariant &value)
{
    UserDefaultSaveObject(value, key);
}

void QZUserDefaultKit::saveToUserDefaultsForKey_DoubleValue(const QString &key, double value)
{
    UserDefaultSaveDouble(value, key);
}

void QZUserDefaultKit::saveToUserDefaultsForKey_NSStringValue(
    const QString &key, const QString &value)
{
    // Both arguments are strings, so the compiler would not notice if they were swapped.
    UserDefaultSaveObject(value, key);
}

void QZUserDefaultKit::saveToUserDefaultsForKey_ArrayValue(
    const QString &key, const QCborArray &value)
{
    UserDefaultSaveArray(value, key);
}
