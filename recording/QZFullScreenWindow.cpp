/*
 * Maintains a transparent window over a whole screen and decides which parts of it are drawn and
 * which take the pointer. Changes to visibility, size, the border view or mouse handling end in
 * updateShapes, which recomputes both from the current state. The border view is a child made on
 * first use; the still flash shows it, fades it out and hides it again.
 */
#include "recording/QZFullScreenWindow.h"

#include "foundation/WindowLevels.h"
#include "libs/QZScreenshotService/QZScreenCoordinates.h"
#include "libs/QZScreenshotService/QZScreenshotService.h"
#include "platform/X11WindowShape.h"
#include "platform/X11WindowStack.h"
#include "recording/RecordRegionView.h"

#include <QTimer>
#include <QVariantAnimation>

std::shared_ptr<QZFullScreenWindow> QZFullScreenWindow::make()
{
    // The constructor is private, so std::make_shared can't be used here.
    std::shared_ptr<QZFullScreenWindow> window(new QZFullScreenWindow());
    const X11ScreenPtr main = QZScreenCoordinates::mainScreen();
    window->setFrame_display(main ? main->frame : ScreenRect(), false);
    window->orderOut();
    return window;
}

QZFullScreenWindow::QZFullScreenWindow()
{
    setWindowTitle(QStringLiteral("Full screen frame"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setLevel(kRecordingWindowLevel - 1);
}

ScreenRect QZFullScreenWindow::frame() const
{
    return QZScreenCoordinates::fromWidget(geometry());
}

void QZFullScreenWindow::setFrame_display(const ScreenRect &f, bool display)
{
    setGeometry(QZScreenCoordinates::toWidget(f));
    if (display)
        update();
}

void QZFullScreenWindow::orderFront()
{
    QZCustomWindow::orderFront();
    // After the base call, because updateShapes does nothing until the native window has been
    // created.
    updateShapes();
}

void QZFullScreenWindow::updateRegionView()
{
    if (!m_regionView) {
        m_regionView = new RecordRegionView(this);
        // Put beneath its siblings, so that the border doesn't cover drawing surfaces that are
        // already there.
        m_regionView->lower();
    }
    m_regionView->setGeometry(rect());
    m_regionView->show();
}

void QZFullScreenWindow::showRegionArea(bool show)
{
    if (show) {
        updateRegionView();
        m_regionView->show();
    } else if (m_regionView) {
        m_regionView->hide();
    }
    updateShapes();
}

// Holds the border at full opacity for 500 ms, then fades it for 250 ms, so it is gone after about
// 750 ms. The window itself stays up afterwards.
void QZFullScreenWindow::startScreenshotAnimation()
{
    if (!isVisible())
        orderFront();
    updateRegionView();
    m_regionView->setAlphaValue(1);
    updateShapes();
    // The border view is the timer's context, so the flash is dropped if the view goes first. The
    // view is a child of this window, which keeps the captured this valid as well.
    QTimer::singleShot(500, m_regionView, [view = m_regionView, this] {
        auto *fade = new QVariantAnimation(view);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setDuration(250);
        connect(fade, &QVariantAnimation::valueChanged, view,
            [view](const QVariant &value) { view->setAlphaValue(value.toDouble()); });
        connect(fade, &QVariantAnimation::finished, this, [this] {
            if (m_regionView)
                m_regionView->hide();
            // Once the view is hidden, the mask must be rebuilt or its border would stay part of
            // the window's shape.
            updateShapes();
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void QZFullScreenWindow::setIgnoresMouseEvents(bool ignores)
{
    m_ignoresMouseEvents = ignores;
    updateShapes();
}

void QZFullScreenWindow::updateShapes()
{
    if (!testAttribute(Qt::WA_WState_Created) || !X11WindowStack::available())
        return;
    // Without a compositor the window would be opaque, so the mask keeps only what is painted: a
    // 2-pixel frame for the border view (on 1920 x 1080 the inner 1916 x 1076 is cut out) plus
    // each visible surface's strokes. It is a snapshot, so a later change to the strokes needs
    // another call.
    if (!X11WindowStack::compositorRunning()) {
        // only the flash's dashed line and the strokes show; the screen stays visible beneath
        QRegion shown;
        if (m_regionView && m_regionView->isVisible())
            shown += QRegion(rect()) - QRegion(rect().adjusted(2, 2, -2, -2));
        for (QObject *child : children()) {
            if (auto *surface = qobject_cast<QZDrawView *>(child); surface && surface->isVisible())
                shown += surface->paintedRegion();
        }
        // an empty mask would mean no shape at all: keep one pixel
        setMask(shown.isEmpty() ? QRegion(0, 0, 1, 1) : shown);
    } else {
        clearMask();
    }
    // Where the pointer is taken doesn't depend on what is drawn: an empty region lets it through
    // to the windows below, the full rectangle catches it even where nothing is painted.
    X11WindowShape::keepInputRegion(
        windowHandle(), m_ignoresMouseEvents ? QRegion() : QRegion(rect()));
}

void QZFullScreenWindow::showEvent(QShowEvent *event)
{
    QZCustomWindow::showEvent(event);
    updateShapes();
}

void QZFullScreenWindow::resizeEvent(QResizeEvent *event)
{
    QZCustomWindow::resizeEvent(event);
    // No layout manages the border view, so it is resized by hand, and before updateShapes.
    if (m_regionView)
        m_regionView->setGeometry(rect());
    updateShapes();
}
