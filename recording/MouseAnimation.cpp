/*
 * Draws an animated ring for a mouse click, on an overlay window or inside a given parent view.
 * The first animation added creates the manager, which then stays in a static slot and makes one
 * view per animation. Each view steps its own frame counter by a timer and, after the last frame,
 * queues itself with the manager, whose sweep deletes it once a paint has marked it finished. The
 * overlay's frame is stored apart from the manager, so it can be set before the first click.
 */
#include "recording/MouseAnimation.h"

#include "foundation/AppSettings.h"
#include "foundation/MouseClickEntity.h"
#include "foundation/WindowLevels.h"
#include "libs/QZCustomUI/QZCustomWindow.h"
#include "libs/QZScreenshotService/QZScreenCoordinates.h"
#include "platform/X11WindowShape.h"
#include "platform/X11WindowStack.h"
#include "recording/RecordRegionGeometry.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <chrono>

using namespace std::chrono_literals;

namespace {
// 17 frames 30 ms apart: a ring lasts about half a second, long enough to be seen in a video
// at any usual frame rate.
constexpr auto kRingStep = 30ms;
// Finished rings are removed at most this long after their last frame.
constexpr auto kSweepInterval = 300ms;

std::unique_ptr<MouseAnimationManager> &sharedSlot()
{
    static std::unique_ptr<MouseAnimationManager> manager;
    return manager;
}

ScreenRect &overlayFrame()
{
    static ScreenRect frame;
    return frame;
}
} // namespace

MouseAnimationView::MouseAnimationView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(int(RecordRegionGeometry::kRingViewSide), int(RecordRegionGeometry::kRingViewSide));
}

qint64 MouseAnimationView::frameIndex() const
{
    return m_mouseAnimation ? m_mouseAnimation->timestampIndex.load() : 0;
}

// Meant to be called once per view: each call starts another timer, and m_stepTimer remembers only
// the latest.
void MouseAnimationView::showMouseAnimation(const std::shared_ptr<MouseAnimation> &animation)
{
    m_mouseAnimation = animation;
    m_isShowing = true;
    // stepped on the main thread's timer: the frames only need the main thread to draw them
    auto *timer = new QTimer(this);
    timer->setInterval(kRingStep);
    connect(timer, &QTimer::timeout, this, &MouseAnimationView::updateMouseAnimationTimestampIndex);
    m_stepTimer = timer;
    timer->start();
    update();
}

void MouseAnimationView::updateMouseAnimationTimestampIndex()
{
    if (!m_mouseAnimation)
        return;
    if (m_mouseAnimation->timestampIndex < RecordRegionGeometry::kRingLastFrame) {
        ++m_mouseAnimation->timestampIndex;
        update();
        return;
    }
    // Without the timer gone, each further tick would queue the view again.
    delete m_stepTimer.data();
    MouseAnimationManager::addMouseAnimationViewToDeleteList(this);
    // paintEvent is what clears m_isShowing, and the sweep keeps the view until then.
    update();
}

void MouseAnimationView::paintEvent(QPaintEvent *)
{
    if (!m_mouseAnimation)
        return;
    const qint64 index = m_mouseAnimation->timestampIndex;
    // Comes before the check of the event type, so a view that draws nothing for its event is
    // still marked finished and can be removed.
    if (index >= 16)
        m_isShowing = false;
    if (m_mouseAnimation->eventType != 1 && m_mouseAnimation->eventType != 3)
        return;
    const auto entity = AppSettings::MouseClickColorEntity();
    QColor color = entity ? entity->clickColor() : QColor(Qt::red);
    color.setAlphaF(RecordRegionGeometry::ringAlpha(float(color.alphaF()), index));
    const float w = float(width()), h = float(height());
    const float r = RecordRegionGeometry::ringRadius(w, h, index);
    QPainterPath path;
    // Under the odd-even rule only the band between the two circles is filled: with r = 20, the
    // points 18 to 20 from the centre, a ring 2 wide.
    path.setFillRule(Qt::OddEvenFill);
    path.addEllipse(QPointF(w / 2, h / 2), r, r);
    path.addEllipse(QPointF(w / 2, h / 2), r - 2, r - 2);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, color);
}

// nullptr until the first animation is added. The static functions below check for that, so moving
// or hiding the overlay does not create it.
MouseAnimationManager *MouseAnimationManager::shared()
{
    return sharedSlot().get();
}

MouseAnimationManager::MouseAnimationManager()
{
    m_deleteTimer = new QTimer(this);
    m_deleteTimer->setInterval(kSweepInterval);
    connect(m_deleteTimer, &QTimer::timeout, this, &MouseAnimationManager::updateDeleteCache);
    m_deleteTimer->start();
    m_showMouseHotSpotWindow = new QZCustomWindow();
    m_showMouseHotSpotWindow->setWindowTitle(QStringLiteral("Click rings"));
    m_showMouseHotSpotWindow->setAttribute(Qt::WA_ShowWithoutActivating);
    m_showMouseHotSpotWindow->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_showMouseHotSpotWindow->setLevel(kMouseClickWindowLevel);
    m_showMouseHotSpotWindow->setGeometry(QZScreenCoordinates::toWidget(overlayFrame()));
    m_showMouseHotSpotWindow->orderFront();
    updateOverlayShape();
}

QWidget *MouseAnimationManager::overlayWindow() const
{
    return m_showMouseHotSpotWindow;
}

void MouseAnimationManager::addMouseAnimation_OnParentView(
    const std::shared_ptr<MouseAnimation> &animation, QWidget *parentView)
{
    auto &slot = sharedSlot();
    if (!slot)
        slot.reset(new MouseAnimationManager());
    // Set anew by each call: nullptr sends the ring to the overlay, even if the previous one went
    // to a parent view.
    slot->m_provideView = parentView;
    slot->_addMouseAnimation(animation);
}

void MouseAnimationManager::updateWindowFrame(const ScreenRect &frame)
{
    // Remembered even without a manager, because its constructor places the overlay from this
    // value.
    overlayFrame() = frame;
    if (auto *manager = shared())
        manager->m_showMouseHotSpotWindow->setGeometry(QZScreenCoordinates::toWidget(frame));
}

// Hides the overlay but keeps the manager and its timers; the next ring without a parent view
// brings the window back.
void MouseAnimationManager::endShowMouseHotSpot()
{
    if (auto *manager = shared())
        manager->m_showMouseHotSpotWindow->hide();
}

void MouseAnimationManager::addMouseAnimationViewToDeleteList(MouseAnimationView *view)
{
    if (auto *manager = shared())
        manager->m_deleteList.emplace_back(view);
}

// Counts the overlay's rings only, including finished ones that await the sweep; rings inside a
// parent view are not among them.
int MouseAnimationManager::ringCount() const
{
    return int(m_showMouseHotSpotWindow->findChildren<MouseAnimationView *>().size());
}

void MouseAnimationManager::_addMouseAnimation(const std::shared_ptr<MouseAnimation> &animation)
{
    QWidget *host = m_provideView ? m_provideView.data() : m_showMouseHotSpotWindow;
    if (!m_provideView && !m_showMouseHotSpotWindow->isVisible())
        m_showMouseHotSpotWindow->orderFront();
    auto *view = new MouseAnimationView(host);
    // the location is in points from the host's bottom left
    const double side = RecordRegionGeometry::kRingViewSide;
    // Centres the square on the click: with a side of 40, a click at (100, 50) gives a bottom left
    // corner of (80, 30). The host's height is needed to turn y up into the widget's y down.
    view->setGeometry(RecordRegionGeometry::localRectInWindow(
        { animation->location.x - side / 2, animation->location.y - side / 2, side, side },
        host->height()));
    view->show();
    view->showMouseAnimation(animation);
    updateOverlayShape();
}

void MouseAnimationManager::updateDeleteCache()
{
    std::vector<QPointer<MouseAnimationView>> finished;
    std::vector<QPointer<MouseAnimationView>> kept;
    for (const auto &view : m_deleteList) {
        // A view can be destroyed along with its host before the sweep gets to it; its guarded
        // pointer is then null and is dropped.
        if (!view)
            continue;
        (view->isShowing() ? kept : finished).push_back(view);
    }
    m_deleteList = kept;
    for (const auto &view : finished)
        delete view.data();
    // Follows the deletion, since the mask is built from the views the overlay still has.
    if (!finished.empty())
        updateOverlayShape();
}

void MouseAnimationManager::updateOverlayShape()
{
    QWidget *window = m_showMouseHotSpotWindow;
    if (!X11WindowStack::available())
        return;
    if (!X11WindowStack::compositorRunning()) {
        // only the rings show where nothing blends
        QRegion shown;
        for (auto *view : window->findChildren<MouseAnimationView *>())
            shown += QRegion(view->geometry(), QRegion::Ellipse);
        // With no ring left, one pixel stays in the mask, because Qt takes an empty region as no
        // mask at all and the whole overlay would show.
        window->setMask(shown.isEmpty() ? QRegion(0, 0, 1, 1) : shown);
    }
    window->winId(); // makes the native window when there is none yet
    // Needed with and without a compositor: the overlay covers its whole frame and would otherwise
    // take the clicks meant for the windows beneath.
    X11WindowShape::keepInputRegion(window->windowHandle(), QRegion());
}
