#pragma once

#include "libs/CorvellAudioPlugIn/AudioCaptureDevice.h"

#include <QString>
#include <QStringList>

#include <optional>

// Device names. A listed device is named by its description; where two devices of one list share
// a description, each is named "description (server name)". Every operation that takes a name
// also accepts the server name, and the names below. Settings keep these names: the output
// device ("userdefault.settings.audioOutputDeviceName") and the microphone
// ("userdefault.settings.audioInputDeviceName"), and a scheduled task its microphone's name.

// Whatever output device the desktop currently uses.
inline const QString kDefaultSystemAudioOutputDeviceName = QStringLiteral("Default Output");
// Whatever input device the desktop currently uses.
inline const QString kDefaultSystemAudioInputDeviceName = QStringLiteral("Default Input");
// The system-sound device: the monitor of the default output device.
inline const QString kNameAudioDriverDevice = QStringLiteral("Stillcast System Sound");
// No such device exists here; callers that skip it when choosing a microphone skip nothing.
inline const QString kNameAggregateDevice = QStringLiteral("Stillcast Aggregate Device");

// Posted on the default centre, on a worker thread, while the device is running
// (runAudioDriver), when an output or input device comes or goes or the server's defaults
// change, and when the server answers again after it went away ("server", "new"). No object; user
// info "facility" ("server", "sink", "source") and "event" ("new", "change", "remove").
inline const QString kNotificationAudioPlugInDevicesDidChangeName
    = QStringLiteral("notification.audioPlugIn.devicesDidChange");

// The virtual sound device over the user's sound server. Every operation is thread-safe and
// waits on the server at most about two seconds; with no server it answers none, an empty text
// or list, 0 or false. After a failed connection only activateAudioDriver, runAudioDriver, the
// installer and the running device's own retries in the background try the server again, so
// that queries never wait on a server that is not there.
class AudioPlugInTool
{
public:
    AudioPlugInTool() = delete;

    static QString PluginVersion();

    // Whether the device is present: a sound server answers and has a default output device.
    static bool activateAudioDriver();
    // Starts reporting device changes (kNotificationAudioPlugInDevicesDidChangeName) and
    // keeps the connection: a server that goes away is looked for until it is back. Answers
    // whether the device is present.
    static bool runAudioDriver();
    // Stops the reports and leaves the sound server.
    static void stopAudioDriver();

    // The monitor of the default output device, or none.
    static std::optional<AudioCaptureDevice> getAudioDriverCaptureDevice();
    static QString getAudioDriverDeviceName(); // kNameAudioDriverDevice
    // The output device whose sound the system-sound device carries, or empty.
    static QString getAudioDriverInputDeviceName();
    static QString getCurrentAudioOuputDeviceName(); // the default output device, or empty
    // The default input device, or empty; kNameAudioDriverDevice when that is the system sound.
    static QString getCurrentAudioInputDeviceName();
    static QStringList getAllOutputDeviceNames(); // the server's order
    static QStringList getAllInputDeviceNames(); // microphones and the like; no monitors

    // isInput: the named input device; otherwise the monitor of the named output device.
    static std::optional<AudioCaptureDevice> getCaptureDeviceWithName_isInput(
        const QString &name, bool isInput);
    // Volumes run from 0 to 1, 1 being the server's normal volume (louder reads as 1). isInput
    // NO with the system-sound device's name means the default output device. An unknown
    // device reads as 0; a write to one, or of a value that is not a number, answers false.
    static float getAudioDeviceVolume_isInput(const QString &name, bool isInput);
    static bool setAudioDevice_volumeValue_isInput(const QString &name, float volume, bool isInput);
    // Makes the named device the desktop's default input (isInput) or output device.
    static bool setAudioDeviceAsDefault_isInput(const QString &name, bool isInput);
    // The system sound is that of the desktop's default output, so this makes the named output
    // device the default one.
    static bool changeOutputDeviceWithDeviceName(const QString &name);
};
