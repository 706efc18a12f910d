/*
 * Draws the button from the state held here together with that of its base class. The setters
 * store a value and ask for a repaint, and paintEvent then lets shownImage and shownTitleColor
 * decide what appears.
 */
#include "schedule/QZScheduleTaskCheckButton.h"

#include <QPainter>

namespace {

constexpr int kImageTitleGap = 6; // as the check hover button lays out its title

} // namespace

QZScheduleTaskCheckButton::QZScheduleTaskCheckButton(QWidget *parent)
    : QZCheckHoverButton(parent)
{ }

void QZScheduleTaskCheckButton::setTitleHoverColor(const QColor &color)
{
    m_titleHoverColor = color;
    update();
}

void QZScheduleTaskCheckButton::setImageShown(bool shown)
{
    m_imageShown = shown;
    update();
}

void QZScheduleTaskCheckButton::setDisabledImage(const QPixmap &image)
{
    m_disabledImage = image;
    update();
}

QPixmap QZScheduleTaskCheckButton::shownImage() const
{
    // Disabled is tested first, so the disabled image is drawn even for a button whose image is
    // hidden.
    if (!isEnabled())
        return m_disabledImage;
    if (!m_imageShown)
        return QPixmap();
    return currentImage();
}

QColor QZScheduleTaskCheckButton::shownTitleColor() const
{
    if (isEnabled() && underMouse() && m_titleHoverColor.isValid())
        return m_titleHoverColor;
    return titleColor();
}

void QZScheduleTaskCheckButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // the title keeps its place whether or not the image is drawn
    const QSize room = sizeHint();
    // With a hint 80 wide and a title of 40, titleX is 80 - 2 - (40 + 6) = 32: the text starts at
    // 38 and ends at 78, 2 pixels short of the hint.
    const int titleX = room.width() - 2
        - (text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text()) + kImageTitleGap);
    const QPixmap image = shownImage();
    if (!image.isNull()) {
        const QSizeF size = image.deviceIndependentSize();
        painter.drawPixmap(
            QRectF(QPointF(0, (height() - size.height()) / 2), size), image, QRectF(image.rect()));
    }
    if (!text().isEmpty()) {
        painter.setPen(shownTitleColor());
        painter.drawText(
            QRectF(titleX + kImageTitleGap, 0, width() - titleX - kImageTitleGap, height()),
            Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}
