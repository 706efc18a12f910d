#pragma once

#include "QZToolsKit/Tools/UserDefaults.h"
#include "foundation/AppSettingsKeys.h"
#include "platform/ScreenGeometry.h"
#include "platform/X11Screens.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class MouseClickEntity;
class RecordRegionInfo;
class ScreenInfo;
class QZFileEntity;
class CommAppInfo;
class CommProductInfo;

inline const QString kNotificationRecordRegionDidChange
    = QStringLiteral("notification.record.recordRegionDidChange");
inline const QString kNotificationRecordAudioDeviceDidChange
    = QStringLiteral("notification.record.audioDeviceDidChange");
inline const QString kAudioDeviceChangeInfoNameKey
    = QStringLiteral("dictionary.key.audioDeviceName");
inline const QString kAudioDeviceChangeInfoVolumeKey
    = QStringLiteral("dictionary.key.audioDeviceVolume");
inline const QString kAudioDeviceChangeInfoIsSystemKey
    = QStringLiteral("dictionary.key.audioDeviceIsSystemFlag");

// The application's settings: a getter per persisted setting answering the stored value or its
// built-in default, a setter that writes through at once, and a few values kept for the run
// only. Class-level only. Called on the main thread; the store beneath is thread-safe.
class AppSettings
{
public:
    AppSettings() = delete;

    // --- record
    static qint64 GetLastRecordRegionType();
    static void SetLastRecordRegionType(qint64 type);
    static bool RecordScreenEnable();
    static void SetRecordScreenEnable(bool enable);
    static bool AudioRecordEnable();
    static void SetAudioRecordEnable(bool enable);
    static bool SystemAudioRecordEnable();
    static void SetSystemAudioRecordEnable(bool enable);
    static bool MicrophoneAudioRecordEnable();
    static void SetMicrophoneAudioRecordEanble(bool enable);
    static bool CameraDeviceRecordEnable();
    static void SetCameraDeviceRecordEnable(bool enable);
    // NO while the record mode is not the screen mode.
    static bool MouseRecordEnable();
    static void SetMouseRecordEnable(bool enable);
    // NO while the record mode is not the screen mode.
    static bool ShowCountDownEnable();
    static void SetShowCountDownEnable(bool enable);
    static bool PlaySoundBeforeRecordEnable();
    static void SetPlaySoundBeforeRecordEnable(bool enable);
    static bool ShowRecordAreaWhenRecordingEnable();
    static void SetShowRecordAreaWhenRecordingEnable(bool enable);
    static bool AutoRecordWhenAppLaunchEnable();
    static void SetAutoRecordWhenAppLaunchEnable(bool enable);
    // Adds one to the stored number, stores and answers it.
    static qint64 RecordFileNumber();
    static void ResetRecordFileNumber();
    // YES when at least one source is on (screen, system sound, microphone, camera).
    static bool StarRecordEnable();

    static std::shared_ptr<RecordRegionInfo> GetLastRegionInfo();
    // Stores the region, remembers its rectangle for its screen and posts the region change.
    static void SetLastRegionInfo(const std::shared_ptr<RecordRegionInfo> &info);
    static std::shared_ptr<RecordRegionInfo> GetLastCustomRegionInfo();
    static void SetLastCustomRegionInfo(const std::shared_ptr<RecordRegionInfo> &info);
    static std::shared_ptr<RecordRegionInfo> GetLastFullScreenRegionInfo();
    static void SetLastFullScreenRegionInfo(const std::shared_ptr<RecordRegionInfo> &info);

    // The region remembered for each screen, keyed by display id (0 for no screen).
    static void SetLastRecordRegion_forScreen(const ScreenRect &region, const X11ScreenPtr &screen);
    // The remembered region, else the whole screen from (0, 0); the zero rectangle for none.
    static ScreenRect GetRecordRegionWithScreen(const X11ScreenPtr &screen);

    // The last preset, archived by its own class (the recording control names it).
    template <class Presset> static std::shared_ptr<Presset> LastRecordPresset()
    {
        return UserDefaultGetArchivedObject<Presset>(AppSettingsKeys::kLastRecordPresset, nullptr);
    }
    template <class Presset> static void SetLastRecordPreset(const Presset &presset)
    {
        UserDefaultSaveArchivedObject(presset, AppSettingsKeys::kLastRecordPresset);
    }

    // --- recordRegion: the custom-region history, newest first, at most three
    static std::vector<std::shared_ptr<RecordRegionInfo>> GetLastCustomRecordRegionHistorys();
    static void addNewCustomRecordRegionHistorys(const std::shared_ptr<RecordRegionInfo> &info);

    // --- settings
    static bool GetCloseMainPanelToExitAPPEnable();
    static void SetCloseMainPanelToExitAppEnable(bool enable);
    static bool GetFloatingWindowHiddenWhenRecordingEnable();
    static void SetFloatingWindowHiddenWhenRecordingEnable(bool enable);
    static bool GetFloatingWindowHiddenWhenMainPanelMinEnable();
    static void SetFloatingWindowHiddenWhenMainPanelMinEnable(bool enable);
    static bool GetUploadCompletedOpenFileEnable();
    static void SetUploadCompletedOpenFileEnable(bool enable);
    static bool GetShowAlertWhenDeleteFileEnable();
    static void SetShowAlertWhenDeleteFileEnable(bool enable);
    static QString GetSelectedFrameRateString();
    static void SetSelectedFrameRate(const QString &frameRate);
    static QString GetSelectedBitRateString();
    static void SetSelectedBitRate(const QString &bitRate);
    static QString GetSelectedAudioOutputDeviceName();
    static void SetSelectedAudioOuputDeviceName(const QString &name);
    static QString GetSelectedAudioInputDeviceName();
    static void SetSelectedAudioInputDeviceName(const QString &name);
    static bool ShowMouseClickAnimationEnable();
    static void SetShowMouseClickAnimationEnable(bool enable);
    // Red when none is stored; that red is stored at once.
    static std::shared_ptr<MouseClickEntity> MouseClickColorEntity();
    static void SetMouseClickColorEntity(const std::shared_ptr<MouseClickEntity> &entity);
    static std::shared_ptr<MouseClickEntity> UserDefineMouseClickColorEntity();
    static void SetUserDefineMouseClickColorEntity(const std::shared_ptr<MouseClickEntity> &entity);

    // --- screenshot
    static bool GetHiddenMainPanelWhenScreenshotsEnable();
    static void SetHiddenMainPanelWhenScreenshotsEnable(bool enable);

    // --- autoStopRecord, splitRecordFile, stopRecord
    static bool GetAutoStopRecordingEnable();
    static void SetAutoStopRecordingEnable(bool enable);
    static bool GetAutoStopRecordTypeIsDuration();
    static void SetAutoStopRecordTypeisDuration(bool isDuration);
    static int GetAutoStopRecordDuration();
    static void SetAutoStopRecordDuration(int seconds);
    static int GetAutoStopRecordFileSize();
    static void SetAutoStopRecordFileSize(int megabytes);
    static bool GetAutoSplitRecordFileEnable();
    static void SetAutoSplitRecordFileEnable(bool enable);
    static bool GetAutoSplitRecordFileTypeIsDuration();
    static void SetAutoSplitRecordFileTypeIsDuration(bool isDuration);
    static int GetSplitRecordFileDuration();
    static void SetSplitRecordFileDuration(int seconds);
    static int GetSplitRecordFileSize();
    static void SetSplitRecordFileSize(int megabytes);
    static qint64 GetRecordCompletionActionType();
    static void SetRecordCompletionActionType(qint64 type);

    // --- hotkey
    static QString GetHotkeyCustomRecordArea();
    static void SetHotkeyCustomRecordAreaValue(const QString &shortcut);
    static QString GetHotkeyStartOrStopRecord();
    static void SetHotkeyStartOrStopRecordValue(const QString &shortcut);
    static QString GetHotkeyPausedOrResumeRecord();
    static void SetHotkeyPausedOrResumeRecordValue(const QString &shortcut);
    static QString GetHotkeyShowOrHiddenDrawboard();
    static void SetHotkeyShowOrHiddenDrawboardValue(const QString &shortcut);

    // --- cameraSettings, cameraRercordOnly
    // A null text when none; a null text removes the setting.
    static QString GetLastSelectedCameraId();
    static void SetLastSelectedCameraId(const QString &cameraId);
    static ScreenSize GetLastSubCameraResolution();
    static void SetLastSubCameraResolution(const ScreenSize &size);
    static qint64 GetLastSubCameraRelativeLocation();
    static void SetLastSubCameraRelativeLocation(qint64 location);
    static int LastSelectedCameraRecordOnlySelectAudioInputType();
    static void SetCameraRecordOnlySelectAudioInputType(int type);

    // --- fileManager, scheduleTask, app, appInfo, Helper
    static bool IsLastRecordFileListShow();
    static void SetLastRecordFileListShow(bool show);
    // YES for the very first call ever, then NO.
    static bool IsFirstRecord();
    static qint64 GetScheduleTaskAutoNameNumber();
    static void SetScheduleTaskAutoNameNumber(qint64 number);
    static bool GetAppAutoLaunchEnable();
    // Stores the choice and tells the helper application.
    static void SetAppAutoLaunchEnable(bool enable);
    // YES for every call of the first run, NO in later runs.
    static bool isFirstLaunch();
    static QString AppLanguage();
    static void SetAppLanguage(const QString &language);
    static int installedHelperVersionCode();
    static void SetInstalledHelperVersionCode(int versionCode);

    // --- values kept for the run only
    static qint64 CurrentSelectedRecordMode();
    static void SetCurrentSelectedRecordMode(qint64 mode);
    static QWidget *AppMainWindow();
    static void SetAppMainWindow(QWidget *window);
    static bool GetCustomRegionSizeLinkEnable();
    static void SetCustomRegionSizeLinkEnable(bool enable);
    static bool isCameraRecordOnlyeWindowOpened();
    static void SetCameraRecordOnlyWindowOpened(bool opened);
    static bool GetFloatingWindowHiddenThisTimeEnable();
    static void SetFloatingWindowHiddenThisTimeEnable(bool enable);

    // --- the ranges stored numbers are read within (the offered choices span them); a value
    // outside its range, or of another kind than its setter writes, reads as the default
    static constexpr qint32 kMinVideoFrameRate = 5;
    static constexpr qint32 kMaxVideoFrameRate = 60;
    static constexpr qint32 kMinVideoBitRate = 512; // kbit/s
    static constexpr qint32 kMaxVideoBitRate = 20000;
    // Whether a frame rate (a bit rate in kbit/s) lies in its range.
    static constexpr bool isVideoFrameRateInRange(qint64 rate)
    {
        return rate >= kMinVideoFrameRate && rate <= kMaxVideoFrameRate;
    }
    static constexpr bool isVideoBitRateInRange(qint64 rate)
    {
        return rate >= kMinVideoBitRate && rate <= kMaxVideoBitRate;
    }

    // --- fixed choice lists
    static QStringList avaliableVideoFrameRates();
    static QStringList avaliableVideoBitRates();
    static std::vector<ScreenSize> AvalibleSubCameraResolutions();
    static std::vector<qint64> AvalibeleSubCameraRelativeLocations();

    // Posts "notification.record.audioDeviceDidChange" with the change as its object.
    static void PostNotificationAudioDeviceDidChange_volume_isSystemDevice(
        const QString &name, float volume, bool isSystemDevice);

    // --- identity
    static int AppID();
    static QString AppVersion();
    static int AppVersionFullNumber();
    static QString AppType();
    static bool is_ads_gg_b_Type();
    static QString AppIdentify();
    static QString AppIdentifyName();
    static QImage AppLogo();
    static std::shared_ptr<CommAppInfo> getCommAppInfo();
    static std::shared_ptr<CommProductInfo> getCommProductInfo();

    // --- helper application
    static int HelperServiceVersionCode();
    static QString HelperServiceDefaultPath();

    // --- folders
    static QString ApplicationDirectory();
    static QString defaultFileSaveFolderPath();
    static QString FileSaveFolderPath();
    static void SetFileSaveFolderPath(const QString &path);
    // The folder the user chose when it no longer exists; empty otherwise (the default folder is
    // made whenever it is read).
    static QString MissingFileSaveFolderPath();

    // --- file lists
    using FileEntityList = QList<std::shared_ptr<QZFileEntity>>;
    static FileEntityList GetRecordFileArray();
    static void SetRecordFileArray(const FileEntityList &entities);
    static FileEntityList GetScreenshotFileArray();
    static void SetScreenshotFileArray(const FileEntityList &entities);
    static std::shared_ptr<QZFileEntity> GetRecordiFileEntityWithFilePath(const QString &path);
    // Drops the entries whose file is gone from both lists; any thread.
    static void CheckSavedFile();

    // --- launch
    static qint64 AppLaunchedType();
    static void setAppLaunchedType(qint64 type); // for the launch-argument parser

    // --- system requests: 'slep' sleeps, 'shut' shuts down; 0 when the request went out
    static constexpr quint32 kSystemEventSleep = 0x736c6570; // 'slep'
    static constexpr quint32 kSystemEventShutDown = 0x73687574; // 'shut'
    static int SendAppleEventToSystemProcess(quint32 eventId);

    // Forgets the values kept for the run (tests start a "new run").
    static void resetRunValuesForTesting();
};

// Reads the launch type from an argument "app.launch.launchType=<n>&..." and logs each
// argument up to that one.
void ParseAppLaunchArguments(int argc, const char *const *argv);
