#pragma once

#include <QColor>
#include <QWidget>

// A bar that shows progress from 0 to 1 as a rounded line across the view: the progress bars
// of the upload window and the sound-device installer. Lives on the main thread.
class QZViewSlider : public QWidget
{
public:
    explicit QZViewSlider(QWidget *parent = nullptr);

    void setLineWith(qreal width);
    qreal lineWith() const { return m_lineWidth; }
    // Clamped to 0...1; NaN shows 0.
    void setProgress(double progress);
    double progress() const { return m_progress; }
    void setProgressColor(const QColor &color);
    void setBackgroundColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_lineWidth = 4;
    double m_progress = 0;
    QColor m_progressColor = QColor(61, 208, 238);
    QColor m_backgroundColor = QColor(65, 65, 65);
};
