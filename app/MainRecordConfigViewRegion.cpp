// The recording panel's region side: the region button and its menu, full screen per display,
// fixed and custom sizes, recent regions, the on-screen selection, and the one operation that
// applies, stores and announces every choice.

#include "app/MainRecordConfigView.h"

#include "QZToolsKit/Tools/ScreenInfo.h"
#include "QZToolsKit/Tools/ToolScreen.h"
#include "app/RecordPanelHost.h"
#include "foundation/AppSettings.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZMultImageButton.h"
#include "foundation/QZSubWindow.h"
#include "foundation/RecordRegionInfo.h"
#include "foundation/WindowLevels.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZMenuSeparatorItem.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZPopover.h"
#include "libs/QZCustomUI/QZTitleOnlyMenuItem.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "recording/QZCustomInputCropView.h"
#include "recording/RecordManager.h"
#include "recording/RecordWindowsInterface.h"

#include <QSizeF>

#include <cmath>

namespace {

// Turns a choice of recording area into a rectangle on a screen and passes it to the apply method,
// which writes AppSettings, refreshes the panel and posts the change. Menu items carry their
// meaning as identifier text that the handlers parse back, so building and handling a menu must
// agree on it. AppSettings holds the state that is read back later, and mLastRegionInfo is the
// panel's working copy. Selecting on screen is asynchronous: the panel is hidden, the screenshot
// service starts after a delay, and either delegate callback must bring back the panel and the
// region window's mouse monitoring.
const QColor kTitleColor(221, 221, 221);
const QColor kAccentColor(61, 208, 238);
const QColor kMenuBackground(41, 41, 41);
const QColor kButtonTitleColor(204, 204, 204);
const QColor kHeadingColor(135, 135, 135);

// The identifier is what the action handlers parse later. Items that open a sub-menu and the
// history heading get an empty one, since they have no action to read it.
std::shared_ptr<QZMenuItem> titleItem(const QString &title, const QString &identifier)
{
    auto item = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
    item->setTitle(title);
    item->setTitleColor(kTitleColor);
    item->setTitleHoverColor(kAccentColor);
    item->setItemIdentifier(identifier);
    return item;
}

std::shared_ptr<QZMenuItem> separatorItem()
{
    auto separator = QZMenuSeparatorItem::SeparatorItem();
    separator->setLineWidth(0.5);
    QColor grey(Qt::lightGray);
    grey.setAlphaF(0.7);
    separator->setColor(grey);
    return separator;
}

// The fixed sizes of the size sub-menu, by identifier.
struct FixedSize
{
    // The decimal text of the row's own index. The handler converts it to a number and indexes the
    // table with it, so text and position must stay in step.
    const char *identifier;
    int width;
    int height;
};
// Choosing "3" reads kFixedSizes[3] and gives 854 x 480. A new row also needs a wider 0 to 5 range
// in actionForChangeScreenCropRegion and other numbers for the items that now use 6 and 7.
constexpr FixedSize kFixedSizes[] = {
    { "0", 2560, 1440 },
    { "1", 1920, 1080 },
    { "2", 1280, 720 },
    { "3", 854, 480 },
    { "4", 1024, 768 },
    { "5", 640, 480 },
};

} // namespace

// Gives the region menu, its two sub-menus and the sound menu one common look. The caller adds the
// items and decides which of them carry the selection mark.
std::shared_ptr<QZMenu> MainRecordConfigView::newChoiceMenu()
{
    auto menu = QZMenu::NewMenu();
    menu->setRadius(4.0);
    menu->setBackgroundColor(kMenuBackground);
    menu->setXOffsetBetweenIconTitle(8.0);
    menu->setSelectImage(QZImage::named(QStringLiteral("selectedMenu")));
    menu->setRowHeight(32.0);
    return menu;
}

// --- applying a region

void MainRecordConfigView::updateNewRegion_withScreen_withRegionType_isFixedArea(
    const ScreenRect &region, const X11ScreenPtr &screen, qint64 regionType, bool isFixedArea)
{
    if (!screen) {
        // the announcement cannot name a missing screen; nothing is applied
        CommLog::E(QStringLiteral("[MainRecordConfigView::updateNewRegion] a region without a "
                                  "screen is not applied"));
        return;
    }
    // Applying a region switches screen recording on as a side effect, also when a stored region
    // is merely put back. Callers that must leave it off have to return before they get here.
    AppSettings::SetRecordScreenEnable(true);
    // Created on first use and then changed in place, so whoever holds the same pointer sees the
    // new values.
    if (!mLastRegionInfo)
        mLastRegionInfo = RecordRegionInfo::init();
    qint64 type = regionType;
    // A region as large as its screen becomes full screen whatever type the caller passed. Sizes
    // are compared without their fractions and the origin is not looked at. On a 1920 x 1080
    // screen the 2560 x 1440 item is cut to 1920 x 1080 and is therefore stored as full screen,
    // with isFixedArea still true.
    if (qint64(screen->frame.width()) == qint64(region.width())
        && qint64(screen->frame.height()) == qint64(region.height()))
        type = kRecordRegionTypeFullScreen;
    mLastRegionInfo->setRecordScreen(screen);
    mLastRegionInfo->setRecordRegion(region);
    mLastRegionInfo->setIsFixedArea(isFixedArea);
    mLastRegionInfo->setRegionType(type);
    // The settings are written before the button is refreshed, because updateRecordRegionType
    // picks icon and title from the stored region. The notification goes last, so an observer that
    // reads the settings finds the new region there.
    syncNewRegionWithScreen_newRegion_regionType_isFixedArea(screen, region, type, isFixedArea);
    updateInputSizeTextFiled(region.size);
    updateRecordRegionType(type);
    postRegionChange(type, &region, screen);
}

// Builds a fresh info object on each call, so what is stored here is not the object held in
// mLastRegionInfo. The same object goes into the general slot and, by type, into the custom or
// full-screen slot, from which updateLastRecordState restores. Other types reach just the general
// slot.
void MainRecordConfigView::syncNewRegionWithScreen_newRegion_regionType_isFixedArea(
    const X11ScreenPtr &screen, const ScreenRect &region, qint64 regionType, bool isFixedArea)
{
    auto info = RecordRegionInfo::init();
    info->setRecordScreen(screen);
    info->setRecordRegion(region);
    info->setRegionType(regionType);
    info->setIsFixedArea(isFixedArea);
    AppSettings::SetLastRegionInfo(info);
    if (regionType == kRecordRegionTypeCustom)
        AppSettings::SetLastCustomRegionInfo(info);
    else if (regionType == kRecordRegionTypeFullScreen)
        AppSettings::SetLastFullScreenRegionInfo(info);
}

// A null region announces the type alone, and the screen is then left out too. The rectangle is
// copied into the map, so a pointer to a caller's local is enough.
void MainRecordConfigView::postRegionChange(
    qint64 type, const ScreenRect *region, const X11ScreenPtr &screen)
{
    QVariantMap change;
    change.insert(kRecordRegionChangeInfoTypeKey, type);
    if (region) {
        change.insert(kRecordRegionChangeInfoValueKey, QVariant::fromValue(*region));
        change.insert(kRecordRegionChangeInfoScreenKey, QVariant::fromValue(screen));
    }
    NotificationCenter::defaultCenter().post(kNotificationRecordRegionDidChange, change);
}

// A null info is ignored. One without a screen gets through to the apply method, which logs it and
// changes nothing.
void MainRecordConfigView::applyRegionInfo(const std::shared_ptr<RecordRegionInfo> &info)
{
    if (info)
        updateNewRegion_withScreen_withRegionType_isFixedArea(
            info->recordRegion(), info->recordScreen(), info->regionType(), info->isFixedArea());
}

// Stores the type, but the button's look comes from the stored region info and not from this
// argument. Store the region first when both change.
void MainRecordConfigView::updateRecordRegionType(qint64 regionType)
{
    AppSettings::SetLastRecordRegionType(regionType);
    updateBtnScreenImageWithScreenRecordMode();
}

void MainRecordConfigView::customCropSelect()
{
    for (auto *button : { mBtnScreen, mBtnAudioDevice, mBtnCameraDevice }) {
        button->setTitleColor(kButtonTitleColor);
        button->setTitleHoverColor(kAccentColor);
    }
}

void MainRecordConfigView::updateBtnScreenImageWithScreenRecordMode()
{
    const auto last = AppSettings::GetLastRegionInfo();
    // With no stored region the type is none, which gives the button its area look.
    const qint64 type = last ? last->regionType() : kRecordRegionTypeNone;
    const bool fullScreen = type == kRecordRegionTypeFullScreen;
    const QString base
        = fullScreen ? QStringLiteral("screenRecord") : QStringLiteral("selectScreenMode");
    mBtnScreen->setIconImage(QZImage::named(base));
    // The three images share a base name: "screenRecord" leads to "screenRecordHover" and
    // "screenRecordDown".
    mBtnScreen->setIconHoverImage(QZImage::named(base + QStringLiteral("Hover")));
    mBtnScreen->setIconDownImage(QZImage::named(base + QStringLiteral("Down")));
    if (fullScreen) {
        // Until CommLang reports that it is initialised, the button keeps the title it had.
        if (CommLang::InitCompleted())
            mBtnScreen->setTitle(CommLang::GetAppLang(QStringLiteral("Fullscreen")));
    } else {
        mBtnScreen->setTitle(CommLang::GetAppLang(QStringLiteral("DescribeArea")));
    }
}

void MainRecordConfigView::updateLastRecordState()
{
    // Writes back the type just read, for the sake of the button refresh. It comes before the
    // check below, so the button is brought up to date even when screen recording is off.
    updateRecordRegionType(AppSettings::GetLastRecordRegionType());
    // Applying a region would switch screen recording on, so the user's off setting has to end the
    // restore here.
    if (!AppSettings::RecordScreenEnable())
        return;
    const auto mainScreen = ToolScreen::mainScreen();
    // The fallback for both cases below. Without a main screen it does nothing, and the stored
    // region stays as it was.
    const auto mainScreenInFull = [&] {
        if (mainScreen)
            updateNewRegion_withScreen_withRegionType_isFixedArea(
                ScreenRect(0, 0, mainScreen->frame.width(), mainScreen->frame.height()),
                mainScreen, kRecordRegionTypeFullScreen, false);
    };
    switch (AppSettings::GetLastRecordRegionType()) {
    case kRecordRegionTypeFullScreen: {
        const auto stored = AppSettings::GetLastFullScreenRegionInfo();
        // A stored region whose screen is missing cannot be applied, so it is handled like one
        // that was not stored.
        if (stored && stored->recordScreen())
            applyRegionInfo(stored);
        else
            mainScreenInFull();
        break;
    }
    case kRecordRegionTypeCustom: {
        const auto stored = AppSettings::GetLastCustomRegionInfo();
        if (stored && stored->recordScreen()) {
            applyRegionInfo(stored);
            mLastRegionInfo = stored;
        } else {
            // a custom type with no custom region stored: the main screen in full
            mainScreenInFull();
        }
        // The size fields are enabled after either path, also when the fallback has just applied
        // the full main screen.
        updateCropSizeEnable(true);
        break;
    }
    // For other types nothing is applied or announced. The button refresh at the top is then the
    // whole effect.
    default:
        break;
    }
}

// --- the region menu

void MainRecordConfigView::actionForShowScreenCropRegionMenu(QObject *sender)
{
    // The menu is built anew for each click, so displays, ticks and history match the moment it
    // opens.
    showInSharedPopover(GetCropScreenRegionMenu(), mBtnScreen);
}

void MainRecordConfigView::actionForStartSelectCustomScreenRegion(QObject *sender)
{
    actionForShowScreenCropRegionMenu(sender);
}

void MainRecordConfigView::showInSharedPopover(const std::shared_ptr<QZMenu> &menu, QWidget *anchor)
{
    // Both the region menus and the source menus appear in this one shared popover. That is why
    // the handlers can close it without knowing who opened it.
    auto &popover = QZPopover::sharedPopover();
    popover.setBackgroundColor(QColor(74, 74, 74));
    QWidget *content = menu->newMenuView();
    popover.showContentView_relativeToRect_ofView_preferredEdge(
        content, anchor->rect(), anchor, QZPopover::MinYEdge);
}

// Screens without info are left out, so a position in this list need not match one in
// ToolScreen::screens(). Identify a display by its ID, as the menu does.
QList<std::shared_ptr<ScreenInfo>> MainRecordConfigView::getScreenInfos() const
{
    QList<std::shared_ptr<ScreenInfo>> infos;
    for (const auto &screen : ToolScreen::screens())
        if (auto info = ToolScreen::getScreenInfoWithScreen(screen))
            infos.append(info);
    return infos;
}

// Items go to three handlers, each with its own identifier form: a display ID, a number from 0 to
// 7, or a text ending in a history index. The separate handlers keep a display whose ID is 5 apart
// from the size item "5".
std::shared_ptr<QZMenu> MainRecordConfigView::GetCropScreenRegionMenu()
{
    const auto last = AppSettings::GetLastRegionInfo();
    // The zeros stand for no stored region. No fixed size has a zero side, so none is ticked then;
    // the display items need their own check of last, because an ID of 0 would otherwise match.
    const qint64 lastDisplayId = last ? last->screenDisplayID() : 0;
    const qint64 lastWidth = last ? qint64(last->recordRegion().width()) : 0;
    const qint64 lastHeight = last ? qint64(last->recordRegion().height()) : 0;

    auto menu = newChoiceMenu();

    // full screen, one item per display
    auto displays = newChoiceMenu();
    for (const auto &info : getScreenInfos()) {
        auto item = titleItem(info->GetScreenName(), QString::number(info->GetDisplayID()));
        item->setTarget(this);
        item->setAction([this](QZMenuItem *chosen) { actionForChangeRecordScreen(chosen); });
        // Compares the display alone, not the region type, so a custom region also ticks the
        // display it lies on.
        item->setIsSelected(last && info->GetDisplayID() == lastDisplayId);
        displays->addItem(item);
    }
    // Carries no action of its own and just opens the list of displays.
    auto fullScreen = titleItem(CommLang::GetAppLang(QStringLiteral("Fullscreen")), QString());
    fullScreen->setIndicatorImage(QZImage::named(QStringLiteral("selectArrowRight-normal")));
    fullScreen->setIndicatorHoverImage(QZImage::named(QStringLiteral("selectArrowRight-hover")));
    fullScreen->setSubMenu(displays);
    menu->addItem(fullScreen);

    // The number 6 follows the table's identifiers and starts the on-screen selection in the
    // shared handler.
    auto select = titleItem(CommLang::GetAppLang(QStringLiteral("SelectRegion")), QStringLiteral("6"));
    select->setTarget(this);
    select->setAction([this](QZMenuItem *chosen) { actionForChangeScreenCropRegion(chosen); });
    menu->addItem(select);

    // fixed sizes
    auto sizes = newChoiceMenu();
    for (const auto &size : kFixedSizes) {
        QString title;
        // Titles are chosen by width, which works because no two rows share one. The last two rows
        // take the plain form, such as "1024x768".
        if (size.width == 2560)
            title = QStringLiteral("2560x1440") + QStringLiteral(" (%1)").arg(
                        CommLang::GetAppLang(QStringLiteral("Fullscreen")));
        else if (size.width == 1920)
            title = QStringLiteral("1080P HD (1920x1080)");
        else if (size.width == 1280)
            title = QStringLiteral("720P HD (1280x720)");
        else if (size.width == 854)
            title = QStringLiteral("480P HD (854x480)");
        else
            title = QStringLiteral("%1x%2").arg(size.width).arg(size.height);
        auto item = titleItem(title, QString::fromLatin1(size.identifier));
        item->setTarget(this);
        item->setAction([this](QZMenuItem *chosen) { actionForChangeScreenCropRegion(chosen); });
        // The last sides were cut to whole numbers above, so a region 1280.7 wide still counts as
        // 1280.
        bool selected = lastWidth == size.width && lastHeight == size.height;
        // The largest size is also ticked when each side falls short by at most 12, or is larger:
        // 2550 x 1430 is ticked, 2550 x 1400 is not.
        if (size.width == 2560 && lastWidth >= 2548 && lastHeight >= 1428)
            selected = true;
        item->setIsSelected(selected);
        sizes->addItem(item);
    }
    sizes->addItem(separatorItem());
    // The number 7 leads to the dialog for a typed size.
    auto custom = titleItem(CommLang::GetAppLang(QStringLiteral("CustomSize")), QStringLiteral("7"));
    custom->setTarget(this);
    custom->setAction([this](QZMenuItem *chosen) { actionForChangeScreenCropRegion(chosen); });
    sizes->addItem(custom);
    auto fixed = titleItem(CommLang::GetAppLang(QStringLiteral("FixedRegion")), QString());
    fixed->setIndicatorImage(QZImage::named(QStringLiteral("selectArrowRight-normal")));
    fixed->setIndicatorHoverImage(QZImage::named(QStringLiteral("selectArrowRight-hover")));
    fixed->setSubMenu(sizes);
    menu->addItem(fixed);

    menu->addItem(separatorItem());

    // recent regions under their heading
    auto heading = titleItem(CommLang::GetAppLang(QStringLiteral("RecordReginHistory")), QString(""));
    heading->setTitleColor(kHeadingColor);
    // The same colour as at rest, so the heading does not light up under the pointer like a
    // choice.
    heading->setTitleHoverColor(kHeadingColor);
    heading->setSelectionEnable(false);
    menu->addItem(heading);
    const auto history = AppSettings::GetLastCustomRecordRegionHistorys();
    for (int index = 0; index < int(history.size()); ++index) {
        const auto &entry = history[size_t(index)];
        // A null entry is skipped but keeps its index. With entries 0 and 2 filled and 1 null, the
        // items carry 0 and 2, which still point at the right entries when the handler reads the
        // history.
        if (!entry)
            continue;
        auto item = titleItem(QStringLiteral("%1 x %2")
                                  .arg(qint64(entry->recordRegion().width()))
                                  .arg(qint64(entry->recordRegion().height())),
            QStringLiteral("region history index : %1").arg(index));
        item->setTarget(this);
        item->setAction([this](QZMenuItem *chosen) { actionForChangeCustomRecordRegion(chosen); });
        menu->addItem(item);
    }
    return menu;
}

void MainRecordConfigView::actionForChangeRecordScreen(QZMenuItem *item)
{
    QZPopover::sharedPopover().close();
    if (!item)
        return;
    bool ok = false;
    // The identifier is the display ID written by GetCropScreenRegionMenu. Text that is not a
    // number ends the handler without a change.
    const qint64 displayId = item->itemIdentifier().toLongLong(&ok);
    if (!ok)
        return;
    // a display unplugged while the menu was open matches nothing and nothing changes
    for (const auto &screen : ToolScreen::screens()) {
        const auto info = ToolScreen::getScreenInfoWithScreen(screen);
        if (!info || info->GetDisplayID() != displayId)
            continue;
        // Just the size of the frame is used, because regions are measured from their own screen's
        // corner. A second display of 1280 x 1024 that starts at x 1920 gives (0, 0, 1280, 1024).
        const ScreenRect frame = info->GetScreenFrame();
        updateNewRegion_withScreen_withRegionType_isFixedArea(ScreenRect(0, 0, frame.width(),
                                                                  frame.height()),
            screen, kRecordRegionTypeFullScreen, false);
    }
}

void MainRecordConfigView::actionForChangeScreenCropRegion(QZMenuItem *item)
{
    QZPopover::sharedPopover().close();
    if (!item)
        return;
    bool ok = false;
    const int id = item->itemIdentifier().toInt(&ok);
    if (!ok)
        return;
    // These numbers index kFixedSizes directly, so the bounds here must match the table's length.
    if (id >= 0 && id <= 5) {
        // Fixed sizes go to the main screen, even if the last region lay on another display.
        const auto mainScreen = ToolScreen::mainScreen();
        if (!mainScreen)
            return;
        const double sw = mainScreen->frame.width();
        const double sh = mainScreen->frame.height();
        // The size is first cut to the screen and then centred. On 1920 x 1080, item "2" gives
        // (320, 180, 1280, 720); on 1366 x 768, item "4" gives (171, 0, 1024, 768). Without the
        // cut a larger size would get a negative origin.
        const double w = std::min(double(kFixedSizes[id].width), sw);
        const double h = std::min(double(kFixedSizes[id].height), sh);
        updateNewRegion_withScreen_withRegionType_isFixedArea(
            ScreenRect((sw - w) / 2, (sh - h) / 2, w, h), mainScreen, kRecordRegionTypeCustom, true);
    } else if (id == 6) {
        actionForStartRecordRegionSelect(nullptr);
    } else if (id == 7) {
        // the dialog runs its own modal loop; the menu's handler returns when it has closed
        showCustomInputWindow(mainWindow());
    }
}

void MainRecordConfigView::actionForChangeCustomRecordRegion(QZMenuItem *item)
{
    QZPopover::sharedPopover().close();
    if (!item)
        return;
    // "region history index : 2" splits into two parts, and the last one, "2", is the index. The
    // separator must match the text set when the menu is built.
    const QStringList parts = item->itemIdentifier().split(QStringLiteral(" : "));
    bool ok = false;
    const int index = parts.isEmpty() ? -1 : parts.last().toInt(&ok);
    const auto history = AppSettings::GetLastCustomRecordRegionHistorys();
    // the history may have changed while the menu was open: an index past it chooses nothing
    if (!ok || index < 0 || index >= int(history.size()) || !history[size_t(index)])
        return;
    // history is a local copy, so this reference stays valid while the region is applied. An entry
    // without a screen is turned down by the apply method.
    const auto &entry = history[size_t(index)];
    updateNewRegion_withScreen_withRegionType_isFixedArea(
        entry->recordRegion(), entry->recordScreen(), kRecordRegionTypeCustom, false);
}

void MainRecordConfigView::actionForSelectMainScreenFullScreenRegion(QObject *sender)
{
    changeRecordRegionToFullScreen(ToolScreen::mainScreen());
}

void MainRecordConfigView::notificationRegionChangeToFullScreen(const Notification &notification)
{
    // The notification's content is not read; its arrival is the whole request.
    changeRecordRegionToFullScreen(ToolScreen::mainScreen());
}

void MainRecordConfigView::changeRecordRegionToFullScreen(const X11ScreenPtr &screen)
{
    // If the stored region is already full screen, the region window flashes instead of being set
    // again. The test looks at the type and not at the display, so a full-screen region on another
    // display also ends here.
    const auto last = AppSettings::GetLastRegionInfo();
    if (last && last->regionType() == kRecordRegionTypeFullScreen) {
        if (auto *manager = recordManager())
            manager->startRegionWindowFlashingAniamtion();
        return;
    }
    if (!screen)
        return;
    updateNewRegion_withScreen_withRegionType_isFixedArea(
        ScreenRect(0, 0, screen->frame.width(), screen->frame.height()), screen,
        kRecordRegionTypeFullScreen, false);
}

// --- on-screen selection

void MainRecordConfigView::actionForStartRecordRegionSelect(QObject *sender)
{
    // Announces that there is no region for now. The settings are not touched, which is what lets
    // a cancel bring the former region back.
    postRegionChange(kRecordRegionTypeNone, nullptr, nullptr);
    // Makes the panel invisible without closing it. Both delegate callbacks set the alpha back to
    // 1, and a new way out of the selection would have to do the same.
    host()->setMainWindowAlpha(0);
    if (auto *manager = recordManager())
        if (auto *fullScreen = manager->fullScreenWindow())
            fullScreen->orderOut();
    startCustomCropScreenRegionWithDelayTime(0.3);
}

void MainRecordConfigView::notificationNeedReselectRegion(const Notification &notification)
{
    actionForStartRecordRegionSelect(nullptr);
}

void MainRecordConfigView::startCustomCropScreenRegionWithDelayTime(double delaySeconds)
{
    if (auto *manager = recordManager()) {
        // Takes the region windows out of the way and stops mouse monitoring for the time of the
        // selection. The callbacks switch the monitoring on again.
        manager->showOrHiddenRegionAreaWindow(false);
        if (auto *region = manager->regionWindow())
            region->mouseMonitorEnable(false);
    }
    // The delay lets the windows hidden above leave the screen before the selection begins. 0.3
    // seconds become 300 ms, and rounding keeps a product just below a whole number from losing a
    // millisecond.
    onMainQueueAfter(int(std::lround(delaySeconds * 1000)), [this] {
        auto &service = ScreenshotServiceManager::defaultManager();
        service.setRegionBorderColor(kAccentColor);
        // The delegate is set before the start, because the result comes back through it and not
        // as a return value.
        service.setDelegate(this);
        service.startScreenshotWithServiceID(kScreenshotServiceID);
    });
}

void MainRecordConfigView::ScreenshotService_didChangeSelectedRegion_onScreen(
    ScreenshotServiceManager *service, const ScreenRect &region, const X11ScreenPtr &screen)
{
    // the selection is kept on its screen; what still lies outside it (or a screen that went
    // away meanwhile) would be a grab beyond the screen, so it is cut to the screen, and a
    // region that keeps nothing counts as cancelled
    const X11ScreenPtr live
        = screen ? ToolScreen::getScreenWithWindowDisplayId(screen->displayId) : nullptr;
    // Bounds start at 0, 0 because the region is relative to its screen. On 1920 x 1080 a
    // selection of (-20, 10, 300, 200) is cut to (0, 10, 280, 200).
    const ScreenRect bounds
        = live ? ScreenRect(0, 0, live->frame.width(), live->frame.height()) : ScreenRect();
    const ScreenRect kept = live ? region.intersected(bounds) : ScreenRect();
    if (!live || kept.width() < 1 || kept.height() < 1) {
        CommLog::E(QStringLiteral("[MainRecordConfigView::ScreenshotService_didChangeSelectedRegion]"
                                  " the region lies on no screen; the stored region stays"));
        // Takes the cancel path directly, so the panel, the mouse monitoring and the stored region
        // come back there and need no second copy here.
        ScreenshotServiceDidCancelSelectedRegion(service);
        return;
    }
    host()->setMainWindowAlpha(1);
    host()->makeMainWindowKeyAndOrderFront();
    // Passes the freshly looked-up screen and not the one from the callback. A selection that
    // covers the whole screen is stored as full screen by the apply method.
    updateNewRegion_withScreen_withRegionType_isFixedArea(kept, live, kRecordRegionTypeCustom, false);
    if (auto *manager = recordManager())
        if (auto *regionWindow = manager->regionWindow())
            regionWindow->mouseMonitorEnable(true);
}

void MainRecordConfigView::ScreenshotServiceDidCancelSelectedRegion(ScreenshotServiceManager *service)
{
    host()->setMainWindowAlpha(1);
    host()->makeMainWindowKeyAndOrderFront();
    if (auto *manager = recordManager())
        if (auto *regionWindow = manager->regionWindow())
            regionWindow->mouseMonitorEnable(true);
    // Discards the working copy in favour of the stored region. Applying it again also announces
    // it, which replaces the none type posted when the selection began.
    mLastRegionInfo = AppSettings::GetLastRegionInfo();
    if (mLastRegionInfo && mLastRegionInfo->recordScreen())
        applyRegionInfo(mLastRegionInfo);
}

// --- custom size

void MainRecordConfigView::showCustomInputWindow(QWidget *parentWindow)
{
    auto *view = QZCustomInputCropView::loadFromNib();
    auto window = QZSubWindow::LoadFromNib();
    // The view has not been handed to the window yet, so it must be deleted here. Deleting a null
    // view does nothing.
    if (!view || !window) {
        delete view;
        return;
    }
    window->setHasTitleBar(false);
    window->setTitleValue(CommLang::GetAppLang(QStringLiteral("CustomSize")));
    window->addDocumentView(view);
    const auto last = AppSettings::GetLastRegionInfo();
    // The fields start with the last region's size, or with zeros if there is none.
    view->initWithFrameSize(last ? QSizeF(last->recordRegion().width(), last->recordRegion().height())
                                 : QSizeF(0, 0));
    // The close handler may run after the view is gone. The QPointer turns null then, and the
    // handler does nothing.
    QPointer<QZCustomInputCropView> weakView(view);
    window->setWindowCloseBlock([weakView](bool, int) {
        if (weakView)
            weakView->clear();
    });
    // Just a QZCustomWindow can take a child window. For another parent, or none, both the adding
    // and the later removal are skipped.
    auto *custom = dynamic_cast<QZCustomWindow *>(parentWindow);
    if (custom)
        custom->addChildWindow(window.get());
    if (parentWindow)
        QZDialogPresenter::centreOverParent(window.get(), parentWindow);
    window->makeKeyAndOrderFront();
    // The level is raised after a delay, by which time the dialog may have been closed and
    // destroyed, so the block holds it weakly.
    QPointer<QZSubWindow> weakWindow(window.get());
    DispatchQueue::main().after(std::chrono::milliseconds(100), [weakWindow] {
        if (weakWindow)
            weakWindow->setLevel(kDialogWindowLevel);
    });
    // Blocks until the dialog's session ends, so the lines after it are the clean-up. No size is
    // read from the view here; typed sizes are handled in notificationInputSizeValueDidChange.
    QZModalSession::runModalForWindow(window.get());
    if (custom)
        custom->removeChildWindow(window.get());
    window->close();
}

void MainRecordConfigView::notificationInputSizeValueDidChange(const Notification &notification)
{
    bool okWidth = false, okHeight = false;
    // The numbers arrive as text. Empty text or "12.5" does not convert, and the size is then
    // turned down as a whole.
    qint64 w = notification.userInfo.value(QStringLiteral("width")).toString().toLongLong(&okWidth);
    qint64 h = notification.userInfo.value(QStringLiteral("height")).toString().toLongLong(&okHeight);
    const auto last = AppSettings::GetLastRegionInfo();
    // The new size stays on the last region's screen. Without such a screen there is nothing to
    // centre on, and the request is logged and dropped.
    const X11ScreenPtr screen = last ? last->recordScreen() : nullptr;
    if (!okWidth || !okHeight || w <= 0 || h <= 0 || !screen) {
        CommLog::E(QStringLiteral("[MainRecordConfigView::notificationInputSizeValueDidChange] "
                                  "size %1 x %2 not applied")
                       .arg(notification.userInfo.value(QStringLiteral("width")).toString(),
                           notification.userInfo.value(QStringLiteral("height")).toString()));
        return;
    }
    const ScreenRect old = last->recordRegion();
    // The old centre is kept where the edges allow it. On 1920 x 1080, (1500, 800, 400, 200) has
    // its centre at (1700, 900). A typed 800 x 600 would start at (1300, 600), but is moved to
    // (1120, 480) so that it ends at the right and bottom edges.
    const double cx = old.midX();
    const double cy = old.midY();
    const double sw = screen->frame.width();
    const double sh = screen->frame.height();
    // The size is capped before the position is worked out. Otherwise a region larger than the
    // screen could not be moved to fit.
    if (w > sw)
        w = qint64(sw);
    if (h > sh)
        h = qint64(sh);
    double x = cx - double(w) / 2;
    double y = cy - double(h) / 2;
    if (y + double(h) > sh)
        y = sh - double(h);
    // kept wholly on its screen: a region beyond an edge would grab outside the screen
    x = std::clamp(x, 0.0, std::max(0.0, sw - double(w)));
    y = std::max(0.0, y);
    updateNewRegion_withScreen_withRegionType_isFixedArea(
        ScreenRect(x, y, double(w), double(h)), screen, kRecordRegionTypeCustom, false);
}

void MainRecordConfigView::CustomAreaSquareDragStateDidChange(const Notification &notification)
{
    // States other than 0 are ignored. A missing key also reads as 0 and so refreshes the fields.
    if (notification.userInfo.value(QStringLiteral("define.recordRegionWindow.dragState")).toInt()
        != 0)
        return;
    const auto last = AppSettings::GetLastRegionInfo();
    // The size comes from the stored region and not from the notification. Without a stored region
    // the fields get an empty size.
    updateInputSizeTextFiled(last ? last->recordRegion().size : ScreenSize());
}

void MainRecordConfigView::firstUseRegionFullScreenGuideAnimation()
{
    const auto mainScreen = ToolScreen::mainScreen();
    if (!mainScreen)
        return;
    const double sw = mainScreen->frame.width();
    const double sh = mainScreen->frame.height();
    // Goes to the manager directly, so the small square is shown but not stored. On 1920 x 1080 it
    // sits at (928, 508), and half a second later it grows to the full screen.
    if (auto *manager = recordManager())
        manager->updateRegionType_region_screen(
            kRecordRegionTypeCustom, ScreenRect((sw - 64) / 2, (sh - 64) / 2, 64, 64), mainScreen);
    onMainQueueAfter(500, [this, mainScreen, sw, sh] {
        if (auto *manager = recordManager())
            manager->updateRegionType_region_screen(
                kRecordRegionTypeFullScreen, ScreenRect(0, 0, sw, sh), mainScreen);
        // This second step goes through the apply method, so the full screen is stored and
        // announced even without a manager.
        updateNewRegion_withScreen_withRegionType_isFixedArea(
            ScreenRect(0, 0, sw, sh), mainScreen, kRecordRegionTypeFullScreen, false);
    });
}

void MainRecordConfigView::actionForCropSizeLinkStateDidChange(QObject *sender)
{
    // The stored value is flipped first, and the panel then gets that same value, so the two
    // cannot differ.
    const bool link = !AppSettings::GetCustomRegionSizeLinkEnable();
    AppSettings::SetCustomRegionSizeLinkEnable(link);
    updateCropSizeLinkEnable(link);
}
