#pragma once

#include <QColor>
#include <QWidget>

// Shows a click colour as a ring 3 points wide whose outer edge touches the view's bounds;
// nothing without a colour. Lives on the main thread.
class MouseClickColorDrawView : public QWidget
{
public:
    explicit MouseClickColorDrawView(QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _color;
};
