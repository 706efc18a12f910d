/*
 * Paints the border of a recorded area and animates it. A timer shifts the dash phase and a
 * separate animation drives the opacity; both just change a member and call update(), and
 * paintEvent draws from those members. Pausing freezes the phase while the timer keeps running.
 */
#include "recording/RecordRegionView.h"

#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {
// The dashes move 1 pt a tick, 20 pt a second: visibly alive, slow enough to read as a line.
constexpr auto kDashTick = 50ms;
// The still flash: out over 0.25 s from 0.25 s, fully back at 0.5 s.
constexpr int kFlashHalfMs = 250;
} // namespace

RecordRegionView::RecordRegionView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

RecordRegionView::~RecordRegionView()
{
    delete m_animationTimer.data();
}

void RecordRegionView::startAnimation(bool start)
{
    if (start) {
        m_animationing = true;
        // A repeated start reuses the timer. Stopping deletes it, which clears the QPointer, so
        // the next start builds a new one.
        if (!m_animationTimer) {
            m_animationTimer = new QTimer(this);
            m_animationTimer->setInterval(kDashTick);
            connect(m_animationTimer, &QTimer::timeout, this, &RecordRegionView::dashAnimation);
        }
        m_animationTimer->start();
    } else {
        m_animationing = false;
        delete m_animationTimer.data();
    }
    update();
}

void RecordRegionView::dashAnimation()
{
    if (!m_isPaused)
        m_drawPhase -= 1;
    update();
}

void RecordRegionView::setAlphaValue(double alpha)
{
    m_alpha = std::clamp(alpha, 0.0, 1.0);
    update();
}

void RecordRegionView::startScreenshotAnimation()
{
    // A flash still running must go first, or two animations would write the opacity in turn. The
    // pointer is null once a finished flash has deleted itself.
    delete m_flash.data();
    auto *flash = new QVariantAnimation(this);
    flash->setDuration(2 * kFlashHalfMs);
    // Opacity stays at 1 for the first half, then drops to 0 and returns within the second.
    flash->setKeyValueAt(0, 1.0);
    flash->setKeyValueAt(0.5, 1.0);
    flash->setKeyValueAt(0.75, 0.0);
    flash->setKeyValueAt(1, 1.0);
    flash->setEasingCurve(QEasingCurve::InOutQuad);
    connect(flash, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { setAlphaValue(value.toDouble()); });
    connect(flash, &QVariantAnimation::finished, this, [this] { setAlphaValue(1); });
    m_flash = flash;
    flash->start(QAbstractAnimation::DeleteWhenStopped);
}

void RecordRegionView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(m_alpha);
    const QRectF bounds = rect();
    if (m_animationing) {
        // a 4-pt stroke on the bounds leaves a 2-pt band inside the edge
        painter.setPen(QPen(borderColor(), 4));
        painter.drawRect(bounds);
    }
    QPen dash(m_animationing ? QColor(Qt::black) : borderColor(), 1);
    dash.setDashPattern({ 6, 6 });
    dash.setDashOffset(m_drawPhase);
    dash.setJoinStyle(Qt::RoundJoin);
    painter.setPen(dash);
    // Centred 1.5 pt in, the 1-pt line covers 1 to 2 pt from the edge and so stays on the red
    // band.
    painter.drawRect(bounds.adjusted(1.5, 1.5, -1.5, -1.5));
}
