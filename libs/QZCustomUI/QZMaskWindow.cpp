/*
 * Paints a rounded sheet of the mask colour and keeps it the size of the covered window through an
 * event filter. For a shaped window, showEvent() first takes a picture of the screen, which
 * paintEvent() draws under the colour. After a resize that picture is taken from the covered
 * widget instead, and hiding drops it.
 */
#include "libs/QZCustomUI/QZMaskWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWindow>

std::unique_ptr<QZMaskWindow> QZMaskWindow::LoadFromNib()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return std::make_unique<QZMaskWindow>();
}

QZMaskWindow::QZMaskWindow()
    : m_maskColor(0, 0, 0, qRound(0.7 * 255))
{
    setFocusPolicy(Qt::NoFocus);
}

void QZMaskWindow::setMaskColor(const QColor &color)
{
    m_maskColor = color;
    update();
}

void QZMaskWindow::setIgnoresMouseEvents(bool ignores)
{
    // The attribute serves Qt's own widget handling and is what ignoresMouseEvents() reads; the
    // window flag is for the window system.
    setAttribute(Qt::WA_TransparentForMouseEvents, ignores);
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowTransparentForInput, ignores);
    // Only records the flags, without hiding or recreating the window as setWindowFlags() would,
    // so an existing native window has to be told separately.
    overrideWindowFlags(flags);
    if (QWindow *handle = windowHandle())
        handle->setFlags(flags);
}

bool QZMaskWindow::ignoresMouseEvents() const
{
    return testAttribute(Qt::WA_TransparentForMouseEvents);
}

void QZMaskWindow::setCoveredWindow(QWidget *window)
{
    // Without this the former window's events would still pass through this filter.
    if (m_covered)
        m_covered->removeEventFilter(this);
    m_covered = window;
    if (window)
        window->installEventFilter(this);
}

bool QZMaskWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_covered || event->type() != QEvent::Resize)
        return false;
    resize(m_covered->size());
    // The flag folds a burst of resizes into one grab, made when control is back in the event
    // loop.
    if (isShapedWindow() && isVisible() && !m_beneathRenewQueued) {
        // the screen beneath is the mask itself now; the window is drawn once its layout has
        // followed the new size
        m_beneathRenewQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_beneathRenewQueued = false;
            // By then the mask may be hidden or the covered window gone.
            if (!m_covered || !isVisible())
                return;
            m_beneath = m_covered->grab();
            update();
        });
    }
    return false;
}

void QZMaskWindow::showEvent(QShowEvent *event)
{
    // sent before the window is mapped: the screen still shows what the mask will cover
    m_beneath = QPixmap();
    if (isShapedWindow()) {
        if (QScreen *screen = QGuiApplication::screenAt(geometry().center())) {
            // grabWindow() counts from the screen's own corner: on a screen starting at x 1920, a
            // mask at 2000 is grabbed from 80.
            const QRect local = geometry().translated(-screen->geometry().topLeft());
            m_beneath = screen->grabWindow(0, local.x(), local.y(), local.width(), local.height());
        }
    }
    QZCustomWindow::showEvent(event);
}

void QZMaskWindow::hideEvent(QHideEvent *event)
{
    m_beneath = QPixmap();
    QZCustomWindow::hideEvent(event);
}

void QZMaskWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Source mode replaces pixels rather than blending, so the area outside the rounded corners
    // really becomes transparent.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    if (!m_beneath.isNull()) {
        painter.setClipPath(shape);
        painter.drawPixmap(rect(), m_beneath);
        // Back to blending, or the colour would replace the picture instead of dimming it.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.fillPath(shape, m_maskColor);
        return;
    }
    // Still in Source mode: the colour is written with its own alpha over the cleared pixels.
    painter.fillPath(shape, m_maskColor);
}
