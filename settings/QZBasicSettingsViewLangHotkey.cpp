// The language and hot-key sections of the basic settings page.
#include "settings/QZBasicSettingsView.h"

#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZMenu.h"

void QZBasicSettingsView::customLangSettingView() { }

void QZBasicSettingsView::customHotkeySettingView() { }

void QZBasicSettingsView::restoreLangAndHotkeys() { }

void QZBasicSettingsView::setLangHotkeyTexts() { }

void QZBasicSettingsView::actionForShowLangMenu() { }

// Hands the caller a newly made menu on each call, with no items added here; nothing of it is kept
// in the page, so the returned pointer is what holds it.
std::shared_ptr<QZMenu> QZBasicSettingsView::GetLangguageMenu()
{
    return QZMenu::NewMenu();
}

void QZBasicSettingsView::menuItemActionForLangDidChange(QZMenuItem *item)
{
    (void)item;
}

// The casts to void mark the arguments as deliberately unused, since the override must keep the
// delegate's full signature.
void QZBasicSettingsView::shortcutRecordDidDone_keyValue_modifierFlagsValue(
    QZShortcutRecorderControl *recorder, const QString &keyValue, quint64 modifierFlags)
{
    (void)recorder;
    (void)keyValue;
    (void)modifierFlags;
}

void QZBasicSettingsView::shortcutRecordClear(QZShortcutRecorderControl *recorder)
{
    (void)recorder;
}
