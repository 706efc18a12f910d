// The language and hot-key sections of the basic settings page.
#include "settings/QZBasicSettingsView.h"

#include "QZToolsKit/Tools/ToolHotKey.h"
#include "foundation/AppSettings.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLangInfo.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZShortcutRecorderControl.h"
#include "libs/QZCustomUI/QZTitleOnlyMenuItem.h"
#include "platform/NotificationCenter.h"

#include <QLabel>

namespace {

const QString kNotificationAppLangDidChange = QStringLiteral("notification.lang.appLangDidChange");
const QString kNotificationHotkeyValueDidChange
    = QStringLiteral("notification.hotkey.hotkeyValueDidChange");

const QColor kRecorderGround(74, 74, 74);
const QColor kRecorderHover(74, 74, 74, qRound(0.7 * 255));
const QColor kRecorderWaitingText(170, 170, 170);
const QColor kMenuTitle(221, 221, 221);

// Why a shortcut just recorded cannot be taken; empty when it can. Only another program's grab
// refuses it: one held by this program (the same action's, or another of the four) is stored as
// it is, and where no key can be grabbed (no X display) the setting is kept for a later session.
QString refusalOf(const QString &keyValue, quint64 modifierFlags)
{
    const QString shortcut
        = ToolHotKey::stringFromHotModifiterFlagsValue_hotkeyValue(modifierFlags, keyValue);
    const auto status = ToolHotKey::probeShortcut(shortcut);
    if (!status || *status != X11HotKeys::GrabStatus::InUse)
        return {};
    return CommLang::GetAppLang(QStringLiteral("HotkeyInUseElsewhere"))
        .replace(QStringLiteral("[#Hotkey#]"),
            QZShortcutRecorderControl::displayTextFor(keyValue, modifierFlags));
}

} // namespace

void QZBasicSettingsView::customLangSettingView()
{
    mLastLangInfo = CommLang::GetAppLangInfoWithLangName(AppSettings::AppLanguage());
    if (!mLastLangInfo) // a stored name without a table: the language the texts are in
        mLastLangInfo = CommLang::GetAppLangInfoWithLangName(CommLang::currentLangName());
    if (mLastLangInfo)
        mBtnPopLang->setTitle(mLastLangInfo->langDisplayName());
}

void QZBasicSettingsView::customHotkeySettingView()
{
    const struct
    {
        QZShortcutRecorderControl *recorder;
        QString shortcut;
    } kRecorders[] = {
        { mShortcutControlCustomRecordArea, AppSettings::GetHotkeyCustomRecordArea() },
        { mShortcutControlStartOrStopRecord, AppSettings::GetHotkeyStartOrStopRecord() },
        { mShortcutControlPausedOrResumeRecord, AppSettings::GetHotkeyPausedOrResumeRecord() },
        { mShortcutControlShowOrHidenDrawBoard, AppSettings::GetHotkeyShowOrHiddenDrawboard() },
    };
    for (const auto &row : kRecorders) {
        QZShortcutRecorderControl *recorder = row.recorder;
        recorder->setClickToRecordPrompt(
            CommLang::GetAppLang(QStringLiteral("HotkeyClickToSetShortcut")));
        recorder->setTypeShortcutPrompt(CommLang::GetAppLang(QStringLiteral("HotkeyTypeShortcut")));
        recorder->setOldShortcutKeyValue_OldModifierFlagsMask(
            ToolHotKey::getKeyValueOfShortcut(row.shortcut),
            ToolHotKey::getModifiterFlagsValueOfShortcut(row.shortcut));
        recorder->setRadius(4);
        recorder->setBgColor(kRecorderGround);
        recorder->setHoverColor(kRecorderHover);
        recorder->setTextColor(Qt::white);
        recorder->setRecordingTextColor(kRecorderWaitingText);
        recorder->setDelegate(this);
        recorder->setShortcutCheck(&refusalOf);
    }
}

void QZBasicSettingsView::setLangHotkeyTexts()
{
    const struct
    {
        QLabel *caption;
        const char *textId;
    } kCaptions[] = {
        { mLabelCustomRecordArea, "HotkeyRecCustomRegion" },
        { mLabelStartOrStopRecord, "HotkeyRecStartStop" },
        { mLabelPausedOrResumeRecord, "HotkeyRecPauseResume" },
        { mLabelShowOrHidenDrawBoard, "HotkeyShowDrawToolbar" },
    };
    for (const auto &c : kCaptions)
        c.caption->setText(CommLang::GetAppLang(QString::fromLatin1(c.textId)));
    for (QZShortcutRecorderControl *recorder :
        { mShortcutControlCustomRecordArea, mShortcutControlStartOrStopRecord,
            mShortcutControlPausedOrResumeRecord, mShortcutControlShowOrHidenDrawBoard }) {
        recorder->setClickToRecordPrompt(
            CommLang::GetAppLang(QStringLiteral("HotkeyClickToSetShortcut")));
        recorder->setTypeShortcutPrompt(CommLang::GetAppLang(QStringLiteral("HotkeyTypeShortcut")));
        recorder->updateGeometry(); // a prompt of another length
    }
}

std::shared_ptr<QZMenu> QZBasicSettingsView::GetLangguageMenu()
{
    auto menu = QZMenu::NewMenu();
    menu->setRadius(4);
    menu->setBackgroundColor(QColor(41, 41, 41));
    menu->setXOffsetBetweenIconTitle(10);
    menu->setSelectImage(QZImage::named(QStringLiteral("selectedMenu")));
    for (const auto &info : CommLang::GetAppLangInfos()) {
        auto item = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
        item->setTitle(info->langDisplayName());
        item->setItemIdentifier(info->langName());
        item->setTitleColor(kMenuTitle);
        item->setTitleHoverColor(QZDarkStyle::accent());
        item->setSelectionEnable(false);
        item->setTarget(this);
        item->setAction([this](QZMenuItem *chosen) { menuItemActionForLangDidChange(chosen); });
        menu->addItem(item);
    }
    return menu;
}

void QZBasicSettingsView::actionForShowLangMenu()
{
    m_shownMenu = GetLangguageMenu();
    // 2 px under the button wherever the column is scrolled: the scroll offset as the menu's
    // offset would put it that far below the button, off the screen near the page's end
    m_shownMenu->popMenuToView_offset_withJoinDirection(
        mBtnPopLang, QPointF(0, 2), QZMenu::JoinBelow);
}

void QZBasicSettingsView::menuItemActionForLangDidChange(QZMenuItem *item)
{
    if (!item)
        return;
    mBtnPopLang->setTitle(item->title());
    AppSettings::SetAppLanguage(item->itemIdentifier());
    QZCommonUtils::setAppInfo(AppSettings::getCommAppInfo());
    // also for the language in force: every view sets its texts again
    NotificationCenter::defaultCenter().post(kNotificationAppLangDidChange);
}

void QZBasicSettingsView::shortcutRecordDidDone_keyValue_modifierFlagsValue(
    QZShortcutRecorderControl *recorder, const QString &keyValue, quint64 modifierFlags)
{
    const QString shortcut
        = ToolHotKey::stringFromHotModifiterFlagsValue_hotkeyValue(modifierFlags, keyValue);
    // stored as it is, also when another of the four has it already
    if (recorder == mShortcutControlCustomRecordArea)
        AppSettings::SetHotkeyCustomRecordAreaValue(shortcut);
    else if (recorder == mShortcutControlStartOrStopRecord)
        AppSettings::SetHotkeyStartOrStopRecordValue(shortcut);
    else if (recorder == mShortcutControlPausedOrResumeRecord)
        AppSettings::SetHotkeyPausedOrResumeRecordValue(shortcut);
    else if (recorder == mShortcutControlShowOrHidenDrawBoard)
        AppSettings::SetHotkeyShowOrHiddenDrawboardValue(shortcut);
    NotificationCenter::defaultCenter().post(kNotificationHotkeyValueDidChange);
}

void QZBasicSettingsView::shortcutRecordClear(QZShortcutRecorderControl *recorder)
{
    (void)recorder; // the stored hot key stays as it was
}

void QZBasicSettingsView::restoreLangAndHotkeys()
{
    // the language of the page's set-up; what is shown and the texts stay as they are
    if (mLastLangInfo)
        AppSettings::SetAppLanguage(mLastLangInfo->langName());
    const struct
    {
        QZShortcutRecorderControl *recorder;
        const char *key;
        void (*store)(const QString &);
    } kDefaults[] = {
        { mShortcutControlCustomRecordArea, "P", &AppSettings::SetHotkeyCustomRecordAreaValue },
        { mShortcutControlStartOrStopRecord, "R", &AppSettings::SetHotkeyStartOrStopRecordValue },
        { mShortcutControlPausedOrResumeRecord, "D",
            &AppSettings::SetHotkeyPausedOrResumeRecordValue },
        { mShortcutControlShowOrHidenDrawBoard, "E",
            &AppSettings::SetHotkeyShowOrHiddenDrawboardValue },
    };
    for (const auto &d : kDefaults) {
        const QString key = QString::fromLatin1(d.key);
        d.recorder->setOldShortcutKeyValue_OldModifierFlagsMask(
            key, QZShortcutRecorderControl::kCommandKeyMask);
        // lower case, where the getters' own defaults are "cmd P" and "cmd R"
        d.store(QStringLiteral("cmd ") + key.toLower());
    }
    NotificationCenter::defaultCenter().post(kNotificationHotkeyValueDidChange);
}
