#pragma once

#include "app/RecordPanelHost.h"

#include <QPointer>

class MainWindow;

// The recording panel's host in the application: the MainWindow the panel sits in, looked up
// at each call. With the panel in no MainWindow every request is dropped. Main thread only.
class RecordPanelMainWindowHost : public RecordPanelHost
{
public:
    explicit RecordPanelMainWindowHost(QWidget *panel);

    QWidget *mainWindow() const override;
    RecordManager *recordManager() const override;
    void actionForStartRecord() override;
    void actionForPausedOrResumeRecord() override;
    void actionForStopRecording() override;
    void actionForScreenshot() override;
    void actionForShowOrHideDrawBoardPanel(QWidget *sender) override;
    bool isMiniBarMode() const override;
    void actionForShowCameraSettingsWindow() override;
    void actionForShowOrHideCamerePanel() override;
    void setMainWindowAlpha(double alpha) override;
    void makeMainWindowKeyAndOrderFront() override;

private:
    MainWindow *window() const;

    QPointer<QWidget> m_panel;
};
