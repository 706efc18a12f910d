/*
 * Runs a pulseaudio process whose socket, configuration and logs all lie in one temporary folder.
 * start writes the configuration, launches the process in an environment cut off from the shared
 * server, then polls with pactl until the server answers or exits. The socket path depends only on
 * the folder, so a client finds a restarted server at the same address.
 */
#include "tests/support/PrivatePulseServer.h"

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcessEnvironment>

namespace TestSupport {

PrivatePulseServer::~PrivatePulseServer()
{
    // Ends the process here, before the members are destroyed, since the temporary folder it uses
    // goes with them.
    kill();
}

QString PrivatePulseServer::address() const
{
    return QStringLiteral("unix:") + m_folder.filePath(QStringLiteral("native"));
}

bool PrivatePulseServer::answers() const
{
    QProcess pactl;
    pactl.setProcessChannelMode(QProcess::MergedChannels);
    pactl.start(
        QStringLiteral("pactl"), { QStringLiteral("-s"), address(), QStringLiteral("info") });
    // The exit code means something only after a normal exit, so that is checked first; a pactl
    // that hangs counts as no answer after five seconds.
    return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit
        && pactl.exitCode() == 0;
}

::testing::AssertionResult PrivatePulseServer::start()
{
    if (!m_folder.isValid())
        return ::testing::AssertionFailure() << "no temporary folder";
    // A second call while the server runs changes nothing, neither configuration nor log number.
    if (isRunning())
        return ::testing::AssertionSuccess();
    const QString socket = m_folder.filePath(QStringLiteral("native"));
    QFile config(m_folder.filePath(QStringLiteral("server.pa")));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return ::testing::AssertionFailure() << "cannot write the server's configuration";
    // Order matters: the second null sink must exist before the remapped source can take its
    // monitor as master, and the defaults name devices loaded above them. What is played into
    // private_micfeed is thus heard from private_mic.
    config.write(QStringLiteral(
        "load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
        "load-module module-null-sink sink_name=%2 rate=48000 channels=2 norewinds=1 "
        "sink_properties=device.description=Private_Speakers\n"
        "load-module module-null-sink sink_name=%3 rate=48000 channels=1 norewinds=1 "
        "sink_properties=device.description=Private_Mic_Feed\n"
        "load-module module-remap-source source_name=private_mic master=%3.monitor "
        "source_properties=device.description=Private_Microphone\n"
        "set-default-sink %2\n"
        "set-default-source private_mic\n")
                     .arg(socket, QLatin1String(kSink), QLatin1String(kMicFeed))
                     .toUtf8());
    config.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // a home and runtime folder of its own, or it would take the shared server's
    environment.insert(QStringLiteral("HOME"), m_folder.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.path());
    environment.remove(QStringLiteral("PULSE_SERVER"));
    // off the session bus, where the shared server holds the sound server's name, and off X,
    // through which D-Bus would start a bus of its own
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("DISPLAY"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Counted before the launch, so that log() reads the newest run's file: log-1 after the first
    // start, log-2 after the second.
    ++m_starts;
    // Staying in the foreground keeps the server itself as the child, which isRunning and kill
    // rely on; the idle time of -1 keeps it up without clients.
    m_process.start(QStringLiteral("pulseaudio"),
        { QStringLiteral("-n"), QStringLiteral("-F"), config.fileName(),
            QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--disallow-exit"), QStringLiteral("--use-pid-file=no"),
            QStringLiteral("--log-target=file:")
                + m_folder.filePath(QStringLiteral("log-%1").arg(m_starts)) });
    if (!m_process.waitForStarted(10000))
        return ::testing::AssertionFailure() << "cannot start pulseaudio (is it installed?)";
    // An early exit also ends the wait, rather than using up the 20 seconds, so the second check
    // tells a dead server from one that answers.
    if (!pumpUntil([&] { return !isRunning() || answers(); }, std::chrono::seconds(20))
        || !isRunning())
        return ::testing::AssertionFailure()
            << "the private sound server did not come up: " << log();
    return ::testing::AssertionSuccess();
}

void PrivatePulseServer::kill()
{
    if (!isRunning())
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

std::string PrivatePulseServer::log() const
{
    QFile file(m_folder.filePath(QStringLiteral("log-%1").arg(m_starts)));
    if (!file.open(QIODevice::ReadOnly))
        return "(no log)";
    // Only the last 2000 bytes, to keep a failure message short.
    return file.readAll().right(2000).toStdString();
}

} // namespace TestSupport
