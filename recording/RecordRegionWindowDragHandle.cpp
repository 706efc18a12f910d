/*
 * Draws the round handle of the region frame and turns a left-button drag on it into moves of its
 * own window. A press reports dragHandleStateDidChange(true) to the frame window, each move during
 * the drag reports dragHandleDidMove, and the end reports dragHandleStateDidChange(false).
 * cancelDrag ends a drag without that last report. m_dragging gates it all, so moves and releases
 * outside a drag are ignored.
 */
#include "recording/RecordRegionWindowDragHandle.h"

#include "platform/X11WindowStack.h"
#include "recording/RecordRegionWindow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {
constexpr int kCrossSide = 36;
} // namespace

RecordRegionDragHandleWindow::RecordRegionDragHandleWindow(RecordRegionWindow *frameWindow)
    : m_frameWindow(frameWindow)
{
    setWindowTitle(QStringLiteral("Record region handle"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(kHandleSide, kHandleSide);
    setCursor(Qt::OpenHandCursor);
}

void RecordRegionDragHandleWindow::updateHandleShape()
{
    // without a compositor only the cross shows, not a dark square around it
    if (X11WindowStack::available() && !X11WindowStack::compositorRunning()) {
        // With a side of 60 the circle starts at (60 - 36) / 2 = 12 on both axes. paintEvent
        // computes the same square, and the two must stay equal or the mask would cut the drawing.
        const QRect cross((width() - kCrossSide) / 2, (height() - kCrossSide) / 2, kCrossSide,
            kCrossSide);
        setMask(QRegion(cross, QRegion::Ellipse));
    } else {
        clearMask();
    }
}

void RecordRegionDragHandleWindow::resizeEvent(QResizeEvent *event)
{
    QZCustomWindow::resizeEvent(event);
    updateHandleShape();
}

void RecordRegionDragHandleWindow::showEvent(QShowEvent *event)
{
    QZCustomWindow::showEvent(event);
    updateHandleShape();
}

void RecordRegionDragHandleWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Source mode replaces the pixels instead of blending, so the nearly clear white does not add
    // up over repeated paints; the circle and cross are then blended over it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), QColor(255, 255, 255, 13));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRect cross((width() - kCrossSide) / 2, (height() - kCrossSide) / 2, kCrossSide, kCrossSide);
    // drawn here: the resources carry no image of the cross
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 140));
    painter.drawEllipse(cross);
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    const QPoint c = cross.center();
    painter.drawLine(c - QPoint(11, 0), c + QPoint(11, 0));
    painter.drawLine(c - QPoint(0, 11), c + QPoint(0, 11));
}

void RecordRegionDragHandleWindow::enterEvent(QEnterEvent *event)
{
    setCursor(Qt::OpenHandCursor);
    QZCustomWindow::enterEvent(event);
}

void RecordRegionDragHandleWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setCursor(Qt::ClosedHandCursor);
    m_dragging = true;
    // The grip point is kept for the whole drag so that the handle does not jump. A press at (510,
    // 420) on a handle at (500, 400) stores (10, 20); the pointer at (530, 430) then puts the
    // handle at (520, 410).
    m_pressOffset = event->globalPosition().toPoint() - pos();
    m_frameWindow->dragHandleStateDidChange(true);
}

void RecordRegionDragHandleWindow::cancelDrag()
{
    if (!m_dragging)
        return;
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
}

void RecordRegionDragHandleWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    if (!(event->buttons() & Qt::LeftButton)) {
        // the release went elsewhere (another client took the pointer): the drag is over
        m_dragging = false;
        setCursor(Qt::OpenHandCursor);
        m_frameWindow->dragHandleStateDidChange(false);
        return;
    }
    move(event->globalPosition().toPoint() - m_pressOffset);
    m_frameWindow->dragHandleDidMove();
}

void RecordRegionDragHandleWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    // Cleared before the report, so isDragging() is already false while the frame window handles
    // the end.
    m_dragging = false;
    m_frameWindow->dragHandleStateDidChange(false);
    QTimer::singleShot(10, this, [this] { setCursor(Qt::OpenHandCursor); });
}
