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

// Cancels a bus call that waits longer than kCallTimeoutMs.
class CallTimeout
{
public:
    CallTimeout()
        : m_cancellable(g_cancellable_new())
        , m_thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::milliseconds(SecretStore::kCallTimeoutMs),
                    [this] { return m_finished; }))
                g_cancellable_cancel(m_cancellable);
        })
    { }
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
    if (hasSessionBus()) {
        CallTimeout timeout;
        GError *error = nullptr;
        const QByteArray keyBytes = key.toUtf8();
        const QByteArray labelBytes = label.toUtf8();
        const QByteArray secretText = secret + '\0';
        const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT,
            labelBytes.constData(), secretText.constData(), timeout.cancellable(), &error, "key",
            keyBytes.constData(), nullptr);
        if (serviceAnswered(error, "store") && stored) {
            g_memory.lock()->remove(key);
            return;
        }
    } else {
        g_reachedService = false;
    }
    g_memory.lock()->insert(key, secret);
}

std::optional<QByteArray> SecretStore::lookup(const QString &key)
{
    if (hasSessionBus()) {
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
    } else {
        g_reachedService = false;
    }
    auto memory = g_memory.lock();
    const auto it = memory->constFind(key);
    if (it == memory->constEnd())
        return std::nullopt;
    return *it;
}

void SecretStore::remove(const QString &key)
{
    g_memory.lock()->remove(key);
    if (!hasSessionBus()) {
        g_reachedService = false;
        return;
    }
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
