/*
 * Paints a horizontal volume slider by hand, in layers from the back: grey track, live level,
 * filled part up to the value, knob. While the live level is on, the filled part turns translucent
 * so that the level beneath it shows through. QSlider keeps the value; this code adds the level
 * and the drawing.
 */
#include "libs/QZCustomUI/QZAudioImageSlider.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kTrackHeight = 4;
constexpr qreal kKnobSize = 12;

} // namespace

QZAudioImageSlider::QZAudioImageSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    setRange(0, 100);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void QZAudioImageSlider::setDynamicVolumeEnable(bool enable)
{
    m_dynamicEnable = enable;
    update();
}

void QZAudioImageSlider::setDynamicVolume(double volume)
{
    // NaN is caught first, since std::clamp would let it through to the width of the level bar.
    m_dynamicVolume = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 100.0);
    if (m_dynamicEnable)
        update();
}

void QZAudioImageSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    // Half a knob stays free at each end: a widget 200 wide has a track of 188, and the knob
    // reaches both edges without being cut.
    const qreal left = kKnobSize / 2;
    const qreal span = std::max<qreal>(1, width() - kKnobSize);
    const QRectF track(left, (height() - kTrackHeight) / 2, span, kTrackHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(65, 65, 65));
    painter.drawRoundedRect(track, 2, 2);

    // At least 1, so that an empty range does not divide by zero.
    const double range = std::max(1, maximum() - minimum());
    const qreal valueX = span * (value() - minimum()) / range;
    if (m_dynamicEnable && m_dynamicVolume > 0) {
        // the level shows how loud the device is now, within the chosen volume
        QRectF level = track;
        // Capped at the value: a level of 80 with the slider at 50 of 100 fills half the span.
        level.setWidth(span * std::min(m_dynamicVolume / 100.0, (value() - minimum()) / range));
        painter.setBrush(QColor(120, 220, 120));
        painter.drawRoundedRect(level, 2, 2);
    }
    QRectF filled = track;
    filled.setWidth(valueX);
    painter.setBrush(QColor(61, 208, 238, m_dynamicEnable ? 110 : 255));
    painter.drawRoundedRect(filled, 2, 2);

    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(valueX, (height() - kKnobSize) / 2, kKnobSize, kKnobSize));
}
