/*
 * Builds the video service's share form and turns its fields into the record that an upload sends.
 * The constructor loads the categories for the interface language, lays out the rows and sets the
 * first privacy through the same method that the menu uses. Each press on a pop-up button makes a
 * fresh menu, whose choice comes back through PermissionDidChange or CategoryDidChange and is kept
 * in _openType or m_lastSelectCategory. Those two and the text fields are the form's state:
 * problemBeforeUpload checks it, and uploadRecord copies it together with the account and
 * application details.
 */
#include "share/QZVistaroShareView.h"

#include "foundation/AppSettings.h"
#include "libs/QZCommonUtils/CommAppInfo.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommPassport.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "libs/QZCommonUtils/CommVistaroUpload.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "libs/QZCommonUtils/VistaroUpload.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "libs/QZCustomUI/QZTextView.h"
#include "libs/QZCustomUI/QZTipsButton.h"
#include "libs/QZCustomUI/QZTitleOnlyMenuItem.h"
#include "share/QZFTPShareView.h"
#include "share/QZShareFooter.h"
#include "share/QZShareFormStyle.h"
#include "share/VistaroToolTipsView.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace {

// Shared by the field backdrops, the description and the footer, so that the grid's second column
// has one common width.
constexpr int kFieldLeastWidth = 340;
constexpr int kDescriptionHeight = 96;

// One choice of the privacy menu. The value travels as text in the menu item's identifier, is
// parsed back in PermissionDidChange and ends up as the record's permission; 1 is the value that
// asks for a password.
struct Privacy
{
    int value;
    const char *textId;
};
// The privacy menu's order.
constexpr Privacy kPrivacies[] = {
    { 1, "UploadProtected" },
    { 2, "Public" },
    { 3, "UploadUnPublic" },
    { 4, "Private" },
};

QString starred(const char *textId)
{
    return CommLang::GetAppLang(QLatin1String(textId)) + QStringLiteral(" *");
}

// Puts inside on a rounded panel and returns the panel. It takes a single widget, which it
// reparents, so the panel's parent ends up owning both.
QZColorView *backdrop(QWidget *parent, QWidget *inside)
{
    auto *back = new QZColorView(parent);
    back->setBackgroundColor(QZDarkStyle::grey(52));
    back->setRadius(4);
    back->setMinimumSize(kFieldLeastWidth, 28);
    inside->setParent(back);
    auto *inner = new QHBoxLayout(back);
    inner->setContentsMargins(6, 0, 6, 0);
    inner->addWidget(inside);
    return back;
}

// Created without a parent, so the caller has to hand it to a backdrop, directly or inside another
// widget. Its background is the same grey as the backdrop's, which makes the two look like one
// field.
QZTextField *whiteField()
{
    auto *field = new QZTextField;
    field->setTextColor(Qt::white);
    field->setBackgroundColor(QZDarkStyle::grey(52));
    QFont font = field->font();
    font.setPixelSize(14);
    field->setFont(font);
    return field;
}

} // namespace

QZVistaroShareView *QZVistaroShareView::LoadFromNib()
{
    // Widgets need a QApplication; without one the caller gets nullptr and has to check for it.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new QZVistaroShareView;
}

QZVistaroShareView::QZVistaroShareView()
    : mFileTitleText(whiteField())
    , mFileCategoryBtn(new QZHoverButton(this))
    , mDescribtionTextView(new QZTextView(this))
    , mOpenTypePopBtn(new QZHoverButton(this))
    , mOpentTypeTipBtn(new QZTipsButton(this))
    , mOpenTypeTipsView(new VistaroToolTipsView)
    , mSharePasswordBgColorView(nullptr)
    , mPasswordField(whiteField())
    , mSeeButton(new QZHoverButton2)
    , mUploadBtn(new QZHoverButton(this))
    , mCancelBtn(new QZHoverButton(this))
{
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    const auto addLabel = [&](int row, const char *textId) {
        grid->addWidget(
            QZShareFormStyle::label(this, starred(textId)), row, 0, Qt::AlignRight | Qt::AlignTop);
    };

    addLabel(0, "Title");
    grid->addWidget(backdrop(this, mFileTitleText), 0, 1);

    addLabel(1, "Category");
    m_categoryList = QZVistaroCategory::categorysWithlangName(QZCommonUtils::appInfo()->appLang());
    // The first category is preselected. With an empty list the pointer stays null, the button has
    // no title and categroyID gives 0.
    m_lastSelectCategory = m_categoryList.isEmpty() ? nullptr : m_categoryList.first();
    QZShareFormStyle::stylePopButton(
        mFileCategoryBtn, m_lastSelectCategory ? m_lastSelectCategory->categoryValue() : QString());
    connect(mFileCategoryBtn, &QAbstractButton::clicked, this,
        [this] { actionForShowCategoryMenu(mFileCategoryBtn); });
    auto *categoryRow = new QHBoxLayout;
    categoryRow->addWidget(mFileCategoryBtn);
    // The stretch takes the spare width, so the button keeps its own size at the left of the
    // column.
    categoryRow->addStretch(1);
    grid->addLayout(categoryRow, 1, 1);

    addLabel(2, "Desc");
    mDescribtionTextView->setTextColor(QZDarkStyle::grey(170));
    mDescribtionTextView->setBackgroundColor(QZDarkStyle::grey(52));
    mDescribtionTextView->setMinimumSize(kFieldLeastWidth, kDescriptionHeight);
    grid->addWidget(mDescribtionTextView, 2, 1);
    // Shows the text that metaDescription adds to every description, so the person sees it before
    // uploading. Word wrap needs the width limit below, or a long text would widen the form.
    QLabel *footer = QZShareFormStyle::label(this, shareFooterText());
    footer->setWordWrap(true);
    footer->setMaximumWidth(kFieldLeastWidth);
    grid->addWidget(footer, 3, 1);

    addLabel(4, "UploadPrivacy");
    // Only a first title: the call of PermissionDidChange near the end of the constructor replaces
    // it with the initial privacy.
    QZShareFormStyle::stylePopButton(
        mOpenTypePopBtn, CommLang::GetAppLang(QStringLiteral("Public")));
    connect(mOpenTypePopBtn, &QAbstractButton::clicked, this,
        [this] { actionForShowPermissionMenu(mOpenTypePopBtn); });
    mOpentTypeTipBtn->setTipsBackgroundColor(QZDarkStyle::grey(65));
    mOpentTypeTipBtn->setTitle(QStringLiteral("?"));
    mOpentTypeTipBtn->setTitleColor(QZDarkStyle::grey(170));
    mOpentTypeTipBtn->setLeastSize(QSize(22, 22));
    mOpentTypeTipBtn->showContentView_relativeToSize_parentWindow_preferredEdge(
        mOpenTypeTipsView, mOpenTypeTipsView->size(), nullptr, 2);
    auto *privacyRow = new QHBoxLayout;
    privacyRow->addWidget(mOpenTypePopBtn);
    privacyRow->addWidget(mOpentTypeTipBtn);
    privacyRow->addStretch(1);
    grid->addLayout(privacyRow, 4, 1);

    // the password row: the entry and the eye that shows or hides what was typed
    auto *passwordInside = new QWidget;
    auto *passwordRow = new QHBoxLayout(passwordInside);
    passwordRow->setContentsMargins(0, 0, 0, 0);
    passwordRow->addWidget(mPasswordField, 1);
    mSeeButton->setParent(passwordInside);
    passwordRow->addWidget(mSeeButton);
    // The masked entry and the "viewCodeNo" images belong together;
    // actinForShowOrHiddenSharePassword switches both.
    mPasswordField->setEchoMode(QLineEdit::Password);
    mPasswordField->setPlaceholderText(CommLang::GetAppLang(QStringLiteral("Password")));
    mSeeButton->setImage(QZImage::named(QStringLiteral("viewCodeNo")));
    mSeeButton->setHoverImage(QZImage::named(QStringLiteral("viewCodeNoHover")));
    mSeeButton->setLeastSize(QSize(20, 20));
    connect(mSeeButton, &QAbstractButton::clicked, this,
        [this] { actinForShowOrHiddenSharePassword(); });
    mSharePasswordBgColorView = backdrop(this, passwordInside);
    grid->addWidget(mSharePasswordBgColorView, 5, 1);

    layOutGridForm(grid, mUploadBtn, mCancelBtn);

    // the initial privacy: private, without the password row
    auto initial = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
    initial->setTitle(CommLang::GetAppLang(QStringLiteral("Private")));
    initial->setItemIdentifier(QStringLiteral("4"));
    // Setting the start value this way keeps the button title, _openType and the password row in
    // step. The item belongs to no menu and is gone when the constructor ends, which is fine
    // because only its title and identifier are read. The password row must already exist here, as
    // its visibility is set.
    PermissionDidChange(initial.get());
    // room for the password row, which shows later
    resize(sizeHint() + QSize(0, mSharePasswordBgColorView->sizeHint().height() + 10));
}

void QZVistaroShareView::setUploadFilePath(const QString &path)
{
    QZShareView::setUploadFilePath(path);
    // Suggests the file name without its last suffix as the title, so "clip.final.mp4" gives
    // "clip.final". This replaces whatever the title field held, including typed text.
    mFileTitleText->setText(QFileInfo(path).completeBaseName());
}

QString QZVistaroShareView::metaTitle() const
{
    return mFileTitleText->text();
}

QString QZVistaroShareView::metaDescription() const
{
    // The footer is added even to an empty description. The separator ends the person's last line
    // and leaves one line with a single space before the footer.
    return mDescribtionTextView->string() + QStringLiteral(" \n \n") + shareFooterText();
}

int QZVistaroShareView::categroyID() const
{
    // The identifier is text from the XML, so it is parsed on each call. No selection gives 0, and
    // a negative number is raised to 0.
    return m_lastSelectCategory
        ? std::max(0, QZFTPShareView::leadingInteger(m_lastSelectCategory->categoryId()))
        : 0;
}

QString QZVistaroShareView::password() const
{
    // Text typed before a change to another privacy stays in the hidden field, so it is withheld
    // here and not sent along; it is there again when the person switches back.
    return _openType == 1 ? mPasswordField->text() : QString();
}

QWidget *QZVistaroShareView::sharePasswordRow() const
{
    return mSharePasswordBgColorView;
}

std::shared_ptr<QZMenu> QZVistaroShareView::newMenu() const
{
    auto menu = QZMenu::NewMenu();
    menu->setRadius(4);
    menu->setBackgroundColor(QZDarkStyle::grey(41));
    menu->setXOffsetBetweenIconTitle(8);
    return menu;
}

// Builds the menu from kPrivacies. The actions hold a plain pointer to this form, so they must not
// run after it is gone.
std::shared_ptr<QZMenu> QZVistaroShareView::GetPermissionMenu()
{
    auto menu = newMenu();
    for (const Privacy &privacy : kPrivacies) {
        auto item = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
        item->setTitle(CommLang::GetAppLang(QLatin1String(privacy.textId)));
        item->setItemIdentifier(QString::number(privacy.value));
        item->setTitleColor(QZDarkStyle::grey(221));
        item->setTitleHoverColor(QZDarkStyle::accent());
        item->setSelectionEnable(false);
        item->setTarget(this);
        item->setAction([this](QZMenuItem *chosen) { PermissionDidChange(chosen); });
        menu->addItem(item);
    }
    return menu;
}

// Adds one item for each category in the order of m_categoryList and nothing else.
// CategoryDidChange relies on that, since it uses an item's position in the menu as the index into
// the list; a separator or heading would shift the choice.
std::shared_ptr<QZMenu> QZVistaroShareView::GetCategoryListMenu()
{
    auto menu = newMenu();
    for (const auto &category : m_categoryList) {
        auto item = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
        item->setTitle(category->categoryValue());
        item->setItemIdentifier(category->categoryId());
        item->setTitleColor(QZDarkStyle::grey(221));
        item->setTitleHoverColor(QZDarkStyle::accent());
        item->setSelectionEnable(false);
        item->setTarget(this);
        item->setAction([this](QZMenuItem *chosen) { CategoryDidChange(chosen); });
        menu->addItem(item);
    }
    return menu;
}

void QZVistaroShareView::PermissionDidChange(QZMenuItem *item)
{
    if (!item)
        return;
    mOpenTypePopBtn->setTitle(item->title());
    // The identifier holds the number written by GetPermissionMenu or the constructor: "1" gives 1
    // and shows the password row, "4" gives 4 and hides it.
    _openType = QZFTPShareView::leadingInteger(item->itemIdentifier());
    mSharePasswordBgColorView->setVisible(_openType == 1);
}

// Finds the chosen item by its address and takes the category at the same position, so the third
// item selects index 2. Going by position and not by identifier keeps the choice right when two
// categories share an id. An item without a menu, or one beyond the end of the list, changes
// nothing.
void QZVistaroShareView::CategoryDidChange(QZMenuItem *item)
{
    QZMenu *menu = item ? item->superMenu() : nullptr;
    if (!menu)
        return;
    const auto items = menu->items();
    for (qsizetype index = 0; index < items.size(); ++index) {
        if (items.at(index).get() == item && index < m_categoryList.size()) {
            m_lastSelectCategory = m_categoryList.at(index);
            mFileCategoryBtn->setTitle(item->title());
            return;
        }
    }
}

void QZVistaroShareView::actionForShowPermissionMenu(QWidget *sender)
{
    // Kept in a member so that the menu outlives this call; the next menu opened, of either kind,
    // takes its place.
    m_menu = GetPermissionMenu();
    m_menu->popMenuToView_offset_withJoinDirection(sender, QPointF(0, 4), QZMenu::JoinBelow);
}

void QZVistaroShareView::actionForShowCategoryMenu(QWidget *)
{
    m_menu = GetCategoryListMenu();
    m_menu->popMenuToView_offset_withJoinDirection(
        mFileCategoryBtn, QPointF(0, 4), QZMenu::JoinBelow);
}

void QZVistaroShareView::actinForShowOrHiddenSharePassword()
{
    // Flipped first, because the echo mode and both image names below follow from the new value.
    m_passwordShown = !m_passwordShown;
    mPasswordField->setEchoMode(m_passwordShown ? QLineEdit::Normal : QLineEdit::Password);
    const QString image
        = m_passwordShown ? QStringLiteral("viewCode") : QStringLiteral("viewCodeNo");
    mSeeButton->setImage(QZImage::named(image));
    // Hover images are named after the normal ones: "viewCode" goes with "viewCodeHover", and
    // "viewCodeNo" with "viewCodeNoHover".
    mSeeButton->setHoverImage(QZImage::named(image + QStringLiteral("Hover")));
    // Puts the cursor after the last character, so typing goes on at the end.
    mPasswordField->setCursorPosition(int(mPasswordField->text().size()));
}

// Makes a new record on each call from what the form holds at that moment, so later edits do not
// reach a record already handed out. Numbers go in as decimal text. It checks nothing itself;
// problemBeforeUpload is where missing fields are caught.
std::shared_ptr<VistaroUpload> QZVistaroShareView::uploadRecord() const
{
    auto record = std::make_shared<VistaroUpload>();
    const auto info = QZCommonUtils::appInfo();
    record->setVideoPath(uploadFilePath());
    record->setVideoFileName(QFileInfo(uploadFilePath()).fileName());
    record->setVideoTitle(metaTitle());
    record->setDesc(metaDescription());
    record->setCategory(QString::number(categroyID()));
    record->setPermission(QString::number(openType()));
    record->setPassword(password());
    record->setPlatform(QStringLiteral("mac"));
    record->setAppName(info->appLocalizedName());
    record->setAppVersion(AppSettings::AppVersion());
    record->setAppLang(info->get_lang_code());
    record->setUserEmail(CommPassport::email());
    record->setUserId(CommPassport::uid());
    record->setUserNickname(CommPassport::userNickName());
    // The same account token fills this field and the next.
    record->setUserCtoken(CommPassport::userToken());
    record->setUserSylogin(CommPassport::userToken());
    const QFileInfo file(uploadFilePath());
    // The size is in bytes, and "0" stands for a file that does not exist.
    record->setVideoSize(QString::number(file.exists() ? file.size() : 0));
    return record;
}

// Returns the first problem found, so the person sees one message at a time, beginning with the
// one that no entry in the form can cure.
QString QZVistaroShareView::problemBeforeUpload() const
{
    if (CommVistaroUpload::serviceAddress().isEmpty())
        return CommLang::GetAppLang(QStringLiteral("ShareServiceNotSetUp"));
    // Trimmed only for the check: a title of spaces counts as missing, while a title that passes
    // goes into the record as typed.
    if (metaTitle().trimmed().isEmpty())
        return CommLang::GetAppLang(QStringLiteral("ShareTitleMissing"));
    // The privacy has to be tested too, because password() is empty for every other value and
    // would block those uploads.
    if (openType() == 1 && password().isEmpty())
        return CommLang::GetAppLang(QStringLiteral("SharePasswordMissing"));
    return QString();
}
