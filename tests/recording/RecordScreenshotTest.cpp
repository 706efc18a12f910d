// Stills and click rings of real runs on the test displays.
#include "tests/recording/RecordScreenshotTestSupport.h"

#include "libs/QZFileManager/QZFileEntity.h"
#include "platform/NotificationCenter.h"
#include "platform/X11WindowStack.h"
#include "recording/MouseAnimation.h"
#include "recording/RecordRegionWindow.h"
#include "recording/RecordWindowsInterface.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMap>
#include <QRegularExpression>

#include <xcb/shape.h>

using namespace RecordScreenshotTest;
using TestSupport::pumpUntil;

namespace {

const QString kWillStart = QStringLiteral("notification.action.screenshotWillStart");
const QString kDidEnd = QStringLiteral("notification.action.screenshotDidEnd");

const QColor kAreaColour(30, 140, 200);

QStringList listedStills()
{
    QStringList paths;
    for (const auto &entry : AppSettings::GetScreenshotFileArray())
        paths.append(entry->filePath());
    return paths;
}

// The window's rectangle on the X server, in root pixels.
QRect serverRect(quintptr window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(window)), nullptr);
    auto *origin = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(window), root, 0, 0), nullptr);
    QRect rect;
    if (geometry && origin)
        rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(origin);
    return rect;
}

// The extents of what the window shows (its bounding shape), in root pixels.
QRect serverShownRect(quintptr window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    auto *extents = xcb_shape_query_extents_reply(
        c, xcb_shape_query_extents(c, xcb_window_t(window)), nullptr);
    const QRect whole = serverRect(window);
    QRect rect = whole;
    if (extents && extents->bounding_shaped)
        rect = QRect(whole.x() + extents->bounding_shape_extents_x,
            whole.y() + extents->bounding_shape_extents_y, extents->bounding_shape_extents_width,
            extents->bounding_shape_extents_height);
    std::free(extents);
    return rect;
}

// Counts the two notices of a still.
struct StillNotices
{
    int willStart = 0;
    int didEnd = 0;
    bool endedBeforeStart = false;
    StillNotices()
    {
        auto &center = NotificationCenter::defaultCenter();
        center.addObserver(this, kWillStart, [this](const Notification &) { ++willStart; });
        center.addObserver(this, kDidEnd, [this](const Notification &) {
            ++didEnd;
            endedBeforeStart = endedBeforeStart || didEnd > willStart;
        });
    }
    ~StillNotices() { NotificationCenter::defaultCenter().removeObserver(this); }
};

class RecordScreenshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "x11 tests run on the xcb platform (scripts/test sets QT_QPA_PLATFORM=xcb)";
        ASSERT_TRUE(pointer.ready());
        QZScreenCoordinates::invalidate();
    }

    // Lays a window of the colour under the area of the screen and waits until the server
    // shows it there.
    ::testing::AssertionResult colourUnder(const ScreenRect &area, const X11ScreenPtr &screen)
    {
        areaPixels = QZScreenCoordinates::toWidget(
            area.offsetBy(screen->frame.minX(), screen->frame.minY()));
        colour = std::make_unique<ColourWindow>(kAreaColour, areaPixels.adjusted(-60, -60, 60, 60));
        if (!pumpUntil([&] { return isAllOf(screenPicture(areaPixels), kAreaColour); }))
            return ::testing::AssertionFailure() << "the coloured window never showed on the area";
        return ::testing::AssertionSuccess();
    }

    // Asks for a still and waits for its entry in the list; its path.
    QString takeStill(RealRun &run)
    {
        const int before = int(listedStills().size());
        run.manager->actionForScreenshot();
        if (!pumpUntil([&] { return listedStills().size() == before + 1; }))
            return {};
        return listedStills().last();
    }

    FakePointer pointer;
    QRect areaPixels;
    std::unique_ptr<ColourWindow> colour;
};

TEST_F(RecordScreenshotTest, StillsOfTheAreaArePngsOfItsPicture)
{
    STILLCAST_RUN_ON_PRIVATE_DISPLAY(false);
    const X11ScreenPtr screen = QZScreenCoordinates::mainScreen();
    ASSERT_TRUE(screen);
    const ScreenRect area(200, 500, 320, 240);
    RealRun run;
    ASSERT_TRUE(run.start(kRecordRegionTypeCustom, area, screen));
    ASSERT_TRUE(colourUnder(area, screen));
    StillNotices notices;

    const QString path = takeStill(run);
    ASSERT_FALSE(path.isEmpty()) << "no still was listed";
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(run.folder()).absolutePath());
    EXPECT_TRUE(QFileInfo(path).fileName().contains(QRegularExpression(
        QStringLiteral("^\\d{8}_\\d{6}\\.png$"))))
        << path.toStdString();
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage still = reader.read();
    ASSERT_FALSE(still.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(still.size(), QSize(320, 240));
    EXPECT_TRUE(isAllOf(still, kAreaColour)) << "the still is not the colour of the area";

    // two stills in one second: the second gets a numbered name and no file is overwritten
    bool sameSecond = false;
    for (int attempt = 0; attempt < 3 && !sameSecond; ++attempt) {
        const QStringList before = listedStills();
        run.manager->actionForScreenshot();
        run.manager->actionForScreenshot();
        ASSERT_TRUE(pumpUntil([&] { return listedStills().size() == before.size() + 2; }));
        QStringList pair = listedStills();
        for (const QString &old : before)
            pair.removeOne(old);
        ASSERT_EQ(pair.size(), 2);
        sameSecond = QFileInfo(pair[0]).fileName().left(15) == QFileInfo(pair[1]).fileName().left(15);
    }
    EXPECT_TRUE(sameSecond) << "three pairs of stills each crossed a second";
    // within each second: the plain name, then (1), (2), ...
    QMap<QString, QStringList> bySecond;
    for (const QString &file : listedStills())
        bySecond[QFileInfo(file).fileName().left(15)].append(QFileInfo(file).fileName());
    for (auto it = bySecond.begin(); it != bySecond.end(); ++it) {
        QStringList expected { it.key() + QStringLiteral(".png") };
        for (int n = 1; n < it->size(); ++n)
            expected.append(it.key() + QStringLiteral("(%1).png").arg(n));
        QStringList names = *it;
        names.sort();
        expected.sort();
        EXPECT_EQ(names.join(' ').toStdString(), expected.join(' ').toStdString());
    }
    EXPECT_EQ(QDir(run.folder()).entryList({ QStringLiteral("*.png") }, QDir::Files).size(),
        listedStills().size());
    for (const QString &file : listedStills()) {
        const QImage image(file);
        EXPECT_EQ(image.size(), QSize(320, 240)) << file.toStdString();
        EXPECT_TRUE(isAllOf(image, kAreaColour)) << file.toStdString();
    }
    EXPECT_TRUE(pumpUntil([&] { return notices.didEnd == notices.willStart; }));
    EXPECT_EQ(notices.willStart, int(listedStills().size()));
    EXPECT_FALSE(notices.endedBeforeStart);
}

TEST_F(RecordScreenshotTest, AStillLeavesTheMiniPanelWholeWhereStillsHideTheMainPanel)
{
    STILLCAST_RUN_ON_PRIVATE_DISPLAY(false);
    const X11ScreenPtr screen = QZScreenCoordinates::mainScreen();
    ASSERT_TRUE(screen);
    RealRun run;
    ASSERT_TRUE(run.start(kRecordRegionTypeCustom, ScreenRect(200, 500, 320, 240), screen));
    AppSettings::SetHiddenMainPanelWhenScreenshotsEnable(true);
    run.manager->actionForShowRecordMinPanel(true);
    RecordingMiniPanelControl *panel = run.manager->recordingMiniPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(pumpUntil([&] { return panel->isVisible(); })) << "no mini panel";
    // faded, as a still's hiding may leave it
    panel->setAlphaValue(0.4);
    ASSERT_FALSE(takeStill(run).isEmpty()) << "no still was listed";
    EXPECT_TRUE(pumpUntil([&] { return panel->alphaValue() == 1; }))
        << "the mini panel stays faded after the still";
    AppSettings::SetHiddenMainPanelWhenScreenshotsEnable(false);
}

TEST_F(RecordScreenshotTest, StillOutsideARunWritesNothingAndStillEnds)
{
    RealRun run;
    StillNotices notices;
    run.manager->actionForScreenshot();
    // the end is announced, so that a main window that hid itself for the still comes back
    EXPECT_TRUE(pumpUntil([&] { return notices.didEnd == 1; }));
    EXPECT_EQ(notices.willStart, 1);
    EXPECT_FALSE(notices.endedBeforeStart);
    EXPECT_TRUE(listedStills().isEmpty());
    EXPECT_TRUE(QDir(run.folder()).entryList(QDir::Files).isEmpty());
}

TEST_F(RecordScreenshotTest, ClickInTheAreaShowsARingAboveTheOtherWindows)
{
    STILLCAST_RUN_ON_PRIVATE_DISPLAY(false);
    AppSettings::SetMouseRecordEnable(true);
    AppSettings::SetShowMouseClickAnimationEnable(true);
    const X11ScreenPtr screen = QZScreenCoordinates::mainScreen();
    ASSERT_TRUE(screen);
    const struct
    {
        const char *name;
        qint64 type;
        ScreenRect area;
        ScreenRect coloured; // the window of one colour lies under this part of the screen
    } kCases[] = {
        { "custom area: the ring's overlay follows the region frame", kRecordRegionTypeCustom,
            ScreenRect(300, 300, 400, 300), ScreenRect(300, 300, 400, 300) },
        { "full screen: the overlay follows the full-screen frame", kRecordRegionTypeFullScreen,
            ScreenRect(0, 0, screen->frame.width(), screen->frame.height()),
            ScreenRect(500, 400, 400, 300) },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        RealRun run;
        ASSERT_TRUE(run.start(c.type, c.area, screen));
        ASSERT_TRUE(colourUnder(c.coloured, screen));

        if (c.type == kRecordRegionTypeCustom) {
            // a click just outside the area draws nothing
            pointer.clickAt(QPoint(areaPixels.left() - 20, areaPixels.center().y()));
            // the pointer is read a moment after the press: it stays outside until then
            pumpUntil([] { return false; }, 400ms);
            EXPECT_FALSE(MouseAnimationManager::shared() && MouseAnimationManager::shared()->ringCount() > 0)
                << "a click outside the area drew a ring";
        }
        // one inside draws a ring where it landed
        const QPoint click = areaPixels.center() + QPoint(40, -30);
        pointer.clickAt(click);
        ASSERT_TRUE(pumpUntil([] {
            return MouseAnimationManager::shared() && MouseAnimationManager::shared()->ringCount() > 0;
        })) << "no ring came for a click in the area";
        EXPECT_EQ(MouseAnimationManager::shared()->ringCount(), 1);
        QWidget *overlay = MouseAnimationManager::shared()->overlayWindow();
        ASSERT_TRUE(overlay);
        EXPECT_TRUE(pumpUntil([&] { return overlay->isVisible(); }));

        // on the server: the overlay shows a 32-pixel ring centred on the click
        QRect shown;
        // the server may apply the shape before the overlay's last move: wait for both
        EXPECT_TRUE(pumpUntil([&] {
            shown = serverShownRect(overlay->winId());
            return shown.size() == QSize(32, 32) && (shown.center() - click).manhattanLength() <= 2;
        })) << "shown " << shown.width() << "x" << shown.height();
        EXPECT_LE((shown.center() - click).manhattanLength(), 2)
            << "ring at " << shown.center().x() << "," << shown.center().y() << ", click at "
            << click.x() << "," << click.y();

        // and above the other window, and the region frame of a custom area
        auto *frame = dynamic_cast<RecordRegionWindow *>(run.manager->regionWindow());
        EXPECT_TRUE(pumpUntil([&] {
            const auto order = X11WindowStack::stackingOrder();
            const auto ring = order.indexOf(overlay->winId());
            const bool aboveFrame = c.type != kRecordRegionTypeCustom
                || (frame && order.indexOf(frame->winId()) >= 0 && ring > order.indexOf(frame->winId()));
            return aboveFrame && ring > order.indexOf(colour->winId())
                && order.indexOf(colour->winId()) >= 0;
        })) << "the ring lies beneath another window";
        EXPECT_TRUE(X11WindowStack::hasAboveState(overlay->winId()));

        // finished rings are swept; the end of the run takes the overlay away
        EXPECT_TRUE(pumpUntil([] { return MouseAnimationManager::shared()->ringCount() == 0; }));
        run.stop();
        EXPECT_TRUE(pumpUntil([&] { return !overlay->isVisible(); }));
    }
}

// Two monitors as on the second test display, on a display of this test's own: LEFT 1920x1080
// at x 0, RIGHT 1280x1024 at x 1920, tops level.
TEST_F(RecordScreenshotTest, FrameAndStillOnTheRightMonitorOfTwo)
{
    STILLCAST_RUN_ON_PRIVATE_DISPLAY(true);
    X11ScreenPtr right;
    for (const auto &screen : QZScreenCoordinates::screens())
        if (screen->frame.minX() == 1920)
            right = screen;
    ASSERT_TRUE(right) << "the display shows no monitor at x 1920";
    ASSERT_EQ(right->pixels, QRect(1920, 0, 1280, 1024));

    const ScreenRect area(100, 100, 400, 300);
    RealRun run;
    run.manager->updateRegionType_region_screen(kRecordRegionTypeCustom, area, right);
    auto *frame = dynamic_cast<RecordRegionWindow *>(run.manager->regionWindow());
    ASSERT_TRUE(frame);
    // the area grown by 5 on every side, 100 above the monitor's bottom
    const QRect expected(1920 + 100 - 5, 1024 - 100 - 300 - 5, 410, 310);
    QRect onServer;
    EXPECT_TRUE(pumpUntil([&] {
        onServer = serverRect(frame->winId());
        return onServer == expected;
    })) << "frame at " << onServer.x() << "," << onServer.y() << " " << onServer.width() << "x"
        << onServer.height();
    EXPECT_TRUE(right->pixels.contains(onServer));

    ASSERT_TRUE(run.start(kRecordRegionTypeCustom, area, right));
    ASSERT_TRUE(colourUnder(area, right));
    EXPECT_EQ(areaPixels, QRect(2020, 624, 400, 300));
    const QString path = takeStill(run);
    ASSERT_FALSE(path.isEmpty()) << "no still was listed";
    const QImage still(path);
    EXPECT_EQ(still.size(), QSize(400, 300));
    EXPECT_TRUE(isAllOf(still, kAreaColour)) << "the still is not the colour of the area";
    run.stop();

    // a full-screen run there: the still is the whole monitor, the area's colour where it lay
    RealRun full;
    ASSERT_TRUE(full.start(kRecordRegionTypeFullScreen, ScreenRect(0, 0, 1280, 1024), right));
    const QString whole = takeStill(full);
    ASSERT_FALSE(whole.isEmpty()) << "no still of the full screen was listed";
    const QImage monitor(whole);
    EXPECT_EQ(monitor.size(), QSize(1280, 1024));
    EXPECT_TRUE(isAllOf(monitor.copy(areaPixels.translated(-1920, 0)), kAreaColour))
        << "the still of the monitor does not show the area's colour where it lies";
}

} // namespace
