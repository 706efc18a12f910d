/*
 * Runs the frame window around a recorded area: shows it for a region type, lets the user resize
 * it by its edge or move it by a separate handle window, and stores the result in AppSettings.
 * m_region is relative to m_screen, while frame() is in global model coordinates. A drag posts
 * state 1 when it begins and state 0 when it ends, after the area has been stored. updateShapes
 * derives the visible mask and the mouse region from the mode flags, so changes to those flags are
 * followed by a call to it.
 */
#include "recording/RecordRegionWindow.h"

#include "foundation/AppSettings.h"
#include "foundation/RecordRegionInfo.h"
#include "foundation/WindowLevels.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuSeparatorItem.h"
#include "libs/QZCustomUI/QZTitleOnlyMenuItem.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "libs/QZScreenshotService/QZScreenCoordinates.h"
#include "libs/QZScreenshotService/QZScreenshotService.h"
#include "platform/X11WindowShape.h"
#include "platform/X11WindowStack.h"
#include "recording/RecordRegionView.h"
#include "recording/RecordRegionWindowDragHandle.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>

using namespace RecordRegionGeometry;

namespace {

const QString kDragStateName = QStringLiteral("notification.recordRegionWindow.dragStateDidChange");
const QString kDragStateKey = QStringLiteral("define.recordRegionWindow.dragState");
const QString kActivateStateName = QStringLiteral("notification.application.activateStateDidChange");
const QString kActivateStateKey = QStringLiteral("key.application.activateState");

// The pixels the window shows without a compositor: the band outside the recorded area.
constexpr int kShownRing = int(kBorderViewMargin + kBorderInset);

QString rectText(const ScreenRect &r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(r.minX())
        .arg(r.minY())
        .arg(r.width())
        .arg(r.height());
}

// Without a compositor a translucent window cannot blend with what lies below, so its middle has
// to be cut out with a mask instead.
bool shapedWindows()
{
    return X11WindowStack::available() && !X11WindowStack::compositorRunning();
}

} // namespace

std::shared_ptr<RecordRegionWindow> RecordRegionWindow::LoadFromNib()
{
    return std::shared_ptr<RecordRegionWindow>(new RecordRegionWindow());
}

RecordRegionWindow::RecordRegionWindow()
{
    setWindowTitle(QStringLiteral("Record region"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_regionView = new RecordRegionView(this);
    m_dragWindow = new RecordRegionDragHandleWindow(this);
    // the level rule makes 102 the assigned level
    setLevel(kRecordingWindowLevel + 2);
    // One level above the frame, so that the handle stays reachable on top of it. The activation
    // handler keeps the same distance of one.
    m_dragWindow->setLevel(kRecordingWindowLevel + 3);
    setRecordingEnabel(false);
    m_ignoresMouseEvents = true;
    NotificationCenter::defaultCenter().addObserver(this, kActivateStateName,
        [this](const Notification &notification) {
            // Runs at once when the notification arrives on this object's thread and is queued to
            // that thread otherwise, so the widgets are touched from one thread. The notification
            // is captured by copy because it may outlive the post.
            QMetaObject::invokeMethod(this, [this, notification] {
                notificationApplicationActivateStateDidChange(notification);
            });
        });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &RecordRegionWindow::screensChanged);
    mouseMonitorEnable(true);
}

RecordRegionWindow::~RecordRegionWindow()
{
    // The observer's callback captures this, so it is removed before anything else is torn down.
    NotificationCenter::defaultCenter().removeObserver(this);
    delete m_dragWindow;
}

void RecordRegionWindow::postDragState(int state)
{
    // Listeners rely on a 0 following each 1: endResize, endDragIfAny, screensChanged and the end
    // of a handle drag supply it.
    NotificationCenter::defaultCenter().post(kDragStateName, QVariant(), { { kDragStateKey, state } });
}

void RecordRegionWindow::mouseMonitorEnable(bool enable)
{
    m_isMouseMonitorEnable = enable;
    updateShapes();
}

ScreenRect RecordRegionWindow::frame() const
{
    return QZScreenCoordinates::fromWidget(geometry());
}

void RecordRegionWindow::setFrameDirect(const ScreenRect &f)
{
    // While this is set, moveEvent takes the move as the window's own and does not store it as a
    // new area.
    m_placing = true;
    setGeometry(QZScreenCoordinates::toWidget(f));
    m_placing = false;
}

void RecordRegionWindow::updateRegionType_region_screen_animation(
    qint64 type, const ScreenRect &region, const X11ScreenPtr &screen, bool animation)
{
    // Type 2 is a chosen area, 1 the full screen and 0 no area. The type is set before the
    // branches because the functions they call, such as orderOut and updateDragWindowFrame, read
    // it.
    m_type = type;
    m_screen = screen;
    const ScreenRect screenFrame = screen ? screen->frame : ScreenRect();
    if (type == 2) {
        // an area larger than its screen, or reaching past it, is kept on the screen
        m_region = screen ? regionClampedToScreen(region, screenFrame.size) : region;
        setAlphaValue(1);
        setFrameDirect(windowFrameForRegion(m_region, screenFrame.origin));
    } else if (type == 1) {
        // Relative to the screen, hence the zero origin. The window takes the screen's exact
        // frame, without the 5-pt border that a chosen area gets around it.
        m_region = ScreenRect(0, 0, screenFrame.width(), screenFrame.height());
        setFrameDirect(screenFrame);
    } else if (type == 0) {
        m_region = ScreenRect();
        // m_type is already 0 here, so a drag cut short by this call posts its end but does not
        // store an area.
        orderOut();
        return;
    } else {
        return;
    }
    updateDragWindowFrame();
    orderFront();
}

void RecordRegionWindow::setRecordingEnabel(bool enable)
{
    // Has to come before the flag changes: the press handler refuses new drags while recording,
    // but one already under way would otherwise carry on into the run.
    if (enable)
        endDragIfAny();
    m_isRecording = enable;
    updateShapes();
    // Queued, so the handle is shown or hidden after the caller has finished. m_type and the
    // visibility are read at that later moment, while enable keeps the value of this call; calls
    // made in a row run in order and the last one decides.
    QMetaObject::invokeMethod(this, [this, enable] {
        m_regionView->setAlphaValue(1);
        if (enable || m_type != 2)
            m_dragWindow->hide();
        else if (isVisible())
            m_dragWindow->orderFront();
        update();
    }, Qt::QueuedConnection);
}

void RecordRegionWindow::startAnimation(bool start)
{
    m_isAnimationing = start;
    m_regionView->startAnimation(start);
}

void RecordRegionWindow::startScreenshotAnimation()
{
    m_regionView->startScreenshotAnimation();
}

void RecordRegionWindow::setAlphaValue(double alpha)
{
    // A fade still running would overwrite the value set here on its next step.
    delete m_alphaAnimation.data();
    m_alpha = std::clamp(alpha, 0.0, 1.0);
    setWindowOpacity(m_alpha);
    m_dragWindow->setWindowOpacity(m_alpha);
}

void RecordRegionWindow::animateAlphaValue(double alpha, std::chrono::milliseconds duration)
{
    delete m_alphaAnimation.data();
    auto *animation = new QVariantAnimation(this);
    // Starts from the current opacity, so a fade that replaces another goes on from where that one
    // stood, without a jump.
    animation->setStartValue(m_alpha);
    animation->setEndValue(std::clamp(alpha, 0.0, 1.0));
    animation->setDuration(int(duration.count()));
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_alpha = value.toDouble();
        setWindowOpacity(m_alpha);
    });
    m_alphaAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void RecordRegionWindow::orderFront()
{
    // The frame goes up before the handle, so that the handle ends on top. The shapes come last,
    // since they need the native window that showing creates.
    QZCustomWindow::orderFront();
    if (m_type == 2 && !m_isRecording)
        m_dragWindow->orderFront();
    updateShapes();
}

void RecordRegionWindow::orderOut()
{
    // Before hiding, while the frame is still in place to be read and stored.
    endDragIfAny();
    QZCustomWindow::orderOut();
    m_dragWindow->hide();
}

void RecordRegionWindow::addChildCameraPanel(RecordCameraPanelControl *panel)
{
    // The panel interface is not itself a widget, so this is a cast across to the QWidget side of
    // the object. A panel that is no widget gives null and is left alone.
    if (auto *window = dynamic_cast<QWidget *>(panel))
        QZWindowLevelRegistry::shared().addChildWindow(this, window);
}

void RecordRegionWindow::removeChildCameraPanel(RecordCameraPanelControl *panel)
{
    if (auto *window = dynamic_cast<QWidget *>(panel))
        QZWindowLevelRegistry::shared().removeChildWindow(this, window);
}

bool RecordRegionWindow::hasChildCameraPanel(const RecordCameraPanelControl *panel) const
{
    const auto *window = dynamic_cast<const QWidget *>(panel);
    return window && QZWindowLevelRegistry::shared().parentWindow(window) == this;
}

bool RecordRegionWindow::mainWindowAllowsDrag() const
{
    const QWidget *main = AppSettings::AppMainWindow();
    // without a main window (tests of the frame alone) nothing stands in the way
    if (!main)
        return true;
    // A main window that is hidden, minimized or even partly faded blocks dragging.
    return !main->isMinimized() && main->isVisible() && main->windowOpacity() >= 1;
}

bool RecordRegionWindow::isInCanDragRegion(const ScreenPoint &point) const
{
    if (m_isRecording || !mainWindowAllowsDrag())
        return false;
    return isInEdgeBand(frame(), point);
}

X11ScreenPtr RecordRegionWindow::screenOfWindow() const
{
    return QZScreenCoordinates::screenForRect(frame());
}

void RecordRegionWindow::updateRecordRegion()
{
    const X11ScreenPtr screen = screenOfWindow();
    const ScreenRect screenFrame = screen ? screen->frame : ScreenRect();
    m_screen = screen;
    // m_region keeps the area just as the frame shows it; only the stored copy below is cut to the
    // screen and made even. A frame at (95, 95) of 311 by 211 on a screen at the origin gives an
    // area at (100, 100) of 301 by 201, stored as 300 by 200.
    m_region = regionForWindowFrame(frame(), screenFrame.origin);

    const ScreenRect kept = screen ? regionClampedToScreen(m_region, screenFrame.size) : m_region;
    const StoredRegion stored = storedRegion(kept, screenFrame.size);
    auto info = RecordRegionInfo::init();
    info->setRecordScreen(screen);
    info->setRecordRegion(stored.rect);
    info->setRegionType(2);
    // The info object is new, so the fixed-area flag has to be carried over from the last one or
    // this update would lose it.
    if (const auto last = AppSettings::GetLastRegionInfo())
        info->setIsFixedArea(last->isFixedArea());
    // Only the stored info becomes full screen. m_type stays 2, so the window keeps its frame and
    // handle until updateRegionType_region_screen_animation is called with another type.
    if (stored.type == 1)
        info->setRegionType(1);
    AppSettings::SetLastCustomRegionInfo(info);
    AppSettings::SetLastRegionInfo(info);
    CommLog::I(QStringLiteral("Custom Record Region Update:\n{ New Region : %1\n Screen : %2\n}")
                   .arg(rectText(m_region), rectText(screenFrame)));
}

void RecordRegionWindow::updateDragWindowFrame()
{
    if (m_type == 1) {
        m_dragWindow->hide();
        return;
    }
    const QRect g = geometry();
    const QSize handle = m_dragWindow->size();
    // Centres the handle on the frame; dragHandleDidMove does the reverse. A frame at x 95 and 310
    // wide puts a 40-wide handle at 230, and 230 + 20 - 155 leads back to 95.
    m_dragWindow->move(g.x() + (g.width() - handle.width()) / 2,
        g.y() + (g.height() - handle.height()) / 2);
    if (isVisible() && !m_isRecording && m_type == 2)
        m_dragWindow->orderFront();
}

QZMenu *RecordRegionWindow::GetRightMouseDownMenu()
{
    // Built on first use and then kept by the member. Callers get a borrowed pointer and must not
    // delete it.
    if (m_rightMouseDownMenu)
        return m_rightMouseDownMenu.get();
    auto menu = QZMenu::NewMenu();
    menu->setRadius(4);
    menu->setBackgroundColor(Qt::white);
    const QColor hover(61, 208, 238);
    auto all = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
    all->setTitle(QStringLiteral("All Screen"));
    all->setTitleColor(Qt::darkGray);
    all->setTitleHoverColor(hover);
    all->setAction([this](QZMenuItem *) { rightMouseDownMenuActionForChangeRegionToFullScreen(); });
    menu->addItem(all);
    auto separator = QZMenuSeparatorItem::SeparatorItem();
    separator->setLineWidth(0.5);
    separator->setColor(QColor(211, 211, 211, 178));
    menu->addItem(separator);
    auto custom = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
    custom->setTitle(QStringLiteral("Custom"));
    custom->setTitleColor(Qt::darkGray);
    custom->setTitleHoverColor(hover);
    custom->setAction([this](QZMenuItem *) { rightMouseDownMenuActionForChangeRegionToCustom(); });
    menu->addItem(custom);
    m_rightMouseDownMenu = menu;
    return menu.get();
}

void RecordRegionWindow::rightMouseDownMenuActionForChangeRegionToFullScreen()
{
    // Only announces the choice; the frame and m_type do not change here.
    NotificationCenter::defaultCenter().post(
        QStringLiteral("notification.record.recordRegionFullScreenSelect"));
}

void RecordRegionWindow::rightMouseDownMenuActionForChangeRegionToCustom()
{
    NotificationCenter::defaultCenter().post(QStringLiteral("notification.record.recordRegionReselect"));
}

void RecordRegionWindow::setIsDrawMode(bool drawMode)
{
    m_isDrawMode = drawMode;
    updateShapes();
}

void RecordRegionWindow::setIgnoresMouseEvents(bool ignores)
{
    m_ignoresMouseEvents = ignores;
    updateShapes();
}

void RecordRegionWindow::setLevel(qint64 level)
{
    // Levels below the assigned one are ignored, so through this method the level can only stay or
    // rise: once 102 is assigned, a call with 50 does nothing. The normal level is not recorded as
    // assigned, which keeps the value the activation handler returns to.
    if (level < m_assignLevel)
        return;
    QZCustomWindow::setLevel(level);
    if (level != m_normalLevel)
        m_assignLevel = level;
}

void RecordRegionWindow::notificationApplicationActivateStateDidChange(const Notification &notification)
{
    QWidget *main = AppSettings::AppMainWindow();
    if (m_isRecording || (main && main->isMinimized()) || !isVisible())
        return;
    auto &registry = QZWindowLevelRegistry::shared();
    // A notification without the key reads as 0 and is handled as a deactivation.
    const qint64 state = notification.userInfo.value(kActivateStateKey).toLongLong();
    if (state == 0) {
        m_unactivateRegion = m_region;
        // Goes to the registry directly, because setLevel here turns down levels below the
        // assigned one.
        registry.setLevel(this, m_normalLevel);
        registry.setLevel(m_dragWindow, m_normalLevel);
        // The main window is looked up again when the timer fires, as it may have gone by then.
        // With this as the context object, the call is dropped if the frame is destroyed first.
        QTimer::singleShot(100, this, [this] {
            if (QWidget *mainWindow = AppSettings::AppMainWindow())
                QZWindowLevelRegistry::shared().orderWindowAbove(this, mainWindow);
        });
    } else {
        registry.setLevel(this, m_assignLevel);
        registry.setLevel(m_dragWindow, m_assignLevel + 1);
        // The remembered area is empty until a first deactivation, and there is then nothing to
        // put back.
        if (m_unactivateRegion.width() != 0 && m_unactivateRegion.height() != 0)
            updateRegionType_region_screen_animation(m_type, m_unactivateRegion, screenOfWindow(), false);
    }
}

void RecordRegionWindow::updateShapes()
{
    // The flag setters can run before the native window exists, when there is nothing to shape.
    // showEvent calls this again, so no setting made earlier is lost.
    if (!testAttribute(Qt::WA_WState_Created) || !X11WindowStack::available())
        return;
    const QRect all = rect();
    QRegion shown(all);
    // Leaves a ring 5 pixels wide. In a 310 by 210 window the hole is 300 by 200, exactly the
    // recorded area.
    if (shapedWindows()) {
        // what lies beneath the area shows through; the strokes of a drawing surface show too
        shown = QRegion(all) - QRegion(all.adjusted(kShownRing, kShownRing, -kShownRing, -kShownRing));
        for (QObject *child : children()) {
            if (auto *surface = qobject_cast<QZDrawView *>(child); surface && surface->isVisible())
                shown += surface->paintedRegion();
        }
        setMask(shown);
    } else {
        clearMask();
    }
    // There are three outcomes: the whole window while drawing or when mouse events are wanted,
    // the 4-pixel resize band for an idle chosen area, and otherwise nothing. An empty region
    // leaves the pointer to the windows below. The band applies even though m_ignoresMouseEvents
    // is set.
    QRegion input;
    if (m_isDrawMode || !m_ignoresMouseEvents) {
        input = QRegion(all);
    } else if (m_isMouseMonitorEnable && !m_isRecording && m_type == 2) {
        const int band = int(kEdgeBandWidth);
        input = QRegion(all) - QRegion(all.adjusted(band, band, -band, -band));
    }
    X11WindowShape::keepInputRegion(windowHandle(), input);
}

void RecordRegionWindow::mousePressEvent(QMouseEvent *event)
{
    const ScreenPoint point = QZScreenCoordinates::fromWidget(event->globalPosition());
    if (m_isDrawMode || QApplication::activeModalWidget() || m_isRecording
        || !m_isMouseMonitorEnable || !isInCanDragRegion(point)) {
        event->ignore();
        return;
    }
    // While the main window has child windows the press is swallowed: no resize and no menu
    // starts.
    if (const QWidget *main = AppSettings::AppMainWindow();
        main && !QZWindowLevelRegistry::shared().childWindows(main).isEmpty()) {
        return;
    }
    if (event->button() == Qt::RightButton) {
        GetRightMouseDownMenu()->popMenuAtPoint(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Everything a resize needs is captured once at the press. Moves are computed from this start
    // and the total delta, so neither rounding nor the minimum size adds up over many events.
    const ScreenRect f = frame();
    m_liveResizePosition = liveResizePosition(f, point);
    m_sizeLink = AppSettings::GetCustomRegionSizeLinkEnable();
    // The scale may keep an older value when the link is off; the size calculation does not read
    // it then.
    if (m_sizeLink)
        m_resizeScale = resizeScaleFor(f.size, m_liveResizePosition);
    m_resizeEdges = resizeEdgesAt(f, point);
    m_resizeStartFrame = f;
    m_resizeStartPoint = point;
    m_resizing = true;
    postDragState(1);
}

void RecordRegionWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_resizing)
        return;
    if (!(event->buttons() & Qt::LeftButton)) {
        // the release went elsewhere (another client took the pointer): the resize is over
        endResize();
        return;
    }
    const ScreenPoint point = QZScreenCoordinates::fromWidget(event->globalPosition());
    const ScreenPoint delta { point.x - m_resizeStartPoint.x, point.y - m_resizeStartPoint.y };
    ScreenRect next = resizedFrame(
        m_resizeStartFrame, m_resizeEdges, delta, m_sizeLink, m_liveResizePosition, m_resizeScale);
    // the area stays on its screen: the frame may reach past it by its border only
    if (const X11ScreenPtr screen = m_screen ? m_screen : screenOfWindow()) {
        // On a 1920 by 1080 screen at the origin the frame may span -5 to 1925 and -5 to 1085,
        // which lets the area itself reach each edge.
        const double inset = kBorderViewMargin + kBorderInset;
        const ScreenRect allowed(screen->frame.minX() - inset, screen->frame.minY() - inset,
            screen->frame.width() + 2 * inset, screen->frame.height() + 2 * inset);
        const ScreenRect inside = next.intersected(allowed);
        // A cut that would leave a side under 64 is dropped and the uncut frame stands. The cut
        // comes after the aspect was applied, so a linked frame stopped by the screen edge can
        // lose its proportions.
        if (inside.width() >= kMinimumFrameSide && inside.height() >= kMinimumFrameSide)
            next = inside;
    }
    setFrameDirect(next);
    updateDragWindowFrame();
}

void RecordRegionWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_resizing && event->button() == Qt::LeftButton)
        endResize();
}

void RecordRegionWindow::endResize()
{
    // The area is stored before state 0 goes out, so that listeners reacting to the end of the
    // drag find the new values in AppSettings.
    m_resizing = false;
    m_liveResizePosition = kResizeNone;
    updateRecordRegion();
    postDragState(0);
}

void RecordRegionWindow::endDragIfAny()
{
    // Without a drag under way nothing is posted, which keeps callers such as orderOut from
    // announcing an end that had no beginning.
    if (!m_resizing && !m_handleDragging && !m_dragWindow->isDragging())
        return;
    // the release would go to a window that is no longer there: the main window, hidden for
    // the drag, would wait for it for ever
    m_resizing = false;
    m_liveResizePosition = kResizeNone;
    m_handleDragging = false;
    m_dragWindow->cancelDrag();
    if (m_type == 2)
        updateRecordRegion();
    postDragState(0);
}

void RecordRegionWindow::dragHandleStateDidChange(bool began)
{
    // On the end of a drag the area is stored first and the state posted second, as in endResize.
    m_handleDragging = began;
    if (!began)
        updateRecordRegion();
    postDragState(began ? 1 : 0);
}

void RecordRegionWindow::dragHandleDidMove()
{
    const QRect handle = m_dragWindow->geometry();
    const QSize own = size();
    // Keeps moveEvent from storing the area during the move itself; the queued call below stores
    // it instead, reading whatever frame the window has by then.
    m_placing = true;
    move(handle.x() + handle.width() / 2 - own.width() / 2,
        handle.y() + handle.height() / 2 - own.height() / 2);
    m_placing = false;
    // stored once per pass of the event loop, not once per pointer event
    QMetaObject::invokeMethod(this, [this] { updateRecordRegion(); }, Qt::QueuedConnection);
}

void RecordRegionWindow::screensChanged()
{
    // First of all, so that the screen lookups below do not use the list from before the change.
    QZScreenCoordinates::invalidate();
    // Taken before the flags are cleared, since the last step needs to know whether a drag was cut
    // off.
    const bool dragging = m_resizing || m_handleDragging;
    m_resizing = false;
    m_handleDragging = false;
    // the pointer would otherwise carry the frame on where the screen was
    m_dragWindow->cancelDrag();
    if (m_type == 2 && !QZScreenCoordinates::currentScreen(m_screen)) {
        // the area's screen is gone: keep the area on the screen the frame now lies on
        const X11ScreenPtr screen = screenOfWindow();
        // m_region is relative, so the area keeps its offset on the new screen and is cut to fit
        // there.
        if (screen)
            updateRegionType_region_screen_animation(2, m_region, screen, false);
        updateRecordRegion();
    }
    // a drag that lost its screen ends here, so that the main window comes back
    if (dragging)
        postDragState(0);
}

void RecordRegionWindow::resizeEvent(QResizeEvent *event)
{
    QZCustomWindow::resizeEvent(event);
    m_regionView->setGeometry(rect().adjusted(int(kBorderViewMargin), int(kBorderViewMargin),
        -int(kBorderViewMargin), -int(kBorderViewMargin)));
    // The handle's centre and both shapes depend on the window's size, so each resize has to renew
    // them.
    updateDragWindowFrame();
    updateShapes();
}

void RecordRegionWindow::moveEvent(QMoveEvent *event)
{
    QZCustomWindow::moveEvent(event);
    // Stores moves that come from elsewhere, such as the window manager. Placements made here and
    // steps of a resize are left out, because their own paths store the area.
    if (!m_placing && !m_resizing && m_type == 2 && isVisible())
        updateRecordRegion();
}

void RecordRegionWindow::showEvent(QShowEvent *event)
{
    QZCustomWindow::showEvent(event);
    updateShapes();
}

void RecordRegionWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Source mode replaces the pixels, alpha included. Filling with transparent in the normal mode
    // would leave the old content standing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (shapedWindows()) {
        // without blending, the shown band needs a colour of its own
        painter.fillRect(rect(), QColor(70, 70, 70));
    }
    if (m_isRecording)
        return;
    // corner marks while idle
    painter.setPen(QPen(Qt::white, 2));
    const int l = 14;
    // Pulled in from the window's edge so that the 2-pt strokes are not clipped.
    const QRect r = rect().adjusted(1, 1, -2, -2);
    painter.drawLine(r.topLeft(), r.topLeft() + QPoint(l, 0));
    painter.drawLine(r.topLeft(), r.topLeft() + QPoint(0, l));
    painter.drawLine(r.topRight(), r.topRight() - QPoint(l, 0));
    painter.drawLine(r.topRight(), r.topRight() + QPoint(0, l));
    painter.drawLine(r.bottomLeft(), r.bottomLeft() + QPoint(l, 0));
    painter.drawLine(r.bottomLeft(), r.bottomLeft() - QPoint(0, l));
    painter.drawLine(r.bottomRight(), r.bottomRight() - QPoint(l, 0));
    painter.drawLine(r.bottomRight(), r.bottomRight() - QPoint(0, l));
}
