#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The user's secrets (sign-in tokens), kept in the desktop's keyring through the Secret Service
// where one answers on the session bus, and only in this process's memory, for the run, where
// none does. Never in a file in the clear. Each call may wait on the bus (at most about
// kCallTimeoutMs), so callers keep it off the main thread. Thread-safe.
namespace SecretStore {

// Keeps the secret under key (replacing an older one); label is what the keyring shows.
void store(const QString &key, const QByteArray &secret, const QString &label);
// The secret under key, or nothing.
std::optional<QByteArray> lookup(const QString &key);
// Forgets the secret under key, in the keyring and in memory.
void remove(const QString &key);

// Whether the last call reached a Secret Service (false: the secrets live for the run only).
bool lastCallReachedService();

// A keyring that does not answer in this time is taken as absent: long enough for a keyring
// daemon started by the bus on demand, short enough not to hold an upload for long.
constexpr int kCallTimeoutMs = 10000;

} // namespace SecretStore
