/*
 * Checks the recording preset and its scheduled variant at three levels: the accessors, the field
 * map from encodeWithCoder, and the byte archive that KeyedArchive wraps around that map. Tests
 * about which keys are written read the map through keysOf, while tests about what survives decode
 * a map or whole archive and read the accessors. A constructed preset carries working defaults but
 * a decoded one starts empty, and many expectations below rest on that difference. The
 * table-driven tests build a new preset for each row, so no row inherits another's settings. The
 * text from description() is pinned separately, first as a whole and then line by line.
 */
#include "recording/RecordPresset.h"
#include "foundation/RecordRegionInfo.h"
#include "platform/KeyedArchive.h"
#include "recording/RecordSchedulePresset.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The keys every archive carries, in the order they are written.
const QStringList kAlwaysWritten = {
    "record.presset.state",
    "record.presset.taskType",
    "record.presset.type",
    "record.presset.recordScreenFlag",
    "record.presset.recordCameraFlag",
    "record.presset.recordSystemAudioFlag",
    "record.presset.recordMicrophoneAudioFlag",
    "record.presset.recordMouseFlag",
    "record.presset.recordQuality",
    "record.presset.recordFrameRate",
    "record.presset.recordBitRate",
    "record.presset.cameraRelativeLocation",
    "record.presset.cameraResolution",
    "record.presset.stopByAuto",
};

// QCborMap keeps its elements in insertion order, so the list also shows the order in which the
// encoder wrote the fields. ArchiveKeysComeInTableOrder depends on this; callers that don't care
// about order sort the result. A key that is not a string would appear as a null string.
QStringList keysOf(const QCborMap &fields)
{
    QStringList keys;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        keys.append(it.key().toString());
    return keys;
}

// Goes through the bytes rather than only the field map, so the class name stored in the archive
// is checked too. The result is null when decoding fails, so callers assert on it before reading
// any field.
std::shared_ptr<RecordPresset> roundTrip(const RecordPresset &presset)
{
    return KeyedArchive::unarchiveObjectWithData<RecordPresset>(
        KeyedArchive::archivedDataWithRootObject(presset));
}

// A screen made by hand: the region record needs no X server for it.
X11ScreenPtr screenAt(const ScreenRect &frame)
{
    auto screen = std::make_shared<X11Screen>();
    // The id and names are fixed filler. The rows that use this screen look only at how its frame
    // is printed.
    screen->displayId = 77;
    screen->monitorName = QStringLiteral("TEST-1");
    screen->productName = QStringLiteral("Test Panel");
    screen->frame = frame;
    return screen;
}

} // namespace

// Pins the values a preset has before anyone touches it. They are the constructor's, not the
// decoder's: 30 fps here, but 0 when the frame rate is missing from an archive.
TEST(RecordPresset, NewPressetDescribesAScreenRecordingWithSoundAndCursor)
{
    const auto presset = RecordPresset::init();
    EXPECT_EQ(presset->state(), kRecordSessionStateNotStarted);
    EXPECT_EQ(presset->taskType(), kRecordTaskTypeNormal);
    EXPECT_EQ(presset->type(), kRecordActionTypeScreen);
    EXPECT_TRUE(presset->isRecordScreen());
    EXPECT_TRUE(presset->isRecordSystemAudio());
    EXPECT_TRUE(presset->isRecordMicrophoneAudio());
    EXPECT_FALSE(presset->isRecordCamera());
    EXPECT_TRUE(presset->isRecordMouse());
    // No region is a null pointer, not an empty region object. The encoder then leaves the region
    // key out, and description() prints Nil and ZeroRect.
    EXPECT_EQ(presset->regionInfo(), nullptr);
    // isNull is stricter than isEmpty: a name set to "" would fail here. Null means that no device
    // was chosen, and description() prints it as NULL.
    EXPECT_TRUE(presset->systemAudioDeviceName().isNull());
    EXPECT_TRUE(presset->microAudioDeviceName().isNull());
    EXPECT_FLOAT_EQ(presset->systemAudioDeviceVolume(), 0.0f);
    EXPECT_FLOAT_EQ(presset->microAudioDeviceVolume(), 0.0f);
    EXPECT_TRUE(presset->cameraId().isNull());
    // The outer parentheses are needed because the preprocessor doesn't treat braces as grouping,
    // so the comma between 320 and 160 would otherwise split the macro's arguments.
    EXPECT_EQ(presset->cameraResolution(), (ScreenSize { 320, 160 }));
    EXPECT_EQ(presset->cameraRelativeLocation(), kCameraRelativeLocationBottomRight);
    EXPECT_TRUE(presset->outputFilePath().isNull());
    EXPECT_EQ(presset->frameRate(), 30);
    EXPECT_EQ(presset->bitRate(), 8000);
    EXPECT_EQ(presset->quality(), QStringLiteral("AVCaptureSessionPresetHigh"));
    EXPECT_EQ(presset->outputFileType(), QStringLiteral("mp4"));
    EXPECT_FALSE(presset->isStopByAuto());
    EXPECT_FALSE(presset->isStopByAutoSplit());
}

// Each row changes a new preset with one lambda and names the keys this must add to the 14 fixed
// ones. The "nothing set" row shows that the defaults alone yield exactly those 14.
TEST(RecordPresset, ArchiveWritesOptionalKeysOnlyWhenSet)
{
    const struct
    {
        const char *name;
        std::function<void(RecordPresset &)> set;
        QStringList extraKeys; // besides kAlwaysWritten
    } kCases[] = {
        { "nothing set", [](RecordPresset &) {}, {} },
        { "output path", [](RecordPresset &p) { p.setOutputFilePath("/tmp/a.mp4"); },
            { "record.presset.outputFilePath" } },
        { "region", [](RecordPresset &p) { p.setRegionInfo(RecordRegionInfo::init()); },
            { "record.presset.regionInfo" } },
        { "system sound name brings its volume",
            [](RecordPresset &p) { p.setSystemAudioDeviceName("Monitor"); },
            { "record.presset.systemAudioDeviceName", "record.presset.systemAudioDeviceVolume" } },
        { "a volume without its name stays out",
            [](RecordPresset &p) {
                // A volume is written only together with its device name. With both volumes set
                // and both names null, the map still has 14 keys, so these volumes would not
                // survive archiving.
                p.setSystemAudioDeviceVolume(0.7f);
                p.setMicroAudioDeviceVolume(0.3f);
            },
            {} },
        { "microphone name brings its volume",
            [](RecordPresset &p) { p.setMicroAudioDeviceName("Mic"); },
            { "record.presset.microAudioDeviceName", "record.presset.microAudioDeviceVolume" } },
        { "camera id", [](RecordPresset &p) { p.setCameraId("/dev/video0"); },
            { "record.presset.cameraId" } },
        { "output type and split flag are not archived",
            [](RecordPresset &p) {
                // Both values differ from the defaults, mp4 and false, so the missing keys can't
                // be explained by an encoder that skips unchanged values.
                p.setOutputFileType("m4a");
                p.setIsStopByAutoSplit(true);
            },
            {} },
    };
    for (const auto &c : kCases) {
        // All rows share one expectation, so a failure message needs the row's name to tell which
        // case broke.
        SCOPED_TRACE(c.name);
        RecordPresset presset;
        c.set(presset);
        // This is the bare field map. The class name belongs to the archive around it and is not
        // among these keys.
        QStringList keys = keysOf(presset.encodeWithCoder());
        QStringList expected = kAlwaysWritten + c.extraKeys;
        // Sorting both sides takes order out of the comparison, yet a missing, extra or repeated
        // key still fails. Order has its own test below.
        keys.sort();
        expected.sort();
        EXPECT_EQ(keys, expected);
    }
}

// Sets every optional value, so all 21 keys appear: the 14 fixed ones plus region, path, two
// names, two volumes and camera id. The optional keys sit among the fixed ones, for example the
// region between the mouse flag and the quality, so the list is written out instead of appending
// to kAlwaysWritten.
TEST(RecordPresset, ArchiveKeysComeInTableOrder)
{
    RecordPresset presset;
    presset.setRegionInfo(RecordRegionInfo::init());
    presset.setOutputFilePath("/tmp/a.mp4");
    presset.setSystemAudioDeviceName("Monitor");
    presset.setMicroAudioDeviceName("Mic");
    presset.setCameraId("cam");
    const QStringList expected = {
        "record.presset.state",
        "record.presset.taskType",
        "record.presset.type",
        "record.presset.recordScreenFlag",
        "record.presset.recordCameraFlag",
        "record.presset.recordSystemAudioFlag",
        "record.presset.recordMicrophoneAudioFlag",
        "record.presset.recordMouseFlag",
        "record.presset.regionInfo",
        "record.presset.outputFilePath",
        "record.presset.recordQuality",
        "record.presset.recordFrameRate",
        "record.presset.recordBitRate",
        "record.presset.systemAudioDeviceName",
        "record.presset.systemAudioDeviceVolume",
        "record.presset.microAudioDeviceName",
        "record.presset.microAudioDeviceVolume",
        "record.presset.cameraId",
        "record.presset.cameraRelativeLocation",
        "record.presset.cameraResolution",
        "record.presset.stopByAuto",
    };
    EXPECT_EQ(keysOf(presset.encodeWithCoder()), expected);
}

// Structured values are stored as maps that carry their own class name next to their fields, so a
// reader can tell a size from a region.
TEST(RecordPresset, NestedValuesAreArchivedObjects)
{
    RecordPresset presset;
    // Twice the default 320 x 160, so the width and height checks can't pass on an untouched
    // preset.
    presset.setCameraResolution({ 640, 320 });
    presset.setRegionInfo(RecordRegionInfo::init());
    const QCborMap fields = presset.encodeWithCoder();

    // toMap gives an empty map when the key is missing or holds something else, so such an error
    // shows up as a failed class name comparison, not a crash.
    const QCborMap size = fields.value(QStringLiteral("record.presset.cameraResolution")).toMap();
    EXPECT_EQ(size.value(KeyedArchive::kClassKey).toString(), QStringLiteral("Size"));
    EXPECT_DOUBLE_EQ(size.value(QStringLiteral("width")).toDouble(), 640);
    EXPECT_DOUBLE_EQ(size.value(QStringLiteral("height")).toDouble(), 320);

    const QCborMap region = fields.value(QStringLiteral("record.presset.regionInfo")).toMap();
    EXPECT_EQ(
        region.value(KeyedArchive::kClassKey).toString(), RecordRegionInfo::archiveClassName());

    // Unpacks the bytes under an explicit class name, which pins the name stored for the outer
    // object as well as the nested ones.
    EXPECT_EQ(KeyedArchive::unarchive(KeyedArchive::archivedDataWithRootObject(presset),
                  QStringLiteral("RecordPresset"))
                  .has_value(),
        true);
}

TEST(RecordPresset, ArchivedValuesComeBack)
{
    // The values differ from the constructor's defaults except the microphone flag, whose true
    // differs from the false that decoding starts with. A decoder that simply returned a new
    // preset would therefore fail.
    RecordPresset presset;
    presset.setState(kRecordSessionStatePaused);
    presset.setTaskType(kRecordTaskTypeSchedule);
    presset.setType(kRecordActionTypeCamera);
    presset.setIsRecordScreen(false);
    presset.setIsRecordCamera(true);
    presset.setIsRecordSystemAudio(false);
    presset.setIsRecordMicrophoneAudio(true);
    presset.setIsRecordMouse(false);
    presset.setOutputFilePath("/tmp/out/20240101_101010.mp4");
    presset.setQuality("AVCaptureSessionPresetMedium");
    presset.setFrameRate(60);
    presset.setBitRate(12000);
    presset.setSystemAudioDeviceName("Monitor");
    // Volumes must lie between 0 and 1, since the decoder turns 7.5 into 0. The two devices get
    // different values, 0.25 and 0.75, so swapped keys would be noticed.
    presset.setSystemAudioDeviceVolume(0.25f);
    presset.setMicroAudioDeviceName("Mic");
    presset.setMicroAudioDeviceVolume(0.75f);
    presset.setCameraId("/dev/v4l/by-id/cam");
    presset.setCameraRelativeLocation(kCameraRelativeLocationTopLeft);
    presset.setCameraResolution({ 480, 240 });
    presset.setIsStopByAuto(true);
    presset.setIsStopByAutoSplit(true);
    presset.setOutputFileType("m4a");

    const auto back = roundTrip(presset);
    // ASSERT ends the test here on a null result; EXPECT would carry on and dereference it below.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->state(), kRecordSessionStatePaused);
    EXPECT_EQ(back->taskType(), kRecordTaskTypeSchedule);
    EXPECT_EQ(back->type(), kRecordActionTypeCamera);
    EXPECT_FALSE(back->isRecordScreen());
    EXPECT_TRUE(back->isRecordCamera());
    EXPECT_FALSE(back->isRecordSystemAudio());
    EXPECT_TRUE(back->isRecordMicrophoneAudio());
    EXPECT_FALSE(back->isRecordMouse());
    EXPECT_EQ(back->outputFilePath(), QStringLiteral("/tmp/out/20240101_101010.mp4"));
    EXPECT_EQ(back->quality(), QStringLiteral("AVCaptureSessionPresetMedium"));
    EXPECT_EQ(back->frameRate(), 60);
    EXPECT_EQ(back->bitRate(), 12000);
    EXPECT_EQ(back->systemAudioDeviceName(), QStringLiteral("Monitor"));
    EXPECT_FLOAT_EQ(back->systemAudioDeviceVolume(), 0.25f);
    EXPECT_EQ(back->microAudioDeviceName(), QStringLiteral("Mic"));
    EXPECT_FLOAT_EQ(back->microAudioDeviceVolume(), 0.75f);
    EXPECT_EQ(back->cameraId(), QStringLiteral("/dev/v4l/by-id/cam"));
    EXPECT_EQ(back->cameraRelativeLocation(), kCameraRelativeLocationTopLeft);
    EXPECT_EQ(back->cameraResolution(), (ScreenSize { 480, 240 }));
    EXPECT_TRUE(back->isStopByAuto());
    // not archived: the split flag starts NO and the output type is unknown until a run sets it
    EXPECT_FALSE(back->isStopByAutoSplit());
    // Null is neither the m4a set above nor the mp4 of a new preset: decoding doesn't fill gaps
    // from the defaults.
    EXPECT_TRUE(back->outputFileType().isNull());
}

// A field missing from an archive reads as zero, false, null or an empty size. Changing a
// constructor default therefore doesn't change how an archive without that key is read.
TEST(RecordPresset, DecodingStartsFromAnEmptyPressetNotTheDefaults)
{
    // An empty map still yields an object: missing fields are not a decoding error.
    const auto bare = RecordPresset::initWithCoder(QCborMap());
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->state(), 0);
    EXPECT_FALSE(bare->isRecordScreen());
    EXPECT_FALSE(bare->isRecordSystemAudio());
    EXPECT_FALSE(bare->isRecordMicrophoneAudio());
    EXPECT_FALSE(bare->isRecordMouse());
    EXPECT_EQ(bare->regionInfo(), nullptr);
    EXPECT_EQ(bare->frameRate(), 0);
    EXPECT_EQ(bare->bitRate(), 0);
    EXPECT_TRUE(bare->quality().isNull());
    EXPECT_TRUE(bare->outputFileType().isNull());
    EXPECT_EQ(bare->cameraResolution(), ScreenSize());
    // Center is what a missing location reads as, whereas a new preset starts at BottomRight.
    EXPECT_EQ(bare->cameraRelativeLocation(), kCameraRelativeLocationCenter);

    // a new preset without region, path, devices or camera: those stay none after a round trip
    const auto back = roundTrip(RecordPresset());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->regionInfo(), nullptr);
    EXPECT_TRUE(back->outputFilePath().isNull());
    EXPECT_TRUE(back->systemAudioDeviceName().isNull());
    EXPECT_TRUE(back->microAudioDeviceName().isNull());
    EXPECT_TRUE(back->cameraId().isNull());
    // The names are null, so no volume key was written. The 0 comes from the decoder's empty start
    // and happens to equal the default.
    EXPECT_FLOAT_EQ(back->systemAudioDeviceVolume(), 0.0f);
    EXPECT_FLOAT_EQ(back->microAudioDeviceVolume(), 0.0f);
    // The camera size is among the keys always written, so the default 320 x 160 comes back here,
    // unlike the empty size of the bare preset above.
    EXPECT_EQ(back->cameraResolution(), (ScreenSize { 320, 160 }));
}

// A bad number is neither clamped nor allowed to fail the whole decode; only its own field falls
// back to empty. Volume 7.5 becomes 0, not 1, and a size with one bad side loses both. Range must
// be tested before narrowing: 2^32 + 30 is 4294967326, and its low 32 bits are exactly 30, a
// believable frame rate.
TEST(RecordPresset, NumbersOutOfRangeDecodeLikeMissingKeys)
{
    // Each row puts one value into the archive of a preset that holds 30 fps, 8000 kbit/s,
    // volumes 0.5 and a 320 x 160 picture, and says what reads back.
    const struct
    {
        const char *name;
        const char *key;
        // A QCborValue lets one column hold integers, doubles, text and nested maps, so wrong
        // types are tested along with wrong amounts.
        QCborValue stored;
        std::function<bool(const RecordPresset &)> holds;
    } kCases[] = {
        { "frame rate 100,000", "record.presset.recordFrameRate", 100000,
            [](const RecordPresset &p) { return p.frameRate() == 0; } },
        { "frame rate 2^32 + 30 is not 30", "record.presset.recordFrameRate",
            (qint64(1) << 32) + 30, [](const RecordPresset &p) { return p.frameRate() == 0; } },
        { "negative frame rate", "record.presset.recordFrameRate", -30,
            [](const RecordPresset &p) { return p.frameRate() == 0; } },
        { "frame rate 60", "record.presset.recordFrameRate", 60,
            [](const RecordPresset &p) { return p.frameRate() == 60; } },
        { "bit rate 3,000,000 kbit/s", "record.presset.recordBitRate", 3000000,
            [](const RecordPresset &p) { return p.bitRate() == 0; } },
        { "bit rate 20,000 kbit/s", "record.presset.recordBitRate", 20000,
            [](const RecordPresset &p) { return p.bitRate() == 20000; } },
        { "bit rate as a huge double", "record.presset.recordBitRate", 1e300,
            [](const RecordPresset &p) { return p.bitRate() == 0; } },
        { "frame rate as text", "record.presset.recordFrameRate", QStringLiteral("30"),
            [](const RecordPresset &p) { return p.frameRate() == 0; } },
        { "volume above 1", "record.presset.systemAudioDeviceVolume", 7.5,
            [](const RecordPresset &p) { return p.systemAudioDeviceVolume() == 0; } },
        { "volume NaN", "record.presset.microAudioDeviceVolume", qQNaN(),
            [](const RecordPresset &p) { return p.microAudioDeviceVolume() == 0; } },
        { "picture of negative width", "record.presset.cameraResolution",
            KeyedArchive::encodeObject(QStringLiteral("Size"),
                QCborMap { { QStringLiteral("width"), -320 }, { QStringLiteral("height"), 160 } }),
            [](const RecordPresset &p) { return p.cameraResolution() == ScreenSize(); } },
        { "picture of infinite height", "record.presset.cameraResolution",
            KeyedArchive::encodeObject(QStringLiteral("Size"),
                QCborMap {
                    { QStringLiteral("width"), 320 }, { QStringLiteral("height"), qInf() } }),
            [](const RecordPresset &p) { return p.cameraResolution() == ScreenSize(); } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        RecordPresset presset;
        // Without the names the encoder would leave both volume keys out, and the archive would
        // not hold the 0.5 that the rows start from.
        presset.setSystemAudioDeviceName("Monitor");
        presset.setSystemAudioDeviceVolume(0.5f);
        presset.setMicroAudioDeviceName("Mic");
        presset.setMicroAudioDeviceVolume(0.5f);
        QCborMap fields = presset.encodeWithCoder();
        // insert overwrites the value of an existing key, so the row's value replaces the valid
        // one and the other fields stay as encoded.
        fields.insert(QString::fromUtf8(c.key), c.stored);
        const auto back = RecordPresset::initWithCoder(fields);
        ASSERT_TRUE(back);
        EXPECT_TRUE(c.holds(*back)) << back->description().toStdString();
    }
}

TEST(RecordPresset, AnArchiveOfAnotherClassDecodesToNothing)
{
    RecordPresset presset;
    // The fields are those of a valid RecordPresset and only the class name is wrong, so the null
    // result must come from the name check.
    const QByteArray other
        = KeyedArchive::archive(QStringLiteral("RecordRegionInfo"), presset.encodeWithCoder());
    EXPECT_EQ(KeyedArchive::unarchiveObjectWithData<RecordPresset>(other), nullptr);
    // Read as CBOR, the first byte 'n' (0x6e) announces a text of 14 bytes, but only 7 follow, so
    // parsing runs out of data. The result is null, as for a wrong class.
    EXPECT_EQ(KeyedArchive::unarchiveObjectWithData<RecordPresset>("not cbor"), nullptr);
}

TEST(RecordPresset, DescriptionOfANewPreset)
{
    // The whole text is compared, including the leading newline and the uneven spacing around the
    // colons. "Record Screen" appears twice: first for the on/off flag, later for the screen's
    // frame.
    const QString expected = QStringLiteral("\n"
                                            "Record Presset:\n"
                                            "{\n"
                                            "Task Type : Normal\n"
                                            "Record Screen : YES\n"
                                            "Record Camera : NO\n"
                                            "Record SystemAudio : YES\n"
                                            "Record MicrophoneAudio : YES\n"
                                            "System Audio Device Name : NULL(Volume : 0.00)\n"
                                            "Microphone Device Name :NULL(Volume : 0.00)\n"
                                            "Record Mouse: YES\n"
                                            "Record Screen : Nil\n"
                                            "Record Rect : ZeroRect\n"
                                            "Frame Rate : 30\n"
                                            "Bit Rate : 8000\n"
                                            "Quality : AVCaptureSessionPresetHigh\n"
                                            "}\n");
    EXPECT_EQ(RecordPresset().description(), expected);
}

TEST(RecordPresset, DescriptionLines)
{
    const struct
    {
        const char *name;
        std::function<void(RecordPresset &)> set;
        // Searched for as a substring of the description. The closing newline matters: it proves
        // nothing follows the value, as with task type 5, which prints no name at all.
        const char *line;
    } kCases[] = {
        { "scheduled task", [](RecordPresset &p) { p.setTaskType(1); }, "Task Type : Schedule\n" },
        { "unknown task type", [](RecordPresset &p) { p.setTaskType(5); }, "Task Type : \n" },
        { "system sound device",
            [](RecordPresset &p) {
                p.setSystemAudioDeviceName("Stillcast System Sound");
                // Volumes are rounded to two decimals, 0.456 to 0.46, unlike the coordinates
                // below, which are cut off.
                p.setSystemAudioDeviceVolume(0.456f);
            },
            "System Audio Device Name : Stillcast System Sound(Volume : 0.46)\n" },
        { "microphone",
            [](RecordPresset &p) {
                p.setMicroAudioDeviceName("USB Mic");
                p.setMicroAudioDeviceVolume(1.0f);
            },
            "Microphone Device Name :USB Mic(Volume : 1.00)\n" },
        { "screen frame truncated",
            [](RecordPresset &p) {
                auto region = RecordRegionInfo::init();
                // Coordinates are cut toward zero: 1920.9 prints as 1920 and 1280.7 as 1280. The
                // -0.5 tells this from rounding down, which would give -1, and must print as 0
                // without a minus sign.
                region->setRecordScreen(screenAt(ScreenRect(1920.9, -0.5, 1280.7, 1024)));
                region->setRecordRegion(ScreenRect(10.9, 20.2, 640.99, 360.5));
                p.setRegionInfo(region);
            },
            "Record Screen : (1920,0,1280,1024)\n" },
        { "region rectangle truncated",
            [](RecordPresset &p) {
                auto region = RecordRegionInfo::init();
                region->setRecordScreen(screenAt(ScreenRect(0, 0, 1920, 1080)));
                // Rounding would turn 640.99 into 641; the expected 640 shows that the region is
                // truncated just like the screen frame.
                region->setRecordRegion(ScreenRect(10.9, 20.2, 640.99, 360.5));
                p.setRegionInfo(region);
            },
            "Record Rect : (10,20,640,360)\n" },
        { "frame and bit rate",
            [](RecordPresset &p) {
                p.setFrameRate(60);
                p.setBitRate(512);
            },
            "Frame Rate : 60\nBit Rate : 512\n" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        RecordPresset presset;
        c.set(presset);
        EXPECT_TRUE(presset.description().contains(QString::fromUtf8(c.line)))
            << presset.description().toStdString();
    }
}

// The scheduled variant adds its own fields on top of the base defaults. Its task type still
// starts as Normal, so constructing one does not mark it as a scheduled task.
TEST(RecordSchedulePresset, NewSchedulePressetKeepsTheBaseDefaults)
{
    const auto presset = RecordSchedulePresset::init();
    EXPECT_TRUE(presset->taskId().isNull());
    // Together with the next check this means exactly "": the name starts empty but not null,
    // while the task id starts null.
    EXPECT_TRUE(presset->taskName().isEmpty());
    EXPECT_FALSE(presset->taskName().isNull());
    EXPECT_DOUBLE_EQ(presset->duration(), 0);
    EXPECT_FALSE(presset->isRepeatEnable());
    EXPECT_FALSE(presset->isDailyTask());
    // The total starts at 10 even though repeating is off, so a nonzero total alone doesn't mean
    // that the task repeats.
    EXPECT_EQ(presset->repeatTotalCount(), 10);
    EXPECT_EQ(presset->repeatLoopCount(), 0);
    EXPECT_FALSE(presset->stopByManual());
    // the base's defaults
    EXPECT_EQ(presset->taskType(), kRecordTaskTypeNormal);
    EXPECT_TRUE(presset->isRecordScreen());
    EXPECT_EQ(presset->cameraRelativeLocation(), kCameraRelativeLocationBottomRight);
    EXPECT_EQ(presset->cameraResolution(), (ScreenSize { 320, 160 }));
    EXPECT_EQ(presset->outputFileType(), QStringLiteral("mp4"));
}

// The scheduled variant's own fields are not written, so anything that must outlive an archive has
// to be kept elsewhere or set again after decoding.
TEST(RecordSchedulePresset, ArchivesTheBaseFieldsOnly)
{
    RecordSchedulePresset presset;
    presset.setTaskId("task-1");
    presset.setTaskName("Morning");
    presset.setRepeatLoopCount(3);
    // A base field set next to the others, to show that the archive does carry the inherited part.
    presset.setState(kRecordSessionStateRecording);
    // No optional base value is set, so the count must stay at 14; a single schedule key added to
    // the encoder would make it 15.
    EXPECT_EQ(keysOf(presset.encodeWithCoder()).size(), kAlwaysWritten.size());

    const auto back = KeyedArchive::unarchiveObjectWithData<RecordSchedulePresset>(
        KeyedArchive::archivedDataWithRootObject(presset));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->state(), kRecordSessionStateRecording);
    EXPECT_TRUE(back->taskId().isNull());
    EXPECT_TRUE(back->taskName().isEmpty());
    EXPECT_EQ(back->repeatLoopCount(), 0);
    // 0, not the 10 of a new preset: the variant's fields also start empty when decoded.
    EXPECT_EQ(back->repeatTotalCount(), 0);
    // one class is never read as the other
    EXPECT_EQ(KeyedArchive::unarchiveObjectWithData<RecordPresset>(
                  KeyedArchive::archivedDataWithRootObject(presset)),
        nullptr);
}
