#include "foundation/QZAlertView.h"

#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZModalSession.h"

#include <QApplication>
#include <QLabel>

#include <algorithm>

namespace {

constexpr QSize kAlertSize(470, 150);
constexpr QRect kIconFrame(30, 27, 40, 40);
constexpr int kIconMessageGap = 8;
constexpr QSize kButtonSize(90, 30);
constexpr int kButtonMargin = 20;
constexpr int kButtonBottomMargin = 16;
constexpr int kButtonGap = 12;
constexpr int kCheckBoxX = 30;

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
    resize(kAlertSize);
    mNoticeMessageView->setGeometry(
        0, 0, kAlertSize.width(), kAlertSize.height() - kButtonRowHeight);
    mCheckMessageView->setGeometry(mNoticeMessageView->geometry());
    mCheckMessageView->hide();
    mNoticeTypeIcon->setGeometry(kIconFrame);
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
    layoutButtons();
}

void QZAlertView::customUI()
{
    mBtnOK->resize(kButtonSize);
    mBtnOK->setTitleColor(Qt::white);
    mBtnOK->setBackgroundColor(QZDarkStyle::grey(64));
    mBtnOK->setBackgroundHoverColor(QZDarkStyle::accent());
    mBtnOK->setBackgroundDownColor(QZDarkStyle::accentPressed());
    mBtnOK->setRadius(4);
    m_texts->bind(QStringLiteral("ok"), QStringLiteral("OK"),
        [this](const QString &text) { mBtnOK->setTitle(text); });

    mBtnCancel->resize(kButtonSize);
    QZAlertView::styleCancelButton(mBtnCancel);
    m_texts->bind(QStringLiteral("cancel"), QStringLiteral("Cancel"),
        [this](const QString &text) { mBtnCancel->setTitle(text); });

    mCBtn->setTitle(QString());
    mCBtn->setTitleColor(Qt::white);
    mCBtn->setImage(QZImage::named(QStringLiteral("check-normal")));
    mCBtn->setHoverImage(QZImage::named(QStringLiteral("check-hover")));
    mCBtn->setDownImage(QZImage::named(QStringLiteral("check-down")));
    mCBtn->setState(0);
    mCBtn->resize(mCBtn->sizeHint());
}

void QZAlertView::layoutButtons()
{
    const int y = height() - kButtonBottomMargin - kButtonSize.height();
    const QRect cancelFrame(QPoint(width() - kButtonMargin - kButtonSize.width(), y), kButtonSize);
    mBtnCancel->setGeometry(cancelFrame);
    if (m_okMovedToCancel)
        mBtnOK->setGeometry(cancelFrame);
    else
        mBtnOK->setGeometry(cancelFrame.translated(-(kButtonSize.width() + kButtonGap), 0));
    mCBtn->resize(mCBtn->sizeHint());
    mCBtn->move(kCheckBoxX, y + (kButtonSize.height() - mCBtn->height()) / 2);
}

void QZAlertView::resizeEvent(QResizeEvent *event)
{
    layoutButtons();
    QWidget::resizeEvent(event);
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
    QLabel *label = mNoticeTypeMessageLabel;
    label->setText(message);
    const QFontMetrics metrics(label->font());
    // fitted to its text on one line, as sizeToFit does (a little room for the glyphs' edges)
    QSize fitted(metrics.horizontalAdvance(message) + 4, metrics.height() + 2);
    const bool wraps = fitted.width() > kMessageMaxWidth;
    if (wraps) {
        // as many lines as the text takes: the alert grows below two, so that a long message
        // (one naming a file) is never cut off
        const QRect lines = metrics.boundingRect(
            QRect(0, 0, kMessageMaxWidth, QWIDGETSIZE_MAX), Qt::TextWordWrap, message);
        fitted = QSize(kMessageMaxWidth, std::max(fitted.height() * 2, lines.height() + 2));
    }
    label->setWordWrap(wraps);
    label->setAlignment(
        wraps ? (Qt::AlignLeft | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignVCenter));
    label->resize(fitted);
    const QRect icon = mNoticeTypeIcon->geometry();
    const int top = std::max(0, icon.y() + (icon.height() - fitted.height()) / 2);
    label->move(icon.x() + icon.width() + kIconMessageGap, top);
    const int messageHeight = std::max(
        kAlertSize.height() - kButtonRowHeight, top + fitted.height() + kButtonBottomMargin);
    if (messageHeight > mNoticeMessageView->height()) {
        mNoticeMessageView->resize(mNoticeMessageView->width(), messageHeight);
        resize(width(), messageHeight + kButtonRowHeight);
    }
}

QString QZAlertView::noticeMessage() const
{
    return mNoticeTypeMessageLabel->text();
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
    layoutButtons();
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
        m_okMovedToCancel = true;
        layoutButtons();
        return;
    }
    mBtnCancel->setTitle(title);
    mBtnCancel->show();
    m_okMovedToCancel = false;
    layoutButtons();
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
    const int width = std::max(this->width(), view->width());
    const int viewHeight = view->height();
    resize(width, viewHeight + kButtonRowHeight);
    view->setParent(this);
    // above the button row (the original's y 56 counts from the bottom)
    view->setGeometry(0, 0, width, viewHeight);
    view->show();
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
