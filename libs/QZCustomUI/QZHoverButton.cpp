/*
 * Draws a push button whose title, background, border and image can each have a normal, a hover
 * and a pressed variant. Mouse events and the hover lock end up as flags; at paint time look()
 * turns them into one look, and pick() and currentImage() choose the variant for it. paintEvent()
 * then draws the face, the border, and the image and title side by side. A line edit can be
 * embedded as well, and is kept at the full size of the button.
 */
#include "libs/QZCustomUI/QZHoverButton.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr int kImageTitleGap = 6;

} // namespace

QZHoverButton::QZHoverButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // A click does not take the keyboard from the widget being typed in.
    setFocusPolicy(Qt::NoFocus);
    QFont titleFont = font();
    titleFont.setPixelSize(13);
    setFont(titleFont);
}

void QZHoverButton::setTitleColor(const QColor &color)
{
    m_titleColor = color;
    update();
}

void QZHoverButton::setTitleHoverColor(const QColor &color)
{
    m_titleHoverColor = color;
    update();
}

void QZHoverButton::setTitleDownColor(const QColor &color)
{
    m_titleDownColor = color;
    update();
}

void QZHoverButton::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void QZHoverButton::setBackgroundHoverColor(const QColor &color)
{
    m_backgroundHoverColor = color;
    update();
}

void QZHoverButton::setBackgroundDownColor(const QColor &color)
{
    m_backgroundDownColor = color;
    update();
}

void QZHoverButton::setBorderEnable(bool enable)
{
    m_borderEnable = enable;
    update();
}

void QZHoverButton::setBorderLineWith(qreal width)
{
    m_borderWidth = std::max<qreal>(0, width);
    update();
}

void QZHoverButton::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

void QZHoverButton::setBorderHoverColor(const QColor &color)
{
    m_borderHoverColor = color;
    update();
}

void QZHoverButton::setBorderDownColor(const QColor &color)
{
    m_borderDownColor = color;
    update();
}

void QZHoverButton::setRadius(qreal radius)
{
    m_radius = std::max<qreal>(0, radius);
    update();
}

void QZHoverButton::setImage(const QPixmap &image)
{
    m_image = image;
    // sizeHint() includes the image, so the layout has to ask again.
    updateGeometry();
    update();
}

void QZHoverButton::setHoverImage(const QPixmap &image)
{
    m_hoverImage = image;
    update();
}

void QZHoverButton::setDownImage(const QPixmap &image)
{
    m_downImage = image;
    update();
}

void QZHoverButton::setIsHoverStateLock(bool lock)
{
    // While locked, the button looks hovered wherever the pointer is; a press still shows.
    m_hoverLock = lock;
    update();
}

void QZHoverButton::setTextFiled(QLineEdit *field)
{
    if (m_textField == field)
        return;
    m_textField = field;
    if (field) {
        // The new parent makes the button the owner of the field. Qt hides a widget whose parent
        // changes, hence the show() below.
        field->setParent(this);
        field->setGeometry(rect());
        field->show();
    }
}

// A press wins over hover, and the lock counts the same as a real hover.
QZHoverButton::Look QZHoverButton::look() const
{
    if (isDown())
        return Look::Down;
    if (m_hovered || m_hoverLock)
        return Look::Hover;
    return Look::Normal;
}

// An invalid colour, such as a default-constructed QColor, means "not set". Pressed falls back to
// hover and then to normal: with a grey normal and a blue hover colour alone, a pressed button is
// blue.
QColor QZHoverButton::pick(Look look, const QColor &normal, const QColor &hover, const QColor &down)
{
    if (look == Look::Down && down.isValid())
        return down;
    if (look != Look::Normal && hover.isValid())
        return hover;
    return normal;
}

QColor QZHoverButton::currentTitleColor() const
{
    return pick(look(), m_titleColor, m_titleHoverColor, m_titleDownColor);
}

QColor QZHoverButton::currentBackgroundColor() const
{
    return pick(look(), m_backgroundColor, m_backgroundHoverColor, m_backgroundDownColor);
}

QColor QZHoverButton::currentBorderColor() const
{
    return pick(look(), m_borderColor, m_borderHoverColor, m_borderDownColor);
}

QPixmap QZHoverButton::currentImage() const
{
    const Look current = look();
    // The same fallback as in pick(), with a null pixmap in the place of an invalid colour.
    if (current == Look::Down && !m_downImage.isNull())
        return m_downImage;
    if (current != Look::Normal && !m_hoverImage.isNull())
        return m_hoverImage;
    return m_image;
}

QSize QZHoverButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QPixmap image = currentImage();
    int width = metrics.horizontalAdvance(text()) + 24;
    if (!image.isNull())
        width += qRound(image.deviceIndependentSize().width()) + kImageTitleGap;
    // A 40 px title asks for a width of 64, or 86 with a 16 px image. Short titles stop at 60 and
    // the height at 28; the least size can raise these numbers but not lower them.
    return QSize(std::max(width, 60), std::max(metrics.height() + 12, 28)).expandedTo(m_leastSize);
}

void QZHoverButton::setLeastSize(const QSize &size)
{
    m_leastSize = size;
    updateGeometry();
}

void QZHoverButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void QZHoverButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void QZHoverButton::resizeEvent(QResizeEvent *event)
{
    // No layout manages the field, so its geometry follows the button here.
    if (m_textField)
        m_textField->setGeometry(rect());
    QAbstractButton::resizeEvent(event);
}

void QZHoverButton::changeEvent(QEvent *event)
{
    // A button disabled under the pointer drops its hover look, and does not regain it when
    // enabled again until the pointer enters anew. The hover lock is not touched.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        m_hovered = false;
    QAbstractButton::changeEvent(event);
}

void QZHoverButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    // The outline is centred on the path, so half its width goes inward: a border of 3 insets the
    // face by 1.5 and is not cut at the edge. With the border off, the face fills the whole
    // widget.
    const qreal inset = m_borderEnable ? m_borderWidth / 2 : 0;
    const QRectF face = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(face, m_radius, m_radius);
    painter.fillPath(path, currentBackgroundColor());
    if (m_borderEnable && m_borderWidth > 0) {
        painter.setPen(QPen(currentBorderColor(), m_borderWidth));
        painter.drawPath(path);
    }

    // image, then title, centred together
    const QPixmap image = currentImage();
    const QSizeF imageSize = image.isNull() ? QSizeF() : image.deviceIndependentSize();
    const QFontMetrics metrics(font());
    const int titleWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    // The gap counts only when there is both an image and a title. In a button 100 wide, a 16 px
    // image and a 40 px title total 62, so the image starts at 19 and the title at 41.
    const qreal total
        = imageSize.width() + (titleWidth && !image.isNull() ? kImageTitleGap : 0) + titleWidth;
    qreal x = (width() - total) / 2;
    if (!image.isNull()) {
        painter.drawPixmap(QRectF(QPointF(x, (height() - imageSize.height()) / 2), imageSize),
            image, QRectF(image.rect()));
        x += imageSize.width() + kImageTitleGap;
    }
    if (titleWidth) {
        painter.setPen(currentTitleColor());
        painter.setFont(font());
        // The spare pixel gives the text some room, since drawText clips at its rectangle.
        painter.drawText(
            QRectF(x, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}
