// The recording panel's controls: start, pause/resume, stop, still and drawing board (handed
// to the main window), the auto-stop and schedule buttons, the language reload and the two
// hot keys. The start checks first that the run can record at all.

#include "app/MainRecordConfigView.h"

#include "QZToolsKit/Tools/ToolHotKey.h"
#include "QZToolsKit/Tools/ToolScreen.h"
#include "app/HotKeyConflictNotice.h"
#include "app/RecordPanelHost.h"
#include "foundation/AppSettings.h"
#include "foundation/QZAlertManager.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZMultImageButton.h"
#include "foundation/QZSubWindow.h"
#include "foundation/RecordRegionInfo.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZImage.h"
#include "platform/NotificationCenter.h"
#include "recording/QZRecordCameraManager.h"
#include "recording/RecordDefines.h"
#include "recording/RecordManager.h"
#include "recording/RecordPresset.h"
#include "schedule/QZScheduleTaskManager.h"
#include "settings/QZAutoStopRecordSettingsView.h"

#include <QDir>
#include <QLabel>

namespace {

// Resting title colour. The drawing-board and still buttons take it for the hover and pressed
// titles too, so their text keeps one colour and only their image changes.
const QColor kButtonTitleColor(204, 204, 204);
const QColor kButtonAccentColor(61, 209, 238);

// Each id is the key of one registration: notificationHotkeyValueDidChange unregisters, registers
// and checks for conflicts under it, so the same string has to reach all three calls.
const QString kHotkeyCustomRecordAreaId = QStringLiteral("hotkey.customRecordArea");
const QString kHotkeyShowOrHiddenDrawboardId = QStringLiteral("hotkey.showOrHiddenDrawboard");

// The word is looked up at the moment of the call, so a title built from it keeps the old language
// until its update method runs again.
QString onOffText(bool on)
{
    return CommLang::GetAppLang(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

void setImages(QZHoverButton *button, const QString &normal, const QString &hover,
    const QString &down)
{
    button->setImage(QZImage::named(normal));
    button->setHoverImage(QZImage::named(hover));
    button->setDownImage(QZImage::named(down));
}

// The accent serves both hover and pressed; passing the normal colour twice switches the effect
// off.
void setTitleColors(QZHoverButton *button, const QColor &normal, const QColor &accent)
{
    button->setTitleColor(normal);
    button->setTitleHoverColor(accent);
    button->setTitleDownColor(accent);
}

} // namespace

// --- run controls

void MainRecordConfigView::actionForStartRecord(QObject *sender)
{
    // Read once, so that every check below judges the same mode. The checks run in the order
    // sound, camera, screen, output folder; each either corrects the stored choice and goes on, or
    // refuses and returns before the host is asked.
    const qint64 mode = AppSettings::CurrentSelectedRecordMode();
    // Only writes the reason to the log; it does not leave the method, so each use needs its own
    // return.
    const auto refuse = [](const QString &why) {
        CommLog::E(QStringLiteral("[MainRecordConfigView::actionForStartRecord] not started: ")
            + why);
    };

    // the sound sources the run asks for must exist; a choice of one that is gone falls back to
    // what is there
    const bool soundOnly = mode == kRecordActionTypeAudio;
    // A camera run skips the sound check altogether. A screen run with sound switched off passes
    // as well; only a sound-only run needs the switch on, which the else branch enforces.
    if (mode != kRecordActionTypeCamera && AppSettings::AudioRecordEnable()) {
        const bool hasSystem = AudioPlugInTool::getAudioDriverCaptureDevice().has_value();
        // with no microphone the default input is a monitor: that is system sound, not a
        // microphone
        const auto input = AudioPlugInTool::getCaptureDeviceWithName_isInput(
            AudioPlugInTool::getCurrentAudioInputDeviceName(), true);
        const bool hasMicrophone = input && !input->isMonitor;
        // A source counts only when it is both chosen and present. With both chosen and no
        // microphone connected, system stays true and microphone becomes false.
        const bool system = AppSettings::SystemAudioRecordEnable() && hasSystem;
        const bool microphone = AppSettings::MicrophoneAudioRecordEnable() && hasMicrophone;
        // Differs only when a chosen source is missing, since the check can turn a choice off but
        // never on. A source the user left off is therefore not reported, even if its device is
        // absent.
        if (system != AppSettings::SystemAudioRecordEnable()
            || microphone != AppSettings::MicrophoneAudioRecordEnable()) {
            CommLog::E(QStringLiteral("[MainRecordConfigView::actionForStartRecord] a chosen sound "
                                      "device is missing; recording what is there"));
            // The reduced choice is stored rather than kept for this run alone, so the settings
            // and the panel agree with what is recorded. The refreshes below take no arguments,
            // which is why the storing comes first.
            AppSettings::SetSystemAudioRecordEnable(system);
            AppSettings::SetMicrophoneAudioRecordEanble(microphone);
            // With neither source left, the overall sound switch goes off too, so that it does not
            // claim sound that no device can deliver.
            if (!system && !microphone)
                AppSettings::SetAudioRecordEnable(false);
            customAudioAndCameraDeviceSelect();
            updateShowAudioWave();
            updateAudioRecordEnable();
        }
        // Only a sound-only run ends here; a screen run with no sound device left goes on without
        // sound.
        if (soundOnly && !system && !microphone) {
            refuse(QStringLiteral("no sound device"));
            return;
        }
    } else if (soundOnly) {
        refuse(QStringLiteral("no sound source chosen"));
        return;
    }

    // Asked at every start rather than remembered, because a camera can be unplugged while the
    // panel is open.
    if (mode == kRecordActionTypeCamera
        && QZRecordCameraManager::avalibleCameraDevices().isEmpty()) {
        refuse(QStringLiteral("no camera"));
        return;
    }

    if (mode == kRecordActionTypeScreen) {
        // The region matters only when the screen itself is recorded. With that switched off, the
        // run still needs StarRecordEnable, or there is nothing to record.
        if (AppSettings::RecordScreenEnable()) {
            // the region's screen may have been unplugged since it was chosen
            if (ToolScreen::screens().empty()) {
                refuse(QStringLiteral("no screen"));
                return;
            }
            // The stored region carries the screen as it was when chosen. Its display id finds the
            // screen as it is now, and the two frames can then be compared for a change of size.
            const auto last = AppSettings::GetLastRegionInfo();
            // Null when no region was stored, when it names no screen, or when the lookup finds no
            // such display; all three cases take the first screen below.
            const X11ScreenPtr live = last && last->recordScreen()
                ? ToolScreen::getScreenWithWindowDisplayId(last->recordScreen()->displayId)
                : nullptr;
            if (!live || !last) {
                // Checked for null although the list was not empty above, since this is a separate
                // query and its answer must not be dereferenced unseen.
                const X11ScreenPtr first = ToolScreen::getFirstScreen();
                if (!first) {
                    refuse(QStringLiteral("no screen"));
                    return;
                }
                CommLog::E(QStringLiteral("[MainRecordConfigView::actionForStartRecord] the "
                                          "region's screen is gone; the first screen in full"));
                // The rectangle starts at 0,0 and not at the frame's own origin: regions are
                // relative to their screen, so a screen placed to the right of another still
                // begins at 0.
                updateNewRegion_withScreen_withRegionType_isFixedArea(
                    ScreenRect(0, 0, first->frame.width(), first->frame.height()), first,
                    kRecordRegionTypeFullScreen, false);
            } else if (live->frame.size != last->recordScreen()->frame.size) {
                // the same display at another size: the region kept inside it
                const ScreenRect bounds(0, 0, live->frame.width(), live->frame.height());
                // Example: a region at 1000,500 of 800x400 on a screen now 1280x720 is cut to
                // 280x220 at the same corner. One at 1500,100 lies wholly outside, leaves nothing,
                // and is replaced by the whole screen.
                ScreenRect kept = last->recordRegion().intersected(bounds);
                if (kept.width() < 1 || kept.height() < 1)
                    kept = bounds;
                updateNewRegion_withScreen_withRegionType_isFixedArea(
                    kept, live, last->regionType(), last->isFixedArea());
            }
        } else if (!AppSettings::StarRecordEnable()) {
            refuse(QStringLiteral("nothing to record"));
            return;
        }
    }

    // an output folder removed since it was chosen is made again (or the default one is taken)
    // when the run names its file; the user hears of it before the run
    if (const QString gone = AppSettings::MissingFileSaveFolderPath(); !gone.isEmpty()) {
        const QString now = AppSettings::FileSaveFolderPath();
        CommLog::E(QStringLiteral("[MainRecordConfigView::actionForStartRecord] the output folder "
                                  "%1 was gone; recording into %2")
                       .arg(gone, now));
        // The alert is modal, so the run waits until it is closed. Its result is not used: the
        // notice informs and cannot cancel the start. If no alert is returned, the log entry above
        // is the only trace.
        if (auto alert = QZAlertManager::GetNoticeAlert(QStringLiteral("OutputFolder"),
                QStringLiteral("OutputFolderGoneAlert"),
                { { QStringLiteral("[#FolderPath#]"), QDir::toNativeSeparators(gone) },
                    { QStringLiteral("[#NewFolderPath#]"), QDir::toNativeSeparators(now) } }))
            QZDialogPresenter::runModalAlert(alert.get(), window());
    }
    // Nothing is passed along, so every correction has to be stored or applied before this call.
    host()->actionForStartRecord();
}

void MainRecordConfigView::actionForStopRecording(QObject *sender)
{
    host()->actionForStopRecording();
}

void MainRecordConfigView::actionForScreenshot(QObject *sender)
{
    host()->actionForScreenshot();
}

void MainRecordConfigView::actionForPausedOrResumeRecording(QObject *sender)
{
    // The tooltip is refreshed after the request, because it is derived from the session's state
    // and not from which button was pressed.
    host()->actionForPausedOrResumeRecord();
    updatePausedOrResumeButtonToolTips();
}

void MainRecordConfigView::updatePausedOrResumeButtonToolTips()
{
    // Without a manager or a current preset nothing can be paused, so the tooltip falls back to
    // "Pause".
    auto *manager = recordManager();
    const auto presset = manager ? manager->recordingPresset() : nullptr;
    const bool paused = presset && presset->state() == kRecordSessionStatePaused;
    mBtnPaused->setToolTip(
        CommLang::GetAppLang(paused ? QStringLiteral("Resume") : QStringLiteral("Pause")));
}

void MainRecordConfigView::actionForOpenOrCloseDrawBoard(QObject *sender)
{
    // The button takes the hot key's path, so both choose the anchor and hop to the main queue in
    // the same way.
    hotkeyActionForShowOrHiddenDrawboard();
}

void MainRecordConfigView::hotkeyActionForShowOrHiddenDrawboard()
{
    // In mini bar mode the panel's own button is not offered as the anchor; the host gets null
    // instead. The mode is read now, not when the queued work runs.
    QWidget *argument = host()->isMiniBarMode() ? nullptr : mBtnDraw;
    // The work runs later, when the button may be destroyed. The weak pointer notices that, and
    // the separate flag tells a deliberate null, which is still passed on, from a lost button,
    // which drops the request.
    QPointer<QWidget> weakArgument(argument);
    const bool none = argument == nullptr;
    onMainQueue([this, weakArgument, none] {
        if (!none && !weakArgument)
            return;
        host()->actionForShowOrHideDrawBoardPanel(none ? nullptr : weakArgument.data());
    });
}

// --- auto-stop and schedule

bool MainRecordConfigView::autoStopSettingsWindowAvailable()
{
    return true;
}

bool MainRecordConfigView::scheduleTaskWindowAvailable()
{
    return true;
}

void MainRecordConfigView::actionForShowAutoStopRecordingSetWindow(QObject *sender)
{
    if (!autoStopSettingsWindowAvailable())
        return;
    // dimmed main window, the dialog centred over it, run modally
    QZAutoStopRecordSettingsView::ShowAutoStopRecordSetWidowWithParentWindow(mainWindow());
    // The dialog has closed by now and may have changed the setting, so the button is brought into
    // line with it.
    updateBtnAutoStopRecordHoverState();
}

void MainRecordConfigView::updateBtnAutoStopRecordHoverState()
{
    // Checked state and title come from the same reading, so they cannot disagree.
    const bool on = AppSettings::GetAutoStopRecordingEnable();
    mBtnAutoStopRecordSet->setChecked(on);
    mBtnAutoStopRecordSet->setTitle(CommLang::GetAppLang(QStringLiteral("AutoStop"))
        + QStringLiteral("(%1)").arg(onOffText(on)));
}

void MainRecordConfigView::showScheduleTaskView(QObject *sender)
{
    if (!scheduleTaskWindowAvailable())
        return;
    // dimmed main window, the task list centred over it, run modally
    QZScheduleTaskManager::defaultManager().showScheduleTaskForParentWindow(mainWindow());
}

void MainRecordConfigView::updateBtnScheduleTaskEnable_hasCountDown(
    bool enable, const QString &countDown)
{
    // Three titles are possible: disabled shows the OFF word whatever countdown is passed, enabled
    // with an empty countdown shows the ON word, and enabled with "59s" shows "(59s)" behind the
    // title.
    mBtnScheduleTask->setChecked(enable);
    const QString state = !enable ? onOffText(false)
        : countDown.isEmpty()     ? onOffText(true)
                                  : countDown;
    mBtnScheduleTask->setTitle(
        CommLang::GetAppLang(QStringLiteral("TaskTitle")) + QStringLiteral("(%1)").arg(state));
}

void MainRecordConfigView::notificationHasEnableTask(const Notification &notification)
{
    // Taken out before the hop, because the notification is only a reference and need not outlive
    // this call. A missing key reads as false.
    const bool enabled
        = notification.userInfo.value(QStringLiteral("notification.scheduleTaskList.boolHasEnable"))
              .toBool();
    // No countdown is known here, so an enabled task shows the ON word until
    // updateScheduleTask_countDownLeft supplies one.
    onMainQueue([this, enabled] { updateBtnScheduleTaskEnable_hasCountDown(enabled, QString()); });
}

QString MainRecordConfigView::scheduleCountDownText(qint32 secondsLeft)
{
    const qint64 s = secondsLeft;
    if (s <= 0)
        return {};
    // Adds one when the division leaves a remainder: 61 seconds become 2min, while exactly 60 stay
    // 1min.
    const auto roundedUp = [s](qint64 unit) { return s / unit + (s % unit ? 1 : 0); };
    // The unit is picked from the unrounded seconds, largest first, so a value just under a limit
    // stays in the smaller unit: 3599 gives 60min and 86399 gives 24h, while 3601 gives 2h.
    if (s >= 86400)
        return QStringLiteral("%1d").arg(roundedUp(86400));
    if (s >= 3600)
        return QStringLiteral("%1h").arg(roundedUp(3600));
    if (s >= 60)
        return QStringLiteral("%1min").arg(roundedUp(60));
    return QStringLiteral("%1s").arg(s);
}

void MainRecordConfigView::updateScheduleTask_countDownLeft(
    const QString &taskName, qint32 secondsLeft)
{
    // Only the time is shown; the task's name plays no part. At 0 or less the button turns off,
    // which also keeps the empty countdown text from being read as plain ON.
    onMainQueue([this, secondsLeft] {
        if (secondsLeft <= 0)
            updateBtnScheduleTaskEnable_hasCountDown(false, QString());
        else
            updateBtnScheduleTaskEnable_hasCountDown(true, scheduleCountDownText(secondsLeft));
    });
}

// --- language

void MainRecordConfigView::notificationLangDidChange(const Notification &notification)
{
    // Titles hold finished text, not keys, so each one has to be looked up and set again. Those
    // that depend on settings or on the session go through their own update methods, which keeps
    // state and wording together.
    updateBtnScreenImageWithScreenRecordMode();
    setAudioButtonTitleFromSettings();
    setCameraButtonTitleFromSettings();

    updateBtnAutoStopRecordHoverState();
    setTitleColors(mBtnAutoStopRecordSet, kButtonTitleColor, kButtonAccentColor);
    setImages(mBtnAutoStopRecordSet, QStringLiteral("autoTime"), QStringLiteral("autoTimeHover"),
        QStringLiteral("autoTimeDown"));

    mBtnScheduleTask->setTitle(CommLang::GetAppLang(QStringLiteral("TaskTitle")));
    setTitleColors(mBtnScheduleTask, kButtonTitleColor, kButtonAccentColor);
    setImages(mBtnScheduleTask, QStringLiteral("task"), QStringLiteral("taskHover"),
        QStringLiteral("taskDown"));

    mBtnFileList->setTitle(CommLang::GetAppLang(QStringLiteral("RecordingHistory")));
    // The hover image also serves as the pressed one.
    setImages(mBtnFileList, QStringLiteral("recordingListNormal"),
        QStringLiteral("recordingListHover"), QStringLiteral("recordingListHover"));
    setTitleColors(mBtnFileList, kButtonTitleColor, kButtonAccentColor);

    updatePausedOrResumeButtonToolTips();
    mBtnStop->setToolTip(CommLang::GetAppLang(QStringLiteral("Stop")));

    mBtnDraw->setToolTip(CommLang::GetAppLang(QStringLiteral("Edit")));
    mBtnDraw->setTitle(CommLang::GetAppLang(QStringLiteral("Edit")));
    setTitleColors(mBtnDraw, kButtonTitleColor, kButtonTitleColor);
    setImages(mBtnDraw, QStringLiteral("annotatedMinBar-normal"),
        QStringLiteral("annotatedMinBar-hover"), QStringLiteral("annotatedMinBar-down"));

    mBtnScreenshot->setToolTip(CommLang::GetAppLang(QStringLiteral("TakeScreenshot")));
    mBtnScreenshot->setTitle(CommLang::GetAppLang(QStringLiteral("TakeScreenshot")));
    setTitleColors(mBtnScreenshot, kButtonTitleColor, kButtonTitleColor);
    setImages(mBtnScreenshot, QStringLiteral("screenshotMinBar-normal"),
        QStringLiteral("screenshotMinBar-hover"), QStringLiteral("screenshotMinBar-down"));

    updateBtnRecordModesText();
}

// --- hot keys

void MainRecordConfigView::notificationHotkeyValueDidChange(const Notification &notification)
{
    // One row per hot key: the id, the shortcut as now stored, and the method to run. A further
    // hot key needs a row here and its id in the conflict check at the end.
    const struct
    {
        const QString &id;
        QString shortcut;
        void (MainRecordConfigView::*action)();
    } kHotKeys[] = {
        { kHotkeyCustomRecordAreaId, AppSettings::GetHotkeyCustomRecordArea(),
            &MainRecordConfigView::hotkeyActionForCustomRecordArea },
        { kHotkeyShowOrHiddenDrawboardId, AppSettings::GetHotkeyShowOrHiddenDrawboard(),
            &MainRecordConfigView::hotkeyActionForShowOrHiddenDrawboard },
    };
    for (const auto &hotKey : kHotKeys) {
        // Done for every row before the shortcut is looked at: a cleared shortcut thereby loses
        // its old registration, and a changed one is not left registered beside the new.
        ToolHotKey::unregisterHotKeyMonitorWithUserDefineName(hotKey.id);
        if (hotKey.shortcut.isEmpty())
            continue;
        // Copied out of the row because the table ends with this method, while the registered
        // callback is called later.
        const auto action = hotKey.action;
        ToolHotKey::registerHotKeyMonoitorWithName_userDefaultsKey_Action_target(hotKey.shortcut,
            hotKey.id, [this, action](const QString &) { (this->*action)(); }, this);
    }
    // Asked after the loop, when both registrations have been renewed, so the check concerns the
    // new shortcuts and not the old.
    HotKeyConflictNotice::checkSoon(
        { kHotkeyCustomRecordAreaId, kHotkeyShowOrHiddenDrawboardId }, window());
}

void MainRecordConfigView::hotkeyActionForCustomRecordArea()
{
    // No control sent this, so the sender is null; otherwise the key starts the same region
    // selection as the panel's own action.
    actionForStartRecordRegionSelect(nullptr);
}
