/*
 * Checks the settings getters and setters against the store behind them: the defaults of an empty
 * store, values written and read back, and stored values that must be turned down. Most tests
 * begin with freshStore, which empties both the settings file and the values kept in memory,
 * because AppSettings and DefaultsStore are shared by the whole process. The two large tables pair
 * a key with a small function that wraps the getter's answer in a QVariant, so that one loop can
 * compare answers of different types. The last two tests leave the store alone and cover the audio
 * device notification and the archiving of a mouse click colour.
 */
#include "foundation/AppSettings.h"
#include "foundation/MouseClickEntity.h"
#include "foundation/RecordRegionInfo.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "platform/DefaultsStore.h"
#include "platform/KeyedArchive.h"
#include "platform/NotificationCenter.h"

#include <QFile>
#include <QSizeF>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// Supplies the three functions a preset type needs to be used with LastRecordPresset. Decoding
// would give an object that is not null, so the null expected in the table below also shows that
// nothing was decoded from the empty store.
struct FakePresset
{
    static QString archiveClassName() { return QStringLiteral("RecordPresset"); }
    QCborMap encodeWithCoder() const { return {}; }
    static std::shared_ptr<FakePresset> initWithCoder(const QCborMap &)
    {
        return std::make_shared<FakePresset>();
    }
};

// A fresh installation: no settings file, nothing kept for the run.
void freshStore()
{
    // The file has to go before the reload, or the old settings would be read straight back in.
    // The run values are dropped last; they live outside the store, and a kept first-launch answer
    // would otherwise carry over from an earlier test.
    QFile::remove(DefaultsStore::standard().filePath());
    DefaultsStore::standard().reload();
    AppSettings::resetRunValuesForTesting();
}

} // namespace

TEST(AppSettings, FreshStoreAnswersEveryDefault)
{
    freshStore();
    // Getters that return a pointer are compared with nullptr inside their function, so an
    // expected true in those rows means "nothing stored", not a switch that is on. Getters without
    // a row here, such as the one for the file number, write on first use and are checked after
    // the loop.
    const struct
    {
        const char *key;
        std::function<QVariant()> get;
        QVariant expected;
    } kCases[] = {
        { "userdefault.record.lastRecordRegionType",
            [] { return QVariant(AppSettings::GetLastRecordRegionType()); }, qint64(1) },
        { "userdefault.record.recordScreenEnable",
            [] { return QVariant(AppSettings::RecordScreenEnable()); }, true },
        { "userdefault.record.AudioEnable",
            [] { return QVariant(AppSettings::AudioRecordEnable()); }, true },
        { "userdefault.record.systemAudioEnable",
            [] { return QVariant(AppSettings::SystemAudioRecordEnable()); }, true },
        { "userdefault.record.microphoneAudioEnable",
            [] { return QVariant(AppSettings::MicrophoneAudioRecordEnable()); }, true },
        { "userdefault.record.CameraDeviceEnable",
            [] { return QVariant(AppSettings::CameraDeviceRecordEnable()); }, false },
        { "userdefault.record.recordMouseEnable",
            [] { return QVariant(AppSettings::MouseRecordEnable()); }, true },
        { "userdefault.record.showCountDownEnable",
            [] { return QVariant(AppSettings::ShowCountDownEnable()); }, true },
        { "userdefault.record.playSoundBeforeRecordEnable",
            [] { return QVariant(AppSettings::PlaySoundBeforeRecordEnable()); }, false },
        { "userdefault.record.showRecordAreaWhenRecordingEnable",
            [] { return QVariant(AppSettings::ShowRecordAreaWhenRecordingEnable()); }, true },
        { "userdefault.record.autoRecordWhenAppLaunchEnable",
            [] { return QVariant(AppSettings::AutoRecordWhenAppLaunchEnable()); }, false },
        { "userdefault.record.lastRegionInfo",
            [] { return QVariant(AppSettings::GetLastRegionInfo() == nullptr); }, true },
        { "userdefault.record.lastCustomRegionInfo",
            [] { return QVariant(AppSettings::GetLastCustomRegionInfo() == nullptr); }, true },
        { "userdefault.record.lastFullScreenRegionInfo",
            [] { return QVariant(AppSettings::GetLastFullScreenRegionInfo() == nullptr); }, true },
        { "userdefault.record.screenRegionDic",
            [] {
                // Without a screen there is nothing to look up, and the answer is a default
                // ScreenRect.
                return QVariant(AppSettings::GetRecordRegionWithScreen(nullptr) == ScreenRect());
            },
            true },
        { "userdefault.record.lastRecordPresset",
            [] { return QVariant(AppSettings::LastRecordPresset<FakePresset>() == nullptr); },
            true },
        { "userdefault.record.recordFileArray",
            [] { return QVariant(AppSettings::GetRecordFileArray().size()); }, qsizetype(0) },
        { "userdefault.record.screenshotFileArray",
            [] { return QVariant(AppSettings::GetScreenshotFileArray().size()); }, qsizetype(0) },
        { "userdefault.recordRegion.lastRecordHistorys",
            [] {
                return QVariant(qsizetype(AppSettings::GetLastCustomRecordRegionHistorys().size()));
            },
            qsizetype(0) },
        { "userdefault.setting.fileSaveFolderPath",
            [] {
                // Compared with the default getter instead of a fixed path, because the default
                // lies below the home folder and differs from one machine to the next.
                return QVariant(
                    AppSettings::FileSaveFolderPath() == AppSettings::defaultFileSaveFolderPath());
            },
            true },
        { "userdefault.settings.boolCloseMainPanelToExitApp",
            [] { return QVariant(AppSettings::GetCloseMainPanelToExitAPPEnable()); }, false },
        { "userdefault.settings.boolHiddenFloatingWindowWhenRecording",
            [] { return QVariant(AppSettings::GetFloatingWindowHiddenWhenRecordingEnable()); },
            false },
        { "userdefault.settings.boolHiddenFloatingWindowWhenMainPanelMin",
            [] { return QVariant(AppSettings::GetFloatingWindowHiddenWhenMainPanelMinEnable()); },
            false },
        { "userdefault.settings.boolUploadCompletedOpenFile",
            [] { return QVariant(AppSettings::GetUploadCompletedOpenFileEnable()); }, true },
        { "userdefault.settings.boolShowAlertWhenDeleteFile",
            [] { return QVariant(AppSettings::GetShowAlertWhenDeleteFileEnable()); }, true },
        { "userdefault.settings.recordVideoFrameRateString",
            [] { return QVariant(AppSettings::GetSelectedFrameRateString()); }, QString("30") },
        { "userdefault.settings.recordVideoBitRateString",
            [] { return QVariant(AppSettings::GetSelectedBitRateString()); }, QString("8000") },
        { "userdefault.settings.audioOutputDeviceName",
            [] { return QVariant(AppSettings::GetSelectedAudioOutputDeviceName()); },
            kDefaultSystemAudioOutputDeviceName },
        { "userdefault.settings.audioInputDeviceName",
            [] { return QVariant(AppSettings::GetSelectedAudioInputDeviceName()); },
            kDefaultSystemAudioInputDeviceName },
        { "userdefault.settings.boolShowMouseClickAnimation",
            [] { return QVariant(AppSettings::ShowMouseClickAnimationEnable()); }, false },
        { "userdefault.settings.userDefineMouseClickColorEntity",
            [] { return QVariant(AppSettings::UserDefineMouseClickColorEntity() == nullptr); },
            true },
        { "userdefault.screenshot.hiddenMainPanel",
            [] { return QVariant(AppSettings::GetHiddenMainPanelWhenScreenshotsEnable()); },
            false },
        { "userdefault.autoStopRecord.enableAutoStopRecord",
            [] { return QVariant(AppSettings::GetAutoStopRecordingEnable()); }, false },
        { "userdefault.autoStopRecord.stopTypeIsDuration",
            [] { return QVariant(AppSettings::GetAutoStopRecordTypeIsDuration()); }, true },
        { "userdefault.autoStopRecord.stopTypeDurationValue",
            [] { return QVariant(AppSettings::GetAutoStopRecordDuration()); }, 60 },
        { "userdefault.autoStopRecord.stopTypeFileSizeValue",
            [] { return QVariant(AppSettings::GetAutoStopRecordFileSize()); }, 500 },
        { "userdefault.splitRecordFile.splitEnable",
            [] { return QVariant(AppSettings::GetAutoSplitRecordFileEnable()); }, false },
        { "userdefault.splitRecordFile.splitTypeIsDuration",
            [] { return QVariant(AppSettings::GetAutoSplitRecordFileTypeIsDuration()); }, true },
        { "userdefault.splitRecordFile.splitDurationValue",
            [] { return QVariant(AppSettings::GetSplitRecordFileDuration()); }, 3600 },
        { "userdefault.splitRecordFile.splitSizeValue",
            [] { return QVariant(AppSettings::GetSplitRecordFileSize()); }, 500 },
        { "userdefault.stopRecord.stopRecordCompletionActionType",
            [] { return QVariant(AppSettings::GetRecordCompletionActionType()); }, qint64(0) },
        { "userdefault.hotkey.customRecordAreaValue",
            [] { return QVariant(AppSettings::GetHotkeyCustomRecordArea()); }, QString("cmd P") },
        { "userdefault.hotkey.startOrStopRecordValue",
            [] { return QVariant(AppSettings::GetHotkeyStartOrStopRecord()); }, QString("cmd R") },
        { "userdefault.hotkey.pausedOrResumeValue",
            [] { return QVariant(AppSettings::GetHotkeyPausedOrResumeRecord()); },
            QString("cmd d") },
        { "userdefault.hotkey.showOrHiddenDrawboardValue",
            [] { return QVariant(AppSettings::GetHotkeyShowOrHiddenDrawboard()); },
            QString("cmd e") },
        { "userdefault.cameraSettings.lastSelectedCameraId",
            [] { return QVariant(AppSettings::GetLastSelectedCameraId().isNull()); }, true },
        { "userdefault.cameraSettings.lastSubCameraResolution",
            [] {
                // Repacked as a QSizeF, a type that QVariant can hold and compare by itself, so
                // the size fits the same table as the plain values.
                const auto s = AppSettings::GetLastSubCameraResolution();
                return QVariant(QSizeF(s.width, s.height));
            },
            QSizeF(320, 160) },
        { "userdefault.cameraSettings.lastSubCameraRelativeLocation",
            [] { return QVariant(AppSettings::GetLastSubCameraRelativeLocation()); }, qint64(0) },
        { "userdefault.cameraRercordOnly.lastSelectAudioInputType",
            [] {
                return QVariant(AppSettings::LastSelectedCameraRecordOnlySelectAudioInputType());
            },
            0 },
        { "userdefault.fileManager.fileListShowFlag",
            [] { return QVariant(AppSettings::IsLastRecordFileListShow()); }, true },
        { "userdefault.scheduleTask.autoNameNumber",
            [] { return QVariant(AppSettings::GetScheduleTaskAutoNameNumber()); }, qint64(1) },
        { "userdefault.app.boolAutoLaunch",
            [] { return QVariant(AppSettings::GetAppAutoLaunchEnable()); }, true },
        { "userdefault.Helper.InstalledVersionCode",
            [] { return QVariant(AppSettings::installedHelperVersionCode()); }, 100 },
    };
    // The store is emptied once, before the loop, and not between rows. That is enough here, since
    // each row checks that its getter left its own key unwritten.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.get(), c.expected);
        // reading a plain default writes nothing
        EXPECT_FALSE(DefaultsStore::standard().contains(QString::fromLatin1(c.key)));
    }

    // the readers that write on first use
    EXPECT_EQ(AppSettings::RecordFileNumber(), 1);
    // Reading the number also advances it: the first call answers 1 and the second 2, and after a
    // reset the count starts at 1 again. Calling the getter just to look therefore uses up a
    // number.
    EXPECT_EQ(AppSettings::RecordFileNumber(), 2);
    AppSettings::ResetRecordFileNumber();
    EXPECT_EQ(AppSettings::RecordFileNumber(), 1);

    // Answers true a single time. The first call itself leaves the mark that makes the second one
    // false, so code that needs the answer twice has to keep it.
    EXPECT_TRUE(AppSettings::IsFirstRecord());
    EXPECT_FALSE(AppSettings::IsFirstRecord());

    // Unlike the user-defined colour, which reads as null on an empty store, this one comes back
    // as a red entity, and the read stores it, as the contains check below shows.
    const auto red = AppSettings::MouseClickColorEntity();
    EXPECT_EQ(red->identifier(), kMouseClickColorRedId);
    EXPECT_EQ(red->clickColor(), QColor(255, 0, 0));
    EXPECT_TRUE(DefaultsStore::standard().contains("userdefault.settings.mouseClickColorEntity"));
}

TEST(AppSettings, FirstLaunchAndLanguage)
{
    freshStore();
    // the whole first run answers YES and keeps the system language
    EXPECT_TRUE(AppSettings::isFirstLaunch());
    // Asked twice on purpose. The answer holds for the whole run, in contrast to IsFirstRecord,
    // which changes after one call.
    EXPECT_TRUE(AppSettings::isFirstLaunch());
    // The language is checked only for not being empty, because it follows the system the test
    // runs on. The next check shows that this read also stored it.
    const QString firstRunLanguage = AppSettings::AppLanguage();
    EXPECT_FALSE(firstRunLanguage.isEmpty());
    EXPECT_TRUE(DefaultsStore::standard().contains("userdefault.appInfo.appLanguage"));
    // a language chosen during the first run stays chosen
    AppSettings::SetAppLanguage("ChineseSimplified");
    EXPECT_EQ(AppSettings::AppLanguage(), "ChineseSimplified");

    // the next run
    AppSettings::resetRunValuesForTesting();
    // Dropping the run values but keeping the settings file is how a restart is played here. First
    // launch is now false because of what the first run left in the file, and the chosen language
    // has to come from there as well.
    EXPECT_FALSE(AppSettings::isFirstLaunch());
    EXPECT_EQ(AppSettings::AppLanguage(), "ChineseSimplified");
    DefaultsStore::standard().removeValue("userdefault.appInfo.appLanguage");
    // With the key removed the answer is English, not the language of the system. Following the
    // system belongs to the first launch alone; a later run without a stored language has a fixed
    // default.
    EXPECT_EQ(AppSettings::AppLanguage(), "English");
}

TEST(AppSettings, RecordModeHidesMouseAndCountdown)
{
    freshStore();
    // Both switches are set to true explicitly, so that a false in the loop can come only from the
    // record mode.
    AppSettings::SetMouseRecordEnable(true);
    AppSettings::SetShowCountDownEnable(true);
    for (qint64 mode : { 1, 2 }) {
        SCOPED_TRACE(mode);
        // The mode masks the two getters without touching the stored switches. Going back to mode
        // 0 below brings both answers back to true with no setter called in between; if the mode
        // had overwritten the settings, they would stay false.
        AppSettings::SetCurrentSelectedRecordMode(mode);
        EXPECT_FALSE(AppSettings::MouseRecordEnable());
        EXPECT_FALSE(AppSettings::ShowCountDownEnable());
    }
    AppSettings::SetCurrentSelectedRecordMode(0);
    EXPECT_TRUE(AppSettings::MouseRecordEnable());
    EXPECT_TRUE(AppSettings::ShowCountDownEnable());
    // Mode 0 must not simply answer true: with no mask in place, the getter has to follow the
    // stored switch.
    AppSettings::SetShowCountDownEnable(false);
    EXPECT_FALSE(AppSettings::ShowCountDownEnable());
}

TEST(AppSettings, StartNeedsOneSourceButNotTheSoundSwitch)
{
    freshStore();
    // Screen, system audio and microphone are on by default, so all three have to be switched off
    // before no source is left. The camera is off by default and is the one turned on next, to
    // show that a single source is enough.
    AppSettings::SetRecordScreenEnable(false);
    AppSettings::SetSystemAudioRecordEnable(false);
    AppSettings::SetMicrophoneAudioRecordEanble(false);
    EXPECT_FALSE(AppSettings::StarRecordEnable());
    AppSettings::SetCameraDeviceRecordEnable(true);
    EXPECT_TRUE(AppSettings::StarRecordEnable());
    AppSettings::SetCameraDeviceRecordEnable(false);
    // The general audio switch only says whether sound may be recorded and names no source, so
    // turning it on with everything else off must not allow a start.
    AppSettings::SetAudioRecordEnable(true);
    EXPECT_FALSE(AppSettings::StarRecordEnable());
}

TEST(AppSettings, SettersWriteThroughWithTheirKinds)
{
    freshStore();
    AppSettings::SetAutoStopRecordDuration(90);
    AppSettings::SetSelectedFrameRate("60");
    // The sizes and numbers used here differ from the defaults (320 x 160, 60 seconds, rate 30),
    // so a setter that did nothing could not go unnoticed.
    AppSettings::SetLastSubCameraResolution({ 640, 320 });
    AppSettings::SetLastSelectedCameraId("/dev/v4l/by-id/usb-cam");
    auto blue
        = std::make_shared<MouseClickEntity>(MouseClickEntity::blueColor(), kMouseClickColorBlueId);
    AppSettings::SetUserDefineMouseClickColorEntity(blue);

    // A second store on the same file sees only what has reached the disk, so this proves the
    // setters wrote through instead of just changing values in memory. Its lock path lies in a
    // folder that is not expected to exist; the reader only reads.
    DefaultsStore reader(DefaultsStore::standard().filePath(), "/nonexistent/lock");
    // The kind matters as much as the value: a duration stored as text is turned down on reading,
    // as the table in the next test shows, while the frame rate has to stay text.
    EXPECT_TRUE(reader.value("userdefault.autoStopRecord.stopTypeDurationValue").isInteger());
    EXPECT_EQ(reader.value("userdefault.settings.recordVideoFrameRateString").toString(), "60");

    EXPECT_EQ(AppSettings::GetAutoStopRecordDuration(), 90);
    EXPECT_EQ(AppSettings::GetLastSubCameraResolution(), (ScreenSize { 640, 320 }));
    EXPECT_EQ(AppSettings::GetLastSelectedCameraId(), "/dev/v4l/by-id/usb-cam");
    const auto back = AppSettings::UserDefineMouseClickColorEntity();
    // ASSERT and not EXPECT, because the lines below use the pointer.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->identifier(), kMouseClickColorBlueId);
    EXPECT_EQ(back->clickColor(), QColor(0, 0, 255));

    // Setting a null string clears the choice. The getter must answer null again, as it does on an
    // empty store, and isNull would be false for a string that is merely empty.
    AppSettings::SetLastSelectedCameraId(QString());
    EXPECT_TRUE(AppSettings::GetLastSelectedCameraId().isNull());
}

TEST(AppSettings, StoredValuesOutOfRangeOrOfAnotherKindReadAsTheDefault)
{
    // Each row: a value put straight into the file, as a damaged or hand-edited one may hold
    // it, and what the getter then answers.
    const QCborValue cameraRect = QCborValue(KeyedArchive::archiveRect(ScreenRect(0, 0, 1e9, 160)));
    // The picture size is stored as an archived rect whose width and height carry it. NaN has a
    // row of its own because each ordered comparison with it is false: a check that only asks "too
    // small?" or "too large?" would let it pass, so the range has to be tested as "inside".
    const QCborValue nanRect = QCborValue(KeyedArchive::archiveRect(ScreenRect(0, 0, qQNaN(), 1)));
    const QCborValue goodRect = QCborValue(KeyedArchive::archiveRect(ScreenRect(0, 0, 640, 320)));
    // Named here because several rows share each of these getters; a getter used by one row is
    // written in the row itself.
    const auto frameRate = [] { return QVariant(AppSettings::GetSelectedFrameRateString()); };
    const auto bitRate = [] { return QVariant(AppSettings::GetSelectedBitRateString()); };
    const auto startHotKey = [] { return QVariant(AppSettings::GetHotkeyStartOrStopRecord()); };
    const auto autoStopSeconds = [] { return QVariant(AppSettings::GetAutoStopRecordDuration()); };
    const auto autoStopSize = [] { return QVariant(AppSettings::GetAutoStopRecordFileSize()); };
    const auto splitSeconds = [] { return QVariant(AppSettings::GetSplitRecordFileDuration()); };
    const auto splitSize = [] { return QVariant(AppSettings::GetSplitRecordFileSize()); };
    const auto cameraSize = [] {
        const ScreenSize size = AppSettings::GetLastSubCameraResolution();
        return QVariant(QSizeF(size.width, size.height));
    };
    // Text numbers must be digits only and in range: "+25" and "25fps" both read as 30, and a bit
    // rate of 511 or 3000000 reads as 8000 while 20000 is kept. A value too long for 64 bits also
    // gives the default.
    const struct
    {
        const char *name;
        // The stored kind is checked before the value. The text "120" and the double 120.0 both
        // give 60 seconds although they look like a fitting duration, and true is no size. For
        // switches, neither "no" nor 1 is interpreted: each answers its own default, true for the
        // screen and false for the camera.
        QString key;
        // Range checks use the full 64 bits. Cut to 32 bits, 2^32 + 5 would become 5, a duration
        // that looks ordinary; checked first, it is out of range and gives 60. The file number at
        // the top of 64 bits reads as 1, as there would be no room to count on from it.
        QCborValue stored;
        std::function<QVariant()> get;
        // Limits differ between settings that look alike. Zero seconds is refused for auto-stop,
        // which answers 60, but kept for splitting, where it means no split by duration. One day,
        // 86400 seconds, is still accepted for auto-stop. Changing a shared range check therefore
        // has to respect each setting's own bounds.
        QVariant expected;
    } kCases[] = {
        { "frame rate 100,000", AppSettingsKeys::kRecordVideoFrameRateString,
            QStringLiteral("100000"), frameRate, QStringLiteral("30") },
        { "frame rate 60", AppSettingsKeys::kRecordVideoFrameRateString, QStringLiteral("60"),
            frameRate, QStringLiteral("60") },
        { "frame rate 0", AppSettingsKeys::kRecordVideoFrameRateString, QStringLiteral("0"),
            frameRate, QStringLiteral("30") },
        { "frame rate with a sign", AppSettingsKeys::kRecordVideoFrameRateString,
            QStringLiteral("+25"), frameRate, QStringLiteral("30") },
        { "frame rate with text after it", AppSettingsKeys::kRecordVideoFrameRateString,
            QStringLiteral("25fps"), frameRate, QStringLiteral("30") },
        { "frame rate as a number", AppSettingsKeys::kRecordVideoFrameRateString, 25, frameRate,
            QStringLiteral("30") },
        { "bit rate 3,000,000", AppSettingsKeys::kRecordVideoBitRateString,
            QStringLiteral("3000000"), bitRate, QStringLiteral("8000") },
        { "bit rate beyond 64 bits", AppSettingsKeys::kRecordVideoBitRateString,
            QStringLiteral("99999999999999999999999"), bitRate, QStringLiteral("8000") },
        { "bit rate 20000", AppSettingsKeys::kRecordVideoBitRateString, QStringLiteral("20000"),
            bitRate, QStringLiteral("20000") },
        { "bit rate 511", AppSettingsKeys::kRecordVideoBitRateString, QStringLiteral("511"),
            bitRate, QStringLiteral("8000") },
        { "hot key as a number", AppSettingsKeys::kHotkeyStartOrStopRecord, 42, startHotKey,
            QStringLiteral("cmd R") },
        { "hot key as data", AppSettingsKeys::kHotkeyStartOrStopRecord, QByteArray("cmd T"),
            startHotKey, QStringLiteral("cmd R") },
        { "hot key as text", AppSettingsKeys::kHotkeyStartOrStopRecord, QStringLiteral("cmd T"),
            startHotKey, QStringLiteral("cmd T") },
        { "auto-stop after 0 s", AppSettingsKeys::kAutoStopDurationValue, 0, autoStopSeconds, 60 },
        { "auto-stop after 24 h", AppSettingsKeys::kAutoStopDurationValue, 86400, autoStopSeconds,
            86400 },
        { "auto-stop after 2^32 + 5 s", AppSettingsKeys::kAutoStopDurationValue,
            (qint64(1) << 32) + 5, autoStopSeconds, 60 },
        { "auto-stop duration as text", AppSettingsKeys::kAutoStopDurationValue,
            QStringLiteral("120"), autoStopSeconds, 60 },
        { "auto-stop duration as a double", AppSettingsKeys::kAutoStopDurationValue, 120.0,
            autoStopSeconds, 60 },
        { "auto-stop at -1 MB", AppSettingsKeys::kAutoStopFileSizeValue, -1, autoStopSize, 500 },
        { "auto-stop at 10,241 MB", AppSettingsKeys::kAutoStopFileSizeValue, 10241, autoStopSize,
            500 },
        { "split at 0 s: no split by duration", AppSettingsKeys::kSplitDurationValue, 0,
            splitSeconds, 0 },
        { "split at -60 s", AppSettingsKeys::kSplitDurationValue, -60, splitSeconds, 3600 },
        { "split at 10,000 MB", AppSettingsKeys::kSplitSizeValue, 10000, splitSize, 500 },
        { "split as true", AppSettingsKeys::kSplitSizeValue, true, splitSize, 500 },
        { "webcam picture a billion wide", AppSettingsKeys::kLastSubCameraResolution, cameraRect,
            cameraSize, QSizeF(320, 160) },
        { "webcam picture NaN wide", AppSettingsKeys::kLastSubCameraResolution, nanRect, cameraSize,
            QSizeF(320, 160) },
        { "webcam picture 640 x 320", AppSettingsKeys::kLastSubCameraResolution, goodRect,
            cameraSize, QSizeF(640, 320) },
        { "webcam place 9", AppSettingsKeys::kLastSubCameraRelativeLocation, 9,
            [] { return QVariant(AppSettings::GetLastSubCameraRelativeLocation()); }, qint64(0) },
        { "region type -1", AppSettingsKeys::kLastRecordRegionType, -1,
            [] { return QVariant(AppSettings::GetLastRecordRegionType()); }, qint64(1) },
        { "completion action 7", AppSettingsKeys::kStopRecordCompletionActionType, 7,
            [] { return QVariant(AppSettings::GetRecordCompletionActionType()); }, qint64(0) },
        { "task name number 0", AppSettingsKeys::kScheduleTaskAutoNameNumber, 0,
            [] { return QVariant(AppSettings::GetScheduleTaskAutoNameNumber()); }, qint64(1) },
        { "helper version -3", AppSettingsKeys::kHelperInstalledVersionCode, -3,
            [] { return QVariant(AppSettings::installedHelperVersionCode()); }, 100 },
        { "file number at the top of 64 bits", AppSettingsKeys::kFileCountNumber,
            std::numeric_limits<qint64>::max(),
            [] { return QVariant(AppSettings::RecordFileNumber()); }, qint64(1) },
        { "switch as text", AppSettingsKeys::kRecordScreenEnable, QStringLiteral("no"),
            [] { return QVariant(AppSettings::RecordScreenEnable()); }, true },
        { "switch as a number", AppSettingsKeys::kCameraDeviceEnable, 1,
            [] { return QVariant(AppSettings::CameraDeviceRecordEnable()); }, false },
        { "language as a number", AppSettingsKeys::kAppLanguage, 7,
            [] { return QVariant(AppSettings::AppLanguage()); }, QStringLiteral("English") },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty store, since several rows write the same key and a getter
        // such as the one for the file number changes what is stored.
        freshStore();
        // the first language read of the run is behind us: its default is then English
        AppSettings::isFirstLaunch();
        AppSettings::AppLanguage();
        // Written after the two calls above, because the first language read stores a language
        // itself and would replace the 7 of the "language as a number" row. The value goes in
        // through the store and not through a setter, so that no setter can refuse or convert it.
        DefaultsStore::standard().setValue(c.key, c.stored);
        // A refused value must read exactly like a missing one. The rows with a valid value, such
        // as rate 60 or 640 x 320, guard against a getter that always answers its default.
        EXPECT_EQ(c.get(), c.expected);
    }
}

TEST(AppSettings, AudioDeviceChangeGoesOutAsTheObject)
{
    // Only the address of this variable is used, as the identity under which the observer is added
    // and removed.
    int owner = 0;
    QVariant object;
    // Starts out with an entry so that the isEmpty check at the end means something: it holds only
    // if the observer ran and received an empty map.
    QVariantMap userInfo { { "x", 1 } };
    NotificationCenter::defaultCenter().addObserver(
        &owner, "notification.record.audioDeviceDidChange", [&](const Notification &n) {
            object = n.object;
            userInfo = n.userInfo;
        });
    // The observer is removed right after this call and the results are read without running an
    // event loop, so the notification has to be delivered before the call returns.
    AppSettings::PostNotificationAudioDeviceDidChange_volume_isSystemDevice(
        "Speakers", 0.25f, true);
    // The callback refers to locals of this test, so it must not stay registered once they are
    // gone.
    NotificationCenter::defaultCenter().removeObserver(&owner);
    // The device details travel in the object of the notification and not in userInfo, so
    // receivers have to unpack the object as a map.
    const QVariantMap info = object.toMap();
    // The keys are spelled out as text, which makes a renamed key fail here instead of silently
    // giving receivers an empty name or a volume of 0.
    EXPECT_EQ(info.value("dictionary.key.audioDeviceName").toString(), "Speakers");
    EXPECT_FLOAT_EQ(info.value("dictionary.key.audioDeviceVolume").toFloat(), 0.25f);
    EXPECT_TRUE(info.value("dictionary.key.audioDeviceIsSystemFlag").toBool());
    EXPECT_TRUE(userInfo.isEmpty());
}

TEST(MouseClickEntity, ArchiveKeepsColourAndIdentifier)
{
    // Fractions that do not fall on whole 8-bit steps: 0.1 lies between 25/255 and 26/255. QColor
    // keeps 16 bits for each channel, so an archive that rounded to 8 bits would fail the
    // comparison below. The alpha of 0.5 shows that transparency is kept too.
    const MouseClickEntity entity(
        QColor::fromRgbF(0.1f, 0.2f, 0.3f, 0.5f), kMouseClickColorUserDefineId);
    const auto back = KeyedArchive::unarchiveObjectWithData<MouseClickEntity>(
        KeyedArchive::archivedDataWithRootObject(entity));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->identifier(), kMouseClickColorUserDefineId);
    // Compared with the colour of the entity, not with the fractions above, because QColor has
    // already rounded them once on creation.
    EXPECT_EQ(back->clickColor(), entity.clickColor());

    // missing keys give nothing in that field
    const auto bare = KeyedArchive::unarchiveObjectWithData<MouseClickEntity>(
        KeyedArchive::archive("MouseClickEntity", {}));
    // An archive of the right class without any keys still gives an object. Its fields are then an
    // invalid colour and a null identifier, so code that reads an entity from an archive has to
    // expect both.
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->clickColor().isValid());
    EXPECT_TRUE(bare->identifier().isNull());
}
