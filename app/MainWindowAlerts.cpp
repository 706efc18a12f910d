// The main window's alerts, dialogs, help targets, first-use guides and window-button hover.
#include "app/MainWindow.h"

#include "app/AppGuideSettings.h"
#include "app/MainRecordConfigView.h"
#include "app/MainWindowContent.h"
#include "app/MainWindowTitleBar.h"
#include "app/QZAboutWindow.h"
#include "files/MainFileManagerView.h"
#include "foundation/AppSettings.h"
#include "foundation/QZAlertManager.h"
#include "foundation/QZAlertView.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZSubWindow.h"
#include "foundation/WindowLevels.h"
#include "libs/QZCommonUtils/CommFeedback.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommUpdate.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "platform/DispatchQueue.h"
#include "platform/SystemLog.h"
#include "recording/CompletionAlertPresenter.h"
#include "recording/QZRecordCameraManager.h"
#include "recording/RecordManager.h"
#include "recording/RecordWindowsInterface.h"

#include <QScreen>
#include <QDir>

#include <algorithm>
#include <memory>

namespace {

// The failure alert's text: what happened, and where what plays is kept or that nothing is.
QString recordFailureText(const RecordFailureReport &report)
{
    using Cause = RecordFailureReport::Cause;
    // An empty kept path is the only sign that nothing playable was saved. It picks between the
    // two wordings for a full disk and for a general failure, and decides whether an unwritable
    // folder gets its own text.
    const bool kept = !report.keptFilePath.isEmpty();
    QString id;
    switch (report.cause) {
    case Cause::DiskFull:
        id = kept ? QStringLiteral("RecordingDiskFullAlert")
                  : QStringLiteral("RecordingDiskFullNothingKeptAlert");
        break;
    // This cause has a single text, whether or not something was kept.
    case Cause::FolderRemoved:
        id = QStringLiteral("RecordingFolderRemovedAlert");
        break;
    case Cause::FolderNotWritable:
        // With a file kept, this case drops into the next one, where kept is still true, so the
        // user gets RecordingFailedAlert with the path. The folder text is used only when nothing
        // was kept.
        if (!kept) {
            id = QStringLiteral("RecordingFolderNotWritableAlert");
            break;
        }
        [[fallthrough]];
    case Cause::Failed:
        id = kept ? QStringLiteral("RecordingFailedAlert")
                  : QStringLiteral("RecordingFailedNothingKeptAlert");
        break;
    }
    QString text = CommLang::GetAppLang(id);
    // Both markers are replaced whatever the chosen text is; a text without a marker passes
    // through unchanged, so the cases above needn't say which paths they use.
    text.replace(QStringLiteral("[#FilePath#]"), QDir::toNativeSeparators(report.keptFilePath));
    text.replace(QStringLiteral("[#FolderPath#]"), QDir::toNativeSeparators(report.folderPath));
    return text;
}

const QString kSoundSourceLostTextId = QStringLiteral("SoundSourceLostAlert");

} // namespace

int MainWindow::actionForShowExitWhenRecordingAlert(QObject *)
{
    // A minimised, fully transparent or hidden window can't serve as the alert's parent. The mini
    // panel is put away first, then the content is brought up to date, and only then is the window
    // shown, without animation because the modal run follows at once.
    if (isMinimized() || m_alpha <= 0 || !isVisible()) {
        if (RecordingMiniPanelControl *miniPanel = mRecordManager->recordingMiniPanel();
            miniPanel && miniPanel->isVisible())
            mRecordManager->actionForShowRecordMinPanel(false);
        updateMainWindowContentState();
        showMainWindowWithAnimation(false);
    }
    std::unique_ptr<QZSubWindow> alert = QZAlertManager::GetExitAppWhenRecordingAlert();
    // Without an alert nobody has confirmed, so the answer is the same as Cancel and the
    // application keeps running.
    if (!alert)
        return 0;
    return QZDialogPresenter::runModalAlert(alert.get(), this) != 0 ? 1 : 0;
}

void MainWindow::actionForShowRecordCompletionAlert()
{
    actionForShowRecordCompletionAlertWithActionType(AppSettings::GetRecordCompletionActionType());
}

void MainWindow::actionForShowRecordCompletionAlertWithActionType(qint64 actionType)
{
    // Action 0 leaves before an alert is built. The stored setting and the scheduled task's action
    // both come through here, so the rule holds for both.
    if (actionType == 0)
        return;
    std::unique_ptr<QZSubWindow> alert
        = QZAlertManager::GetRecordCompletionActionAlertWithActionType(actionType);
    if (!alert)
        return;
    QZDialogPresenter::runCompletionAlert(alert.get(), this);
}

void MainWindow::actionForShowScheduleTaskCompletionAlert(qint64 actionType)
{
    actionForShowRecordCompletionAlertWithActionType(actionType);
}

void MainWindow::actionForShowRecordFailedAlert(const QString &filePath)
{
    // Only the kept path is filled in; cause and folder stay as a default-made report has them. An
    // empty filePath therefore counts as nothing kept.
    RecordFailureReport report;
    report.keptFilePath = filePath;
    actionForShowRecordFailureAlert(report);
}

void MainWindow::actionForShowRecordFailureAlert(const RecordFailureReport &report)
{
    const QString text = recordFailureText(report);
    // Logged before the window is built, so the failure leaves a trace even if the alert can't be
    // loaded.
    CommLog::E(QStringLiteral("[MainWindow::actionForShowRecordFailureAlert] %1").arg(text));
    if (m_alpha <= 0 || !isVisible() || isMinimized())
        showMainWindowWithAnimation(false);
    std::unique_ptr<QZSubWindow> window = QZSubWindow::LoadFromNib();
    QZAlertView *view = QZAlertView::LoadFromNib();
    // Until addDocumentView takes it, the view is a bare pointer and must be deleted by hand on
    // this way out; deleting nullptr does nothing. The window is freed by its unique_ptr.
    if (!window || !view) {
        delete view;
        return;
    }
    window->setTitleValue(QStringLiteral("Stillcast"));
    view->setMessageType(0);
    // a path has no spaces: a zero-width one after each separator lets it break into lines
    QString shown = text;
    // Only the displayed copy gets the break points: "/a/b.mp4" gains two invisible characters.
    // The logged text keeps the plain path, which can still be copied and used.
    shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    view->setNoticeMessage(shown);
    view->setCancelButtonTitle(QString());
    window->addDocumentView(view);
    QZDialogPresenter::runModalAlert(window.get(), this);
}

void MainWindow::actionForShowSoundSourceLostAlert()
{
    // The QPointer clears itself when the alert is destroyed, so a non-null value means one still
    // exists. A further loss then raises that one instead of stacking a second.
    if (m_soundLostAlert) {
        m_soundLostAlert->raise();
        return;
    }
    std::unique_ptr<QZSubWindow> window = QZSubWindow::LoadFromNib();
    QZAlertView *view = QZAlertView::LoadFromNib();
    if (!window || !view) {
        delete view;
        return;
    }
    window->setTitleValue(QStringLiteral("Stillcast"));
    view->setMessageType(0);
    view->setNoticeMessage(CommLang::GetAppLang(kSoundSourceLostTextId));
    view->setCancelButtonTitle(QString());
    window->addDocumentView(view);
    // Not modal: the run goes on under it, and a stop by hot key or the mini panel is not held
    // up by a modal run. OK closes it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Placed without a parent, since the main window may be hidden while a screen is recorded.
    QZDialogPresenter::centreOverParent(window.get(), nullptr);
    window->setLevel(kDialogWindowLevel);
    CommLog::E(QStringLiteral("[MainWindow::actionForShowSoundSourceLostAlert] %1")
                   .arg(view->noticeMessage()));
    m_soundLostAlert = window.get();
    // show() returns at once, so the unique_ptr has to let go here or it would destroy the alert
    // at the end of this function. From now on closing the alert deletes it.
    window.release()->show();
}

void MainWindow::actionForShowCameraSettingsWindow(QObject *)
{
    RecordCameraPanelControl *panel = mRecordManager->cameraPanel();
    // Taken before the dialog opens; it decides which ending onClose runs: the panel shown again,
    // or the camera capture stopped.
    const bool hadPanel = panel != nullptr;
    if (panel && panel->isVisible()) {
        // The panel is known here only by its control interface, so hiding it needs a cast across
        // to the widget behind it.
        if (auto *panelWindow = dynamic_cast<QWidget *>(panel))
            panelWindow->hide();
    }
    QZRecordCameraManager &cameras = QZRecordCameraManager::defaultManager();
    QZSubWindow *dialog = cameras.GetCameraSettingsWindow();
    if (!dialog)
        return;
    // the panel comes back, or the camera stops, however the dialog ends
    auto closed = std::make_shared<bool>(false);
    // The dialog keeps a copy of the callback, which might run after this window is gone; the
    // QPointer is then null and the panel is left alone.
    QPointer<MainWindow> self(this);
    // Two copies of this lambda exist, one in the dialog and one here. They share the flag through
    // the shared_ptr, so whichever runs first does the work and the other returns; a plain
    // captured bool would be separate in each copy.
    auto onClose = [self, hadPanel, closed] {
        if (*closed)
            return;
        *closed = true;
        if (hadPanel && self)
            self->recordManager()->showCameraPanel_withType(true, 1);
        else if (!hadPanel)
            QZRecordCameraManager::defaultManager().stopCameraCapturing();
    };
    dialog->setWindowCloseBlock([onClose](bool, int) { onClose(); });
    // runs inside the modal run, once the dialog is shown
    DispatchQueue::main().async([] { QZRecordCameraManager::defaultManager().initCustom(); });
    QZDialogPresenter::runModalDialog(dialog, this);
    // Covers a modal run that ended without the close block being called; otherwise the flag makes
    // this call do nothing.
    onClose();
}

void MainWindow::actionForShowAboutWindow(QObject *)
{
    if (QZAboutWindow *about = QZAboutWindow::loadForNib()) {
        // over the main window's middle, kept on the screen the main window is on
        QRect frame(QPoint(), about->size());
        frame.moveCenter(geometry().center());
        if (const QScreen *screen = this->screen()) {
            const QRect room = screen->availableGeometry();
            // QRect::right() is the last pixel inside, hence the + 1: in a room from 0 to 1919, a
            // 400 wide window may start at 1520 at most and then ends on 1919. If the window is
            // wider than the room, std::max raises the upper bound to room.left(), because
            // std::clamp needs low <= high, and the window sits at the left edge.
            frame.moveLeft(std::clamp(frame.left(), room.left(),
                std::max(room.left(), room.right() - frame.width() + 1)));
            // The same for the height: a window too tall for the screen keeps its top edge in
            // view.
            frame.moveTop(std::clamp(
                frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height() + 1)));
        }
        about->move(frame.topLeft());
        // One above the main window's current level, which is raised during a run, so the window
        // doesn't open underneath it.
        about->setLevel(level() + 1);
        about->makeKeyAndOrderFront();
    }
}

void MainWindow::actionForCheckUpdate(QObject *)
{
    CommUpdate::check();
}

void MainWindow::actionForFeedback(QObject *)
{
    CommFeedback::submit();
}

void MainWindow::actionForShowSupport(QObject *)
{
    CommUtils::OpenURL(QZCommonUtils::appInfo()->urlSupport());
}

void MainWindow::actionForShowTutorial(QObject *)
{
    CommUtils::OpenURL(QZCommonUtils::appInfo()->urlFAQ());
}

void MainWindow::actionForShowForum(QObject *)
{
    const QString forum = QZCommonUtils::appInfo()->urlForum();
    // An empty forum address makes the menu action do nothing.
    if (!forum.isEmpty())
        CommUtils::OpenURL(forum);
}

void MainWindow::firstUseRegionFullScreenGuideAnimation()
{
    // The two guides are decided separately, so one call can start both, one or neither.
    if (AppSettings::isFirstLaunch() && mCustomContent)
        mCustomContent->firstUseRegionFullScreenGuideAnimation();
    SystemLog::write(QStringLiteral("准备进入引导界面"));
    if (AppGuideSettings::guideVersion1_3_4()) {
        SystemLog::write(QStringLiteral("开启引导界面"));
        if (mCustomContent && mCustomContent->configView())
            mCustomContent->configView()->showRecordModelListGuideView();
    }
}

QRect MainWindow::window_willPositionSheet_usingRect(QWidget *, QWidget *, const QRect &rect)
{
    const int barHeight = mCustomTitleBar ? mCustomTitleBar->height() : 0;
    // Only the position moves, the size stays: with a bar 40 high, a rectangle at y 0 goes to y
    // 40. Without a title bar it comes back unchanged.
    return rect.translated(0, barHeight);
}

void MainWindow::mouseEntered(const QPoint &locationInWindow)
{
    const QRect close = getViewLocationInWindow(closeButton());
    const QRect minimise = getViewLocationInWindow(minButton());
    // Entering only switches the hover state on and mouseExited only switches it off. Both buttons
    // share it, so going from one straight to the other keeps it on. A missing button gives an
    // empty rectangle, which contains no point.
    if (close.contains(locationInWindow) || minimise.contains(locationInWindow))
        setIsWinBtnHover(true);
}

void MainWindow::mouseExited(const QPoint &locationInWindow)
{
    const QRect close = getViewLocationInWindow(closeButton());
    const QRect minimise = getViewLocationInWindow(minButton());
    // The state is dropped only when the pointer is outside both buttons.
    if (!close.contains(locationInWindow) && !minimise.contains(locationInWindow))
        setIsWinBtnHover(false);
}

QRect MainWindow::getViewLocationInWindow(QWidget *view) const
{
    if (!view)
        return {};
    QRect frame = view->geometry();
    // geometry() is relative to the direct parent, so each ancestor's offset is added: a button at
    // (10, 8) in a holder at (20, 4) ends at (30, 12). The walk stops before this window, whose
    // own pos() is a screen position and would spoil the result.
    for (QWidget *parent = view->parentWidget(); parent && parent != this;
         parent = parent->parentWidget())
        frame.translate(parent->pos());
    return frame;
}
