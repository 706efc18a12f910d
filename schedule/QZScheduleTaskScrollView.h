#pragma once

#include <QWidget>

class QAbstractScrollArea;
class QZScroller;

// The frame around the task table: the table takes the whole bounds and the thin scroller lies
// over the rows at the right edge instead of beside them, shown only while there is something
// to scroll. Main thread.
class QZScheduleTaskScrollView : public QWidget
{
public:
    explicit QZScheduleTaskScrollView(QWidget *parent = nullptr);

    // The view takes the table (its own vertical bar is hidden; the scroller stands in).
    void setDocumentView(QAbstractScrollArea *table);
    QAbstractScrollArea *documentView() const { return m_table; }
    QZScroller *verticalScroller() const { return m_scroller; }

    // Lays the table over the whole bounds and the scroller over its right edge.
    void tile();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateScrollerVisibility();

    QAbstractScrollArea *m_table = nullptr;
    QZScroller *m_scroller;
};
