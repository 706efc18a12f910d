#pragma once

#include "libs/QZCustomUI/QZCustomWindow.h"

#include <QPoint>

class RecordRegionWindow;

// The small window at the centre of the region frame that moves it: a press and drag moves the
// handle and the frame together. Never key, never main. Main thread.
class RecordRegionDragHandleWindow : public QZCustomWindow
{
    Q_OBJECT

public:
    static constexpr int kHandleSide = 60;

    explicit RecordRegionDragHandleWindow(RecordRegionWindow *frameWindow);

    bool canBecomeKeyWindow() const override { return false; }
    bool canBecomeMainWindow() const override { return false; }
    bool isDragging() const { return m_dragging; }
    // Ends a drag without a move or a report: the pointer no longer moves the handle, and its
    // release does nothing (the frame reported the end itself).
    void cancelDrag();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateHandleShape();

    RecordRegionWindow *m_frameWindow;
    bool m_dragging = false;
    QPoint m_pressOffset;
};
