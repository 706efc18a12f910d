#pragma once

#include <QDBusConnection>

// Sleep and power-off requests to systemd-logind on the system bus. A request goes out without
// waiting for its answer (the machine may be going down); a refusal that comes back later is
// logged. Call on the main thread: the answer is watched from its event loop.
namespace LogindPower {

enum class Action { Suspend, PowerOff };

// 0 when the request went out, -1 when there is no bus to send it on.
int request(Action action);
int request(Action action, const QDBusConnection &bus);

} // namespace LogindPower
