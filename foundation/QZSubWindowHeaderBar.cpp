/*
 * Lays out and paints the strip at the top of a window. The icon and the title are centred as one
 * group, worked out anew by layoutTitle at construction, on every resize and whenever a caller has
 * changed either of them. The close button keeps a fixed place at the left, and its enter and
 * leave events are watched here and passed on to the surrounding window.
 */
#include "foundation/QZSubWindowHeaderBar.h"

#include "libs/QZCustomUI/QZCustomWindow.h"
#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZWinButton.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kCornerRadius = 12;
constexpr int kIconTitleGap = 6;

} // namespace

QZSubWindowHeaderBar::QZSubWindowHeaderBar(QWidget *parent)
    : QWidget(parent)
    , mTitleIcon(new QLabel(this))
    , mTitleLabel(new QLabel(this))
    , mCloseButton(QZWinButton::winCloseButton())
{
    setFixedHeight(kHeaderHeight);
    QFont titleFont = mTitleLabel->font();
    titleFont.setPixelSize(14);
    mTitleLabel->setFont(titleFont);
    QPalette palette = mTitleLabel->palette();
    palette.setColor(QPalette::WindowText, QZDarkStyle::grey(170));
    mTitleLabel->setPalette(palette);
    mTitleIcon->setScaledContents(false);

    mCloseButton->setParent(this);
    // Centred once only, which is enough because the bar's height is fixed.
    mCloseButton->move(kCloseButtonX, (kHeaderHeight - mCloseButton->height()) / 2);
    mCloseButton->installEventFilter(this);
    layoutTitle();
}

void QZSubWindowHeaderBar::setShowEnable(bool enable)
{
    bIsShowEnable = enable;
    mTitleLabel->setVisible(enable);
    update();
}

void QZSubWindowHeaderBar::layoutTitle()
{
    mTitleLabel->adjustSize();
    const QPixmap icon = mTitleIcon->pixmap();
    // A pixmap of 32 pixels with a device pixel ratio of 2 takes up 16 here.
    const QSize iconSize = icon.isNull() ? QSize() : icon.deviceIndependentSize().toSize();
    mTitleIcon->setVisible(!icon.isNull());
    mTitleIcon->resize(iconSize);
    // With an icon 16 wide and a title 100 wide the group is 16 + 6 + 100 = 122, so in a bar of
    // 400 the icon starts at 139 and the title at 161. Without an icon its size is invalid (-1),
    // hence the explicit 0.
    const int total = (icon.isNull() ? 0 : iconSize.width() + kIconTitleGap) + mTitleLabel->width();
    int x = (width() - total) / 2;
    if (!icon.isNull()) {
        mTitleIcon->move(x, (height() - iconSize.height()) / 2);
        x += iconSize.width() + kIconTitleGap;
    }
    mTitleLabel->move(x, (height() - mTitleLabel->height()) / 2);
}

void QZSubWindowHeaderBar::resizeEvent(QResizeEvent *event)
{
    layoutTitle();
    QWidget::resizeEvent(event);
}

bool QZSubWindowHeaderBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mCloseButton
        && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        // In a window of another class the cast gives null and only the button is repainted.
        if (auto *window = dynamic_cast<QZCustomWindow *>(this->window()))
            window->setIsWinBtnHover(event->type() == QEvent::Enter);
        mCloseButton->update();
    }
    return QWidget::eventFilter(watched, event);
}

void QZSubWindowHeaderBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // a rectangle whose two top corners are rounded and whose bottom corners are square
    const QRectF r(rect());
    QPainterPath path;
    // Runs clockwise from the bottom left; each arc sweeps -90 degrees, the first from 180 (left)
    // to the top, the second from 90 (top) to the right.
    path.moveTo(r.bottomLeft());
    path.lineTo(r.left(), r.top() + kCornerRadius);
    path.arcTo(QRectF(r.left(), r.top(), 2 * kCornerRadius, 2 * kCornerRadius), 180, -90);
    path.lineTo(r.right() - kCornerRadius, r.top());
    path.arcTo(QRectF(r.right() - 2 * kCornerRadius, r.top(), 2 * kCornerRadius, 2 * kCornerRadius),
        90, -90);
    path.lineTo(r.bottomRight());
    path.closeSubpath();
    painter.fillPath(path, bIsShowEnable ? QZDarkStyle::grey(51) : QZDarkStyle::grey(34));
    if (bIsShowEnable) {
        // Without antialiasing the line fills exactly one row of pixels, row 39 of 40.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(QRect(0, height() - 1, width(), 1), Qt::black);
    }
}
