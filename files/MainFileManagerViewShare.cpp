// What the list's Upload button and Share item do: the share menu of the services and the
// share windows it opens.
#include "files/MainFileManagerView.h"

#include "foundation/AppSettings.h"
#include "foundation/QZAlertManager.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZSubWindow.h"
#include "foundation/WindowLevels.h"
#include "libs/QZCommonUtils/CommPassport.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "share/QZShareManager.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>

namespace {

// The right-click menu uses the same three colours and hangs this menu in as its Share sub-menu,
// so a change here needs the same change there or the two stop matching.
const QColor kMenuBackground(41, 41, 41);
const QColor kMenuTitle(221, 221, 221);
const QColor kMenuTitleHover(61, 208, 238);

// One row of the service table. shareMenu turns a row into a menu item, so a new service needs a
// row here and a handler in the view.
struct ShareService
{
    // Also serves as the menu item's identifier, so changing the text changes both.
    const char *title; // shown as it is, in every language
    const char *icon;
    const char *hoverIcon;
    void (MainFileManagerView::*action)();
    // Tested against the one language value "ChineseSimplified"; every other value counts as not
    // Chinese.
    enum Offered { Always, ChineseOnly, NotChinese } offered;
};

// In menu order.
const ShareService kShareServices[] = {
    { "Vistaro", "vistaroUploadMenu-normal", "vistaroUploadMenu-hover",
        &MainFileManagerView::menuItemActionForShareToVistaro, ShareService::Always },
    { "\u4f18\u9177", "youKu", "youKuHover", &MainFileManagerView::menuItemActionForShareToYouKu,
        ShareService::ChineseOnly },
    { "YouTube", "youtubeUploadMenu-normal", "youtubeUploadMenu-hover",
        &MainFileManagerView::menuItemActionForShareToYouTube, ShareService::NotChinese },
    { "Vimeo", "vimeoUploadMenu-normal", "vimeoUploadMenu-hover",
        &MainFileManagerView::menuItemActionForShareToVimeo, ShareService::NotChinese },
    { "Google Drive", "googleUploadMenu-normal", "googleUploadMenu-hover",
        &MainFileManagerView::menuItemActionForShareToGoogleDrive, ShareService::NotChinese },
    { "Dropbox", "dropboxUploadMenu-normal", "dropboxUploadMenu-hover",
        &MainFileManagerView::menuItemActionForShareToDropbox, ShareService::NotChinese },
    { "FTP", "ftpUploadMenu-normal", "ftpUploadMenu-hover",
        &MainFileManagerView::menuItemActionForShareToFTP, ShareService::Always },
};

} // namespace

// Keys are case-sensitive and are not the menu titles: "vimeo" finds a page, "Vimeo" does not.
QString MainFileManagerView::shareServicePage(const QString &service)
{
    // the upload pages of the services that take no form here
    static const QHash<QString, QString> pages {
        { QStringLiteral("youKu"), QStringLiteral("https://www.youku.com/") },
        { QStringLiteral("vimeo"), QStringLiteral("https://vimeo.com/upload") },
        { QStringLiteral("googleDrive"),
            QStringLiteral("https://drive.google.com/drive/my-drive") },
        { QStringLiteral("dropbox"), QStringLiteral("https://www.dropbox.com/home") },
    };
    // An unknown key yields an empty string, as value() falls back to a default QString.
    return pages.value(service);
}

// Filters the service table by language and keeps its order. With "ChineseSimplified" the menu has
// three items (Vistaro, the Youku one, FTP); with any other language it has six, all but Youku.
std::shared_ptr<QZMenu> MainFileManagerView::shareMenu()
{
    auto menu = QZMenu::NewMenu();
    menu->setRadius(8);
    menu->setBackgroundColor(kMenuBackground);
    menu->setRowHeight(32);
    menu->setXOffsetBetweenIconTitle(10);
    // Read on each call, so a language change shows in the next menu built.
    const bool chinese = AppSettings::AppLanguage() == QLatin1String("ChineseSimplified");
    for (const ShareService &service : kShareServices) {
        if ((service.offered == ShareService::ChineseOnly && !chinese)
            || (service.offered == ShareService::NotChinese && chinese))
            continue;
        auto item = QZMenuItem::NewMenuItem();
        // The table's titles are not all ASCII, hence UTF-8 here; the icon names are plain ASCII.
        item->setTitle(QString::fromUtf8(service.title));
        item->setItemIdentifier(QString::fromUtf8(service.title));
        item->setTitleColor(kMenuTitle);
        item->setTitleHoverColor(kMenuTitleHover);
        item->setIcon(QZImage::named(QLatin1String(service.icon)));
        item->setHoverIcon(QZImage::named(QLatin1String(service.hoverIcon)));
        item->setTarget(this);
        // The item calls back through a plain pointer to the view, so it may be triggered only
        // while the view exists.
        item->setAction([this, action = service.action](QZMenuItem *) { (this->*action)(); });
        menu->addItem(item);
    }
    return menu;
}

void MainFileManagerView::actionForShowShareMenu(QWidget *sender)
{
    // The tab decides first: a screenshot goes straight to its form, without the mixing check or a
    // menu.
    if (!m_isRecordFilesShow) {
        uploadImageToSnapveil();
        return;
    }
    if (refusedWhileMixing())
        return;
    // The member keeps the menu alive after this function returns; the next click replaces it.
    m_shareMenu = shareMenu();
    m_shareMenu->popMenuToView_offset_withJoinDirection(sender, QPointF(0, 4), QZMenu::JoinAbove);
}

// True means the caller must stop, and the user has already been told. The share handlers that
// take a file ask again even though the Upload button did: the right-click sub-menu does not pass
// through that button, and a mix can begin while a menu is up.
bool MainFileManagerView::refusedWhileMixing()
{
    // the mix rewrites the file: what would be sent is not the recording
    if (!selectionHasMixingEntry())
        return false;
    if (const auto alert = QZAlertManager::GetShareWhileMixingAlertWindow())
        QZDialogPresenter::runModalAlert(alert.get(), window());
    // Refuses even when no alert could be made.
    return true;
}

// The right-click menu calls this on the Screenshot tab only, since on the Record tab it swaps the
// action for the sub-menu. Any other call there has no sender, so the menu is anchored to the
// Upload button.
void MainFileManagerView::menuItemActionForShare()
{
    if (!m_isRecordFilesShow)
        uploadImageToSnapveil();
    else
        actionForShowShareMenu(mBtnUpload);
}

// A null window is accepted and ignored, so callers pass on the share manager's result unchecked.
void MainFileManagerView::showShareWindow(QZSubWindow *shareWindow)
{
    if (!shareWindow)
        return;
    const QWidget *key = QApplication::activeWindow();
    // With no active window in the application, the primary screen is used.
    const QScreen *screen = key && key->screen() ? key->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect frame = screen->geometry();
        // The screen's own origin is added because a second screen need not start at 0: for one at
        // x 1920, 1920 wide, a 600 wide window goes to 1920 + 1320 / 2 = 2580.
        shareWindow->move(frame.x() + (frame.width() - shareWindow->width()) / 2,
            frame.y() + (frame.height() - shareWindow->height()) / 2);
    }
    shareWindow->makeKeyAndOrderFront();
    shareWindow->setLevel(kDialogWindowLevel);
    // not modal: it moves with the main window, which stays usable
    QZWindowLevelRegistry::shared().addChildWindow(window(), shareWindow);
}

void MainFileManagerView::menuItemActionForShareToVistaro()
{
    if (refusedWhileMixing())
        return;
    // The view may be destroyed while the sign-in window is up, so it is watched from before that
    // call.
    const QPointer<MainFileManagerView> self(this);
    if (!CommPassport::isLogged()) {
        CommPassport::showSignInWindow(AppSettings::AppMainWindow());
        // The view is tested first, before any member is used again. The login state is asked anew
        // because the sign-in can end without a login.
        if (!self || !CommPassport::isLogged())
            return;
    }
    if (const auto entity = selectedEntity())
        showShareWindow(QZShareManager::GetVistaroUploadWindowWithUploadFile(entity->filePath()));
}

void MainFileManagerView::menuItemActionForShareToYouTube()
{
    if (refusedWhileMixing())
        return;
    if (const auto entity = selectedEntity())
        showShareWindow(QZShareManager::GetYoutubeUploadWindowWithUploadFile(entity->filePath()));
}

void MainFileManagerView::menuItemActionForShareToFTP()
{
    if (refusedWhileMixing())
        return;
    if (const auto entity = selectedEntity())
        showShareWindow(QZShareManager::GetFTPWindowWithUploadFile(entity->filePath()));
}

void MainFileManagerView::uploadImageToSnapveil()
{
    if (const auto entity = selectedEntity())
        showShareWindow(QZShareManager::GetSnapveilWindowWithUploadFile(entity->filePath()));
}

// Only opens the service's page in the browser. The selected file is not handed over, so neither a
// selection nor the mixing check is needed; the same holds for the three handlers below.
void MainFileManagerView::menuItemActionForShareToYouKu()
{
    CommUtils::OpenURL(shareServicePage(QStringLiteral("youKu")));
}

void MainFileManagerView::menuItemActionForShareToVimeo()
{
    CommUtils::OpenURL(shareServicePage(QStringLiteral("vimeo")));
}

void MainFileManagerView::menuItemActionForShareToGoogleDrive()
{
    CommUtils::OpenURL(shareServicePage(QStringLiteral("googleDrive")));
}

void MainFileManagerView::menuItemActionForShareToDropbox()
{
    CommUtils::OpenURL(shareServicePage(QStringLiteral("dropbox")));
}
