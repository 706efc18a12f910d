#include "foundation/QZAlertView.h"

#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZModalSession.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The least size of an alert; a longer message or a wider button title makes it larger.
constexpr QSize kAlertSize(470, 150);
constexpr QSize kIconSize(40, 40);
// The notice area: the icon 30 points in, centred between 27 points above and below it; a
// message of the widest line ends 22 points from the edge.
constexpr QMargins kNoticeMargins(30, 27, 22, 27);
constexpr int kIconMessageGap = 8;
constexpr QSize kButtonSize(90, 30);
constexpr int kButtonMargin = 20;
constexpr int kButtonBottomMargin = 16;
constexpr int kButtonGap = 12;
constexpr int kCheckBoxX = 30;

bool breaksLine(QChar c)
{
    return c.isSpace() || c == QChar(0x200B);
}

// The text with a zero-width space wherever a word would run past the width, so that a word
// longer than a line (a file name, a device's id) breaks instead of being cut at the edge.
QString withBreaksInLongWords(const QString &text, const QFontMetrics &metrics, int width)
{
    QString out;
    QString word;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (breaksLine(c)) {
            word.clear();
            out += c;
            continue;
        }
        if (!word.isEmpty() && !c.isLowSurrogate()
            && metrics.horizontalAdvance(word + c) > width) {
            out += QChar(0x200B);
            word.clear();
        }
        word += c;
        out += c;
    }
    return out;
}

} // namespace

QZAlertView *QZAlertView::LoadFromNib()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new QZAlertView;
}

QZAlertView::QZAlertView(QWidget *parent)
    : QWidget(parent)
    , mBtnOK(new QZHoverButton(this))
    , mBtnCancel(new QZHoverButton(this))
    , mCBtn(new QZCheckHoverButton(this))
    , mNoticeMessageView(new QWidget(this))
    , mNoticeTypeIcon(new QLabel(mNoticeMessageView))
    , mNoticeTypeMessageLabel(new QLabel(mNoticeMessageView))
    , mCheckMessageView(new QWidget(this))
    , m_texts(new QZLangBinding(this))
{
    mCheckMessageView->hide();
    mNoticeTypeIcon->setFixedSize(kIconSize);
    mNoticeTypeIcon->setAlignment(Qt::AlignCenter);

    QFont messageFont = mNoticeTypeMessageLabel->font();
    messageFont.setPixelSize(13);
    mNoticeTypeMessageLabel->setFont(messageFont);
    QPalette palette = mNoticeTypeMessageLabel->palette();
    palette.setColor(QPalette::WindowText, QZDarkStyle::grey(170));
    mNoticeTypeMessageLabel->setPalette(palette);
    mNoticeTypeMessageLabel->setTextFormat(Qt::PlainText);

    connect(mBtnOK, &QAbstractButton::clicked, this, [this] { actionForOK(); });
    connect(mBtnCancel, &QAbstractButton::clicked, this, [this] { actionForCancel(); });
    connect(mCBtn, &QAbstractButton::clicked, this, [this] { actionForCheckStateDidChange(); });
    customUI();
    buildLayout();
}

void QZAlertView::buildLayout()
{
    // the notice: icon and message side by side, centred on each other
    auto *notice = new QHBoxLayout(mNoticeMessageView);
    notice->setContentsMargins(kNoticeMargins);
    notice->setSpacing(kIconMessageGap);
    notice->addWidget(mNoticeTypeIcon, 0, Qt::AlignVCenter);
    notice->addWidget(mNoticeTypeMessageLabel, 0, Qt::AlignVCenter);
    notice->addStretch(1);

    // the check box at the left, OK and Cancel at the right (Cancel right-most; OK takes its
    // place when Cancel is hidden)
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(kCheckBoxX, 0, kButtonMargin, kButtonBottomMargin);
    buttons->setSpacing(kButtonGap);
    buttons->addWidget(mCBtn, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    buttons->addWidget(mBtnOK);
    buttons->addWidget(mBtnCancel);

    // the message area: the notice, the check message or a caller's view, in one place
    m_messageArea = new QGridLayout;
    m_messageArea->setContentsMargins(0, 0, 0, 0);
    m_messageArea->addWidget(mNoticeMessageView, 0, 0);
    m_messageArea->addWidget(mCheckMessageView, 0, 0);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(m_messageArea, 1);
    column->addSpacing(kButtonRowHeight - kButtonBottomMargin - kButtonSize.height());
    column->addLayout(buttons);
    fitToContent();
}

void QZAlertView::fitToContent()
{
    // never smaller than the alert's own size, and as large as its texts need; the layout is
    // measured afresh, as a nested layout keeps the sizes it read last until it is activated
    if (QLayout *column = layout()) {
        for (QWidget *area : { mNoticeMessageView, mCheckMessageView })
            area->updateGeometry();
        column->invalidate();
        column->activate();
        fitToLayout();
    }
}

void QZAlertView::fitToLayout()
{
    if (QLayout *column = layout())
        resize(column->sizeHint().expandedTo(kAlertSize));
}

bool QZAlertView::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // a title that changed with the language may need more room
    if (event->type() == QEvent::LayoutRequest)
        fitToLayout();
    return handled;
}

void QZAlertView::customUI()
{
    mBtnOK->setLeastSize(kButtonSize);
    mBtnOK->setTitleColor(Qt::white);
    mBtnOK->setBackgroundColor(QZDarkStyle::grey(64));
    mBtnOK->setBackgroundHoverColor(QZDarkStyle::accent());
    mBtnOK->setBackgroundDownColor(QZDarkStyle::accentPressed());
    mBtnOK->setRadius(4);
    m_texts->bind(QStringLiteral("ok"), QStringLiteral("OK"),
        [this](const QString &text) { mBtnOK->setTitle(text); });

    mBtnCancel->setLeastSize(kButtonSize);
    QZAlertView::styleCancelButton(mBtnCancel);
    m_texts->bind(QStringLiteral("cancel"), QStringLiteral("Cancel"),
        [this](const QString &text) { mBtnCancel->setTitle(text); });

    mCBtn->setTitle(QString());
    mCBtn->setTitleColor(Qt::white);
    mCBtn->setImage(QZImage::named(QStringLiteral("check-normal")));
    mCBtn->setHoverImage(QZImage::named(QStringLiteral("check-hover")));
    mCBtn->setDownImage(QZImage::named(QStringLiteral("check-down")));
    mCBtn->setState(0);
}

void QZAlertView::setMessageType(qint64 type)
{
    switch (type) {
    case 0:
        mNoticeMessageView->show();
        mCheckMessageView->hide();
        break;
    case 1:
        mNoticeMessageView->hide();
        mCheckMessageView->show();
        break;
    case 2:
        mNoticeMessageView->hide();
        mCheckMessageView->hide();
        break;
    default:
        break;
    }
}

void QZAlertView::setNoticeTypeIcon(const QPixmap &icon)
{
    mNoticeTypeIcon->setPixmap(icon);
}

void QZAlertView::setNoticeMessage(const QString &message)
{
    m_noticeMessage = message;
    QLabel *label = mNoticeTypeMessageLabel;
    const QFontMetrics metrics(label->font());
    // fitted to its text on one line, as sizeToFit does (a little room for the glyphs' edges);
    // a longer text wraps at 370 points and the alert grows by the lines it needs
    const int lineHeight = metrics.height() + 2;
    QSize fitted(metrics.horizontalAdvance(message) + 4, lineHeight);
    const bool wraps = fitted.width() > kMessageMaxWidth;
    QString shown = message;
    if (wraps) {
        shown = withBreaksInLongWords(message, metrics, kMessageMaxWidth - 4);
        const QRect wrapped = metrics.boundingRect(
            QRect(0, 0, kMessageMaxWidth, 1 << 20), Qt::TextWordWrap, shown);
        // the last line needs no spacing below it
        const int spacing = std::max(1, metrics.lineSpacing());
        const int lines = std::max(2, (wrapped.height() + spacing / 2) / spacing);
        fitted = QSize(kMessageMaxWidth, std::max(lines * lineHeight, wrapped.height() + 2));
    }
    label->setText(shown);
    label->setWordWrap(wraps);
    label->setAlignment(
        wraps ? (Qt::AlignLeft | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignVCenter));
    label->setFixedSize(fitted);
    fitToContent();
}

QString QZAlertView::noticeMessage() const
{
    return m_noticeMessage;
}

void QZAlertView::setNeedCheckButton(bool need)
{
    mCBtn->setVisible(need);
}

bool QZAlertView::isNeedCheckButton() const
{
    return !mCBtn->isHidden();
}

void QZAlertView::setCheckButtonTitle(const QString &title)
{
    mCBtn->setTitle(title);
    fitToContent();
}

QString QZAlertView::checkButtonTitle() const
{
    return mCBtn->title();
}

void QZAlertView::setCheckButtonState(bool checked)
{
    mCBtn->setState(checked ? 1 : 0);
}

bool QZAlertView::checkButtonState() const
{
    return mCBtn->state() != 0;
}

void QZAlertView::setOKButtonTitle(const QString &title)
{
    m_texts->unbind(QStringLiteral("ok"));
    if (title.isEmpty()) {
        mBtnOK->hide();
        return;
    }
    mBtnOK->setTitle(title);
    mBtnOK->show();
    fitToContent();
}

QString QZAlertView::OKButtonTitle() const
{
    return mBtnOK->title();
}

void QZAlertView::setCancelButtonTitle(const QString &title)
{
    m_texts->unbind(QStringLiteral("cancel"));
    if (title.isEmpty()) {
        mBtnCancel->hide();
        return;
    }
    mBtnCancel->setTitle(title);
    mBtnCancel->show();
    fitToContent();
}

QString QZAlertView::cancelButtonTitle() const
{
    return mBtnCancel->title();
}

void QZAlertView::actionForCheckStateDidChange()
{
    const bool checked = !checkButtonState();
    setCheckButtonState(checked);
    if (m_checkBlock) {
        const CheckBlock block = m_checkBlock;
        block(checked);
    }
}

void QZAlertView::endWithCode(int code)
{
    // only the run of this alert's own window: an alert shown without a run must not answer
    // another window's dialog
    if (QZModalSession::modalWindow() == window())
        QZModalSession::stopModalWithCode(code);
    if (window() != this)
        window()->close();
}

void QZAlertView::actionForOK()
{
    endWithCode(1);
}

void QZAlertView::actionForCancel()
{
    endWithCode(0);
}

void QZAlertView::addCustomnAlertMessageView(QWidget *view)
{
    if (!view)
        return;
    // above the button row, at the size the view came with (the original's y 56 counts from
    // the bottom)
    view->setParent(this);
    view->setMinimumSize(view->size());
    m_messageArea->addWidget(view, 0, 0);
    view->show();
    fitToContent();
}

void QZAlertView::styleCancelButton(QZHoverButton *button)
{
    button->setTitleColor(Qt::white);
    button->setBackgroundColor(QZDarkStyle::grey(34));
    button->setBackgroundHoverColor(QZDarkStyle::accent());
    button->setBackgroundDownColor(QZDarkStyle::accentPressed());
    button->setBorderEnable(true);
    button->setBorderLineWith(1);
    button->setBorderColor(QZDarkStyle::grey(65));
    button->setBorderHoverColor(QZDarkStyle::accent());
    button->setBorderDownColor(QZDarkStyle::accentPressed());
    button->setRadius(4);
}
