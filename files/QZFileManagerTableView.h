#pragma once

#include <QColor>
#include <QTableView>

#include <functional>
#include <memory>

class QZFileManagerTableRowView;

// The file table: whole rows selected, several at a time; grey stripes over its whole height,
// below the last row too; each row drawn with the look its row view gives it. Lives on the main
// thread.
class QZFileManagerTableView : public QTableView
{
public:
    explicit QZFileManagerTableView(QWidget *parent = nullptr);
    ~QZFileManagerTableView() override;

    static QColor accentColor() { return QColor(61, 208, 238); }
    static QColor cellTextColor() { return QColor(170, 170, 170); }

    // Selected (52, 63, 72); not selected (54, 54, 54) for an even row, (51, 51, 51) for an odd.
    static QColor rowBackgroundColorWithRowIndex_isSelected(qint64 row, bool selected);

    int rowHeight() const;
    void setRowHeight(int height);

    // Where the rows' looks come from (the list); the table then marks the rows it selects.
    using RowViewProvider = std::function<std::unique_ptr<QZFileManagerTableRowView>(int row)>;
    void setRowViewProvider(RowViewProvider provider);
    std::unique_ptr<QZFileManagerTableRowView> rowViewForRow(int row) const;

    // Stripes over the clip rectangle (viewport coordinates), one per row height, each in the
    // not-selected colour of the row it lies in, whether or not a row is there.
    void drawBackgroundInClipRect(QPainter *painter, const QRect &clip) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RowViewProvider m_rowViewProvider;
};
