/*
 * Saves, reads and forgets secrets through libsecret, with a map in process memory as the
 * fallback. Each of these operations first asks the bus whether a Secret Service runs, then makes
 * one blocking libsecret call under a timer thread, and hands the resulting error to a shared
 * check that logs and frees it. A secret the keyring did not take goes into the map, and a lookup
 * turns to the map when the keyring yields nothing. Both steps update one atomic flag that records
 * whether the service was reached.
 */
#include "platform/SecretStore.h"

#include "platform/Guarded.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

// GLib's headers use "signals" as a name; Qt defines it as a keyword
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const SecretSchema *schema()
{
    // Storing, looking up and clearing must share this schema and its "key" attribute, or an item
    // saved by one call would not be found by the others. The null entry ends the attribute list.
    static const SecretSchema kSchema = {
        "com.tarnwick.Stillcast.Secret",
        SECRET_SCHEMA_NONE,
        {
            { "key", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SecretSchemaAttributeType(0) },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &kSchema;
}

Guarded<QHash<QString, QByteArray>> g_memory;
std::atomic<bool> g_reachedService { false };

// Without any session bus GLib would try to launch one (through X11); then there is no keyring.
bool hasSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// Whether a Secret Service runs now. One that the bus could start on demand is not started:
// on a bus without a desktop session it would wait for a person to create a keyring.
bool serviceRuns()
{
    bool runs = false;
    QString reason = QStringLiteral("no session bus");
    if (hasSessionBus()) {
        GError *error = nullptr;
        GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        GVariant *reply = nullptr;
        if (bus) {
            // The bus itself answers NameHasOwner, so the question does not start the service.
            // error is still null here, as it is set only when bus is null.
            reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus",
                "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                G_DBUS_CALL_FLAGS_NO_AUTO_START, SecretStore::kCallTimeoutMs, nullptr, &error);
            g_object_unref(bus);
        }
        if (reply) {
            gboolean owned = FALSE;
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
            runs = owned;
            reason = QStringLiteral("no Secret Service runs");
        } else {
            reason = QString::fromUtf8(error ? error->message : "the session bus does not answer");
        }
        if (error)
            g_error_free(error);
    }
    // said once per change, not at every call
    static std::atomic<int> s_lastSaid { -1 };
    // exchange() hands back the previous state, so only a change to "not running" is logged: -1 to
    // 0 logs, 0 to 0 and 0 to 1 stay silent, and a later 1 to 0 logs again.
    if (s_lastSaid.exchange(runs ? 1 : 0) != (runs ? 1 : 0) && !runs)
        SystemLog::write(
            QStringLiteral("[SecretStore] %1; secrets are kept for this run only").arg(reason));
    g_reachedService = runs;
    return runs;
}

// Cancels a bus call that waits longer than kCallTimeoutMs.
class CallTimeout
{
public:
    // The thread sleeps until the destructor sets m_finished or the time runs out. In the second
    // case it cancels the cancellable, which makes the blocking libsecret call return with an
    // error.
    CallTimeout()
        : m_cancellable(g_cancellable_new())
        , m_thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::milliseconds(SecretStore::kCallTimeoutMs),
                    [this] { return m_finished; }))
                g_cancellable_cancel(m_cancellable);
        })
    { }
    // The flag is set under the mutex so that the thread cannot miss it between its check and its
    // wait. The join comes before the unref because the thread may still be using the cancellable.
    ~CallTimeout()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
        g_object_unref(m_cancellable);
    }
    CallTimeout(const CallTimeout &) = delete;
    CallTimeout &operator=(const CallTimeout &) = delete;

    GCancellable *cancellable() const { return m_cancellable; }

private:
    GCancellable *m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread; // last: it starts once the members above exist
};

// Logs the library's text without the secret (it never carries one) and says whether the
// service answered at all.
bool serviceAnswered(GError *error, const char *where)
{
    // Takes over the error and frees it, so callers must not touch it afterwards. No error counts
    // as an answer even when the keyring holds no such item.
    if (!error) {
        g_reachedService = true;
        return true;
    }
    SystemLog::write(QStringLiteral("[SecretStore::%1] no keyring: %2; secrets are kept for this "
                                    "run only")
                         .arg(QLatin1String(where), QString::fromUtf8(error->message)));
    g_error_free(error);
    g_reachedService = false;
    return false;
}

} // namespace

void SecretStore::store(const QString &key, const QByteArray &secret, const QString &label)
{
    if (serviceRuns()) {
        CallTimeout timeout;
        GError *error = nullptr;
        // The byte arrays are named so that the pointers from constData() stay valid throughout
        // the call.
        const QByteArray keyBytes = key.toUtf8();
        const QByteArray labelBytes = label.toUtf8();
        const QByteArray secretText = secret + '\0';
        const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT,
            labelBytes.constData(), secretText.constData(), timeout.cancellable(), &error, "key",
            keyBytes.constData(), nullptr);
        // Once the keyring has the secret, a copy left from an earlier fallback is dropped, or
        // lookup() could later return that older value.
        if (serviceAnswered(error, "store") && stored) {
            g_memory.lock()->remove(key);
            return;
        }
    }
    g_memory.lock()->insert(key, secret);
}

std::optional<QByteArray> SecretStore::lookup(const QString &key)
{
    if (serviceRuns()) {
        CallTimeout timeout;
        GError *error = nullptr;
        const QByteArray keyBytes = key.toUtf8();
        gchar *found = secret_password_lookup_sync(
            schema(), timeout.cancellable(), &error, "key", keyBytes.constData(), nullptr);
        if (serviceAnswered(error, "lookup") && found) {
            const QByteArray secret(found);
            secret_password_free(found);
            return secret;
        }
        if (found)
            secret_password_free(found);
    }
    // The handle is kept in a variable so that the iterator is used while the map is still locked.
    auto memory = g_memory.lock();
    const auto it = memory->constFind(key);
    if (it == memory->constEnd())
        return std::nullopt;
    return *it;
}

void SecretStore::remove(const QString &key)
{
    // Memory is cleared first because the return below skips the rest when no service runs.
    g_memory.lock()->remove(key);
    if (!serviceRuns())
        return;
    CallTimeout timeout;
    GError *error = nullptr;
    const QByteArray keyBytes = key.toUtf8();
    secret_password_clear_sync(
        schema(), timeout.cancellable(), &error, "key", keyBytes.constData(), nullptr);
    serviceAnswered(error, "remove");
}

bool SecretStore::lastCallReachedService()
{
    return g_reachedService;
}
