#pragma once

#include "libs/QZCustomUI/QZCustomWindow.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>

#include <memory>

// A borderless window that dims what it covers: laid as a child window over a parent while a
// dialog runs modally above it, taking the mouse events meant for the parent unless told to
// let them through. Where a compositor runs (and offscreen) it is a translucent ARGB window;
// on X without one, where alpha is not blended, it shows the screen beneath as it was when the
// mask was shown, dimmed by the mask colour. Lives on the main thread.
class QZMaskWindow : public QZCustomWindow
{
public:
    // A new, hidden mask (black at alpha 0.7, square corners); nullptr without a desktop
    // application.
    static std::unique_ptr<QZMaskWindow> LoadFromNib();

    QZMaskWindow();

    void setRadius(qreal radius) { setCornerRadius(radius); }
    qreal radius() const { return cornerRadius(); }
    void setMaskColor(const QColor &color);
    QColor maskColor() const { return m_maskColor; }
    // YES lets the pointer through to the windows beneath.
    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const;

    void setFrame(const QRect &frame) { setGeometry(frame); }
    // Keeps the mask the size of the window it is laid over while that window grows or shrinks
    // (its place follows as a child window's does); without a compositor the mask then shows the
    // window as it is drawn now.
    void setCoveredWindow(QWidget *window);

    bool canBecomeKeyWindow() const override { return false; }
    bool canBecomeMainWindow() const override { return false; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_maskColor;
    QPixmap m_beneath; // the screen beneath, on X without a compositor
    QPointer<QWidget> m_covered;
    bool m_beneathRenewQueued = false;
};
