/*
 * Builds the YouTube form in code and reads the upload's title, description, tags and privacy
 * straight from its widgets, with no separate model behind them. The constructor stacks the fields
 * in one column and wires the buttons to the upload and cancel actions of the base class. Privacy
 * is held as the title of the pop-up button: the menu writes it and isPublic reads it back.
 * problemBeforeUpload is the form's own check and looks at the title alone.
 */
#include "share/QZYoutubeShareView.h"

#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "libs/QZCustomUI/QZTextView.h"
#include "libs/QZCustomUI/QZTitleOnlyMenuItem.h"
#include "share/QZShareFooter.h"
#include "share/QZShareFormStyle.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr QMargins kMargins(24, 18, 24, 18);
constexpr int kFieldLeastWidth = 380;
constexpr int kDescriptionHeight = 96;

// The backdrop draws the rounded box and the field sits inside it. Qt ownership runs from parent
// to backdrop to field, so deleting the form frees both.
QZTextField *fieldOnBackdrop(QWidget *parent, QLayout *into)
{
    auto *back = new QZColorView(parent);
    back->setBackgroundColor(QZDarkStyle::grey(52));
    back->setRadius(4);
    back->setMinimumSize(kFieldLeastWidth, 28);
    auto *field = new QZTextField(back);
    field->setTextColor(Qt::white);
    field->setBackgroundColor(QZDarkStyle::grey(52));
    auto *inner = new QHBoxLayout(back);
    inner->setContentsMargins(6, 0, 6, 0);
    inner->addWidget(field);
    into->addWidget(back);
    return field;
}

} // namespace

QZYoutubeShareView *QZYoutubeShareView::LoadFromNib()
{
    // Widgets need a QApplication; with a plain QCoreApplication, or no application at all, the
    // cast gives null and no form is made.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    // The form has no parent yet, so the receiver must give it one or delete it.
    return new QZYoutubeShareView;
}

QString QZYoutubeShareView::TextDescriptionPlaceholderString()
{
    return CommLang::GetAppLang(QStringLiteral("Description"));
}

QString QZYoutubeShareView::InputKeypPlaceholderString()
{
    return CommLang::GetAppLang(QStringLiteral("VideoTagExample"));
}

QZYoutubeShareView::QZYoutubeShareView()
    : mTextTitle(nullptr)
    , mTextDescription(new QZTextView(this))
    , mTextKey(nullptr)
    , mLabelDescriptionExtension(QZShareFormStyle::label(this, shareFooterText()))
    , mBtnPopType(new QZHoverButton(this))
    , mBtnUpload(new QZHoverButton(this))
    , mBtnCancel(new QZHoverButton(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kMargins);
    column->setSpacing(10);
    // Both single-line fields start as null in the initializer list because they need this column,
    // which exists only from here on.
    mTextTitle = fieldOnBackdrop(this, column);

    mTextDescription->setTextColor(QZDarkStyle::grey(170));
    mTextDescription->setBackgroundColor(QZDarkStyle::grey(52));
    mTextDescription->setPlaceholderText(TextDescriptionPlaceholderString());
    mTextDescription->setMinimumSize(kFieldLeastWidth, kDescriptionHeight);
    column->addWidget(mTextDescription);
    mLabelDescriptionExtension->setWordWrap(true);
    column->addWidget(mLabelDescriptionExtension);

    mTextKey = fieldOnBackdrop(this, column);
    mTextKey->setPlaceholderText(InputKeypPlaceholderString());

    // The first title is also the first privacy value, so an untouched form counts as public.
    QZShareFormStyle::stylePopButton(mBtnPopType, CommLang::GetAppLang(QStringLiteral("Public")));
    connect(mBtnPopType, &QAbstractButton::clicked, this,
        [this] { actionForShowPermissionMenu(mBtnPopType); });
    auto *privacyRow = new QHBoxLayout;
    privacyRow->addWidget(mBtnPopType);
    privacyRow->addStretch(1);
    column->addLayout(privacyRow);
    column->addWidget(messageLabel());

    QZShareFormStyle::styleUploadButton(mBtnUpload, CommLang::GetAppLang(QStringLiteral("Upload")));
    QZShareFormStyle::styleCancelButton(mBtnCancel, CommLang::GetAppLang(QStringLiteral("Cancel")));
    connect(mBtnUpload, &QAbstractButton::clicked, this, [this] { actionForUpload(); });
    connect(mBtnCancel, &QAbstractButton::clicked, this, [this] { actionForCancel(); });
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    buttons->addWidget(mBtnCancel);
    buttons->addWidget(mBtnUpload);
    column->addStretch(1);
    column->addLayout(buttons);
    // Caps both labels at the width of the fields, so a long text cannot widen the form. With 24
    // pixels of margin on each side the form is at least 428 wide.
    messageLabel()->setMaximumWidth(kFieldLeastWidth);
    mLabelDescriptionExtension->setMaximumWidth(kFieldLeastWidth);
    // Comes last because the size hint depends on everything added above.
    resize(sizeHint());
}

// Replaces whatever title is there; an empty path leaves an empty title, which problemBeforeUpload
// then refuses.
void QZYoutubeShareView::setUploadFilePath(const QString &path)
{
    QZShareView::setUploadFilePath(path);
    mTextTitle->setText(QFileInfo(path).fileName());
}

QString QZYoutubeShareView::metaTitle() const
{
    return mTextTitle->text();
}

QString QZYoutubeShareView::metaDescription() const
{
    return mTextDescription->string();
}

QString QZYoutubeShareView::metaTag() const
{
    return mTextKey->text();
}

bool QZYoutubeShareView::isPublic() const
{
    // Any title other than the text for "Private" counts as public. The comparison uses translated
    // texts, so the title must have been set in the language that is loaded now.
    return mBtnPopType->title() != CommLang::GetAppLang(QStringLiteral("Private"));
}

std::shared_ptr<QZMenu> QZYoutubeShareView::GetYoutubePermissionMenu()
{
    auto menu = QZMenu::NewMenu();
    menu->setRadius(4);
    menu->setBackgroundColor(QZDarkStyle::grey(41));
    menu->setXOffsetBetweenIconTitle(8);
    for (const char *textId : { "Public", "Private" }) {
        auto item = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
        item->setTitle(CommLang::GetAppLang(QLatin1String(textId)));
        item->setTitleColor(QZDarkStyle::grey(221));
        item->setTitleHoverColor(QZDarkStyle::accent());
        item->setSelectionEnable(false);
        item->setTarget(this);
        // The action holds a bare pointer to the form, so the menu must not be used after the form
        // is gone.
        item->setAction([this](QZMenuItem *chosen) { YoutubePermissionDidChange(chosen); });
        menu->addItem(item);
    }
    return menu;
}

void QZYoutubeShareView::YoutubePermissionDidChange(QZMenuItem *item)
{
    if (item)
        mBtnPopType->setTitle(item->title());
}

void QZYoutubeShareView::actionForShowPermissionMenu(QWidget *sender)
{
    // The menu is built anew for each click, and the member keeps it alive after this method
    // returns.
    m_menu = GetYoutubePermissionMenu();
    m_menu->popMenuToView_offset_withJoinDirection(sender, QPointF(0, 4), QZMenu::JoinBelow);
}

QString QZYoutubeShareView::problemBeforeUpload() const
{
    // A title of spaces alone is refused too, though metaTitle itself returns the text untrimmed.
    // An empty result means there is no objection.
    if (metaTitle().trimmed().isEmpty())
        return CommLang::GetAppLang(QStringLiteral("ShareTitleMissing"));
    return QString();
}
