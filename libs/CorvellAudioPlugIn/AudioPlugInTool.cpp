/*
 * Answers questions about a PulseAudio server's output and input devices, and changes their
 * volumes and defaults, by name. An operation that needs devices takes a fresh snapshot of the
 * server, resolves the given name in it with sinkNamed or sourceNamed, then reads or writes the
 * device found, so no device list is kept between calls. What the calls do share is one
 * connection, reached through sharedContext. runAudioDriver turns device events into notifications
 * and keeps that connection up; stopAudioDriver undoes both. A failure along the way becomes an
 * empty value, 0 or false.
 */
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"

#include "platform/NotificationCenter.h"
#include "platform/PulseAudioContext.h"

#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

// C++ runs a local static's initialiser once, even when several threads arrive together, so they
// share one context.
PulseAudioContext &sharedContext()
{
    // Never destroyed: queue workers and the sound server's event thread may still run at exit.
    static PulseAudioContext *context = new PulseAudioContext(QStringLiteral("Stillcast"));
    return *context;
}

// Queries connect when there is no connection yet or it was lost; a failed attempt is retried
// only when retryFailed, so that with no server each query answers at once.
bool connected(bool retryFailed)
{
    PulseAudioContext &context = sharedContext();
    switch (context.state()) {
    case PulseAudioContext::State::Ready:
        return true;
    case PulseAudioContext::State::Failed:
        if (!retryFailed)
            return false;
        [[fallthrough]];
    case PulseAudioContext::State::Disconnected:
    // These two states connect whatever retryFailed says; the flag only matters after a failed
    // attempt.
    case PulseAudioContext::State::Lost:
        return context.connect();
    }
    // A state without a case above counts as not connected.
    return false;
}

// The server's defaults and devices, read together so that names resolve against one view.
struct Snapshot
{
    PulseAudioServerInfo server;
    std::vector<PulseAudioDevice> sinks;
    std::vector<PulseAudioDevice> sources;
};

// Time left until the deadline, in whole milliseconds and not below 0: with 500 ms to go it gives
// 500, and 100 ms past the deadline it gives 0 rather than -100.
std::chrono::milliseconds remaining(std::chrono::steady_clock::time_point deadline)
{
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()),
        std::chrono::milliseconds(0));
}

// All or nothing: if one of the three questions fails, the answers already received are dropped,
// so callers never look up a default name in a list that was not read. The deadline is set after
// connected() returns, so time spent connecting is not taken from the budget.
std::optional<Snapshot> snapshot(bool retryFailed = false)
{
    if (!connected(retryFailed))
        return std::nullopt;
    // One time budget for the three questions: a caller waits about as long as for one.
    const auto deadline = std::chrono::steady_clock::now() + PulseAudioContext::kDefaultTimeout;
    PulseAudioContext &context = sharedContext();
    auto server = context.serverInfo(remaining(deadline));
    if (!server)
        return std::nullopt;
    auto sinks = context.sinks(remaining(deadline));
    if (!sinks)
        return std::nullopt;
    auto sources = context.sources(remaining(deadline));
    if (!sources)
        return std::nullopt;
    return Snapshot { *server, std::move(*sinks), std::move(*sources) };
}

// Keeps the server's order but leaves gaps out, so a position in this list is not a position in
// sources. Code that pairs names with devices must use the same list for both.
std::vector<PulseAudioDevice> microphones(const std::vector<PulseAudioDevice> &sources)
{
    std::vector<PulseAudioDevice> result;
    std::copy_if(sources.begin(), sources.end(), std::back_inserter(result),
        [](const PulseAudioDevice &device) { return !device.isMonitor; });
    return result;
}

// A device without a description goes by its server name, here and in the comparisons that look
// for shared descriptions.
QString description(const PulseAudioDevice &device)
{
    return device.description.isEmpty() ? device.name : device.description;
}

// A list's names, in its order: descriptions, with the server name added where two share one.
QStringList displayNames(const std::vector<PulseAudioDevice> &devices)
{
    QStringList names;
    for (const PulseAudioDevice &device : devices) {
        const QString text = description(device);
        // The count includes the device itself, hence the test for more than 1. Two devices "a"
        // and "b" both described as "USB Audio" become "USB Audio (a)" and "USB Audio (b)"; a
        // third called "Headset" stays as it is.
        const auto sharing = std::count_if(devices.begin(), devices.end(),
            [&](const PulseAudioDevice &other) { return description(other) == text; });
        // Passing both texts to one arg call fills them in a single pass, so a "%2" inside a
        // description is not replaced.
        names << (sharing > 1 ? QStringLiteral("%1 (%2)").arg(text, device.name) : text);
    }
    return names;
}

// The pointer leads into the caller's vector and is good only as long as that vector lives
// unchanged; the callers that return a device copy it. Null when no device has the name.
const PulseAudioDevice *byServerName(
    const std::vector<PulseAudioDevice> &devices, const QString &name)
{
    const auto found = std::find_if(devices.begin(), devices.end(),
        [&](const PulseAudioDevice &device) { return device.name == name; });
    return found == devices.end() ? nullptr : &*found;
}

// A listed name, then a bare description (the first device that has it).
const PulseAudioDevice *byListedName(
    const std::vector<PulseAudioDevice> &devices, const QString &name)
{
    // displayNames gives one name per device in the same order, so a position in it is also the
    // device's position.
    const qsizetype position = displayNames(devices).indexOf(name);
    if (position >= 0)
        return &devices[size_t(position)];
    // A description only one device has was already found above, so this step serves shared ones:
    // "USB Audio" equals neither "USB Audio (a)" nor "USB Audio (b)" and picks the first.
    const auto found = std::find_if(devices.begin(), devices.end(),
        [&](const PulseAudioDevice &device) { return description(device) == name; });
    return found == devices.end() ? nullptr : &*found;
}

// None when the server names a default that is not among the sinks it listed. The device is
// returned as a copy, so it may outlive the snapshot.
std::optional<PulseAudioDevice> defaultSink(const Snapshot &snapshot)
{
    if (const PulseAudioDevice *sink
        = byServerName(snapshot.sinks, snapshot.server.defaultSinkName))
        return *sink;
    return std::nullopt;
}

// Takes two steps: the default sink's name finds the sink, and the sink's monitorName finds the
// source that carries its sound. If either name leads nowhere there is no system sound.
std::optional<PulseAudioDevice> systemSoundSource(const Snapshot &snapshot)
{
    const auto sink = defaultSink(snapshot);
    if (!sink)
        return std::nullopt;
    if (const PulseAudioDevice *monitor = byServerName(snapshot.sources, sink->monitorName))
        return *monitor;
    return std::nullopt;
}

// The order decides who wins when names collide: the fixed names come first, then server names,
// then listed names. For an output, both fixed names mean the current default sink.
std::optional<PulseAudioDevice> sinkNamed(const Snapshot &snapshot, const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    if (name == kNameAudioDriverDevice || name == kDefaultSystemAudioOutputDeviceName)
        return defaultSink(snapshot);
    if (const PulseAudioDevice *sink = byServerName(snapshot.sinks, name))
        return *sink;
    if (const PulseAudioDevice *sink = byListedName(snapshot.sinks, name))
        return *sink;
    return std::nullopt;
}

// Like sinkNamed, but the system-sound name leads to the default sink's monitor and the default
// input is looked up among the sources. An empty name matches nothing.
std::optional<PulseAudioDevice> sourceNamed(const Snapshot &snapshot, const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    if (name == kNameAudioDriverDevice)
        return systemSoundSource(snapshot);
    if (name == kDefaultSystemAudioInputDeviceName) {
        if (const PulseAudioDevice *source
            = byServerName(snapshot.sources, snapshot.server.defaultSourceName))
            return *source;
        // Ends here when the default source is not listed; the fixed name is not tried as a
        // device's description.
        return std::nullopt;
    }
    if (const PulseAudioDevice *source = byServerName(snapshot.sources, name))
        return *source;
    // Microphones are searched by themselves first because getAllInputDeviceNames builds its names
    // from this list. If a microphone and a monitor share the description "Line", the user was
    // shown plain "Line", while names built from all sources would carry the server name in
    // brackets.
    const std::vector<PulseAudioDevice> listed = microphones(snapshot.sources);
    if (const PulseAudioDevice *source = byListedName(listed, name))
        return *source;
    // A monitor that is the default input is named by its description (see the current input).
    if (const PulseAudioDevice *source = byListedName(snapshot.sources, name))
        return *source;
    return std::nullopt;
}

// The description goes in without the bracketed server name that displayNames may add, so only the
// first value tells apart two devices that share one.
AudioCaptureDevice captureDevice(const PulseAudioDevice &source)
{
    return AudioCaptureDevice { source.name, description(source), source.isMonitor };
}

// A server volume of 1.4 is reported as 1, and a request for -0.2 is written as 0.
float clampedVolume(float volume)
{
    return std::clamp(volume, 0.0f, 1.0f);
}

// These texts and those of eventName are what listeners receive in the notification, so changing
// one breaks listeners that compare it.
QString facilityName(PulseAudioContext::Facility facility)
{
    switch (facility) {
    case PulseAudioContext::Facility::Server:
        return QStringLiteral("server");
    case PulseAudioContext::Facility::Sink:
        return QStringLiteral("sink");
    case PulseAudioContext::Facility::Source:
        return QStringLiteral("source");
    }
    return QString();
}

QString eventName(PulseAudioContext::Event event)
{
    switch (event) {
    case PulseAudioContext::Event::New:
        return QStringLiteral("new");
    case PulseAudioContext::Event::Change:
        return QStringLiteral("change");
    case PulseAudioContext::Event::Remove:
        return QStringLiteral("remove");
    }
    return QString();
}

// On the context's event queue.
void deviceEvent(PulseAudioContext::Facility facility, PulseAudioContext::Event event, quint32)
{
    // A sink or source changes with every volume step and every suspend; only its coming and
    // going counts. A server change is a new default device.
    if (facility != PulseAudioContext::Facility::Server
        && event == PulseAudioContext::Event::Change)
        return;
    // The event's third argument is ignored, so a listener learns what kind of thing changed but
    // not which device; it has to ask for the lists or the current names again.
    NotificationCenter::defaultCenter().post(kNotificationAudioPlugInDevicesDidChangeName,
        QVariant(),
        QVariantMap {
            { QStringLiteral("facility"), facilityName(facility) },
            { QStringLiteral("event"), eventName(event) },
        });
}

// On the context's event queue: the server came back, with its devices and defaults.
void serverBack()
{
    // Sends the same values as a new server would, so listeners need no separate case for a
    // reconnection.
    NotificationCenter::defaultCenter().post(kNotificationAudioPlugInDevicesDidChangeName,
        QVariant(),
        QVariantMap {
            { QStringLiteral("facility"), QStringLiteral("server") },
            { QStringLiteral("event"), QStringLiteral("new") },
        });
}

} // namespace

QString AudioPlugInTool::PluginVersion()
{
    return QStringLiteral("1.0.0 (libpulse %1)").arg(PulseAudioContext::libraryVersion());
}

// Passing true lets this call try again after a failed connection, which the plain queries do not
// do. Success needs the default sink's monitor as well as the sink itself.
bool AudioPlugInTool::activateAudioDriver()
{
    const auto current = snapshot(true);
    return current && systemSoundSource(*current).has_value();
}

bool AudioPlugInTool::runAudioDriver()
{
    const bool present = activateAudioDriver();
    // Kept while the server is away, so the reports start once it answers.
    sharedContext().subscribe(deviceEvent);
    // A server that restarts is found again, and its return reported like a new server.
    sharedContext().setReconnectCallback(serverBack);
    // Comes last, so that the event handler and the reconnect callback are already in place when
    // the connection starts being kept up. All three are set even if the device was absent, and
    // the result still tells how things stood at the first attempt.
    sharedContext().setKeepsConnected(true);
    return present;
}

void AudioPlugInTool::stopAudioDriver()
{
    // Switched off before disconnecting, so that the connection is no longer meant to be restored
    // when it goes. A later query can still open it again, because connected() connects from the
    // Disconnected state.
    sharedContext().setKeepsConnected(false);
    sharedContext().unsubscribe();
    sharedContext().disconnect();
}

std::optional<AudioCaptureDevice> AudioPlugInTool::getAudioDriverCaptureDevice()
{
    const auto current = snapshot();
    if (!current)
        return std::nullopt;
    const auto source = systemSoundSource(*current);
    return source ? std::optional(captureDevice(*source)) : std::nullopt;
}

QString AudioPlugInTool::getAudioDriverDeviceName()
{
    return kNameAudioDriverDevice;
}

// "Input" here is what feeds the system-sound device, and that is the default output.
QString AudioPlugInTool::getAudioDriverInputDeviceName()
{
    return getCurrentAudioOuputDeviceName();
}

QString AudioPlugInTool::getCurrentAudioOuputDeviceName()
{
    const auto current = snapshot();
    if (!current)
        return QString();
    const auto sink = defaultSink(*current);
    if (!sink)
        return QString();
    // The name cannot be built from the sink alone, because whether it needs the bracketed server
    // name depends on the whole list. So the sink's position is found by server name and the
    // listed name is read there.
    const auto position
        = std::find_if(current->sinks.begin(), current->sinks.end(),
              [&](const PulseAudioDevice &device) { return device.name == sink->name; })
        - current->sinks.begin();
    return displayNames(current->sinks).value(position);
}

// The answer is one that sourceNamed can take back: a microphone is named as in the input list,
// the default output's monitor by the fixed name, and another monitor by its description.
QString AudioPlugInTool::getCurrentAudioInputDeviceName()
{
    const auto current = snapshot();
    if (!current)
        return QString();
    const PulseAudioDevice *source
        = byServerName(current->sources, current->server.defaultSourceName);
    if (!source)
        return QString();
    if (!source->isMonitor) {
        // Positions must come from the filtered list, since monitors among the sources would shift
        // them and could change which descriptions are shared.
        const std::vector<PulseAudioDevice> listed = microphones(current->sources);
        const auto position
            = std::find_if(listed.begin(), listed.end(),
                  [&](const PulseAudioDevice &device) { return device.name == source->name; })
            - listed.begin();
        return displayNames(listed).value(position);
    }
    const auto systemSound = systemSoundSource(*current);
    if (systemSound && systemSound->name == source->name)
        return kNameAudioDriverDevice;
    // The monitor of some other output: it is not in the input list, so it has no listed name
    // there.
    return description(*source);
}

QStringList AudioPlugInTool::getAllOutputDeviceNames()
{
    const auto current = snapshot();
    return current ? displayNames(current->sinks) : QStringList();
}

QStringList AudioPlugInTool::getAllInputDeviceNames()
{
    const auto current = snapshot();
    return current ? displayNames(microphones(current->sources)) : QStringList();
}

std::optional<AudioCaptureDevice> AudioPlugInTool::getCaptureDeviceWithName_isInput(
    const QString &name, bool isInput)
{
    const auto current = snapshot();
    if (!current)
        return std::nullopt;
    if (isInput) {
        const auto source = sourceNamed(*current, name);
        return source ? std::optional(captureDevice(*source)) : std::nullopt;
    }
    const auto sink = sinkNamed(*current, name);
    if (!sink)
        return std::nullopt;
    // A sink cannot be recorded directly; its monitor source is what captures its sound.
    if (const PulseAudioDevice *monitor = byServerName(current->sources, sink->monitorName))
        return captureDevice(*monitor);
    return std::nullopt;
}

// A result of 0 can mean a silent device, an unknown one or no server; this call does not tell
// them apart.
float AudioPlugInTool::getAudioDeviceVolume_isInput(const QString &name, bool isInput)
{
    const auto current = snapshot();
    if (!current)
        return 0.0f;
    const auto device = isInput ? sourceNamed(*current, name) : sinkNamed(*current, name);
    return device ? clampedVolume(device->volume) : 0.0f;
}

bool AudioPlugInTool::setAudioDevice_volumeValue_isInput(
    const QString &name, float volume, bool isInput)
{
    // Comparisons with NaN are false, so clampedVolume would let it through to the server.
    if (std::isnan(volume))
        return false;
    const auto current = snapshot();
    if (!current)
        return false;
    const auto device = isInput ? sourceNamed(*current, name) : sinkNamed(*current, name);
    if (!device)
        return false;
    PulseAudioContext &context = sharedContext();
    // Writes by server name, which the snapshot has just resolved from whichever form the caller
    // used. With isInput, the system-sound name sets the monitor's own volume, not that of the
    // output device.
    return isInput ? context.setSourceVolume(device->name, clampedVolume(volume))
                   : context.setSinkVolume(device->name, clampedVolume(volume));
}

bool AudioPlugInTool::setAudioDeviceAsDefault_isInput(const QString &name, bool isInput)
{
    const auto current = snapshot();
    if (!current)
        return false;
    const auto device = isInput ? sourceNamed(*current, name) : sinkNamed(*current, name);
    if (!device)
        return false;
    const QString &currentDefault
        = isInput ? current->server.defaultSourceName : current->server.defaultSinkName;
    // Nothing is written when the device is already the default. That is how "Default Output"
    // ends: it resolves to the current default, so the answer is true and nothing changes.
    if (device->name == currentDefault)
        return true;
    PulseAudioContext &context = sharedContext();
    return isInput ? context.setDefaultSource(device->name) : context.setDefaultSink(device->name);
}

bool AudioPlugInTool::changeOutputDeviceWithDeviceName(const QString &name)
{
    return setAudioDeviceAsDefault_isInput(name, false);
}
