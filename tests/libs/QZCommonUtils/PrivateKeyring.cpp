/*
 * Starts a private dbus-daemon and, if asked, a gnome-keyring-daemon on it, all inside the
 * constructor, which blocks meanwhile. The bus comes first, because the address it prints is what
 * the keyring and the callers connect to. A step found to have failed leaves its text in m_failure
 * and ends the setup, and isReady() is true while that text is empty. The destructor stops the two
 * in reverse order.
 */
#include "tests/libs/QZCommonUtils/PrivateKeyring.h"

#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>

namespace {
const char *const kSecretService = "org.freedesktop.secrets";
}

PrivateKeyring::PrivateKeyring(const QString &folder, bool withKeyring)
{
    QDir().mkpath(folder);
    // a session bus that starts no service on demand: the only keyring is the one started here
    const QString config = folder + QStringLiteral("/bus.conf");
    QFile configFile(config);
    if (!configFile.open(QIODevice::WriteOnly)) {
        m_failure = QStringLiteral("cannot write %1").arg(config);
        return;
    }
    configFile.write(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    configFile.close();
    m_bus.setProgram(QStringLiteral("dbus-daemon"));
    m_bus.setArguments({ QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
        QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1") });
    // Standard output carries the address, so errors are kept apart for the message below.
    m_bus.setProcessChannelMode(QProcess::SeparateChannels);
    m_bus.start();
    QByteArray line;
    // The address may arrive in pieces, so reading goes on to the newline. Each wait lasts up to
    // 10 seconds and ends early if the daemon exits.
    while (!line.endsWith('\n') && m_bus.waitForReadyRead(10000))
        line += m_bus.readLine();
    m_busAddress = QString::fromUtf8(line.trimmed());
    if (m_busAddress.isEmpty()) {
        m_failure = QStringLiteral("dbus-daemon gave no address: %1")
                        .arg(QString::fromUtf8(m_bus.readAllStandardError()));
        return;
    }
    if (!withKeyring)
        return;

    // Qt keeps connections by name, so the folder in it keeps two keyrings from sharing one.
    const QString connectionName = QStringLiteral("keyring-") + folder;
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, connectionName);
    if (!bus.isConnected()) {
        m_failure = QStringLiteral("the private bus does not answer");
        return;
    }
    bool registered = false;
    // Watching starts before the daemon does, so its registration cannot slip by in between.
    QDBusServiceWatcher watcher(
        QLatin1String(kSecretService), bus, QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered,
        [&registered](const QString &) { registered = true; });

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString runtime = folder + QStringLiteral("/run");
    QDir().mkpath(runtime);
    // The runtime directory has to be open to its owner alone.
    QFile::setPermissions(
        runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(folder + QStringLiteral("/data"));
    QDir().mkpath(folder + QStringLiteral("/home"));
    // These point the daemon at the private bus and at directories under folder instead of the
    // user's own session and home.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/data"));
    environment.insert(QStringLiteral("HOME"), folder + QStringLiteral("/home"));
    m_keyring.setProcessEnvironment(environment);
    m_keyring.setProcessChannelMode(QProcess::ForwardedChannels);
    m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
        { QStringLiteral("--foreground"), QStringLiteral("--unlock"),
            QStringLiteral("--components=secrets") });
    if (!m_keyring.waitForStarted(10000)) {
        m_failure
            = QStringLiteral("gnome-keyring-daemon did not start: %1").arg(m_keyring.errorString());
        return;
    }
    // the login keyring's password, read up to the end of the input
    m_keyring.write("keyring-test-password");
    // Closing marks the end of the input; bytes already written are still delivered first.
    m_keyring.closeWriteChannel();
    // The name may be taken already while its signal still waits for the event loop, so the bus is
    // asked once directly.
    registered = registered || bus.interface()->isServiceRegistered(QLatin1String(kSecretService));
    // A daemon that exits ends the wait at once instead of using up the 20 seconds.
    TestSupport::pumpUntil([&] { return registered || m_keyring.state() == QProcess::NotRunning; },
        std::chrono::seconds(20));
    QDBusConnection::disconnectFromBus(connectionName);
    if (!registered)
        m_failure = QStringLiteral("gnome-keyring-daemon did not take the Secret Service name");
}

PrivateKeyring::~PrivateKeyring()
{
    // The keyring stops first, while its bus is still there. Either process may never have been
    // started.
    for (QProcess *process : { &m_keyring, &m_bus }) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            // The process is waited for even after the kill, so that its QProcess is not destroyed
            // while it runs.
            process->waitForFinished();
        }
    }
}
