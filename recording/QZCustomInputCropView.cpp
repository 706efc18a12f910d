/*
 * Builds the custom-size dialog's content and keeps its two sizes in proportion while they are
 * linked. initWithFrameSize fills the button titles and the ratio; a click on a size button starts
 * editing in the field attached to it. Field changes come back as a notification, from which the
 * other side is computed and written to its button's title. The titles, not the fields, are what
 * OK sends out. Both OK and Cancel drop the size buttons before they stop the modal run, so the
 * methods that use those buttons check them for null.
 */
#include "recording/QZCustomInputCropView.h"

#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "platform/NotificationCenter.h"
#include "recording/QZRecordSizeInputTextField.h"

#include <QLabel>
#include <QLocale>

#include <cmath>
#include <optional>

namespace {

const QColor kAccent = QZDarkStyle::accent();
using QZDarkStyle::accentPressed;

// The tag on a field tells inputSizeValueDidChange which side was edited, so each button must be
// made with the tag of its own side.
constexpr int kFieldTagWidth = 0;
constexpr int kFieldTagHeight = 1;

// A size as the buttons show it: the whole number toward zero; sizes beyond the range of
// whole numbers (or none at all) show 0.
QString wholeNumberText(double value)
{
    // The limit lies just under the largest qint64 (about 9.22e18), because converting a double
    // beyond that range is undefined. Within it 1279.9 becomes "1279".
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        return QStringLiteral("0");
    return QString::number(qint64(std::trunc(value)));
}

// The title read as a decimal number in the C locale; nullopt for a text that is no number.
std::optional<double> numberOf(const QString &text)
{
    // The C locale keeps the decimal point a "." whatever the user's language. The finite check is
    // needed as well, since "inf" and "nan" parse successfully.
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Makes a button that shows a size as its title and carries a hidden field for editing it. The
// field is the context of the click connection, so the connection ends with the field.
QZHoverButton *makeSizeButton(QWidget *parent, const QRect &frame, qint64 tag)
{
    auto *button = new QZHoverButton(parent);
    button->setGeometry(frame);
    button->setTitleColor(Qt::white);
    button->setBorderEnable(true);
    button->setRadius(4);
    button->setBorderLineWith(2);
    button->setBorderColor(QColor(102, 102, 102));
    button->setBorderHoverColor(kAccent);
    button->setBorderDownColor(kAccent);
    auto *field = new QZRecordSizeInputTextField;
    field->setTag(tag);
    button->setTextFiled(field);
    field->hide(); // shown only while editing; the button shows the title
    QObject::connect(button, &QAbstractButton::clicked, field,
        [field = QPointer<QZRecordSizeInputTextField>(field)] {
            if (field)
                field->beginEditing();
        });
    return button;
}

} // namespace

QZCustomInputCropView *QZCustomInputCropView::loadFromNib()
{
    return new QZCustomInputCropView;
}

QZCustomInputCropView::QZCustomInputCropView(QWidget *parent)
    : QWidget(parent)
    , m_texts(new QZLangBinding(this))
{
    resize(kWidth, kHeight);

    // heading
    mLabelCustomSize = new QLabel(this);
    mLabelCustomSize->setGeometry(24, 16, kWidth - 48, 24);
    mLabelCustomSize->setStyleSheet(QStringLiteral("color: rgb(221, 221, 221);"));
    m_texts->bind(QStringLiteral("heading"), QStringLiteral("CustomSize"),
        [label = mLabelCustomSize](const QString &text) { label->setText(text); });

    // the two sizes with the link between them
    mBtnCropSizeWidth = makeSizeButton(this, QRect(30, 58, 100, 32), kFieldTagWidth);
    mBtnCropSizeHeight = makeSizeButton(this, QRect(190, 58, 100, 32), kFieldTagHeight);
    mBtnCropSizeLink = new QZHoverButton2(this);
    mBtnCropSizeLink->setGeometry(144, 58, 32, 32);
    connect(mBtnCropSizeLink, &QAbstractButton::clicked, this, [this] { actionForSizeLinkEnable(); });
    updateLinkButtonLook();

    mBtnOK = new QZHoverButton(this);
    mBtnOK->setGeometry(kWidth - 200, kHeight - 46, 84, 30);
    mBtnOK->setTitleColor(Qt::white);
    mBtnOK->setRadius(4);
    mBtnOK->setBackgroundColor(QColor(65, 65, 65));
    mBtnOK->setBackgroundHoverColor(kAccent);
    mBtnOK->setBackgroundDownColor(accentPressed());
    m_texts->bind(QStringLiteral("ok"), QStringLiteral("OK"),
        [button = mBtnOK](const QString &text) { button->setTitle(text); });
    connect(mBtnOK, &QAbstractButton::clicked, this, [this] { actionForOK(); });

    mBtnCancel = new QZHoverButton(this);
    mBtnCancel->setGeometry(kWidth - 104, kHeight - 46, 84, 30);
    mBtnCancel->setTitleColor(Qt::white);
    mBtnCancel->setBorderEnable(true);
    mBtnCancel->setRadius(4);
    mBtnCancel->setBorderColor(QColor(66, 66, 66));
    mBtnCancel->setBorderHoverColor(kAccent);
    mBtnCancel->setBorderDownColor(QColor(52, 144, 230));
    mBtnCancel->setBackgroundHoverColor(kAccent);
    mBtnCancel->setBackgroundDownColor(accentPressed());
    m_texts->bind(QStringLiteral("cancel"), QStringLiteral("Cancel"),
        [button = mBtnCancel](const QString &text) { button->setTitle(text); });
    connect(mBtnCancel, &QAbstractButton::clicked, this, [this] { actionForCancel(); });

    // The callback captures this, so the destructor has to remove the observer before the view is
    // gone.
    NotificationCenter::defaultCenter().addObserver(this, kNotificationInputSizeValueDidChange,
        [this](const Notification &notification) { inputSizeValueDidChange(notification); });
}

QZCustomInputCropView::~QZCustomInputCropView()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void QZCustomInputCropView::initWithFrameSize(const QSizeF &size)
{
    if (mBtnCropSizeWidth)
        mBtnCropSizeWidth->setTitle(wholeNumberText(size.width()));
    if (mBtnCropSizeHeight)
        mBtnCropSizeHeight->setTitle(wholeNumberText(size.height()));
    // a side of 0 has no ratio: the link stays without effect until both sides are set
    const double ratio = size.width() / size.height();
    // 1920 x 1080 gives about 1.778. A height of 0 gives infinity or NaN and a width of 0 gives 0;
    // all of these are stored as 0, which means "no ratio" everywhere in this class.
    mSizeScale = std::isfinite(ratio) && ratio > 0 ? ratio : 0;
    // A link left on without a ratio would look active while inputSizeValueDidChange ignored each
    // edit.
    if (mSizeScale == 0 && bSizeLinkEnable) {
        bSizeLinkEnable = false;
        updateLinkButtonLook();
    }
}

// Looks the field up through its button each time instead of keeping a pointer, so it gives null
// as soon as clear has dropped the button.
QZRecordSizeInputTextField *QZCustomInputCropView::widthField() const
{
    return mBtnCropSizeWidth
        ? dynamic_cast<QZRecordSizeInputTextField *>(mBtnCropSizeWidth->textFiled())
        : nullptr;
}

QZRecordSizeInputTextField *QZCustomInputCropView::heightField() const
{
    return mBtnCropSizeHeight
        ? dynamic_cast<QZRecordSizeInputTextField *>(mBtnCropSizeHeight->textFiled())
        : nullptr;
}

// Switching off always succeeds; switching on is refused silently unless both titles read as
// numbers above 0.
void QZCustomInputCropView::actionForSizeLinkEnable()
{
    if (!bSizeLinkEnable) {
        // the link needs two sides above 0; without a ratio from the filled size it takes the
        // one the two sizes show now
        const auto width = mBtnCropSizeWidth ? numberOf(mBtnCropSizeWidth->title()) : std::nullopt;
        const auto height
            = mBtnCropSizeHeight ? numberOf(mBtnCropSizeHeight->title()) : std::nullopt;
        if (!width || !height || *width <= 0 || *height <= 0)
            return;
        // A ratio that already exists is kept even if the titles have changed since. Only after a
        // fill without a ratio is it taken from the titles: 800 and 600 give about 1.333.
        if (mSizeScale <= 0)
            mSizeScale = *width / *height;
    }
    bSizeLinkEnable = !bSizeLinkEnable;
    updateLinkButtonLook();
}

void QZCustomInputCropView::updateLinkButtonLook()
{
    if (!mBtnCropSizeLink)
        return;
    // The three images share a base name, so each state needs a plain, a "Hover" and a "Down"
    // image, for example "link", "linkHover" and "linkDown".
    const QString base = bSizeLinkEnable ? QStringLiteral("link") : QStringLiteral("unlink");
    mBtnCropSizeLink->setImage(QZImage::named(base));
    mBtnCropSizeLink->setHoverImage(QZImage::named(base + QStringLiteral("Hover")));
    mBtnCropSizeLink->setAlternateImage(QZImage::named(base + QStringLiteral("Down")));
}

void QZCustomInputCropView::inputSizeValueDidChange(const Notification &notification)
{
    auto *field = dynamic_cast<QZRecordSizeInputTextField *>(notification.object.value<QObject *>());
    // The notification may come from a size field elsewhere, so only this view's own two fields
    // count. After clear both lookups give null and late notifications end here.
    if (!field || (field != widthField() && field != heightField()))
        return;
    const auto value = numberOf(field->text());
    if (bSizeLinkEnable && value && *value == 0) {
        // a side of 0 switches the link off
        bSizeLinkEnable = false;
        updateLinkButtonLook();
        return;
    }
    // Text that isn't a number, such as a field emptied during typing, leaves the other side and
    // the link as they are.
    if (!bSizeLinkEnable || !value || mSizeScale <= 0)
        return;

    const bool widthEdited = field->tag() == kFieldTagWidth;
    // The ratio is width / height, so a height is found by dividing and a width by multiplying. At
    // 16:9 a width of 1001 gives about 563.06.
    const double result = widthEdited ? *value / mSizeScale : *value * mSizeScale;
    if (!std::isfinite(result) || std::fabs(result) >= 9.2e18)
        return;
    // Truncated first, then an odd result is raised by one so that the computed side is even:
    // 563.06 becomes 563 and then 564, while 562.5 becomes 562. The edited side itself is not
    // rounded.
    qint64 whole = qint64(std::trunc(result));
    if (whole % 2 != 0)
        whole += 1;
    QZHoverButton *other = widthEdited ? mBtnCropSizeHeight : mBtnCropSizeWidth;
    if (other)
        other->setTitle(QString::number(whole));
    // A tiny entry can truncate to 0, as a width of 1 at 16:9 does (0.5625). The 0 is shown, and
    // the link goes off just as for a typed 0.
    if (whole == 0) {
        bSizeLinkEnable = false;
        updateLinkButtonLook();
    }
}

void QZCustomInputCropView::actionForOK()
{
    // The titles are copied before clear, which nulls the buttons. A title that was never set
    // leaves its key out, so receivers can't count on both keys; the text is passed on unparsed.
    QVariantMap info;
    if (mBtnCropSizeWidth && !mBtnCropSizeWidth->title().isNull())
        info.insert(kCustomInputSizeInfoWidthKey, mBtnCropSizeWidth->title());
    if (mBtnCropSizeHeight && !mBtnCropSizeHeight->title().isNull())
        info.insert(kCustomInputSizeInfoHeightKey, mBtnCropSizeHeight->title());
    clear();
    QZModalSession::stopModalWithCode(1);
    // Posted last, when the modal run has already been told to stop. It uses only the local map,
    // not the view's buttons.
    NotificationCenter::defaultCenter().post(
        kNotificationCustomInputSizeValueDidChange, QVariant(), info);
}

void QZCustomInputCropView::actionForCancel()
{
    clear();
    QZModalSession::stopModalWithCode(0);
}

void QZCustomInputCropView::clear()
{
    // The fields are reachable only through their buttons, so this must come before the loop that
    // drops the buttons.
    if (auto *field = widthField())
        field->refusesFirstResponder();
    if (auto *field = heightField())
        field->refusesFirstResponder();
    // Iterates over the addresses of the members so that the members themselves become null; a
    // second call then does nothing. deleteLater puts the destruction off until control is back in
    // the event loop, as this can run inside a click handler.
    for (QZHoverButton **button : { &mBtnCropSizeHeight, &mBtnCropSizeWidth }) {
        if (*button) {
            (*button)->hide();
            (*button)->deleteLater();
            *button = nullptr;
        }
    }
}
