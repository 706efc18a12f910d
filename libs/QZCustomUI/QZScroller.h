#pragma once

#include <QColor>
#include <QScrollBar>

// A thin dark scroll bar: a rounded knob on a clear track, lighter while hovered. Lives on the
// main thread.
class QZScroller : public QScrollBar
{
public:
    explicit QZScroller(Qt::Orientation orientation = Qt::Vertical, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    // The knob's colour at rest; it is drawn lighter while the pointer is over it.
    void setKnobColor(const QColor &color);
    QColor knobColor() const { return m_knobColor; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovered = false;
    QColor m_knobColor = QColor(100, 100, 100);
};
