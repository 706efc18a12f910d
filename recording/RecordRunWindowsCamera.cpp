/*
 * Hands the camera questions of a run to the camera manager: panels and the running state come
 * from its default instance, device names from a static lookup that needs none.
 */
#include "recording/RecordRunWindows.h"

#include "recording/QZRecordCameraManager.h"
#include "recording/QZRecordCameraPanel.h"

std::shared_ptr<RecordCameraPanelControl> RecordRunWindows::getCameraPanelWithType(qint64 type)
{
    return QZRecordCameraManager::defaultManager().getCameraPanelWithType(type);
}

bool RecordRunWindows::isCameraRuning() const
{
    return QZRecordCameraManager::defaultManager().isCameraRuning();
}

QString RecordRunWindows::getTheDeviceNameWithCameraId(const QString &cameraId) const
{
    return QZRecordCameraManager::getTheDeviceNameWithCameraId(cameraId);
}
