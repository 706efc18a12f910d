#pragma once

#include <QColor>
#include <QWidget>

// A view that fills itself with one colour, optionally with rounded corners and a border: the
// backdrops, bars and boxes of the dark windows. Lives on the main thread.
class QZColorView : public QWidget
{
public:
    explicit QZColorView(QWidget *parent = nullptr);

    void setBackgroundColor(const QColor &color);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setRadius(qreal radius);
    qreal radius() const { return m_radius; }
    // A border of width 0 (the default) is not drawn.
    void setBorderColor(const QColor &color);
    void setBorderLineWidth(qreal width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_backgroundColor = Qt::transparent;
    QColor m_borderColor = Qt::transparent;
    qreal m_radius = 0;
    qreal m_borderWidth = 0;
};
