/*
 * Draws a title bar with rounded upper corners and places its controls by hand. The constructor
 * creates the controls, titles and notification observers; initCustom must follow once the bar
 * sits in its window, because the close and minimise buttons are tied to whatever window() returns
 * then. Presses on those buttons and picks from the help menu reach the main window through
 * MainWindowTitleBarTarget, looked up at that moment, whereas settings, account and cache clearing
 * are handled here. Changes of language or sign-in state set new titles and end in layoutControls,
 * as does a resize.
 */
#include "app/MainWindowTitleBar.h"

#include "foundation/AppSettings.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommPassport.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "libs/QZCustomUI/QZCustomWindow.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZMaskWindow.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZMenuSeparatorItem.h"
#include "libs/QZCustomUI/QZWinButton.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "recording/QZInstallAudioDeviceAlert.h"
#include "settings/QZSettingsManager.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QThread>

namespace {

constexpr int kBarHeight = 40;
constexpr int kBarWidth = 480;
constexpr int kWindowButtonsX = 14;
constexpr int kWindowButtonGap = 6;
constexpr int kRightMargin = 14;
constexpr int kRightButtonGap = 10;
constexpr int kRightButtonHeight = 24;
constexpr int kLogoHeight = 22;
constexpr qreal kCornerRadius = 12;

const QColor kBarBody(51, 51, 51);
const QColor kTitle(221, 221, 221);
const QColor kTitleHover(61, 208, 238);
const QColor kToolsTitleDown(61, 208, 238, qRound(0.8 * 255));
const QColor kMenuBackground(41, 41, 41);

// The alert after the stored entries are removed; its button is "OK" as written, not looked up.
const char *const kClearCachesMessage = "清除缓存成功！重启软件生效";

// The window buttons' container: the pointer over it shows both buttons' hover look.
class WindowButtonsView : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void enterEvent(QEnterEvent *event) override
    {
        QWidget::enterEvent(event);
        // The container spans both buttons and the gap between them, so moving from one to the
        // other does not end the hover. In a window of another type the cast gives null and
        // nothing happens.
        if (auto *window = dynamic_cast<QZCustomWindow *>(this->window()))
            window->setIsWinBtnHover(true);
    }
    void leaveEvent(QEvent *event) override
    {
        QWidget::leaveEvent(event);
        if (auto *window = dynamic_cast<QZCustomWindow *>(this->window()))
            window->setIsWinBtnHover(false);
    }
};

QZHoverButton *makeRightButton(QWidget *parent)
{
    auto *button = new QZHoverButton(parent);
    button->setTitleColor(kTitle);
    button->setTitleHoverColor(kTitleHover);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Runs the call on the main thread: now when posted there, else queued to the bar.
void onMainThread(QObject *context, std::function<void()> call)
{
    // Qt drops a queued call when its context object has been destroyed, so a queued call never
    // runs on a deleted bar; the direct branch finishes before this function returns.
    if (QThread::currentThread() == context->thread())
        call();
    else
        QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

} // namespace

MainWindowTitleBar *MainWindowTitleBar::LoadFromNib(QWidget *parent)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new MainWindowTitleBar(parent);
}

MainWindowTitleBar::MainWindowTitleBar(QWidget *parent)
    : QWidget(parent)
{
    // Qt holds back the resize event of a widget that is not shown yet, so layoutControls is not
    // reached here while the buttons are still null.
    resize(kBarWidth, kBarHeight);

    // The button pointers are null at this point; the queued call cannot run until control is back
    // in the event loop, after the constructor has created them.
    NotificationCenter::defaultCenter().addObserver(this,
        QString::fromLatin1(CommPassport::kPassportDidUpdateNotification),
        [this](const Notification &) {
            // always later on the main queue: the sign-in may change inside a modal window
            QMetaObject::invokeMethod(
                this, [this] { notificationCommPassportDidChange(); }, Qt::QueuedConnection);
        });

    m_appLogoImageView = new QLabel(this);
    m_appLogoImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_btnTools = new QZHoverButton(this);
    m_btnAccount = makeRightButton(this);
    m_btnHelp = makeRightButton(this);
    m_btnSettings = makeRightButton(this);
    customLeftButton();
    customRightButton();

    const QImage logo = AppSettings::AppLogo();
    if (!logo.isNull())
        m_appLogoImageView->setPixmap(
            QPixmap::fromImage(logo.scaledToHeight(kLogoHeight, Qt::SmoothTransformation)));

    connect(m_btnAccount, &QAbstractButton::clicked, this,
        [this] { actionForShowAccount(m_btnAccount); });
    connect(m_btnHelp, &QAbstractButton::clicked, this, [this] { actionForShowHelp(m_btnHelp); });
    connect(m_btnSettings, &QAbstractButton::clicked, this,
        [this] { actionForShowSettingsWindow(m_btnSettings); });

    // The tools button has no action of its own here: it is not offered.
    m_btnTools->setVisible(false);

    NotificationCenter::defaultCenter().addObserver(
        this, QZLangBinding::kNotificationAppLangDidChange, [this](const Notification &) {
            onMainThread(this, [this] { notificationLangDidChange(); });
        });
    notificationLangDidChange();
}

MainWindowTitleBar::~MainWindowTitleBar()
{
    // The observers capture this, so they are removed before the members go. The menu is closed
    // explicitly because shownHelpMenu may have given out another reference that keeps it alive.
    NotificationCenter::defaultCenter().removeObserver(this);
    if (m_helpMenu)
        m_helpMenu->closeMenu();
}

void MainWindowTitleBar::initCustom()
{
    cutomWindowButton();
}

void MainWindowTitleBar::cutomWindowButton()
{
    if (m_windowButtons)
        return; // once per bar: the window keeps the buttons it was given
    auto *container = new WindowButtonsView(this);
    QZWinButton *close = QZWinButton::winCloseButton();
    QZWinButton *minimize = QZWinButton::winMinButton();
    close->setParent(container);
    minimize->setParent(container);
    // Without a layout the positions are set by hand: if both buttons are 12 wide, the close
    // button is at 0, the minimise button at 12 + 6 = 18, and the container becomes 30 wide.
    close->setGeometry(QRect(QPoint(0, 0), close->sizeHint()));
    minimize->setGeometry(
        QRect(QPoint(close->width() + kWindowButtonGap, 0), minimize->sizeHint()));

    // window() is read once here, so calling this before the bar is placed would tie the buttons
    // to the bar itself.
    QWidget *target = window();
    // The target is looked up at each press; in a window that does not implement the interface the
    // press does nothing.
    close->setAction(target, [this, close] {
        if (MainWindowTitleBarTarget *windowTarget = this->windowTarget())
            windowTarget->actionForExitApp(close);
    });
    minimize->setAction(target, [this, minimize] {
        if (MainWindowTitleBarTarget *windowTarget = this->windowTarget())
            windowTarget->actionForMiniaturize(minimize);
    });
    if (auto *customWindow = dynamic_cast<QZCustomWindow *>(target)) {
        customWindow->setCloseButton(close);
        customWindow->setMinButton(minimize);
    }

    container->resize(close->width() + kWindowButtonGap + minimize->width(), close->height());
    // Has to be set before layoutControls, which positions the container only through this
    // pointer; show() then reveals it if the bar is already on screen.
    m_windowButtons = container;
    layoutControls();
    container->show();
}

MainWindowTitleBarTarget *MainWindowTitleBar::windowTarget() const
{
    return dynamic_cast<MainWindowTitleBarTarget *>(window());
}

void MainWindowTitleBar::customLeftButton()
{
    m_btnTools->setTitleColor(kTitle);
    m_btnTools->setTitleHoverColor(kTitleHover);
    m_btnTools->setTitleDownColor(kToolsTitleDown);
}

void MainWindowTitleBar::customRightButton()
{
    for (QZHoverButton *button : { m_btnAccount, m_btnHelp, m_btnSettings }) {
        button->setTitleColor(kTitle);
        button->setTitleHoverColor(kTitleHover);
    }
}

void MainWindowTitleBar::notificationLangDidChange()
{
    // The title's width depends on the language and on the sign-in state (Account or Login), so
    // the buttons are laid out again after the change.
    m_btnAccount->setTitle(CommLang::GetAppLang(
        CommPassport::isLogged() ? QStringLiteral("Account") : QStringLiteral("Login")));
    m_btnHelp->setTitle(CommLang::GetAppLang(QStringLiteral("Help")));
    m_btnSettings->setTitle(CommLang::GetAppLang(QStringLiteral("Settings")));
    layoutControls();
}

void MainWindowTitleBar::notificationCommPassportDidChange()
{
    m_btnAccount->setTitle(CommLang::GetAppLang(
        CommPassport::isLogged() ? QStringLiteral("Account") : QStringLiteral("Login")));
    layoutControls();
}

// Builds the menu from the current language and web addresses: up to three web pages, then
// Feedback, a separator, Updates and About. With no web addresses set, four entries remain, the
// separator included. The text id serves as both lookup key and item identifier.
std::shared_ptr<QZMenu> MainWindowTitleBar::GetSettingsMenu()
{
    std::shared_ptr<QZMenu> menu = QZMenu::NewMenu();
    menu->setRadius(4);
    menu->setBackgroundColor(kMenuBackground);
    menu->setXOffsetBetweenIconTitle(10);

    using Action = void (MainWindowTitleBarTarget::*)(QObject *);
    // The menu is shared and may outlive the bar, so its actions hold a guarded pointer that turns
    // null when the bar is destroyed.
    QPointer<MainWindowTitleBar> self(this);
    const auto addItem
        = [&](const char *textId, const char *icon, const char *hoverIcon, Action action) {
              std::shared_ptr<QZMenuItem> item = QZMenuItem::NewMenuItem();
              item->setTitle(CommLang::GetAppLang(QString::fromLatin1(textId)));
              item->setItemIdentifier(QString::fromLatin1(textId));
              item->setTitleColor(kTitle);
              item->setTitleHoverColor(kTitleHover);
              if (icon)
                  item->setIcon(QZImage::named(QString::fromLatin1(icon)));
              if (hoverIcon)
                  item->setHoverIcon(QZImage::named(QString::fromLatin1(hoverIcon)));
              item->setSelectionEnable(false);
              item->setTarget(window());
              item->setAction([self, action](QZMenuItem *) {
                  if (!self)
                      return;
                  if (MainWindowTitleBarTarget *target = self->windowTarget())
                      (target->*action)(nullptr);
              });
              menu->addItem(item);
          };

    // pages only where a web home is set
    if (!QZCommonUtils::appInfo()->urlFAQ().isEmpty())
        addItem("Tutorial", "tutorialMenu-normal", "tutorialMenu-hover",
            &MainWindowTitleBarTarget::actionForShowTutorial);
    if (!QZCommonUtils::appInfo()->urlSupport().isEmpty())
        addItem("RegisterTechnicalSupport", "helpSupport", "supportHover",
            &MainWindowTitleBarTarget::actionForShowSupport);
    if (!QZCommonUtils::appInfo()->urlForum().isEmpty())
        addItem("Forum", "forumTopMenu-normal", "forumTopMenu-hover",
            &MainWindowTitleBarTarget::actionForShowForum);
    addItem("Feedback", "feedback", "feedbackHover", &MainWindowTitleBarTarget::actionForFeedback);
    menu->addItem(QZMenuSeparatorItem::SeparatorItem());
    addItem("Updates", "refreshTopMenu-normal", "refreshTopMenu-hover",
        &MainWindowTitleBarTarget::actionForCheckUpdate);
    addItem("About", nullptr, nullptr, &MainWindowTitleBarTarget::actionForShowAboutWindow);
    return menu;
}

void MainWindowTitleBar::actionForShowHelp(QWidget *sender)
{
    // The previous menu is closed before its pointer is replaced, so menus do not pile up when the
    // button is pressed again.
    if (m_helpMenu)
        m_helpMenu->closeMenu();
    m_helpMenu = GetSettingsMenu();
    m_helpMenu->popMenuToView_offset_withJoinDirection_alignment(
        sender ? sender : m_btnHelp, QPointF(0, 4), QZMenu::JoinBelow, QZMenu::AlignTrailing);
}

void MainWindowTitleBar::actionForShowSettingsWindow(QObject *)
{
    QZSubWindow *settings = QZSettingsManager::defaultManager().GetSettingsWindow();
    if (!settings)
        return;
    // dimmed main window, the window centred over it, raised to the dialog level, run modally
    QZDialogPresenter::runModalDialog(settings, window());
}

void MainWindowTitleBar::actionForShowAccount(QObject *)
{
    QWidget *mainWindow = window();
    std::unique_ptr<QZMaskWindow> mask = QZMaskWindow::LoadFromNib();
    auto *customWindow = dynamic_cast<QZCustomWindow *>(mainWindow);
    // The mask is used only over a visible QZCustomWindow; otherwise it is released here and the
    // sign-in opens without dimming.
    if (mask && customWindow && mainWindow->isVisible()) {
        mask->setRadius(12);
        mask->setMaskColor(QColor(0, 0, 0, qRound(0.7 * 255)));
        mask->setFrame(mainWindow->geometry());
        mask->orderFront();
        customWindow->addChildWindow(mask.get());
    } else {
        mask.reset();
    }
    CommPassport::showSignInWindow(mainWindow);
    // addChildWindow received a raw pointer while the unique_ptr keeps ownership, so the mask has
    // to be taken off the window before it is destroyed at the end of this method.
    if (mask) {
        // the main window may have gone while the sign-in ran
        if (auto *stillThere = dynamic_cast<QZCustomWindow *>(window()))
            stillThere->removeChildWindow(mask.get());
        mask->orderOut();
    }
}

void MainWindowTitleBar::actionForShowMessage(QObject *)
{
    CommPassport::displayMessage();
}

void MainWindowTitleBar::actionForShowSettings(QObject *) { }

void MainWindowTitleBar::actionForClearCaches(QObject *)
{
    DefaultsStore &store = DefaultsStore::standard();
    // Every key the store lists is removed, whatever it holds, with synchronize() called after
    // each one. The widgets already on screen are not refreshed here; exec() then blocks until the
    // alert is closed.
    for (const QString &key : store.keys()) {
        store.removeValue(key);
        store.synchronize();
    }
    QMessageBox alert(window());
    alert.setText(QString::fromUtf8(kClearCachesMessage));
    alert.setInformativeText(QString());
    alert.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    alert.exec();
}

void MainWindowTitleBar::actionForTestAudioDeviceInstall(QObject *)
{
    // the sheet keeps its controller alive while it is up
    QZInstallAudioDeviceAlert::init()->ShowInstallAudioDeviceAlertSheetWithParentWindow(window());
}

void MainWindowTitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();
    // rounded upper corners; the lower edge runs past the bar and meets the content's square top
    QPainterPath body;
    // For a bar 480 wide and 40 high, the path goes up the left side to y 13.5, turns through a
    // quarter circle to (12, 1.5), runs to (468, 1.5), turns down to (480, 13.5) and ends at y 41.
    // A negative sweep is clockwise in Qt.
    body.moveTo(0, h + 1);
    body.lineTo(0, 1.5 + kCornerRadius);
    body.arcTo(QRectF(0, 1.5, 2 * kCornerRadius, 2 * kCornerRadius), 180, -90);
    body.lineTo(w - kCornerRadius, 1.5);
    body.arcTo(QRectF(w - 2 * kCornerRadius, 1.5, 2 * kCornerRadius, 2 * kCornerRadius), 90, -90);
    body.lineTo(w, h + 1);
    body.closeSubpath();
    painter.fillPath(body, kBarBody);
    // Without antialiasing the one-pixel line on row h - 1 stays sharp; it is painted after the
    // body so that it lies on top.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF(0, h - 1, w, 1), Qt::black);
}

void MainWindowTitleBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void MainWindowTitleBar::layoutControls()
{
    const int h = height();
    if (m_windowButtons)
        m_windowButtons->move(kWindowButtonsX, (h - m_windowButtons->height()) / 2);

    m_btnTools->adjustSize();
    // right() is the last column inside the rectangle: a container at 14 that is 30 wide gives 43,
    // so the button starts at 59. Before the window buttons exist, 60 is used.
    const int toolsX = m_windowButtons ? m_windowButtons->geometry().right() + 16 : 60;
    m_btnTools->move(toolsX, (h - m_btnTools->height()) / 2);

    if (const QPixmap logo = m_appLogoImageView->pixmap(); !logo.isNull()) {
        m_appLogoImageView->resize(logo.size());
        m_appLogoImageView->move((width() - logo.width()) / 2, (h - logo.height()) / 2);
    }

    // right to left: settings, help, account (hidden ones take no room)
    int right = width() - kRightMargin;
    // In a bar 480 wide the first right edge is 466. A settings button 60 wide starts at 406, the
    // next edge is 406 - 10 = 396, and a help button 40 wide starts at 356.
    for (QZHoverButton *button : { m_btnSettings, m_btnHelp, m_btnAccount }) {
        // On a bar that is not shown yet, its buttons are not visible but do not count as hidden
        // either, so testing isHidden() lets the layout run from the constructor place them.
        if (button->isHidden())
            continue;
        const int buttonWidth = button->sizeHint().width();
        button->setGeometry(
            right - buttonWidth, (h - kRightButtonHeight) / 2, buttonWidth, kRightButtonHeight);
        right -= buttonWidth + kRightButtonGap;
    }
}
