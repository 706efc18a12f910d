/*
 * Keeps the application's settings: most calls read or write one key of the stored defaults, and a
 * smaller group lives in variables that are gone when the process ends. Setters mostly save what
 * they are given, while the getters of bounded numbers and rates replace an unusable value with a
 * default. Regions and click colours are stored as archived objects, where null clears the record.
 * Some getters also write, such as RecordFileNumber, IsFirstRecord, isFirstLaunch and the first
 * AppLanguage call, so asking them changes later answers.
 */
#include "foundation/AppSettings.h"

#include "QZToolsKit/Tools/ScreenInfo.h"
#include "QZToolsKit/Tools/ToolScreen.h"
#include "foundation/MouseClickEntity.h"
#include "foundation/RecordRegionInfo.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "platform/KeyedArchive.h"
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

using namespace AppSettingsKeys;

namespace {

// The values kept for the run. Read and written on the main thread, but the record mode is
// also read where the recording control works, so the plain values are atomics.
std::atomic<qint64> g_recordMode { 0 };
// Becomes null by itself when the window is destroyed. Unlike its neighbours it is not atomic, so
// it belongs to the main thread.
QPointer<QWidget> g_mainWindow;
std::atomic<bool> g_customRegionSizeLink { false };
std::atomic<bool> g_cameraRecordOnlyWindowOpened { false };
std::atomic<bool> g_floatingWindowHiddenThisTime { false };

// Guards the two values below. It is not recursive, so code that holds it must not call
// isFirstLaunch.
std::mutex g_firstRunMutex;
// Empty until isFirstLaunch is first asked, then the answer for the rest of the run, even though
// the stored flag has been cleared by that time.
std::optional<bool> g_isFirstLaunch;
// Set by the first AppLanguage call of the run, so that the system language is considered once at
// most.
bool g_appLanguageAsked = false;

// The class name under which the screen dictionary is archived and read back; both sides must use
// the same one.
const QString kDictionaryClass = QStringLiteral("Dictionary");

int toInt(qint64 value)
{
    return int(value); // an int setting is passed and answered as 32 bits
}

// The stored integer when it lies in [low, high], else the default: a value no setter writes
// (a damaged or hand-edited file) must not end every run or choke the recorder.
qint64 integerInRange(const QString &key, qint64 defaultValue, qint64 low, qint64 high)
{
    // Both ends count as inside. A value outside is replaced, not moved to the nearest end: with 1
    // to 86,400 and a default of 60, a stored 90,000 gives 60. The store is left as it is, so the
    // bad value stays there until a setter overwrites it.
    const qint64 value = UserDefaultGetInteger(key, defaultValue);
    return value >= low && value <= high ? value : defaultValue;
}

// A stored rate text that is a plain decimal number in range, written without blanks or
// leading zeros; anything else gives the default text.
QString rateTextInRange(
    const QString &key, const QString &defaultText, bool (*inRange)(qint64 rate))
{
    const QString text = UserDefaultGetString(key, defaultText).trimmed();
    bool ok = false;
    const qint64 rate = text.toLongLong(&ok);
    // toLongLong also takes a sign, so "+30" converts and is turned away only by the digit check.
    // " 030 " passes, since the blanks are trimmed first, and comes back as "30".
    const bool digitsOnly = !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    return ok && digitsOnly && inRange(rate) ? QString::number(rate) : defaultText;
}

// The upper limit for stored numbers that have to fit into 32 bits.
constexpr qint64 kMaxInt = std::numeric_limits<int>::max();

// Seconds and megabytes as the settings window bounds them: the auto-stop picker takes 1 s to
// 24 h and its size field 1 to 10,240 MB; the split fields take 0 (no split of that kind) to
// 9,999 minutes or megabytes.
constexpr qint64 kMaxAutoStopSeconds = 24 * 3600;
constexpr qint64 kMaxAutoStopMegabytes = 10240;
constexpr qint64 kMaxSplitSeconds = 9999 * 60;
constexpr qint64 kMaxSplitMegabytes = 9999;
// A webcam picture from a thumbnail to beyond 4K, in points.
constexpr double kMinCameraPictureSide = 16;
constexpr double kMaxCameraPictureSide = 4096;

} // namespace

// --- record

qint64 AppSettings::GetLastRecordRegionType()
{
    return integerInRange(kLastRecordRegionType, 1, 0, 2); // a RecordRegionType
}
void AppSettings::SetLastRecordRegionType(qint64 type)
{
    // Saved unchecked; the range is applied on reading, so a saved 5 comes back as 1.
    UserDefaultSaveInteger(type, kLastRecordRegionType);
}
bool AppSettings::RecordScreenEnable()
{
    return UserDefaultGetBool(kRecordScreenEnable, true);
}
void AppSettings::SetRecordScreenEnable(bool enable)
{
    UserDefaultSaveBool(enable, kRecordScreenEnable);
}
bool AppSettings::AudioRecordEnable()
{
    return UserDefaultGetBool(kAudioEnable, true);
}
void AppSettings::SetAudioRecordEnable(bool enable)
{
    UserDefaultSaveBool(enable, kAudioEnable);
}
bool AppSettings::SystemAudioRecordEnable()
{
    return UserDefaultGetBool(kSystemAudioEnable, true);
}
void AppSettings::SetSystemAudioRecordEnable(bool enable)
{
    UserDefaultSaveBool(enable, kSystemAudioEnable);
}
bool AppSettings::MicrophoneAudioRecordEnable()
{
    return UserDefaultGetBool(kMicrophoneAudioEnable, true);
}
void AppSettings::SetMicrophoneAudioRecordEanble(bool enable)
{
    UserDefaultSaveBool(enable, kMicrophoneAudioEnable);
}
bool AppSettings::CameraDeviceRecordEnable()
{
    // The camera starts switched off, while the screen and both sound sources start switched on.
    return UserDefaultGetBool(kCameraDeviceEnable, false);
}
void AppSettings::SetCameraDeviceRecordEnable(bool enable)
{
    UserDefaultSaveBool(enable, kCameraDeviceEnable);
}

bool AppSettings::MouseRecordEnable()
{
    // In a record mode other than 0 the answer is false whatever is stored. The stored choice is
    // not touched and counts again once the mode is back to 0.
    if (CurrentSelectedRecordMode() != 0)
        return false;
    return UserDefaultGetBool(kRecordMouseEnable, true);
}
void AppSettings::SetMouseRecordEnable(bool enable)
{
    UserDefaultSaveBool(enable, kRecordMouseEnable);
}

bool AppSettings::ShowCountDownEnable()
{
    // The same rule as for the mouse: the stored choice counts in record mode 0 only.
    if (CurrentSelectedRecordMode() != 0)
        return false;
    return UserDefaultGetBool(kShowCountDownEnable, true);
}
void AppSettings::SetShowCountDownEnable(bool enable)
{
    UserDefaultSaveBool(enable, kShowCountDownEnable);
}

bool AppSettings::PlaySoundBeforeRecordEnable()
{
    return UserDefaultGetBool(kPlaySoundBeforeRecordEnable, false);
}
void AppSettings::SetPlaySoundBeforeRecordEnable(bool enable)
{
    UserDefaultSaveBool(enable, kPlaySoundBeforeRecordEnable);
}
bool AppSettings::ShowRecordAreaWhenRecordingEnable()
{
    return UserDefaultGetBool(kShowRecordAreaWhenRecordingEnable, true);
}
void AppSettings::SetShowRecordAreaWhenRecordingEnable(bool enable)
{
    UserDefaultSaveBool(enable, kShowRecordAreaWhenRecordingEnable);
}
bool AppSettings::AutoRecordWhenAppLaunchEnable()
{
    return UserDefaultGetBool(kAutoRecordWhenAppLaunchEnable, false);
}
void AppSettings::SetAutoRecordWhenAppLaunchEnable(bool enable)
{
    UserDefaultSaveBool(enable, kAutoRecordWhenAppLaunchEnable);
}

qint64 AppSettings::RecordFileNumber()
{
    // Each call uses a number up: a stored 7 becomes 8, which is saved and returned, and after a
    // reset the next number is 1. The upper limit is one below the largest qint64 so that the + 1
    // cannot overflow. Reading and saving are separate steps without a lock, so calls must not
    // overlap if the numbers are to differ.
    const qint64 number
        = integerInRange(kFileCountNumber, 0, 0, std::numeric_limits<qint64>::max() - 1) + 1;
    UserDefaultSaveInteger(number, kFileCountNumber);
    return number;
}
void AppSettings::ResetRecordFileNumber()
{
    UserDefaultSaveInteger(0, kFileCountNumber);
}

bool AppSettings::StarRecordEnable()
{
    // One source switched on is enough. AudioRecordEnable has no part in this; the system sound
    // and the microphone are asked separately.
    return RecordScreenEnable() || SystemAudioRecordEnable() || MicrophoneAudioRecordEnable()
        || CameraDeviceRecordEnable();
}

static void saveRegion(const std::shared_ptr<RecordRegionInfo> &info, const QString &key)
{
    if (info)
        UserDefaultSaveArchivedObject(*info, key);
    else
        UserDefaultSaveObject(QVariant(), key); // nil clears the record
}

std::shared_ptr<RecordRegionInfo> AppSettings::GetLastRegionInfo()
{
    // Null when no region has been saved, so callers need a fallback of their own.
    return UserDefaultGetArchivedObject<RecordRegionInfo>(kLastRegionInfo, nullptr);
}

void AppSettings::SetLastRegionInfo(const std::shared_ptr<RecordRegionInfo> &info)
{
    // The region and the rectangle of its screen are both saved before the notification goes out,
    // so an observer that reads the settings in response finds the new values. Null clears the
    // region and passes an empty rectangle with no screen on to the second step.
    saveRegion(info, kLastRegionInfo);
    SetLastRecordRegion_forScreen(
        info ? info->recordRegion() : ScreenRect(), info ? info->recordScreen() : nullptr);
    NotificationCenter::defaultCenter().post(kNotificationRecordRegionDidChange);
}

std::shared_ptr<RecordRegionInfo> AppSettings::GetLastCustomRegionInfo()
{
    return UserDefaultGetArchivedObject<RecordRegionInfo>(kLastCustomRegionInfo, nullptr);
}
void AppSettings::SetLastCustomRegionInfo(const std::shared_ptr<RecordRegionInfo> &info)
{
    // Saves this record alone: the rectangle kept for the screen stays as it was and no
    // notification is posted, unlike in SetLastRegionInfo.
    saveRegion(info, kLastCustomRegionInfo);
}
std::shared_ptr<RecordRegionInfo> AppSettings::GetLastFullScreenRegionInfo()
{
    return UserDefaultGetArchivedObject<RecordRegionInfo>(kLastFullScreenRegionInfo, nullptr);
}
void AppSettings::SetLastFullScreenRegionInfo(const std::shared_ptr<RecordRegionInfo> &info)
{
    saveRegion(info, kLastFullScreenRegionInfo);
}

static QCborMap screenRegionDictionary()
{
    // Missing data and an archive that cannot be read both give an empty map, so the next save
    // starts a fresh dictionary.
    const auto data = UserDefaultGetArchivedData(kScreenRegionDic);
    if (!data)
        return {};
    return KeyedArchive::unarchive(*data, kDictionaryClass).value_or(QCborMap());
}

void AppSettings::SetLastRecordRegion_forScreen(
    const ScreenRect &region, const X11ScreenPtr &screen)
{
    // The whole dictionary is read, changed in one entry and written back, which keeps the
    // rectangles of the other screens.
    QCborMap dictionary = screenRegionDictionary();
    const auto info = ToolScreen::getScreenInfoWithScreen(screen);
    // A screen without info is filed under display 0.
    const qint64 displayId = info ? info->GetDisplayID() : 0;
    dictionary.insert(QString::number(displayId), KeyedArchive::encodeRect(region));
    UserDefaultSaveArchivedData(
        KeyedArchive::archive(kDictionaryClass, dictionary), kScreenRegionDic);
}

ScreenRect AppSettings::GetRecordRegionWithScreen(const X11ScreenPtr &screen)
{
    if (!screen)
        return {};
    const QCborMap dictionary = screenRegionDictionary();
    // The setter builds its key from GetDisplayID of the screen's info, this one from displayId; a
    // saved rectangle is found only while the two give the same number.
    const QString key = QString::number(screen->displayId);
    if (dictionary.contains(key)) {
        if (const auto rect = KeyedArchive::decodeRect(dictionary.value(key)))
            return *rect;
    }
    // Also reached when the saved rectangle cannot be decoded. The origin is 0, 0 wherever the
    // screen lies: one of 1920 by 1080 placed at x = 1920 gives { 0, 0, 1920, 1080 }.
    return { 0, 0, screen->frame.width(), screen->frame.height() };
}

// --- recordRegion

std::vector<std::shared_ptr<RecordRegionInfo>> AppSettings::GetLastCustomRecordRegionHistorys()
{
    std::vector<std::shared_ptr<RecordRegionInfo>> history;
    const auto array = UserDefaultGetArray(kLastRecordHistorys, QCborArray());
    if (!array)
        return history;
    for (const QCborValue &item : *array) {
        // An entry that cannot be decoded is passed over, so one damaged record does not cost the
        // others; the next addition then saves the list without it.
        if (auto info = KeyedArchive::decode<RecordRegionInfo>(item))
            history.push_back(info);
    }
    return history;
}

void AppSettings::addNewCustomRecordRegionHistorys(const std::shared_ptr<RecordRegionInfo> &info)
{
    if (!info)
        return;
    auto history = GetLastCustomRecordRegionHistorys();
    // Newest first, three at most: adding D to A, B, C leaves D, A, B. Adding B to A, B, C changes
    // nothing, not even the order, and nothing is written.
    const ScreenRect rect = info->recordRegion();
    for (const auto &entry : history) {
        // the same place on the same screen keeps its place in the history
        if (entry->recordRegion() == rect && entry->screenDisplayID() == info->screenDisplayID())
            return;
    }
    // A loop, because the stored array is loaded without a limit and may hold more than three
    // entries.
    while (history.size() >= 3)
        history.pop_back();
    history.insert(history.begin(), info);
    QCborArray array;
    for (const auto &entry : history)
        array.append(KeyedArchive::encode(*entry));
    UserDefaultSaveArray(array, kLastRecordHistorys);
}

// --- settings

bool AppSettings::GetCloseMainPanelToExitAPPEnable()
{
    return UserDefaultGetBool(kCloseMainPanelToExitApp, false);
}
void AppSettings::SetCloseMainPanelToExitAppEnable(bool enable)
{
    UserDefaultSaveBool(enable, kCloseMainPanelToExitApp);
}
bool AppSettings::GetFloatingWindowHiddenWhenRecordingEnable()
{
    return UserDefaultGetBool(kHiddenFloatingWindowWhenRecording, false);
}
void AppSettings::SetFloatingWindowHiddenWhenRecordingEnable(bool enable)
{
    UserDefaultSaveBool(enable, kHiddenFloatingWindowWhenRecording);
}
bool AppSettings::GetFloatingWindowHiddenWhenMainPanelMinEnable()
{
    return UserDefaultGetBool(kHiddenFloatingWindowWhenMainPanelMin, false);
}
void AppSettings::SetFloatingWindowHiddenWhenMainPanelMinEnable(bool enable)
{
    UserDefaultSaveBool(enable, kHiddenFloatingWindowWhenMainPanelMin);
}
bool AppSettings::GetUploadCompletedOpenFileEnable()
{
    return UserDefaultGetBool(kUploadCompletedOpenFile, true);
}
void AppSettings::SetUploadCompletedOpenFileEnable(bool enable)
{
    UserDefaultSaveBool(enable, kUploadCompletedOpenFile);
}
bool AppSettings::GetShowAlertWhenDeleteFileEnable()
{
    return UserDefaultGetBool(kShowAlertWhenDeleteFile, true);
}
void AppSettings::SetShowAlertWhenDeleteFileEnable(bool enable)
{
    UserDefaultSaveBool(enable, kShowAlertWhenDeleteFile);
}
QString AppSettings::GetSelectedFrameRateString()
{
    // Callers get plain digits they can convert without checking: a stored "abc" or a rate out of
    // range reads as "30".
    return rateTextInRange(
        kRecordVideoFrameRateString, QStringLiteral("30"), &AppSettings::isVideoFrameRateInRange);
}
void AppSettings::SetSelectedFrameRate(const QString &frameRate)
{
    // The text is saved as it stands, so a rate the getter does not accept is stored but never
    // handed out.
    UserDefaultSaveObject(frameRate, kRecordVideoFrameRateString);
}
QString AppSettings::GetSelectedBitRateString()
{
    // The range decides, not the list of offered rates: a stored rate that avaliableVideoBitRates
    // lacks is still returned if isVideoBitRateInRange accepts it.
    return rateTextInRange(
        kRecordVideoBitRateString, QStringLiteral("8000"), &AppSettings::isVideoBitRateInRange);
}
void AppSettings::SetSelectedBitRate(const QString &bitRate)
{
    UserDefaultSaveObject(bitRate, kRecordVideoBitRateString);
}
QString AppSettings::GetSelectedAudioOutputDeviceName()
{
    // The name is not compared with the devices present, so it may belong to one that has since
    // been unplugged.
    return UserDefaultGetString(kAudioOutputDeviceName, kDefaultSystemAudioOutputDeviceName);
}
void AppSettings::SetSelectedAudioOuputDeviceName(const QString &name)
{
    UserDefaultSaveObject(name, kAudioOutputDeviceName);
}
QString AppSettings::GetSelectedAudioInputDeviceName()
{
    return UserDefaultGetString(kAudioInputDeviceName, kDefaultSystemAudioInputDeviceName);
}
void AppSettings::SetSelectedAudioInputDeviceName(const QString &name)
{
    UserDefaultSaveObject(name, kAudioInputDeviceName);
}
bool AppSettings::ShowMouseClickAnimationEnable()
{
    return UserDefaultGetBool(kShowMouseClickAnimation, false);
}
void AppSettings::SetShowMouseClickAnimationEnable(bool enable)
{
    UserDefaultSaveBool(enable, kShowMouseClickAnimation);
}

std::shared_ptr<MouseClickEntity> AppSettings::MouseClickColorEntity()
{
    // When no colour is stored, red is saved as well as returned, so the first call writes to the
    // settings and later ones find red there.
    if (auto entity
        = UserDefaultGetArchivedObject<MouseClickEntity>(kMouseClickColorEntity, nullptr))
        return entity;
    auto red
        = std::make_shared<MouseClickEntity>(MouseClickEntity::redColor(), kMouseClickColorRedId);
    SetMouseClickColorEntity(red);
    return red;
}

void AppSettings::SetMouseClickColorEntity(const std::shared_ptr<MouseClickEntity> &entity)
{
    // Null removes the stored colour, and the next MouseClickColorEntity call puts red in its
    // place.
    if (entity)
        UserDefaultSaveArchivedObject(*entity, kMouseClickColorEntity);
    else
        UserDefaultSaveObject(QVariant(), kMouseClickColorEntity);
}

std::shared_ptr<MouseClickEntity> AppSettings::UserDefineMouseClickColorEntity()
{
    // No default is made up here: null tells the caller that no colour of the user's own is
    // stored.
    return UserDefaultGetArchivedObject<MouseClickEntity>(
        kUserDefineMouseClickColorEntity, nullptr);
}

void AppSettings::SetUserDefineMouseClickColorEntity(
    const std::shared_ptr<MouseClickEntity> &entity)
{
    if (entity)
        UserDefaultSaveArchivedObject(*entity, kUserDefineMouseClickColorEntity);
    else
        UserDefaultSaveObject(QVariant(), kUserDefineMouseClickColorEntity);
}

// --- screenshot

bool AppSettings::GetHiddenMainPanelWhenScreenshotsEnable()
{
    return UserDefaultGetBool(kHiddenMainPanelWhenScreenshots, false);
}
void AppSettings::SetHiddenMainPanelWhenScreenshotsEnable(bool enable)
{
    UserDefaultSaveBool(enable, kHiddenMainPanelWhenScreenshots);
}

// --- autoStopRecord, splitRecordFile, stopRecord

bool AppSettings::GetAutoStopRecordingEnable()
{
    return UserDefaultGetBool(kEnableAutoStopRecord, false);
}
void AppSettings::SetAutoStopRecordingEnable(bool enable)
{
    UserDefaultSaveBool(enable, kEnableAutoStopRecord);
}
bool AppSettings::GetAutoStopRecordTypeIsDuration()
{
    // Chooses between the duration and the file size. Both values are stored under their own keys,
    // so switching the type back brings the earlier value back too.
    return UserDefaultGetBool(kAutoStopTypeIsDuration, true);
}
void AppSettings::SetAutoStopRecordTypeisDuration(bool isDuration)
{
    UserDefaultSaveBool(isDuration, kAutoStopTypeIsDuration);
}
int AppSettings::GetAutoStopRecordDuration()
{
    // The limits are 1 and 24 * 3600 = 86,400 seconds. Zero is outside, so a saved 0 reads as 60
    // and never as a recording that stops at once.
    return toInt(integerInRange(kAutoStopDurationValue, 60, 1, kMaxAutoStopSeconds));
}
void AppSettings::SetAutoStopRecordDuration(int seconds)
{
    UserDefaultSaveInteger(seconds, kAutoStopDurationValue);
}
int AppSettings::GetAutoStopRecordFileSize()
{
    // From 1 to 10,240; a stored 0 or 10,241 gives 500.
    return toInt(integerInRange(kAutoStopFileSizeValue, 500, 1, kMaxAutoStopMegabytes));
}
void AppSettings::SetAutoStopRecordFileSize(int megabytes)
{
    UserDefaultSaveInteger(megabytes, kAutoStopFileSizeValue);
}
bool AppSettings::GetAutoSplitRecordFileEnable()
{
    return UserDefaultGetBool(kSplitEnable, false);
}
void AppSettings::SetAutoSplitRecordFileEnable(bool enable)
{
    UserDefaultSaveBool(enable, kSplitEnable);
}
bool AppSettings::GetAutoSplitRecordFileTypeIsDuration()
{
    return UserDefaultGetBool(kSplitTypeIsDuration, true);
}
void AppSettings::SetAutoSplitRecordFileTypeIsDuration(bool isDuration)
{
    UserDefaultSaveBool(isDuration, kSplitTypeIsDuration);
}
int AppSettings::GetSplitRecordFileDuration()
{
    // Zero is a valid answer here, unlike for the auto-stop, and must not be taken for a missing
    // value: a stored 0 stays 0, and only a value below it or above 9999 * 60 = 599,940 gives
    // 3600.
    return toInt(integerInRange(kSplitDurationValue, 3600, 0, kMaxSplitSeconds));
}
void AppSettings::SetSplitRecordFileDuration(int seconds)
{
    UserDefaultSaveInteger(seconds, kSplitDurationValue);
}
int AppSettings::GetSplitRecordFileSize()
{
    // Zero comes back as zero here as well, while a stored 10,000 is past the limit and gives 500.
    return toInt(integerInRange(kSplitSizeValue, 500, 0, kMaxSplitMegabytes));
}
void AppSettings::SetSplitRecordFileSize(int megabytes)
{
    UserDefaultSaveInteger(megabytes, kSplitSizeValue);
}
qint64 AppSettings::GetRecordCompletionActionType()
{
    // A new action type needs a higher upper limit here, or it would read back as 0.
    return integerInRange(kStopRecordCompletionActionType, 0, 0, 3); // a RecordCompletionActionType
}
void AppSettings::SetRecordCompletionActionType(qint64 type)
{
    UserDefaultSaveInteger(type, kStopRecordCompletionActionType);
}

// --- hotkey

QString AppSettings::GetHotkeyCustomRecordArea()
{
    return UserDefaultGetString(kHotkeyCustomRecordArea, QStringLiteral("cmd P"));
}
void AppSettings::SetHotkeyCustomRecordAreaValue(const QString &shortcut)
{
    // The text is stored without comparing it with the other shortcuts, so a clash has to be
    // caught before this call.
    UserDefaultSaveObject(shortcut, kHotkeyCustomRecordArea);
}
QString AppSettings::GetHotkeyStartOrStopRecord()
{
    return UserDefaultGetString(kHotkeyStartOrStopRecord, QStringLiteral("cmd R"));
}
void AppSettings::SetHotkeyStartOrStopRecordValue(const QString &shortcut)
{
    UserDefaultSaveObject(shortcut, kHotkeyStartOrStopRecord);
}
QString AppSettings::GetHotkeyPausedOrResumeRecord()
{
    // Shortcuts are returned in the spelling they were stored in, and the defaults mix capital and
    // small letters ("cmd R", "cmd d"), so a parser meets both.
    return UserDefaultGetString(kHotkeyPausedOrResume, QStringLiteral("cmd d"));
}
void AppSettings::SetHotkeyPausedOrResumeRecordValue(const QString &shortcut)
{
    UserDefaultSaveObject(shortcut, kHotkeyPausedOrResume);
}
QString AppSettings::GetHotkeyShowOrHiddenDrawboard()
{
    return UserDefaultGetString(kHotkeyShowOrHiddenDrawboard, QStringLiteral("cmd e"));
}
void AppSettings::SetHotkeyShowOrHiddenDrawboardValue(const QString &shortcut)
{
    UserDefaultSaveObject(shortcut, kHotkeyShowOrHiddenDrawboard);
}

// --- cameraSettings, cameraRercordOnly

QString AppSettings::GetLastSelectedCameraId()
{
    return UserDefaultGetString(kLastSelectedCameraId, QString());
}
void AppSettings::SetLastSelectedCameraId(const QString &cameraId)
{
    // A null string becomes an empty variant, which clears the record, while an empty string that
    // is not null is saved as a text.
    UserDefaultSaveObject(
        cameraId.isNull() ? QVariant() : QVariant(cameraId), kLastSelectedCameraId);
}

ScreenSize AppSettings::GetLastSubCameraResolution()
{
    const ScreenSize fallback { 320, 160 };
    const ScreenSize size
        = UserDefaultGetRect(kLastSubCameraResolution, ScreenRect(0, 0, 320, 160)).size;
    // the comparisons are false for NaN too
    const auto inRange = [](double side) {
        return side >= kMinCameraPictureSide && side <= kMaxCameraPictureSide;
    };
    // Both sides must be in range or the pair is given up together: 640 by 8 gives 320 by 160, not
    // 640 by 160, so the shape never comes from two sources.
    return inRange(size.width) && inRange(size.height) ? size : fallback;
}
void AppSettings::SetLastSubCameraResolution(const ScreenSize &size)
{
    // The size travels as a rectangle at 0, 0; the getter reads its size and ignores the origin.
    UserDefaultSaveRect(kLastSubCameraResolution, ScreenRect(0, 0, size.width, size.height));
}
qint64 AppSettings::GetLastSubCameraRelativeLocation()
{
    // The limits match AvalibeleSubCameraRelativeLocations. A location added there has to be let
    // through here too, or it would read back as 0.
    return integerInRange(kLastSubCameraRelativeLocation, 0, 0, 4); // a CameraRelativeLocation
}
void AppSettings::SetLastSubCameraRelativeLocation(qint64 location)
{
    UserDefaultSaveInteger(location, kLastSubCameraRelativeLocation);
}
int AppSettings::LastSelectedCameraRecordOnlySelectAudioInputType()
{
    // Passed on without a range check, so callers have to expect numbers other than the types they
    // know.
    return toInt(UserDefaultGetInteger(kCameraRecordOnlyAudioInputType, 0));
}
void AppSettings::SetCameraRecordOnlySelectAudioInputType(int type)
{
    UserDefaultSaveInteger(type, kCameraRecordOnlyAudioInputType);
}

// --- fileManager, scheduleTask, app, appInfo, Helper

bool AppSettings::IsLastRecordFileListShow()
{
    return UserDefaultGetBool(kFileListShowFlag, true);
}
void AppSettings::SetLastRecordFileListShow(bool show)
{
    UserDefaultSaveBool(show, kFileListShowFlag);
}

bool AppSettings::IsFirstRecord()
{
    // Asking is what ends the first time: the flag is cleared before the answer is returned, so a
    // second call gets false even in the same run. Callers that need the answer twice must keep
    // it.
    const bool first = UserDefaultGetBool(kIsFirstRecord, true);
    if (first)
        UserDefaultSaveBool(false, kIsFirstRecord);
    return first;
}

qint64 AppSettings::GetScheduleTaskAutoNameNumber()
{
    // Reading does not move the number on, unlike RecordFileNumber; the caller saves the next one
    // through the setter.
    return integerInRange(kScheduleTaskAutoNameNumber, 1, 1, kMaxInt);
}
void AppSettings::SetScheduleTaskAutoNameNumber(qint64 number)
{
    UserDefaultSaveInteger(number, kScheduleTaskAutoNameNumber);
}
bool AppSettings::GetAppAutoLaunchEnable()
{
    return UserDefaultGetBool(kAppAutoLaunch, true);
}

bool AppSettings::isFirstLaunch()
{
    // The lock covers the read, the clearing and the remembering, so threads that ask together get
    // the same answer. The stored flag is cleared on the first call, yet the whole run keeps
    // hearing true; the next run reads false.
    std::lock_guard<std::mutex> lock(g_firstRunMutex);
    if (!g_isFirstLaunch) {
        const bool first = UserDefaultGetBool(kIsFirstLaunch, true);
        if (first)
            UserDefaultSaveBool(false, kIsFirstLaunch);
        g_isFirstLaunch = first;
    }
    return *g_isFirstLaunch;
}

QString AppSettings::AppLanguage()
{
    QString fallback = QStringLiteral("English");
    bool askSystem = false;
    {
        // The lock is let go before isFirstLaunch is called below, since that takes the same mutex
        // and the thread would wait for itself. Marking the question as asked inside the lock
        // leaves the system language to one caller.
        std::lock_guard<std::mutex> lock(g_firstRunMutex);
        askSystem = !g_appLanguageAsked;
        g_appLanguageAsked = true;
    }
    if (askSystem && isFirstLaunch()) {
        fallback = CommLang::GetSystemLanguage();
        // Saved at once, because later calls no longer ask the system and would fall back to
        // English.
        SetAppLanguage(fallback);
    }
    return UserDefaultGetString(kAppLanguage, fallback);
}

void AppSettings::SetAppLanguage(const QString &language)
{
    UserDefaultSaveObject(language, kAppLanguage);
}
int AppSettings::installedHelperVersionCode()
{
    // Without a stored version, or with one below 1, the helper counts as version 100.
    return toInt(integerInRange(kHelperInstalledVersionCode, 100, 1, kMaxInt));
}
void AppSettings::SetInstalledHelperVersionCode(int versionCode)
{
    UserDefaultSaveInteger(versionCode, kHelperInstalledVersionCode);
}

// --- values kept for the run only

qint64 AppSettings::CurrentSelectedRecordMode()
{
    // Starts at 0 in each run. MouseRecordEnable and ShowCountDownEnable read it, so a change of
    // mode changes their answers without a write to the store.
    return g_recordMode.load();
}
void AppSettings::SetCurrentSelectedRecordMode(qint64 mode)
{
    g_recordMode = mode;
}
QWidget *AppSettings::AppMainWindow()
{
    // Null before the window is set and after it is destroyed, so callers check it at each use.
    return g_mainWindow.data();
}
void AppSettings::SetAppMainWindow(QWidget *window)
{
    g_mainWindow = window;
}
bool AppSettings::GetCustomRegionSizeLinkEnable()
{
    return g_customRegionSizeLink.load();
}
void AppSettings::SetCustomRegionSizeLinkEnable(bool enable)
{
    g_customRegionSizeLink = enable;
}
bool AppSettings::isCameraRecordOnlyeWindowOpened()
{
    return g_cameraRecordOnlyWindowOpened.load();
}
void AppSettings::SetCameraRecordOnlyWindowOpened(bool opened)
{
    g_cameraRecordOnlyWindowOpened = opened;
}
bool AppSettings::GetFloatingWindowHiddenThisTimeEnable()
{
    return g_floatingWindowHiddenThisTime.load();
}
void AppSettings::SetFloatingWindowHiddenThisTimeEnable(bool enable)
{
    g_floatingWindowHiddenThisTime = enable;
}

void resetIdentityRunValuesForTesting(); // AppSettingsIdentity.cpp

void AppSettings::resetRunValuesForTesting()
{
    // Clears variables only; what is stored stays. If the first-launch flag has already been
    // cleared in the store, isFirstLaunch answers false afterwards, as it would in a second run.
    resetIdentityRunValuesForTesting();
    g_recordMode = 0;
    g_mainWindow = nullptr;
    g_customRegionSizeLink = false;
    g_cameraRecordOnlyWindowOpened = false;
    g_floatingWindowHiddenThisTime = false;
    // Taken just for the two values it guards, after the identity values have been reset, so no
    // other function is called while it is held.
    std::lock_guard<std::mutex> lock(g_firstRunMutex);
    g_isFirstLaunch.reset();
    g_appLanguageAsked = false;
}

// --- fixed choice lists

QStringList AppSettings::avaliableVideoFrameRates()
{
    // Texts rather than numbers, in the form SetSelectedFrameRate takes. The default "30" is among
    // them, so an untouched setting matches a choice.
    return { "5", "10", "12", "15", "20", "24", "25", "30", "50", "60" };
}

QStringList AppSettings::avaliableVideoBitRates()
{
    return { "512", "1000", "5000", "8000", "10000", "12000", "15000", "18000", "20000" };
}

std::vector<ScreenSize> AppSettings::AvalibleSubCameraResolutions()
{
    // The second size equals the fallback of GetLastSubCameraResolution, so an unset resolution is
    // still one of the choices.
    return { { 640, 320 }, { 320, 160 } };
}

std::vector<qint64> AppSettings::AvalibeleSubCameraRelativeLocations()
{
    return { 0, 1, 2, 3, 4 };
}

void AppSettings::PostNotificationAudioDeviceDidChange_volume_isSystemDevice(
    const QString &name, float volume, bool isSystemDevice)
{
    // The values travel in the notification only. The stored device names are not changed here, so
    // a caller that wants the choice to last saves it through the device name setters.
    const QVariantMap info { { kAudioDeviceChangeInfoNameKey, name },
        { kAudioDeviceChangeInfoVolumeKey, volume },
        { kAudioDeviceChangeInfoIsSystemKey, isSystemDevice } };
    NotificationCenter::defaultCenter().post(kNotificationRecordAudioDeviceDidChange, info);
}
