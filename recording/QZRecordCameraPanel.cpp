/*
 * Shows the live camera picture in a small window and supplies the panel kind that LoadFromNib
 * makes, with hand cursors and a title bar that hides itself. A capture start runs in two delayed
 * steps: the first chooses a camera and stores its id, the second gives that camera and the
 * preview view to the shared camera manager. Both steps test m_closed, which closing sets and
 * orderFront clears, so a start that is still waiting when the panel closes has no effect.
 */
#include "recording/QZRecordCameraPanel.h"

#include "capture/QZCameraPreviewLayer.h"
#include "capture/QZCameraRecorder.h"
#include "foundation/AppSettings.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "recording/QZRecordCameraManager.h"
#include "recording/QZRecordCameraPanelViews.h"
#include "recording/RecordDefines.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace {

constexpr double kPanelCornerRadius = 4;

// Runs the task on the main loop after the delay while the panel lives; a panel owned by a
// shared pointer is held until then.
void afterDelay(QZRecordCameraPanel *panel, int delayMs, std::function<void()> task)
{
    // For a panel without a shared owner the lock yields null and only the guard protects the
    // task. With an owner, the captured pointer keeps the panel alive until the timer has run.
    auto hold = panel->weak_from_this().lock();
    QPointer<QZRecordCameraPanel> guard(panel);
    // The timer's context is the application and not the panel, so it fires even after the panel
    // is gone; the guard test is what keeps the task from touching a dead panel.
    QTimer::singleShot(delayMs, qApp, [hold, guard, task = std::move(task)] {
        if (guard)
            task();
    });
}

} // namespace

QZRecordCameraPanel::QZRecordCameraPanel()
    : mCustomHeaderBar(nullptr)
    , mCustomContentView(new QZCameraWindowContentView(this))
    , mCameraPreview(new QZCameraPreviewView(mCustomContentView))
    , mScreenshotAnimationView(new QZCameraPanelScreenshotAnimationView(this))
{
    mCustomHeaderBar = new QZCameraWindowHeaderBar(this);
    setCornerRadius(kPanelCornerRadius);
    resize(kDefaultWidth, kDefaultHeight);

    // nib set-up of the base panel: clear background, no flash, a black preview
    mScreenshotAnimationView->setAlphaValue(0);
    m_isAutoHideTitlebar = false;
    customWindoButton();
    // A hidden widget gets its resize event only when it is first shown, so the views are placed
    // here once by hand.
    layoutViews();
}

QZRecordCameraPanel::~QZRecordCameraPanel() = default;

void QZRecordCameraPanel::customWindoButton()
{
    // The button's handler holds the panel weakly, so the handler itself never keeps the panel
    // alive.
    QPointer<QZRecordCameraPanel> self(this);
    mCustomHeaderBar->customWindoButton([self] {
        if (self)
            self->actionForCloseWindow();
    });
}

// Stacks the views from back to front: body with preview, flash frame, title bar. The bar is
// raised last, so a flash never covers the close button. The preview is a child of the body and
// takes its rectangle in the body's coordinates.
void QZRecordCameraPanel::layoutViews()
{
    const QRect bounds = rect();
    mCustomContentView->setGeometry(bounds);
    mCameraPreview->setGeometry(mCustomContentView->rect());
    mScreenshotAnimationView->setGeometry(bounds);
    mCustomHeaderBar->setGeometry(0, 0, bounds.width(), QZCameraWindowHeaderBar::kHeight);
    mScreenshotAnimationView->raise();
    mCustomHeaderBar->raise();
}

void QZRecordCameraPanel::resizeEvent(QResizeEvent *event)
{
    layoutViews();
    QZCustomWindow::resizeEvent(event);
}

QRect QZRecordCameraPanel::mainScreenGeometry()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

void QZRecordCameraPanel::setTitleBarString(const QString &title)
{
    mCustomHeaderBar->mTitleLabel()->setText(title);
}

QString QZRecordCameraPanel::titleBarString() const
{
    return mCustomHeaderBar->mTitleLabel()->text();
}

ScreenRect QZRecordCameraPanel::frame() const
{
    return ScreenGeometry(mainScreenGeometry()).fromX11(QRectF(geometry()));
}

void QZRecordCameraPanel::setFrame_display(const ScreenRect &frame, bool display)
{
    // Turns a y-up frame into Qt's y-down one. On a screen 1080 high with its top at 0, a frame at
    // y = 5 and 160 high gets its top edge at 1080 - 5 - 160 = 915.
    const QRect target = ScreenGeometry(mainScreenGeometry()).toX11(frame);
    // a window of no size cannot be shown; one point is the least it keeps
    setGeometry(target.x(), target.y(), std::max(1, target.width()), std::max(1, target.height()));
    if (display)
        update();
}

bool QZRecordCameraPanel::isVisible() const
{
    // The qualified call is needed: a plain isVisible() here would call this same method without
    // end.
    return QWidget::isVisible();
}

void QZRecordCameraPanel::orderFront()
{
    // A panel shown again after a close must be able to start the camera, which the flag would
    // otherwise block.
    m_closed = false;
    QZCustomWindow::orderFront();
}

void QZRecordCameraPanel::setCameraPreviewCornerRadius(double radius)
{
    mCameraPreview->setCornerRadius(radius);
}

void QZRecordCameraPanel::startCameraCapture()
{
    // The stored id is read when the delay ends, so a camera chosen in the meantime is the one
    // used.
    afterDelay(this, kCaptureStepDelayMs, [this] {
        if (!m_closed)
            updateCameraDevice();
    });
}

void QZRecordCameraPanel::startCameraCaptureWtihCameraId(const QString &cameraId)
{
    // Here the id is copied at the call, so a later change of the stored id has no influence on
    // this start.
    afterDelay(this, kCaptureStepDelayMs, [this, cameraId] {
        if (!m_closed)
            updateCameraDeviceWithCameraId(cameraId);
    });
}

void QZRecordCameraPanel::updateCameraDevice()
{
    updateCameraDeviceWithCameraId(AppSettings::GetLastSelectedCameraId());
}

void QZRecordCameraPanel::updateCameraDeviceWithCameraId(const QString &cameraId)
{
    // The order of choice is the camera of the id if it has a name, then the default camera, then
    // the camera of the id even without a name. With none of these, nothing is stored or started.
    std::optional<CameraCaptureDevice> device;
    std::optional<CameraCaptureDevice> byId;
    if (!cameraId.isEmpty()) {
        byId = QZRecordCameraManager::getTheDeviceWithDeviceId(cameraId);
        if (byId && !byId->localizedName.isEmpty())
            device = byId;
    }
    if (!device)
        device = QZRecordCameraManager::defaultCameraDevice();
    if (!device)
        device = byId;
    if (!device)
        return;

    // the default camera becomes the remembered one when the id was missing or stale
    AppSettings::SetLastSelectedCameraId(device->uniqueID);

    // The chosen device is captured by value because this method has long returned when the step
    // runs. The closed flag is tested again since the panel may close between the two steps.
    afterDelay(this, kCaptureStepDelayMs, [this, device] {
        if (m_closed)
            return;
        // the panel lies over the recorded screen: it shows the camera as a webcam-only file
        // does, not as a mirror
        QZRecordCameraManager::defaultManager().showCameraInPreview(*device, mCameraPreview, false);
    });
}

void QZRecordCameraPanel::stopCameraCapture()
{
    // The manager is shared, so this stops its capture as a whole and not just this panel's
    // picture.
    QZRecordCameraManager::defaultManager().stopCameraCapturing();
}

void QZRecordCameraPanel::closePanel(bool notify)
{
    // The flag is set first so that a waiting start finds the panel closed. The post comes last
    // and nothing touches the panel after it, so an observer may drop it.
    m_closed = true;
    stopCameraCapture();
    hide();
    if (notify)
        NotificationCenter::defaultCenter().post(kNotificationCameraPanelShouldClose);
}

void QZRecordCameraPanel::actionForCloseWindow()
{
    closePanel(true);
}

void QZRecordCameraPanel::closeWindowWithoutNotification()
{
    closePanel(false);
}

void QZRecordCameraPanel::startScreenshotAnimation()
{
    QPointer<QZRecordCameraPanel> self(this);
    // The view is touched only inside the queued block, which lets other threads ask for a flash.
    // Unlike afterDelay, the block holds the panel only weakly.
    DispatchQueue::main().async([self] {
        if (!self)
            return;
        self->mScreenshotAnimationView->setAlphaValue(1);
        // every flash ends half a second after it began, also one that began during another
        QTimer::singleShot(kScreenshotFlashMs, self, [self] {
            if (self)
                self->endScreenshotAnimation();
        });
    });
}

void QZRecordCameraPanel::endScreenshotAnimation()
{
    mScreenshotAnimationView->setAlphaValue(0);
}

void QZRecordCameraPanel::showTitleBar_withAnimations(bool show, bool animate)
{
    const double alpha = show ? 1 : 0;
    if (animate)
        mCustomHeaderBar->animateAlphaValue(alpha);
    else
        mCustomHeaderBar->setAlphaValue(alpha);
}

void QZRecordCameraPanel::enterEvent(QEnterEvent *event)
{
    // Qt's event is passed to the base first, then handed to a hook without arguments that the
    // panel kinds override.
    QZCustomWindow::enterEvent(event);
    mouseEntered();
}

void QZRecordCameraPanel::leaveEvent(QEvent *event)
{
    QZCustomWindow::leaveEvent(event);
    mouseExited();
}

void QZRecordCameraPanel::mouseEntered()
{
    if (m_isAutoHideTitlebar)
        showTitleBar_withAnimations(true, true);
}

void QZRecordCameraPanel::mouseExited()
{
    if (m_isAutoHideTitlebar)
        showTitleBar_withAnimations(false, true);
}

// --- the panel that is made

std::shared_ptr<QZRecordEmbedCameraPanel> QZRecordEmbedCameraPanel::LoadFromNib()
{
    // The cast gives null both without an application and with one that has no widgets; a QWidget
    // can't be made in either case.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    // dropped from inside its own handlers (its close button), the panel must outlive them
    return std::shared_ptr<QZRecordEmbedCameraPanel>(
        new QZRecordEmbedCameraPanel(), [](QZRecordEmbedCameraPanel *panel) {
            // Deletion waits for the event loop, so the window is hidden at once and does not
            // linger on screen.
            panel->hide();
            panel->deleteLater();
        });
}

QZRecordEmbedCameraPanel::QZRecordEmbedCameraPanel()
{
    setMovableByWindowBackground(true);
    setCameraPreviewCornerRadius(4);
    setIsAutoHideTitlebar(true);
    // A virtual call in a constructor reaches this class's own version, not an override in a class
    // derived from it. The bar therefore starts hidden, which fits a pointer that has not entered
    // yet.
    customUI();
}

void QZRecordEmbedCameraPanel::customUI()
{
    QZRecordCameraPanel::customUI();
    showTitleBar_withAnimations(false, false);
}

void QZRecordEmbedCameraPanel::mouseEntered()
{
    QZRecordCameraPanel::mouseEntered();
    setCursor(Qt::OpenHandCursor);
}

void QZRecordEmbedCameraPanel::mouseExited()
{
    QZRecordCameraPanel::mouseExited();
    setCursor(Qt::ArrowCursor);
}

void QZRecordEmbedCameraPanel::mousePressEvent(QMouseEvent *event)
{
    QZRecordCameraPanel::mousePressEvent(event);
    setCursor(Qt::ClosedHandCursor);
}

void QZRecordEmbedCameraPanel::mouseReleaseEvent(QMouseEvent *event)
{
    QZRecordCameraPanel::mouseReleaseEvent(event);
    // Release goes back to the open hand of a hovering pointer; the arrow returns in mouseExited.
    setCursor(Qt::OpenHandCursor);
}
