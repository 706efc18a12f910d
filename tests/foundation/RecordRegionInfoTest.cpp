/*
 * Checks how a record region survives being archived and restored, and how the settings remember
 * regions per screen, as the last one used and as a short history. The fixture finds a left and a
 * right monitor on a second display and empties the defaults store before each test, so no test
 * depends on what another one saved. Rectangles are given relative to their own screen. Archive
 * tests go through KeyedArchive, either with a real record or with a field map built by hand,
 * while the settings tests write and read through AppSettings.
 */
#include "foundation/RecordRegionInfo.h"
#include "QZToolsKit/Tools/ScreenInfo.h"
#include "QZToolsKit/Tools/ToolScreen.h"
#include "foundation/AppSettings.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"

#include <QFile>

#include <gtest/gtest.h>

// The second test display holds two monitors side by side: LEFT 1920x1080 at x 0 and RIGHT
// 1280x1024 at x 1920.
class RecordRegionInfoTest : public ::testing::Test
{
protected:
    // The display name has to be set before the screens are listed. A failed assertion here makes
    // GoogleTest skip the test body, but TearDown still runs.
    void SetUp() override
    {
        const QString display = qEnvironmentVariable("STILLCAST_TEST_DISPLAY2");
        ASSERT_FALSE(display.isEmpty())
            << "STILLCAST_TEST_DISPLAY2 is not set (scripts/test starts it)";
        ToolScreen::setDisplayNameForTesting(display);
        const auto screens = ToolScreen::screens();
        ASSERT_EQ(screens.size(), 2u) << "the second test display should show two monitors";
        // The monitor at x 0 becomes left and one at another x becomes right. If both started at x
        // 0, right would stay null and the assertion below would stop the test.
        for (const auto &screen : screens)
            (screen->frame.minX() == 0 ? left : right) = screen;
        ASSERT_TRUE(left && right);
        // The file goes first, so that the reload finds nothing to read back.
        QFile::remove(DefaultsStore::standard().filePath());
        DefaultsStore::standard().reload();
    }
    // The name is set through a static call, so it would otherwise carry over to later tests in
    // the same process.
    void TearDown() override { ToolScreen::setDisplayNameForTesting({}); }

    static std::shared_ptr<RecordRegionInfo> region(
        const X11ScreenPtr &screen, const ScreenRect &rect, qint64 type = kRecordRegionTypeCustom)
    {
        auto info = RecordRegionInfo::init();
        info->setRecordScreen(screen);
        info->setRecordRegion(rect);
        info->setRegionType(type);
        return info;
    }

    // Encodes and decodes at once, so callers compare a new object with what they put in. Callers
    // check the result for null before they use it.
    static std::shared_ptr<RecordRegionInfo> roundTrip(const RecordRegionInfo &info)
    {
        return KeyedArchive::unarchiveObjectWithData<RecordRegionInfo>(
            KeyedArchive::archivedDataWithRootObject(info));
    }

    X11ScreenPtr left;
    X11ScreenPtr right;
};

TEST_F(RecordRegionInfoTest, RegionOnAnAttachedScreenComesBack)
{
    auto info = region(right, ScreenRect(10, 20, 640, 360));
    // Set to true because an archive without this field restores as false; only a stored flag can
    // pass the check below.
    info->setIsFixedArea(true);
    const auto back = roundTrip(*info);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->screenDisplayID(), right->displayId);
    EXPECT_EQ(back->recordRegion(), ScreenRect(10, 20, 640, 360));
    EXPECT_EQ(back->regionType(), kRecordRegionTypeCustom);
    EXPECT_TRUE(back->isFixedArea());
    EXPECT_FLOAT_EQ(back->screenScaleFactor(), 1.0f);
}

TEST_F(RecordRegionInfoTest, GoneOrMissingDisplayFallsBackToTheFirstScreen)
{
    // Builds the archive field by field, since a record made from an attached screen could not
    // carry the id of a missing one.
    const auto archiveWith = [](qint64 displayId, bool withRegion) {
        QCborMap fields;
        fields.insert(QStringLiteral("info.recordRegion.screenDisplayId"), displayId);
        if (withRegion)
            fields.insert(QStringLiteral("info.recordRegion.region"),
                KeyedArchive::encodeRect(ScreenRect(5, 5, 50, 50)));
        fields.insert(QStringLiteral("info.recordRegion.regionType"), kRecordRegionTypeCustom);
        return KeyedArchive::archive(RecordRegionInfo::archiveClassName(), fields);
    };
    // a display id no screen has stands for a detached display
    const qint64 goneId = qint64(left->displayId ^ right->displayId ^ 0x1234) & 0x7fffffff;
    // A zero id takes the same fallback as an id that matches no screen.
    for (const qint64 id : { goneId, qint64(0) }) {
        SCOPED_TRACE(id);
        // nothing remembered: the first screen's whole size from its origin
        QFile::remove(DefaultsStore::standard().filePath());
        // The pass before this one left a 300 by 400 rectangle remembered for the left screen;
        // without a fresh store the whole-size check would meet that instead.
        DefaultsStore::standard().reload();
        auto back = KeyedArchive::unarchiveObjectWithData<RecordRegionInfo>(archiveWith(id, true));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->screenDisplayID(), left->displayId);
        EXPECT_EQ(back->recordRegion(), ScreenRect(0, 0, 1920, 1080));
        EXPECT_EQ(back->regionType(), kRecordRegionTypeCustom); // kept, fallback or not

        // remembered for the first screen: that rectangle, the stored one is dropped
        AppSettings::SetLastRecordRegion_forScreen(ScreenRect(100, 200, 300, 400), left);
        back = KeyedArchive::unarchiveObjectWithData<RecordRegionInfo>(archiveWith(id, true));
        EXPECT_EQ(back->recordRegion(), ScreenRect(100, 200, 300, 400));
    }
}

TEST_F(RecordRegionInfoTest, SparseArchivesAndRecordsWithoutAScreen)
{
    QCborMap onlyId;
    // The id matches an attached screen, so there is no fallback: the missing rectangle stays
    // empty instead of becoming 1280x1024.
    onlyId.insert(QStringLiteral("info.recordRegion.screenDisplayId"), qint64(right->displayId));
    const auto sparse = KeyedArchive::unarchiveObjectWithData<RecordRegionInfo>(
        KeyedArchive::archive(RecordRegionInfo::archiveClassName(), onlyId));
    ASSERT_TRUE(sparse);
    EXPECT_EQ(sparse->screenDisplayID(), right->displayId);
    EXPECT_EQ(sparse->recordRegion(), ScreenRect());
    EXPECT_EQ(sparse->regionType(), kRecordRegionTypeNone);
    EXPECT_FALSE(sparse->isFixedArea());

    // A record without a screen encodes to no fields at all. Its full-screen type is therefore
    // lost on the way, and it returns with type none on the first screen.
    RecordRegionInfo bare;
    EXPECT_EQ(bare.screenDisplayID(), 0);
    EXPECT_FLOAT_EQ(bare.screenScaleFactor(), 1.0f);
    EXPECT_EQ(bare.regionType(), kRecordRegionTypeFullScreen);
    EXPECT_TRUE(bare.encodeWithCoder().isEmpty());
    const auto back = roundTrip(bare);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->screenDisplayID(), left->displayId);
    EXPECT_EQ(back->recordRegion(), ScreenRect(0, 0, 1920, 1080));
    EXPECT_EQ(back->regionType(), kRecordRegionTypeNone);
}

TEST_F(RecordRegionInfoTest, PerScreenRegionMemory)
{
    // never remembered: the whole screen from (0, 0), though the screen does not start there
    EXPECT_EQ(AppSettings::GetRecordRegionWithScreen(right), ScreenRect(0, 0, 1280, 1024));
    EXPECT_EQ(AppSettings::GetRecordRegionWithScreen(nullptr), ScreenRect());
    // The second write for the same screen replaces the first, and the left screen's answer is
    // untouched by either.
    AppSettings::SetLastRecordRegion_forScreen(ScreenRect(1, 2, 3, 4), right);
    AppSettings::SetLastRecordRegion_forScreen(ScreenRect(5, 6, 7, 8), right);
    EXPECT_EQ(AppSettings::GetRecordRegionWithScreen(right), ScreenRect(5, 6, 7, 8));
    EXPECT_EQ(AppSettings::GetRecordRegionWithScreen(left), ScreenRect(0, 0, 1920, 1080));
}

TEST_F(RecordRegionInfoTest, LastRegionIsStoredRememberedAndAnnounced)
{
    int owner = 0;
    int posts = 0;
    // Starts as a valid value, so finding it invalid later shows that the observer ran and
    // received a notification without an object.
    QVariant object = 1;
    NotificationCenter::defaultCenter().addObserver(
        &owner, "notification.record.recordRegionDidChange", [&](const Notification &n) {
            ++posts;
            object = n.object;
        });
    // One call has three effects, each checked below: the notification, the last region and the
    // rectangle remembered for that screen.
    AppSettings::SetLastRegionInfo(region(right, ScreenRect(30, 40, 500, 300)));
    // The address of owner identifies the observer. It is removed before the locals that the
    // callback captured by reference go out of scope.
    NotificationCenter::defaultCenter().removeObserver(&owner);
    EXPECT_EQ(posts, 1);
    EXPECT_FALSE(object.isValid());
    const auto last = AppSettings::GetLastRegionInfo();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->recordRegion(), ScreenRect(30, 40, 500, 300));
    EXPECT_EQ(AppSettings::GetRecordRegionWithScreen(right), ScreenRect(30, 40, 500, 300));
}

// The history runs from newest to oldest and holds three entries after an addition.
TEST_F(RecordRegionInfoTest, CustomRegionHistory)
{
    const auto rects = [] {
        QList<ScreenRect> list;
        for (const auto &entry : AppSettings::GetLastCustomRecordRegionHistorys())
            list << entry->recordRegion();
        return list;
    };
    const ScreenRect a(0, 0, 100, 100), b(0, 0, 200, 200), c(0, 0, 300, 300), d(0, 0, 400, 400);
    AppSettings::addNewCustomRecordRegionHistorys(region(left, a));
    AppSettings::addNewCustomRecordRegionHistorys(region(left, b));
    AppSettings::addNewCustomRecordRegionHistorys(region(left, c));
    EXPECT_EQ(rects(), (QList<ScreenRect> { c, b, a }));

    // a duplicate changes nothing, not even the order
    AppSettings::addNewCustomRecordRegionHistorys(region(left, a));
    EXPECT_EQ(rects(), (QList<ScreenRect> { c, b, a }));

    // a fourth distinct one pushes the oldest out; the same place on another screen is distinct
    AppSettings::addNewCustomRecordRegionHistorys(region(right, a));
    EXPECT_EQ(rects(), (QList<ScreenRect> { a, c, b }));
    // Both screens were given the same rectangle, so only the display id tells which entry is in
    // front.
    EXPECT_EQ(AppSettings::GetLastCustomRecordRegionHistorys().front()->screenDisplayID(),
        right->displayId);

    // a history that somehow grew to five keeps its two newest and the new one
    QCborArray five;
    // The shift by (1, 1) keeps these entries distinct from the d added below: the stored one
    // starts at (1, 1), the new one at (0, 0). Unshifted, d would count as a duplicate and the
    // list would not be trimmed.
    for (const auto &rect : { a, b, c, d, a })
        five.append(KeyedArchive::encode(*region(left, rect.offsetBy(1, 1))));
    // Written straight to the setting, because adding entries one at a time would not get past
    // three.
    UserDefaultSaveArray(five, "userdefault.recordRegion.lastRecordHistorys");
    AppSettings::addNewCustomRecordRegionHistorys(region(left, d));
    EXPECT_EQ(rects(), (QList<ScreenRect> { d, a.offsetBy(1, 1), b.offsetBy(1, 1) }));
}
