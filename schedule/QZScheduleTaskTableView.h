#pragma once

#include <QColor>
#include <QTableView>

#include <functional>
#include <memory>

class QZScheduleTaskTableRowView;

// The task table: whole rows selected, several at a time, no grid; each row drawn on the look
// its row view gives it (fill, text colour, bottom line); below the last row the table's own
// background. Main thread.
class QZScheduleTaskTableView : public QTableView
{
public:
    explicit QZScheduleTaskTableView(QWidget *parent = nullptr);
    ~QZScheduleTaskTableView() override;

    void setBackgroundColor(const QColor &color);
    QColor backgroundColor() const;
    int rowHeight() const;
    void setRowHeight(int height);

    // Where the rows' looks come from (the list window); the table then marks the rows it
    // has selected. Without one each row gets a plain row view.
    using RowViewProvider = std::function<std::unique_ptr<QZScheduleTaskTableRowView>(int row)>;
    void setRowViewProvider(RowViewProvider provider);
    std::unique_ptr<QZScheduleTaskTableRowView> rowViewForRow(int row) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void selectionChanged(
        const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    RowViewProvider m_rowViewProvider;
};
