#include "tests/support/PrivateXServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

namespace {

// Generous: many tests start servers at once on a loaded machine.
constexpr int kStartMs = 20000;
constexpr int kStopMs = 5000;
constexpr const char *kChildVariable = "STILLCAST_TEST_PRIVATE_DISPLAY_CHILD";

void endProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kStopMs)) {
        process.kill();
        process.waitForFinished(kStopMs);
    }
}

} // namespace

namespace TestSupport {

PrivateXServer::~PrivateXServer()
{
    stop();
}

::testing::AssertionResult PrivateXServer::start(const QString &geometry, const Options &options)
{
    if (!m_logs.isValid())
        return ::testing::AssertionFailure() << "no temporary folder for the X server's log";
    // -displayfd writes the number once the server accepts connections.
    QStringList arguments { QStringLiteral("-displayfd"), QStringLiteral("1"),
        QStringLiteral("-screen"), QStringLiteral("0"), geometry, QStringLiteral("-nolisten"),
        QStringLiteral("tcp"), QStringLiteral("-noreset") };
    arguments += options.serverArguments;
    m_server.setStandardErrorFile(m_logs.filePath(QStringLiteral("xvfb.log")));
    m_server.start(QStringLiteral("Xvfb"), arguments);
    if (!m_server.waitForStarted(kStartMs))
        return ::testing::AssertionFailure()
            << "cannot start Xvfb (is the xvfb package installed?): "
            << m_server.errorString().toStdString();
    QByteArray number;
    while (!number.contains('\n')) {
        if (!m_server.waitForReadyRead(kStartMs))
            return ::testing::AssertionFailure()
                << "Xvfb did not report its display: " << logTail(QStringLiteral("xvfb.log"));
        number += m_server.readAllStandardOutput();
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

    for (const QStringList &monitor : options.monitors) {
        auto result = runTool(QStringLiteral("xrandr"),
            QStringList { QStringLiteral("-display"), m_display, QStringLiteral("--setmonitor") }
                + monitor);
        if (!result)
            return result;
    }
    if (options.windowManager)
        if (auto result = startWindowManager(); !result)
            return result;
    if (options.systemTray)
        return startSystemTray();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PrivateXServer::startSystemTray()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    m_systemTray.setProcessEnvironment(env);
    m_systemTray.setStandardOutputFile(QProcess::nullDevice());
    m_systemTray.setStandardErrorFile(m_logs.filePath(QStringLiteral("trayer.log")));
    m_systemTray.start(QStringLiteral("trayer"),
        { QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
            QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
            QStringLiteral("--width"), QStringLiteral("200"), QStringLiteral("--height"),
            QStringLiteral("32") });
    if (!m_systemTray.waitForStarted(kStartMs))
        return ::testing::AssertionFailure()
            << "cannot start trayer (is the trayer package installed?): "
            << m_systemTray.errorString().toStdString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PrivateXServer::startWindowManager()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    m_windowManager.setProcessEnvironment(env);
    m_windowManager.setStandardOutputFile(QProcess::nullDevice());
    m_windowManager.setStandardErrorFile(m_logs.filePath(QStringLiteral("openbox.log")));
    // an empty configuration of its own: with none readable openbox shows an error window
    const QString config = m_logs.filePath(QStringLiteral("openbox.xml"));
    QFile configFile(config);
    if (configFile.open(QIODevice::WriteOnly))
        configFile.write("<openbox_config xmlns=\"http://openbox.org/3.4/rc\"/>\n");
    configFile.close();
    m_windowManager.start(QStringLiteral("openbox"),
        { QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), config });
    if (!m_windowManager.waitForStarted(kStartMs))
        return ::testing::AssertionFailure()
            << "cannot start openbox (is the openbox package installed?): "
            << m_windowManager.errorString().toStdString();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kStartMs) {
        if (m_windowManager.state() == QProcess::NotRunning)
            return ::testing::AssertionFailure() << "openbox ended on " << m_display.toStdString()
                                                 << ": " << logTail(QStringLiteral("openbox.log"));
        QProcess probe;
        probe.start(QStringLiteral("xprop"),
            { QStringLiteral("-display"), m_display, QStringLiteral("-root"),
                QStringLiteral("_NET_SUPPORTING_WM_CHECK") });
        if (probe.waitForFinished(kStartMs) && probe.readAllStandardOutput().contains("window id"))
            return ::testing::AssertionSuccess();
        QThread::msleep(50);
    }
    return ::testing::AssertionFailure() << "openbox did not take " << m_display.toStdString()
                                         << ": " << logTail(QStringLiteral("openbox.log"));
}

void PrivateXServer::stop()
{
    endProcess(m_systemTray);
    endProcess(m_windowManager);
    endProcess(m_server);
}

void PrivateXServer::kill()
{
    for (QProcess *process : { &m_server, &m_windowManager, &m_systemTray }) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->kill();
        process->waitForFinished(kStopMs);
    }
}

std::string PrivateXServer::logTail(const QString &name) const
{
    QFile log(m_logs.filePath(name));
    if (!log.open(QIODevice::ReadOnly))
        return "(no log)";
    const QByteArray text = log.readAll();
    return text.right(2000).toStdString();
}

::testing::AssertionResult PrivateXServer::runTool(
    const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(kStartMs) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0)
        return ::testing::AssertionFailure()
            << program.toStdString() << " " << arguments.join(' ').toStdString()
            << " failed: " << tool.errorString().toStdString() << " "
            << tool.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

bool inPrivateDisplayChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

::testing::AssertionResult runCurrentTestOnDisplay(
    const QString &display, std::chrono::milliseconds timeout)
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return ::testing::AssertionFailure() << "no test is running";
    const QString filter
        = QStringLiteral("--gtest_filter=%1.%2")
              .arg(QString::fromLatin1(info->test_suite_name()), QString::fromLatin1(info->name()));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { filter });
    if (!child.waitForStarted(kStartMs))
        return ::testing::AssertionFailure()
            << "the child did not start: " << child.errorString().toStdString();
    if (!child.waitForFinished(int(timeout.count()))) {
        child.kill();
        child.waitForFinished(kStopMs);
        return ::testing::AssertionFailure() << "the child did not end:\n"
                                             << child.readAll().toStdString();
    }
    const QByteArray output = child.readAll();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0
        || !output.contains("[  PASSED  ] 1 test"))
        return ::testing::AssertionFailure()
            << "the test failed on " << display.toStdString() << ":\n"
            << output.toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace TestSupport
