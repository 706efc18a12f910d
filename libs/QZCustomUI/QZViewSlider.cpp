/*
 * Paints a progress bar as a filled rounded rectangle over a full-width track. Setters store a
 * value and ask for a repaint, which fits the values to the widget's current size.
 */
#include "libs/QZCustomUI/QZViewSlider.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

QZViewSlider::QZViewSlider(QWidget *parent)
    : QWidget(parent)
{ }

void QZViewSlider::setLineWith(qreal width)
{
    m_lineWidth = std::max<qreal>(0, width);
    update();
}

void QZViewSlider::setProgress(double progress)
{
    // NaN is caught first because std::clamp would hand it back unchanged.
    m_progress = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    update();
}

void QZViewSlider::setProgressColor(const QColor &color)
{
    m_progressColor = color;
    update();
}

void QZViewSlider::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void QZViewSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal thickness = std::min<qreal>(m_lineWidth, height());
    const QRectF track(0, (height() - thickness) / 2, width(), thickness);
    const qreal radius = thickness / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_backgroundColor);
    painter.drawRoundedRect(track, radius, radius);
    if (m_progress > 0) {
        QRectF done = track;
        // Never narrower than the line is thick, so the ends stay round: with a track of 200 and
        // thickness 4, progress 0.01 gives 2 and is drawn as 4.
        done.setWidth(std::max(track.width() * m_progress, thickness));
        painter.setBrush(m_progressColor);
        painter.drawRoundedRect(done, radius, radius);
    }
}
