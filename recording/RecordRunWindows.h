#pragma once

#include "recording/RecordWindowsInterface.h"

// The real windows of a run, as the application registers them at start-up. The methods are
// defined beside the windows they make (RecordRunWindowsRegion.cpp, RecordRunWindowsCamera.cpp,
// RecordRunWindowsPanel.cpp); state lives with those windows' own managers, not here.
class RecordRunWindows : public RecordWindowsProvider
{
public:
    // Region frame, full-screen frame, click rings, stills and the drawing board.
    std::shared_ptr<RecordRegionWindowControl> loadRegionWindow() override;
    std::shared_ptr<RecordFullScreenWindowControl> makeFullScreenWindow() override;
    void startMonitorMouseClick(RecordManager &manager) override;
    void stopMonitorMouseClick(RecordManager &manager) override;
    void actionForScreenshot(RecordManager &manager) override;
    void takeScreenshot(RecordManager &manager) override;
    void actionForOpenOrCloseDrawBoard(RecordManager &manager, QWidget *sender) override;
    void closeDrawboard(RecordManager &manager) override;

    // The camera manager's panels and devices.
    std::shared_ptr<RecordCameraPanelControl> getCameraPanelWithType(qint64 type) override;
    bool isCameraRuning() const override;
    QString getTheDeviceNameWithCameraId(const QString &cameraId) const override;

    // The mini panel.
    std::shared_ptr<RecordingMiniPanelControl> loadRecordingMiniPanel() override;

    // The application's activation.
    bool isApplicationActive() const override;
    void activateIgnoringOtherApps() override;
};
