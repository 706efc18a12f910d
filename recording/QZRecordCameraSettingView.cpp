/*
 * Runs the camera settings dialog: a live preview, three choices, OK and Cancel. A choice is
 * written to the application settings the moment it is picked; awakeFromNib keeps the values found
 * at opening, Cancel writes these back, and OK only announces the change. loadForNib prepares the
 * view, and settingsViewDidShow must follow once it is in its window, as it hooks up the window's
 * close button and starts the preview. OK and Cancel both end in closeWindowWithCode.
 */
#include "recording/QZRecordCameraSettingView.h"

#include "capture/QZCameraPreviewLayer.h"
#include "capture/QZCameraRecorder.h"
#include "foundation/AppSettings.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZTitleOnlyMenuItem.h"
#include "libs/QZCustomUI/QZWinButton.h"
#include "platform/NotificationCenter.h"
#include "recording/QZRecordCameraManager.h"
#include "recording/QZRecordCameraPanelViews.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <cmath>

// Posted by OK only; Cancel restores the old values and stays silent.
const QString QZRecordCameraSettingView::kNotificationCameraSettingsDidChange
    = QStringLiteral("notification.cameraSettings.cameraSettingsDidChange");

namespace {

// The layout: a 16:9 preview above three rows of a label and its choice button, then Cancel
// and OK at the bottom right.
constexpr int kViewWidth = 440;
constexpr int kMargin = 20;
// The content is 440 - 2 x 20 = 400 wide, and 400 x 9 / 16 = 225. A change of the width or margin
// needs a new height here.
constexpr int kPreviewHeight = 225;
constexpr int kRowHeight = 26;
constexpr int kRowGap = 10;
constexpr int kLabelWidth = 150;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 28;

const QColor kLabelColor(170, 170, 170);
const QColor kChoiceBackground(74, 74, 74);
const QColor kOKBackground(65, 65, 65);
const QColor kCancelBackground(33, 33, 33);
const QColor kAccent(61, 208, 238);
const QColor kMenuTitleColor(221, 221, 221);

// A size of 320 by 160 becomes "320 x 160". The resolution handler splits the title at this same "
// x " to get the numbers back, so the format and the parsing must change together.
QString sizeTitle(const ScreenSize &size)
{
    // whole numbers, truncated as the menu writes them
    return QStringLiteral("%1 x %2").arg(qint64(size.width)).arg(qint64(size.height));
}

QLabel *newLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kLabelColor);
    label->setPalette(palette);
    return label;
}

void styleChoiceButton(QZHoverButton *button)
{
    button->setImage(QZImage::named(QStringLiteral("selectArrow-normal")));
    button->setHoverImage(QZImage::named(QStringLiteral("selectArrow-hover")));
    button->setDownImage(QZImage::named(QStringLiteral("selectArrow-down")));
    button->setTitleColor(Qt::white);
    button->setBorderEnable(true);
    button->setRadius(4);
    button->setBackgroundColor(kChoiceBackground);
}

// A menu item of the choice menus: the title, an optional identifier, and the view's handler,
// called only while the view lives.
void addChoiceItem(QZMenu &menu, QZRecordCameraSettingView *view, const QString &title,
    const QString &identifier, void (QZRecordCameraSettingView::*handler)(QZMenuItem *))
{
    auto item = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
    item->setTitle(title);
    // Location items carry their number as identifier. Resolution items pass none and are read
    // back from their title.
    if (!identifier.isEmpty())
        item->setItemIdentifier(identifier);
    item->setTitleColor(kMenuTitleColor);
    item->setTitleHoverColor(kAccent);
    item->setSelectionEnable(false);
    item->setTarget(view);
    // The action holds the view weakly, because the menu is shared and may outlive the view.
    item->setAction(
        [self = QPointer<QZRecordCameraSettingView>(view), handler](QZMenuItem *chosen) {
            if (self)
                (self.data()->*handler)(chosen);
        });
    menu.addItem(item);
}

void styleEndButton(QZHoverButton *button, const QColor &background)
{
    button->setTitleColor(Qt::white);
    button->setRadius(4);
    button->setBackgroundColor(background);
    button->setBackgroundHoverColor(kAccent);
    QColor down = kAccent;
    down.setAlphaF(0.8);
    button->setBackgroundDownColor(down);
}

} // namespace

QZRecordCameraSettingView *QZRecordCameraSettingView::loadForNib()
{
    // Without a widget application no view can be made, so callers must be ready for null.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    auto *view = new QZRecordCameraSettingView();
    // Runs before the caller gets the view, so the values kept for Cancel are taken before any
    // choice can change them.
    view->awakeFromNib();
    return view;
}

QZRecordCameraSettingView::QZRecordCameraSettingView()
    : mCameraPreviewLayer(new QZCameraPreviewView(this))
    , mLabelCameraSettings(newLabel(this))
    , mPopBtnCameraList(new QZHoverButton(this))
    , mLabelResolution(newLabel(this))
    , mPopBtnResolutionList(new QZHoverButton(this))
    , mLabelRelativeLocation(newLabel(this))
    , mPopBtnRelativeLocation(new QZHoverButton(this))
    , mBtnOK(new QZHoverButton(this))
    , mBtnCancel(new QZHoverButton(this))
    , m_texts(new QZLangBinding(this))
{
    const int contentWidth = kViewWidth - 2 * kMargin;
    mCameraPreviewLayer->setGeometry(kMargin, kMargin, contentWidth, kPreviewHeight);
    // The first row starts at 20 + 225 + 20 = 265, and each row takes 26 + 10 = 36, giving rows at
    // 265, 301 and 337.
    int y = kMargin + kPreviewHeight + kMargin;
    const struct
    {
        QLabel *label;
        QZHoverButton *button;
    } rows[] = {
        { mLabelCameraSettings, mPopBtnCameraList },
        { mLabelResolution, mPopBtnResolutionList },
        { mLabelRelativeLocation, mPopBtnRelativeLocation },
    };
    for (const auto &row : rows) {
        row.label->setGeometry(kMargin, y, kLabelWidth, kRowHeight);
        // The choice button fills the rest of the row: it starts at x = 170 and is 400 - 150 = 250
        // wide.
        row.button->setGeometry(kMargin + kLabelWidth, y, contentWidth - kLabelWidth, kRowHeight);
        y += kRowHeight + kRowGap;
    }
    // One more gap sets the end buttons apart: y goes from 373 to 383, and the view becomes 383 +
    // 28 + 20 = 431 high.
    y += kRowGap;
    mBtnOK->setGeometry(kViewWidth - kMargin - kButtonWidth, y, kButtonWidth, kButtonHeight);
    // Cancel spans 230 to 320 and OK starts at 330, so one row gap lies between them.
    mBtnCancel->setGeometry(
        kViewWidth - kMargin - 2 * kButtonWidth - kRowGap, y, kButtonWidth, kButtonHeight);
    resize(kViewWidth, y + kButtonHeight + kMargin);

    connect(mPopBtnCameraList, &QAbstractButton::clicked, this,
        [this] { actionForShowCameraListMenu(); });
    connect(mPopBtnResolutionList, &QAbstractButton::clicked, this,
        [this] { actionForShowResolutionListMenu(); });
    connect(mPopBtnRelativeLocation, &QAbstractButton::clicked, this,
        [this] { actionForShowRelativeLocationListMenu(); });
    connect(mBtnOK, &QAbstractButton::clicked, this, [this] { actionForOK(); });
    connect(mBtnCancel, &QAbstractButton::clicked, this, [this] { actionForCancel(); });
}

QZRecordCameraSettingView::~QZRecordCameraSettingView()
{
    // An open menu belongs to this dialog's button and must not stay on screen after the view is
    // gone.
    if (m_shownMenu)
        m_shownMenu->closeMenu();
}

void QZRecordCameraSettingView::awakeFromNib()
{
    // These three values are what Cancel restores. They are read once, before the preview start
    // can replace a stale camera id.
    _lastCameraId = AppSettings::GetLastSelectedCameraId();
    _lastRelativeLocation = AppSettings::GetLastSubCameraRelativeLocation();
    _lastResolution = AppSettings::GetLastSubCameraResolution();
    customUI();
}

void QZRecordCameraSettingView::customUI()
{
    m_texts->bind(QStringLiteral("cameraLabel"), QStringLiteral("WebCameraSettings"),
        [this](const QString &text) { mLabelCameraSettings->setText(text); });
    m_texts->bind(QStringLiteral("sizeLabel"), QStringLiteral("OutputResolution"),
        [this](const QString &text) { mLabelResolution->setText(text); });
    m_texts->bind(QStringLiteral("placeLabel"), QStringLiteral("RelativeRecArea"),
        [this](const QString &text) { mLabelRelativeLocation->setText(text); });
    m_texts->bind(QStringLiteral("ok"), QStringLiteral("OK"),
        [this](const QString &text) { mBtnOK->setTitle(text); });
    m_texts->bind(QStringLiteral("cancel"), QStringLiteral("Cancel"),
        [this](const QString &text) { mBtnCancel->setTitle(text); });

    for (QZHoverButton *button :
        { mPopBtnCameraList, mPopBtnResolutionList, mPopBtnRelativeLocation })
        styleChoiceButton(button);
    styleEndButton(mBtnOK, kOKBackground);
    styleEndButton(mBtnCancel, kCancelBackground);

    // A size is made of digits and needs no translation, so it is set directly; the location's
    // name goes through the text binding.
    mPopBtnResolutionList->setTitle(sizeTitle(AppSettings::GetLastSubCameraResolution()));
    setPlaceTitle(AppSettings::GetLastSubCameraRelativeLocation());
}

void QZRecordCameraSettingView::setPlaceTitle(qint64 location)
{
    m_texts->bind(QStringLiteral("place"), locationTextId(location),
        [this](const QString &text) { mPopBtnRelativeLocation->setTitle(text); });
}

void QZRecordCameraSettingView::settingsViewDidShow()
{
    // Lets a view that was closed before start its preview when it is shown again.
    m_closed = false;
    // the window's own close button ends the dialog as Cancel does: it puts the values back
    if (auto *subWindow = dynamic_cast<QZSubWindow *>(window())) {
        if (QZWinButton *close = subWindow->closeButton())
            close->setAction(this, [this] { actionForCancel(); });
    }
    // The preview starts only now, after the closed flag is cleared; the delayed start would give
    // up if it found the flag set.
    updateCameraDevice();
}

void QZRecordCameraSettingView::updateCameraDevice()
{
    const QString storedId = AppSettings::GetLastSelectedCameraId();
    std::optional<CameraCaptureDevice> device;
    // A camera found by id but without a name is passed over in favour of the default one, and is
    // used further down only if there is no default.
    const auto byId = QZRecordCameraManager::getTheDeviceWithDeviceId(storedId);
    if (byId && !byId->localizedName.isEmpty())
        device = byId;
    else
        device = QZRecordCameraManager::defaultCameraDevice();

    if (device) {
        // A camera's name is not a translated text, so the button's text binding is removed before
        // the name is set.
        m_texts->unbind(QStringLiteral("camera"));
        mPopBtnCameraList->setTitle(device->localizedName);
    } else {
        m_texts->bind(QStringLiteral("camera"), QStringLiteral("DeviceNotDetected"),
            [this](const QString &text) { mPopBtnCameraList->setTitle(text); });
        // The button then reads as if no camera was found, yet a nameless device found by the
        // stored id still gets a preview. Without even that, the method returns before storing,
        // and the stored id stays as it was.
        device = byId;
        if (!device)
            return;
    }

    // When the stored camera is gone, the default one's id takes its place here. Cancel still
    // brings back the id kept at opening.
    AppSettings::SetLastSelectedCameraId(device->uniqueID);

    QPointer<QZRecordCameraSettingView> self(this);
    // The device is copied into the timer's function because the local variable ends with this
    // method.
    QTimer::singleShot(kPreviewDelayMs, this, [self, device] {
        // a dialog that ended meanwhile starts no camera that nobody would stop
        if (!self || self->m_closed)
            return;
        QZRecordCameraManager::defaultManager().showCameraInPreview(
            *device, self->mCameraPreviewLayer);
    });
}

// The numbers are those QZRecordCameraPanelPlacement places by. Bottom right stands for 4 and also
// for every number outside 0 to 3, so the button always has a text.
QString QZRecordCameraSettingView::locationTextId(qint64 location)
{
    switch (location) {
    case 0:
        return QStringLiteral("Center");
    case 1:
        return QStringLiteral("LeftTop");
    case 2:
        return QStringLiteral("TopRight");
    case 3:
        return QStringLiteral("LeftBottom");
    default:
        return QStringLiteral("BottomRight");
    }
}

QString QZRecordCameraSettingView::getLocationLocalizedName(qint64 location)
{
    return CommLang::GetAppLang(locationTextId(location));
}

// The items come from the camera manager; a pick ends in menuItemActionForCameraDidChange as long
// as the view lives.
std::shared_ptr<QZMenu> QZRecordCameraSettingView::availableCamerasMenu()
{
    QPointer<QZRecordCameraSettingView> self(this);
    return QZRecordCameraManager::availableCamerasMenuWithTarget_action_itemSelectionEnable(
        this,
        [self](QZMenuItem *item) {
            if (self)
                self->menuItemActionForCameraDidChange(item);
        },
        false);
}

std::shared_ptr<QZMenu> QZRecordCameraSettingView::newChoiceMenu() const
{
    auto menu = QZMenu::NewMenu();
    menu->setRadius(4);
    menu->setBackgroundColor(QColor(41, 41, 41));
    menu->setXOffsetBetweenIconTitle(8);
    menu->setRowHeight(32);
    return menu;
}

std::shared_ptr<QZMenu> QZRecordCameraSettingView::availableResolutionsMenu()
{
    auto menu = newChoiceMenu();
    for (const ScreenSize &size : AppSettings::AvalibleSubCameraResolutions()) {
        // The title alone carries the size, so it must keep the form that sizeTitle writes.
        addChoiceItem(*menu, this, sizeTitle(size), QString(),
            &QZRecordCameraSettingView::menuItemActionForResolutionDidChange);
    }
    return menu;
}

std::shared_ptr<QZMenu> QZRecordCameraSettingView::availableRelativeLocationsMenu()
{
    auto menu = newChoiceMenu();
    for (const qint64 location : AppSettings::AvalibeleSubCameraRelativeLocations()) {
        // The location travels as text in the identifier, "3" for bottom left, because the title
        // is translated and can't be read back. The menu is built anew at each opening, so it uses
        // the language of that moment.
        addChoiceItem(*menu, this, getLocationLocalizedName(location), QString::number(location),
            &QZRecordCameraSettingView::menuItemActionForRelativateLocationDidChange);
    }
    return menu;
}

void QZRecordCameraSettingView::popMenu(const std::shared_ptr<QZMenu> &menu, QZHoverButton *button)
{
    // At most one choice menu of this dialog is open: the earlier one is closed before the new one
    // takes its place. Keeping the pointer lets the destructor and closeWindowWithCode close it
    // too.
    if (m_shownMenu)
        m_shownMenu->closeMenu();
    m_shownMenu = menu;
    menu->popMenuToView_offset_withJoinDirection(button, QPointF(0, 2), QZMenu::JoinBelow);
}

void QZRecordCameraSettingView::actionForShowCameraListMenu()
{
    auto menu = availableCamerasMenu();
    for (const auto &item : menu->items())
        item->setIsSelected(false);
    popMenu(menu, mPopBtnCameraList);
}

void QZRecordCameraSettingView::actionForShowResolutionListMenu()
{
    popMenu(availableResolutionsMenu(), mPopBtnResolutionList);
}

void QZRecordCameraSettingView::actionForShowRelativeLocationListMenu()
{
    popMenu(availableRelativeLocationsMenu(), mPopBtnRelativeLocation);
}

void QZRecordCameraSettingView::menuItemActionForCameraDidChange(QZMenuItem *item)
{
    if (!item)
        return;
    m_texts->unbind(QStringLiteral("camera"));
    mPopBtnCameraList->setTitle(item->title());
    const QString stored = AppSettings::GetLastSelectedCameraId();
    // Picking the camera that is already stored leaves the running preview alone. An empty stored
    // id always counts as a change.
    if (stored.isEmpty() || item->itemIdentifier() != stored) {
        // The id must be stored before the update, because updateCameraDevice takes no argument
        // and reads the camera back from the settings.
        AppSettings::SetLastSelectedCameraId(item->itemIdentifier());
        updateCameraDevice();
    }
}

void QZRecordCameraSettingView::menuItemActionForResolutionDidChange(QZMenuItem *item)
{
    if (!item)
        return;
    // "320 x 160" splits into "320" and "160". Without the separator there is one part, which is
    // both first and last: "640" would pass as width and height alike, so the count of parts is
    // tested as well.
    const QStringList parts = item->title().split(QStringLiteral(" x "));
    bool widthOk = false;
    bool heightOk = false;
    const qint64 width = parts.value(0).trimmed().toLongLong(&widthOk);
    const qint64 height = parts.value(parts.size() - 1).trimmed().toLongLong(&heightOk);
    // a title that is not "W x H" stores nothing rather than a size of zero
    if (parts.size() < 2 || !widthOk || !heightOk || width <= 0 || height <= 0)
        return;
    AppSettings::SetLastSubCameraResolution(ScreenSize { double(width), double(height) });
    mPopBtnResolutionList->setTitle(item->title());
}

void QZRecordCameraSettingView::menuItemActionForRelativateLocationDidChange(QZMenuItem *item)
{
    if (!item)
        return;
    // A failed conversion gives 0, which is also the number for the centre; only the flag tells
    // the two apart.
    bool ok = false;
    const qint64 location = item->itemIdentifier().toLongLong(&ok);
    if (!ok)
        return;
    AppSettings::SetLastSubCameraRelativeLocation(location);
    // Binds the new location's text under the same key as before, so the button shows the choice
    // at once.
    setPlaceTitle(location);
}

void QZRecordCameraSettingView::actionForOK()
{
    // The window is closed before the post, so observers act when the dialog is already hidden.
    // The notification's name is static and the post needs nothing from the view.
    closeWindowWithCode(1);
    // the choices are stored already
    NotificationCenter::defaultCenter().post(kNotificationCameraSettingsDidChange);
}

void QZRecordCameraSettingView::actionForCancel()
{
    // The old values go back before the window closes, so code that goes on after the dialog
    // already reads them. All three are written, whether changed or not.
    AppSettings::SetLastSelectedCameraId(_lastCameraId);
    AppSettings::SetLastSubCameraResolution(_lastResolution);
    AppSettings::SetLastSubCameraRelativeLocation(_lastRelativeLocation);
    closeWindowWithCode(0);
}

void QZRecordCameraSettingView::closeWindowWithCode(int code)
{
    // Set before anything else so that a preview start still waiting on its timer gives up.
    m_closed = true;
    if (m_shownMenu) {
        m_shownMenu->closeMenu();
        m_shownMenu.reset();
    }
    // A view that has no window around it gets itself back here.
    QWidget *own = window();
    // only this dialog's own run: another window's run is not ours to end
    const bool wasModal = own && QZModalSession::modalWindow() == own;
    // Whether the run was modal is determined before it is stopped, because the answer is needed
    // again for the window's own close below. The code is 1 for OK and 0 for Cancel.
    if (wasModal)
        QZModalSession::stopModalWithCode(code);
    // Only a surrounding window is hidden; a view that is its own window is left as it is.
    if (own && own != this)
        own->hide();
    if (auto *subWindow = dynamic_cast<QZSubWindow *>(own))
        subWindow->closeWithModel_returnCode(wasModal, code);
}
