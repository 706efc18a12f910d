/*
 * Records mouse drags as strokes and paints them on a transparent widget. A press starts a stroke
 * with the current tool, colour and width, moves extend it and the release ends it, so a change of
 * settings affects later strokes only. Painting and paintedRegion build their shapes with the same
 * path function, which keeps the reported region in step with the picture.
 */
#include "libs/QZScreenshotService/QZScreenshotService.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>

QZDrawView::QZDrawView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::CrossCursor);
}

void QZDrawView::setDrawId(const QString &toolId)
{
    m_toolId = toolId;
}

void QZDrawView::setDrawSize(float size)
{
    // a width of nothing draws nothing; a huge one would cover the area
    m_size = std::clamp(size, 1.0f, 64.0f);
}

void QZDrawView::setDrawColor(const QColor &color)
{
    if (color.isValid())
        m_color = color;
}

void QZDrawView::clear()
{
    m_strokes.clear();
    // Ends a drag in progress too, so that later moves do not look for the stroke that was
    // removed.
    m_drawing = false;
    update();
    emit strokesChanged();
}

void QZDrawView::undo()
{
    if (m_strokes.empty())
        return;
    m_strokes.pop_back();
    // An undo during a drag removes the stroke being drawn; if the flag stayed set, the next move
    // would extend the stroke before it.
    m_drawing = false;
    update();
    emit strokesChanged();
}

// Spans the first and last point, whichever way the drag went: from (50, 40) to (10, 20) gives
// left 10, top 20, width 40 and height 20. A single point gives an empty rectangle.
QRectF QZDrawView::squareOf(const Stroke &stroke)
{
    if (stroke.points.size() < 2)
        return {};
    return QRectF(stroke.points.front(), stroke.points.back()).normalized();
}

namespace {

QPainterPath pathOf(const QString &toolId, const std::vector<QPointF> &points, const QRectF &square)
{
    QPainterPath path;
    if (toolId == kDefineDrawerSquareName) {
        path.addRect(square);
        return path;
    }
    if (points.empty())
        return path;
    path.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    // A lone point gets a line of 0.01, which the round caps turn into a dot.
    if (points.size() == 1)
        path.lineTo(points.front() + QPointF(0.01, 0));
    return path;
}

} // namespace

QRegion QZDrawView::paintedRegion() const
{
    QRegion region;
    for (const Stroke &stroke : m_strokes) {
        QPainterPathStroker stroker;
        // One more on each side than the pen draws, as room for soft edges and for rounding to
        // whole pixels: a stroke 3 wide counts as 5.
        stroker.setWidth(stroke.width + 2);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        const QPainterPath outline
            = stroker.createStroke(pathOf(stroke.toolId, stroke.points, squareOf(stroke)));
        for (const QPolygonF &polygon : outline.toFillPolygons())
            region += QRegion(polygon.toPolygon());
    }
    // Strokes are kept in the view's coordinates and the region is answered in its parent's: a
    // point at (5, 5) in a view placed at (100, 50) is reported at (105, 55). Parts outside the
    // view are cut off.
    return region.translated(pos()).intersected(geometry());
}

void QZDrawView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Stroke &stroke : m_strokes) {
        QPen pen(stroke.color, stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(pathOf(stroke.toolId, stroke.points, squareOf(stroke)));
    }
}

// Adds the stroke without a repaint or a signal; the first move or the release brings both. Any
// tool id but the pen's draws squares.
void QZDrawView::beginStrokeAt(const QPointF &point)
{
    Stroke stroke;
    stroke.toolId = m_toolId == kDefineDrawerPenName ? kDefineDrawerPenName : kDefineDrawerSquareName;
    stroke.color = m_color;
    stroke.width = m_size;
    stroke.points.push_back(point);
    m_strokes.push_back(std::move(stroke));
    m_drawing = true;
}

void QZDrawView::extendStrokeTo(const QPointF &point)
{
    if (!m_drawing || m_strokes.empty())
        return;
    Stroke &stroke = m_strokes.back();
    // A square keeps two points, the press and the latest position, while the pen keeps each point
    // it is given.
    if (stroke.toolId == kDefineDrawerSquareName) {
        if (stroke.points.size() < 2)
            stroke.points.push_back(point);
        else
            stroke.points.back() = point;
    } else {
        stroke.points.push_back(point);
    }
    update();
    emit strokesChanged();
}

void QZDrawView::endStrokeAt(const QPointF &point)
{
    if (!m_drawing)
        return;
    extendStrokeTo(point);
    // Cleared only after the last point is in, because extendStrokeTo does nothing without the
    // flag.
    m_drawing = false;
    // a click that drew no square leaves nothing behind
    if (!m_strokes.empty() && m_strokes.back().toolId == kDefineDrawerSquareName
        && squareOf(m_strokes.back()).isEmpty()) {
        // An exactly horizontal or vertical drag has an empty square as well and is removed too;
        // pen strokes are kept.
        m_strokes.pop_back();
    }
    update();
    emit strokesChanged();
}

void QZDrawView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        beginStrokeAt(event->position());
}

void QZDrawView::mouseMoveEvent(QMouseEvent *event)
{
    // Needs no button check, since extendStrokeTo ignores moves outside a stroke.
    extendStrokeTo(event->position());
}

void QZDrawView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        endStrokeAt(event->position());
}
