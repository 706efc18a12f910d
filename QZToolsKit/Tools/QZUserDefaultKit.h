/*
 * Offers static, key-first readers and savers for the user defaults, typed by name. A plain reader
 * answers with a fixed fallback when it has nothing to return, while its _withDefaultValue form
 * takes the fallback from the caller. Use the second form where a missing entry must not look like
 * a stored zero or false.
 */
#pragma once

#include <QByteArray>
#include <QCborArray>
#include <QString>
#include <QVariant>

#include <optional>

// A class-level variant of the user-defaults functions, offered to every part of the program.
// No instances and no state; safe from any thread.
class QZUserDefaultKit
{
public:
    QZUserDefaultKit() = delete;

    static double getFromUserDefaults_Double(const QString &key);
    static double getFromUserDefaults_Double_withDefaultValue(const QString &key, double value);
    static int getFromUserDefaults_Integer(const QString &key);
    static int getFromUserDefaults_Integer_withDefaultValue(const QString &key, int value);
    static bool getFromUserDefaults_BOOL(const QString &key);
    static bool getFromUserDefaults_BOOL_withDefaultValue(const QString &key, bool value);
    // Gives a variant, which can be invalid, whereas the form with a default gives a plain
    // QString.
    static QVariant getFromUserDefaults_NSString(const QString &key);
    static QString getFromUserDefaults_NSString_withDefaultValue(
        const QString &key, const QString &value);
    // The optional keeps "no array" (nullopt) apart from an array that is stored but empty.
    static std::optional<QCborArray> getFromUserDefaults_Array(const QString &key);
    static std::optional<QCborArray> getFromUserDefaults_Array_withDefaultValue(
        const QString &key, const std::optional<QCborArray> &value);
    static QVariant getFromUserDefaults_Object(const QString &key);
    static QByteArray getFromUserDefaults_Data(const QString &key);

    static void saveToUserDefaultsForKey_BOOLValue(const QString &key, bool value);
    static void saveToUserDefaultsForKey_IngeterValue(const QString &key, int value);
    static void saveToUserDefaultsForKey_ObjectValue(const QString &key, const QVariant &value);
    static void saveToUserDefaultsForKey_DoubleValue(const QString &key, double value);
    static void saveToUserDefaultsForKey_NSStringValue(const QString &key, const QString &value);
    static void saveToUserDefaultsForKey_ArrayValue(const QString &key, const QCborArray &value);
};
