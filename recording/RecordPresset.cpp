/*
 * Keeps one recording run's settings and live state behind a single lock, and turns them into a
 * keyed CBOR map and back. An accessor takes the lock for one read or write, while
 * encodeWithCoder, decodeFields and description hold it across the fields they handle, so each of
 * these works on one consistent set. A preset starts either from the default constructor, with the
 * values of a new recording, or from the empty one, which initWithCoder uses before it calls
 * decodeFields. The range helpers act on decoded values only; the setters store what they are
 * given.
 */
#include "recording/RecordPresset.h"

#include "QZToolsKit/Tools/ScreenInfo.h"
#include "foundation/AppSettings.h"
#include "foundation/RecordRegionInfo.h"
#include "platform/KeyedArchive.h"

#include <cmath>

namespace {
// These texts are the stored format, shared by encodeWithCoder and decodeFields. Changing one
// makes an existing archive read as if that field were missing, so its fallback is used. A new
// archived field needs a key here and a line in both methods.
const QString kStateKey = QStringLiteral("record.presset.state");
const QString kTaskTypeKey = QStringLiteral("record.presset.taskType");
const QString kTypeKey = QStringLiteral("record.presset.type");
const QString kRecordScreenKey = QStringLiteral("record.presset.recordScreenFlag");
const QString kRecordCameraKey = QStringLiteral("record.presset.recordCameraFlag");
const QString kRecordSystemAudioKey = QStringLiteral("record.presset.recordSystemAudioFlag");
const QString kRecordMicrophoneAudioKey
    = QStringLiteral("record.presset.recordMicrophoneAudioFlag");
const QString kRecordMouseKey = QStringLiteral("record.presset.recordMouseFlag");
const QString kRegionInfoKey = QStringLiteral("record.presset.regionInfo");
const QString kOutputFilePathKey = QStringLiteral("record.presset.outputFilePath");
const QString kQualityKey = QStringLiteral("record.presset.recordQuality");
const QString kFrameRateKey = QStringLiteral("record.presset.recordFrameRate");
const QString kBitRateKey = QStringLiteral("record.presset.recordBitRate");
const QString kSystemAudioDeviceNameKey = QStringLiteral("record.presset.systemAudioDeviceName");
const QString kSystemAudioDeviceVolumeKey
    = QStringLiteral("record.presset.systemAudioDeviceVolume");
const QString kMicroAudioDeviceNameKey = QStringLiteral("record.presset.microAudioDeviceName");
const QString kMicroAudioDeviceVolumeKey = QStringLiteral("record.presset.microAudioDeviceVolume");
const QString kCameraIdKey = QStringLiteral("record.presset.cameraId");
const QString kCameraRelativeLocationKey = QStringLiteral("record.presset.cameraRelativeLocation");
const QString kCameraResolutionKey = QStringLiteral("record.presset.cameraResolution");
const QString kStopByAutoKey = QStringLiteral("record.presset.stopByAuto");

// A size is a nested value, like a rectangle: a "Size" map with width and height.
const QString kSizeClass = QStringLiteral("Size");
const QString kWidthKey = QStringLiteral("width");
const QString kHeightKey = QStringLiteral("height");

// Writes both sides unchecked, wrapped under the class name that decodeSize asks for; a bad side
// is caught only on the way back in.
QCborMap encodeSize(const ScreenSize &size)
{
    QCborMap fields;
    fields.insert(kWidthKey, size.width);
    fields.insert(kHeightKey, size.height);
    return KeyedArchive::encodeObject(kSizeClass, fields);
}

ScreenSize decodeSize(const QCborValue &value)
{
    const auto fields = KeyedArchive::decodeObject(value, kSizeClass);
    // A value that gives no "Size" fields ends here with the default size, so the caller needs no
    // check of its own.
    if (!fields)
        return {};
    // A missing side reads as 0, which passes the check below: a map holding only width 320 gives
    // 320 x 0.
    const ScreenSize size { KeyedArchive::readDouble(*fields, kWidthKey, 0),
        KeyedArchive::readDouble(*fields, kHeightKey, 0) };
    // a side below zero, infinite or NaN reads as a missing size
    const auto usable = [](double side) { return std::isfinite(side) && side >= 0; };
    // The sides stand or fall together: 320 x -1 gives the default size, not 320 x 0. The isfinite
    // test is needed beside the comparison because infinity is also >= 0.
    return usable(size.width) && usable(size.height) ? size : ScreenSize {};
}

// A number out of its range reads like a missing key: 0.
qint32 rateInRange(qint64 rate, bool (*inRange)(qint64 rate))
{
    // The range is tested on the 64-bit value, before the cast. Narrowed first, 4294967326 (2^32 +
    // 30) would turn into 30 and look like an ordinary rate.
    return inRange(rate) ? qint32(rate) : 0;
}

// Volumes run from 0 to 1.
float volumeInRange(double volume)
{
    // A volume outside the range is dropped to 0, not clamped: 1.5 gives 0, not 1. NaN fails both
    // comparisons and gives 0 too.
    return volume >= 0 && volume <= 1 ? float(volume) : 0.0f;
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

QString rectText(const ScreenRect &rect)
{
    // The casts cut fractions toward zero, so 100.9 prints as 100 and -0.5 as 0; the text is for
    // reading, not for exact geometry.
    return QStringLiteral("(%1,%2,%3,%4)")
        .arg(int(rect.origin.x))
        .arg(int(rect.origin.y))
        .arg(int(rect.size.width))
        .arg(int(rect.size.height));
}

QString deviceText(const QString &name, float volume)
{
    // Null and empty names both print as NULL here, although encodeWithCoder tells them apart. The
    // volume is rounded to two decimals, so 0.756 shows as 0.76.
    return QStringLiteral("%1(Volume : %2)")
        .arg(name.isEmpty() ? QStringLiteral("NULL") : name)
        .arg(double(volume), 0, 'f', 2);
}
} // namespace

RecordPresset::RecordPresset()
{
    // Only the fields that differ from zero are set. The others keep the initialisers of Fields:
    // no webcam, no region, null device names and output path, both stop flags false.
    auto f = m_fields.lock();
    f->isRecordScreen = true;
    f->isRecordSystemAudio = true;
    f->isRecordMicrophoneAudio = true;
    f->isRecordMouse = true;
    f->cameraResolution = { 320, 160 };
    f->cameraRelativeLocation = kCameraRelativeLocationBottomRight;
    f->frameRate = 30;
    f->bitRate = 8000;
    f->quality = QStringLiteral("AVCaptureSessionPresetHigh");
    f->outputFileType = QStringLiteral("mp4");
}

// The initialisers of Fields already give the empty state. Starting from it matters for the fields
// decodeFields never sets: from the defaults, a decoded preset would claim "mp4" as its output
// type without the archive having said so.
RecordPresset::RecordPresset(Empty) { }

RecordPresset::~RecordPresset() = default;

qint64 RecordPresset::state() const
{
    // The temporary lock lives until the end of the full expression, so the result is copied out
    // before the lock is released. The other getters rely on the same rule.
    return m_fields.lock()->state;
}

// A call to state() followed by this one takes the lock twice. Another thread can write in
// between, so a new value worked out from the old one may overwrite that change.
void RecordPresset::setState(qint64 value)
{
    m_fields.lock()->state = value;
}

qint64 RecordPresset::taskType() const
{
    return m_fields.lock()->taskType;
}

void RecordPresset::setTaskType(qint64 value)
{
    m_fields.lock()->taskType = value;
}

qint64 RecordPresset::type() const
{
    return m_fields.lock()->type;
}

void RecordPresset::setType(qint64 value)
{
    m_fields.lock()->type = value;
}

bool RecordPresset::isRecordScreen() const
{
    return m_fields.lock()->isRecordScreen;
}

void RecordPresset::setIsRecordScreen(bool value)
{
    m_fields.lock()->isRecordScreen = value;
}

bool RecordPresset::isRecordSystemAudio() const
{
    return m_fields.lock()->isRecordSystemAudio;
}

void RecordPresset::setIsRecordSystemAudio(bool value)
{
    m_fields.lock()->isRecordSystemAudio = value;
}

bool RecordPresset::isRecordMicrophoneAudio() const
{
    return m_fields.lock()->isRecordMicrophoneAudio;
}

void RecordPresset::setIsRecordMicrophoneAudio(bool value)
{
    m_fields.lock()->isRecordMicrophoneAudio = value;
}

bool RecordPresset::isRecordCamera() const
{
    return m_fields.lock()->isRecordCamera;
}

void RecordPresset::setIsRecordCamera(bool value)
{
    m_fields.lock()->isRecordCamera = value;
}

bool RecordPresset::isRecordMouse() const
{
    return m_fields.lock()->isRecordMouse;
}

void RecordPresset::setIsRecordMouse(bool value)
{
    m_fields.lock()->isRecordMouse = value;
}

// The lock covers the pointer, not the region behind it. The caller shares the same object with
// the preset and can keep using it after setRegionInfo has put another in its place.
std::shared_ptr<RecordRegionInfo> RecordPresset::regionInfo() const
{
    return m_fields.lock()->regionInfo;
}

// Keeps a reference, not a copy, so a later change to the caller's region shows through the preset
// as well.
void RecordPresset::setRegionInfo(const std::shared_ptr<RecordRegionInfo> &value)
{
    m_fields.lock()->regionInfo = value;
}

// Name and volume are read by separate calls, so a pair fetched this way can straddle a change
// made on another thread.
QString RecordPresset::systemAudioDeviceName() const
{
    return m_fields.lock()->systemAudioDeviceName;
}

void RecordPresset::setSystemAudioDeviceName(const QString &value)
{
    m_fields.lock()->systemAudioDeviceName = value;
}

float RecordPresset::systemAudioDeviceVolume() const
{
    return m_fields.lock()->systemAudioDeviceVolume;
}

// Not checked against the 0 to 1 range. A value outside it is kept and archived as it is, but
// decodes as 0.
void RecordPresset::setSystemAudioDeviceVolume(float value)
{
    m_fields.lock()->systemAudioDeviceVolume = value;
}

QString RecordPresset::microAudioDeviceName() const
{
    return m_fields.lock()->microAudioDeviceName;
}

void RecordPresset::setMicroAudioDeviceName(const QString &value)
{
    m_fields.lock()->microAudioDeviceName = value;
}

float RecordPresset::microAudioDeviceVolume() const
{
    return m_fields.lock()->microAudioDeviceVolume;
}

void RecordPresset::setMicroAudioDeviceVolume(float value)
{
    m_fields.lock()->microAudioDeviceVolume = value;
}

QString RecordPresset::cameraId() const
{
    return m_fields.lock()->cameraId;
}

void RecordPresset::setCameraId(const QString &value)
{
    m_fields.lock()->cameraId = value;
}

// Width and height come out under one lock, so a reader never sees the width of one
// setCameraResolution call with the height of another.
ScreenSize RecordPresset::cameraResolution() const
{
    return m_fields.lock()->cameraResolution;
}

void RecordPresset::setCameraResolution(const ScreenSize &value)
{
    m_fields.lock()->cameraResolution = value;
}

qint64 RecordPresset::cameraRelativeLocation() const
{
    return m_fields.lock()->cameraRelativeLocation;
}

void RecordPresset::setCameraRelativeLocation(qint64 value)
{
    m_fields.lock()->cameraRelativeLocation = value;
}

QString RecordPresset::outputFilePath() const
{
    return m_fields.lock()->outputFilePath;
}

void RecordPresset::setOutputFilePath(const QString &value)
{
    m_fields.lock()->outputFilePath = value;
}

qint32 RecordPresset::frameRate() const
{
    return m_fields.lock()->frameRate;
}

// Stored without a range check. A rate that AppSettings does not accept works on in this object
// but comes back as 0 after encoding and decoding; the same holds for setBitRate.
void RecordPresset::setFrameRate(qint32 value)
{
    m_fields.lock()->frameRate = value;
}

qint32 RecordPresset::bitRate() const
{
    return m_fields.lock()->bitRate;
}

void RecordPresset::setBitRate(qint32 value)
{
    m_fields.lock()->bitRate = value;
}

QString RecordPresset::quality() const
{
    return m_fields.lock()->quality;
}

void RecordPresset::setQuality(const QString &value)
{
    m_fields.lock()->quality = value;
}

QString RecordPresset::outputFileType() const
{
    return m_fields.lock()->outputFileType;
}

void RecordPresset::setOutputFileType(const QString &value)
{
    m_fields.lock()->outputFileType = value;
}

bool RecordPresset::isStopByAuto() const
{
    return m_fields.lock()->isStopByAuto;
}

void RecordPresset::setIsStopByAuto(bool value)
{
    m_fields.lock()->isStopByAuto = value;
}

bool RecordPresset::isStopByAutoSplit() const
{
    return m_fields.lock()->isStopByAutoSplit;
}

void RecordPresset::setIsStopByAutoSplit(bool value)
{
    m_fields.lock()->isStopByAutoSplit = value;
}

QCborMap RecordPresset::encodeWithCoder() const
{
    // Held until the map is returned, so a run that writes its state or path meanwhile cannot
    // leave a mix of old and new values in the archive. The fields are read through f because the
    // accessors would take the same lock again.
    auto f = m_fields.lock();
    QCborMap fields;
    fields.insert(kStateKey, f->state);
    fields.insert(kTaskTypeKey, f->taskType);
    fields.insert(kTypeKey, f->type);
    fields.insert(kRecordScreenKey, f->isRecordScreen);
    fields.insert(kRecordCameraKey, f->isRecordCamera);
    fields.insert(kRecordSystemAudioKey, f->isRecordSystemAudio);
    fields.insert(kRecordMicrophoneAudioKey, f->isRecordMicrophoneAudio);
    fields.insert(kRecordMouseKey, f->isRecordMouse);
    if (f->regionInfo)
        fields.insert(kRegionInfoKey, KeyedArchive::encode(*f->regionInfo));
    // The test is for null, not for empty: an empty but non-null path is still written, while a
    // null one leaves its key out and reads back as null.
    if (!f->outputFilePath.isNull())
        fields.insert(kOutputFilePathKey, f->outputFilePath);
    fields.insert(kQualityKey, f->quality);
    fields.insert(kFrameRateKey, f->frameRate);
    fields.insert(kBitRateKey, f->bitRate);
    // Name and volume are written as a pair. With a null name the volume is left out too, so a
    // volume of 0.5 without a device decodes as 0.
    if (!f->systemAudioDeviceName.isNull()) {
        fields.insert(kSystemAudioDeviceNameKey, f->systemAudioDeviceName);
        // A double holds every float exactly, so the cast back in volumeInRange restores the same
        // value.
        fields.insert(kSystemAudioDeviceVolumeKey, double(f->systemAudioDeviceVolume));
    }
    if (!f->microAudioDeviceName.isNull()) {
        fields.insert(kMicroAudioDeviceNameKey, f->microAudioDeviceName);
        fields.insert(kMicroAudioDeviceVolumeKey, double(f->microAudioDeviceVolume));
    }
    if (!f->cameraId.isNull())
        fields.insert(kCameraIdKey, f->cameraId);
    fields.insert(kCameraRelativeLocationKey, f->cameraRelativeLocation);
    fields.insert(kCameraResolutionKey, encodeSize(f->cameraResolution));
    fields.insert(kStopByAutoKey, f->isStopByAuto);
    return fields;
}

std::shared_ptr<RecordPresset> RecordPresset::initWithCoder(const QCborMap &fields)
{
    // The Empty constructor is protected, which std::make_shared cannot reach, hence the plain
    // new.
    std::shared_ptr<RecordPresset> presset(new RecordPresset(Empty {}));
    presset->decodeFields(fields);
    return presset;
}

void RecordPresset::decodeFields(const QCborMap &fields)
{
    using namespace KeyedArchive;
    // the region decodes first: it may look the screens up, which takes no lock of ours
    auto region = decode<RecordRegionInfo>(fields.value(kRegionInfoKey));

    // From here on nothing but plain value reads follows, and the whole set of fields changes
    // under one lock.
    auto f = m_fields.lock();
    // State, task type and type are taken over as any integer found; unlike the rates and volumes
    // they have no range check.
    f->state = readInteger(fields, kStateKey, 0);
    f->taskType = readInteger(fields, kTaskTypeKey, 0);
    f->type = readInteger(fields, kTypeKey, 0);
    f->isRecordScreen = readBool(fields, kRecordScreenKey, false);
    f->isRecordCamera = readBool(fields, kRecordCameraKey, false);
    f->isRecordSystemAudio = readBool(fields, kRecordSystemAudioKey, false);
    f->isRecordMicrophoneAudio = readBool(fields, kRecordMicrophoneAudioKey, false);
    f->isRecordMouse = readBool(fields, kRecordMouseKey, false);
    f->regionInfo = std::move(region);
    f->outputFilePath = readString(fields, kOutputFilePathKey, QString());
    f->quality = readString(fields, kQualityKey, QString());
    // A missing rate and a refused one both end as 0, so a reader of the preset cannot tell them
    // apart.
    f->frameRate
        = rateInRange(readInteger(fields, kFrameRateKey, 0), &AppSettings::isVideoFrameRateInRange);
    f->bitRate
        = rateInRange(readInteger(fields, kBitRateKey, 0), &AppSettings::isVideoBitRateInRange);
    f->systemAudioDeviceName = readString(fields, kSystemAudioDeviceNameKey, QString());
    f->systemAudioDeviceVolume = volumeInRange(readDouble(fields, kSystemAudioDeviceVolumeKey, 0));
    f->microAudioDeviceName = readString(fields, kMicroAudioDeviceNameKey, QString());
    f->microAudioDeviceVolume = volumeInRange(readDouble(fields, kMicroAudioDeviceVolumeKey, 0));
    f->cameraResolution = decodeSize(fields.value(kCameraResolutionKey));
    // A missing key gives 0 here, not the bottom-right place that a new preset starts with.
    f->cameraRelativeLocation = readInteger(fields, kCameraRelativeLocationKey, 0);
    f->cameraId = readString(fields, kCameraIdKey, QString());
    f->isStopByAuto = readBool(fields, kStopByAutoKey, false);
}

QString RecordPresset::description() const
{
    // One lock for the whole text, so every line describes the same moment.
    auto f = m_fields.lock();
    // Stays empty for a task type other than the two below, and the line then ends after its
    // colon.
    QString taskType;
    if (f->taskType == kRecordTaskTypeNormal)
        taskType = QStringLiteral("Normal");
    else if (f->taskType == kRecordTaskTypeSchedule)
        taskType = QStringLiteral("Schedule");

    // These two words remain when there is no region. A region without a screen prints the default
    // rectangle for the screen and still shows its own record rectangle.
    QString screenText = QStringLiteral("Nil");
    QString rectValue = QStringLiteral("ZeroRect");
    if (f->regionInfo) {
        const auto screen = f->regionInfo->screenInfo();
        screenText = rectText(screen ? screen->GetScreenFrame() : ScreenRect());
        rectValue = rectText(f->regionInfo->recordRegion());
    }

    // The leading line break puts the block on a line of its own, below whatever prefix the log
    // writes.
    QString text = QStringLiteral("\n");
    const auto line = [&text](const QString &value) { text += value + QLatin1Char('\n'); };
    line(QStringLiteral("Record Presset:"));
    line(QStringLiteral("{"));
    line(QStringLiteral("Task Type : ") + taskType);
    line(QStringLiteral("Record Screen : ") + yesNo(f->isRecordScreen));
    line(QStringLiteral("Record Camera : ") + yesNo(f->isRecordCamera));
    line(QStringLiteral("Record SystemAudio : ") + yesNo(f->isRecordSystemAudio));
    line(QStringLiteral("Record MicrophoneAudio : ") + yesNo(f->isRecordMicrophoneAudio));
    line(QStringLiteral("System Audio Device Name : ")
        + deviceText(f->systemAudioDeviceName, f->systemAudioDeviceVolume));
    line(QStringLiteral("Microphone Device Name :")
        + deviceText(f->microAudioDeviceName, f->microAudioDeviceVolume));
    line(QStringLiteral("Record Mouse: ") + yesNo(f->isRecordMouse));
    line(QStringLiteral("Record Screen : ") + screenText);
    line(QStringLiteral("Record Rect : ") + rectValue);
    line(QStringLiteral("Frame Rate : %1").arg(f->frameRate));
    line(QStringLiteral("Bit Rate : %1").arg(f->bitRate));
    // A null quality prints as "(null)", while an empty one prints nothing after the colon, so the
    // two can be told apart in the log.
    line(QStringLiteral("Quality : ")
        + (f->quality.isNull() ? QStringLiteral("(null)") : f->quality));
    line(QStringLiteral("}"));
    return text;
}
