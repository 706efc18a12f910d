#pragma once

#include "platform/DispatchQueue.h"
#include "platform/Guarded.h"
#include "platform/PulseAudioHandles.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A sink (output) or a source (input, or the monitor of a sink) as the sound server lists it.
struct PulseAudioDevice
{
    quint32 index = 0;
    QString name; // the server's name for it, stable while the device exists
    QString description; // the text the desktop shows
    // For a sink: the name of its monitor source. For a source: the sink it monitors, or empty.
    QString monitorName;
    bool isMonitor = false; // a source that carries what a sink plays
    float volume = 0.0f; // loudest channel; 1.0 is the server's normal volume (may exceed 1)
    bool muted = false;
};

struct PulseAudioServerInfo
{
    QString serverName;
    QString serverVersion;
    QString defaultSinkName; // empty when the server has no sink
    QString defaultSourceName;
};

// One connection to the sound server on its own threaded main loop. Every call that talks to the
// server waits at most its timeout and answers nothing (or false) when it runs out, when no
// server answers, or when the connection is lost; a call that runs out of time also drops the
// connection (state Failed), so that a hung server holds up one caller, not each in turn.
// Thread-safe; callbacks arrive on the context's own serial queue, never with a lock held, so they
// may call back into the context.
class PulseAudioContext
{
public:
    // A server on this machine answers in a few milliseconds; two seconds cover a busy one
    // without letting a hung server hold a caller (the GUI thread among them) for long.
    static constexpr std::chrono::milliseconds kDefaultTimeout { 2000 };
    // Between attempts to reach a server that went away, while the connection is kept. A
    // restarted server answers within a second of its start; a failed attempt on this machine
    // costs a refused connect, so a shorter wait would gain little, a longer one leaves the
    // device lists empty for that long after the server is back.
    static constexpr std::chrono::milliseconds kReconnectInterval { 1000 };

    enum class State { Disconnected, Ready, Failed, Lost };
    enum class Facility { Server, Sink, Source };
    enum class Event { New, Change, Remove };
    using ChangeCallback = std::function<void(Facility facility, Event event, quint32 index)>;
    using FailureCallback = std::function<void(const QString &message)>;
    using ReconnectCallback = std::function<void()>;

    // server: a PulseAudio server address, or empty for the usual lookup (PULSE_SERVER, then the
    // user's runtime folder). A server is never started from here.
    explicit PulseAudioContext(const QString &applicationName, const QString &server = QString());
    ~PulseAudioContext();
    PulseAudioContext(const PulseAudioContext &) = delete;
    PulseAudioContext &operator=(const PulseAudioContext &) = delete;

    static QString libraryVersion(); // of the libpulse in use

    // Connects unless already connected; a failed or lost connection is replaced by a new one.
    bool connect(std::chrono::milliseconds timeout = kDefaultTimeout);
    void disconnect();
    State state() const;
    QString lastError() const;

    // Called once for each connection that fails to connect or is lost later. While the
    // connection is kept, the attempts that find no server yet are logged once, not reported.
    void setFailureCallback(FailureCallback callback);

    // Keeps the connection, as a desktop's volume control does: once it failed or was lost, a
    // new one is tried every kReconnectInterval until the server answers again.
    void setKeepsConnected(bool keep);
    // Called each time a kept connection is made again after a failure or a loss.
    void setReconnectCallback(ReconnectCallback callback);

    // Reports servers, sinks and sources that come, change or go; kept across reconnections.
    bool subscribe(ChangeCallback callback, std::chrono::milliseconds timeout = kDefaultTimeout);
    void unsubscribe();

    std::optional<PulseAudioServerInfo> serverInfo(
        std::chrono::milliseconds timeout = kDefaultTimeout);
    std::optional<std::vector<PulseAudioDevice>> sinks(
        std::chrono::milliseconds timeout = kDefaultTimeout);
    std::optional<std::vector<PulseAudioDevice>> sources(
        std::chrono::milliseconds timeout = kDefaultTimeout);

    // volume: 1.0 is the server's normal volume; the balance between channels is kept.
    bool setSinkVolume(
        const QString &name, float volume, std::chrono::milliseconds timeout = kDefaultTimeout);
    bool setSourceVolume(
        const QString &name, float volume, std::chrono::milliseconds timeout = kDefaultTimeout);
    bool setDefaultSink(const QString &name, std::chrono::milliseconds timeout = kDefaultTimeout);
    bool setDefaultSource(const QString &name, std::chrono::milliseconds timeout = kDefaultTimeout);

    // Used by the libpulse callbacks in the source file.
    struct Request;
    void onStateChanged(pa_context *context);
    void onSubscriptionEvent(pa_context *context, unsigned eventBits, quint32 index);

private:
    struct Callbacks
    {
        FailureCallback failure;
        ChangeCallback change;
        ReconnectCallback reconnect;
    };

    std::optional<std::vector<PulseAudioDevice>> devices(
        bool sinks, std::chrono::milliseconds timeout);
    bool setVolume(bool sink, const QString &name, float volume, std::chrono::milliseconds timeout);
    bool setDefault(bool sink, const QString &name, std::chrono::milliseconds timeout);
    bool connectAttempt(std::chrono::milliseconds timeout, bool quiet);
    void retryConnection(); // on m_reconnectQueue
    // The helpers below expect the main loop locked.
    void scheduleReconnectLocked();
    pa_context *readyContextLocked() const;
    bool finishLocked(pa_operation *operation, std::chrono::milliseconds timeout, const char *what);
    void failLocked(const char *where, const QString &message);

    // Built in this order, so destroyed in reverse: the callback queue outlives the loop that
    // feeds it, and drains what was queued before it goes.
    SerialQueue m_events;
    Guarded<Callbacks> m_callbacks;
    std::mutex m_connectMutex; // one connection attempt at a time
    const QByteArray m_applicationName;
    const QByteArray m_server;
    PaThreadedMainloopPtr m_mainloop;
    // The attempts of a kept connection; stopped first at destruction, as they use the loop.
    std::unique_ptr<SerialQueue> m_reconnectQueue;
    // Below: touched only with the main loop locked.
    PaContextPtr m_context;
    State m_state = State::Disconnected;
    bool m_failureReported = false; // for the current connection
    bool m_quietFailure = false; // the current connection is a retry: its failure is not reported
    bool m_subscribed = false;
    bool m_keepConnected = false;
    bool m_retryQueued = false;
    int m_failedRetries = 0; // since the connection was last ready
    bool m_wasDown = false; // a connection failed or was lost since the last ready one
    QString m_lastError;
};
