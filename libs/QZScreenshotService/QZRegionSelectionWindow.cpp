/*
 * Covers the desktop with a window on which a rectangle is dragged, and reports the outcome to the
 * service. begin takes a still of the desktop and shows the window, and the mouse handlers keep
 * the selection in window coordinates. Return, Enter or a double click inside the selection
 * confirms it: confirm moves it to desktop coordinates, and answerFor turns it into a screen and a
 * region relative to that screen. Escape, the right button or the removal of a screen cancels.
 */
#include "libs/QZScreenshotService/QZRegionSelectionWindow.h"

#include "libs/QZScreenshotService/QZScreenCoordinates.h"
#include "libs/QZScreenshotService/QZScreenshotService.h"
#include "platform/X11RegionGrabber.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

namespace {

// The rectangle around all screens: two of 1920 x 1080 side by side give 3840 x 1080. Its corner
// need not be (0, 0). When no screens are listed, Qt's virtual desktop is used.
QRect desktopPixels()
{
    QRect all;
    for (const X11ScreenPtr &screen : QZScreenCoordinates::screens())
        all = all.united(screen->pixels);
    if (all.isEmpty() && QGuiApplication::primaryScreen())
        all = QGuiApplication::primaryScreen()->virtualGeometry();
    return all;
}

// A still of the desktop to select on; a null image when it cannot be grabbed.
QImage desktopPicture(const QRect &pixels)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    X11RegionGrabber grabber;
    if (!grabber.open(pixels) || !grabber.grab(false))
        return {};
    const X11GrabView view = grabber.lastGrab();
    // The QImage made here only points at the view's data; copy() gives the result pixels of its
    // own, which outlive the local grabber.
    return QImage(view.data, view.width, view.height, view.stride, QImage::Format_RGB32).copy();
}

} // namespace

QZRegionSelectionWindow::QZRegionSelectionWindow(ScreenshotServiceManager *service)
    : m_service(service)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Region selection"));
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this,
        &QZRegionSelectionWindow::screensChanged);
}

void QZRegionSelectionWindow::begin()
{
    QZScreenCoordinates::invalidate();
    m_desktop = desktopPixels();
    // Grabbed before the window is shown, so that the window is not in its own picture.
    m_picture = desktopPicture(m_desktop);
    setGeometry(m_desktop);
    setLevel(kSelectionWindowLevel);
    makeKeyAndOrderFront();
    raise();
    // Brings Escape and Return here whichever widget has the focus.
    grabKeyboard();
}

// With a screen whose frame starts at x 1920 and is 1920 wide, a selection from x 2000 to 4000 is
// cut at 3840 and becomes x 80, width 1840. A selection with no part on the chosen screen gives
// the whole screen, and without a screen the answer has none.
QZRegionSelectionWindow::Answer QZRegionSelectionWindow::answerFor(const QRect &pixels)
{
    const ScreenRect global = QZScreenCoordinates::fromWidget(pixels);
    Answer answer;
    answer.screen = QZScreenCoordinates::screenForRect(global);
    if (!answer.screen)
        return answer;
    const ScreenRect &frame = answer.screen->frame;
    // the part on its screen, relative to it: a selection reaching onto another screen keeps
    // only what its own screen shows
    const ScreenRect inside = global.intersected(frame);
    answer.region = inside.isEmpty() ? ScreenRect(0, 0, frame.width(), frame.height())
                                     : inside.offsetBy(-frame.minX(), -frame.minY());
    return answer;
}

// False means that nothing was reported: the selection is too small or lies on no screen. The
// window then stays as it is, and the user can drag again.
bool QZRegionSelectionWindow::confirm()
{
    if (m_selection.width() < kMinimumSelectionSide || m_selection.height() < kMinimumSelectionSide)
        return false;
    // The selection counts from the window's corner: with a desktop starting at x -1920, a
    // selection at 100 lies at -1820.
    const Answer answer = answerFor(m_selection.translated(m_desktop.topLeft()));
    if (!answer.screen)
        return false;
    m_service->finishWithRegion(answer.region, answer.screen);
    return true;
}

void QZRegionSelectionWindow::screensChanged()
{
    // the screens the selection was made on have changed: its rectangle means nothing now
    m_dragging = false;
    m_service->finishWithCancel();
}

void QZRegionSelectionWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_picture.isNull())
        painter.drawImage(rect(), m_picture);
    else
        painter.fillRect(rect(), QColor(40, 40, 40));
    // the dimmed desktop, the selection clear
    QRegion dim(rect());
    if (!m_selection.isEmpty())
        dim -= QRegion(m_selection);
    painter.setClipRegion(dim);
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
    painter.setClipping(false);
    if (m_selection.isEmpty())
        return;
    painter.setPen(QPen(m_service->regionBorderColor(), 2));
    painter.drawRect(m_selection.adjusted(-1, -1, 0, 0));
    const QString size
        = QStringLiteral("%1 x %2").arg(m_selection.width()).arg(m_selection.height());
    // The label sits 22 above the selection, or just inside it when there is no room: for a top of
    // 10 it would start at -12, so it moves to 12.
    QRect label(m_selection.left(), m_selection.top() - 22, 110, 20);
    if (label.top() < 0)
        label.moveTop(m_selection.top() + 2);
    painter.fillRect(label, QColor(0, 0, 0, 170));
    painter.setPen(Qt::white);
    painter.drawText(label, Qt::AlignCenter, size);
}

namespace {

// What a drag from one pixel to another covers: a drag of 400 pixels selects 400, not 401.
QRect spanBetween(const QPoint &a, const QPoint &b)
{
    // The points may come in either order: (300, 200) and (100, 250) give a corner at (100, 200)
    // and a size of 200 x 50. A drag along one axis gives an empty rectangle.
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
        QSize(std::abs(a.x() - b.x()), std::abs(a.y() - b.y())));
}

} // namespace

void QZRegionSelectionWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        m_service->finishWithCancel();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_anchor = event->position().toPoint();
    // a press inside the selection may be the first half of the double click that confirms
    // it: the selection stays until the pointer really drags
    m_pressedInSelection = m_selection.contains(m_anchor);
    if (!m_pressedInSelection)
        m_selection = QRect();
    update();
}

void QZRegionSelectionWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const QPoint at = event->position().toPoint();
    if (m_pressedInSelection) {
        // The distance is horizontal plus vertical. Once it is reached, the old selection gives
        // way to a new one that starts at the point of the press, not at the current position.
        if ((at - m_anchor).manhattanLength() < kMinimumSelectionSide)
            return;
        m_pressedInSelection = false;
    }
    // Cut to the window, because a drag can report positions outside it.
    m_selection = spanBetween(m_anchor, at).intersected(rect());
    update();
}

void QZRegionSelectionWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    // The press did not become a drag, so the selection is left for a second click to confirm.
    if (m_pressedInSelection) {
        m_pressedInSelection = false;
        return;
    }
    m_selection = spanBetween(m_anchor, event->position().toPoint()).intersected(rect());
    update();
}

void QZRegionSelectionWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt delivers the second press of a double click here and not to mousePressEvent, so the
    // selection tested is the one the first click left.
    if (event->button() == Qt::LeftButton && m_selection.contains(event->position().toPoint()))
        confirm();
}

void QZRegionSelectionWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        m_service->finishWithCancel();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        confirm();
        return;
    default:
        QZCustomWindow::keyPressEvent(event);
    }
}
