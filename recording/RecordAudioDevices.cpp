/*
 * Answers questions about sound devices by passing each call straight to the static functions of
 * AudioPlugInTool, keeping no state of its own. The methods are virtual, so a subclass can replace
 * single answers.
 */
#include "recording/RecordAudioDevices.h"

#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"

std::shared_ptr<RecordAudioDevices> RecordAudioDevices::audioPlugInDevices()
{
    // Built on the first call, once even when threads race, and then shared by every caller.
    static const auto devices = std::make_shared<RecordAudioDevices>();
    return devices;
}

QString RecordAudioDevices::getAudioDriverDeviceName() const
{
    return AudioPlugInTool::getAudioDriverDeviceName();
}

QString RecordAudioDevices::getCurrentAudioInputDeviceName() const
{
    return AudioPlugInTool::getCurrentAudioInputDeviceName();
}

float RecordAudioDevices::getAudioDeviceVolume_isInput(const QString &name, bool isInput) const
{
    return AudioPlugInTool::getAudioDeviceVolume_isInput(name, isInput);
}

bool RecordAudioDevices::setAudioDevice_volumeValue_isInput(
    const QString &name, float volume, bool isInput)
{
    return AudioPlugInTool::setAudioDevice_volumeValue_isInput(name, volume, isInput);
}

bool RecordAudioDevices::hasAudioDriverCaptureDevice() const
{
    // Only the presence of a device is reported; the device found is dropped.
    return AudioPlugInTool::getAudioDriverCaptureDevice().has_value();
}

bool RecordAudioDevices::hasCaptureDeviceWithName_isInput(const QString &name, bool isInput) const
{
    return AudioPlugInTool::getCaptureDeviceWithName_isInput(name, isInput).has_value();
}
