/*
 * Paints a table whose row looks come from a callback. paintEvent lays the stripes over the
 * exposed area first and then lets QTableView draw the cells on top. For each cell the delegate
 * gets a look from rowViewForRow, applies its opacity and, in a selected row, its fill and text
 * colour; icon, text and ordinary colour come from the model by role. The vertical header holds
 * the row height that the stripes and the rows share.
 */
#include "files/QZFileManagerTableView.h"

#include "files/QZFileManagerTableRowView.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

constexpr int kCellTextInset = 10;
constexpr int kIconSize = 16;
constexpr int kIconTextGap = 6;

// Draws a cell on its row's look: the selection fill, the name's icon, the text.
class FileCellDelegate : public QStyledItemDelegate
{
public:
    explicit FileCellDelegate(QZFileManagerTableView *table)
        : QStyledItemDelegate(table)
        , m_table(table)
    { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        // The look is obtained again for each cell painted and dropped when paint returns, so
        // changes made to it here do not last.
        const auto rowView = m_table->rowViewForRow(index.row());
        painter->save();
        // Applies to the fill, icon and text up to restore; the stripe underneath was painted
        // earlier and keeps its full opacity.
        if (rowView)
            painter->setOpacity(rowView->alphaValue());
        if (rowView && rowView->isSelected())
            rowView->drawSelectionInRect(painter, option.rect);

        QRect textRect = option.rect.adjusted(kCellTextInset, 0, -kCellTextInset, 0);
        const QPixmap icon = index.data(Qt::DecorationRole).value<QPixmap>();
        if (!icon.isNull()) {
            // Centred in the height: a 36 pixel row leaves (36 - 16) / 2 = 10 pixels above the
            // icon.
            const QRect iconRect(textRect.left(),
                option.rect.top() + (option.rect.height() - kIconSize) / 2, kIconSize, kIconSize);
            painter->drawPixmap(iconRect, icon);
            // right() is the last pixel inside the icon, hence the + 1. In a cell starting at 0
            // the icon covers 10 to 25 and the text begins at 32.
            textRect.setLeft(iconRect.right() + 1 + kIconTextGap);
        }
        QColor color = index.data(Qt::ForegroundRole).value<QColor>();
        if (rowView && rowView->isSelected())
            color = rowView->textColor();
        painter->setPen(color.isValid() ? color : QZFileManagerTableView::cellTextColor());
        painter->setFont(option.font);
        // Eliding in the middle keeps the end of a long file name, and so its extension, readable.
        const QString text = option.fontMetrics.elidedText(
            index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, textRect.width());
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text);
        painter->restore();
    }

private:
    QZFileManagerTableView *m_table;
};

} // namespace

QZFileManagerTableView::QZFileManagerTableView(QWidget *parent)
    : QTableView(parent)
{
    setItemDelegate(new FileCellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setRowHeight(36);
    // the stripes are the background; nothing else fills the viewport
    viewport()->setAutoFillBackground(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
}

QZFileManagerTableView::~QZFileManagerTableView() = default;

QColor QZFileManagerTableView::rowBackgroundColorWithRowIndex_isSelected(qint64 row, bool selected)
{
    if (selected)
        return QColor(52, 63, 72);
    return row % 2 == 0 ? QColor(54, 54, 54) : QColor(51, 51, 51);
}

int QZFileManagerTableView::rowHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

void QZFileManagerTableView::setRowHeight(int height)
{
    // Lowers the header's own minimum first, so that it does not stand in the way of a small row
    // height.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(height);
}

void QZFileManagerTableView::setRowViewProvider(RowViewProvider provider)
{
    m_rowViewProvider = std::move(provider);
    // The provider affects painting alone, so a repaint is enough and no model reset is needed.
    viewport()->update();
}

std::unique_ptr<QZFileManagerTableRowView> QZFileManagerTableView::rowViewForRow(int row) const
{
    const QRect frame(0, 0, viewport()->width(), rowHeight());
    // Without a provider, or when it answers null for the row, a plain default look is used, so
    // the result is never null.
    auto rowView = m_rowViewProvider ? m_rowViewProvider(row) : nullptr;
    if (!rowView)
        rowView = std::make_unique<QZFileManagerTableRowView>(frame);
    // There is no selection model until a model is set. The mark is only ever added: a look the
    // provider already marked as selected stays so.
    if (selectionModel() && selectionModel()->isRowSelected(row, QModelIndex()))
        rowView->setSelected(true);
    return rowView;
}

void QZFileManagerTableView::drawBackgroundInClipRect(QPainter *painter, const QRect &clip) const
{
    // A height of at least 1 keeps the divisions below from dividing by zero.
    const int height = std::max(1, rowHeight());
    const int offset = verticalOffset();
    // stripes belong to rows of the scrolled content: row i spans [i * height, (i + 1) * height)
    const int first = std::max(0, (clip.top() + offset) / height);
    // With 36 pixel rows, an offset of 50 and a clip from 0 to 99, first is 50 / 36 = 1 and last
    // is 149 / 36 = 4; the stripe of row 1 starts at 36 - 50 = -14.
    const int last = std::max(first, (clip.bottom() + offset) / height);
    for (int row = first; row <= last; ++row) {
        const QRect stripe(clip.x(), row * height - offset, clip.width(), height);
        painter->fillRect(stripe, rowBackgroundColorWithRowIndex_isSelected(row, false));
    }
}

void QZFileManagerTableView::paintEvent(QPaintEvent *event)
{
    {
        // This painter must be gone before the base class opens its own on the viewport, since a
        // widget takes one painter at a time; the inner block ends it.
        QPainter painter(viewport());
        drawBackgroundInClipRect(&painter, event->rect());
    }
    QTableView::paintEvent(event);
}
