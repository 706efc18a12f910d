#include "app/AppDelegate.h"
#include "app/AppInstanceLink.h"
#include "app/MainWindow.h"
#include "foundation/AppSettings.h"
#include "foundation/ToolTipDelayStyle.h"
#include "platform/FreedMemory.h"
#include "platform/LogindShutdownWatch.h"
#include "platform/SignalNotifier.h"
#include "platform/SystemLog.h"
#include "platform/X11DisplayLossWatch.h"

#include <QApplication>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// --version and --help answer without a display.
int answerInformationArguments(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            QTextStream(stdout) << "Stillcast " << STILLCAST_VERSION << "\n";
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            QTextStream(stdout) << "Usage: stillcast [--version] [--help]\n"
                                   "Records the screen, the webcam and sound into MP4 or M4A files.\n";
            return 0;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const int answered = answerInformationArguments(argc, argv); answered >= 0)
        return answered;
    ParseAppLaunchArguments(argc, argv);
    // before the first thread makes an arena of its own
    FreedMemory::limitHeldMemory();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Stillcast"));
    QApplication::setApplicationVersion(QStringLiteral(STILLCAST_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("stillcast"));
    // the main window hides during recordings and sub-windows come and go; only a quit ends the
    // application
    QApplication::setQuitOnLastWindowClosed(false);
    // tool tips wait the delay kept in the user defaults
    ToolTipDelayStyle::install();

    // from here on a kill, Ctrl-C or a closed terminal quits as the quit does (a run is
    // finished first); a second one ends the process at once
    SignalNotifier signalNotifier;

    AppInstanceLink::waitForRelaunchingInstance();
    // one instance per user: a later one brings the first one forward
    if (AppInstanceLink::activateRunningInstance()) {
        SystemLog::write(QStringLiteral("Stillcast is already running; its window was brought forward"));
        return 0;
    }
    AppInstanceLink instanceLink;
    AppDelegate delegate;
    if (!instanceLink.listen([&delegate] {
            delegate.applicationShouldHandleReopen_hasVisibleWindows(
                delegate.window() && delegate.window()->isVisible());
        })) {
        // another instance began listening meanwhile
        if (AppInstanceLink::activateRunningInstance())
            return 0;
        SystemLog::write(QStringLiteral("[main] cannot listen for a second instance; going on"));
    }

    auto window = std::make_unique<MainWindow>();
    delegate.setWindow(window.get());
    delegate.awakeFromNib();

    // what ends the process from outside finishes a run first
    QObject::connect(
        &signalNotifier, &SignalNotifier::received, &delegate, [&delegate](int number) {
            delegate.terminateWithoutAsking(
                QStringLiteral("quitting on %1").arg(QString::fromLocal8Bit(sigabbrev_np(number))));
        });
    const LogindShutdownWatch shutdownWatch([&delegate] {
        delegate.terminateWithoutAsking(QStringLiteral("quitting: the machine shuts down"));
    });
    // The toolkit would end the process with exit() once this returns, running the static
    // destructors under threads that still run (seen to crash); what must last is written by
    // then, so the process ends here.
    X11DisplayLossWatch::install([&delegate] {
        delegate.finishRunsAfterDisplayLoss();
        SystemLog::write(QStringLiteral("[main] leaving: the display went away"));
        std::fflush(nullptr);
        _exit(1);
    });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    const int code = QApplication::exec();
    SystemLog::write(QStringLiteral("[main] leaving with code %1").arg(code));
    if (!delegate.hasTerminated()) {
        // the event loop was left without the quit: the desktop session ended it
        delegate.finishRunsBeforeLeaving();
        delegate.applicationWillTerminate();
    }
    X11DisplayLossWatch::remove();
    return code;
}
