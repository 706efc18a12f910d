/*
 * Fixes what the defaults functions answer for keys that are absent, hold the expected kind, or
 * hold something else. The UserDefault functions and QZUserDefaultKit work on one shared store,
 * which is why a value saved through one can be read through the other and why the tests keep to
 * separate keys. The typed readers are strict about the stored kind, while the kit's readers with
 * a default convert by way of text. Values that the typed savers do not produce are put straight
 * into the store.
 */
#include "QZToolsKit/Tools/QZUserDefaultKit.h"
#include "QZToolsKit/Tools/UserDefaults.h"
#include "platform/DefaultsStore.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

// The smallest type the archive templates accept: a class name, an encoder and a factory. Encoder
// and factory must agree on the key "w", since a missing field reads as width 0.
struct Region
{
    double width = 0;
    static QString archiveClassName() { return QStringLiteral("RecordRegionInfo"); }
    QCborMap encodeWithCoder() const { return QCborMap { { QStringLiteral("w"), width } }; }
    static std::shared_ptr<Region> initWithCoder(const QCborMap &fields)
    {
        auto region = std::make_shared<Region>();
        region->width = KeyedArchive::readDouble(fields, QStringLiteral("w"), 0);
        return region;
    }
};

// Bypasses the typed savers, so a test can store any CBOR kind under a key, such as a null or
// bytes that are no archive.
void putRaw(const QString &key, const QCborValue &value)
{
    DefaultsStore::standard().setValue(key, value);
}

} // namespace

TEST(UserDefaults, NeverWrittenKeyGivesBackTheDefault)
{
    const QString key = "userdefault.test.never";
    EXPECT_EQ(UserDefaultGetInteger(key, -77), -77);
    EXPECT_EQ(UserDefaultGetBool(key, true), true);
    EXPECT_EQ(UserDefaultGetDouble(key, 2.5), 2.5);
    EXPECT_EQ(UserDefaultGetString(key, "fallback"), "fallback");
    // A null default comes back null, not merely empty.
    EXPECT_TRUE(UserDefaultGetString(key, QString()).isNull());
    EXPECT_EQ(UserDefaultGetObject(key, 5).toInt(), 5);
    EXPECT_EQ(UserDefaultGetData(key, "dd"), QByteArray("dd"));
    EXPECT_EQ(UserDefaultGetRect(key, ScreenRect(1, 2, 3, 4)), ScreenRect(1, 2, 3, 4));
    const auto region = std::make_shared<Region>();
    // This compares pointers: the very object passed as the default is returned, not a copy.
    EXPECT_EQ(UserDefaultGetArchivedObject<Region>(key, region), region);
    const QCborArray fallback { QStringLiteral("x") };
    EXPECT_EQ(UserDefaultGetArray(key, fallback), fallback);
}

// Both stored values are falsy and both defaults differ from them, so a reader that tested the
// value instead of the key's presence would fail here.
TEST(UserDefaults, PresenceNotTruthDecidesTheDefault)
{
    ASSERT_TRUE(UserDefaultSaveBool(false, "userdefault.test.off"));
    EXPECT_FALSE(UserDefaultGetBool("userdefault.test.off", true));
    ASSERT_TRUE(UserDefaultSaveInteger(0, "userdefault.test.zero"));
    EXPECT_EQ(UserDefaultGetInteger("userdefault.test.zero", 9), 0);
}

TEST(UserDefaults, EverySaveIsOnDiskWhenItReturns)
{
    // 9223372036854775807 has no exact double, so getting it back unchanged shows that integers do
    // not pass through floating point.
    ASSERT_TRUE(UserDefaultSaveInteger(std::numeric_limits<qint64>::max(), "userdefault.test.big"));
    ASSERT_TRUE(UserDefaultSaveDouble(0.1, "userdefault.test.double"));
    ASSERT_TRUE(UserDefaultSaveObject(QStringLiteral("片头"), "userdefault.test.text"));
    ASSERT_TRUE(UserDefaultSaveRect("userdefault.test.rect", ScreenRect(10, 20, 300.5, 400)));
    ASSERT_TRUE(UserDefaultSaveArchivedObject(Region { 640 }, "userdefault.test.region"));

    // a second store on the same file sees exactly what was saved
    DefaultsStore reader(DefaultsStore::standard().filePath(), QDir::tempPath() + "/unused.lock");
    EXPECT_EQ(reader.value("userdefault.test.big").toInteger(), std::numeric_limits<qint64>::max());
    // Exact comparison is right here: the same 64-bit double is written and read, with no decimal
    // text between.
    EXPECT_EQ(reader.value("userdefault.test.double").toDouble(), 0.1);
    EXPECT_EQ(reader.value("userdefault.test.text").toString(), QStringLiteral("片头"));

    EXPECT_EQ(UserDefaultGetRect("userdefault.test.rect", {}), ScreenRect(10, 20, 300.5, 400));
    // With a null default, a fallback cannot be mistaken for a decoded region.
    const auto region = UserDefaultGetArchivedObject<Region>("userdefault.test.region", nullptr);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->width, 640);
}

// The rect and object readers return the default for all four values. The array reader separates
// two cases: empty data or a value that is not data counts as nothing stored and gives the
// default, while non-empty bytes that do not decode to an array give nullopt.
TEST(UserDefaults, ArchivedReadersFallBackButTheArrayReaderDoesNot)
{
    const QCborArray fallback { QStringLiteral("fallback") };
    const struct
    {
        const char *name;
        QCborValue stored;
        bool arrayIsDefault; // true: the array reader gives the default; false: nothing
    } kCases[] = {
        { "empty data", QByteArray(), true },
        { "bytes that are no archive", QByteArray("garbage!"), false },
        { "an archive of another class", KeyedArchive::archive(QStringLiteral("Other"), {}),
            false },
        { "a number", QCborValue(3), true },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        putRaw("userdefault.test.odd", c.stored);
        EXPECT_EQ(UserDefaultGetRect("userdefault.test.odd", ScreenRect(1, 1, 1, 1)),
            ScreenRect(1, 1, 1, 1));
        // A new object in each round, so pointer equality below proves that this round's default
        // came back.
        const auto region = std::make_shared<Region>();
        EXPECT_EQ(UserDefaultGetArchivedObject<Region>("userdefault.test.odd", region), region);
        const auto array = UserDefaultGetArray("userdefault.test.odd", fallback);
        if (c.arrayIsDefault)
            EXPECT_EQ(array, fallback);
        else
            EXPECT_EQ(array, std::nullopt);
    }

    // The ordinary round trip, with mixed element kinds: the integer and the text both keep their
    // type.
    ASSERT_TRUE(
        UserDefaultSaveArray(QCborArray { 1, QStringLiteral("two") }, "userdefault.test.array"));
    EXPECT_EQ(UserDefaultGetArray("userdefault.test.array", std::nullopt),
        (QCborArray { 1, QStringLiteral("two") }));
}

TEST(UserDefaults, EachReaderTakesItsOwnKindAndAnythingElseReadsAsTheDefault)
{
    // Each row: what the file holds, then what each reader answers with the defaults 99, the
    // opposite of the row's truth, 99.5 and "fallback"; nullopt where the default comes back.
    const struct
    {
        const char *name;
        QCborValue stored;
        // Only a stored integer fills this column; 2.75 is not cut to 2, and numeric text is not
        // parsed.
        std::optional<qint64> integer;
        std::optional<bool> truth;
        // Integers are accepted here too, so 42 reads as 42.0. The largest one is rounded to the
        // nearest double, 2 to the power 63.
        std::optional<double> number;
        // The "empty text" row holds an empty string, not nullopt: stored empty text is a real
        // answer and must not turn into "fallback".
        std::optional<QString> text;
    } kCases[] = {
        { "integer", QCborValue(42), 42, std::nullopt, 42, std::nullopt },
        { "largest integer", QCborValue(std::numeric_limits<qint64>::max()),
            std::numeric_limits<qint64>::max(), std::nullopt, 9.2233720368547758e18, std::nullopt },
        { "double", QCborValue(2.75), std::nullopt, std::nullopt, 2.75, std::nullopt },
        { "false", QCborValue(false), std::nullopt, false, std::nullopt, std::nullopt },
        { "true", QCborValue(true), std::nullopt, true, std::nullopt, std::nullopt },
        { "numeric text", QCborValue(QStringLiteral("  -12abc")), std::nullopt, std::nullopt,
            std::nullopt, QStringLiteral("  -12abc") },
        { "yes text", QCborValue(QStringLiteral("yes")), std::nullopt, std::nullopt, std::nullopt,
            QStringLiteral("yes") },
        { "empty text", QCborValue(QString()), std::nullopt, std::nullopt, std::nullopt,
            QString() },
        { "data", QCborValue(QByteArray("x")), std::nullopt, std::nullopt, std::nullopt,
            std::nullopt },
        { "map", QCborValue(QCborMap { { 1, 2 } }), std::nullopt, std::nullopt, std::nullopt,
            std::nullopt },
        { "list", QCborValue(QCborArray { 1 }), std::nullopt, std::nullopt, std::nullopt,
            std::nullopt },
        { "null", QCborValue(nullptr), std::nullopt, std::nullopt, std::nullopt, std::nullopt },
    };
    const QString key = "userdefault.test.kind";
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        putRaw(key, c.stored);
        EXPECT_EQ(UserDefaultGetInteger(key, 99), c.integer.value_or(99));
        // Asked with both defaults, since with one alone a stored value equal to it would look the
        // same as a fallback. The "true" row must give true even when the default is false.
        EXPECT_EQ(UserDefaultGetBool(key, true), c.truth.value_or(true));
        EXPECT_EQ(UserDefaultGetBool(key, false), c.truth.value_or(false));
        EXPECT_DOUBLE_EQ(UserDefaultGetDouble(key, 99.5), c.number.value_or(99.5));
        EXPECT_EQ(UserDefaultGetString(key, "fallback"), c.text.value_or("fallback"));
    }
}

TEST(QZUserDefaultKit, DefaultedReadersGoThroughTheValueText)
{
    const QString key = "userdefault.test.kit";
    QZUserDefaultKit::saveToUserDefaultsForKey_ObjectValue(key, qlonglong(5000000000));
    // the text "5000000000" read as a 32-bit number is clamped, the plain reader cuts
    EXPECT_EQ(QZUserDefaultKit::getFromUserDefaults_Integer_withDefaultValue(key, 1),
        std::numeric_limits<int>::max());
    // The cast keeps the low 32 bits: 5000000000 - 4294967296 = 705032704.
    EXPECT_EQ(QZUserDefaultKit::getFromUserDefaults_Integer(key), int(5000000000LL));

    // The kit reads truth out of text, where UserDefaultGetBool would return its default. Each
    // word is tried with the opposite default, so the answer has to come from the text.
    QZUserDefaultKit::saveToUserDefaultsForKey_NSStringValue(key, "yellow");
    EXPECT_TRUE(QZUserDefaultKit::getFromUserDefaults_BOOL_withDefaultValue(key, false));
    QZUserDefaultKit::saveToUserDefaultsForKey_NSStringValue(key, "nope");
    EXPECT_FALSE(QZUserDefaultKit::getFromUserDefaults_BOOL_withDefaultValue(key, true));

    QZUserDefaultKit::saveToUserDefaultsForKey_DoubleValue(key, 1.25);
    // A stored double is turned into text here, while UserDefaultGetString would give the default
    // for it.
    EXPECT_EQ(QZUserDefaultKit::getFromUserDefaults_NSString_withDefaultValue(key, "d"), "1.25");
    EXPECT_EQ(QZUserDefaultKit::getFromUserDefaults_Double_withDefaultValue(key, 0), 1.25);

    QZUserDefaultKit::saveToUserDefaultsForKey_IngeterValue(key, -3);
    // Read back through the strict reader, which proves that the kit stored an integer and not
    // text.
    EXPECT_EQ(UserDefaultGetInteger(key, 0), -3);

    // Readers without a default answer an absent key with the empty value of their type: 0.0,
    // false, an invalid value or nullopt.
    const QString absent = "userdefault.test.kitAbsent";
    EXPECT_EQ(QZUserDefaultKit::getFromUserDefaults_Integer_withDefaultValue(absent, 8), 8);
    EXPECT_EQ(QZUserDefaultKit::getFromUserDefaults_Double(absent), 0.0);
    EXPECT_FALSE(QZUserDefaultKit::getFromUserDefaults_BOOL(absent));
    EXPECT_FALSE(QZUserDefaultKit::getFromUserDefaults_NSString(absent).isValid());
    EXPECT_EQ(QZUserDefaultKit::getFromUserDefaults_Array(absent), std::nullopt);
}
