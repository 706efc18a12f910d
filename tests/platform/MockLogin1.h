#pragma once

// Stands in for systemd-logind on a private bus that plays the system bus. Each lock it hands
// out is the write end of a pipe whose read end it keeps: the lock is released once that read
// end sees the write end closed everywhere.

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

class MockLogin1 : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~MockLogin1() override;

    QStringList calls; // "what|who|why|mode", one an Inhibit call
    QStringList powerCalls; // "Suspend 1", "PowerOff 1": what the machine was asked to do
    std::vector<int> readEnds; // one a lock handed out

    // The calls as "what|who|mode", for callers whose reason is not looked at.
    QStringList callsWithoutWhy() const;
    bool released(size_t lock) const;

public slots:
    QDBusUnixFileDescriptor Inhibit(
        const QString &what, const QString &who, const QString &why, const QString &mode);
    void Suspend(bool interactive) { powerCalls << QStringLiteral("Suspend %1").arg(interactive); }
    void PowerOff(bool interactive) { powerCalls << QStringLiteral("PowerOff %1").arg(interactive); }
};
