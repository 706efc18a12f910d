#pragma once

#include "libs/QZFileManager/QZFileEntity.h"

#include <QAbstractTableModel>
#include <QList>

#include <memory>

class MainFileManagerView;

// The rows the file table shows: the entries of the list's shown array as read at the table's
// last reload, in order. Cells come from the list (its data source); the entries stay what the
// rows show until the next reload, so an action on a selected row always reaches the entry the
// user sees there. Lives on the main thread.
class QZFileManagerTableModel : public QAbstractTableModel
{
public:
    using FileEntityArray = QList<std::shared_ptr<QZFileEntity>>;

    explicit QZFileManagerTableModel(MainFileManagerView *list);

    // "File Name", "File Duration", "File Size" for columns 0, 1, 2.
    static QString columnIdentifier(int column);

    // Shows these entries instead (a reload of every row).
    void reloadData(const FileEntityArray &entries);
    // Redraws the cells of the row; column -1 for all of them.
    void reloadRow(int row, int column = -1);
    // Takes these rows out (ascending or not); rows past the end are ignored.
    void removeRowsAtIndexes(const QList<int> &rows);

    FileEntityArray entries() const { return m_entries; }
    std::shared_ptr<QZFileEntity> entityAtRow(int row) const;
    int rowOfEntity(const std::shared_ptr<QZFileEntity> &entity) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    MainFileManagerView *m_list;
    FileEntityArray m_entries;
};
