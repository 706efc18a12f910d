/*
 * Paints a horizontal header in two layers: paintEvent fills the whole viewport with the cells'
 * ground colour, then the base class calls paintSection for the sections on show. Cells are stored
 * by logical index, so a cell stays with its column if the sections are moved.
 */
#include "schedule/QZScheduleTaskTableHeaderView.h"

#include "schedule/QZScheduleTaskTableHeaderCell.h"

#include <QPainter>

QZScheduleTaskTableHeaderView::QZScheduleTaskTableHeaderView(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QZScheduleTaskTableHeaderView::~QZScheduleTaskTableHeaderView() = default;

void QZScheduleTaskTableHeaderView::setHeaderCell(
    int section, std::shared_ptr<QZScheduleTaskTableHeaderCell> cell)
{
    // A null cell removes the entry, and the section falls back to the model's title.
    if (cell)
        m_cells.insert(section, std::move(cell));
    else
        m_cells.remove(section);
    viewport()->update();
}

std::shared_ptr<QZScheduleTaskTableHeaderCell> QZScheduleTaskTableHeaderView::headerCell(
    int section) const
{
    return m_cells.value(section);
}

void QZScheduleTaskTableHeaderView::paintEvent(QPaintEvent *event)
{
    {
        // The inner block ends this painter before the base class opens its own on the same
        // viewport.
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), QZScheduleTaskTableHeaderCell::backgroundColor());
    }
    QHeaderView::paintEvent(event);
}

void QZScheduleTaskTableHeaderView::paintSection(
    QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (const auto cell = headerCell(logicalIndex)) {
        cell->drawWithFrame_inView(painter, rect, viewport());
        return;
    }
    const QString title
        = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    QZScheduleTaskTableHeaderCell(title).drawWithFrame_inView(painter, rect, viewport());
}
