#pragma once

#include "platform/LocalLink.h"

#include <QString>

#include <functional>
#include <memory>

// One running application per user: the first instance listens on a private socket
// ($XDG_RUNTIME_DIR/Stillcast/activate, peers of the same user only); a later one asks it to
// bring its window forward and exits. Main thread.
class AppInstanceLink
{
public:
    using ActivateHandler = std::function<void()>;

    AppInstanceLink() = default;
    ~AppInstanceLink();
    AppInstanceLink(const AppInstanceLink &) = delete;
    AppInstanceLink &operator=(const AppInstanceLink &) = delete;

    static QString socketPath();
    // A relaunched instance (STILLCAST_RELAUNCH_AFTER_PID set by the one that started it) waits
    // until that process has ended, at most the timeout, so that it does not find the leaving
    // instance still listening. Answers whether it had to wait.
    static bool waitForRelaunchingInstance(int timeoutMs = 15000);
    // Whether a running instance of this user took the request to come forward.
    static bool activateRunningInstance();

    // Starts listening; false when another instance listens already (or the folder is
    // unusable, which is logged). The handler runs on the main thread.
    bool listen(ActivateHandler handler);
    bool isListening() const;

private:
    std::unique_ptr<LocalLink::Server> m_server;
};
