/*
 * Feeds a Qt table from a list of shared file entries, while what a cell shows is fetched from the
 * file list at the moment the view asks. reloadData replaces the whole array, reloadRow only
 * announces that cells have changed, and removeRowsAtIndexes shrinks the array in step with the
 * view. data turns the column number into an identifier, asks the list for that cell by row
 * number, and hands out the part the role calls for.
 */
#include "files/QZFileManagerTableModel.h"

#include "files/MainFileManagerView.h"
#include "libs/QZCustomUI/QZImage.h"

#include <algorithm>

QZFileManagerTableModel::QZFileManagerTableModel(MainFileManagerView *list)
    : QAbstractTableModel(list)
    , m_list(list)
{ }

QString QZFileManagerTableModel::columnIdentifier(int column)
{
    switch (column) {
    case 0:
        return MainFileManagerView::kColumnFileName;
    case 1:
        return MainFileManagerView::kColumnFileDuration;
    case 2:
        return MainFileManagerView::kColumnFileSize;
    default:
        return QString();
    }
}

void QZFileManagerTableModel::reloadData(const FileEntityArray &entries)
{
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

void QZFileManagerTableModel::reloadRow(int row, int column)
{
    if (row < 0 || row >= m_entries.size())
        return;
    // A negative column widens the range to 0 through 2; any other column gives a range of one
    // cell.
    const int first = column < 0 ? 0 : column;
    const int last = column < 0 ? columnCount() - 1 : column;
    emit dataChanged(index(row, first), index(row, last));
}

void QZFileManagerTableModel::removeRowsAtIndexes(const QList<int> &rows)
{
    QList<int> sorted = rows;
    // Sorting also brings equal numbers together, which unique relies on: { 1, 3, 1 } becomes { 3,
    // 1 }, so a row named twice is removed once.
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // from the last row up, so that the rows still to go keep their numbers
    for (const int row : sorted) {
        if (row < 0 || row >= m_entries.size())
            continue;
        // The view has to hear of a removal before and after the array changes. Rows are announced
        // singly because they need not be neighbours.
        beginRemoveRows(QModelIndex(), row, row);
        m_entries.removeAt(row);
        endRemoveRows();
    }
}

std::shared_ptr<QZFileEntity> QZFileManagerTableModel::entityAtRow(int row) const
{
    if (row < 0 || row >= m_entries.size())
        return nullptr;
    return m_entries.at(row);
}

int QZFileManagerTableModel::rowOfEntity(const std::shared_ptr<QZFileEntity> &entity) const
{
    // Compares pointers, so another object for the same file is not found and gives -1.
    return entity ? int(m_entries.indexOf(entity)) : -1;
}

int QZFileManagerTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int QZFileManagerTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant QZFileManagerTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const auto cell
        = m_list->tableView_viewForTableColumn_row(columnIdentifier(index.column()), index.row());
    if (!cell)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return cell->text;
    case Qt::DecorationRole:
        return cell->imageName.isEmpty() ? QVariant() : QVariant(QZImage::named(cell->imageName));
    case Qt::ForegroundRole:
        return cell->textColor;
    default:
        return QVariant();
    }
}

Qt::ItemFlags QZFileManagerTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
