#pragma once

// The recording panel in tests: a host standing in for the main window that hands the panel's
// requests to a real RecordManager, and a fixture with that manager on fake windows and
// sessions (tests/recording/RecordManagerFakes.h).

#include "app/MainRecordConfigView.h"
#include "app/RecordPanelHost.h"
#include "foundation/AppSettings.h"
#include "foundation/RecordRegionInfo.h"
#include "platform/NotificationCenter.h"
#include "recording/RecordManager.h"
#include "tests/recording/RecordManagerFakes.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace MainRecordConfigViewTests {

// What the main window would do with the panel's requests, done on the real manager.
class TestHost : public RecordPanelHost
{
public:
    TestHost(QWidget *window, RecordManager *manager)
        : m_window(window)
        , m_manager(manager)
    { }
    QWidget *mainWindow() const override { return m_window; }
    RecordManager *recordManager() const override { return m_manager; }
    void actionForStartRecord() override
    {
        calls.push_back("start");
        if (m_manager)
            m_manager->startRecord();
    }
    void actionForPausedOrResumeRecord() override
    {
        calls.push_back("pauseOrResume");
        if (m_manager)
            m_manager->actionForPauseOrResumeRecording();
    }
    void actionForStopRecording() override
    {
        calls.push_back("stop");
        if (m_manager)
            m_manager->actionForStopRecording();
    }
    void actionForScreenshot() override { calls.push_back("screenshot"); }
    void actionForShowOrHideDrawBoardPanel(QWidget *sender) override
    {
        calls.push_back(sender ? "drawboard(button)" : "drawboard(none)");
    }
    bool isMiniBarMode() const override { return miniBarMode; }
    void actionForShowCameraSettingsWindow() override { calls.push_back("cameraSettings"); }
    void actionForShowOrHideCamerePanel() override { calls.push_back("cameraPanel"); }
    void setMainWindowAlpha(double alpha) override
    {
        calls.push_back(alpha > 0 ? "alpha(1)" : "alpha(0)");
    }
    void makeMainWindowKeyAndOrderFront() override { calls.push_back("front"); }

    bool has(const std::string &call) const
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    std::vector<std::string> calls;
    bool miniBarMode = false;

private:
    QWidget *m_window;
    RecordManager *m_manager;
};

// A shown window holding the panel, driven by a manager on fakes.
class PanelFixture : public RecordManagerFakes::RecordManagerFixture
{
protected:
    void SetUp() override
    {
        RecordManagerFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(640, 240);
        host = std::make_shared<TestHost>(window.get(), manager.get());
        panel = MainRecordConfigView::LoadFromNib(window.get());
        panel->setHost(host);
        window->show();
        NotificationCenter::defaultCenter().addObserver(this, kNotificationRecordRegionDidChange,
            [this](const Notification &n) {
                if (n.object.isValid())
                    regionPosts.push_back(n.object.toMap());
            });
    }

    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(this);
        window.reset(); // takes the panel with it
        RecordManagerFakes::drainMainQueue();
        RecordManagerFixture::TearDown();
    }

    // Lets the panel's queued and delayed work up to the given time run.
    static void settle(int milliseconds = 50)
    {
        bool done = false;
        QTimer::singleShot(milliseconds, [&done] { done = true; });
        TestSupport::pumpUntil([&done] { return done; });
    }

    std::unique_ptr<QWidget> window;
    std::shared_ptr<TestHost> host;
    MainRecordConfigView *panel = nullptr;
    std::vector<QVariantMap> regionPosts;
};

} // namespace MainRecordConfigViewTests
