#pragma once

#include <QWidget>

class QTableView;
class QZScroller;

// The frame around the file table: the table takes the whole bounds and the thin scroller lies
// over the rows at the right edge instead of beside them, shown only while there is something
// to scroll. Lives on the main thread.
class MainFileManagerScrollView : public QWidget
{
public:
    MainFileManagerScrollView(QTableView *table, QZScroller *scroller, QWidget *parent = nullptr);

    // Lays the table over the whole bounds and the scroller over its right edge.
    void tile();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateScrollerVisibility();

    QTableView *m_table;
    QZScroller *m_scroller;
};
