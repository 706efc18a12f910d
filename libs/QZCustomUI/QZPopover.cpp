/*
 * Shows a content widget in a rounded window whose arrow points at a rectangle of another widget.
 * Each showing closes the previous window, picks a side with room, works out the window's origin
 * and the arrow's position, and passes the content to a new PopoverWindow. That window becomes the
 * content's parent, shapes itself and paints. It deletes itself when closed, and content still
 * inside goes with it.
 */
#include "libs/QZCustomUI/QZPopover.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// Both the arrow's height and half its base, so the arrow is 8 deep and 16 wide.
constexpr int kArrowSize = 8;
constexpr qreal kRadius = 6;

// The pop-over's window: a rounded body with an arrow on one side; the content fills the body.
class PopoverWindow : public QWidget
{
public:
    // A transient pop-over is a Qt::Popup, which closes on a click elsewhere; the ToolTip kind
    // stays until it is closed.
    PopoverWindow(bool transient, QColor background)
        : QWidget(nullptr,
            (transient ? Qt::Popup : Qt::ToolTip) | Qt::FramelessWindowHint
                | Qt::NoDropShadowWindowHint)
        , m_background(background)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
    }

    void place(QWidget *content, int edge, qreal arrowOffset)
    {
        m_edge = edge;
        m_arrowOffset = arrowOffset;
        content->setParent(this);
        // The content's own size wins, and sizeHint steps in when that is empty. The show method
        // uses the same rule to place the window, so the two must stay alike.
        const QSize size = content->size().isEmpty() ? content->sizeHint() : content->size();
        content->resize(size);
        // The content moves only when the arrow is at the top or left. For MinYEdge, content of
        // 200 by 100 sits at (0, 8) in a window of 200 by 108.
        QPoint origin(0, 0);
        if (edge == QZPopover::MinYEdge)
            origin.setY(kArrowSize);
        else if (edge == QZPopover::MaxXEdge)
            origin.setX(kArrowSize);
        content->move(origin);
        content->show();
        const bool vertical = edge == QZPopover::MinYEdge || edge == QZPopover::MaxYEdge;
        resize(size + (vertical ? QSize(0, kArrowSize) : QSize(kArrowSize, 0)));
        // Comes after the resize, because the outline is computed from the window's current size.
        updateShape();
    }

    QWidget *content() const
    {
        // Relies on the content being the window's only direct child widget.
        const auto children = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        return children.isEmpty() ? nullptr : children.first();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(outline(), m_background);
    }

private:
    // The window's area without the strip kept for the arrow.
    QRectF body() const
    {
        QRectF r(rect());
        switch (m_edge) {
        case QZPopover::MinYEdge:
            return r.adjusted(0, kArrowSize, 0, 0);
        case QZPopover::MaxYEdge:
            return r.adjusted(0, 0, 0, -kArrowSize);
        case QZPopover::MinXEdge:
            return r.adjusted(0, 0, -kArrowSize, 0);
        default:
            return r.adjusted(kArrowSize, 0, 0, 0);
        }
    }

    QPainterPath outline() const
    {
        QPainterPath path;
        const QRectF b = body();
        path.addRoundedRect(b, kRadius, kRadius);
        QPolygonF arrow;
        const qreal a = kArrowSize;
        switch (m_edge) {
        case QZPopover::MinYEdge:
            arrow << QPointF(m_arrowOffset - a, b.top()) << QPointF(m_arrowOffset, 0)
                  << QPointF(m_arrowOffset + a, b.top());
            break;
        case QZPopover::MaxYEdge:
            arrow << QPointF(m_arrowOffset - a, b.bottom()) << QPointF(m_arrowOffset, height())
                  << QPointF(m_arrowOffset + a, b.bottom());
            break;
        case QZPopover::MinXEdge:
            arrow << QPointF(b.right(), m_arrowOffset - a) << QPointF(width(), m_arrowOffset)
                  << QPointF(b.right(), m_arrowOffset + a);
            break;
        default:
            arrow << QPointF(b.left(), m_arrowOffset - a) << QPointF(0, m_arrowOffset)
                  << QPointF(b.left(), m_arrowOffset + a);
            break;
        }
        path.addPolygon(arrow);
        // Merges body and arrow into a single outline, used for both the painting and the mask.
        return path.simplified();
    }

    void updateShape()
    {
        // pop-ups are not composited on every desktop; the shape keeps the corners clear
        setMask(QRegion(outline().toFillPolygon().toPolygon()));
    }

    QColor m_background;
    int m_edge = QZPopover::MinYEdge;
    qreal m_arrowOffset = 0;
};

} // namespace

QZPopover &QZPopover::sharedPopover()
{
    // Never deleted, so its destructor does not touch widgets while the program is shutting down.
    static auto *popover = new QZPopover;
    return *popover;
}

QZPopover::QZPopover() = default;

QZPopover::~QZPopover()
{
    close();
}

void QZPopover::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    if (m_window)
        m_window->update();
}

void QZPopover::showContentView_relativeToRect_ofView_preferredEdge(
    QWidget *content, const QRect &rect, QWidget *view, int preferredEdge)
{
    // Closing comes before the null check, so a call without content or view simply leaves nothing
    // shown.
    close();
    if (!content || !view)
        return;
    auto *window = new PopoverWindow(m_transient, m_backgroundColor);
    m_window = window;
    // Global coordinates, to be comparable with the screen's available area.
    const QRect anchor(view->mapToGlobal(rect.topLeft()), rect.size());
    const QSize size = content->size().isEmpty() ? content->sizeHint() : content->size();
    QScreen *screen = view->screen() ? view->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(anchor.center(), QSize(1, 1));

    // flip to the opposite side when the preferred one has no room
    int edge = std::clamp(preferredEdge, 0, 3);
    const auto fits = [&](int e) {
        switch (e) {
        case MinYEdge:
            return anchor.bottom() + kArrowSize + size.height() <= room.bottom();
        case MaxYEdge:
            return anchor.top() - kArrowSize - size.height() >= room.top();
        case MinXEdge:
            return anchor.left() - kArrowSize - size.width() >= room.left();
        default:
            return anchor.right() + kArrowSize + size.width() <= room.right();
        }
    };
    // Adding 2 modulo 4 gives the opposite side (1 becomes 3, 3 becomes 1), so the edge values
    // must keep that order. When neither side fits, the preferred one stays.
    if (!fits(edge) && fits((edge + 2) % 4))
        edge = (edge + 2) % 4;
    m_shownEdge = edge;

    QPoint origin;
    qreal arrowOffset = 0;
    const bool vertical = edge == MinYEdge || edge == MaxYEdge;
    if (vertical) {
        // Centred on the anchor, then pushed back onto the screen: with the anchor's centre at 20,
        // a width of 200 and the screen starting at 0, x goes from -80 to 0. The inner max keeps
        // the bounds in order for content wider than the screen, which is then aligned left.
        const int x = std::clamp(anchor.center().x() - size.width() / 2, room.left(),
            std::max(room.left(), room.right() - size.width()));
        // The arrow's strip is part of the window. Above an anchor whose top is 300, content 100
        // high gives y = 192, and the 108 high window ends at 299, right against the anchor.
        const int y
            = edge == MinYEdge ? anchor.bottom() + 1 : anchor.top() - size.height() - kArrowSize;
        origin = QPoint(x, y);
        // Measured from the window's left edge, so the arrow still points at the anchor after the
        // window was pushed aside. The limit of 8 + 6 = 14 from either end keeps its base off the
        // rounded corners.
        arrowOffset = std::clamp<qreal>(
            anchor.center().x() - x, kArrowSize + kRadius, size.width() - kArrowSize - kRadius);
    } else {
        // The same placement with the axes swapped, for a window to the left or right of the
        // anchor.
        const int y = std::clamp(anchor.center().y() - size.height() / 2, room.top(),
            std::max(room.top(), room.bottom() - size.height()));
        const int x
            = edge == MaxXEdge ? anchor.right() + 1 : anchor.left() - size.width() - kArrowSize;
        origin = QPoint(x, y);
        arrowOffset = std::clamp<qreal>(
            anchor.center().y() - y, kArrowSize + kRadius, size.height() - kArrowSize - kRadius);
    }
    // Size, mask and position are settled before show, so the window does not appear first in the
    // wrong place or shape.
    window->place(content, edge, arrowOffset);
    window->move(origin);
    window->show();
}

void QZPopover::close()
{
    if (m_window)
        m_window->close();
    m_window = nullptr;
}

bool QZPopover::isShown() const
{
    return m_window && m_window->isVisible();
}

QWidget *QZPopover::contentView() const
{
    // The cast holds because the show method stores a PopoverWindow here.
    return m_window ? static_cast<PopoverWindow *>(m_window.data())->content() : nullptr;
}
