// The real stillcast executable and its helper, started with the default server settings under
// strace: from the start through the window, the helper and the launch's update check, neither
// opens an IPv4 or IPv6 connection nor sends a datagram to such an address.
#include "tests/app/AppProcessSupport.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <string>

using namespace std::chrono_literals;

namespace {

using namespace AppProcessSupport;

// The launch's last step: after it, nothing of the start is left to go out.
const QString kUpdateCheckLine
    = QStringLiteral("[CommUpdate::checkSilent] no update address is set; no check is made");

TEST(StillcastAppNoTraffic, AStartWithDefaultSettingsContactsNoHost)
{
    QTemporaryDir folder(TestSupport::processFolder() + QStringLiteral("/notraffic-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString base = folder.path();
    makeAppFolders(base);
    TestSupport::PrivateXServer server;
    TestSupport::PrivateXServer::Options options;
    options.windowManager = true;
    ASSERT_TRUE(server.start(QStringLiteral("1280x720x24"), options));
    // only the output folder and the seen guides are stored: every server setting is its default
    ASSERT_TRUE(storeReturningUser(base, base + QStringLiteral("/out")));
    const QString trace = base + QStringLiteral("/connections.trace");
    const QString errorLog = base + QStringLiteral("/stderr.log");
    const QString helperPath = installedHelperPath(base + QStringLiteral("/data"));

    QProcess strace;
    strace.setProcessEnvironment(appEnvironment(base, server.display()));
    strace.setStandardOutputFile(QProcess::nullDevice());
    strace.setStandardErrorFile(errorLog);
    // every process of the application (the helper too), every way to reach an address
    strace.start(QStringLiteral("/usr/bin/strace"),
        { QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"),
            QStringLiteral("trace=connect,sendto,sendmsg,sendmmsg"), QStringLiteral("-o"), trace,
            QStringLiteral("--"), QStringLiteral(STILLCAST_PATH) });
    ASSERT_TRUE(strace.waitForStarted(10000)) << strace.errorString().toStdString();
    const auto stopAll = [&] {
        for (const pid_t pid : processesRunning(QStringLiteral(STILLCAST_PATH)))
            ::kill(pid, SIGTERM);
        for (const pid_t pid : processesRunning(helperPath))
            ::kill(pid, SIGTERM);
        if (!strace.waitForFinished(30000)) {
            strace.kill();
            strace.waitForFinished(5000);
        }
    };

    AppDisplay display(server.display());
    ASSERT_TRUE(display.isOpen());
    pid_t app = 0;
    std::string waitingFor;
    const bool launched = TestSupport::pumpUntil(
        [&] {
            const auto running = processesRunning(QStringLiteral(STILLCAST_PATH));
            app = running.size() == 1 ? running.front() : 0;
            const size_t helpers = processesRunning(helperPath).size();
            waitingFor.clear();
            if (app == 0)
                waitingFor
                    += " one application process (" + std::to_string(running.size()) + " run)";
            else if (!display.mainWindowOf(app))
                waitingFor += " the main window";
            if (helpers != 1)
                waitingFor += " one helper (" + std::to_string(helpers) + " run)";
            if (!fileText(errorLog).contains(kUpdateCheckLine))
                waitingFor += " the update check's line";
            return waitingFor.empty();
        },
        90s);
    stopAll();
    ASSERT_TRUE(launched) << "the launch did not end with its update check; still waiting for"
                          << waitingFor << ":\n"
                          << fileText(errorLog).toStdString();

    const QStringList calls = fileText(trace).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList network;
    int local = 0;
    for (const QString &call : calls) {
        if (call.contains(QLatin1String("AF_INET")))
            network << call;
        local += call.contains(QLatin1String("sa_family=AF_UNIX"));
    }
    // the trace saw the processes talk at all: the X server, the buses, the helper link
    EXPECT_GT(local, 0) << fileText(trace).toStdString();
    EXPECT_TRUE(network.isEmpty()) << network.join(QLatin1Char('\n')).toStdString();
}

} // namespace
