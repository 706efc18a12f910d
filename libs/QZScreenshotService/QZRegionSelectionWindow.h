#pragma once

#include "libs/QZCustomUI/QZCustomWindow.h"
#include "platform/ScreenGeometry.h"
#include "platform/X11Screens.h"

#include <QImage>
#include <QRect>

class ScreenshotServiceManager;

// The window of one region selection: it covers every screen with a dimmed picture of the
// desktop taken at the start; the user drags a rectangle (drawn clear, with a border and its
// size), then Return or a double click inside confirms, Escape or a right click cancels.
// Main thread.
class QZRegionSelectionWindow : public QZCustomWindow
{
    Q_OBJECT

public:
    // Above the recording overlays and dialogs, below the click rings.
    static constexpr qint64 kSelectionWindowLevel = 1000;
    // A rectangle smaller than this on either side is no selection.
    static constexpr int kMinimumSelectionSide = 8;

    explicit QZRegionSelectionWindow(ScreenshotServiceManager *service);

    void begin();
    // The dragged rectangle in widget coordinates of the desktop (root pixels); empty when none.
    QRect selection() const { return m_selection; }
    bool isDragging() const { return m_dragging; }
    // Confirms the present selection; false when there is none (nothing happens).
    bool confirm();

    bool canBecomeKeyWindow() const override { return true; }
    bool canBecomeMainWindow() const override { return false; }

    // The answer for a rectangle of root pixels: its screen and the rectangle relative to it,
    // kept on that screen.
    struct Answer
    {
        ScreenRect region;
        X11ScreenPtr screen;
    };
    static Answer answerFor(const QRect &pixels);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void screensChanged();

    ScreenshotServiceManager *m_service;
    QRect m_desktop; // root pixels covered
    QImage m_picture;
    QRect m_selection; // widget coordinates
    QPoint m_anchor;
    bool m_dragging = false;
    bool m_pressedInSelection = false;
};
