/*
 * Shows a sub-window modally, with or without a parent, through one shared routine that the three
 * public runs call with their variant. The routine centres the window, lays the mask, shows the
 * window, schedules any level change, blocks in the modal session and then takes the mask down.
 * Since the event loop turns during that block, whatever is touched afterwards has to be still
 * alive.
 */
#include "foundation/QZDialogPresenter.h"

#include "foundation/QZSubWindow.h"
#include "foundation/WindowLevels.h"
#include "libs/QZCustomUI/QZMaskWindow.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace {

// A newly shown window is first stacked as its parent's child; the level comes once the window
// manager has taken it, as the system's dialogs do.
constexpr int kDialogRaiseDelayMs = 100;
constexpr int kAlertRaiseDelayMs = 10;
constexpr qreal kMaskCornerRadius = 12;

enum class Variant { Dialog, Alert, Completion };

// The caller owns the mask; null means none was laid, and run() then skips the teardown.
std::unique_ptr<QZMaskWindow> layMask(QWidget *parent)
{
    if (!parent)
        return nullptr;
    auto mask = QZMaskWindow::LoadFromNib();
    if (!mask)
        return nullptr;
    mask->setRadius(kMaskCornerRadius);
    mask->setMaskColor(QColor(0, 0, 0, qRound(0.7 * 255)));
    mask->setFrame(parent->geometry());
    mask->setCoveredWindow(parent);
    mask->orderFront();
    QZWindowLevelRegistry::shared().addChildWindow(parent, mask.get());
    return mask;
}

int run(QZSubWindow *window, QWidget *parent, Variant variant)
{
    if (!window)
        return QZModalSession::kModalResponseAbort;
    QZDialogPresenter::centreOverParent(window, parent);
    // Laid before the window is ordered to the front, so that the window comes up above the mask
    // and not under it.
    std::unique_ptr<QZMaskWindow> mask = layMask(parent);
    auto &registry = QZWindowLevelRegistry::shared();

    window->makeKeyAndOrderFront();
    if (parent)
        registry.addChildWindow(parent, window);
    // The window can be deleted before a timer fires or the run ends; this guard then reads null.
    // The parent is held as a plain pointer and must outlive the run.
    QPointer<QZSubWindow> raised(window);
    if (variant == Variant::Dialog) {
        QTimer::singleShot(kDialogRaiseDelayMs, window, [raised] {
            if (raised)
                raised->setLevel(kDialogWindowLevel);
        });
    } else if (variant == Variant::Alert) {
        // The parent's level is read when the timer fires, so a change made in the meantime
        // counts; with the parent gone or absent the normal level applies.
        QPointer<QWidget> levelOf(parent);
        QTimer::singleShot(kAlertRaiseDelayMs, window, [raised, levelOf] {
            if (raised)
                raised->setLevel(levelOf ? QZWindowLevelRegistry::shared().level(levelOf.data())
                                         : QZWindowLevelRegistry::kNormalWindowLevel);
        });
    }

    const int code = QZModalSession::runModalForWindow(window);

    if (mask) {
        if (variant != Variant::Dialog)
            mask->orderOut();
        registry.removeChildWindow(parent, mask.get());
        mask->close();
    }
    if (variant != Variant::Dialog && raised && parent)
        registry.removeChildWindow(parent, raised.data());
    if (variant == Variant::Completion && parent)
        parent->activateWindow();
    return code;
}

} // namespace

void QZDialogPresenter::centreOverParent(QWidget *window, QWidget *parent)
{
    if (!window)
        return;
    QRect area;
    if (parent) {
        area = parent->geometry();
    } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    if (area.isNull())
        return;
    // A 470 x 150 window over an 800 x 600 parent at (100, 100) goes to x 100 + 330 / 2 = 265 and
    // y 100 + 450 / 2 = 325. A window larger than the area gets a negative offset and overhangs it
    // on both sides.
    const QSize size = window->size();
    window->move(area.x() + (area.width() - size.width()) / 2,
        area.y() + (area.height() - size.height()) / 2);
}

int QZDialogPresenter::runModalDialog(QZSubWindow *dialog, QWidget *parent)
{
    return run(dialog, parent, Variant::Dialog);
}

int QZDialogPresenter::runModalAlert(QZSubWindow *alert, QWidget *parent)
{
    return run(alert, parent, Variant::Alert);
}

int QZDialogPresenter::runCompletionAlert(QZSubWindow *alert, QWidget *parent)
{
    return run(alert, parent, Variant::Completion);
}
