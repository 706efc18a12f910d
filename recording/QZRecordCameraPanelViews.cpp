/*
 * Draws the parts of a camera panel: title bar, body, flash frame and preview. In the preview,
 * pictures are pulled and not pushed: a layer's handler only asks for a repaint, and the paint
 * step then reads the layer's current picture. The bar works with its window when that is a
 * QZCustomWindow, handing over the close button and reporting when the pointer is over it.
 */
#include "recording/QZRecordCameraPanelViews.h"

#include "capture/QZCameraPreviewLayer.h"
#include "libs/QZCustomUI/QZCustomWindow.h"
#include "libs/QZCustomUI/QZWinButton.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>

#include <algorithm>

namespace {

// The title bar's and the body's corners.
constexpr double kCornerRadius = 4;
// A fade of the title bar: quick enough not to hide the close button from a pointer on its way.
constexpr int kTitleFadeMs = 200;

const QColor kTitleTextColor(170, 170, 170);
const QColor kBodyColor(34, 34, 34);
const QColor kAccentColor(61, 208, 238);

} // namespace

// --- title bar

QZCameraWindowHeaderBar::QZCameraWindowHeaderBar(QWidget *parent)
    : QWidget(parent)
    , m_titleLabel(new QLabel(this))
    , m_opacity(new QGraphicsOpacityEffect(this))
{
    m_titleLabel->setAlignment(Qt::AlignCenter);
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, kTitleTextColor);
    m_titleLabel->setPalette(palette);
    m_opacity->setOpacity(1);
    // The effect covers the bar together with its children, so the title and the close button fade
    // along with the background.
    setGraphicsEffect(m_opacity);
    layoutChildren();
}

void QZCameraWindowHeaderBar::customWindoButton(std::function<void()> closeAction)
{
    // The button is made once; a later call only replaces its action.
    if (!m_closeButton) {
        m_closeButton = QZWinButton::winCloseButton();
        m_closeButton->setParent(this);
        m_closeButton->installEventFilter(this);
        // Giving a widget a new parent hides it, so it has to be shown again.
        m_closeButton->show();
    }
    m_closeButton->setAction(this, std::move(closeAction));
    // The bar may sit in a window of another kind, which then is simply not told about the button.
    if (auto *owner = dynamic_cast<QZCustomWindow *>(window()))
        owner->setCloseButton(m_closeButton);
    layoutChildren();
}

double QZCameraWindowHeaderBar::alphaValue() const
{
    return m_opacity->opacity();
}

void QZCameraWindowHeaderBar::setAlphaValue(double alpha)
{
    m_opacity->setOpacity(alpha);
    // a hidden bar takes no clicks: the close button is not pressed blind
    setAttribute(Qt::WA_TransparentForMouseEvents, alpha <= 0);
}

void QZCameraWindowHeaderBar::animateAlphaValue(double alpha)
{
    auto *animation = new QPropertyAnimation(m_opacity, "opacity", this);
    animation->setDuration(kTitleFadeMs);
    // Starting from the present opacity avoids a jump when the pointer turns back during a fade:
    // at 0.4 the new fade runs from 0.4.
    animation->setStartValue(m_opacity->opacity());
    animation->setEndValue(alpha);
    // Mouse handling switches when the fade starts, not when it ends: a bar fading in takes clicks
    // at once, one fading out takes none.
    setAttribute(Qt::WA_TransparentForMouseEvents, alpha <= 0);
    // The animation frees itself when done; as a child of the bar it also goes with the bar if
    // that is destroyed first.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QZCameraWindowHeaderBar::paintEvent(QPaintEvent *)
{
    // black at 0.8, the top corners rounded and the bottom ones square
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath path;
    path.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    // A plain rectangle over the lower half, from y = 14 in a bar 28 high, squares the bottom
    // corners. Both shapes are joined and filled once, because two translucent fills would come
    // out darker where they overlap.
    QPainterPath bottomHalf;
    bottomHalf.addRect(
        QRectF(bounds.left(), bounds.center().y(), bounds.width(), bounds.height() / 2));
    painter.fillPath(path.united(bottomHalf), QColor(0, 0, 0, int(0.8 * 255)));
}

void QZCameraWindowHeaderBar::resizeEvent(QResizeEvent *event)
{
    layoutChildren();
    QWidget::resizeEvent(event);
}

bool QZCameraWindowHeaderBar::eventFilter(QObject *watched, QEvent *event)
{
    // The filter only watches; the event still reaches the button through the base result.
    if (watched == m_closeButton
        && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        if (auto *owner = dynamic_cast<QZCustomWindow *>(window()))
            owner->setIsWinBtnHover(event->type() == QEvent::Enter);
        m_closeButton->update();
    }
    return QWidget::eventFilter(watched, event);
}

void QZCameraWindowHeaderBar::layoutChildren()
{
    int titleLeft = kCloseButtonX;
    if (m_closeButton) {
        const QSize size = m_closeButton->sizeHint();
        m_closeButton->setGeometry(
            kCloseButtonX, (height() - size.height()) / 2, size.width(), size.height());
        // QRect's right() is the last pixel inside. A button 14 wide at 8 ends at 21, so the title
        // starts at 29 and in a 320 wide bar is 320 - 58 = 262 wide. A bar too narrow for that
        // gets a title of width 0.
        titleLeft = m_closeButton->geometry().right() + kCloseButtonX;
    }
    // the name is centred in the bar, clear of the button on either side
    m_titleLabel->setGeometry(titleLeft, 0, std::max(0, width() - 2 * titleLeft), height());
}

// --- body

QZCameraWindowContentView::QZCameraWindowContentView(QWidget *parent)
    : QWidget(parent)
{ }

void QZCameraWindowContentView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(path, kBodyColor);
}

// --- flash frame

QZCameraPanelScreenshotAnimationView::QZCameraPanelScreenshotAnimationView(QWidget *parent)
    : QWidget(parent)
{
    // The flash view covers the whole panel, so it must let clicks and drags through to the views
    // below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QZCameraPanelScreenshotAnimationView::setAlphaValue(double alpha)
{
    m_alpha = std::clamp(alpha, 0.0, 1.0);
    update();
}

void QZCameraPanelScreenshotAnimationView::paintEvent(QPaintEvent *)
{
    if (m_alpha <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_alpha);
    // A pen 2 wide is centred on its line; the inset of 1 keeps the full stroke inside the view.
    const QRectF frame(1, 1, width() - 2, height() - 2);
    QPen pen(Qt::white, 2);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawRect(frame);
    // dashes of 12 pt: Qt counts a dash pattern in pen widths
    pen.setColor(kAccentColor);
    pen.setDashPattern({ 12.0 / 2, 12.0 / 2 });
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.drawRect(frame);
}

// --- preview

QZCameraPreviewView::QZCameraPreviewView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void QZCameraPreviewView::setCornerRadius(double radius)
{
    m_cornerRadius = std::max(0.0, radius);
    update();
}

void QZCameraPreviewView::addPreviewLayer(const std::shared_ptr<QZCameraPreviewLayer> &layer)
{
    if (!layer)
        return;
    // Later resizes reach only layers already in the list, so a new one needs its frame here.
    layer->setFrame(QRectF(rect()));
    // the view may go before the recorder's last picture arrives: the handler holds it weakly
    QPointer<QZCameraPreviewView> self(this);
    // The picture passed in is ignored; paintEvent asks the layers itself.
    layer->setPictureHandler([self](const QImage &) {
        if (self)
            self->update();
    });
    m_layers.push_back(layer);
    update();
}

QImage QZCameraPreviewView::shownPicture() const
{
    return m_layers.empty() ? QImage() : m_layers.back()->currentPicture();
}

void QZCameraPreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    // Black is laid down first and stays visible until some layer has a picture.
    painter.fillPath(clip, Qt::black);
    // every layer fills the whole view, so the newest one that has a picture is what shows
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
        // A layer just added for another camera has no picture yet, so the older layer's last one
        // stays on screen until the new camera delivers.
        const QImage picture = (*it)->currentPicture();
        if (picture.isNull())
            continue;
        painter.setClipPath(clip);
        // The layer names the part of the picture to show, and that part is stretched over the
        // whole view inside the rounded clip.
        painter.drawImage(QRectF(rect()), picture, (*it)->visibleSourceRect(picture.size()));
        break;
    }
}

void QZCameraPreviewView::resizeEvent(QResizeEvent *event)
{
    // Older layers are resized too, since paintEvent may still fall back to one of them.
    for (const auto &layer : m_layers)
        layer->setFrame(QRectF(rect()));
    QWidget::resizeEvent(event);
}
