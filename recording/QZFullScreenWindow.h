#pragma once

#include "libs/QZCustomUI/QZCustomWindow.h"
#include "recording/RecordWindowsInterface.h"

class RecordRegionView;

// The transparent overlay over a whole screen during a full-screen run: it takes the pointer
// only while the drawing board draws on it, hosts the border view of the still flash and the
// drawing surface. Never key. Main thread.
class QZFullScreenWindow : public QZCustomWindow, public RecordFullScreenWindowControl
{
    Q_OBJECT

public:
    // Made with the main screen's frame and ordered out.
    static std::shared_ptr<QZFullScreenWindow> make();

    ScreenRect frame() const override;
    void setFrame_display(const ScreenRect &frame, bool display) override;
    bool isVisible() const override { return QWidget::isVisible(); }
    void orderOut() override { QZCustomWindow::orderOut(); }
    void orderFront();

    void updateRegionView();
    void showRegionArea(bool show);
    void startScreenshotAnimation();
    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const { return m_ignoresMouseEvents; }
    RecordRegionView *regionView() const { return m_regionView; }

    bool canBecomeKeyWindow() const override { return false; }
    bool canBecomeMainWindow() const override { return false; }
    void updateShapes();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QZFullScreenWindow();

    RecordRegionView *m_regionView = nullptr;
    bool m_ignoresMouseEvents = true;
};
