#pragma once

#include "libs/QZCustomUI/QZCustomWindow.h"
#include "recording/RecordWindowsInterface.h"

#include <QPointer>
#include <QString>

#include <memory>

class QZCameraPanelScreenshotAnimationView;
class QZCameraPreviewView;
class QZCameraWindowContentView;
class QZCameraWindowHeaderBar;

// The small frameless window with the live webcam picture: a dark title bar with the camera's
// name and a close button (shown while the pointer is over the panel), a black preview with
// rounded corners that shows the shared camera recorder's mirrored picture, and a flash frame
// for half a second when a still is taken. Dragged by its background. Made by
// QZRecordCameraManager::getCameraPanelWithType, owned, titled and placed by RecordManager.
// Frames are in the model's coordinates (points, origin at the bottom left, y up).
// Lives on the main thread.
class QZRecordCameraPanel : public QZCustomWindow,
                            public RecordCameraPanelControl,
                            public std::enable_shared_from_this<QZRecordCameraPanel>
{
public:
    // The panel's size before its owner sizes it: the default webcam picture size.
    static constexpr int kDefaultWidth = 320;
    static constexpr int kDefaultHeight = 160;
    // The delay before a capture start looks at the camera, and again before the picture is
    // attached: together the half second from a start request to the first picture.
    static constexpr int kCaptureStepDelayMs = 250;
    // How long a still's flash frame stays.
    static constexpr int kScreenshotFlashMs = 500;

    QZRecordCameraPanel();
    ~QZRecordCameraPanel() override;

    bool canBecomeKeyWindow() const override { return true; }
    bool canBecomeMainWindow() const override { return false; }

    // RecordCameraPanelControl
    void setTitleBarString(const QString &title) override;
    ScreenRect frame() const override;
    // The window's frame; the pointer tracking follows the new size.
    void setFrame_display(const ScreenRect &frame, bool display) override;
    bool isVisible() const override;
    void orderFront() override;
    // After 0.25 s, updateCameraDeviceWithCameraId with the id (the panel is held meanwhile).
    void startCameraCaptureWtihCameraId(const QString &cameraId) override;
    // The same with the stored camera id.
    void startCameraCapture() override;
    // The user's close: stops the camera, closes the panel and posts
    // "notification.camera.panelShouldClose".
    void actionForCloseWindow() override;
    // The close at the end of a run: stops the camera and closes, posting nothing.
    void closeWindowWithoutNotification() override;

    QString titleBarString() const;
    void setCameraPreviewCornerRadius(double radius);
    // updateCameraDeviceWithCameraId with AppSettings::GetLastSelectedCameraId.
    void updateCameraDevice();
    // Chooses the camera of the id when it names one, else the default camera (none: nothing
    // happens), stores its id at once and, 0.25 s later, gives it to the shared recorder,
    // starts the capture when it is not running and adds a new preview layer on top.
    void updateCameraDeviceWithCameraId(const QString &cameraId);
    // QZRecordCameraManager::stopCameraCapturing.
    void stopCameraCapture();

    // Shows the flash frame for half a second; thread-safe (the work goes to the main queue).
    void startScreenshotAnimation() override;
    void endScreenshotAnimation();

    void showTitleBar_withAnimations(bool show, bool animate);
    bool isAutoHideTitlebar() const { return m_isAutoHideTitlebar; }
    void setIsAutoHideTitlebar(bool autoHide) { m_isAutoHideTitlebar = autoHide; }
    qint64 panelType() const { return m_panelType; }
    void setPanelType(qint64 type) { m_panelType = type; }

    // Hooks for the panel kinds; nothing in the base panel.
    virtual void customUI() { }
    void customWindoButton();

    QZCameraWindowHeaderBar *customHeaderBar() const { return mCustomHeaderBar; }
    QZCameraWindowContentView *customContentView() const { return mCustomContentView; }
    QZCameraPreviewView *cameraPreview() const { return mCameraPreview; }
    QZCameraPanelScreenshotAnimationView *screenshotAnimationView() const
    {
        return mScreenshotAnimationView;
    }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    virtual void mouseEntered();
    virtual void mouseExited();

private:
    void layoutViews();
    // The main screen in Qt's coordinates, where the model's y = 0 is its bottom edge.
    static QRect mainScreenGeometry();
    // Closes the window and stops the camera; the user's close also posts.
    void closePanel(bool notify);

    QZCameraWindowHeaderBar *mCustomHeaderBar;
    QZCameraWindowContentView *mCustomContentView;
    QZCameraPreviewView *mCameraPreview;
    QZCameraPanelScreenshotAnimationView *mScreenshotAnimationView;
    bool m_isAutoHideTitlebar = false;
    qint64 m_panelType = 0;
    bool m_closed = false; // closed by its user or owner: a capture start still pending is dropped
};

// The only panel kind made, for both panel types: movable by its background, rounded preview,
// a title bar that shows only while the pointer is over the panel, hand cursors.
class QZRecordEmbedCameraPanel : public QZRecordCameraPanel
{
public:
    // A new, hidden panel at its default size; nullptr without a desktop application.
    static std::shared_ptr<QZRecordEmbedCameraPanel> LoadFromNib();

    QZRecordEmbedCameraPanel();

    // The base panel's, then the title bar hidden without animation.
    void customUI() override;

protected:
    void mouseEntered() override;
    void mouseExited() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// Kept for its name; nothing makes one.
class QZRecordAloneCameraPanel : public QZRecordCameraPanel
{
};
