#pragma once

#include <QString>

#include <memory>

// The sound devices as the recording manager reads them when it builds and starts a run. The
// default answers come from the virtual sound-device library (AudioPlugInTool); tests put
// their own in its place. Thread-safe.
class RecordAudioDevices
{
public:
    virtual ~RecordAudioDevices() = default;

    static std::shared_ptr<RecordAudioDevices> audioPlugInDevices();

    virtual QString getAudioDriverDeviceName() const;
    virtual QString getCurrentAudioInputDeviceName() const;
    virtual float getAudioDeviceVolume_isInput(const QString &name, bool isInput) const;
    virtual bool setAudioDevice_volumeValue_isInput(
        const QString &name, float volume, bool isInput);
    // Whether a recorder could take the system sound, or the named device, as an input now.
    virtual bool hasAudioDriverCaptureDevice() const;
    virtual bool hasCaptureDeviceWithName_isInput(const QString &name, bool isInput) const;
};
