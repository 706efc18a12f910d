#pragma once

#include "platform/ScreenGeometry.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <vector>

class QTimer;
class QZCustomWindow;

// One click to show as a ring: where (relative to the overlay's bottom-left origin, in points),
// which press (1 left, 3 right) and the frame reached.
class MouseAnimation
{
public:
    ScreenPoint location;
    quint64 eventType = 1;
    std::atomic<qint64> timestampIndex { 0 };
};

// One ring, 32 x 32 pt, stepping 17 frames 30 ms apart. Main thread.
class MouseAnimationView : public QWidget
{
    Q_OBJECT

public:
    explicit MouseAnimationView(QWidget *parent = nullptr);
    void showMouseAnimation(const std::shared_ptr<MouseAnimation> &animation);
    void updateMouseAnimationTimestampIndex();
    bool isShowing() const { return m_isShowing; }
    qint64 frameIndex() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<MouseAnimation> m_mouseAnimation;
    bool m_isShowing = false;
    QPointer<QTimer> m_stepTimer;
};

// Shows the rings in a transparent overlay over the host window at level 1101, and sweeps
// finished rings every 0.3 s. Made on the first ring; main thread.
class MouseAnimationManager : public QObject
{
    Q_OBJECT

public:
    static void addMouseAnimation_OnParentView(
        const std::shared_ptr<MouseAnimation> &animation, QWidget *parentView);
    // Model coordinates.
    static void updateWindowFrame(const ScreenRect &frame);
    static void endShowMouseHotSpot();
    static void addMouseAnimationViewToDeleteList(MouseAnimationView *view);
    // None before the first ring.
    static MouseAnimationManager *shared();

    QWidget *overlayWindow() const;
    void updateDeleteCache();
    int ringCount() const;

private:
    MouseAnimationManager();
    void _addMouseAnimation(const std::shared_ptr<MouseAnimation> &animation);
    void updateOverlayShape();

    std::vector<QPointer<MouseAnimationView>> m_deleteList;
    QTimer *m_deleteTimer = nullptr;
    QZCustomWindow *m_showMouseHotSpotWindow = nullptr;
    QPointer<QWidget> m_provideView;
};
