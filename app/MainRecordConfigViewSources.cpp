// The recording panel's sources: the sound choice and its menu, the volume dialog, the
// default microphone, the two level plots, the webcam choice and its menu, and the
// webcam-only panel.

#include "app/MainRecordConfigView.h"

#include "app/QZAudioControlManager.h"
#include "app/QZAudioWavePlot.h"
#include "app/QZCameraRecordView.h"
#include "app/RecordPanelHost.h"
#include "capture/QZAudioFloatBuffer.h"
#include "capture/QZAuidoWaveCapture.h"
#include "foundation/AppSettings.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZMultImageButton.h"
#include "foundation/QZSubWindow.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZMenuSeparatorItem.h"
#include "libs/QZCustomUI/QZPopover.h"
#include "libs/QZCustomUI/QZTitleOnlyMenuItem.h"
#include "recording/QZRecordCameraManager.h"
#include "recording/RecordDefines.h"
#include "recording/RecordManager.h"

#include <QLabel>

namespace {

// Keeps the sound and webcam choices in AppSettings and derives the buttons, menus and level plots
// from them. A sound choice sets a general switch and one switch per source, and the titles and
// wave capture then follow those switches. Captured buffers arrive through a delegate call and are
// handed to the main queue for drawing. The webcam choice is a stored camera ID plus a switch, and
// the host shows or hides its panel after a change. The webcam-only window reports back through
// callbacks that store its choices, drive the recording and restore the main panel on closing.
const QColor kTitleColor(221, 221, 221);
const QColor kAccentColor(61, 208, 238);

// Takes a text ID and looks it up when the item is made, so the wording follows the language in
// use when the menu is built.
std::shared_ptr<QZMenuItem> soundItem(const QString &textId, const QString &identifier)
{
    auto item = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
    item->setTitle(CommLang::GetAppLang(textId));
    item->setTitleColor(kTitleColor);
    item->setTitleHoverColor(kAccentColor);
    item->setItemIdentifier(identifier);
    return item;
}

QString onOffText(bool on)
{
    return CommLang::GetAppLang(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

} // namespace

// --- sound

qint64 MainRecordConfigView::getCurrentAudioRecordType() const
{
    const bool system = AppSettings::SystemAudioRecordEnable();
    const bool microphone = AppSettings::MicrophoneAudioRecordEnable();
    if (system && !microphone)
        return kRecordAudioInputTypeSystem;
    if (microphone && !system)
        return kRecordAudioInputTypeMicrophone;
    // Both switches off also end here. A caller that must tell silence from two sources has to
    // read the switches itself.
    return kRecordAudioInputTypeBoth;
}

void MainRecordConfigView::changeAudioDeviceImageWithAudioType(qint64 audioType)
{
    QString base;
    switch (audioType) {
    case kRecordAudioInputTypeSystem:
        base = QStringLiteral("loudspeak");
        break;
    case kRecordAudioInputTypeMicrophone:
        base = QStringLiteral("microphone");
        break;
    case kRecordAudioInputTypeBoth:
        base = QStringLiteral("bothAudio");
        break;
    // Other numbers leave the icon alone. The menu handler relies on this when it passes the
    // no-sound and options items through here.
    default:
        return;
    }
    mBtnAudioDevice->setIconImage(QZImage::named(base));
    mBtnAudioDevice->setIconHoverImage(QZImage::named(base + QStringLiteral("Hover")));
    mBtnAudioDevice->setIconDownImage(QZImage::named(base + QStringLiteral("Down")));
}

void MainRecordConfigView::customAudioAndCameraDeviceSelect()
{
    // The state image marks the button as off, so it is shown when sound recording is disabled.
    mBtnAudioDevice->stateImageView()->setVisible(!AppSettings::AudioRecordEnable());
    changeAudioDeviceImageWithAudioType(getCurrentAudioRecordType());
    setAudioButtonTitleFromSettings();
    const bool hasInputs = !AudioPlugInTool::getAllInputDeviceNames().isEmpty();
    const bool hasOutputs = !AudioPlugInTool::getAllOutputDeviceNames().isEmpty();
    // Builds a throwaway item so that an automatic choice takes the same path as a click. It
    // therefore also switches sound recording on, whatever was stored.
    auto choose = [this](const QString &identifier) {
        auto item = QZMenuItem::NewMenuItem();
        item->setItemIdentifier(identifier);
        menuActionForChangeRecordAudioType(item.get());
    };
    // Without any device the button is disabled, but the stored switches are left as they are.
    if (!hasInputs && !hasOutputs) {
        mBtnAudioDevice->setEnabled(false);
    } else if (hasOutputs && !hasInputs) {
        // Outputs alone leave system sound as the one possible source, and in the next branch
        // inputs alone leave the microphone. With both kinds present the stored choice is kept.
        choose(QStringLiteral("0"));
    } else if (hasInputs && !hasOutputs) {
        choose(QStringLiteral("1"));
    } else {
        mBtnAudioDevice->setEnabled(true);
    }
}

void MainRecordConfigView::updateAudioRecordEnable()
{
    mBtnAudioDevice->stateImageView()->setVisible(!AppSettings::AudioRecordEnable());
    // The start button is evaluated again after each change of the sound switch, so callers need
    // not do it themselves.
    updateStartRecordButtonEnable();
}

void MainRecordConfigView::updateAudioDeviceState()
{
    const QString current = AudioPlugInTool::getCurrentAudioInputDeviceName();
    const QString driver = AudioPlugInTool::getAudioDriverDeviceName();
    // A current input that is neither the aggregate device nor the driver is the user's own choice
    // and is left alone.
    if (!current.isEmpty() && current != kNameAggregateDevice && current != driver)
        return;
    // Otherwise the first input that is not one of those two becomes the default. If the list
    // holds nothing else, nothing changes.
    for (const QString &name : AudioPlugInTool::getAllInputDeviceNames()) {
        if (name == kNameAggregateDevice || name == driver)
            continue;
        AudioPlugInTool::setAudioDeviceAsDefault_isInput(name, true);
        break;
    }
}

void MainRecordConfigView::actionForShowRecordAudioTypePopMenu(QObject *sender)
{
    // Built anew for each click, so a recording that has started or a device that was unplugged is
    // taken into account.
    showInSharedPopover(GetRecordAudioTypePopMenu(), mBtnAudioDevice);
}

std::shared_ptr<QZMenu> MainRecordConfigView::GetRecordAudioTypePopMenu()
{
    auto *manager = recordManager();
    // A running recording disables the source items below, so its sources cannot be changed from
    // this menu. Without a manager nothing counts as recording.
    const bool recording = manager && manager->isRecording();
    const bool system = AppSettings::SystemAudioRecordEnable();
    const bool microphone = AppSettings::MicrophoneAudioRecordEnable();
    const bool hasInputs = !AudioPlugInTool::getAllInputDeviceNames().isEmpty();
    const bool hasOutputs = !AudioPlugInTool::getAllOutputDeviceNames().isEmpty();

    auto menu = newChoiceMenu();
    // Sends each item to the same handler, which tells them apart by identifier. The digits must
    // match the kRecordAudioInputType constants, since the handler switches on the number.
    const auto add = [this, &menu](const std::shared_ptr<QZMenuItem> &item, bool selected,
                         bool enabled) {
        item->setTarget(this);
        item->setAction([this](QZMenuItem *chosen) { menuActionForChangeRecordAudioType(chosen); });
        item->setIsSelected(selected);
        item->setEnabled(enabled);
        menu->addItem(item);
    };
    // Ticked when system sound is the single source. With both switches on, this item and the
    // microphone stay unticked and the combined item takes the mark.
    add(soundItem(QStringLiteral("SystemSound"), QStringLiteral("0")),
        hasOutputs && system && !microphone, hasOutputs && !recording);
    add(soundItem(QStringLiteral("Microphone"), QStringLiteral("1")),
        hasInputs && microphone && !system, hasInputs && !recording);
    // both sources need an output device too: its monitor is the system sound
    add(soundItem(QStringLiteral("SysSoundAndMicrophone"), QStringLiteral("2")),
        hasInputs && system && microphone && !recording, hasInputs && hasOutputs && !recording);
    // In the audio mode the item for no sound is left out, because choosing it would leave nothing
    // to record.
    if (mLastSelectedRecordType != kRecordActionTypeAudio)
        add(soundItem(QStringLiteral("NotRecordAudio"), QStringLiteral("3")), !system && !microphone,
            !recording);
    auto separator = QZMenuSeparatorItem::SeparatorItem();
    separator->setLineWidth(0.5);
    QColor grey(Qt::lightGray);
    grey.setAlphaF(0.7);
    separator->setColor(grey);
    menu->addItem(separator);
    // Opens the volume dialog and is not a source, so it carries no tick and stays enabled during
    // a recording.
    add(soundItem(QStringLiteral("Options"), QStringLiteral("4")), false, true);
    return menu;
}

void MainRecordConfigView::menuActionForChangeRecordAudioType(QZMenuItem *item)
{
    QZPopover::sharedPopover().close();
    if (!item)
        return;
    // The old switches are read before anything is written; apply needs them to see whether the
    // sources really changed.
    const bool wasSystem = AppSettings::SystemAudioRecordEnable();
    const bool wasMicrophone = AppSettings::MicrophoneAudioRecordEnable();
    bool ok = false;
    const qint64 id = item->itemIdentifier().toLongLong(&ok);
    // An identifier that is not a number changes no setting. Just the button states are refreshed.
    if (!ok) {
        updateAudioRecordEnable();
        return;
    }
    changeAudioDeviceImageWithAudioType(id);
    // The switches are stored first, because the title is read back from them. Capture is
    // restarted just for a real change: going from system sound to both sources restarts it, while
    // choosing both again leaves it running.
    const auto apply = [this, wasSystem, wasMicrophone](bool system, bool microphone) {
        AppSettings::SetAudioRecordEnable(true);
        AppSettings::SetSystemAudioRecordEnable(system);
        AppSettings::SetMicrophoneAudioRecordEanble(microphone);
        setAudioButtonTitleFromSettings();
        if (wasSystem != system || wasMicrophone != microphone)
            updateShowAudioWave();
    };
    switch (id) {
    case kRecordAudioInputTypeSystem:
        apply(true, false);
        break;
    case kRecordAudioInputTypeMicrophone:
        apply(false, true);
        break;
    case kRecordAudioInputTypeBoth:
        apply(true, true);
        break;
    // Here the plots are updated without comparing old and new, and with both switches off that
    // stops the capture.
    case kRecordAudioInputTypeNone:
        AppSettings::SetAudioRecordEnable(false);
        AppSettings::SetSystemAudioRecordEnable(false);
        AppSettings::SetMicrophoneAudioRecordEanble(false);
        setAudioButtonTitleFromSettings();
        updateShowAudioWave();
        break;
    case 4:
        // The dialog is modal, so the refresh at the end of this method runs after it has closed.
        actionForShowVolumeSettingsWindow(nullptr);
        break;
    default:
        break;
    }
    updateAudioRecordEnable();
}

// The audio button's title and tooltip by the sound switches.
void MainRecordConfigView::setAudioButtonTitleFromSettings()
{
    const bool system = AppSettings::SystemAudioRecordEnable();
    const bool microphone = AppSettings::MicrophoneAudioRecordEnable();
    QString tooltip;
    QString title;
    if (system && microphone)
        tooltip = title = CommLang::GetAppLang(QStringLiteral("SysSoundAndMicrophone"));
    else if (system)
        tooltip = title = CommLang::GetAppLang(QStringLiteral("SystemSound"));
    else if (microphone)
        tooltip = title = CommLang::GetAppLang(QStringLiteral("Microphone"));
    else {
        // With no source the tooltip says so in words, while the title takes the "Audio" plus
        // "OFF" form that the webcam button also uses.
        tooltip = CommLang::GetAppLang(QStringLiteral("NotRecordAudio"));
        title = QStringLiteral("%1 %2").arg(
            CommLang::GetAppLang(QStringLiteral("Audio")), onOffText(false));
    }
    mBtnAudioDevice->setToolTip(tooltip);
    mBtnAudioDevice->setTitle(title);
}

void MainRecordConfigView::actionForShowVolumeSettingsWindow(QObject *sender)
{
    // The window belongs to the control manager, so this method does not delete it.
    QZSubWindow *window = QZAudioControlManager::defaultManager().getAudioControlWindow();
    if (!window)
        return;
    // mask, centred over the main window, raised to the dialog level, run modally
    QZDialogPresenter::runModalDialog(window, mainWindow());
}

// --- level plots

void MainRecordConfigView::updateShowAudioWave()
{
    // The capture object is made at the first call and kept, so its delegate and the plots' bins
    // are set up once.
    if (!mAudioWaveCapture) {
        mAudioWaveCapture = std::make_unique<QZAuidoWaveCapture>();
        mAudioWaveCapture->setDelegate(m_waveDelegate);
        mFullAudioWavePlot->setNumOfBins(90);
        onMainQueueAfter(100, [this] {
            mShortAudioWavePlot->setNumOfBins(3);
            mShortAudioWavePlot->setGain(4.0);
        });
    }
    const bool system = AppSettings::SystemAudioRecordEnable();
    const bool microphone = AppSettings::MicrophoneAudioRecordEnable();
    // Stopping keeps the object, and a later choice starts the same one again.
    if (!system && !microphone) {
        mAudioWaveCapture->stopRuning();
        return;
    }
    QList<AudioCaptureDevice> devices;
    if (system) {
        // A missing device is logged and left out, so the other source can still be plotted.
        if (const auto device = AudioPlugInTool::getAudioDriverCaptureDevice())
            devices.append(*device);
        else
            CommLog::E(QStringLiteral(
                "Set audo waveform capture device faild. error = 未安装虚拟声卡!"));
    }
    if (microphone) {
        const auto device = AudioPlugInTool::getCaptureDeviceWithName_isInput(
            AudioPlugInTool::getCurrentAudioInputDeviceName(), true);
        // A monitor device carries the system sound. As the current input it would make the
        // microphone plot show what is being played, so it is turned down.
        if (device && !device->isMonitor)
            devices.append(*device);
        else
            CommLog::E(QStringLiteral(
                "Set audo waveform capture device faild. error = 找不到音频输入设备!"));
    }
    // The device list is set before the start, and it may be empty if no chosen source has a
    // device.
    mAudioWaveCapture->setCaptureAudioDevices(devices);
    mAudioWaveCapture->startRuning();
}

void MainRecordConfigView::QZAudioWaveCapture_didUpdateAudioWave(
    QZAuidoWaveCapture *capture, const std::shared_ptr<QZAudioFloatBuffer> &buffer)
{
    // An empty update is dropped, and the plots keep what they showed before.
    if (!buffer)
        return;
    // The plots are widgets and must be touched on the main thread. The captured shared pointer
    // keeps the buffer alive until the block runs.
    onMainQueue([this, buffer] {
        // A quarter of the frames is plotted, without the fraction: 4096 frames give 1024, 1026
        // give 256, and fewer than 4 give none.
        const qint64 length = qint32(buffer->numberFrames() / 4);
        mShortAudioWavePlot->setSampleData_length(buffer, length);
        mFullAudioWavePlot->setSampleData_length(buffer, length);
    });
}

// --- camera

void MainRecordConfigView::setCameraButtonTitleFromSettings()
{
    mBtnCameraDevice->setTitle(QStringLiteral("%1 %2").arg(
        CommLang::GetAppLang(QStringLiteral("WebCamera")),
        onOffText(AppSettings::CameraDeviceRecordEnable())));
}

void MainRecordConfigView::updateCameraState()
{
    // With a camera present the stored choice is kept, and the state image shows whether it is
    // off.
    if (!QZRecordCameraManager::avalibleCameraDevices().isEmpty()) {
        mBtnCameraDevice->setEnabled(true);
        mBtnPopCameraList->setEnabled(true);
        mBtnCameraDevice->stateImageView()->setVisible(!AppSettings::CameraDeviceRecordEnable());
    } else {
        mBtnCameraDevice->stateImageView()->setVisible(true);
        // Without a camera the stored choice is cleared as well. Plugging one in later enables the
        // buttons but does not switch the webcam on again.
        AppSettings::SetCameraDeviceRecordEnable(false);
        AppSettings::SetLastSelectedCameraId(QString());
        mBtnCameraDevice->setEnabled(false);
        mBtnPopCameraList->setEnabled(false);
    }
    // The title has to wait for CommLang to be initialised. Until then the former one stays.
    if (CommLang::InitCompleted())
        setCameraButtonTitleFromSettings();
}

void MainRecordConfigView::actionForShowAvailableCamerasMenu(QObject *sender)
{
    if (QZRecordCameraManager::avalibleCameraDevices().isEmpty())
        return;
    // The camera manager supplies one part of the menu. The handler takes an identifier it does
    // not know as a camera ID, so the two entries added below use fixed words that it checks
    // first.
    auto menu = QZRecordCameraManager::availableCamerasMenuWithTarget_action_itemSelectionEnable(
        this, [this](QZMenuItem *item) { actionForCameraDidChange(item); }, true);
    if (!menu)
        return;
    auto off = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
    off->setTitle(CommLang::GetAppLang(QStringLiteral("NotRecordCamera")));
    off->setTitleColor(kTitleColor);
    off->setTitleHoverColor(kAccentColor);
    off->setItemIdentifier(QStringLiteral("NotRecordCamera"));
    off->setTarget(this);
    off->setAction([this](QZMenuItem *item) { actionForCameraDidChange(item); });
    // Follows the stored switch, so the item is ticked when the webcam is off even if a camera ID
    // is still stored.
    off->setIsSelected(!AppSettings::CameraDeviceRecordEnable());
    menu->addItem(off);
    menu->addItem(QZMenuSeparatorItem::SeparatorItem());
    auto settings = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
    settings->setTitle(CommLang::GetAppLang(QStringLiteral("WebCameraSettings")));
    settings->setTitleColor(kTitleColor);
    settings->setTitleHoverColor(kAccentColor);
    settings->setItemIdentifier(QStringLiteral("CameraSet"));
    settings->setTarget(this);
    settings->setAction([this](QZMenuItem *item) { actionForCameraDidChange(item); });
    menu->addItem(settings);
    showInSharedPopover(menu, mBtnCameraDevice);
}

void MainRecordConfigView::actionForCameraDidChange(QZMenuItem *item)
{
    QZPopover::sharedPopover().close();
    if (!item)
        return;
    const QString identifier = item->itemIdentifier();
    // Opens the settings and leaves the stored camera and its switch as they are.
    if (identifier == QLatin1String("CameraSet")) {
        actionForShowCameraSettingsWindow(nullptr);
    } else if (identifier == QLatin1String("NotRecordCamera")) {
        // The stored ID and the switch are cleared before the host is called, so code there that
        // reads the settings finds the webcam off.
        AppSettings::SetLastSelectedCameraId(QString());
        AppSettings::SetCameraDeviceRecordEnable(false);
        mBtnCameraDevice->stateImageView()->setVisible(true);
        updateCameraState();
        host()->actionForShowOrHideCamerePanel();
    } else {
        // a camera unplugged while the menu was open is not switched on
        if (!QZRecordCameraManager::getTheDeviceWithDeviceId(identifier)) {
            CommLog::E(QStringLiteral("[MainRecordConfigView::actionForCameraDidChange] the "
                                      "camera is gone: %1")
                           .arg(identifier));
            updateCameraState();
            return;
        }
        // The ID is stored before the manager is told to update its device. The switch follows
        // once that call is done, and the host comes last.
        AppSettings::SetLastSelectedCameraId(identifier);
        if (auto *manager = recordManager())
            manager->updateCameraDevice();
        mBtnCameraDevice->stateImageView()->setVisible(false);
        AppSettings::SetCameraDeviceRecordEnable(true);
        host()->actionForShowOrHideCamerePanel();
    }
    // Shared by the settings, off and chosen-camera branches. A camera that has gone returns
    // earlier, after updateCameraState has dealt with the button.
    setCameraButtonTitleFromSettings();
}

void MainRecordConfigView::actionForShowCameraSettingsWindow(QObject *sender)
{
    host()->actionForShowCameraSettingsWindow();
}

void MainRecordConfigView::notificationCameraPanelShouldClose(const Notification &notification)
{
    // Closing the camera panel counts as switching the webcam off, with the same clearing as the
    // menu's off item.
    AppSettings::SetLastSelectedCameraId(QString());
    AppSettings::SetCameraDeviceRecordEnable(false);
    mBtnCameraDevice->stateImageView()->setVisible(true);
    updateCameraState();
    auto *manager = recordManager();
    // During a recording the start button is left as it is; otherwise it is evaluated again now
    // that the webcam is off.
    if (!manager || !manager->isRecording())
        updateStartRecordButtonEnable();
}

// --- webcam-only panel

void MainRecordConfigView::showCameraRecordWindow(QWidget *parentWindow)
{
    auto *view = QZCameraRecordView::LoadFromNib();
    auto window = QZSubWindow::LoadFromNib();
    if (!view || !window) {
        delete view;
        // nothing opened: the main window and the mode come back
        host()->setMainWindowAlpha(1);
        AppSettings::SetCurrentSelectedRecordMode(mLastSelectedRecordType);
        return;
    }
    window->setTitleValue(CommLang::GetAppLang(QStringLiteral("TaskRecWebcam")));
    window->addDocumentView(view);
    // This menu is built once, when the window opens, so its ticks and enabled items show the
    // state at that moment.
    view->setAudioTypePopMenu(GetRecordAudioTypePopMenu());
    view->setLastSelectedCameraId(AppSettings::GetLastSelectedCameraId());
    // A plain pointer to the view now placed in the window. It is valid just as long as the view
    // exists.
    mCameraRecordView = view;

    // Undoes what opening the window changed: the opened mark, the hidden main panel and the
    // selected mode. mLastSelectedRecordType must therefore still hold the mode to return to, so
    // do not set it to the webcam mode while this window is open.
    view->setWindowCloseBlock([this](const QString &cameraId) {
        AppSettings::SetLastSelectedCameraId(cameraId);
        AppSettings::SetCameraRecordOnlyWindowOpened(false);
        host()->setMainWindowAlpha(1);
        // The region windows belong to screen recording, so they come back in that mode alone.
        if (mLastSelectedRecordType == kRecordActionTypeScreen)
            if (auto *manager = recordManager())
                manager->showOrHiddenRegionAreaWindow(true);
        AppSettings::SetCurrentSelectedRecordMode(mLastSelectedRecordType);
    });
    view->setSendRecordMessageBlock(
        [this](bool start, const QString &cameraId, qint32 audioInputType) {
            if (start) {
                // The camera and sound choice are stored before the start, so that a recording
                // which reads them gets the choice just made and not the one before.
                AppSettings::SetLastSelectedCameraId(cameraId);
                AppSettings::SetCameraRecordOnlySelectAudioInputType(audioInputType);
                actionForStartRecord(nullptr);
            } else {
                actionForStopRecording(nullptr);
            }
        });
    // The flag is not passed on. The panel's own pause handler decides from its state whether to
    // pause or resume.
    view->setSendRecordPausedStatusBlock(
        [this](bool) { actionForPausedOrResumeRecording(nullptr); });

    if (auto *custom = dynamic_cast<QZCustomWindow *>(parentWindow))
        custom->addChildWindow(window.get());
    if (parentWindow)
        QZDialogPresenter::centreOverParent(window.get(), parentWindow);
    window->makeKeyAndOrderFront();
    // The member takes over the window and keeps it open after this method returns, since no modal
    // loop holds it here. A window from an earlier call is released by this assignment.
    m_cameraRecordWindow = std::move(window);
    // Set once the window is on screen, and cleared again by the close callback above.
    AppSettings::SetCameraRecordOnlyWindowOpened(true);
}
