/*
 * Serves a recording run with click rings, stills and a drawing board over the recorded area. A
 * watched click leads to addMouseHotSpot after a short delay. A still goes from
 * actionForScreenshot through a queued takeScreenshot to screenshotCompleted_toOutputFilePath,
 * which saves the file and adds it to the stored list. actionForOpenOrCloseDrawBoard toggles the
 * board, puts its drawing view into the frame window and starts catching input where no compositor
 * runs; closeDrawboard takes this back. The shared instance keeps the manager, the watcher and the
 * catcher between these calls.
 */
#include "recording/RecordScreenshot.h"

#include "QZToolsKit/Tools/ToolScreen.h"
#include "QZToolsKit/Tools/ToolString.h"
#include "foundation/AppSettings.h"
#include "foundation/RecordRegionInfo.h"
#include "foundation/WindowLevels.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "libs/QZFileManager/QZImageFileEntity.h"
#include "libs/QZScreenshotService/QZScreenCoordinates.h"
#include "platform/NotificationCenter.h"
#include "platform/X11InputCatcher.h"
#include "platform/X11MouseWatcher.h"
#include "platform/X11WindowStack.h"
#include "platform/X11RegionGrabber.h"
#include "recording/MouseAnimation.h"
#include "recording/QZFullScreenWindow.h"
#include "recording/RecordManager.h"
#include "recording/RecordPresset.h"
#include "recording/RecordRegionGeometry.h"
#include "recording/RecordRegionWindow.h"
#include "recording/RecordSession.h"
#include "recording/RecordSessionControl.h"
#include "recording/RecordWindowsInterface.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <QWindow>

namespace {

const QString kScreenshotWillStart = QStringLiteral("notification.action.screenshotWillStart");
const QString kScreenshotDidEnd = QStringLiteral("notification.action.screenshotDidEnd");

// The click is shown where the pointer is a moment later, as the user sees it land.
constexpr int kClickRingDelayMs = 100;
// The drawing surface sits inside the frame's border, exactly over the area.
constexpr int kDrawViewInset = 5;

// Every still request ends with this notice, also one that took nothing: a main window that
// hid itself for the still comes back.
void announceScreenshotEnd()
{
    // Queued, so the notice goes out from the application's event loop once the caller has
    // returned, never in the middle of the still's own work.
    QMetaObject::invokeMethod(qApp, [] {
        NotificationCenter::defaultCenter().post(kScreenshotDidEnd);
    }, Qt::QueuedConnection);
}

bool sessionRecords(RecordManager &manager)
{
    const auto session = manager.currentSession();
    return session && session->isRecording();
}

qint64 regionTypeOf(const std::shared_ptr<RecordPresset> &presset)
{
    const auto region = presset ? presset->regionInfo() : nullptr;
    // A missing preset or region gives 0, which matches neither type 1, handled with the
    // full-screen frame, nor type 2, handled with the region frame.
    return region ? region->regionType() : 0;
}

RecordRegionWindow *regionWindowOf(RecordManager &manager)
{
    // The result is null when the manager has no region window or holds another implementation of
    // the control, so callers test it.
    return dynamic_cast<RecordRegionWindow *>(manager.regionWindow());
}

QZFullScreenWindow *fullScreenWindowOf(RecordManager &manager)
{
    return dynamic_cast<QZFullScreenWindow *>(manager.fullScreenWindow());
}

} // namespace

RecordScreenshot &RecordScreenshot::shared()
{
    static RecordScreenshot instance;
    return instance;
}

// --- clicks

void RecordScreenshot::startMonitorMouseClick(RecordManager &manager)
{
    // A watcher from an earlier start is deleted first; otherwise it would stay connected and each
    // click would show two rings.
    stopMonitorMouseClick(manager);
    m_manager = &manager;
    m_mouseWatcher = new X11MouseWatcher(QString(), this);
    if (!m_mouseWatcher->start()) {
        CommLog::E(QStringLiteral("[RecordScreenshot::startMonitorMouseClick] %1")
                       .arg(m_mouseWatcher->errorText()));
        return;
    }
    connect(m_mouseWatcher, &X11MouseWatcher::buttonPressed, this, [this](int button) {
        // the left button only, as the monitors of a run watch
        if (button != 1)
            return;
        QTimer::singleShot(kClickRingDelayMs, this, [this] {
            if (m_manager)
                addMouseHotSpot(*m_manager, 1);
        });
    });
}

void RecordScreenshot::stopMonitorMouseClick(RecordManager &)
{
    // Deleting the watcher also drops its connection. A null watcher is fine here, so stopping
    // without a start only ends the rings.
    delete m_mouseWatcher;
    m_mouseWatcher = nullptr;
    MouseAnimationManager::endShowMouseHotSpot();
}

bool RecordScreenshot::isMonitoringMouseClick() const
{
    // A watcher whose start failed stays allocated until the next stop, so its existence alone
    // does not mean that clicks are watched.
    return m_mouseWatcher && m_mouseWatcher->isWatching();
}

void RecordScreenshot::addMouseHotSpot(RecordManager &manager, quint64 eventType)
{
    if (!AppSettings::MouseRecordEnable() || !AppSettings::ShowMouseClickAnimationEnable())
        return;
    if (eventType != 1 && eventType != 3)
        return;
    const ScreenPoint point = QZScreenCoordinates::fromWidget(QPointF(QCursor::pos()));
    const auto presset = manager.recordingPresset();
    const auto region = presset ? presset->regionInfo() : nullptr;
    ScreenRect area;
    if (region && region->recordScreen()) {
        // The region is stored relative to its screen. On a screen whose origin is (1920, 0), a
        // region at (100, 50) becomes (2020, 50), which can be compared with the pointer's global
        // position.
        const ScreenPoint origin = region->recordScreen()->frame.origin;
        area = region->recordRegion().offsetBy(origin.x, origin.y);
    }
    if (!area.contains(point))
        return;
    ScreenRect host;
    // The ring is placed relative to the frame window of the run's type: the full-screen frame for
    // type 1, the region frame otherwise.
    if (region->regionType() == 1) {
        if (auto *window = manager.fullScreenWindow())
            host = window->frame();
    } else if (auto *window = manager.regionWindow()) {
        host = window->frame();
    }
    // Without a usable frame window the recorded area itself serves as the origin.
    if (host.isEmpty())
        host = area;
    auto animation = std::make_shared<MouseAnimation>();
    animation->eventType = eventType;
    // Global to host coordinates: a click at (2120, 150) with the host's corner at (2015, 45)
    // lands at (105, 105).
    animation->location = { point.x - host.minX(), point.y - host.minY() };
    MouseAnimationManager::updateWindowFrame(host);
    MouseAnimationManager::addMouseAnimation_OnParentView(animation, nullptr);
}

// --- stills

QString RecordScreenshot::screenshotPathForNow()
{
    const QString name = ToolString::stringFromDate_formatterString(
        QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd_HHmmss"));
    const QString path = QDir(AppSettings::FileSaveFolderPath()).filePath(name + QStringLiteral(".png"));
    // a second still within the same second gets a numbered name, never the first one's file
    return ToolString::renameFromFilePath_renameCount(path, 0);
}

void RecordScreenshot::actionForScreenshot(RecordManager &manager)
{
    // Posted at once, even if nothing will be taken; the branch below then queues the matching end
    // notice.
    NotificationCenter::defaultCenter().post(kScreenshotWillStart);
    if (!sessionRecords(manager)) {
        announceScreenshotEnd();
        return;
    }
    QPointer<RecordManager> weak(&manager);
    // The grab waits for the event loop, so this method returns first, with the flash already
    // started. The weak pointer covers a manager that is destroyed in between.
    QMetaObject::invokeMethod(this, [this, weak] {
        if (weak)
            takeScreenshot(*weak);
    }, Qt::QueuedConnection);
    const auto presset = manager.recordingPresset();
    const qint64 type = regionTypeOf(presset);
    if (type == 2) {
        if (auto *window = regionWindowOf(manager))
            window->startScreenshotAnimation();
    } else if (type == 1) {
        if (auto *window = fullScreenWindowOf(manager))
            window->startScreenshotAnimation();
    } else if (presset && !presset->isRecordScreen() && presset->isRecordCamera()) {
        // a still of the camera alone: its panel flashes
        if (RecordCameraPanelControl *panel = manager.cameraPanel())
            panel->startScreenshotAnimation();
    }
}

void RecordScreenshot::takeScreenshot(RecordManager &manager)
{
    const auto presset = manager.recordingPresset();
    if (!presset) {
        announceScreenshotEnd();
        return;
    }
    // The name is fixed before the image exists, so a camera still that arrives later carries the
    // time of the request.
    const QString path = screenshotPathForNow();
    // Kept for the completion, which is given only an image and a path and for a camera still runs
    // after this method has returned.
    m_stillManager = &manager;
    if (presset->isRecordScreen()) {
        const auto region = presset->regionInfo();
        const X11ScreenPtr screen = region ? region->recordScreen() : nullptr;
        const X11ScreenPtr main = ToolScreen::mainScreen();
        // Stays null if the region or a screen is missing or the grab fails. The completion is
        // called all the same, so the end notice goes out in these cases too.
        QImage image;
        if (region && screen && main) {
            const QRect pixels = RecordRegionGeometry::stillRectInPixels(region->regionType(),
                region->recordRegion(), screen->frame, main->pixels, main->scaleFactor);
            X11RegionGrabber grabber;
            if (!pixels.isEmpty() && grabber.open(pixels) && grabber.grab(false)) {
                const X11GrabView view = grabber.lastGrab();
                // A QImage built over an outside buffer does not own its pixels. copy() gives the
                // image its own before the grabber goes out of scope.
                image = QImage(view.data, view.width, view.height, view.stride,
                    QImage::Format_RGB32)
                            .copy();
            } else {
                CommLog::E(QStringLiteral("[RecordScreenshot::takeScreenshot] %1")
                               .arg(grabber.errorText()));
            }
        }
        screenshotCompleted_toOutputFilePath(image, path);
        return;
    }
    if (presset->isRecordCamera()) {
        // A session of another type, or none, falls through to the end notice below, so the
        // request is still concluded.
        if (auto session = std::dynamic_pointer_cast<RecordSession>(manager.currentSession())) {
            // The camera's image may come after this object is gone; the pointer is tested on the
            // main thread, just before use.
            QPointer<RecordScreenshot> self(this);
            session->cameraScreenshotBlock([self, path](const QImage &image) {
                // saved and listed on the main thread, like every other list update
                QMetaObject::invokeMethod(qApp, [self, image, path] {
                    if (self)
                        self->screenshotCompleted_toOutputFilePath(image, path);
                }, Qt::QueuedConnection);
            });
            return;
        }
    }
    // a sound-only run has nothing to take
    announceScreenshotEnd();
}

void RecordScreenshot::screenshotCompleted_toOutputFilePath(const QImage &image, const QString &path)
{
    // Queued ahead of the checks below, so a null image or a failed save cannot suppress the
    // notice.
    announceScreenshotEnd();
    // after the end's post: the mini panel shows whole again where stills hide the main panel
    QMetaObject::invokeMethod(
        qApp,
        [manager = m_stillManager] {
            if (!manager || !AppSettings::GetHiddenMainPanelWhenScreenshotsEnable())
                return;
            if (RecordingMiniPanelControl *panel = manager->recordingMiniPanel();
                panel && panel->isVisible())
                panel->setAlphaValue(1);
        },
        Qt::QueuedConnection);
    if (image.isNull()) {
        CommLog::E(QStringLiteral("截图失败"));
        return;
    }
    // The list is extended only after the file is in place, so a failed save leaves no entry
    // behind.
    if (!saveImageToFileWithPath_withImage(path, image))
        return;
    // The stored list is replaced as a whole: read, extended by one, written back. Two overlapping
    // updates would lose an entry.
    auto list = AppSettings::GetScreenshotFileArray();
    list.append(QZImageFileEntity::initWithImageFilePath(path));
    AppSettings::SetScreenshotFileArray(list);
}

bool RecordScreenshot::saveImageToFileWithPath_withImage(const QString &path, const QImage &image)
{
    if (image.isNull())
        return false;
    // The save folder may not exist yet. The result is not tested here, because opening the file
    // fails if the folder could not be made.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and puts it at the path only in commit(). A return
    // before that leaves no half-written image there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!image.save(&file, "PNG"))
        return false;
    return file.commit();
}

// --- the drawing board

void RecordScreenshot::actionForOpenOrCloseDrawBoard(RecordManager &manager, QWidget *sender)
{
    if (!manager.isRecording())
        return;
    QZDrawBoard *current = QZDrawManager::defaultManager().drawBoard();
    // A visible board makes this call a close. The mini panel is hidden along with it if the
    // settings keep it hidden during recording.
    if (current && current->isVisible()) {
        RecordingMiniPanelControl *panel = manager.recordingMiniPanel();
        if (panel && panel->isVisible() && AppSettings::GetFloatingWindowHiddenWhenRecordingEnable())
            manager.actionForShowRecordMinPanel(false);
        closeDrawboard(manager);
        return;
    }
    m_manager = &manager;
    // The board has to be fetched before the two frame updates below, since they read it back from
    // the draw manager and do nothing without one.
    QZDrawBoard *board = QZDrawManager::defaultManager().GetDrawBoardWithServiceId(kScreenshotServiceID);
    board->setDrawDelegate(this);
    updateDrawBoardFrameWithSender(manager, sender);
    updateDrawViewFrame(manager);
    QZDrawView *view = board->drawView();
    view->setDrawId(kDefineDrawerSquareName);
    view->setDrawSize(6.0f);
    view->setDrawColor(Qt::red);
    board->orderFront();
    if (regionTypeOf(manager.recordingPresset()) == 1) {
        if (auto *window = fullScreenWindowOf(manager)) {
            window->setIgnoresMouseEvents(false);
            if (!window->isVisible())
                window->orderFront();
        }
    } else if (auto *window = regionWindowOf(manager)) {
        // a frame hidden for the run would hide the strokes, from the user and the recording
        m_frameShownForDrawing = !window->isVisible();
        // The flag is read again in closeDrawboard, which hides the region frame only if it was
        // hidden before drawing began.
        if (m_frameShownForDrawing)
            window->orderFront();
        window->setIgnoresMouseEvents(false);
        window->setIsDrawMode(true);
    }
    // Comes last because the catcher needs the view's final window and global position, which
    // updateDrawViewFrame and the showing of the frame have settled by now.
    startCatchingInput(view->window(), view);
}

void RecordScreenshot::startCatchingInput(QWidget *host, QZDrawView *view)
{
    stopCatchingInput();
    // The catcher is used only on X11 without a compositor. In other cases the method ends here,
    // with an earlier catcher already removed.
    if (!host || !view || !X11WindowStack::available() || X11WindowStack::compositorRunning())
        return;
    const X11ScreenPtr main = QZScreenCoordinates::mainScreen();
    if (!main)
        return;
    const qreal ratio = host->devicePixelRatioF();
    // The catcher works in pixels, Qt in points: at a ratio of 2, a view at (100, 50) of 640 x 360
    // gives an area at (200, 100) of 1280 x 720.
    const QRect area(view->mapToGlobal(QPoint(0, 0)) * ratio, view->size() * ratio);
    m_inputCatcher = new X11InputCatcher(QString(), this);
    // the native window the host has now: its own winId() may name one Qt has since replaced
    const quintptr hostWindow
        = host->windowHandle() ? host->windowHandle()->winId() : host->winId();
    if (!m_inputCatcher->start(area, hostWindow, ScreenGeometry(main->pixels, main->scaleFactor))) {
        CommLog::E(QStringLiteral("[RecordScreenshot::startCatchingInput] %1")
                       .arg(m_inputCatcher->errorText()));
        // A catcher that did not start is removed again; the board itself stays open.
        stopCatchingInput();
        return;
    }
    QPointer<QZDrawView> surface(view);
    // Turns a global screen point into the view's own coordinates. It uses the view unchecked, so
    // each handler below tests the pointer before calling it.
    auto local = [surface](const ScreenPoint &point) {
        return surface->mapFromGlobal(QZScreenCoordinates::toWidget(point));
    };
    connect(m_inputCatcher, &X11InputCatcher::pressed, this, [surface, local](const ScreenPoint &p) {
        if (surface)
            surface->beginStrokeAt(local(p));
    });
    connect(m_inputCatcher, &X11InputCatcher::moved, this, [surface, local](const ScreenPoint &p) {
        if (surface)
            surface->extendStrokeTo(local(p));
    });
    connect(m_inputCatcher, &X11InputCatcher::released, this, [surface, local](const ScreenPoint &p) {
        if (surface)
            surface->endStrokeAt(local(p));
    });
}

void RecordScreenshot::stopCatchingInput()
{
    delete m_inputCatcher;
    m_inputCatcher = nullptr;
}

void RecordScreenshot::updateDrawBoardFrameWithSender(RecordManager &manager, QWidget *sender)
{
    QZDrawBoard *board = QZDrawManager::defaultManager().drawBoard();
    if (!board)
        return;
    auto &registry = QZWindowLevelRegistry::shared();
    const ScreenSize size = board->frame().size;
    RecordingMiniPanelControl *panel = manager.recordingMiniPanel();
    // A visible mini panel takes precedence over the sender: the board goes beside the panel, and
    // the method returns before looking at the sender's window.
    if (panel && panel->isVisible()) {
        const ScreenRect m = panel->frame();
        const X11ScreenPtr screen = QZScreenCoordinates::screenForRect(m);
        board->setFrame_display(RecordRegionGeometry::drawBoardFrameBesidePanel(
                                    size, m, screen ? screen->frame.minY() : 0),
            true);
        if (auto *panelWindow = dynamic_cast<QWidget *>(panel)) {
            board->setLevel(registry.level(panelWindow));
            registry.addChildWindow(panelWindow, board);
        }
        panel->setLevel(kDialogWindowLevel + 1);
        return;
    }
    // With neither a visible panel nor a sender the board stays where it is.
    if (sender && sender->window()) {
        QWidget *window = sender->window();
        const ScreenRect w = QZScreenCoordinates::fromWidget(window->frameGeometry());
        const X11ScreenPtr screen = QZScreenCoordinates::screenForRect(w);
        board->setFrame_display(RecordRegionGeometry::drawBoardFrameBesideWindow(
                                    size, w, screen ? screen->frame.minY() : 0),
            true);
        registry.addChildWindow(window, board);
    }
}

void RecordScreenshot::updateDrawViewFrame(RecordManager &manager)
{
    QZDrawBoard *board = QZDrawManager::defaultManager().drawBoard();
    if (!board || !board->drawView())
        return;
    QZDrawView *view = board->drawView();
    QWidget *host = nullptr;
    QRect frame;
    if (regionTypeOf(manager.recordingPresset()) == 2) {
        auto *window = regionWindowOf(manager);
        host = window;
        if (window) {
            const ScreenRect r = window->recordRegion();
            // Only the area's size is used, as the view is placed within the frame window: a 640 x
            // 360 area gives a view at (5, 5) of 640 x 360. Fractions are cut off, so 640.5
            // becomes 640.
            frame = QRect(kDrawViewInset, kDrawViewInset, int(r.width()), int(r.height()));
        }
    } else {
        auto *window = fullScreenWindowOf(manager);
        host = window;
        if (window)
            frame = window->rect();
    }
    if (!host)
        return;
    // Changing the parent hides a widget in Qt, so show() has to follow; raise() then puts the
    // view above the host's other children.
    view->setParent(host);
    view->setFrame(frame);
    view->show();
    view->raise();
    // where nothing blends, the host shows the strokes by its shape
    disconnect(view, &QZDrawView::strokesChanged, nullptr, nullptr);
    // The disconnect above removes the link made at an earlier opening. Without it a reused view
    // would update the shapes once more per stroke for each time the board was opened.
    if (auto *region = qobject_cast<RecordRegionWindow *>(host))
        connect(view, &QZDrawView::strokesChanged, region, &RecordRegionWindow::updateShapes);
    else if (auto *full = qobject_cast<QZFullScreenWindow *>(host))
        connect(view, &QZDrawView::strokesChanged, full, &QZFullScreenWindow::updateShapes);
}

void RecordScreenshot::closeDrawboard(RecordManager &manager)
{
    QZDrawBoard *board = QZDrawManager::defaultManager().drawBoard();
    // The board and region frame are reset only while the board is visible, so a second close does
    // not hide the region frame again.
    if (board && board->isVisible()) {
        board->clear();
        board->setDelegate(nullptr);
        board->close();
        QZDrawManager::defaultManager().setDrawBoard(nullptr);
        if (auto *window = regionWindowOf(manager)) {
            window->setIsDrawMode(false);
            window->setIgnoresMouseEvents(true);
            if (m_frameShownForDrawing)
                window->orderOut();
        }
        // Reset even if the region window is gone, so that the next close does not act on an old
        // value.
        m_frameShownForDrawing = false;
    }
    // Outside the check above, so the catcher goes away even if the board was closed by other
    // means.
    stopCatchingInput();
    if (auto *window = fullScreenWindowOf(manager)) {
        window->setIgnoresMouseEvents(true);
        // Unlike the region frame, the full-screen frame is hidden whenever it is visible, whether
        // or not drawing had shown it.
        if (window->isVisible())
            window->orderOut();
    }
}

void RecordScreenshot::DrawBoard_drawToolDidChange(QZDrawBoard *board, QZDrawToolItem *item)
{
    // The tool item's id doubles as the id of the drawer the view uses for the next strokes.
    if (board && board->drawView() && item)
        board->drawView()->setDrawId(item->itemId());
}

void RecordScreenshot::DrawBoard_drawOperationDidChange(QZDrawBoard *board, QZDrawToolItem *item)
{
    if (!board || !item || !board->drawView())
        return;
    // Eraser clears the whole drawing, undo is left to the view, and close takes the same path as
    // the toggle. Other ids have no effect.
    const QString id = item->itemId();
    if (id == kDefineDrawOperationEraserName)
        board->drawView()->clear();
    else if (id == kDefineDrawOperationUndoName)
        board->drawView()->undo();
    else if (id == kDefineDrawOperationCloseName && m_manager)
        closeDrawboard(*m_manager);
}
