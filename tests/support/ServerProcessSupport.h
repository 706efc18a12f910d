#pragma once
// What the tests that start servers of their own in Python share: the interpreter, the folders
// those servers work in, and the certificates an HTTPS or FTPS server presents.
// A target that includes this defines STILLCAST_TEST_SUPPORT_DIR (the folder of this file).
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace TestSupport {

inline QString python()
{
    return QStringLiteral("/usr/bin/python3");
}

inline QProcessEnvironment pythonEnvironment()
{
    // Debian's python3, which sees python3-cryptography and python3-pyftpdlib, whatever
    // interpreter PATH prefers
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYENV_VERSION"), QStringLiteral("system"));
    return env;
}

// A new folder in the test's private folder, named after what it holds.
inline QString folderOfTest(const QString &name)
{
    static int serial = 0;
    const QString path = processFolder() + QStringLiteral("/%1-%2").arg(name).arg(++serial);
    QDir().mkpath(path);
    return path;
}

// Writes into the folder ca.pem (the authority to trust), server.pem (certificate and key for
// 127.0.0.1, localhost and the names given, signed by it) and untrusted.pem (the same names,
// signed by an authority nobody trusts).
inline ::testing::AssertionResult makeCertificates(
    const QString &folder, const QStringList &dnsNames = {})
{
    QProcess maker;
    maker.setProcessEnvironment(pythonEnvironment());
    maker.setProcessChannelMode(QProcess::ForwardedChannels);
    maker.start(python(),
        QStringList { QStringLiteral(STILLCAST_TEST_SUPPORT_DIR "/loopback_https.py"),
            QStringLiteral("certificates"), folder }
            + dnsNames);
    if (!maker.waitForFinished(60000))
        return ::testing::AssertionFailure() << "the certificates were not made in time";
    if (maker.exitStatus() != QProcess::NormalExit || maker.exitCode() != 0)
        return ::testing::AssertionFailure()
            << "making the certificates failed with " << maker.exitCode();
    return ::testing::AssertionSuccess();
}

} // namespace TestSupport
