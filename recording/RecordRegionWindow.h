#pragma once

#include "libs/QZCustomUI/QZCustomWindow.h"
#include "platform/NotificationCenter.h"
#include "recording/RecordRegionGeometry.h"
#include "recording/RecordWindowsInterface.h"

#include <QPointer>

#include <memory>

class QVariantAnimation;
class QZMenu;
class RecordRegionDragHandleWindow;
class RecordRegionView;

// The frame around the area to be recorded or being recorded. While idle the pointer reaches it
// only in a 4-pt band along its outer edge, where a press resizes it; everywhere else presses go
// to the windows beneath (the X input shape; without a compositor the window is also shaped to
// its border so that what lies beneath shows). The drag handle at its centre moves it. Every
// move and every finished resize is stored as the last region. Main thread.
class RecordRegionWindow : public QZCustomWindow, public RecordRegionWindowControl
{
    Q_OBJECT

public:
    static std::shared_ptr<RecordRegionWindow> LoadFromNib();
    ~RecordRegionWindow() override;

    // RecordRegionWindowControl
    void mouseMonitorEnable(bool enable) override;
    void updateRegionType_region_screen_animation(qint64 type, const ScreenRect &region,
        const X11ScreenPtr &screen, bool animation) override;
    void setRecordingEnabel(bool enable) override;
    void startAnimation(bool start) override;
    bool isAnimationing() const override { return m_isAnimationing; }
    ScreenRect recordRegion() const override { return m_region; }
    X11ScreenPtr recordScreen() const override { return m_screen; }
    ScreenRect frame() const override;
    bool isVisible() const override { return QWidget::isVisible(); }
    double alphaValue() const override { return m_alpha; }
    void setAlphaValue(double alpha) override;
    void animateAlphaValue(double alpha, std::chrono::milliseconds duration) override;
    void orderFront() override;
    void orderOut() override;
    void addChildCameraPanel(RecordCameraPanelControl *panel) override;
    void removeChildCameraPanel(RecordCameraPanelControl *panel) override;
    bool hasChildCameraPanel(const RecordCameraPanelControl *panel) const override;

    qint64 regionType() const { return m_type; }
    void startScreenshotAnimation();
    bool isInCanDragRegion(const ScreenPoint &point) const;
    void updateRecordRegion();
    void updateDragWindowFrame();
    QZMenu *GetRightMouseDownMenu();
    bool isDrawMode() const { return m_isDrawMode; }
    void setIsDrawMode(bool drawMode);
    bool isRecording() const { return m_isRecording; }
    bool isMouseMonitorEnable() const { return m_isMouseMonitorEnable; }
    bool isResizing() const { return m_resizing; }
    void setLevel(qint64 level) override;
    qint64 assignLevel() const { return m_assignLevel; }
    RecordRegionView *regionView() const { return m_regionView; }
    RecordRegionDragHandleWindow *dragWindow() const { return m_dragWindow; }
    // The drawing surface goes in here, over the area.
    QWidget *contentView() { return this; }
    // Lets the pointer reach the whole window (drawing) or only the edge band.
    void setIgnoresMouseEvents(bool ignores);

    // Called by the drag handle.
    void dragHandleStateDidChange(bool began);
    void dragHandleDidMove();

    void notificationApplicationActivateStateDidChange(const Notification &notification);
    void rightMouseDownMenuActionForChangeRegionToFullScreen();
    void rightMouseDownMenuActionForChangeRegionToCustom();

    bool canBecomeKeyWindow() const override { return !m_isRecording; }
    bool canBecomeMainWindow() const override { return false; }

    // The X input and bounding shapes are brought up to date (tests read them after this).
    void updateShapes();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    RecordRegionWindow();
    void setFrameDirect(const ScreenRect &frame);
    void endResize();
    // A drag or resize that the frame's hiding cuts short is ended and reported.
    void endDragIfAny();
    void screensChanged();
    static void postDragState(int state);
    bool mainWindowAllowsDrag() const;
    X11ScreenPtr screenOfWindow() const;

    RecordRegionView *m_regionView = nullptr;
    RecordRegionDragHandleWindow *m_dragWindow = nullptr;
    std::shared_ptr<QZMenu> m_rightMouseDownMenu;
    qint64 m_type = 0;
    ScreenRect m_region;
    X11ScreenPtr m_screen;
    bool m_isAnimationing = false;
    bool m_isRecording = false;
    bool m_isMouseMonitorEnable = false;
    bool m_ignoresMouseEvents = true;
    bool m_isDrawMode = false;
    qint64 m_normalLevel = 0;
    qint64 m_assignLevel = 0;
    ScreenRect m_unactivateRegion;
    double m_alpha = 1;
    QPointer<QVariantAnimation> m_alphaAnimation;

    // a resize by the edge band
    bool m_resizing = false;
    int m_liveResizePosition = RecordRegionGeometry::kResizeNone;
    double m_resizeScale = 1;
    RecordRegionGeometry::ResizeEdges m_resizeEdges;
    ScreenRect m_resizeStartFrame;
    ScreenPoint m_resizeStartPoint;
    bool m_sizeLink = false;
    bool m_placing = false; // our own geometry changes are no user moves
    bool m_handleDragging = false;
};
