#pragma once

// A PulseAudio server of a test's own, laid out as the one scripts/test starts (a default sink
// whose monitor is the system sound, a remapped source standing in for a microphone), which the
// test may kill and start again at the same address. The shared server stays up for the tests
// that run beside it.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace TestSupport {

// Stops the server when it goes out of scope.
class PrivatePulseServer
{
public:
    static constexpr const char *kSink = "private_sink";
    static constexpr const char *kMicFeed = "private_micfeed";

    PrivatePulseServer() = default;
    PrivatePulseServer(const PrivatePulseServer &) = delete;
    PrivatePulseServer &operator=(const PrivatePulseServer &) = delete;
    ~PrivatePulseServer();

    // Starts the server (again, after a kill, at the same address) and waits until it answers.
    ::testing::AssertionResult start();
    // Kills the server at once, as a crash would, and waits until it has gone.
    void kill();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    // For PULSE_SERVER and pactl -s.
    QString address() const;
    // What the server wrote, for a failure's message.
    std::string log() const;

private:
    bool answers() const;

    QTemporaryDir m_folder;
    QProcess m_process;
    int m_starts = 0;
};

} // namespace TestSupport
