/*
 * Checks the path from a monitor to a stored screen record: parsing EDID blocks, deriving display
 * ids and the scale, archiving ScreenInfo, and ToolScreen's lookups against running X servers.
 * Pure functions are tested first with hand-made bytes, the lookups later on shared displays or on
 * private servers with a layout of their own. X11 counts pixels down from the top left, while the
 * frames checked here count points up from the bottom left of the main screen. ToolScreen's
 * display name is state of the whole process, so the fixture clears it after each test.
 */
#include "QZToolsKit/Tools/ToolScreen.h"
#include "QZToolsKit/Tools/ScreenInfo.h"
#include "platform/KeyedArchive.h"
#include "platform/ScreenGeometry.h"
#include "platform/SystemLog.h"
#include "platform/X11Screens.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QMap>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Failures show rectangles as numbers.
static void PrintTo(const ScreenRect &rect, std::ostream *out)
{
    *out << "(" << rect.minX() << ", " << rect.minY() << ", " << rect.width() << ", "
         << rect.height() << ")";
}

// GoogleTest finds a printer by the namespace of its argument, so the one for QString must stand
// in Qt's. The macros open that namespace when Qt was built with one and otherwise expand to
// nothing.
QT_BEGIN_NAMESPACE
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Generous limits for a loaded machine; a healthy one needs a fraction of a second.
constexpr int kServerStartMs = 10000;
constexpr int kToolMs = 10000;

// --- a hand-made EDID base block

struct EdidFields
{
    // Three capital letters, as makeEdid packs each by its place in the alphabet. Callers name the
    // leading fields and keep the defaults for the rest: { "DEL", 0x4123, 0x01020305 } still has
    // the monitor name U2720Q.
    const char *manufacturer = "DEL";
    quint16 productCode = 0x4123;
    quint32 serialNumber = 0x01020304;
    const char *monitorName = "U2720Q";
    const char *serialText = "";
};

// Fills one 18-byte descriptor starting at offset: the tag in byte 3, the text in bytes 5 to 17.
// The other bytes stay zero from makeEdid's fill, and the leading zeros are what tells a text from
// a detailed timing.
void putDescriptor(QByteArray &edid, int offset, uchar tag, const char *text)
{
    edid[offset + 3] = char(tag);
    QByteArray body = QByteArray(text).left(13);
    // A text shorter than the 13 bytes ends with a newline and is padded with blanks: U2720Q
    // becomes six letters, the newline and six blanks. A text of 13 letters fills the field and
    // has no end mark; a longer one is cut.
    if (body.size() < 13)
        body.append('\n');
    while (body.size() < 13)
        body.append(' ');
    edid.replace(offset + 5, 13, body);
}

// Builds a 128-byte base block that a strict parser accepts; tests then spoil copies of it one
// property at a time. The checksum has to be written last, since it covers all the bytes before
// it.
QByteArray makeEdid(const EdidFields &f)
{
    QByteArray edid(128, '\0');
    const char header[]
        = { 0, char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), 0 };
    edid.replace(0, 8, QByteArray(header, 8));
    // Five bits a letter, A being 1. DEL is 4, 5 and 12, which gives 4096 + 160 + 12 = 4268, or
    // 0x10ac. This field has its high byte first, unlike the product code and the serial number
    // below.
    const int packed = ((f.manufacturer[0] - 'A' + 1) << 10) | ((f.manufacturer[1] - 'A' + 1) << 5)
        | (f.manufacturer[2] - 'A' + 1);
    edid[8] = char(packed >> 8);
    edid[9] = char(packed & 0xff);
    edid[10] = char(f.productCode & 0xff);
    edid[11] = char(f.productCode >> 8);
    for (int i = 0; i < 4; ++i)
        edid[12 + i] = char((f.serialNumber >> (8 * i)) & 0xff);
    edid[18] = 1; // EDID 1.4
    edid[19] = 4;
    // a detailed timing first (pixel clock not 0), as real panels have: it is not a name
    edid[54] = char(0x02);
    edid[55] = char(0x3a);
    edid[58] = 'X';
    // Descriptors follow each other every 18 bytes from 54, so the name goes to 72 and the serial
    // text to 90. An empty text leaves its descriptor out.
    if (*f.monitorName)
        putDescriptor(edid, 72, 0xfc, f.monitorName);
    if (*f.serialText)
        putDescriptor(edid, 90, 0xff, f.serialText);
    // The 128 bytes must add up to a multiple of 256. The sum wraps in uchar: a sum of 0x30 gives
    // a last byte of 0xd0, and a sum of 0 gives 256, which the cast turns back to 0.
    uchar sum = 0;
    for (int i = 0; i < 127; ++i)
        sum += uchar(edid[i]);
    edid[127] = char(uchar(256 - sum));
    return edid;
}

TEST(X11Screens, EdidBlocksAreReadOnlyWhenWellFormed)
{
    const QByteArray good = makeEdid({});
    QByteArray badChecksum = good;
    badChecksum[127] = char(badChecksum[127] + 1);
    QByteArray badHeader = good;
    badHeader[1] = 0;
    badHeader[127] = char(uchar(badHeader[127]) + 0xff); // keeps the sum right
    // The added 128 bytes sum to 896, which is not a multiple of 256. The case passes only if the
    // checksum is taken over the first block and not over all the bytes.
    QByteArray withExtension = good + QByteArray(128, '\x7');

    const struct
    {
        const char *name;
        QByteArray edid;
        std::optional<EdidIdentity> expected;
    } kCases[] = {
        { "well formed", good, EdidIdentity { "DEL", 0x4123, 0x01020304, "", "U2720Q" } },
        { "with an extension block", withExtension,
            EdidIdentity { "DEL", 0x4123, 0x01020304, "", "U2720Q" } },
        { "serial text, no name", makeEdid({ "GSM", 0x5b7f, 0, "", "204NTAB1C123" }),
            EdidIdentity { "GSM", 0x5b7f, 0, "204NTAB1C123", "" } },
        { "name of 13 letters", makeEdid({ "AAA", 1, 2, "ABCDEFGHIJKLM", "" }),
            EdidIdentity { "AAA", 1, 2, "", "ABCDEFGHIJKLM" } },
        { "wrong checksum", badChecksum, std::nullopt },
        { "wrong header", badHeader, std::nullopt },
        { "short block", good.left(127), std::nullopt },
        { "no EDID", QByteArray(), std::nullopt },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const auto identity = X11Screens::parseEdid(c.edid);
        ASSERT_EQ(identity.has_value(), c.expected.has_value());
        if (identity) {
            EXPECT_EQ(identity->manufacturer, c.expected->manufacturer);
            EXPECT_EQ(identity->productCode, c.expected->productCode);
            EXPECT_EQ(identity->serialNumber, c.expected->serialNumber);
            EXPECT_EQ(identity->serialText, c.expected->serialText);
            EXPECT_EQ(identity->monitorName, c.expected->monitorName);
        }
    }
}

// Ids lie in 1 to 2^31 - 1. Zero is left for no screen, as the unreachable server test expects,
// and the top bit stays clear, so the number is also positive as a signed 32-bit value.
bool isValidDisplayId(quint32 id)
{
    return id != 0 && id <= 0x7fffffffu;
}

TEST(X11Screens, DisplayIdsFollowTheMonitorsIdentity)
{
    const auto panel = X11Screens::parseEdid(makeEdid({}));
    const auto otherSerial = X11Screens::parseEdid(makeEdid({ "DEL", 0x4123, 0x01020305 }));
    // The serial number is 0 in both, so the text is the sole difference between these two panels.
    const auto otherSerialText
        = X11Screens::parseEdid(makeEdid({ "DEL", 0x4123, 0, "U2720Q", "AAA1" }));
    const auto otherSerialText2
        = X11Screens::parseEdid(makeEdid({ "DEL", 0x4123, 0, "U2720Q", "AAA2" }));
    ASSERT_TRUE(panel && otherSerial && otherSerialText && otherSerialText2);

    const struct
    {
        const char *name;
        quint32 first;
        quint32 second;
        bool same;
    } kCases[] = {
        { "one panel moved to another connector", X11Screens::displayIdFor(panel, "DP-1"),
            X11Screens::displayIdFor(panel, "HDMI-1"), true },
        { "two panels of one model, serial numbers", X11Screens::displayIdFor(panel, "DP-1"),
            X11Screens::displayIdFor(otherSerial, "DP-1"), false },
        { "two panels of one model, serial texts",
            X11Screens::displayIdFor(otherSerialText, "DP-1"),
            X11Screens::displayIdFor(otherSerialText2, "DP-1"), false },
        { "no EDID, same name", X11Screens::displayIdFor(std::nullopt, "LEFT"),
            X11Screens::displayIdFor(std::nullopt, "LEFT"), true },
        { "no EDID, other names", X11Screens::displayIdFor(std::nullopt, "LEFT"),
            X11Screens::displayIdFor(std::nullopt, "RIGHT"), false },
        { "EDID against a name", X11Screens::displayIdFor(panel, "DP-1"),
            X11Screens::displayIdFor(std::nullopt, "DP-1"), false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(isValidDisplayId(c.first)) << c.first;
        EXPECT_TRUE(isValidDisplayId(c.second)) << c.second;
        EXPECT_EQ(c.first == c.second, c.same) << c.first << " " << c.second;
    }
    // Stored regions are keyed by these numbers: a change of the hash would orphan them all.
    // FNV-1a of "name:LEFT", low 31 bits.
    EXPECT_EQ(X11Screens::displayIdFor(std::nullopt, "LEFT"), 1055953877u);
}

TEST(X11Screens, TwinPanelsGetTheirOwnIdsInAnyOrder)
{
    // No serial number and no serial text: two such panels cannot be told apart by their EDID,
    // which leaves the connector to separate them.
    const auto twin = X11Screens::parseEdid(makeEdid({ "DEL", 0x4123, 0 }));
    const auto other = X11Screens::parseEdid(makeEdid({ "GSM", 0x5b7f, 7 }));
    ASSERT_TRUE(twin && other);

    const auto ids
        = X11Screens::displayIdsFor({ { twin, "DP-1" }, { twin, "DP-2" }, { other, "HDMI-1" } });
    // The same monitors in reverse, so entry i of one list belongs to entry 2 - i of the other.
    const auto swapped
        = X11Screens::displayIdsFor({ { other, "HDMI-1" }, { twin, "DP-2" }, { twin, "DP-1" } });
    ASSERT_EQ(ids.size(), 3u);
    ASSERT_EQ(swapped.size(), 3u);
    EXPECT_NE(ids[0], ids[1]);
    for (const quint32 id : ids)
        EXPECT_TRUE(isValidDisplayId(id)) << id;
    // the order of the list (which monitor is primary) does not move an id to another panel
    EXPECT_EQ(ids[0], swapped[2]);
    EXPECT_EQ(ids[1], swapped[1]);
    EXPECT_EQ(ids[2], swapped[0]);
    // a monitor with an identity of its own keeps the id it has alone
    EXPECT_EQ(ids[2], X11Screens::displayIdFor(other, "HDMI-1"));
    // The connector comes in when twins are present together; a twin on its own has the plain id
    // of its identity.
    EXPECT_EQ(X11Screens::displayIdsFor({ { twin, "DP-1" } }),
        std::vector<quint32> { X11Screens::displayIdFor(twin, "DP-1") });
}

TEST(X11Screens, ScaleComesFromTheDesktopsDpi)
{
    // The scale is dpi / 96, rounded to a quarter and kept between 1 and 4: 110 / 96 = 1.146
    // becomes 1.25, 72 gives 0.75 and is raised to 1, 4000 gives 41.7 and is cut to 4. A missing
    // key, a longer key such as Xft.dpix or a value that is no number counts as 1.
    const struct
    {
        const char *resources;
        double scale;
    } kCases[] = {
        { "Xft.dpi:\t192\n", 2.0 },
        { "Xcursor.size:\t24\nXft.dpi:\t144\nXft.antialias:\t1\n", 1.5 },
        { "Xft.dpi: 120", 1.25 },
        { "Xft.dpi:\t110\n", 1.25 }, // 1.146 to the nearest quarter
        { "Xft.dpi:\t96\n", 1.0 },
        { "Xft.dpi:\t72\n", 1.0 }, // never below 1
        { "Xft.dpi:\t4000\n", 4.0 },
        { "Xft.dpi:\tbig\n", 1.0 },
        { "Xft.dpix:\t192\n", 1.0 },
        { "", 1.0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.resources);
        EXPECT_DOUBLE_EQ(X11Screens::scaleFromResources(c.resources), c.scale);
    }
}

// --- the screen record

TEST(ScreenInfo, ArchiveRoundTripKeepsFieldsAndFloatScale)
{
    const struct
    {
        const char *name;
        double scale;
        // The archive holds the scale as a float. 2.0 and 1.0 pass through unchanged, 1.3333333333
        // comes back as its nearest float value.
        double expectedScale;
    } kCases[] = {
        { "Built-in Retina Display", 2.0, 2.0 },
        { "DELL U2720Q", 1.3333333333, double(float(1.3333333333)) },
        { "", 1.0, 1.0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const ScreenRect frame(-1920, 56.5, 1920, 1080);
        const qint64 id = 0x123456789abLL; // wider than 32 bits
        const auto info
            = ScreenInfo::initWithScreenName_screenFrame_screenDisplayId_screenScaleFactor(
                QString::fromUtf8(c.name), frame, id, c.scale);
        const QByteArray data = KeyedArchive::archivedDataWithRootObject(*info);
        const auto decoded = KeyedArchive::unarchiveObjectWithData<ScreenInfo>(data);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->GetScreenName(), QString::fromUtf8(c.name));
        EXPECT_EQ(decoded->GetDisplayID(), id);
        EXPECT_EQ(decoded->GetScreenFrame(), frame);
        EXPECT_EQ(decoded->GetScaleFactor(), c.expectedScale);
        // read back once more: float precision is where the value settles
        const auto again = KeyedArchive::unarchiveObjectWithData<ScreenInfo>(
            KeyedArchive::archivedDataWithRootObject(*decoded));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->GetScaleFactor(), c.expectedScale);
    }
    // Makes sure the second case has a value that float really changes; otherwise it would prove
    // nothing.
    EXPECT_NE(double(float(1.3333333333)), 1.3333333333);
}

// An archive is read back by these keys, so their spelling is fixed, including the "tools." of the
// name beside the "tool." of the others. A round trip alone would not notice a key changed on both
// the writing and the reading side.
TEST(ScreenInfo, ArchiveUsesTheKeysOfTheFormat)
{
    const auto info = ScreenInfo::initWithScreenName_screenFrame_screenDisplayId_screenScaleFactor(
        QStringLiteral("LEFT"), ScreenRect(1, 2, 3, 4), 77, 2.0);
    const QCborMap map = KeyedArchive::encode(*info);
    EXPECT_EQ(map.value(KeyedArchive::kClassKey).toString(), QStringLiteral("ScreenInfo"));
    EXPECT_EQ(map.value(QStringLiteral("tools.screen.name")).toString(), QStringLiteral("LEFT"));
    EXPECT_EQ(map.value(QStringLiteral("tool.screen.displayId")).toInteger(), 77);
    EXPECT_EQ(map.value(QStringLiteral("tool.screen.scaleFactor")).toDouble(), 2.0);
    EXPECT_EQ(KeyedArchive::decodeRect(map.value(QStringLiteral("tool.screen.frame"))),
        ScreenRect(1, 2, 3, 4));
}

TEST(ScreenInfo, MissingValuesReadAsNone)
{
    // a record made without a name
    const auto unnamed
        = ScreenInfo::initWithScreenName_screenFrame_screenDisplayId_screenScaleFactor(
            QString(), ScreenRect(0, 0, 10, 10), 5, 1.0);
    // name() tells a missing name from an empty one, while GetScreenName() turns the missing one
    // into an empty text. The comparison with "" would accept null as well, hence the separate
    // isNull check.
    EXPECT_TRUE(unnamed->name().isNull());
    EXPECT_EQ(unnamed->GetScreenName(), QString(""));
    EXPECT_FALSE(unnamed->GetScreenName().isNull());
    const auto decodedUnnamed = KeyedArchive::unarchiveObjectWithData<ScreenInfo>(
        KeyedArchive::archivedDataWithRootObject(*unnamed));
    ASSERT_TRUE(decodedUnnamed);
    EXPECT_TRUE(decodedUnnamed->name().isNull());

    // an archive with no fields at all
    const auto empty = KeyedArchive::decode<ScreenInfo>(
        KeyedArchive::encodeObject(QStringLiteral("ScreenInfo"), QCborMap()));
    // A record without fields is still a record: the getters fall back to zero, an empty text and
    // an empty rectangle, and frame() shows that there was none.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetDisplayID(), 0);
    EXPECT_FALSE(empty->frame().has_value());
    EXPECT_EQ(empty->GetScreenFrame(), ScreenRect());
    EXPECT_EQ(empty->GetScaleFactor(), 0.0);
    EXPECT_EQ(empty->GetScreenName(), QString(""));

    // another class, or bytes that are no archive
    EXPECT_FALSE(KeyedArchive::unarchiveObjectWithData<ScreenInfo>(
        KeyedArchive::archive(QStringLiteral("RecordRegionInfo"), unnamed->encodeWithCoder())));
    EXPECT_FALSE(KeyedArchive::unarchiveObjectWithData<ScreenInfo>(QByteArray("not cbor")));
}

// One decimal is printed. -56.25 and 1.25 lie exactly halfway and go to the even digit, -56.2 and
// 1.2. A missing name is printed as (null), and the display id is not part of the text, so the
// copy's id is checked by itself.
TEST(ScreenInfo, DescriptionAndCopy)
{
    const auto info = ScreenInfo::initWithScreenName_screenFrame_screenDisplayId_screenScaleFactor(
        QStringLiteral("LEFT"), ScreenRect(1920, -56.25, 1280, 1024), 9, 1.25);
    EXPECT_EQ(info->description(),
        QStringLiteral("\nScreen Info:{\n  ScreenName:LEFT\n  ScreenFrame:(1920.0,-56.2,1280.0,"
                       "1024.0)\n  ScreenScaleFactor:1.2\n}"));
    const auto unnamed
        = ScreenInfo::initWithScreenName_screenFrame_screenDisplayId_screenScaleFactor(
            QString(), ScreenRect(), 0, 2);
    EXPECT_EQ(unnamed->description(),
        QStringLiteral("\nScreen Info:{\n  ScreenName:(null)\n  ScreenFrame:(0.0,0.0,0.0,0.0)\n"
                       "  ScreenScaleFactor:2.0\n}"));

    const auto copy = info->copyWithZone();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), info.get());
    EXPECT_EQ(copy->description(), info->description());
    EXPECT_EQ(copy->GetDisplayID(), 9);
}

// --- screens of real X servers

// A private X server with a layout of our own, so that the shared displays stay as scripts/test
// made them. Stopped when it goes out of scope.
class LayoutServer
{
public:
    // In X11 pixels from the top left of the X screen, unlike the frames ToolScreen reports.
    struct Monitor
    {
        const char *name;
        int width, height, x, y;
        bool primary = false;
    };

    // The first monitor takes the server's output, so that RandR's automatic monitor for it
    // steps aside.
    ::testing::AssertionResult start(
        const char *screenGeometry, const std::vector<Monitor> &monitors, int dpi = 0)
    {
        TestSupport::PrivateXServer::Options options;
        bool first = true;
        for (const Monitor &m : monitors) {
            // RandR's monitor form, with the size in millimetres after each pixel size: a LEFT of
            // 1920 by 1080 at the origin becomes 1920/480x1080/270+0+0.
            const QString geometry = QStringLiteral("%1/%2x%3/%4+%5+%6")
                                         .arg(m.width)
                                         .arg(m.width / 4)
                                         .arg(m.height)
                                         .arg(m.height / 4)
                                         .arg(m.x)
                                         .arg(m.y);
            // A leading star marks the primary monitor.
            const QString name
                = (m.primary ? QStringLiteral("*") : QString()) + QString::fromLatin1(m.name);
            options.monitors.push_back(
                { name, geometry, first ? QStringLiteral("screen") : QStringLiteral("none") });
            first = false;
        }
        auto result = m_server.start(QString::fromLatin1(screenGeometry), options);
        // The resource is set after the server is up, as xprop needs a display to write to. It
        // carries the text that scaleFromResources reads: a dpi of 192 gives scale 2. With dpi 0
        // nothing is written and the scale stays 1.
        if (!result || dpi <= 0)
            return result;
        return TestSupport::PrivateXServer::runTool(QStringLiteral("xprop"),
            { QStringLiteral("-display"), m_server.display(), QStringLiteral("-root"),
                QStringLiteral("-f"), QStringLiteral("RESOURCE_MANAGER"), QStringLiteral("8s"),
                QStringLiteral("-set"), QStringLiteral("RESOURCE_MANAGER"),
                QStringLiteral("Xft.dpi:\t%1\n").arg(dpi) });
    }

    void stop() { m_server.stop(); }

    QString display() const { return m_server.display(); }

private:
    TestSupport::PrivateXServer m_server;
};

// Names the variable and how to get it when scripts/test did not set it.
::testing::AssertionResult sharedDisplay(const char *variable, QString *display)
{
    *display = TestSupport::serviceVariable(variable);
    if (display->isEmpty())
        return ::testing::AssertionFailure()
            << variable << " is not set: run the x11 tests under scripts/test, which starts "
            << "the X servers they need";
    return ::testing::AssertionSuccess();
}

class ToolScreenTest : public ::testing::Test
{
protected:
    // An empty name sends ToolScreen back to $DISPLAY. Without this a later test would ask the
    // display, or the stopped server, that this one chose.
    void TearDown() override { ToolScreen::setDisplayNameForTesting(QString()); }

    // Screens of the same name would fall together into one entry, so comparing the map's size
    // with the layout also shows that the names differ.
    static QMap<QString, X11ScreenPtr> screensByName()
    {
        QMap<QString, X11ScreenPtr> byName;
        for (const auto &screen : ToolScreen::screens())
            byName.insert(screen->monitorName, screen);
        return byName;
    }
};

TEST_F(ToolScreenTest, MainDisplayIsOneFullHdScreen)
{
    QString display;
    ASSERT_TRUE(sharedDisplay("DISPLAY", &display));
    // no display name set: ToolScreen reads $DISPLAY
    ASSERT_EQ(ToolScreen::numberOfScreens(), 1);
    const auto info = ToolScreen::getMainScreenInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetScreenFrame(), ScreenRect(0, 0, 1920, 1080));
    EXPECT_EQ(info->GetScaleFactor(), 1.0);
    EXPECT_TRUE(isValidDisplayId(quint32(info->GetDisplayID())));
    EXPECT_FALSE(info->GetScreenName().isEmpty());
}

TEST_F(ToolScreenTest, SideBySideScreensAndTheirLookups)
{
    QString display;
    ASSERT_TRUE(sharedDisplay("STILLCAST_TEST_DISPLAY2", &display));
    ToolScreen::setDisplayNameForTesting(display);

    const auto infos = ToolScreen::screenInfos();
    ASSERT_EQ(ToolScreen::numberOfScreens(), 2);
    ASSERT_EQ(infos.size(), 2);
    EXPECT_EQ(infos[0]->GetScreenName(), QStringLiteral("LEFT"));
    EXPECT_EQ(infos[1]->GetScreenName(), QStringLiteral("RIGHT"));
    // origin at the bottom left of the main (first) screen: RIGHT's top is level with LEFT's
    EXPECT_EQ(infos[0]->GetScreenFrame(), ScreenRect(0, 0, 1920, 1080));
    // The tops are level, so the bottom of RIGHT lies 1080 - 1024 = 56 points above that of LEFT.
    EXPECT_EQ(infos[1]->GetScreenFrame(), ScreenRect(1920, 56, 1280, 1024));
    const qint64 left = infos[0]->GetDisplayID();
    const qint64 right = infos[1]->GetDisplayID();
    EXPECT_TRUE(isValidDisplayId(quint32(left)));
    EXPECT_TRUE(isValidDisplayId(quint32(right)));
    EXPECT_NE(left, right);

    // a second read gives the same ids
    const auto again = ToolScreen::screenInfos();
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again[0]->GetDisplayID(), left);
    EXPECT_EQ(again[1]->GetDisplayID(), right);

    const auto main = ToolScreen::getMainScreenInfo();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->GetDisplayID(), left);

    // The left and bottom edges belong to a screen, so (1920, 56) is on RIGHT. A point on no
    // screen falls back to the main one: at (2000, 10) the x fits RIGHT but y is below 56.
    const struct
    {
        const char *name;
        ScreenPoint point;
        qint64 expected;
    } kPoints[] = {
        { "on LEFT", { 100, 100 }, left },
        { "on RIGHT", { 2000, 500 }, right },
        { "left edge of RIGHT", { 1920, 56 }, right },
        { "below RIGHT, off every screen", { 2000, 10 }, left },
        { "far away", { 9000, 9000 }, left },
    };
    for (const auto &c : kPoints) {
        SCOPED_TRACE(c.name);
        const auto info = ToolScreen::getScreenInfoWithPoint(c.point);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->GetDisplayID(), c.expected);
        quint32 id = 0;
        QString name;
        ToolScreen::getScreenDisplayId_screenName_withPoint(&id, &name, c.point);
        EXPECT_EQ(qint64(id), c.expected);
        EXPECT_EQ(name, c.expected == left ? QStringLiteral("LEFT") : QStringLiteral("RIGHT"));
    }

    // The second rectangle runs from x 1800 to 2200: 120 points on LEFT and 280 on RIGHT. LEFT
    // still wins, so the order of the list decides and not the larger share. A rectangle that
    // meets no screen, the zero one included, gets the main screen.
    const struct
    {
        const char *name;
        ScreenRect rect;
        qint64 expected;
    } kRects[] = {
        { "inside RIGHT", { 2100, 300, 400, 300 }, right },
        { "across both: the first in the list", { 1800, 300, 400, 300 }, left },
        { "partly off the desktop", { 3000, 900, 500, 500 }, right },
        { "off every screen", { 5000, 5000, 10, 10 }, left },
        { "zero rectangle", {}, left },
    };
    for (const auto &c : kRects) {
        SCOPED_TRACE(c.name);
        const auto info = ToolScreen::getScreenInfoWithRect(c.rect);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->GetDisplayID(), c.expected);
    }

    // display ids back to screens and names
    const auto rightScreen = ToolScreen::getScreenWithWindowDisplayId(right);
    ASSERT_TRUE(rightScreen);
    EXPECT_EQ(rightScreen->frame, ScreenRect(1920, 56, 1280, 1024));
    // The same monitor in X11 terms: y is 0 because the pixels count from the top, where the frame
    // has 56.
    EXPECT_EQ(rightScreen->pixels, QRect(1920, 0, 1280, 1024));
    const auto record = ToolScreen::getScreenInfoWithScreen(rightScreen);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->GetDisplayID(), right);
    EXPECT_EQ(record->GetScreenName(), QStringLiteral("RIGHT"));
    EXPECT_EQ(ToolScreen::getDisplayNameFromDisplayID(quint32(left)), QStringLiteral("LEFT"));

    quint32 id = 0;
    QString name;
    ToolScreen::getScreenDisplayId_screenName_withScreen(&id, &name, rightScreen);
    EXPECT_EQ(qint64(id), right);
    EXPECT_EQ(name, QStringLiteral("RIGHT"));
    ToolScreen::getScreenDisplayId_screenName_withScreen(&id, &name, nullptr);
    EXPECT_EQ(qint64(id), left); // no screen: the main display
    ToolScreen::getScreenDisplayId_screenName_withRect(&id, &name, { 2100, 300, 10, 10 });
    EXPECT_EQ(qint64(id), right);

    std::vector<quint32> displays;
    quint32 count = 0;
    ToolScreen::getAllDisplays_displayCounts(&displays, &count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(displays, (std::vector<quint32> { quint32(left), quint32(right) }));

    const auto first = ToolScreen::getFirstScreen();
    ASSERT_TRUE(first);
    EXPECT_EQ(qint64(first->displayId), left);
}

TEST_F(ToolScreenTest, UnknownIdsAndNoScreenAnswerNothing)
{
    QString display;
    ASSERT_TRUE(sharedDisplay("STILLCAST_TEST_DISPLAY2", &display));
    ToolScreen::setDisplayNameForTesting(display);

    const qint64 gone = X11Screens::displayIdFor(std::nullopt, QStringLiteral("UNPLUGGED"));
    // Unlike a point or a rectangle, an unknown id has no fallback to the main screen. gone is
    // well formed but no monitor has it; -1 and 2^40 lie outside the 32-bit ids, and 2^40 cut to
    // 32 bits would turn into 0.
    const qint64 kIds[] = { 0, gone, -1, qint64(1) << 40 };
    for (const qint64 id : kIds) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ToolScreen::getScreenWithWindowDisplayId(id), nullptr);
    }
    EXPECT_TRUE(ToolScreen::getDisplayNameFromDisplayID(quint32(gone)).isNull());
    EXPECT_EQ(ToolScreen::getScreenInfoWithScreen(nullptr), nullptr);
}

TEST_F(ToolScreenTest, UnreachableServerGivesNoScreens)
{
    // A display number with no server behind it. Here even the fallback to the main screen has
    // nothing to give.
    ToolScreen::setDisplayNameForTesting(QStringLiteral(":65000"));
    EXPECT_EQ(ToolScreen::numberOfScreens(), 0);
    EXPECT_TRUE(ToolScreen::screenInfos().isEmpty());
    EXPECT_EQ(ToolScreen::getMainScreenInfo(), nullptr);
    EXPECT_EQ(ToolScreen::getScreenInfoWithPoint({ 10, 10 }), nullptr);
    EXPECT_EQ(ToolScreen::getScreenInfoWithRect({ 0, 0, 10, 10 }), nullptr);
    EXPECT_EQ(ToolScreen::getFirstScreen(), nullptr);
    // The outputs start with values of their own, so that a call which leaves them alone is
    // caught: the id must become 0 and the name null.
    quint32 id = 7;
    QString name = QStringLiteral("stale");
    ToolScreen::getScreenDisplayId_screenName_withPoint(&id, &name, { 10, 10 });
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(name.isNull());
    std::vector<quint32> displays { 1, 2 };
    quint32 count = 9;
    ToolScreen::getAllDisplays_displayCounts(&displays, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(displays.empty());
}

TEST_F(ToolScreenTest, MainScreenFrameIsLogged)
{
    QString display;
    ASSERT_TRUE(sharedDisplay("STILLCAST_TEST_DISPLAY2", &display));
    ToolScreen::setDisplayNameForTesting(display);
    std::mutex mutex;
    QStringList lines;
    SystemLog::setObserverForTesting([&](const QString &line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.append(line);
    });
    ToolScreen::getMainScreenInfo();
    // Taken off before the lines are read, and before mutex and lines, which it holds by
    // reference, go out of scope.
    SystemLog::setObserverForTesting(nullptr);
    EXPECT_TRUE(
        lines.contains(QStringLiteral("frame x :0.000000 y :0.000000 w:1920.000000 h:1080.000000")))
        << lines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ToolScreenTest, QueriesFromManyThreadsAgree)
{
    QString display;
    ASSERT_TRUE(sharedDisplay("STILLCAST_TEST_DISPLAY2", &display));
    ToolScreen::setDisplayNameForTesting(display);
    std::vector<quint32> expected;
    // The reference is read before the threads start. The count is not wanted here, and null is
    // accepted for it.
    ToolScreen::getAllDisplays_displayCounts(&expected, nullptr);
    ASSERT_EQ(expected.size(), 2u);

    constexpr int kThreads = 8;
    constexpr int kReads = 25;
    // Sized before the threads start, so the outer vector never moves, and each thread writes its
    // own slot alone; no lock is needed for the results.
    std::vector<std::vector<quint32>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kReads; ++i) {
                std::vector<quint32> ids;
                ToolScreen::getAllDisplays_displayCounts(&ids, nullptr);
                // The first differing read is kept and ends the thread, so the failure shows the
                // wrong list. The comparison waits until after the joins, on the test's own
                // thread.
                if (ids != expected) {
                    seen[t] = ids;
                    return;
                }
            }
            seen[t] = expected;
        });
    }
    for (auto &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(seen[t], expected);
    }
}

// Each layout on its own server: every screen's frame, where points land, which screen is first.
TEST_F(ToolScreenTest, LayoutsResolveEveryScreenInOneCoordinateSystem)
{
    struct PointCase
    {
        ScreenPoint point;
        const char *screen;
    };
    struct FrameCase
    {
        const char *screen;
        // In points from the bottom left of the main screen: y is the main screen's bottom pixel
        // minus this one's, divided by the scale. BOTTOM below the main TOP gives 1080 - 2104 =
        // -1024; at 192 dpi RIGHT gives (1080 - 1024) / 2 = 28.
        ScreenRect frame;
    };
    const struct
    {
        const char *name;
        const char *geometry;
        std::vector<LayoutServer::Monitor> monitors;
        int dpi;
        std::vector<FrameCase> frames;
        // A point is looked up as it is first, and (100, -0.5) finds BOTTOM that way. If no screen
        // holds it, a negative y is raised to 0 and tried again, so (2000, -10) reaches RIGHT;
        // after that the main screen answers, as for (2000, 1050).
        std::vector<PointCase> points;
        const char *firstScreen;
    } kLayouts[] = {
        { "stacked, main on top", "1920x2104x24",
            { { "TOP", 1920, 1080, 0, 0, true }, { "BOTTOM", 1280, 1024, 0, 1080 } }, 0,
            { { "TOP", { 0, 0, 1920, 1080 } }, { "BOTTOM", { 0, -1024, 1280, 1024 } } },
            { { { 100, 500 }, "TOP" }, { { 100, -500 }, "BOTTOM" }, { { 100, 0 }, "TOP" },
                { { 100, -0.5 }, "BOTTOM" },
                // below TOP and right of BOTTOM: nothing holds it, y raised to 0 lands on TOP
                { { 1500, -500 }, "TOP" } },
            "TOP" },
        { "stacked, main at the bottom", "1920x2104x24",
            { { "TOP", 1920, 1080, 0, 0 }, { "BOTTOM", 1280, 1024, 0, 1080, true } }, 0,
            { { "TOP", { 0, 1024, 1920, 1080 } }, { "BOTTOM", { 0, 0, 1280, 1024 } } },
            { { { 100, 1500 }, "TOP" }, { { 100, 10 }, "BOTTOM" },
                { { 1500, 1023.5 }, "BOTTOM" }, // off both: the main screen
                { { 100, -10 }, "BOTTOM" } },
            "BOTTOM" },
        { "side by side, bottoms level", "3200x1080x24",
            { { "LEFT", 1920, 1080, 0, 0 }, { "RIGHT", 1280, 1024, 1920, 56 } }, 0,
            { { "LEFT", { 0, 0, 1920, 1080 } }, { "RIGHT", { 1920, 0, 1280, 1024 } } },
            { { { 2000, 500 }, "RIGHT" }, { { 2000, -10 }, "RIGHT" }, // y raised to 0
                { { 2000, 1050 }, "LEFT" } }, // above RIGHT: the main screen
            "LEFT" },
        { "main on the right, the other at negative x", "3200x1080x24",
            { { "LEFT", 1920, 1080, 0, 0 }, { "RIGHT", 1280, 1024, 1920, 0, true } }, 0,
            { { "LEFT", { -1920, -56, 1920, 1080 } }, { "RIGHT", { 0, 0, 1280, 1024 } } },
            { { { -100, 500 }, "LEFT" }, { { 100, 500 }, "RIGHT" } }, "RIGHT" },
        { "two pixels per point", "3200x1080x24",
            { { "LEFT", 1920, 1080, 0, 0 }, { "RIGHT", 1280, 1024, 1920, 0 } }, 192,
            { { "LEFT", { 0, 0, 960, 540 } }, { "RIGHT", { 960, 28, 640, 512 } } },
            { { { 1000, 100 }, "RIGHT" }, { { 900, 100 }, "LEFT" } }, "LEFT" },
    };
    for (const auto &layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        LayoutServer server;
        ASSERT_TRUE(server.start(layout.geometry, layout.monitors, layout.dpi));
        ToolScreen::setDisplayNameForTesting(server.display());

        const auto screens = screensByName();
        ASSERT_EQ(screens.size(), qsizetype(layout.monitors.size()))
            << screens.keys().join(' ').toStdString();
        const double scale = layout.dpi ? layout.dpi / 96.0 : 1.0;
        const auto main = ToolScreen::mainScreen();
        ASSERT_TRUE(main);
        const ScreenGeometry geometry(main->pixels, scale);
        for (const auto &f : layout.frames) {
            SCOPED_TRACE(f.screen);
            const auto screen = screens.value(QString::fromLatin1(f.screen));
            ASSERT_TRUE(screen);
            EXPECT_EQ(screen->frame, f.frame);
            EXPECT_EQ(screen->scaleFactor, scale);
            // the frame converts back to the monitor's own pixels
            EXPECT_EQ(geometry.toX11(screen->frame), screen->pixels);
            // The screens of a layout do not overlap, so a screen's own frame can match that
            // screen alone.
            const auto info = ToolScreen::getScreenInfoWithRect(f.frame);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->GetDisplayID(), qint64(screen->displayId));
            EXPECT_EQ(info->GetScaleFactor(), scale);
        }
        for (const auto &p : layout.points) {
            SCOPED_TRACE(::testing::Message() << "point " << p.point.x << ", " << p.point.y);
            const auto info = ToolScreen::getScreenInfoWithPoint(p.point);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->GetScreenName(), QString::fromLatin1(p.screen));
        }
        const auto first = ToolScreen::getFirstScreen();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->monitorName, QString::fromLatin1(layout.firstScreen));
        // Cleared while the server still runs: it stops at the end of this pass.
        ToolScreen::setDisplayNameForTesting(QString());
    }
}

TEST_F(ToolScreenTest, DisplayIdsSurviveARestartOfTheServer)
{
    const std::vector<LayoutServer::Monitor> layout
        = { { "LEFT", 1920, 1080, 0, 0 }, { "RIGHT", 1280, 1024, 1920, 0 } };
    const auto readIds = [] {
        QMap<QString, quint32> ids;
        for (const auto &screen : ToolScreen::screens())
            ids.insert(screen->monitorName, screen->displayId);
        return ids;
    };

    QMap<QString, quint32> before;
    {
        // The inner block ends the first server before the second starts, so the ids cannot come
        // from state kept in a running server.
        LayoutServer server;
        ASSERT_TRUE(server.start("3200x1080x24", layout));
        ToolScreen::setDisplayNameForTesting(server.display());
        before = readIds();
        EXPECT_EQ(readIds(), before);
    }
    LayoutServer restarted;
    ASSERT_TRUE(restarted.start("3200x1080x24", layout));
    ToolScreen::setDisplayNameForTesting(restarted.display());
    const auto after = readIds();

    // QMap sorts its keys, so the expected order is alphabetical. The check also rules out two
    // empty maps comparing equal below.
    ASSERT_EQ(before.keys(), (QStringList { QStringLiteral("LEFT"), QStringLiteral("RIGHT") }));
    EXPECT_EQ(after, before);
    for (const quint32 id : before)
        EXPECT_TRUE(isValidDisplayId(id)) << id;
    EXPECT_NE(before.value(QStringLiteral("LEFT")), before.value(QStringLiteral("RIGHT")));
    // a stored id finds its screen on the new server
    const auto screen
        = ToolScreen::getScreenWithWindowDisplayId(before.value(QStringLiteral("RIGHT")));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->monitorName, QStringLiteral("RIGHT"));
}

} // namespace
