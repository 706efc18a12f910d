/*
 * Keeps one camera recorder and one settings window for the whole application and hands out
 * panels, menus and device lookups around them. A preview flows from the chosen device into the
 * recorder, then into a running session, and last into a layer added to the preview view. Stopping
 * drops the recorder, so the next request fetches another from the kit. Device lookups hold no
 * cache: they list the cameras again on each call, so their results follow what is usable at that
 * moment. The settings window is built on request, stored here, and torn down through
 * closeCameraSettingsWindow.
 */
#include "recording/QZRecordCameraManager.h"

#include "capture/QZAVRecorderKit.h"
#include "capture/QZCameraRecorder.h"
#include "foundation/AppSettings.h"
#include "foundation/QZSubWindow.h"
#include "foundation/WindowLevels.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZTitleOnlyMenuItem.h"
#include "recording/QZRecordCameraPanel.h"
#include "recording/QZRecordCameraPanelViews.h"
#include "recording/QZRecordCameraSettingView.h"

#include <QPointer>

namespace {

// The alone panel's size: a 16:9 picture large enough to see oneself.
constexpr int kAlonePanelWidth = 854;
// 854 x 480 is 16:9 rounded to whole pixels (480 * 16 / 9 = 853.3).
constexpr int kAlonePanelHeight = 480;

} // namespace

QZRecordCameraManager &QZRecordCameraManager::defaultManager()
{
    // kept for the application's life: never destroyed, so nothing of it runs after Qt is gone
    static QZRecordCameraManager *manager = new QZRecordCameraManager();
    return *manager;
}

void QZRecordCameraManager::showCameraInPreview(
    const CameraCaptureDevice &device, QZCameraPreviewView *preview, bool mirrored)
{
    // The device is set before the session starts, so a fresh session opens on the requested
    // camera instead of the default one. If capturing is already on, the same recorder is just
    // pointed at the new device. Without a recorder no layer is added and the preview stays as it
    // was.
    const auto recorder = cameraRecorder();
    if (recorder)
        recorder->setCameraDevice(device);
    if (!isCameraRuning())
        startCameraCapturing();
    if (recorder && preview)
        preview->addPreviewLayer(
            recorder->getVideoPreviewLayerWithCameraRect(QRectF(preview->rect()), mirrored));
}

// Constructor and destructor are defined here because the header only forward-declares
// QZSubWindow, and the unique_ptr member needs the complete type to delete it.
QZRecordCameraManager::QZRecordCameraManager() = default;
QZRecordCameraManager::~QZRecordCameraManager() = default;

std::shared_ptr<QZCameraRecorder> QZRecordCameraManager::cameraRecorder()
{
    // A null result is not remembered as a failure: the member stays empty, so a camera plugged in
    // later is picked up by the next call.
    if (!m_cameraRecorder)
        m_cameraRecorder = QZAVRecorderKit::getCameraRecorder();
    return m_cameraRecorder;
}

void QZRecordCameraManager::startCameraCapturing()
{
    if (const auto recorder = cameraRecorder())
        recorder->startCaptureRuning();
    m_isCameraRuning = true;
}

void QZRecordCameraManager::stopCameraCapturing()
{
    // The local shared pointer keeps the recorder alive while the kit releases it and the member
    // is reset, so the raw pointer passed on stays valid throughout.
    const auto recorder = cameraRecorder();
    if (recorder)
        recorder->stopCaptureRuning();
    m_isCameraRuning = false;
    AVRecorderKitReleaseRecorder(recorder.get());
    m_cameraRecorder.reset();
}

std::shared_ptr<QZRecordCameraPanel> QZRecordCameraManager::getCameraPanelWithType(qint64 type)
{
    if (type != kCameraPanelTypeAloneWindow && type != kCameraPanelTypeEmbeddedWindow)
        return nullptr;
    // Both types start from the same embedded panel; the alone type is then enlarged.
    std::shared_ptr<QZRecordCameraPanel> panel = QZRecordEmbedCameraPanel::LoadFromNib();
    if (!panel)
        return nullptr;
    if (type == kCameraPanelTypeAloneWindow) {
        ScreenRect frame = panel->frame();
        // Growing the height alone would push the top edge up, as y counts from the bottom.
        // Lowering y by the added height keeps the top where it was: y - (480 - h) + 480 = y + h,
        // with h the default height. The left edge stays, so the extra width goes to the right.
        frame.size = { double(kAlonePanelWidth), double(kAlonePanelHeight) };
        // the nib's origin is its top left; the model's origin is the bottom left
        frame.origin.y -= kAlonePanelHeight - QZRecordCameraPanel::kDefaultHeight;
        panel->setFrame_display(frame, true);
    }
    panel->setPanelType(type);
    panel->setLevel(kDialogWindowLevel);
    return panel;
}

QZSubWindow *QZRecordCameraManager::GetCameraSettingsWindow()
{
    if (m_cameraSettingsWindow && m_cameraSettingsWindow->isVisible()) {
        m_cameraSettingsWindow->makeKeyAndOrderFront();
        return m_cameraSettingsWindow.get();
    }
    // A window that is still held but hidden is discarded here, so each new showing starts with a
    // fresh settings view.
    closeCameraSettingsWindow();
    auto window = QZSubWindow::LoadFromNib();
    if (!window)
        return nullptr;
    // Taken before the unique_ptr is moved into the member; the move does not change the address,
    // so the title setter and the return value remain valid.
    QZSubWindow *raw = window.get();
    window->texts()->bind(QStringLiteral("title"), QStringLiteral("WebCameraSettings"),
        [raw](const QString &text) { raw->setTitleValue(text); });
    window->setTitleIcon(QZImage::named(QStringLiteral("cameraPopTop")));
    QZRecordCameraSettingView *view = QZRecordCameraSettingView::loadForNib();
    if (!view)
        return nullptr;
    window->addDocumentView(view);
    // Stored only once window and view both exist, so an early return above leaves both members
    // null.
    m_cameraSettingsWindow = std::move(window);
    m_settingsView = view;
    return raw;
}

void QZRecordCameraManager::closeCameraSettingsWindow()
{
    if (!m_cameraSettingsWindow)
        return;
    // only the settings window's own run is stopped, never another dialog's
    if (QZModalSession::hasModalWindow()
        && QZModalSession::modalWindow() == m_cameraSettingsWindow.get())
        QZModalSession::stopModalWithCode(0);
    // Hidden at once but deleted only when control returns to the event loop, so this may be
    // called from a handler of the window or its view. Both members are cleared first, so a
    // repeated call returns at the top and settingsView() gives no dying view.
    m_cameraSettingsWindow->hide();
    // the window owns its document view; both go together
    std::unique_ptr<QZSubWindow> window = std::move(m_cameraSettingsWindow);
    m_settingsView = nullptr;
    window.release()->deleteLater();
}

void QZRecordCameraManager::initCustom()
{
    if (m_settingsView)
        m_settingsView->settingsViewDidShow();
}

std::shared_ptr<QZMenu>
QZRecordCameraManager::availableCamerasMenuWithTarget_action_itemSelectionEnable(
    QObject *target, CameraMenuAction action, bool itemSelectionEnable)
{
    auto menu = QZMenu::NewMenu();
    menu->setRadius(4);
    menu->setBackgroundColor(QColor(41, 41, 41));
    menu->setSelectImage(QZImage::named(QStringLiteral("selectedMenu")));
    menu->setXOffsetBetweenIconTitle(8);
    menu->setRowHeight(32);

    // Read once before the loop, so all items are marked against the same settings. With stored id
    // "A" and recording on, camera "A" is marked; with recording off, none is.
    const bool cameraOn = AppSettings::CameraDeviceRecordEnable();
    const QString storedId = AppSettings::GetLastSelectedCameraId();
    for (const CameraCaptureDevice &device : avalibleCameraDevices()) {
        auto item = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
        item->setTitle(device.localizedName);
        item->setTitleColor(QColor(221, 221, 221));
        item->setTitleHoverColor(QColor(61, 208, 238));
        item->setItemIdentifier(device.uniqueID);
        item->setSelectionEnable(itemSelectionEnable);
        if (target)
            item->setTarget(target);
        // Copied rather than moved, because each item in the loop needs its own action.
        item->setAction(action);
        if (cameraOn && storedId == device.uniqueID)
            item->setIsSelected(true);
        menu->addItem(item);
    }
    return menu;
}

QList<CameraCaptureDevice> QZRecordCameraManager::avalibleCameraDevices()
{
    return QZAVRecorderKit::usableCameraDevices();
}

std::optional<CameraCaptureDevice> QZRecordCameraManager::defaultCameraDevice()
{
    const QList<CameraCaptureDevice> devices = avalibleCameraDevices();
    if (devices.isEmpty())
        return std::nullopt;
    return devices.first();
}

std::optional<CameraCaptureDevice> QZRecordCameraManager::getTheDeviceWithDeviceId(
    const QString &uniqueID)
{
    // Answers an empty id without listing the cameras.
    if (uniqueID.isEmpty())
        return std::nullopt;
    for (const CameraCaptureDevice &device : avalibleCameraDevices()) {
        // The optional holds a copy, which outlives the temporary list being searched.
        if (device.uniqueID == uniqueID)
            return device;
    }
    return std::nullopt;
}

QString QZRecordCameraManager::getTheDeviceNameWithCameraId(const QString &uniqueID)
{
    const auto device = getTheDeviceWithDeviceId(uniqueID);
    return device ? device->localizedName : QStringLiteral("None");
}
