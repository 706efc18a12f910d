#include "recording/RecordRunWindows.h"

// Placeholder until the camera manager and panels are built.
std::shared_ptr<RecordCameraPanelControl> RecordRunWindows::getCameraPanelWithType(qint64) { return nullptr; }
bool RecordRunWindows::isCameraRuning() const { return false; }
QString RecordRunWindows::getTheDeviceNameWithCameraId(const QString &) const { return QStringLiteral("None"); }
