/*
 * Draws a check box or radio button from up to four pixmaps, or as a plain box without them, with
 * a title beside it. The checked state, the hover flag and Qt's down flag meet in look(), which
 * settles on one look; currentImage() turns that into a pixmap, and paintEvent() draws it. The
 * checked state lives in m_state, apart from QAbstractButton's own checked property, so code that
 * needs it must ask state().
 */
#include "libs/QZCustomUI/QZCheckHoverButton.h"

#include <QPainter>
#include <QtMath>

#include <algorithm>

namespace {

constexpr int kImageTitleGap = 6;
constexpr int kDefaultBoxSize = 16;

} // namespace

QZCheckHoverButton::QZCheckHoverButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    QFont titleFont = font();
    titleFont.setPixelSize(13);
    setFont(titleFont);
}

void QZCheckHoverButton::setState(int state)
{
    // Any nonzero value counts as checked: setState(-1) stores 1.
    m_state = state ? 1 : 0;
    update();
}

void QZCheckHoverButton::setTitle(const QString &title)
{
    setText(title);
    // The title is part of the width in sizeHint(), so the layout has to ask again.
    updateGeometry();
}

void QZCheckHoverButton::setTitleColor(const QColor &color)
{
    m_titleColor = color;
    update();
}

void QZCheckHoverButton::setImage(const QPixmap &image)
{
    m_image = image;
    update();
}

void QZCheckHoverButton::setHoverImage(const QPixmap &image)
{
    m_hoverImage = image;
    update();
}

void QZCheckHoverButton::setDownImage(const QPixmap &image)
{
    m_downImage = image;
    update();
}

void QZCheckHoverButton::setCheckedImage(const QPixmap &image)
{
    m_checkedImage = image;
    update();
}

// The order of the tests is the priority: a pressed box looks pressed even when checked, and a
// checked one does not react to hover.
QZCheckHoverButton::Look QZCheckHoverButton::look() const
{
    if (isDown())
        return Look::Down;
    if (m_state)
        return Look::Checked;
    if (m_hovered)
        return Look::Hover;
    return Look::Normal;
}

QPixmap QZCheckHoverButton::currentImage() const
{
    switch (look()) {
    case Look::Checked:
        // Without a checked image the pressed one stands in, then the normal one; given just a
        // normal image, checked and unchecked look the same.
        return !m_checkedImage.isNull() ? m_checkedImage
            : !m_downImage.isNull()     ? m_downImage
                                        : m_image;
    case Look::Down:
        return !m_downImage.isNull() ? m_downImage : m_image;
    case Look::Hover:
        return !m_hoverImage.isNull() ? m_hoverImage : m_image;
    case Look::Normal:
        break;
    }
    return m_image;
}

QSize QZCheckHoverButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The normal image sets the size whatever look is shown, so hovering or checking does not
    // shift the layout. A 16 px image with a 40 px title gives a width of 16 + 46 + 2 = 64.
    const QSizeF box = m_image.isNull() ? QSizeF(kDefaultBoxSize, kDefaultBoxSize)
                                        : m_image.deviceIndependentSize();
    const int titleWidth
        = text().isEmpty() ? 0 : metrics.horizontalAdvance(text()) + kImageTitleGap;
    return QSize(
        qCeil(box.width()) + titleWidth + 2, std::max(qCeil(box.height()), metrics.height()));
}

void QZCheckHoverButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void QZCheckHoverButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void QZCheckHoverButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QPixmap image = currentImage();
    qreal x = 0;
    if (!image.isNull()) {
        // The target is in device-independent units and the source in real pixels: a 32 px pixmap
        // with ratio 2 is drawn 16 wide.
        const QSizeF size = image.deviceIndependentSize();
        painter.drawPixmap(
            QRectF(QPointF(0, (height() - size.height()) / 2), size), image, QRectF(image.rect()));
        x = size.width();
    } else {
        // no images given: a plain box, so that the control is never invisible
        const QRectF box(0.5, (height() - kDefaultBoxSize) / 2.0 + 0.5, kDefaultBoxSize - 1,
            kDefaultBoxSize - 1);
        painter.setPen(QPen(m_titleColor, 1));
        // The plain box shows checked by its fill alone; hover and press do not alter it.
        painter.setBrush(m_state ? QBrush(m_titleColor) : QBrush(Qt::NoBrush));
        painter.drawRoundedRect(box, 3, 3);
        x = kDefaultBoxSize;
    }
    if (!text().isEmpty()) {
        painter.setPen(m_titleColor);
        painter.drawText(QRectF(x + kImageTitleGap, 0, width() - x - kImageTitleGap, height()),
            Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}
