/*
 * Checks an archive format that stores an object's fields in a CBOR map next to the name of its
 * class. Sample supplies the three functions the archive templates call: its class name, its
 * fields as a map, and a factory that builds it from such a map. Tests either go through a full
 * round trip or build the map by hand to feed in what a normal archive would not contain. Data
 * that is not a Sample has to come back as null, while odd fields inside a valid Sample fall back
 * to defaults.
 */
#include "platform/KeyedArchive.h"

#include <gtest/gtest.h>

namespace {
struct Sample
{
    QString name;
    qint64 number = 7; // the documented value of a missing key

    static QString archiveClassName() { return QStringLiteral("Sample"); }
    // Returns only the object's own fields; the "$class" entry is added by the archive functions.
    QCborMap encodeWithCoder() const
    {
        QCborMap map;
        map.insert(QStringLiteral("sample.name"), name);
        map.insert(QStringLiteral("sample.number"), number);
        return map;
    }
    static std::shared_ptr<Sample> initWithCoder(const QCborMap &fields)
    {
        auto sample = std::make_shared<Sample>();
        sample->name = KeyedArchive::readString(fields, QStringLiteral("sample.name"), QString());
        // The fallback repeats the initial value of number, so a missing key and a fresh Sample
        // agree; change both together.
        sample->number = KeyedArchive::readInteger(fields, QStringLiteral("sample.number"), 7);
        return sample;
    }
};
} // namespace

TEST(KeyedArchive, RoundTripKeepsTheSystemKeyNames)
{
    const QByteArray data = KeyedArchive::archivedDataWithRootObject(Sample { "clip", 42 });
    // Reads the bytes without KeyedArchive, so a key renamed on both the writing and reading side
    // would still be noticed.
    const QCborMap raw = QCborValue::fromCbor(data).toMap();
    EXPECT_EQ(raw.value(QStringLiteral("$class")).toString(), "Sample");
    EXPECT_EQ(raw.value(QStringLiteral("sample.name")).toString(), "clip");

    const auto back = KeyedArchive::unarchiveObjectWithData<Sample>(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "clip");
    EXPECT_EQ(back->number, 42);
}

TEST(KeyedArchive, AnythingButTheExpectedClassReadsAsNothing)
{
    QCborMap noClass;
    noClass.insert(QStringLiteral("sample.name"), QStringLiteral("x"));
    const QByteArray valid = KeyedArchive::archivedDataWithRootObject(Sample { "clip", 1 });
    const struct
    {
        const char *name;
        QByteArray data;
    } kCases[] = {
        { "empty", QByteArray() },
        { "not CBOR", QByteArray("\xff\xfe garbage", 10) },
        { "truncated", valid.left(valid.size() / 2) },
        { "a CBOR number", QCborValue(5).toCbor() },
        { "a map without a class", QCborValue(noClass).toCbor() },
        { "another class", KeyedArchive::archive(QStringLiteral("Other"), noClass) },
        { "a class that is not text",
            QCborValue(QCborMap { { QStringLiteral("$class"), 3 } }).toCbor() },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeyedArchive::unarchiveObjectWithData<Sample>(c.data), nullptr);
    }
}

TEST(KeyedArchive, MissingAndUnknownKeysAndWrongKinds)
{
    QCborMap fields;
    // Covers three cases in one map: a wrong kind gives the default text, the absent sample.number
    // gives 7, and the unknown key is passed over.
    fields.insert(QStringLiteral("sample.name"), 12); // a number where text belongs
    fields.insert(QStringLiteral("future.key"), true);
    const auto back = KeyedArchive::unarchiveObjectWithData<Sample>(
        KeyedArchive::archive(QStringLiteral("Sample"), fields));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, QString());
    EXPECT_EQ(back->number, 7);
}

TEST(KeyedArchive, ArraysAndRectangles)
{
    QCborArray items;
    items.append(KeyedArchive::encode(Sample { "a", 1 }));
    // An element that is no archived object is kept in the array, and only decoding it as a Sample
    // gives null.
    items.append(QStringLiteral("plain"));
    const auto array = KeyedArchive::unarchiveArray(KeyedArchive::archiveArray(items));
    ASSERT_TRUE(array);
    ASSERT_EQ(array->size(), 2);
    EXPECT_EQ(KeyedArchive::decode<Sample>(array->at(0))->name, "a");
    EXPECT_EQ(KeyedArchive::decode<Sample>(array->at(1)), nullptr);

    // A fraction and a negative coordinate show that neither rounding nor loss of sign happens on
    // the way.
    const ScreenRect rect(1.5, -20, 640, 480);
    EXPECT_EQ(KeyedArchive::unarchiveRect(KeyedArchive::archiveRect(rect)), rect);
    // Each reader turns down the other's data, so an array is not mistaken for a rectangle or the
    // reverse.
    EXPECT_FALSE(KeyedArchive::unarchiveRect(KeyedArchive::archiveArray(items)));
    EXPECT_FALSE(KeyedArchive::unarchiveArray(KeyedArchive::archiveRect(rect)));
}
