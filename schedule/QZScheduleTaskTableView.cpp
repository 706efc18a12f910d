/*
 * Draws a table in three passes: the row fills, then the cells through QTableView and the
 * delegate, then the bottom lines. Each pass asks rowViewForRow for a fresh row view whose
 * selection state comes from the selection model, so no look is cached and a repaint is enough to
 * show a change. The delegate reaches back into the table for the text colour of its row.
 */
#include "schedule/QZScheduleTaskTableView.h"

#include "schedule/QZScheduleTaskTableRowView.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

constexpr int kCellTextInset = 21; // in line with the header's titles
constexpr int kIconSize = 16;
constexpr int kIconTextGap = 6;

// Draws a cell's icon and text in its row's text colour; the row's fill and line are drawn by
// the table around the cells.
class TaskCellDelegate : public QStyledItemDelegate
{
public:
    // The table is also the delegate's QObject parent and deletes it, so the plain pointer needs
    // no check.
    explicit TaskCellDelegate(QZScheduleTaskTableView *table)
        : QStyledItemDelegate(table)
        , m_table(table)
    { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        const auto rowView = m_table->rowViewForRow(index.row());
        painter->save();
        QRect textRect = option.rect.adjusted(kCellTextInset, 0, -4, 0);
        const QPixmap icon = index.data(Qt::DecorationRole).value<QPixmap>();
        if (!icon.isNull()) {
            // Centres the icon in the cell's height: a 40 high row leaves (40 - 16) / 2 = 12 above
            // it.
            const QRect iconRect(textRect.left(),
                option.rect.top() + (option.rect.height() - kIconSize) / 2, kIconSize, kIconSize);
            painter->drawPixmap(iconRect, icon);
            // right() is the icon's last pixel column, hence the + 1. In a cell that starts at 0
            // the icon covers 21 to 36 and the text starts at 43.
            textRect.setLeft(iconRect.right() + 1 + kIconTextGap);
        }
        painter->setPen(rowView->textColor());
        painter->setFont(option.font);
        const QString text = option.fontMetrics.elidedText(
            index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width());
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text);
        painter->restore();
    }

private:
    QZScheduleTaskTableView *m_table;
};

} // namespace

QZScheduleTaskTableView::QZScheduleTaskTableView(QWidget *parent)
    : QTableView(parent)
{
    setItemDelegate(new TaskCellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setRowHeight(40);
    // Qt fills the viewport from its palette before paintEvent runs, which is what shows below the
    // last row.
    viewport()->setAutoFillBackground(true);
    setBackgroundColor(QColor(51, 51, 51));
    // the rows' looks are the selection; the style draws none of its own
    QPalette colours = palette();
    colours.setColor(QPalette::Highlight, Qt::transparent);
    colours.setColor(QPalette::HighlightedText, QColor(170, 170, 170));
    setPalette(colours);
}

void QZScheduleTaskTableView::selectionChanged(
    const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    // a row's look spans the whole width, past the cells that the selection repaints
    viewport()->update();
}

QZScheduleTaskTableView::~QZScheduleTaskTableView() = default;

void QZScheduleTaskTableView::setBackgroundColor(const QColor &color)
{
    // The viewport and the table each get the colour under both roles, so it holds whichever of
    // the two is used for the fill. backgroundColor() reads it back from the viewport's palette.
    QPalette colours = viewport()->palette();
    colours.setColor(QPalette::Base, color);
    colours.setColor(QPalette::Window, color);
    viewport()->setPalette(colours);
    QPalette own = palette();
    own.setColor(QPalette::Base, color);
    own.setColor(QPalette::Window, color);
    setPalette(own);
    viewport()->update();
}

QColor QZScheduleTaskTableView::backgroundColor() const
{
    return viewport()->palette().color(QPalette::Base);
}

int QZScheduleTaskTableView::rowHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

void QZScheduleTaskTableView::setRowHeight(int height)
{
    // The minimum is lowered first so that the style's own least section height does not limit a
    // small row height.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(height);
}

void QZScheduleTaskTableView::setRowViewProvider(RowViewProvider provider)
{
    m_rowViewProvider = std::move(provider);
    viewport()->update();
}

std::unique_ptr<QZScheduleTaskTableRowView> QZScheduleTaskTableView::rowViewForRow(int row) const
{
    // A provider may return null for a row; that row then gets the plain look, as if no provider
    // were set.
    auto rowView = m_rowViewProvider ? m_rowViewProvider(row) : nullptr;
    if (!rowView)
        rowView = std::make_unique<QZScheduleTaskTableRowView>(
            QRect(0, 0, viewport()->width(), rowHeight()));
    // Set after the provider has run, so the selection model overrides any selection state the
    // provider gave the row view.
    rowView->setSelected(selectionModel() && selectionModel()->isRowSelected(row, QModelIndex()));
    return rowView;
}

void QZScheduleTaskTableView::paintEvent(QPaintEvent *event)
{
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const QRect clip = event->rect();
    // rowAt gives -1 where no row lies. With three rows of 40 in a clip that ends at 299, last
    // becomes 2; with no rows it becomes -1 and neither loop runs.
    int first = rowAt(clip.top());
    if (first < 0)
        first = 0;
    int last = rowAt(clip.bottom());
    if (last < 0)
        last = rows - 1;
    // a row's look spans the whole width, also where no column lies
    auto rowRect = [this](int row) {
        // Takes the default height for each row, which holds while no row is resized on its own.
        return QRect(0, rowViewportPosition(row), viewport()->width(), rowHeight());
    };
    {
        // This painter must end before QTableView::paintEvent opens one on the same viewport,
        // hence the block.
        QPainter painter(viewport());
        for (int row = first; row <= last && row < rows; ++row)
            rowViewForRow(row)->drawSelectionInRect(&painter, rowRect(row));
    }
    QTableView::paintEvent(event);
    // Opened only after the cells are done, so that no cell covers the lines.
    QPainter painter(viewport());
    for (int row = first; row <= last && row < rows; ++row)
        rowViewForRow(row)->drawRect(&painter, rowRect(row));
}
