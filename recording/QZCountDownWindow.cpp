/*
 * Shows a three-second countdown in a small frameless window and then calls a handler. Starting a
 * countdown registers the window as the current one, centres it on the area to be recorded, and
 * starts two independent clocks: an animation that turns the drawn ring and a one-second timer
 * that changes the digit. The end of the animation, not the last digit, finishes the run. The
 * window is then hidden and unregistered before the handler is called, and closed, which also
 * deletes it, after the handler returns.
 */
#include "recording/QZCountDownWindow.h"

#include "foundation/AppSettings.h"
#include "foundation/RecordRegionInfo.h"
#include "foundation/WindowLevels.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "libs/QZScreenshotService/QZScreenCoordinates.h"
#include "platform/X11WindowShape.h"
#include "platform/X11WindowStack.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <chrono>
#include <numbers>

using namespace std::chrono_literals;

namespace {
// One turn of the background while the digits count 3, 2, 1.
constexpr int kSpinMs = 3000;
// Three ticks fill kSpinMs (3 x 1 s = 3000 ms), so each digit stands for one second; a change to
// either value needs the other and the digit choice in countdownDurationTimer to follow.
constexpr auto kDigitTick = 1s;
constexpr int kWindowSide = 200;

// Empties itself when the window is destroyed, so current() can't return a dangling pointer.
QPointer<QZCountDownWindow> &currentWindow()
{
    static QPointer<QZCountDownWindow> window;
    return window;
}

} // namespace

// The spinning background, drawn here: the resources carry no image for it or for the digits.
class QZCountDownRing : public QWidget
{
public:
    explicit QZCountDownRing(QWidget *parent)
        : QWidget(parent)
    { }
    void setAngle(double radians)
    {
        // The angle is kept in radians, as the animation delivers it, and turned into degrees only
        // when painting.
        m_angle = radians;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The origin moves to the centre first, so that the rotation turns the ring about its
        // middle and not about the top-left corner.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(m_angle * 180 / std::numbers::pi);
        const QRectF box(-width() / 2.0 + 6, -height() / 2.0 + 6, width() - 12, height() - 12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 170));
        painter.drawEllipse(box);
        painter.setPen(QPen(QColor(61, 208, 238), 8, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc starts at the top and runs 270 degrees clockwise; the open quarter is what makes
        // the turning visible.
        painter.drawArc(box.adjusted(8, 8, -8, -8), 90 * 16, -270 * 16);
    }

private:
    double m_angle = 0;
};

QZCountDownWindow *QZCountDownWindow::loadForNib()
{
    return new QZCountDownWindow();
}

QZCountDownWindow *QZCountDownWindow::current()
{
    return currentWindow().data();
}

QZCountDownWindow::QZCountDownWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    // no parent to close: the window ends itself (and is deleted) when its spin ends
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Countdown"));
    resize(kWindowSide, kWindowSide);
    m_background = new QZCountDownRing(this);
    m_background->setGeometry(rect());
    m_digit = new QLabel(this);
    m_digit->setGeometry(rect());
    m_digit->setAlignment(Qt::AlignCenter);
    m_digit->setStyleSheet(QStringLiteral("color: white; font-size: 72px; font-weight: bold;"));
    m_digit->setText(QStringLiteral("3"));
}

QZCountDownWindow::~QZCountDownWindow()
{
    // The handler may already have started another countdown, which is then the current one and
    // must stay registered.
    if (currentWindow() == this)
        currentWindow().clear();
}

ScreenPoint QZCountDownWindow::centredOrigin(const ScreenRect &area, const ScreenSize &windowSize)
{
    // For example, an area starting at x = 100 and 800 wide with a window 200 wide gives (800 -
    // 200) / 2 + 100 = 400. An area smaller than the window gives an origin outside the area.
    return { (area.width() - windowSize.width) / 2 + area.minX(),
        (area.height() - windowSize.height) / 2 + area.minY() };
}

void QZCountDownWindow::showCountDownAnimationWithCompletedBlock(std::function<void()> completed)
{
    showCountDownAnimationWithRecordActionType_completedBlock(0, std::move(completed));
}

void QZCountDownWindow::showCountDownAnimationWithRecordActionType_completedBlock(
    qint64 recordActionType, std::function<void()> completed)
{
    currentWindow() = this;
    m_completedBlock = std::move(completed);

    // Stays default-constructed when there is no last region or no main screen; the countdown
    // still runs and the handler is still called.
    ScreenRect area;
    if (recordActionType == 0) {
        if (const auto region = AppSettings::GetLastRegionInfo()) {
            const X11ScreenPtr screen = region->recordScreen();
            const ScreenPoint origin = screen ? screen->frame.origin : ScreenPoint();
            // The stored region is relative to its own screen, so that screen's origin is added to
            // get a position among all screens.
            area = region->recordRegion().offsetBy(origin.x, origin.y);
        }
    } else if (const X11ScreenPtr main = QZScreenCoordinates::mainScreen()) {
        area = main->frame;
    }
    const ScreenPoint origin = centredOrigin(area, { double(width()), double(height()) });
    setGeometry(QZScreenCoordinates::toWidget({ origin.x, origin.y, double(width()), double(height()) }));

    QZWindowLevelRegistry::shared().setLevel(this, kRecordingWindowLevel + 10);
    show();
    QZWindowLevelRegistry::shared().orderFront(this);
    // Done after show(), because windowHandle() is null until the native window exists. Without a
    // compositor the corners can't be transparent, so the window is cut to the same 6-pixel inset
    // ellipse that the ring paints.
    if (X11WindowStack::available()) {
        if (!X11WindowStack::compositorRunning())
            setMask(QRegion(rect().adjusted(6, 6, -6, -6), QRegion::Ellipse));
        // the countdown never stands in the way of the pointer
        X11WindowShape::keepInputRegion(windowHandle(), QRegion());
    }

    auto *spin = new QVariantAnimation(this);
    spin->setStartValue(0.0);
    spin->setEndValue(2 * std::numbers::pi);
    spin->setDuration(kSpinMs);
    connect(spin, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { m_background->setAngle(value.toDouble()); });
    connect(spin, &QVariantAnimation::finished, this, [this] { animationDidStop_finished(true); });
    m_spin = spin;
    spin->start();

    m_duration = 0;
    auto *timer = new QTimer(this);
    timer->setInterval(kDigitTick);
    connect(timer, &QTimer::timeout, this, &QZCountDownWindow::countdownDurationTimer);
    m_durationTimer = timer;
    timer->start();
}

void QZCountDownWindow::countdownDurationTimer()
{
    // The constructor already shows 3, so the first tick (n = 0) sets 2 and the second (n = 1)
    // sets 1. The third leaves 1 standing until the spin ends; the stop from n = 3 on matters only
    // if the timer outlasts the spin.
    const qint32 n = m_duration++;
    const int digit = n == 0 ? 2 : n == 1 ? 1 : 0;
    if (digit != 0) {
        m_digit->setText(QString::number(digit));
    } else if (n >= 3 && m_durationTimer) {
        m_durationTimer->stop();
    }
}

void QZCountDownWindow::animationDidStop_finished(bool)
{
    // Moved into a local so that the handler runs at most once, even if this method is entered
    // again.
    auto completed = std::move(m_completedBlock);
    m_completedBlock = nullptr;
    // the window closes before the handler starts the run, so that it is not recorded
    if (m_durationTimer)
        m_durationTimer->stop();
    hide();
    // Unregistered before the handler runs, so that current() no longer reports this window there
    // and a countdown started by the handler isn't cleared.
    if (currentWindow() == this)
        currentWindow().clear();
    if (completed)
        completed();
    close();
}
