/*
 * Gives the settings code one shared set of key texts, so that the place that writes a value and
 * the place that reads it can't drift apart. Each constant is an inline variable, which lets many
 * sources include the header and still share a single object. The text is what ties a constant to
 * saved data: renaming a constant is harmless, but changing its text leaves the value saved under
 * the old one unread, and the setting falls back to its default. A new key needs a text that no
 * other constant uses.
 */
#pragma once

#include <QString>

// The keys of the persisted settings, letter for letter as stored.
namespace AppSettingsKeys {
// The part after "userdefault." only groups the keys by name. Each key is a flat text, and nothing
// here ties the keys of a group together.
inline const QString kLastRecordRegionType
    = QStringLiteral("userdefault.record.lastRecordRegionType");
inline const QString kRecordScreenEnable = QStringLiteral("userdefault.record.recordScreenEnable");
// The capital A belongs to the stored text, although the neighbouring keys start this part with a
// small letter. The same goes for the capital C in the camera key below.
inline const QString kAudioEnable = QStringLiteral("userdefault.record.AudioEnable");
inline const QString kSystemAudioEnable = QStringLiteral("userdefault.record.systemAudioEnable");
inline const QString kMicrophoneAudioEnable
    = QStringLiteral("userdefault.record.microphoneAudioEnable");
inline const QString kCameraDeviceEnable = QStringLiteral("userdefault.record.CameraDeviceEnable");
inline const QString kRecordMouseEnable = QStringLiteral("userdefault.record.recordMouseEnable");
inline const QString kShowCountDownEnable
    = QStringLiteral("userdefault.record.showCountDownEnable");
inline const QString kPlaySoundBeforeRecordEnable
    = QStringLiteral("userdefault.record.playSoundBeforeRecordEnable");
inline const QString kShowRecordAreaWhenRecordingEnable
    = QStringLiteral("userdefault.record.showRecordAreaWhenRecordingEnable");
inline const QString kAutoRecordWhenAppLaunchEnable
    = QStringLiteral("userdefault.record.autoRecordWhenAppLaunchEnable");
inline const QString kFileCountNumber = QStringLiteral("userdefault.record.fileCountNumber");
inline const QString kLastRegionInfo = QStringLiteral("userdefault.record.lastRegionInfo");
inline const QString kLastCustomRegionInfo
    = QStringLiteral("userdefault.record.lastCustomRegionInfo");
inline const QString kLastFullScreenRegionInfo
    = QStringLiteral("userdefault.record.lastFullScreenRegionInfo");
inline const QString kScreenRegionDic = QStringLiteral("userdefault.record.screenRegionDic");
// The double s is part of the stored text as well as of the name; correcting it in the text would
// lose the saved value.
inline const QString kLastRecordPresset = QStringLiteral("userdefault.record.lastRecordPresset");
// Holds a list rather than a single value. AppSettings reads, replaces and prunes this list and
// the screenshot list through QZFileManager, and pruning has to go through its locked update.
inline const QString kRecordFileArray = QStringLiteral("userdefault.record.recordFileArray");
inline const QString kScreenshotFileArray
    = QStringLiteral("userdefault.record.screenshotFileArray");

// Lies under "recordRegion", not under "record" like the region keys above.
inline const QString kLastRecordHistorys
    = QStringLiteral("userdefault.recordRegion.lastRecordHistorys");

// The group is "setting" here but "settings" in the keys that follow, and both spellings have to
// stay. As long as nothing is stored under this key, the default save folder is used.
inline const QString kFileSaveFolderPath = QStringLiteral("userdefault.setting.fileSaveFolderPath");

// In this group the texts of the on/off settings carry a "bool" prefix that the constant names
// leave out, so a text can't be derived from its constant.
inline const QString kCloseMainPanelToExitApp
    = QStringLiteral("userdefault.settings.boolCloseMainPanelToExitApp");
inline const QString kHiddenFloatingWindowWhenRecording
    = QStringLiteral("userdefault.settings.boolHiddenFloatingWindowWhenRecording");
inline const QString kHiddenFloatingWindowWhenMainPanelMin
    = QStringLiteral("userdefault.settings.boolHiddenFloatingWindowWhenMainPanelMin");
inline const QString kUploadCompletedOpenFile
    = QStringLiteral("userdefault.settings.boolUploadCompletedOpenFile");
inline const QString kShowAlertWhenDeleteFile
    = QStringLiteral("userdefault.settings.boolShowAlertWhenDeleteFile");
inline const QString kRecordVideoFrameRateString
    = QStringLiteral("userdefault.settings.recordVideoFrameRateString");
inline const QString kRecordVideoBitRateString
    = QStringLiteral("userdefault.settings.recordVideoBitRateString");
inline const QString kAudioOutputDeviceName
    = QStringLiteral("userdefault.settings.audioOutputDeviceName");
inline const QString kAudioInputDeviceName
    = QStringLiteral("userdefault.settings.audioInputDeviceName");
inline const QString kShowMouseClickAnimation
    = QStringLiteral("userdefault.settings.boolShowMouseClickAnimation");
// Two separate keys, this one and the user-defined one below, so storing one colour leaves the
// other as it was.
inline const QString kMouseClickColorEntity
    = QStringLiteral("userdefault.settings.mouseClickColorEntity");
inline const QString kUserDefineMouseClickColorEntity
    = QStringLiteral("userdefault.settings.userDefineMouseClickColorEntity");

// The text is shorter than the name: it ends in "hiddenMainPanel", and the group supplies the
// rest.
inline const QString kHiddenMainPanelWhenScreenshots
    = QStringLiteral("userdefault.screenshot.hiddenMainPanel");

// Automatic stop and file splitting each have their own switch, kind flag, duration and size. Both
// limits have a key of their own, so changing the kind need not overwrite the other limit.
inline const QString kEnableAutoStopRecord
    = QStringLiteral("userdefault.autoStopRecord.enableAutoStopRecord");
inline const QString kAutoStopTypeIsDuration
    = QStringLiteral("userdefault.autoStopRecord.stopTypeIsDuration");
inline const QString kAutoStopDurationValue
    = QStringLiteral("userdefault.autoStopRecord.stopTypeDurationValue");
inline const QString kAutoStopFileSizeValue
    = QStringLiteral("userdefault.autoStopRecord.stopTypeFileSizeValue");
inline const QString kSplitEnable = QStringLiteral("userdefault.splitRecordFile.splitEnable");
inline const QString kSplitTypeIsDuration
    = QStringLiteral("userdefault.splitRecordFile.splitTypeIsDuration");
inline const QString kSplitDurationValue
    = QStringLiteral("userdefault.splitRecordFile.splitDurationValue");
inline const QString kSplitSizeValue = QStringLiteral("userdefault.splitRecordFile.splitSizeValue");
inline const QString kStopRecordCompletionActionType
    = QStringLiteral("userdefault.stopRecord.stopRecordCompletionActionType");

inline const QString kHotkeyCustomRecordArea
    = QStringLiteral("userdefault.hotkey.customRecordAreaValue");
inline const QString kHotkeyStartOrStopRecord
    = QStringLiteral("userdefault.hotkey.startOrStopRecordValue");
inline const QString kHotkeyPausedOrResume
    = QStringLiteral("userdefault.hotkey.pausedOrResumeValue");
inline const QString kHotkeyShowOrHiddenDrawboard
    = QStringLiteral("userdefault.hotkey.showOrHiddenDrawboardValue");

inline const QString kLastSelectedCameraId
    = QStringLiteral("userdefault.cameraSettings.lastSelectedCameraId");
inline const QString kLastSubCameraResolution
    = QStringLiteral("userdefault.cameraSettings.lastSubCameraResolution");
inline const QString kLastSubCameraRelativeLocation
    = QStringLiteral("userdefault.cameraSettings.lastSubCameraRelativeLocation");
// "Rercord" is spelled this way in the stored text but not in the constant, so copying the name
// into the text would break the match.
inline const QString kCameraRecordOnlyAudioInputType
    = QStringLiteral("userdefault.cameraRercordOnly.lastSelectAudioInputType");

inline const QString kFileListShowFlag = QStringLiteral("userdefault.fileManager.fileListShowFlag");
inline const QString kIsFirstRecord = QStringLiteral("userdefault.fileManager.isFirstRecord");
inline const QString kScheduleTaskAutoNameNumber
    = QStringLiteral("userdefault.scheduleTask.autoNameNumber");
// Written by AppSettings::SetAppAutoLaunchEnable, which also tells the app service. Storing a
// value under this key directly would skip that message.
inline const QString kAppAutoLaunch = QStringLiteral("userdefault.app.boolAutoLaunch");
inline const QString kIsFirstLaunch = QStringLiteral("userdefault.app.boolIsFirstLaunch");
inline const QString kAppLanguage = QStringLiteral("userdefault.appInfo.appLanguage");
// The capital H in "Helper" is part of the stored text.
inline const QString kHelperInstalledVersionCode
    = QStringLiteral("userdefault.Helper.InstalledVersionCode");
} // namespace AppSettingsKeys
