/*
 * Shows two centred white labels whose texts come from a language binding, and ends the running
 * modal session when the view is pressed. The constructor creates the labels before it binds the
 * texts, because the bound functions write into them; resizeEvent places them afterwards.
 */
#include "files/QZShowFileListTipsView.h"

#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZModalSession.h"

#include <QLabel>
#include <QMouseEvent>

namespace {

constexpr int kLabelHeight = 24;
constexpr int kSideInset = 20;

QLabel *whiteLabel(QWidget *parent, int pixelSize)
{
    auto *label = new QLabel(parent);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(colours);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    // Presses on a label go through to the view, so mousePressEvent sees them as well.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

QZShowFileListTipsView *QZShowFileListTipsView::loadForNib(QWidget *parent)
{
    return new QZShowFileListTipsView(parent);
}

QZShowFileListTipsView::QZShowFileListTipsView(QWidget *parent)
    : QWidget(parent)
    , mLabelTips(whiteLabel(this, 14))
    , mFileListLabel(whiteLabel(this, 16))
    , m_texts(new QZLangBinding(this))
{
    awakeFromNib();
}

void QZShowFileListTipsView::awakeFromNib()
{
    m_texts->bind(QStringLiteral("tips"), QStringLiteral("ClickViewHideList"),
        [this](const QString &text) { mLabelTips->setText(text); });
    m_texts->bind(QStringLiteral("fileList"), QStringLiteral("RecordingHistory"),
        [this](const QString &text) { mFileListLabel->setText(text); });
}

void QZShowFileListTipsView::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from travelling on to the parent widget.
    event->accept();
    QZModalSession::stopModalWithCode(0);
}

void QZShowFileListTipsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // the list's name above the middle, the hint just below it
    const int width = std::max(0, this->width() - 2 * kSideInset);
    // In a view 200 high the middle is 100: the name covers 72 to 96 and the hint starts at 104,
    // which leaves 8 pixels between them.
    const int middle = height() / 2;
    mFileListLabel->setGeometry(kSideInset, middle - kLabelHeight - 4, width, kLabelHeight);
    mLabelTips->setGeometry(kSideInset, middle + 4, width, kLabelHeight);
}
