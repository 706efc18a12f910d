/*
 * Draws a button from stacked labels and turns mouse, enable and resize events into looks and a
 * click signal. The setters store the pictures and colours; the three state methods choose among
 * them and hand the choice to showLayers, which changes the labels but not the stored values. The
 * state methods are virtual, so the event handlers also drive a subclass's own looks. The hover
 * lock is resolved in buttonToNormalState, which is why the handlers can ask for the normal look
 * without testing it.
 */
#include "foundation/QZMultImageButton.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>

#include <algorithm>

namespace {

QPixmap either(const QPixmap &wanted, const QPixmap &fallback)
{
    return wanted.isNull() ? fallback : wanted;
}

// Between the images and the title below them, and around both inside the button.
constexpr int kTitleGap = 4;
constexpr int kPadding = 4;

// The layer is a child of the button and is deleted with it.
QLabel *makeLayer(QWidget *parent)
{
    auto *layer = new QLabel(parent);
    layer->setAlignment(Qt::AlignCenter);
    // the button takes every click, whichever layer is under the pointer
    layer->setAttribute(Qt::WA_TransparentForMouseEvents);
    return layer;
}

} // namespace

// Siblings stack in order of creation: background lowest, then icon, then state. A title made
// later lies above all three.
QZMultImageButton::QZMultImageButton(QWidget *parent)
    : QWidget(parent)
    , m_backImageView(makeLayer(this))
    , m_iconImageView(makeLayer(this))
    , m_stateImageView(makeLayer(this))
{
    setCursor(Qt::PointingHandCursor);
}

// The size hint is computed from the normal images, so the layout has to be told that it may have
// changed.
void QZMultImageButton::setIconImage(const QPixmap &image)
{
    m_iconImage = image;
    m_iconImageView->setPixmap(image);
    updateGeometry();
}

void QZMultImageButton::setBackImage(const QPixmap &image)
{
    m_backImage = image;
    m_backImageView->setPixmap(image);
    updateGeometry();
}

void QZMultImageButton::setStateImage(const QPixmap &image)
{
    m_stateImage = image;
    m_stateImageView->setPixmap(image);
    updateGeometry();
}

void QZMultImageButton::setTitle(const QString &title)
{
    // The label is made on the first call, and takes up a colour that was set before it existed.
    if (!m_titleLabel) {
        m_titleLabel = makeLayer(this);
        QPalette palette = m_titleLabel->palette();
        palette.setColor(
            QPalette::WindowText, m_titleColor.isValid() ? m_titleColor : QColor(Qt::black));
        m_titleLabel->setPalette(palette);
        // A child added to a parent that is already visible stays hidden until it is shown.
        m_titleLabel->show();
    }
    m_titleLabel->setText(title);
    // A title going from empty to non-empty, or back, changes the room left for the images without
    // any resize event, so the layers are placed again here.
    layoutLayers();
    updateGeometry();
}

QString QZMultImageButton::title() const
{
    return m_titleLabel ? m_titleLabel->text() : QString();
}

void QZMultImageButton::setTitleColor(const QColor &color)
{
    m_titleColor = color;
    if (m_titleLabel) {
        QPalette palette = m_titleLabel->palette();
        palette.setColor(QPalette::WindowText, color);
        m_titleLabel->setPalette(palette);
    }
}

// Before a title exists this is the stored colour, which is invalid if none was set.
QColor QZMultImageButton::currentTitleColor() const
{
    return m_titleLabel ? m_titleLabel->palette().color(QPalette::WindowText) : m_titleColor;
}

void QZMultImageButton::showLayers(
    const QPixmap &icon, const QPixmap &back, const QPixmap &state, const QColor &title)
{
    m_iconImageView->setPixmap(icon);
    m_backImageView->setPixmap(back);
    m_stateImageView->setPixmap(state);
    if (m_titleLabel) {
        QPalette palette = m_titleLabel->palette();
        palette.setColor(QPalette::WindowText, title);
        m_titleLabel->setPalette(palette);
    }
}

void QZMultImageButton::buttonToNormalState()
{
    // a pinned button returns to its hover look, not to whatever look came last (a press)
    if (m_hoverLock) {
        buttonToHoverState();
        return;
    }
    showLayers(m_iconImage, m_backImage, m_stateImage,
        m_titleColor.isValid() ? m_titleColor : QColor(Qt::black));
}

// Each layer falls back on its own, so a button with just a hover icon keeps its normal background
// and state image. The title falls back from hover colour to normal colour to black.
void QZMultImageButton::buttonToHoverState()
{
    const QColor title = m_titleHoverColor.isValid() ? m_titleHoverColor
        : m_titleColor.isValid()                     ? m_titleColor
                                                     : QColor(Qt::black);
    showLayers(either(m_iconHoverImage, m_iconImage), either(m_backHoverImage, m_backImage),
        either(m_stateHoverImage, m_stateImage), title);
}

// The fallbacks differ: a missing pressed image gives the normal image, not the hover one, while a
// missing pressed title colour tries the hover colour first.
void QZMultImageButton::buttonToDownState()
{
    const QColor title = m_titleDownColor.isValid() ? m_titleDownColor
        : m_titleHoverColor.isValid()               ? m_titleHoverColor
        : m_titleColor.isValid()                    ? m_titleColor
                                                    : QColor(Qt::black);
    showLayers(either(m_iconDownImage, m_iconImage), either(m_backDownImage, m_backImage),
        either(m_stateDownImage, m_stateImage), title);
}

void QZMultImageButton::hoverStateLock(bool lock)
{
    // The flag has to be set before the look is chosen, as buttonToNormalState reads it; with the
    // old value an unlock would show the hover look again.
    m_hoverLock = lock;
    if (lock)
        buttonToHoverState();
    else
        buttonToNormalState();
}

void QZMultImageButton::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // hover is tracked only while the button's window is the key window
    if (!isEnabled() || !window()->isActiveWindow())
        return;
    m_isHover = true;
    if (m_isMouseDown)
        buttonToDownState();
    else
        buttonToHoverState();
}

void QZMultImageButton::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (!isEnabled())
        return;
    // The pressed flag is left as it is, so a press dragged out of the button is still ended by
    // its release.
    m_isHover = false;
    buttonToNormalState();
}

void QZMultImageButton::mousePressEvent(QMouseEvent *event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_isMouseDown = true;
    buttonToDownState();
    event->accept();
}

void QZMultImageButton::mouseReleaseEvent(QMouseEvent *event)
{
    // A release counts only after a press this button accepted. Disabling the button in between
    // clears the flag, so that release starts no action.
    if (!isEnabled() || event->button() != Qt::LeftButton || !m_isMouseDown) {
        event->ignore();
        return;
    }
    m_isMouseDown = false;
    buttonToNormalState();
    // A release outside the button ends the press without an action. The queued call has the
    // button as its context, so it is dropped if the button is deleted before the event loop
    // reaches it.
    if (rect().contains(event->position().toPoint())) {
        // delivered after the release has been handled, as a queued action is
        QMetaObject::invokeMethod(
            this, [this] { emit actionTriggered(this); }, Qt::QueuedConnection);
    }
    event->accept();
}

// The opacity effect is created at the first change of the enabled state; until then there is none
// and the button is fully opaque.
qreal QZMultImageButton::alphaValue() const
{
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

QSize QZMultImageButton::sizeHint() const
{
    QSizeF images;
    // Sizes are in device-independent units: a 64-pixel image with a pixel ratio of 2 counts as
    // 32. Null images count as 0, and hover or pressed images larger than the normal ones do not
    // enlarge the hint.
    for (const QPixmap *image : { &m_iconImage, &m_backImage, &m_stateImage })
        images = images.expandedTo(image->deviceIndependentSize());
    QSize hint = images.toSize();
    if (m_titleLabel && !m_titleLabel->text().isEmpty()) {
        const QFontMetrics metrics(m_titleLabel->font());
        // A 32 x 32 icon over a title 50 wide and 16 high gives 50 x (32 + 4 + 16), so 58 x 60
        // with the padding. Without an image the gap is left out.
        hint.setWidth(std::max(hint.width(), metrics.horizontalAdvance(m_titleLabel->text())));
        hint.setHeight(hint.height() + (hint.height() > 0 ? kTitleGap : 0) + metrics.height());
    }
    return hint + QSize(2 * kPadding, 2 * kPadding);
}

void QZMultImageButton::layoutLayers()
{
    QRect images = rect();
    if (m_titleLabel && !m_titleLabel->text().isEmpty()) {
        // the title takes one line at the bottom, the images the rest above it
        const int titleHeight = QFontMetrics(m_titleLabel->font()).height();
        const QRect title(0, height() - kPadding - titleHeight, width(), titleHeight);
        m_titleLabel->setGeometry(title);
        // The bottom of a QRect is inclusive, hence the extra 1. At height 60 with a 16-point line
        // the title starts at 40 and the images end at row 35, leaving rows 36 to 39 as the gap.
        images.setBottom(title.top() - kTitleGap - 1);
    } else if (m_titleLabel) {
        m_titleLabel->setGeometry(rect());
    }
    for (QLabel *layer : { m_backImageView, m_iconImageView, m_stateImageView })
        layer->setGeometry(images);
}

void QZMultImageButton::resizeEvent(QResizeEvent *event)
{
    layoutLayers();
    QWidget::resizeEvent(event);
}

void QZMultImageButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        // half opacity while disabled
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            // The widget takes ownership of the effect and deletes one it had before; later
            // changes reuse this one.
            setGraphicsEffect(effect);
        }
        effect->setOpacity(isEnabled() ? 1.0 : 0.5);
        // Enter, leave and release are ignored while disabled, so flags left set here would be
        // stale once the button is enabled again.
        if (!isEnabled()) {
            m_isHover = false;
            m_isMouseDown = false;
        }
    }
    QWidget::changeEvent(event);
}
