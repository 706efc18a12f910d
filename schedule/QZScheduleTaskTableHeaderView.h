#pragma once

#include <QHash>
#include <QHeaderView>

#include <memory>

class QZScheduleTaskTableHeaderCell;

// The task table's header: a dark ground under its columns' header cells. A column without a
// cell of its own is drawn by a cell with the model's title. Main thread.
class QZScheduleTaskTableHeaderView : public QHeaderView
{
public:
    explicit QZScheduleTaskTableHeaderView(QWidget *parent = nullptr);
    ~QZScheduleTaskTableHeaderView() override;

    void setHeaderCell(int section, std::shared_ptr<QZScheduleTaskTableHeaderCell> cell);
    std::shared_ptr<QZScheduleTaskTableHeaderCell> headerCell(int section) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    QHash<int, std::shared_ptr<QZScheduleTaskTableHeaderCell>> m_cells;
};
