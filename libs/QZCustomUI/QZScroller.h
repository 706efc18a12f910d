#pragma once

#include <QScrollBar>

// A thin dark scroll bar: a rounded knob on a clear track, lighter while hovered. Lives on the
// main thread.
class QZScroller : public QScrollBar
{
public:
    explicit QZScroller(Qt::Orientation orientation = Qt::Vertical, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovered = false;
};
