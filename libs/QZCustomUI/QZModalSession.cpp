#include "libs/QZCustomUI/QZModalSession.h"

#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCustomUI/QZInputBlocker.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Run
{
    QPointer<QWidget> window;
    int code = QZModalSession::kModalResponseAbort;
    bool started = false;
    bool stopped = false;
    bool hiddenWhileWaiting = false;
};

// Ends a run when its window goes away without a stop.
class RunWatcher : public QObject
{
public:
    explicit RunWatcher(std::shared_ptr<Run> run)
        : m_run(std::move(run))
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::shared_ptr<Run> m_run;
};

struct State
{
    std::vector<std::shared_ptr<Run>> runs; // in the order they were asked for
    std::vector<QEventLoop *> loops; // one per nested call, innermost last
    std::unique_ptr<QZInputBlocker> blocker;
    bool advanceQueued = false;
};

State &state()
{
    static State s;
    return s;
}

std::shared_ptr<Run> activeRun()
{
    for (const auto &run : state().runs) {
        if (run->started && !run->stopped)
            return run;
    }
    return nullptr;
}

bool allowedDuringRun(const QWidget *window, const QWidget *modal)
{
    // the modal window and the child windows attached to it (a menu's window, a popover)
    for (const QWidget *w = window; w; w = QZWindowLevelRegistry::shared().parentWindow(w)) {
        if (w == modal)
            return true;
    }
    return false;
}

void updateBlocker()
{
    State &s = state();
    if (s.runs.empty()) {
        s.blocker.reset();
        return;
    }
    if (!s.blocker) {
        s.blocker = std::make_unique<QZInputBlocker>([](const QWidget *window) {
            const auto run = activeRun();
            return !run || !allowedDuringRun(window, run->window.data());
        });
    }
}

void wakeAll()
{
    // every nested call checks whether its own run is over; an outer loop told to exit returns
    // once the inner ones have
    for (QEventLoop *loop : state().loops)
        loop->exit();
}

void start(const std::shared_ptr<Run> &run)
{
    run->started = true;
    QWidget *window = run->window.data();
    if (!window) {
        run->stopped = true;
        return;
    }
    window->show();
    window->activateWindow();
    QZWindowLevelRegistry::shared().orderFront(window);
}

// Brings up the first waiting run when none is up.
void advance()
{
    State &s = state();
    s.advanceQueued = false;
    if (activeRun())
        return;
    for (const auto &run : s.runs) {
        if (!run->started && !run->stopped) {
            start(run);
            break;
        }
    }
    updateBlocker();
}

void queueAdvance()
{
    State &s = state();
    if (s.advanceQueued)
        return;
    s.advanceQueued = true;
    // after the stopping handler has finished (it usually closes its window next)
    QTimer::singleShot(0, [] { advance(); });
}

void finish(const std::shared_ptr<Run> &run, int code)
{
    if (run->stopped)
        return;
    run->stopped = true;
    run->code = code;
    wakeAll();
    queueAdvance();
}

bool RunWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && m_run->started && !m_run->stopped
        && watched == m_run->window.data() && !static_cast<QWidget *>(watched)->isVisible()) {
        // closed without a stop: the run ends like a close button's
        finish(m_run, 0);
    }
    return false;
}

} // namespace

int QZModalSession::runModalForWindow(QWidget *window)
{
    State &s = state();
    if (!window) {
        CommLog::E(QStringLiteral("[QZModalSession::runModalForWindow] no window"));
        return kModalResponseAbort;
    }
    window = window->window();
    const bool alreadyRunning = std::any_of(s.runs.begin(), s.runs.end(),
        [&](const auto &run) { return run->window == window && !run->stopped; });
    if (alreadyRunning) {
        CommLog::E(QStringLiteral("[QZModalSession::runModalForWindow] the window already has "
                                  "a modal run"));
        return kModalResponseAbort;
    }

    auto run = std::make_shared<Run>();
    run->window = window;
    s.runs.push_back(run);
    if (activeRun() && window->isVisible()) {
        // waits behind the run that is up, out of sight until its turn
        run->hiddenWhileWaiting = true;
        window->hide();
    }
    RunWatcher watcher(run);
    window->installEventFilter(&watcher);
    const auto destroyed = QObject::connect(
        window, &QObject::destroyed, [run] { finish(run, kModalResponseAbort); });

    advance();
    QEventLoop loop;
    s.loops.push_back(&loop);
    while (!run->stopped)
        loop.exec(QEventLoop::DialogExec);
    s.loops.erase(std::find(s.loops.begin(), s.loops.end(), &loop));

    QObject::disconnect(destroyed);
    if (run->window)
        run->window->removeEventFilter(&watcher);
    s.runs.erase(std::find(s.runs.begin(), s.runs.end(), run));
    if (!activeRun())
        advance();
    updateBlocker();
    return run->code;
}

void QZModalSession::stopModalWithCode(int code)
{
    if (const auto run = activeRun())
        finish(run, code);
}

void QZModalSession::stopModal()
{
    stopModalWithCode(kModalResponseStop);
}

QWidget *QZModalSession::modalWindow()
{
    const auto run = activeRun();
    return run ? run->window.data() : nullptr;
}

bool QZModalSession::hasModalWindow()
{
    return modalWindow() != nullptr;
}
