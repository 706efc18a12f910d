/*
 * Makes the mini panel and wraps it in an adapter through which the recording manager drives it.
 * The adapter holds the panel by a QPointer, which turns null when the widget is destroyed
 * elsewhere, so each forwarded call tests it first. The adapter also owns the panel: releasing the
 * last shared pointer to it deletes the widget.
 */
#include "recording/RecordRunWindows.h"

#include "libs/QZCustomUI/QZHoverButton2.h"
#include "recording/RecordingMiniPanel.h"

#include <QPointer>

namespace {

// The mini panel as the recording manager drives it. The panel keeps its own state; this
// only forwards, and answers nothing once the panel is gone.
class RecordingMiniPanelWindowControl : public RecordingMiniPanelControl
{
public:
    explicit RecordingMiniPanelWindowControl(RecordingMiniPanel *panel)
        : m_panel(panel)
    { }
    // If the panel was destroyed earlier, data() is null and the delete does nothing, so the panel
    // is not deleted twice.
    ~RecordingMiniPanelWindowControl() override { delete m_panel.data(); }

    void setLevel(int level) override
    {
        if (m_panel)
            m_panel->setLevel(level);
    }
    void reset() override
    {
        if (m_panel)
            m_panel->reset();
    }
    void setTarget(RecordManager *target) override
    {
        if (m_panel)
            m_panel->setTarget(target);
    }
    void setIsPaused(bool paused) override
    {
        if (m_panel)
            m_panel->setIsPaused(paused);
    }
    void setDrawboardEnable(bool enable) override
    {
        if (m_panel)
            m_panel->setDrawboardEnable(enable);
    }
    void setScreenshotEnable(bool enable) override
    {
        if (m_panel)
            m_panel->setScreenshotEnable(enable);
    }
    QWidget *drawButton() const override
    {
        return m_panel ? static_cast<QWidget *>(m_panel->mBtnDraw()) : nullptr;
    }
    // A panel that is gone answers with a default rectangle; likewise it counts as not visible and
    // has an opacity of 1.
    ScreenRect frame() const override { return m_panel ? m_panel->modelFrame() : ScreenRect(); }
    void setFrame_display(const ScreenRect &frame, bool display) override
    {
        if (!m_panel)
            return;
        // The frame is set in both cases; display only adds a queued repaint.
        m_panel->setModelFrame(frame);
        if (display)
            m_panel->update();
    }
    bool isVisible() const override { return m_panel && m_panel->isVisible(); }
    void makeKeyAndOrderFront() override
    {
        if (m_panel)
            m_panel->makeKeyAndOrderFront();
    }
    void orderOut() override
    {
        if (m_panel)
            m_panel->orderOut();
    }

    double alphaValue() const override { return m_panel ? m_panel->windowOpacity() : 1; }
    void setAlphaValue(double alpha) override
    {
        if (m_panel)
            m_panel->setWindowOpacity(alpha);
    }

    RecordingMiniPanel *panel() const { return m_panel.data(); }

private:
    QPointer<RecordingMiniPanel> m_panel;
};

} // namespace

std::shared_ptr<RecordingMiniPanelControl> RecordRunWindows::loadRecordingMiniPanel()
{
    RecordingMiniPanel *panel = RecordingMiniPanel::LoadFromNib();
    // A failed load is passed on as a null control, so the caller can tell it from a panel that is
    // destroyed later.
    if (!panel)
        return nullptr;
    return std::make_shared<RecordingMiniPanelWindowControl>(panel);
}
